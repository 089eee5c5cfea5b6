// A word-by-word assembler for the 32-bit PowerPC instructions the code generator uses.
//
// One member function per instruction form, named after its mnemonic and taking typed registers,
// so that generator code reads like an assembly listing. The encodings live in asm.cpp only.
// Immediates and displacements are checked: a value that does not fit its field throws
// xerr_codegen. A few members expand to more than one instruction where the mnemonic is the
// natural name for the operation (`li32` for any 32-bit constant, the memory accesses for
// displacements beyond 16 bits); they say so.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane::ppc {

enum class gpr : std::uint8_t {
    r0,
    r1,
    r2,
    r3,
    r4,
    r5,
    r6,
    r7,
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
    r16,
    r17,
    r18,
    r19,
    r20,
    r21,
    r22,
    r23,
    r24,
    r25,
    r26,
    r27,
    r28,
    r29,
    r30,
    r31
};

enum class fpr : std::uint8_t {
    f0,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    f21,
    f22,
    f23,
    f24,
    f25,
    f26,
    f27,
    f28,
    f29,
    f30,
    f31
};

// Condition register fields.
enum class crf : std::uint8_t { cr0, cr1, cr2, cr3, cr4, cr5, cr6, cr7 };

// A bit within a condition register field, as set by the compare instructions.
enum class crbit : std::uint8_t { lt = 0, gt = 1, eq = 2, un = 3 };

inline constexpr int num(gpr r) { return static_cast<int>(r); }
inline constexpr int num(fpr f) { return static_cast<int>(f); }
gpr gpr_of(int n);  // throws xerr_codegen "invalid GPR" outside 0..31
fpr fpr_of(int n);  // throws xerr_codegen "invalid FPR" outside 0..31

// Special-purpose register numbers for mfspr and mtspr.
enum class spr : std::uint16_t { xer = 1, lr = 8, ctr = 9 };

class Assembler {
public:
    // The words emitted so far.
    const std::vector<std::uint32_t>& words() const { return code_; }
    std::vector<std::uint32_t>& words() { return code_; }
    int size() const { return static_cast<int>(code_.size()); }
    void emit(std::uint32_t word) { code_.push_back(word); }
    void clear() {
        code_.clear();
        far_.clear();
    }
    void truncate(int size);  // cuts the code back to `size` words

    // Integer arithmetic and logic. Immediates are checked against their 16-bit fields.
    void addi(gpr d, gpr a, int imm);   // a = r0 reads as 0
    void addis(gpr d, gpr a, int imm);  // a = r0 reads as 0
    void li(gpr d, int imm) { addi(d, gpr::r0, imm); }
    void lis(gpr d, int imm) { addis(d, gpr::r0, imm); }
    void ori(gpr a, gpr s, unsigned imm);
    void oris(gpr a, gpr s, unsigned imm);
    void mulli(gpr d, gpr a, int imm);
    void add(gpr d, gpr a, gpr b);
    void subf(gpr d, gpr a, gpr b);                   // d = b - a
    void sub(gpr d, gpr a, gpr b) { subf(d, b, a); }  // d = a - b
    void neg(gpr d, gpr a);
    void mullw(gpr d, gpr a, gpr b);
    void mulhwu(gpr d, gpr a, gpr b);  // high word of the unsigned product
    // With the carry (XER CA): the halves of 64-bit sums and differences.
    void addc(gpr d, gpr a, gpr b);      // d = a + b, CA = carry out
    void adde(gpr d, gpr a, gpr b);      // d = a + b + CA
    void subfc(gpr d, gpr a, gpr b);     // d = b - a, CA = no borrow
    void subfe(gpr d, gpr a, gpr b);     // d = b - a - 1 + CA
    void subfic(gpr d, gpr a, int imm);  // d = imm - a, CA = no borrow
    void subfze(gpr d, gpr a);           // d = -a - 1 + CA
    void or_(gpr a, gpr s, gpr b);
    void xor_(gpr a, gpr s, gpr b);
    void mr(gpr d, gpr s) { or_(d, s, s); }
    void rlwinm(gpr a, gpr s, int sh, int mb, int me);
    void slwi(gpr a, gpr s, int n);   // n in 0..31
    void srwi(gpr a, gpr s, int n);   // n in 0..31
    void srawi(gpr a, gpr s, int n);  // n in 0..31

    // Any 32-bit constant into d, r0 included: li when it fits 16 signed bits, otherwise lis with
    // the high half and, when the low half is not 0, ori with it (one or two words).
    void li32(gpr d, std::uint32_t value);
    // d = a + imm for any 32-bit imm: addi, or addis with the adjusted high half followed by addi
    // of the low half. With a two-word form d must not be r0 (addi would read it as 0).
    void addi32(gpr d, gpr a, std::int32_t imm);

    // Integer compares, into a condition register field.
    void cmpw(crf c, gpr a, gpr b);
    void cmpwi(crf c, gpr a, int imm);
    void cmplw(crf c, gpr a, gpr b);
    void cmplwi(crf c, gpr a, unsigned imm);

    // Loads and stores d(base). A displacement outside -32768..32767 is reached through the
    // scratch register r12: addis r12,base,high; access low(r12) (two words).
    void lwz(gpr d, gpr base, std::int32_t disp);
    void stw(gpr s, gpr base, std::int32_t disp);
    void stwu(gpr s, gpr base, int disp);    // 16-bit displacement only
    void stwux(gpr s, gpr base, gpr index);  // base = base + index after the store
    void lfd(fpr d, gpr base, std::int32_t disp);
    void stfd(fpr s, gpr base, std::int32_t disp);
    void lfdx(fpr d, gpr base, gpr index);  // base = r0 reads as 0
    void stfdx(fpr s, gpr base, gpr index);

    // Floating point.
    void fmr(fpr d, fpr s);
    void fneg(fpr d, fpr s);
    void fabs(fpr d, fpr s);
    void fctiw(fpr d, fpr s);
    void fadd(fpr d, fpr a, fpr b);
    void fsub(fpr d, fpr a, fpr b);
    void fmul(fpr d, fpr a, fpr c);
    void fdiv(fpr d, fpr a, fpr b);
    void fcmpu(crf c, fpr a, fpr b);
    void mffs(fpr d);
    void mtfsf(unsigned mask, fpr s);  // mask: 8 bits, one per status field

    // Special-purpose registers.
    void mfspr(gpr d, spr s);
    void mtspr(spr s, gpr r);
    void mflr(gpr d) { mfspr(d, spr::lr); }
    void mtlr(gpr r) { mtspr(spr::lr, r); }
    void mtctr(gpr r) { mtspr(spr::ctr, r); }

    // Branches; displacements count words from the branch itself.
    void blr();
    void bctrl();
    void b(int disp);
    void bl(int disp);
    // Branch when bit `bit` of field `c` is set (sense true) or clear (sense false).
    void bc(bool sense, crf c, crbit bit, int disp);
    int b_forward();                               // b to be patched; returns its index
    int bc_forward(bool sense, crf c, crbit bit);  // bc to be patched; returns its index
    // A forward conditional branch to a target that may lie beyond the conditional's reach: the bc
    // and a nop, which patching turns into the reversed bc over an unconditional b when the
    // target is too far. Returns the index of the bc.
    int bc_forward_far(bool sense, crf c, crbit bit);
    // A backward conditional branch to any distance: the bc alone when it reaches, else the
    // reversed bc over an unconditional b.
    void bc_far(bool sense, crf c, crbit bit, int disp);
    // Makes the branch at `index` reach the current end of the code.
    void patch_to_here(int index);
    // Makes the two words at `index`, addis rD,rA,0 and a D-form access through rD, reach disp from
    // rA: for a displacement known only once the code around it is finished.
    void patch_disp(int index, std::int32_t disp);

private:
    std::vector<std::uint32_t> code_;
    std::vector<int> far_;  // indices of the bc words made by bc_forward_far, in increasing order
};

}  // namespace tolvane::ppc
