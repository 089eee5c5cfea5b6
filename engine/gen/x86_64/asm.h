// A small x86-64 assembler for the code generator: one member function per instruction form that
// the generator uses, named after the mnemonic and taking typed operands, so that generator code
// reads like an assembly listing. Every byte encoding of the back end lives in asm.cpp.
//
// Memory operands are always encoded in their shortest form (no displacement, 8 bits, 32 bits).
// Jumps to labels that are already bound take the shortest form that reaches; jumps to labels not yet
// bound take a 32-bit displacement, except the explicitly short forms (jmp_short, jcc_short), which
// the caller uses only over sequences of known small length and which fail at bind time when the
// target is out of reach.
//
// Doubles that the code reads live in a constant pool placed right after the code (aligned to 8
// bytes) and are addressed RIP-relative. Constants are pooled by bit pattern, so -0.0 and 0.0, or
// two different NaNs, get entries of their own.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tolvane::x86_64 {

// General registers by width. The number is the hardware register number 0..15.
struct Gp64 {
    uint8_t id;
    constexpr bool operator==(const Gp64&) const = default;
};
struct Gp32 {
    uint8_t id;
    constexpr bool operator==(const Gp32&) const = default;
};
// Only al, cl, dl and bl: the generator never needs other byte registers.
struct Gp8 {
    uint8_t id;
};
struct Xmm {
    uint8_t id;
};

inline constexpr Gp64 rax{0}, rcx{1}, rdx{2}, rbx{3}, rsp{4}, rbp{5}, rsi{6}, rdi{7}, r8{8}, r9{9},
    r10{10}, r11{11}, r12{12}, r13{13}, r14{14}, r15{15};
inline constexpr Gp32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7}, r8d{8},
    r9d{9}, r10d{10}, r11d{11}, r12d{12}, r13d{13}, r14d{14}, r15d{15};
inline constexpr Gp8 al{0}, cl{1}, dl{2}, bl{3};
inline constexpr Xmm xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6}, xmm7{7};

constexpr Gp32 w32(Gp64 r) { return Gp32{r.id}; }
constexpr Gp64 w64(Gp32 r) { return Gp64{r.id}; }
constexpr Xmm xmm(int i) { return Xmm{static_cast<uint8_t>(i)}; }

// The processor's condition codes, in their encoding order (the low nibble of Jcc and CMOVcc).
// Not to be confused with the generator's comparison outcomes (Cond, engine/gen/codegen.h), which
// the emitter turns into these.
enum class CondCode : uint8_t {
    o = 0,
    no,
    b,
    ae,
    e,
    ne,
    be,
    a,
    s,
    ns,
    p,
    np,
    l,
    ge,
    le,
    g,
    c = b,
    nc = ae,
    z = e,
    nz = ne,
    nae = b,
    nb = ae,
    na = be,
    nbe = a
};

enum class Size : uint8_t { none = 0, byte = 1, word = 2, dword = 4, qword = 8, oword = 16 };

// A memory operand: [base + index*scale + disp], or a constant of the pool addressed RIP-relative.
struct Mem {
    Size size = Size::none;
    int8_t base = -1;   // register number; -1 only for pool constants
    int8_t index = -1;  // -1: no index
    uint8_t scale = 1;  // 1, 2, 4 or 8
    int32_t disp = 0;
    int32_t pool = -1;  // >= 0: RIP-relative to pool entry `pool`, disp added to its address
    // The displacement is finished later (Assembler::complete_late): it is encoded in 32 bits and
    // listed, for a place whose offset is known only when the function ends.
    bool late = false;

    // The same location, seen with another operand size or moved by delta bytes.
    Mem with(Size s) const {
        Mem m = *this;
        m.size = s;
        return m;
    }
    Mem offset(int32_t delta) const {
        Mem m = *this;
        m.disp += delta;
        return m;
    }
};

inline Mem ptr(Size s, Gp64 base, int32_t disp = 0) {
    return Mem{s, int8_t(base.id), -1, 1, disp, -1};
}
inline Mem ptr(Size s, Gp64 base, Gp64 index, int scale = 1, int32_t disp = 0) {
    return Mem{s, int8_t(base.id), int8_t(index.id), uint8_t(scale), disp, -1};
}
inline Mem byte_ptr(Gp64 b, int32_t d = 0) { return ptr(Size::byte, b, d); }
inline Mem word_ptr(Gp64 b, int32_t d = 0) { return ptr(Size::word, b, d); }
inline Mem dword_ptr(Gp64 b, int32_t d = 0) { return ptr(Size::dword, b, d); }
inline Mem qword_ptr(Gp64 b, int32_t d = 0) { return ptr(Size::qword, b, d); }
inline Mem dword_ptr(Gp64 b, Gp64 i, int s = 1, int32_t d = 0) {
    return ptr(Size::dword, b, i, s, d);
}
inline Mem qword_ptr(Gp64 b, Gp64 i, int s = 1, int32_t d = 0) {
    return ptr(Size::qword, b, i, s, d);
}
inline Mem oword_ptr(Gp64 b, int32_t d = 0) { return ptr(Size::oword, b, d); }
inline Mem oword_ptr(Gp64 b, Gp64 i, int s = 1, int32_t d = 0) {
    return ptr(Size::oword, b, i, s, d);
}
// Unsized operand (lea, fnstenv, fldenv).
inline Mem any_ptr(Gp64 b, int32_t d = 0) { return ptr(Size::none, b, d); }

struct Label {
    int id = -1;
};

class Assembler {
public:
    // Code so far (without the pool).
    const std::vector<uint8_t>& code() const { return code_; }
    int size() const { return static_cast<int>(code_.size()); }
    // Cuts the code back to n bytes; references to the pool and to labels made beyond n are dropped.
    // Labels bound beyond n are not allowed (the generator only cuts back straight-line code).
    void truncate(int n);
    // Overwrites the 32-bit little-endian field at pos (an immediate emitted with a *32 form).
    void patch32(int pos, uint32_t v);
    // Adds `base` to the displacement of every memory operand marked late so far.
    void complete_late(int32_t base);
    // n bytes of int3 (CC), room that `patch` fills later with code assembled elsewhere.
    void pad(int n);
    void patch(int pos, const std::vector<uint8_t>& bytes);
    // Counts the places where straight-line code ends for what registers are known to hold: label
    // bindings (jumps may arrive), calls (the callee changes registers) and cuts.
    unsigned epoch() const { return epoch_; }

    // The pool entry of a double (by bit pattern) as a qword memory operand.
    Mem pool(double x);
    Mem pool_bits(uint64_t bits);
    // Two entries of the same bits, 16-byte aligned, as an oword memory operand (for packed
    // arithmetic, whose memory operands must be aligned).
    Mem pool_pair(uint64_t bits);
    const std::vector<uint64_t>& pool_entries() const { return pool_; }
    // Byte offset of the pool from the start of the finished image: 8-byte aligned, 16 with pairs.
    int pool_offset() const { return pairs_ ? (size() + 15) & ~15 : (size() + 7) & ~7; }

    // The finished image: the code, int3 padding to a multiple of 8, then the pool. Fails when a
    // label that a jump refers to was never bound.
    std::vector<uint8_t> finish() const;

    Label new_label();
    void bind(Label l);
    bool is_bound(Label l) const { return labels_.at(l.id).pos >= 0; }
    int label_pos(Label l) const { return labels_.at(l.id).pos; }

    // Integer arithmetic. and/or/xor/not carry a trailing underscore (C++ reserves the plain words).
    void add(Gp32 d, Gp32 s);
    void add(Gp64 d, Gp64 s);
    void add(Gp32 d, const Mem& s);
    void add(Gp64 d, const Mem& s);
    void add(const Mem& d, Gp32 s);
    void add(const Mem& d, Gp64 s);
    void add(Gp32 d, int32_t imm);
    void add(Gp64 d, int32_t imm);
    void add(const Mem& d, int32_t imm);
    void or_(Gp32 d, Gp32 s);
    void or_(Gp64 d, Gp64 s);
    void or_(Gp8 d, Gp8 s);
    void or_(Gp32 d, const Mem& s);
    void or_(Gp32 d, int32_t imm);
    void or_(const Mem& d, int32_t imm);
    void and_(Gp32 d, Gp32 s);
    void and_(Gp64 d, Gp64 s);
    void and_(Gp32 d, const Mem& s);
    void and_(Gp32 d, int32_t imm);
    void and_(const Mem& d, int32_t imm);
    void sub(Gp32 d, Gp32 s);
    void sub(Gp64 d, Gp64 s);
    void sub(Gp32 d, const Mem& s);
    void sub(Gp64 d, const Mem& s);
    void sub(Gp32 d, int32_t imm);
    void sub(Gp64 d, int32_t imm);
    void sub32(Gp64 d, int32_t imm);  // always the imm32 form, for an immediate patched later
    void xor_(Gp32 d, Gp32 s);
    void xor_(Gp64 d, Gp64 s);
    void xor_(Gp32 d, int32_t imm);
    void cmp(Gp32 a, Gp32 b);
    void cmp(Gp64 a, Gp64 b);
    void cmp(Gp32 a, const Mem& b);
    void cmp(Gp64 a, const Mem& b);
    void cmp(Gp32 a, int32_t imm);
    void cmp(Gp64 a, int32_t imm);
    void cmp(const Mem& a, int32_t imm);
    void test(Gp32 a, Gp32 b);
    void test(Gp64 a, Gp64 b);
    void test(Gp8 a, Gp8 b);
    void test(Gp8 a, uint8_t imm);
    void test(const Mem& a, uint8_t imm);  // byte operand
    void neg(Gp32 r);
    void neg(Gp64 r);
    void not_(Gp32 r);
    void not_(Gp64 r);
    // inc and dec always take the two-byte FF /0 and FF /1 forms (40-4F are REX prefixes).
    void inc(Gp32 r);
    void inc(Gp64 r);
    void inc(const Mem& m);
    void dec(Gp32 r);
    void dec(Gp64 r);
    void dec(const Mem& m);
    void imul(Gp32 d, Gp32 s);
    void imul(Gp64 d, Gp64 s);
    void imul(Gp32 d, const Mem& s);
    void imul(Gp64 d, const Mem& s);
    void imul(Gp32 d, Gp32 s, int32_t imm);
    void imul(Gp64 d, Gp64 s, int32_t imm);
    void imul(Gp32 d, const Mem& s, int32_t imm);
    void shl(Gp32 r, uint8_t n);
    void shl(Gp64 r, uint8_t n);
    void shr(Gp32 r, uint8_t n);
    void shr(Gp64 r, uint8_t n);
    void sar(Gp32 r, uint8_t n);
    void sar(Gp64 r, uint8_t n);
    void btc(Gp64 r, uint8_t bit);
    void btr(Gp64 r, uint8_t bit);

    // Moves.
    void mov(Gp32 d, Gp32 s);
    void mov(Gp64 d, Gp64 s);
    void mov(Gp32 d, const Mem& s);
    void mov(Gp64 d, const Mem& s);
    void mov(const Mem& d, Gp32 s);
    void mov(const Mem& d, Gp64 s);
    void mov(const Mem& d, Gp8 s);
    void mov(Gp8 d, uint8_t imm);
    void mov(Gp32 d, uint32_t imm);       // B8+r id
    void mov(Gp64 d, uint64_t imm);       // always the 10-byte B8+r io form (movabs)
    void mov(const Mem& d, int32_t imm);  // C7 /0 (dword, or qword sign-extended)
    void movsxd(Gp64 d, Gp32 s);
    void movsxd(Gp64 d, const Mem& s);
    void movzx(Gp32 d, const Mem& s);  // 0F B7 /r: a word, zero-extended
    void lea(Gp64 d, const Mem& s);

    // Stack and calls.
    void push(Gp64 r);
    void pop(Gp64 r);
    void push(int32_t imm);
    void call(Gp64 r);
    void ret();

    // Jumps. jmp/jcc: shortest form to a bound label, 32-bit displacement otherwise.
    void jmp(Label l);
    void jcc(CondCode c, Label l);
    void jmp_short(Label l);
    void jcc_short(CondCode c, Label l);
    void jmp32(Label l);
    void jcc32(CondCode c, Label l);  // always rel32

    // The x87 environment (control and status words, tags), 28 bytes.
    void fnstenv(const Mem& m);
    void fldenv(const Mem& m);

    // SSE moves and control.
    void movsd(Xmm d, const Mem& s);
    void movsd(const Mem& d, Xmm s);
    void movq(Xmm d, Gp64 s);
    void movq(Gp64 d, Xmm s);
    void ucomisd(Xmm a, Xmm b);
    void ucomisd(Xmm a, const Mem& b);
    void movapd(Xmm d, Xmm s);
    // Two doubles at once: moves (movupd any address, movapd a 16-byte aligned one), packed
    // arithmetic (d = d op s, lane by lane; a memory operand must be 16-byte aligned), and the low
    // doubles of d and s into d's two lanes (unpcklpd d,d: the low double in both).
    void movupd(Xmm d, const Mem& s);
    void movupd(const Mem& d, Xmm s);
    void movapd(Xmm d, const Mem& s);
    void addpd(Xmm d, Xmm s);
    void addpd(Xmm d, const Mem& s);
    void subpd(Xmm d, Xmm s);
    void subpd(Xmm d, const Mem& s);
    void mulpd(Xmm d, Xmm s);
    void mulpd(Xmm d, const Mem& s);
    void divpd(Xmm d, Xmm s);
    void divpd(Xmm d, const Mem& s);
    void xorpd(Xmm d, const Mem& s);
    void unpcklpd(Xmm d, Xmm s);
    // Scalar double arithmetic: d = d op s.
    void addsd(Xmm d, Xmm s);
    void addsd(Xmm d, const Mem& s);
    void subsd(Xmm d, Xmm s);
    void subsd(Xmm d, const Mem& s);
    void mulsd(Xmm d, Xmm s);
    void mulsd(Xmm d, const Mem& s);
    void divsd(Xmm d, Xmm s);
    void divsd(Xmm d, const Mem& s);
    void sqrtsd(Xmm d, Xmm s);
    void sqrtsd(Xmm d, const Mem& s);
    // Bitwise, register forms only (the memory forms read 16 aligned bytes).
    void andpd(Xmm d, Xmm s);
    void xorpd(Xmm d, Xmm s);
    void cvtsi2sd(Xmm d, const Mem& s);  // dword source
    void cvtsd2si(Gp32 d, Xmm s);        // rounds in the MXCSR mode; 80000000h when invalid
    void stmxcsr(const Mem& m);
    void ldmxcsr(const Mem& m);

private:
    // A jump's displacement field waiting for its label. The references of one label are chained
    // from its latest back to its first, so that binding it visits only its own.
    struct LabelRef {
        int pos;    // offset of the displacement field
        int width;  // 1 or 4
        int label;
        int next;  // the label's earlier reference (index into label_refs_), or -1
    };
    struct LabelState {
        int pos = -1;   // where it is bound, -1 while unbound
        int refs = -1;  // its latest waiting reference (index into label_refs_), or -1
    };
    struct PoolRef {
        int pos;  // offset of the 32-bit displacement
        int end;  // offset of the end of the instruction
        int entry;
        int32_t extra;
    };

    void byte(uint8_t b) { code_.push_back(b); }
    void dword(uint32_t v);
    void rex(bool w, int reg, int index, int base);
    // Prefixes (66/F2/F3), REX, opcode bytes, ModRM for a register operand pair.
    void op_rr(uint8_t prefix, bool w, const std::vector<uint8_t>& op, int reg, int rm);
    // The same with a memory operand; imm_bytes is the size of an immediate that follows (needed to
    // find the end of the instruction for RIP-relative operands).
    void op_rm(uint8_t prefix, bool w, const std::vector<uint8_t>& op, int reg, const Mem& m,
               int imm_bytes);
    void alu(int n, Gp32 d, Gp32 s, bool w);
    void alu(int n, int d, const Mem& s, bool w);
    void alu_mr(int n, const Mem& d, int s, bool w);
    void alu_imm(int n, int r, int32_t imm, bool w);
    void alu_imm(int n, const Mem& m, int32_t imm);
    void x87_mem(uint8_t op, int ext, const Mem& m, Size want);
    void sse_sd(uint8_t op, Xmm d, Xmm s);
    void sse_sd(uint8_t op, Xmm d, const Mem& s);
    void sse_pd(uint8_t op, Xmm d, Xmm s);
    void sse_pd(uint8_t op, Xmm d, const Mem& s);
    void jump(int short_op, const std::vector<uint8_t>& long_op, Label l, int force);
    // Records a displacement field of width bytes at the end of the code, for label l to resolve.
    void refer(Label l, int width);

    std::vector<uint8_t> code_;
    std::vector<uint64_t> pool_;
    std::unordered_map<uint64_t, int> pool_index_;  // bit pattern -> entry of pool_
    std::vector<int> pair_entries_;                 // the first entry of each pair
    bool pairs_ = false;
    std::vector<LabelState> labels_;
    // Every reference made, in order of position; those of bound labels stay, resolved.
    std::vector<LabelRef> label_refs_;
    int last_bound_ = 0;  // the position of the label bound last (0 before any)
    std::vector<PoolRef> pool_refs_;
    std::vector<int> late_refs_;  // offsets of the displacements of late operands, in order
    unsigned epoch_ = 0;
};

}  // namespace tolvane::x86_64
