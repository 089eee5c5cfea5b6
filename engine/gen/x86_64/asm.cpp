/*
 * Turns each instruction call into bytes in code_. Register pairs go through op_rr and memory
 * operands through op_rm, which emit the prefix, REX, opcode bytes, ModRM, SIB and displacement.
 * Three kinds of field are left open and recorded by position. Jumps to unbound labels are chained
 * per label in label_refs_ and patched by bind. RIP-relative pool operands are listed in
 * pool_refs_ and resolved only in finish, once the pool's offset is known. Late operands are
 * listed in late_refs_ for complete_late. truncate shortens all three lists together with the
 * code, and every failed check throws xerr_codegen through need.
 */
#include "engine/gen/x86_64/asm.h"

#include <algorithm>
#include <cstring>

#include "engine/xerr.h"

namespace tolvane::x86_64 {

namespace {

// Opcode extensions and opcode bytes, named where the generator's readers meet them.
enum AluOp : int { alu_add = 0, alu_or = 1, alu_and = 4, alu_sub = 5, alu_xor = 6, alu_cmp = 7 };

constexpr uint8_t op_rex = 0x40;
// The immediate byte is sign-extended to the operand size, so e.g. -1 with w set means
// 0xFFFFFFFFFFFFFFFF.
constexpr uint8_t op_alu_imm8 = 0x83;   // /n ib, sign-extended
constexpr uint8_t op_alu_imm32 = 0x81;  // /n id
// 80 /n ib: the ALU operation on a byte operand with a byte immediate.
constexpr uint8_t op_alu_byte_imm = 0x80;
constexpr uint8_t op_grp_ff = 0xFF;     // /0 inc, /1 dec, /2 call
constexpr uint8_t op_grp_f7 = 0xF7;     // /2 not, /3 neg
constexpr uint8_t op_shift_imm = 0xC1;  // /4 shl, /5 shr, /7 sar
constexpr uint8_t op_mov_rm = 0x8B;     // mov r, r/m
constexpr uint8_t op_mov_mr = 0x89;     // mov r/m, r
// The short and long Jcc opcodes get the CondCode added: CondCode::e (4) gives 74 and 0F 84.
constexpr uint8_t op_jmp8 = 0xEB, op_jmp32 = 0xE9, op_jcc8 = 0x70, op_0f = 0x0F, op_jcc32 = 0x80;

// SSE: the mandatory prefix picks the operand kind (66 packed doubles, F2 a scalar double, none
// for the control forms), the byte after 0F the operation.
constexpr uint8_t pfx_pd = 0x66, pfx_sd = 0xF2;
enum SseOp : uint8_t {
    sse_movu_load = 0x10,   // movupd / movsd xmm, m
    sse_movu_store = 0x11,  // movupd / movsd m, xmm
    sse_unpckl = 0x14,
    sse_mova = 0x28,
    sse_cvtsi2 = 0x2A,  // cvtsi2sd xmm, r/m32
    sse_cvt2si = 0x2D,  // cvtsd2si r32, xmm (rounding by MXCSR)
    sse_ucomi = 0x2E,
    sse_sqrt = 0x51,
    sse_and = 0x54,
    sse_xor = 0x57,
    sse_add = 0x58,
    sse_mul = 0x59,
    sse_sub = 0x5C,
    sse_div = 0x5E,
    sse_movq_load = 0x6E,   // movq xmm, r/m64
    sse_movq_store = 0x7E,  // movq r/m64, xmm
    sse_mxcsr = 0xAE,       // /2 ldmxcsr, /3 stmxcsr
};
enum MxcsrOp : int { mxcsr_load = 2, mxcsr_store = 3 };

// One test for every 8-bit choice: imm8 forms, disp8 in ModRM mod 01, and rel8 jumps.
bool fits8(int64_t v) { return v >= -128 && v <= 127; }

// Every check in this file reports through here, so a failed check throws instead of returning.
void need(bool ok, const char* what) {
    if (!ok) throw xerr_codegen(what);
}

// The sizes must match exactly; an unsized operand (Size::none) passes only where none is asked
// for, as in fnstenv.
void need_size(const Mem& m, Size s) { need(m.size == s, "operand size"); }

}  // namespace

// Little-endian: 0x12345678 emits 78 56 34 12.
void Assembler::dword(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
}

// n may equal size() (nothing cut), but no label may be bound past n. The epoch counts the cut as
// an end of straight-line code.
void Assembler::truncate(int n) {
    need(n >= 0 && n <= size(), "truncate beyond code");
    need(last_bound_ <= n, "truncate over a bound label");
    code_.resize(n);
    ++epoch_;
    // Both lists are in order of position. A reference at n or beyond belongs to a label bound
    // later still, so none of them has been resolved, and each is its label's latest.
    while (!pool_refs_.empty() && pool_refs_.back().pos >= n) pool_refs_.pop_back();
    while (!late_refs_.empty() && late_refs_.back() >= n) late_refs_.pop_back();
    // Popping newest first and putting back the popped reference's next as the label's head
    // unlinks the reference, so a later bind never writes into code that was cut away.
    while (!label_refs_.empty() && label_refs_.back().pos >= n) {
        labels_[label_refs_.back().label].refs = label_refs_.back().next;
        label_refs_.pop_back();
    }
}

void Assembler::patch32(int pos, uint32_t v) {
    // Patches only code that exists; it cannot grow the code.
    need(pos >= 0 && pos + 4 <= size(), "patch beyond code");
    for (int i = 0; i < 4; ++i) code_[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads back the displacement op_rm encoded, i.e. the operand's own disp, and adds base modulo
// 2^32. Example: disp -8 (F8 FF FF FF) with base 64 becomes 56. Clearing the list means a second
// call adds only to operands made since.
void Assembler::complete_late(int32_t base) {
    for (int pos : late_refs_) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{code_[pos + i]} << (8 * i);
        patch32(pos, v + static_cast<uint32_t>(base));
    }
    late_refs_.clear();
}

void Assembler::pad(int n) {
    // n = 0 adds nothing; a negative n throws.
    need(n >= 0, "invalid padding");
    code_.insert(code_.end(), static_cast<size_t>(n), 0xCC);
}

void Assembler::patch(int pos, const std::vector<uint8_t>& bytes) {
    // Overwrites existing bytes only, normally room reserved by pad.
    need(pos >= 0 && pos + static_cast<int>(bytes.size()) <= size(), "patch beyond code");
    std::copy(bytes.begin(), bytes.end(), code_.begin() + pos);
}

Mem Assembler::pool_bits(uint64_t bits) {
    // try_emplace keys on the bit pattern, and the new entry's index is pool_.size() only when
    // inserted. So pool(1.0) twice yields one entry, and entry e lies 8*e bytes after
    // pool_offset().
    const auto [at, added] = pool_index_.try_emplace(bits, static_cast<int>(pool_.size()));
    if (added) pool_.push_back(bits);
    Mem m;
    m.size = Size::qword;
    m.pool = at->second;
    return m;
}

Mem Assembler::pool_pair(uint64_t bits) {
    // At most one pair holds given bits, because a pair is added only when the search finds none.
    // A qword entry of the same bits from pool_bits is never reused, since it may not be 16-byte
    // aligned.
    int k = -1;
    for (int e : pair_entries_)
        if (pool_[e] == bits) k = e;
    if (k < 0) {
        // Example: with 3 entries a zero filler goes to entry 3 and the pair to 4 and 5. Entry 4
        // is 32 bytes into the pool, which starts 16-aligned once pairs_ is set. The filler is not
        // in pool_index_.
        if (pool_.size() % 2 != 0) pool_.push_back(0);  // pairs start at even entries
        k = static_cast<int>(pool_.size());
        pool_.push_back(bits);
        pool_.push_back(bits);
        pair_entries_.push_back(k);
    }
    pairs_ = true;
    Mem m;
    m.size = Size::oword;
    m.pool = k;
    return m;
}

Mem Assembler::pool(double x) {
    uint64_t bits;
    // memcpy takes the object representation without breaking aliasing rules.
    std::memcpy(&bits, &x, 8);
    return pool_bits(bits);
}

std::vector<uint8_t> Assembler::finish() const {
    // A label that was never referenced and never bound passes, because its refs is -1.
    for (const LabelState& l : labels_) need(l.refs < 0, "unbound label");
    // Works on a copy: code() keeps its unpatched pool fields, and finish can be called again.
    std::vector<uint8_t> img(code_);
    const int base = pool_offset();
    img.resize(base, 0xCC);
    for (uint64_t bits : pool_)
        for (int i = 0; i < 8; ++i) img.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    for (const PoolRef& r : pool_refs_) {
        // The displacement runs from the end of the instruction to the entry plus extra. Example:
        // 21 bytes of code without pairs give a base of 24; entry 2 from an instruction ending at
        // 10 gives 24 + 16 - 10 = 30.
        const int32_t rel = base + 8 * r.entry + r.extra - r.end;
        for (int i = 0; i < 4; ++i)
            img[r.pos + i] = static_cast<uint8_t>(static_cast<uint32_t>(rel) >> (8 * i));
    }
    return img;
}

Label Assembler::new_label() {
    labels_.push_back(LabelState{});
    return Label{static_cast<int>(labels_.size()) - 1};
}

void Assembler::bind(Label l) {
    LabelState& label = labels_.at(l.id);
    // Binding twice throws; labels_.at also throws on an id that new_label never returned.
    need(label.pos < 0, "label bound twice");
    const int here = size();
    label.pos = last_bound_ = here;
    // Jumps may arrive here, so what registers are known to hold ends at this point.
    ++epoch_;
    for (int k = label.refs; k >= 0; k = label_refs_[k].next) {
        const LabelRef& r = label_refs_[k];
        // The displacement counts from the end of the field, which is the end of every jump here.
        // Example: a rel8 field at 10 with the label bound at 40 gives 40 - 11 = 29.
        const int64_t rel = here - (r.pos + r.width);
        if (r.width == 1) {
            // An unbound target of jmp_short or jcc_short is checked here; a distance over 127
            // throws at bind, not at the jump.
            need(fits8(rel), "short jump out of range");
            code_[r.pos] = static_cast<uint8_t>(rel);
        } else {
            for (int i = 0; i < 4; ++i)
                code_[r.pos + i] = static_cast<uint8_t>(static_cast<uint32_t>(rel) >> (8 * i));
        }
    }
    // Marks the chain resolved, which finish requires for every referenced label.
    label.refs = -1;
}

void Assembler::refer(Label l, int width) {
    LabelState& label = labels_[l.id];
    // Must run before the placeholder is emitted, so size() is the field's offset; the new
    // reference becomes the head of the label's chain.
    label_refs_.push_back(LabelRef{size(), width, l.id, label.refs});
    label.refs = static_cast<int>(label_refs_.size()) - 1;
}

// ---- encoding core ----

void Assembler::rex(bool w, int reg, int index, int base) {
    // W is 8, R is bit 3 of reg, X bit 3 of index, B bit 3 of base. Example: rex(true, 1, 0, 9)
    // gives 0x49. An all-zero REX is omitted, so rex(false, 0, 0, 1) emits nothing.
    uint8_t r = (w ? 8 : 0) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 | ((base >> 3) & 1);
    if (r) byte(op_rex | r);
}

void Assembler::op_rr(uint8_t prefix, bool w, const std::vector<uint8_t>& op, int reg, int rm) {
    if (prefix) byte(prefix);
    rex(w, reg, 0, rm);
    for (uint8_t b : op) byte(b);
    // mod 11 (register direct); the low three bits of each register go here and the fourth went
    // into REX. Example: op_rr(0, true, {0x8B}, 0, 1) is mov rax, rcx, 48 8B C1.
    byte(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
}

void Assembler::op_rm(uint8_t prefix, bool w, const std::vector<uint8_t>& op, int reg, const Mem& m,
                      int imm_bytes) {
    if (prefix) byte(prefix);
    // RIP-relative operands cannot take an index or base, so REX carries only W and R.
    if (m.pool >= 0) {
        rex(w, reg, 0, 0);
        for (uint8_t b : op) byte(b);
        byte(static_cast<uint8_t>(0x05 | (reg & 7) << 3));  // mod 00 rm 101: RIP + disp32
        const int pos = size();
        dword(0);
        // The end of the instruction includes any immediate that follows, because RIP points past
        // it.
        pool_refs_.push_back(PoolRef{pos, pos + 4 + imm_bytes, m.pool, m.disp});
        return;
    }
    need(m.base >= 0, "memory operand without base");
    // Index 4 (rsp) cannot be encoded: SIB index 100 means no index. A missing index counts as 0
    // for REX.X.
    need(m.index != 4, "invalid index register");
    const int index = m.index < 0 ? 0 : m.index;
    rex(w, reg, index, m.base);
    for (uint8_t b : op) byte(b);
    // mod 00 with base 101 (rbp, r13) would mean RIP-relative: those bases always carry a displacement.
    int mod;
    // Late operands always take disp32, even at 0, so complete_late has room to add. Example:
    // [rbp] with disp 0 takes mod 01 with a zero byte; [rax+200] takes mod 10.
    if (m.late)
        mod = 2;
    else if (m.disp == 0 && (m.base & 7) != 5)
        mod = 0;
    else if (fits8(m.disp))
        mod = 1;
    else
        mod = 2;
    // rm 100 means a SIB byte follows, so rsp and r12 as bases need one even without an index.
    const bool sib = m.index >= 0 || (m.base & 7) == 4;
    byte(static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | (sib ? 4 : (m.base & 7))));
    if (sib) {
        // The scale is checked only with an index; without one any scale is encoded as ss 0.
        int ss = m.scale == 8 ? 3 : m.scale == 4 ? 2 : m.scale == 2 ? 1 : 0;
        need(m.index < 0 || (1 << ss) == m.scale, "invalid scale");
        const int idx = m.index < 0 ? 4 : (m.index & 7);  // 100: no index
        byte(static_cast<uint8_t>(ss << 6 | idx << 3 | (m.base & 7)));
    }
    if (mod == 1) {
        byte(static_cast<uint8_t>(m.disp));
    } else if (mod == 2) {
        // The offset is taken before the four bytes are written, so it points at the displacement
        // itself.
        if (m.late) late_refs_.push_back(size());
        dword(static_cast<uint32_t>(m.disp));
    }
}

void Assembler::alu(int n, Gp32 d, Gp32 s, bool w) {
    // 8n+3 is the "op r, r/m" opcode with d in the reg field: add gives 03, sub 2B, cmp 3B.
    op_rr(0, w, {uint8_t(8 * n + 3)}, d.id, s.id);
}

void Assembler::alu(int n, int d, const Mem& s, bool w) {
    need_size(s, w ? Size::qword : Size::dword);
    op_rm(0, w, {uint8_t(8 * n + 3)}, d, s, 0);
}

void Assembler::alu_mr(int n, const Mem& d, int s, bool w) {
    need_size(d, w ? Size::qword : Size::dword);
    // 8n+1 is the "op r/m, r" direction, so memory is the destination: add gives 01.
    op_rm(0, w, {uint8_t(8 * n + 1)}, s, d, 0);
}

// The opcode extension n goes in the reg field. Example: add eax, 100 gives 83 C0 64; add eax,
// 1000 gives 81 C0 E8 03 00 00.
void Assembler::alu_imm(int n, int r, int32_t imm, bool w) {
    if (fits8(imm)) {
        op_rr(0, w, {op_alu_imm8}, n, r);
        byte(static_cast<uint8_t>(imm));
    } else {
        op_rr(0, w, {op_alu_imm32}, n, r);
        dword(static_cast<uint32_t>(imm));
    }
}

void Assembler::alu_imm(int n, const Mem& m, int32_t imm) {
    if (m.size == Size::byte) {
        // -128..255 is allowed because only the low byte is emitted, so signed and unsigned byte
        // values both fit.
        need(imm >= -128 && imm <= 255, "immediate out of range");
        op_rm(0, false, {op_alu_byte_imm}, n, m, 1);
        byte(static_cast<uint8_t>(imm));
        return;
    }
    need(m.size == Size::dword || m.size == Size::qword, "operand size");
    const bool w = m.size == Size::qword;
    if (fits8(imm)) {
        op_rm(0, w, {op_alu_imm8}, n, m, 1);
        byte(static_cast<uint8_t>(imm));
    } else {
        op_rm(0, w, {op_alu_imm32}, n, m, 4);
        dword(static_cast<uint32_t>(imm));
    }
}

// ---- integer arithmetic ----

void Assembler::add(Gp32 d, Gp32 s) { alu(alu_add, d, s, false); }
// The 64-bit register forms reuse the 32-bit path with w set; only REX.W differs.
void Assembler::add(Gp64 d, Gp64 s) { alu(alu_add, w32(d), w32(s), true); }
void Assembler::add(Gp32 d, const Mem& s) { alu(alu_add, d.id, s, false); }
void Assembler::add(Gp64 d, const Mem& s) { alu(alu_add, d.id, s, true); }
void Assembler::add(const Mem& d, Gp32 s) { alu_mr(alu_add, d, s.id, false); }
void Assembler::add(const Mem& d, Gp64 s) { alu_mr(alu_add, d, s.id, true); }
void Assembler::add(Gp32 d, int32_t imm) { alu_imm(alu_add, d.id, imm, false); }
void Assembler::add(Gp64 d, int32_t imm) { alu_imm(alu_add, d.id, imm, true); }
void Assembler::add(const Mem& d, int32_t imm) { alu_imm(alu_add, d, imm); }
void Assembler::or_(Gp32 d, Gp32 s) { alu(alu_or, d, s, false); }
void Assembler::or_(Gp64 d, Gp64 s) { alu(alu_or, w32(d), w32(s), true); }
// 0A /r is or r8, r/m8. No REX is emitted, which suits al..bl.
void Assembler::or_(Gp8 d, Gp8 s) { op_rr(0, false, {0x0A}, d.id, s.id); }
void Assembler::or_(Gp32 d, const Mem& s) { alu(alu_or, d.id, s, false); }
void Assembler::or_(Gp32 d, int32_t imm) { alu_imm(alu_or, d.id, imm, false); }
void Assembler::or_(const Mem& d, int32_t imm) { alu_imm(alu_or, d, imm); }
void Assembler::and_(Gp32 d, Gp32 s) { alu(alu_and, d, s, false); }
void Assembler::and_(Gp64 d, Gp64 s) { alu(alu_and, w32(d), w32(s), true); }
void Assembler::and_(Gp32 d, const Mem& s) { alu(alu_and, d.id, s, false); }
void Assembler::and_(Gp32 d, int32_t imm) { alu_imm(alu_and, d.id, imm, false); }
void Assembler::and_(const Mem& d, int32_t imm) { alu_imm(alu_and, d, imm); }
void Assembler::sub(Gp32 d, Gp32 s) { alu(alu_sub, d, s, false); }
void Assembler::sub(Gp64 d, Gp64 s) { alu(alu_sub, w32(d), w32(s), true); }
void Assembler::sub(Gp32 d, const Mem& s) { alu(alu_sub, d.id, s, false); }
void Assembler::sub(Gp64 d, const Mem& s) { alu(alu_sub, d.id, s, true); }
void Assembler::sub(Gp32 d, int32_t imm) { alu_imm(alu_sub, d.id, imm, false); }
void Assembler::sub(Gp64 d, int32_t imm) { alu_imm(alu_sub, d.id, imm, true); }
void Assembler::sub32(Gp64 d, int32_t imm) {
    // Always 81 /5 id, so the immediate lies in the last four bytes, at size() - 4, for patch32.
    op_rr(0, true, {op_alu_imm32}, alu_sub, d.id);
    dword(static_cast<uint32_t>(imm));
}
void Assembler::xor_(Gp32 d, Gp32 s) { alu(alu_xor, d, s, false); }
void Assembler::xor_(Gp64 d, Gp64 s) { alu(alu_xor, w32(d), w32(s), true); }
void Assembler::xor_(Gp32 d, int32_t imm) { alu_imm(alu_xor, d.id, imm, false); }
void Assembler::cmp(Gp32 a, Gp32 b) { alu(alu_cmp, a, b, false); }
void Assembler::cmp(Gp64 a, Gp64 b) { alu(alu_cmp, w32(a), w32(b), true); }
void Assembler::cmp(Gp32 a, const Mem& b) { alu(alu_cmp, a.id, b, false); }
void Assembler::cmp(Gp64 a, const Mem& b) { alu(alu_cmp, a.id, b, true); }
void Assembler::cmp(Gp32 a, int32_t imm) { alu_imm(alu_cmp, a.id, imm, false); }
void Assembler::cmp(Gp64 a, int32_t imm) { alu_imm(alu_cmp, a.id, imm, true); }
void Assembler::cmp(const Mem& a, int32_t imm) { alu_imm(alu_cmp, a, imm); }

// TEST is symmetric; b goes in the reg field and a in rm.
void Assembler::test(Gp32 a, Gp32 b) { op_rr(0, false, {0x85}, b.id, a.id); }
void Assembler::test(Gp64 a, Gp64 b) { op_rr(0, true, {0x85}, b.id, a.id); }
void Assembler::test(Gp8 a, Gp8 b) { op_rr(0, false, {0x84}, b.id, a.id); }
void Assembler::test(Gp8 a, uint8_t imm) {
    // al has a shorter form without ModRM; other byte registers use F6 /0 ib.
    if (a.id == 0) {
        byte(0xA8);  // test al, ib
    } else {
        op_rr(0, false, {0xF6}, 0, a.id);
    }
    byte(imm);
}
void Assembler::test(const Mem& a, uint8_t imm) {
    need_size(a, Size::byte);
    op_rm(0, false, {0xF6}, 0, a, 1);
    byte(imm);
}

// F7 group: /3 neg, /2 not; FF group: /0 inc, /1 dec.
void Assembler::neg(Gp32 r) { op_rr(0, false, {op_grp_f7}, 3, r.id); }
void Assembler::neg(Gp64 r) { op_rr(0, true, {op_grp_f7}, 3, r.id); }
void Assembler::not_(Gp32 r) { op_rr(0, false, {op_grp_f7}, 2, r.id); }
void Assembler::not_(Gp64 r) { op_rr(0, true, {op_grp_f7}, 2, r.id); }
void Assembler::inc(Gp32 r) { op_rr(0, false, {op_grp_ff}, 0, r.id); }
void Assembler::inc(Gp64 r) { op_rr(0, true, {op_grp_ff}, 0, r.id); }
void Assembler::dec(Gp32 r) { op_rr(0, false, {op_grp_ff}, 1, r.id); }
void Assembler::dec(Gp64 r) { op_rr(0, true, {op_grp_ff}, 1, r.id); }
void Assembler::inc(const Mem& m) {
    need(m.size == Size::dword || m.size == Size::qword, "operand size");
    op_rm(0, m.size == Size::qword, {op_grp_ff}, 0, m, 0);
}
void Assembler::dec(const Mem& m) {
    need(m.size == Size::dword || m.size == Size::qword, "operand size");
    op_rm(0, m.size == Size::qword, {op_grp_ff}, 1, m, 0);
}

// 0F AF is two-operand imul, d = d * s; 6B and 69 are the three-operand forms, d = s * imm.
void Assembler::imul(Gp32 d, Gp32 s) { op_rr(0, false, {op_0f, 0xAF}, d.id, s.id); }
void Assembler::imul(Gp64 d, Gp64 s) { op_rr(0, true, {op_0f, 0xAF}, d.id, s.id); }
void Assembler::imul(Gp32 d, const Mem& s) {
    need_size(s, Size::dword);
    op_rm(0, false, {op_0f, 0xAF}, d.id, s, 0);
}
void Assembler::imul(Gp64 d, const Mem& s) {
    need_size(s, Size::qword);
    op_rm(0, true, {op_0f, 0xAF}, d.id, s, 0);
}
void Assembler::imul(Gp32 d, Gp32 s, int32_t imm) {
    if (fits8(imm)) {
        op_rr(0, false, {0x6B}, d.id, s.id);
        byte(static_cast<uint8_t>(imm));
    } else {
        op_rr(0, false, {0x69}, d.id, s.id);
        dword(static_cast<uint32_t>(imm));
    }
}
void Assembler::imul(Gp64 d, Gp64 s, int32_t imm) {
    if (fits8(imm)) {
        op_rr(0, true, {0x6B}, d.id, s.id);
        byte(static_cast<uint8_t>(imm));
    } else {
        op_rr(0, true, {0x69}, d.id, s.id);
        dword(static_cast<uint32_t>(imm));
    }
}
void Assembler::imul(Gp32 d, const Mem& s, int32_t imm) {
    need_size(s, Size::dword);
    if (fits8(imm)) {
        op_rm(0, false, {0x6B}, d.id, s, 1);
        byte(static_cast<uint8_t>(imm));
    } else {
        op_rm(0, false, {0x69}, d.id, s, 4);
        dword(static_cast<uint32_t>(imm));
    }
}

// C1 /ext ib. The count is emitted as given; the processor masks it to 5 bits for 32-bit and 6 for
// 64-bit operands.
void Assembler::shl(Gp32 r, uint8_t n) {
    op_rr(0, false, {op_shift_imm}, 4, r.id);
    byte(n);
}
void Assembler::shl(Gp64 r, uint8_t n) {
    op_rr(0, true, {op_shift_imm}, 4, r.id);
    byte(n);
}
void Assembler::shr(Gp32 r, uint8_t n) {
    op_rr(0, false, {op_shift_imm}, 5, r.id);
    byte(n);
}
void Assembler::shr(Gp64 r, uint8_t n) {
    op_rr(0, true, {op_shift_imm}, 5, r.id);
    byte(n);
}
void Assembler::sar(Gp32 r, uint8_t n) {
    op_rr(0, false, {op_shift_imm}, 7, r.id);
    byte(n);
}
void Assembler::sar(Gp64 r, uint8_t n) {
    op_rr(0, true, {op_shift_imm}, 7, r.id);
    byte(n);
}
// 0F BA takes an immediate bit index: /7 complements, /6 clears, with the old bit left in CF.
void Assembler::btc(Gp64 r, uint8_t bit) {
    op_rr(0, true, {op_0f, 0xBA}, 7, r.id);
    byte(bit);
}
void Assembler::btr(Gp64 r, uint8_t bit) {
    op_rr(0, true, {op_0f, 0xBA}, 6, r.id);
    byte(bit);
}

// ---- moves ----

void Assembler::mov(Gp32 d, Gp32 s) { op_rr(0, false, {op_mov_rm}, d.id, s.id); }
void Assembler::mov(Gp64 d, Gp64 s) { op_rr(0, true, {op_mov_rm}, d.id, s.id); }
void Assembler::mov(Gp32 d, const Mem& s) {
    need_size(s, Size::dword);
    op_rm(0, false, {op_mov_rm}, d.id, s, 0);
}
void Assembler::mov(Gp64 d, const Mem& s) {
    need_size(s, Size::qword);
    op_rm(0, true, {op_mov_rm}, d.id, s, 0);
}
void Assembler::mov(const Mem& d, Gp32 s) {
    need_size(d, Size::dword);
    op_rm(0, false, {op_mov_mr}, s.id, d, 0);
}
void Assembler::mov(const Mem& d, Gp64 s) {
    need_size(d, Size::qword);
    op_rm(0, true, {op_mov_mr}, s.id, d, 0);
}
void Assembler::mov(const Mem& d, Gp8 s) {
    need_size(d, Size::byte);
    op_rm(0, false, {0x88}, s.id, d, 0);
}
void Assembler::mov(Gp8 d, uint8_t imm) {
    // B0+r without REX: only ids 0..7 are encodable, and Gp8 holds al..bl.
    byte(static_cast<uint8_t>(0xB0 + d.id));
    byte(imm);
}
void Assembler::mov(Gp32 d, uint32_t imm) {
    // Writing a 32-bit register zero-extends into the full 64-bit register. REX.B is emitted only
    // for r8d..r15d.
    rex(false, 0, 0, d.id);
    byte(static_cast<uint8_t>(0xB8 + (d.id & 7)));
    dword(imm);
}
void Assembler::mov(Gp64 d, uint64_t imm) {
    // REX.W B8+r io: the low dword first, then the high one.
    rex(true, 0, 0, d.id);
    byte(static_cast<uint8_t>(0xB8 + (d.id & 7)));
    dword(static_cast<uint32_t>(imm));
    dword(static_cast<uint32_t>(imm >> 32));
}
void Assembler::mov(const Mem& d, int32_t imm) {
    need(d.size == Size::dword || d.size == Size::qword, "operand size");
    // imm_bytes 4, so a pool destination's RIP displacement covers the immediate.
    op_rm(0, d.size == Size::qword, {0xC7}, 0, d, 4);
    dword(static_cast<uint32_t>(imm));
}
void Assembler::movsxd(Gp64 d, Gp32 s) { op_rr(0, true, {0x63}, d.id, s.id); }
void Assembler::movsxd(Gp64 d, const Mem& s) {
    need_size(s, Size::dword);
    op_rm(0, true, {0x63}, d.id, s, 0);
}
void Assembler::movzx(Gp32 d, const Mem& s) {
    need_size(s, Size::word);
    op_rm(0, false, {0x0F, 0xB7}, d.id, s, 0);
}
// No size check: lea only computes the address.
void Assembler::lea(Gp64 d, const Mem& s) { op_rm(0, true, {0x8D}, d.id, s, 0); }

// ---- stack and calls ----

void Assembler::push(Gp64 r) {
    // Push and pop default to 64 bits, so no REX.W; REX.B is emitted only for r8..r15.
    rex(false, 0, 0, r.id);
    byte(static_cast<uint8_t>(0x50 + (r.id & 7)));
}
void Assembler::pop(Gp64 r) {
    rex(false, 0, 0, r.id);
    byte(static_cast<uint8_t>(0x58 + (r.id & 7)));
}
void Assembler::push(int32_t imm) {
    // 6A ib is sign-extended to 64 bits, 68 id likewise.
    if (fits8(imm)) {
        byte(0x6A);
        byte(static_cast<uint8_t>(imm));
    } else {
        byte(0x68);
        dword(static_cast<uint32_t>(imm));
    }
}
void Assembler::call(Gp64 r) {
    // FF /2 is a 64-bit call by default. The epoch is bumped after it because the callee changes
    // registers.
    op_rr(0, false, {op_grp_ff}, 2, r.id);
    ++epoch_;
}
void Assembler::ret() { byte(0xC3); }

// ---- jumps ----

// force: 0 shortest (rel8 when the label is bound and reachable, else rel32), 1 rel8, 4 rel32.
void Assembler::jump(int short_op, const std::vector<uint8_t>& long_op, Label l, int force) {
    const int target = labels_.at(l.id).pos;
    int width = force;
    // For a bound label the short test uses the end of a 2-byte instruction. Example: at 100 with
    // the label at 60, 60 - 102 = -42 fits, giving EB D6. Unbound targets get rel32 unless short
    // is forced.
    if (width == 0) width = (target >= 0 && fits8(int64_t(target) - (size() + 2))) ? 1 : 4;
    if (width == 1) {
        byte(static_cast<uint8_t>(short_op));
        if (target >= 0) {
            // The opcode is already emitted, so the end of the instruction is size() + 1.
            const int64_t rel = int64_t(target) - (size() + 1);
            need(fits8(rel), "short jump out of range");
            byte(static_cast<uint8_t>(rel));
        } else {
            refer(l, 1);
            byte(0);
        }
        return;
    }
    for (uint8_t b : long_op) byte(b);
    if (target >= 0) {
        // The long opcode (E9, or 0F 8x) is already out, so the instruction ends at size() + 4.
        dword(static_cast<uint32_t>(int64_t(target) - (size() + 4)));
    } else {
        refer(l, 4);
        dword(0);
    }
}

void Assembler::jmp(Label l) { jump(op_jmp8, {op_jmp32}, l, 0); }
void Assembler::jcc(CondCode c, Label l) {
    jump(op_jcc8 + int(c), {op_0f, uint8_t(op_jcc32 + int(c))}, l, 0);
}
void Assembler::jmp_short(Label l) { jump(op_jmp8, {op_jmp32}, l, 1); }
void Assembler::jcc_short(CondCode c, Label l) {
    jump(op_jcc8 + int(c), {op_0f, uint8_t(op_jcc32 + int(c))}, l, 1);
}
void Assembler::jmp32(Label l) { jump(op_jmp8, {op_jmp32}, l, 4); }
void Assembler::jcc32(CondCode c, Label l) {
    jump(op_jcc8 + int(c), {op_0f, uint8_t(op_jcc32 + int(c))}, l, 4);
}

// ---- x87 environment ----

void Assembler::x87_mem(uint8_t op, int ext, const Mem& m, Size want) {
    need_size(m, want);
    op_rm(0, false, {op}, ext, m, 0);
}
// D9 /6 stores the environment, D9 /4 loads it; both require an unsized operand.
void Assembler::fnstenv(const Mem& m) { x87_mem(0xD9, 6, m, Size::none); }
void Assembler::fldenv(const Mem& m) { x87_mem(0xD9, 4, m, Size::none); }

// ---- SSE ----

void Assembler::movsd(Xmm d, const Mem& s) {
    need_size(s, Size::qword);
    // F2 0F 10 / 11 move the low double only.
    op_rm(pfx_sd, false, {op_0f, sse_movu_load}, d.id, s, 0);
}
void Assembler::movsd(const Mem& d, Xmm s) {
    need_size(d, Size::qword);
    op_rm(pfx_sd, false, {op_0f, sse_movu_store}, s.id, d, 0);
}
// 66 REX.W 0F 6E / 7E; the store form puts the xmm register in the reg field and the general
// register in rm.
void Assembler::movq(Xmm d, Gp64 s) { op_rr(pfx_pd, true, {op_0f, sse_movq_load}, d.id, s.id); }
void Assembler::movq(Gp64 d, Xmm s) { op_rr(pfx_pd, true, {op_0f, sse_movq_store}, s.id, d.id); }
// 66 0F 2E sets ZF, PF and CF; an unordered result (a NaN) sets all three.
void Assembler::ucomisd(Xmm a, Xmm b) { op_rr(pfx_pd, false, {op_0f, sse_ucomi}, a.id, b.id); }
void Assembler::ucomisd(Xmm a, const Mem& b) {
    need_size(b, Size::qword);
    op_rm(pfx_pd, false, {op_0f, sse_ucomi}, a.id, b, 0);
}
void Assembler::movapd(Xmm d, Xmm s) { sse_pd(sse_mova, d, s); }
void Assembler::movapd(Xmm d, const Mem& s) { sse_pd(sse_mova, d, s); }
void Assembler::movupd(Xmm d, const Mem& s) { sse_pd(sse_movu_load, d, s); }
void Assembler::movupd(const Mem& d, Xmm s) {
    need_size(d, Size::oword);
    op_rm(pfx_pd, false, {op_0f, sse_movu_store}, s.id, d, 0);
}

void Assembler::sse_pd(uint8_t op, Xmm d, Xmm s) { op_rr(pfx_pd, false, {op_0f, op}, d.id, s.id); }
// Packed memory operands must be oword-sized, e.g. from pool_pair.
void Assembler::sse_pd(uint8_t op, Xmm d, const Mem& s) {
    need_size(s, Size::oword);
    op_rm(pfx_pd, false, {op_0f, op}, d.id, s, 0);
}
void Assembler::addpd(Xmm d, Xmm s) { sse_pd(sse_add, d, s); }
void Assembler::addpd(Xmm d, const Mem& s) { sse_pd(sse_add, d, s); }
void Assembler::mulpd(Xmm d, Xmm s) { sse_pd(sse_mul, d, s); }
void Assembler::mulpd(Xmm d, const Mem& s) { sse_pd(sse_mul, d, s); }
void Assembler::subpd(Xmm d, Xmm s) { sse_pd(sse_sub, d, s); }
void Assembler::subpd(Xmm d, const Mem& s) { sse_pd(sse_sub, d, s); }
void Assembler::divpd(Xmm d, Xmm s) { sse_pd(sse_div, d, s); }
void Assembler::divpd(Xmm d, const Mem& s) { sse_pd(sse_div, d, s); }
void Assembler::xorpd(Xmm d, const Mem& s) { sse_pd(sse_xor, d, s); }
void Assembler::unpcklpd(Xmm d, Xmm s) { sse_pd(sse_unpckl, d, s); }

void Assembler::sse_sd(uint8_t op, Xmm d, Xmm s) { op_rr(pfx_sd, false, {op_0f, op}, d.id, s.id); }
// Scalar memory operands must be qword.
void Assembler::sse_sd(uint8_t op, Xmm d, const Mem& s) {
    need_size(s, Size::qword);
    op_rm(pfx_sd, false, {op_0f, op}, d.id, s, 0);
}
void Assembler::addsd(Xmm d, Xmm s) { sse_sd(sse_add, d, s); }
void Assembler::addsd(Xmm d, const Mem& s) { sse_sd(sse_add, d, s); }
void Assembler::mulsd(Xmm d, Xmm s) { sse_sd(sse_mul, d, s); }
void Assembler::mulsd(Xmm d, const Mem& s) { sse_sd(sse_mul, d, s); }
void Assembler::subsd(Xmm d, Xmm s) { sse_sd(sse_sub, d, s); }
void Assembler::subsd(Xmm d, const Mem& s) { sse_sd(sse_sub, d, s); }
void Assembler::divsd(Xmm d, Xmm s) { sse_sd(sse_div, d, s); }
void Assembler::divsd(Xmm d, const Mem& s) { sse_sd(sse_div, d, s); }
void Assembler::sqrtsd(Xmm d, Xmm s) { sse_sd(sse_sqrt, d, s); }
void Assembler::sqrtsd(Xmm d, const Mem& s) { sse_sd(sse_sqrt, d, s); }
void Assembler::andpd(Xmm d, Xmm s) { sse_pd(sse_and, d, s); }
void Assembler::xorpd(Xmm d, Xmm s) { sse_pd(sse_xor, d, s); }
void Assembler::cvtsi2sd(Xmm d, const Mem& s) {
    need_size(s, Size::dword);
    // Without REX.W the source is a 32-bit integer.
    op_rm(pfx_sd, false, {op_0f, sse_cvtsi2}, d.id, s, 0);
}
// Without REX.W the result is 32-bit.
void Assembler::cvtsd2si(Gp32 d, Xmm s) { op_rr(pfx_sd, false, {op_0f, sse_cvt2si}, d.id, s.id); }
void Assembler::stmxcsr(const Mem& m) {
    need_size(m, Size::dword);
    // 0F AE /3 stores MXCSR and /2 loads it, both as a dword.
    op_rm(0, false, {op_0f, sse_mxcsr}, mxcsr_store, m, 0);
}
void Assembler::ldmxcsr(const Mem& m) {
    need_size(m, Size::dword);
    op_rm(0, false, {op_0f, sse_mxcsr}, mxcsr_load, m, 0);
}

}  // namespace tolvane::x86_64
