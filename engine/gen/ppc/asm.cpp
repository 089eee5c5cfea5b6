/*
 * Encodes 32-bit PowerPC instructions as words appended to the code buffer, counted in words, and
 * range-checks every immediate, shift, register number and branch displacement, throwing
 * xerr_codegen when one does not fit. Field packers (d_form, x_form, a_form) build each word.
 * 32-bit constants and displacements are split into an adjusted high half for addis and a signed
 * low half. Forward branches are emitted with a zero displacement and their word index returned;
 * patch_to_here fills them in once the target is reached, and a still-zero displacement marks a
 * branch as unpatched. A conditional forward branch that may land far gets a nop behind it and its
 * index recorded in far_, so patching can turn it into a reversed bc over an unconditional b.
 */
#include "engine/gen/ppc/asm.h"

#include "engine/gen/ppc/abi.h"
#include "engine/xerr.h"

#include <algorithm>

namespace tolvane::ppc {

namespace {

// Primary opcodes (bits 0..5 of the word).
enum primary : std::uint32_t {
    op_mulli = 7,
    op_subfic = 8,
    op_cmpli = 10,
    op_cmpi = 11,
    op_addi = 14,
    op_addis = 15,
    op_bc = 16,
    op_b = 18,
    op_xl = 19,  // bclr, bcctr
    op_rlwinm = 21,
    op_ori = 24,
    op_oris = 25,
    op_x = 31,  // integer X- and XO-forms
    op_lwz = 32,
    op_stw = 36,
    op_stwu = 37,
    op_lfd = 50,
    op_stfd = 54,
    op_fp = 63,  // double-precision X- and A-forms
};

// Extended opcodes under primary 31.
enum ext31 : std::uint32_t {
    xo_cmp = 0,
    xo_subfc = 8,
    xo_addc = 10,
    xo_mulhwu = 11,
    xo_subf = 40,
    xo_subfe = 136,
    xo_adde = 138,
    xo_subfze = 200,
    xo_cmpl = 32,
    xo_neg = 104,
    xo_mullw = 235,
    xo_add = 266,
    xo_xor = 316,
    xo_mfspr = 339,
    xo_or = 444,
    xo_mtspr = 467,
    xo_lfdx = 599,
    xo_stfdx = 727,
    xo_stwux = 183,
    xo_srawi = 824,
};

// Extended opcodes under primary 63 (A-forms use the low five bits of the field).
enum ext63 : std::uint32_t {
    xo_fcmpu = 0,
    xo_fctiw = 14,
    xo_fdiv = 18,
    xo_fsub = 20,
    xo_fadd = 21,
    xo_fmul = 25,
    xo_fneg = 40,
    xo_fmr = 72,
    xo_fabs = 264,
    xo_mffs = 583,
    xo_mtfsf = 711,
};

// Extended opcodes under primary 19.
enum ext19 : std::uint32_t { xo_bclr = 16, xo_bcctr = 528 };

// The BO field: branch always, branch when the condition bit is set, when it is clear.
constexpr std::uint32_t bo_always = 20, bo_true = 12, bo_false = 4;
constexpr std::uint32_t nop_word = 0x60000000;  // ori r0,r0,0

constexpr std::uint32_t u(gpr r) { return static_cast<std::uint32_t>(r); }
constexpr std::uint32_t u(fpr f) { return static_cast<std::uint32_t>(f); }
constexpr std::uint32_t u(crf c) { return static_cast<std::uint32_t>(c); }

// D-form: primary opcode in the top six bits, two 5-bit register fields, then a 16-bit immediate;
// a negative immediate arrives as two's-complement bits and is masked to its low half, so -1
// becomes 0xFFFF.
constexpr std::uint32_t d_form(std::uint32_t op, std::uint32_t rt, std::uint32_t ra,
                               std::uint32_t imm) {
    return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF);
}
// X- and XO-forms: three 5-bit fields and a 10-bit extended opcode above the record bit rc, which
// defaults to 0, so these words leave cr0 untouched.
constexpr std::uint32_t x_form(std::uint32_t op, std::uint32_t rt, std::uint32_t ra,
                               std::uint32_t rb, std::uint32_t xo, std::uint32_t rc = 0) {
    return op << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
}
// A-form for double arithmetic: four FPR fields and a 5-bit extended opcode; unused operand fields
// are passed as 0.
constexpr std::uint32_t a_form(std::uint32_t frt, std::uint32_t fra, std::uint32_t frb,
                               std::uint32_t frc, std::uint32_t xo) {
    return op_fp << 26 | frt << 21 | fra << 16 | frb << 11 | frc << 6 | xo << 1;
}

bool fits_s16(std::int64_t v) { return v >= -32768 && v <= 32767; }

void check_s16(std::int64_t v) {
    if (!fits_s16(v)) throw xerr_codegen("immediate out of range");
}
void check_u16(std::uint64_t v) {
    if (v > 0xFFFF) throw xerr_codegen("immediate out of range");
}
// Shift counts and the mask bounds of the rotate forms are 5-bit fields, 0..31.
void check_shift(int n) {
    if (n < 0 || n > 31) throw xerr_codegen("immediate out of range");
}

// The high half for an addis that, followed by a signed low half, adds v (no signed overflow).
std::uint32_t adjusted_high(std::int32_t v) {
    // The low half is sign-extended when added, so 0x8000 rounds the high half up: for v =
    // 0x12348000 the high half is 0x1235, and 0x12350000 - 0x8000 gives v back.
    return ((static_cast<std::uint32_t>(v) + 0x8000u) >> 16) & 0xFFFF;
}
std::uint32_t low_half(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFFF; }

}  // namespace

// Turns a computed register number into the enum, rejecting anything outside 0..31 before it could
// spill into a neighbouring field.
gpr gpr_of(int n) {
    if (n < 0 || n > 31) throw xerr_codegen("invalid GPR");
    return static_cast<gpr>(n);
}

fpr fpr_of(int n) {
    if (n < 0 || n > 31) throw xerr_codegen("invalid FPR");
    return static_cast<fpr>(n);
}

// Cuts the code back to size words and drops recorded far branches at or past the cut, so new code
// at the same index is not taken for a far branch; entries are appended in increasing order, so
// popping from the back keeps far_ sorted for the binary search in patch_to_here.
void Assembler::truncate(int size) {
    if (size < 0 || size > this->size()) throw xerr_codegen("invalid displacement");
    code_.resize(static_cast<std::size_t>(size));
    while (!far_.empty() && far_.back() >= size) far_.pop_back();
}

void Assembler::addi(gpr d, gpr a, int imm) {
    check_s16(imm);
    emit(d_form(op_addi, u(d), u(a), static_cast<std::uint32_t>(imm)));
}

void Assembler::addis(gpr d, gpr a, int imm) {
    // The field holds 16 bits; both the signed (-32768..32767) and the unsigned (0..65535)
    // spellings of a high half are accepted.
    if (imm < -32768 || imm > 0xFFFF) throw xerr_codegen("immediate out of range");
    emit(d_form(op_addis, u(d), u(a), static_cast<std::uint32_t>(imm)));
}

// The logical forms take the source s in the first register field and the destination a in the
// second, the reverse of the arithmetic forms.
void Assembler::ori(gpr a, gpr s, unsigned imm) {
    check_u16(imm);
    emit(d_form(op_ori, u(s), u(a), imm));
}

void Assembler::oris(gpr a, gpr s, unsigned imm) {
    check_u16(imm);
    emit(d_form(op_oris, u(s), u(a), imm));
}

void Assembler::mulli(gpr d, gpr a, int imm) {
    check_s16(imm);
    emit(d_form(op_mulli, u(d), u(a), static_cast<std::uint32_t>(imm)));
}

void Assembler::add(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_add)); }
void Assembler::subf(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_subf)); }
void Assembler::neg(gpr d, gpr a) { emit(x_form(op_x, u(d), u(a), 0, xo_neg)); }
void Assembler::mullw(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_mullw)); }
void Assembler::mulhwu(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_mulhwu)); }
// addc and subfc set the carry in XER[CA]; adde, subfe and subfze read the carry the previous
// carrying instruction left.
void Assembler::addc(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_addc)); }
void Assembler::adde(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_adde)); }
void Assembler::subfc(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_subfc)); }
void Assembler::subfe(gpr d, gpr a, gpr b) { emit(x_form(op_x, u(d), u(a), u(b), xo_subfe)); }
void Assembler::subfze(gpr d, gpr a) { emit(x_form(op_x, u(d), u(a), 0, xo_subfze)); }
void Assembler::subfic(gpr d, gpr a, int imm) {
    check_s16(imm);
    emit(d_form(op_subfic, u(d), u(a), static_cast<std::uint32_t>(imm)));
}
void Assembler::or_(gpr a, gpr s, gpr b) { emit(x_form(op_x, u(s), u(a), u(b), xo_or)); }
void Assembler::xor_(gpr a, gpr s, gpr b) { emit(x_form(op_x, u(s), u(a), u(b), xo_xor)); }

// Rotates left by sh, then keeps bits mb..me, numbered from 0 at the most significant bit.
void Assembler::rlwinm(gpr a, gpr s, int sh, int mb, int me) {
    check_shift(sh);
    check_shift(mb);
    check_shift(me);
    emit(op_rlwinm << 26 | u(s) << 21 | u(a) << 16 | static_cast<std::uint32_t>(sh) << 11 |
         static_cast<std::uint32_t>(mb) << 6 | static_cast<std::uint32_t>(me) << 1);
}

// A left shift by n is a rotate by n keeping bits 0..31-n: for n = 4, rlwinm a,s,4,0,27.
void Assembler::slwi(gpr a, gpr s, int n) {
    check_shift(n);
    rlwinm(a, s, n, 0, 31 - n);
}

// A right shift by n rotates left by 32-n and keeps bits n..31; the & 31 makes n = 0 a rotate by 0
// with the full mask, a plain copy. For n = 8: rlwinm a,s,24,8,31.
void Assembler::srwi(gpr a, gpr s, int n) {
    check_shift(n);
    rlwinm(a, s, (32 - n) & 31, n, 31);
}

// The shift count sits in the rb field as an immediate.
void Assembler::srawi(gpr a, gpr s, int n) {
    check_shift(n);
    emit(x_form(op_x, u(s), u(a), static_cast<std::uint32_t>(n), xo_srawi));
}

// A value whose signed 32-bit form fits 16 bits takes one li (0xFFFF8000 is -32768); otherwise lis
// sets the high half and ori, which zero-extends, adds the low half only when nonzero: 0x00018000
// becomes lis 1, ori 0x8000.
void Assembler::li32(gpr d, std::uint32_t value) {
    auto v = static_cast<std::int32_t>(value);
    if (fits_s16(v)) {
        li(d, v);
        return;
    }
    lis(d, static_cast<int>(value >> 16));
    if (value & 0xFFFF) ori(d, d, value & 0xFFFF);
}

// With a = r0 the base reads as 0, so the sum is the constant alone and li32 loads it. Outside 16
// bits, addis adds the adjusted high half and addi the signed low half; that addi reads d as its
// base, so d may not be r0 while a low half remains.
void Assembler::addi32(gpr d, gpr a, std::int32_t imm) {
    if (a == gpr::r0) {
        li32(d, static_cast<std::uint32_t>(imm));
        return;
    }
    if (fits_s16(imm)) {
        addi(d, a, imm);
        return;
    }
    std::uint32_t lo = low_half(imm);
    if (lo != 0 && d == gpr::r0) throw xerr_codegen("invalid GPR");
    addis(d, a, static_cast<int>(adjusted_high(imm)));
    if (lo != 0) addi(d, d, static_cast<std::int16_t>(lo));
}

// The cr field goes in BF, shifted past the L bit, which stays 0 for word compares.
void Assembler::cmpw(crf c, gpr a, gpr b) { emit(x_form(op_x, u(c) << 2, u(a), u(b), xo_cmp)); }
void Assembler::cmplw(crf c, gpr a, gpr b) { emit(x_form(op_x, u(c) << 2, u(a), u(b), xo_cmpl)); }

void Assembler::cmpwi(crf c, gpr a, int imm) {
    check_s16(imm);
    emit(d_form(op_cmpi, u(c) << 2, u(a), static_cast<std::uint32_t>(imm)));
}

// The unsigned immediate takes 0..65535, where cmpwi takes -32768..32767.
void Assembler::cmplwi(crf c, gpr a, unsigned imm) {
    check_u16(imm);
    emit(d_form(op_cmpli, u(c) << 2, u(a), imm));
}

namespace {

// Emits a D-form access at disp(base), through the scratch register when disp needs 32 bits.
void access(Assembler& as, std::uint32_t op, std::uint32_t rt, gpr base, std::int32_t disp) {
    if (fits_s16(disp)) {
        as.emit(d_form(op, rt, u(base), static_cast<std::uint32_t>(disp)));
        return;
    }
    // base r0 reads as 0 in addis, which then loads the high half of an absolute address.
    as.addis(abi::scratch, base, static_cast<int>(adjusted_high(disp)));
    // The access sign-extends the low half, which adjusted_high already allowed for; r12 is
    // overwritten first, so a value being stored must not be in it.
    as.emit(d_form(op, rt, u(abi::scratch), low_half(disp)));
}

}  // namespace

// Any 32-bit displacement is accepted here; the two-word form that access emits is what patch_disp
// can later rewrite.
void Assembler::lwz(gpr d, gpr base, std::int32_t disp) { access(*this, op_lwz, u(d), base, disp); }
void Assembler::stw(gpr s, gpr base, std::int32_t disp) { access(*this, op_stw, u(s), base, disp); }
void Assembler::lfd(fpr d, gpr base, std::int32_t disp) { access(*this, op_lfd, u(d), base, disp); }
void Assembler::stfd(fpr s, gpr base, std::int32_t disp) {
    access(*this, op_stfd, u(s), base, disp);
}

// The store writes s at base + disp and updates base to that address, so the back chain is written
// as the frame is allocated; only 16-bit displacements fit, larger ones take stwux with the offset
// in a register.
void Assembler::stwu(gpr s, gpr base, int disp) {
    check_s16(disp);
    emit(d_form(op_stwu, u(s), u(base), static_cast<std::uint32_t>(disp)));
}

void Assembler::stwux(gpr s, gpr base, gpr index) {
    emit(x_form(op_x, u(s), u(base), u(index), xo_stwux));
}

void Assembler::lfdx(fpr d, gpr base, gpr index) {
    emit(x_form(op_x, u(d), u(base), u(index), xo_lfdx));
}
void Assembler::stfdx(fpr s, gpr base, gpr index) {
    emit(x_form(op_x, u(s), u(base), u(index), xo_stfdx));
}

void Assembler::fmr(fpr d, fpr s) { emit(x_form(op_fp, u(d), 0, u(s), xo_fmr)); }
void Assembler::fneg(fpr d, fpr s) { emit(x_form(op_fp, u(d), 0, u(s), xo_fneg)); }
void Assembler::fabs(fpr d, fpr s) { emit(x_form(op_fp, u(d), 0, u(s), xo_fabs)); }
void Assembler::fctiw(fpr d, fpr s) { emit(x_form(op_fp, u(d), 0, u(s), xo_fctiw)); }
void Assembler::fadd(fpr d, fpr a, fpr b) { emit(a_form(u(d), u(a), u(b), 0, xo_fadd)); }
void Assembler::fsub(fpr d, fpr a, fpr b) { emit(a_form(u(d), u(a), u(b), 0, xo_fsub)); }
// fmul takes its second operand in the C field and leaves B zero, unlike fadd, fsub and fdiv.
void Assembler::fmul(fpr d, fpr a, fpr c) { emit(a_form(u(d), u(a), 0, u(c), xo_fmul)); }
void Assembler::fdiv(fpr d, fpr a, fpr b) { emit(a_form(u(d), u(a), u(b), 0, xo_fdiv)); }
void Assembler::fcmpu(crf c, fpr a, fpr b) { emit(x_form(op_fp, u(c) << 2, u(a), u(b), xo_fcmpu)); }
void Assembler::mffs(fpr d) { emit(x_form(op_fp, u(d), 0, 0, xo_mffs)); }

// The FLM mask has one bit per 4-bit FPSCR field, eight in all, so the 0..255 limit applies after
// the 16-bit check.
void Assembler::mtfsf(unsigned mask, fpr s) {
    check_u16(mask);
    if (mask > 0xFF) throw xerr_codegen("immediate out of range");
    emit(op_fp << 26 | mask << 17 | u(s) << 11 | xo_mtfsf << 1);
}

namespace {

// mfspr and mtspr write the SPR number with its two 5-bit halves swapped.
std::uint32_t spr_field(spr s) {
    // The 10-bit SPR number is written low five bits first: SPR 40 has low half 8 and high half 1,
    // giving (8 << 5) | 1 = 257.
    auto n = static_cast<std::uint32_t>(s);
    return (n & 31) << 5 | (n >> 5);
}

}  // namespace

void Assembler::mfspr(gpr d, spr s) {
    emit(op_x << 26 | u(d) << 21 | spr_field(s) << 11 | xo_mfspr << 1);
}
void Assembler::mtspr(spr s, gpr r) {
    emit(op_x << 26 | u(r) << 21 | spr_field(s) << 11 | xo_mtspr << 1);
}

// blr and bctrl branch unconditionally to LR and CTR; bctrl sets the LK bit, so the return address
// lands in LR for the callee.
void Assembler::blr() { emit(op_xl << 26 | bo_always << 21 | xo_bclr << 1); }
void Assembler::bctrl() { emit(op_xl << 26 | bo_always << 21 | xo_bcctr << 1 | 1); }

namespace {

// Branch displacements are counted in instruction words and shifted left 2 into the byte-offset
// field.
constexpr int b_min = -0x800000, b_max = 0x7FFFFF;  // words, 24-bit field
constexpr int bc_min = -0x2000, bc_max = 0x1FFF;    // words, 14-bit field

std::uint32_t b_word(int disp, bool link) {
    if (disp < b_min || disp > b_max) throw xerr_codegen("branch out of range");
    // A negative disp wraps in the unsigned cast and the mask keeps its 24 two's-complement bits:
    // -1 gives 0x03FFFFFC.
    return op_b << 26 | (static_cast<std::uint32_t>(disp) << 2 & 0x03FFFFFC) | (link ? 1 : 0);
}

std::uint32_t bc_word(bool sense, crf c, crbit bit, int disp) {
    if (disp < bc_min || disp > bc_max) throw xerr_codegen("branch out of range");
    // BI numbers condition bits across all eight fields: field c's bit sits at 4 * c + bit.
    std::uint32_t bi = u(c) * 4 + static_cast<std::uint32_t>(bit);
    return op_bc << 26 | (sense ? bo_true : bo_false) << 21 | bi << 16 |
           (static_cast<std::uint32_t>(disp) << 2 & 0xFFFC);
}

}  // namespace

void Assembler::b(int disp) { emit(b_word(disp, false)); }
void Assembler::bl(int disp) { emit(b_word(disp, true)); }
void Assembler::bc(bool sense, crf c, crbit bit, int disp) { emit(bc_word(sense, c, bit, disp)); }

// Emits b with displacement 0 and returns its word index for patch_to_here; the zero field marks
// it unpatched.
int Assembler::b_forward() {
    emit(b_word(0, false));
    return size() - 1;
}

int Assembler::bc_forward(bool sense, crf c, crbit bit) {
    emit(bc_word(sense, c, bit, 0));
    return size() - 1;
}

// The nop reserves a second word behind the bc, so patch_to_here can turn it into a long branch if
// the target lands beyond the 14-bit reach.
int Assembler::bc_forward_far(bool sense, crf c, crbit bit) {
    const int at = bc_forward(sense, c, bit);
    emit(nop_word);
    far_.push_back(at);
    return at;
}

// A target out of bc range becomes a reversed bc over the next word plus an unconditional b one
// word later, whose displacement is therefore one less: disp -10000 gives bc +2, then b -9999.
void Assembler::bc_far(bool sense, crf c, crbit bit, int disp) {
    if (disp >= bc_min && disp <= bc_max) {
        bc(sense, c, bit, disp);
        return;
    }
    bc(!sense, c, bit, 2);
    b(disp - 1);
}

// Aims the branch at index at the current end of code, d words ahead.
void Assembler::patch_to_here(int index) {
    if (index < 0 || index >= size()) throw xerr_codegen("invalid displacement");
    int d = size() - index;
    std::uint32_t& w = code_[static_cast<std::size_t>(index)];
    // A nonzero displacement field means the branch was already patched; patching again would OR
    // two offsets together.
    if ((w >> 26 == op_bc && (w & 0xFFFC) != 0) || (w >> 26 == op_b && (w & 0x03FFFFFC) != 0))
        throw xerr_codegen("invalid branch target");  // already patched
    // For a far bc at index 10 patched at size 20010, d = 20000: the bc is flipped and aimed at
    // 12, and the b at 11 gets 19999, landing at 20010.
    if (d > bc_max && std::binary_search(far_.begin(), far_.end(), index)) {
        // The reversed bc jumps over the b when the branch is not to be taken; otherwise the b,
        // which reaches anywhere, goes to the target.
        w ^= (bo_true ^ bo_false) << 21;
        // The bc's field was zero, so OR sets its displacement to 2 words, skipping the b.
        w |= 2u << 2;
        code_[static_cast<std::size_t>(index) + 1] = b_word(d - 1, false);
        return;
    }
    // Near branches OR in d, the field being known zero; a far-capable bc within range keeps its
    // nop as the next word.
    switch (w >> 26) {
    case op_bc:
        if (d > bc_max) throw xerr_codegen("short branch out of range");
        w |= static_cast<std::uint32_t>(d) << 2;
        break;
    case op_b:
        if (d > b_max) throw xerr_codegen("long branch out of range");
        w |= static_cast<std::uint32_t>(d) << 2;
        break;
    default: throw xerr_codegen("invalid branch target");
    }
}

// Rewrites the 32-bit displacement of an addis and the D-form access after it, keeping both
// opcodes and registers; index must name the addis and a word must follow it.
void Assembler::patch_disp(int index, std::int32_t disp) {
    if (index < 0 || index + 1 >= size() ||
        code_[static_cast<std::size_t>(index)] >> 26 != op_addis)
        throw xerr_codegen("invalid displacement");
    std::uint32_t* w = &code_[static_cast<std::size_t>(index)];
    w[0] = (w[0] & 0xFFFF0000u) | adjusted_high(disp);
    w[1] = (w[1] & 0xFFFF0000u) | low_half(disp);
}

}  // namespace tolvane::ppc
