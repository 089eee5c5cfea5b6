// The PowerPC assembler, word by word, and checked against an independent disassembler.
#include "engine/gen/ppc/asm.h"
#include "engine/xerr.h"
#include "tests/support/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::ppc;
using words = std::vector<std::uint32_t>;

using test::error_of;

// Every refusal below is compared as this whole string, the fixed prefix followed by the specific
// text.
std::string err(const char* text) { return std::string("internal code generator error: ") + text; }

// Runs li32 on a tiny model of the three instructions it may emit and returns the register's value.
std::uint32_t simulate_li32(gpr d, std::uint32_t value) {
    Assembler a;
    a.li32(d, value);
    EXPECT_LE(a.size(), 2);
    std::uint32_t regs[32] = {};
    // The target starts as 0xDEADBEEF, so a sequence that relies on the register's old content
    // shows up as a wrong result. An ori without a lis before it, for example, would leave those
    // bits in the value.
    regs[num(d)] = 0xDEADBEEF;
    for (std::uint32_t w : a.words()) {
        // Fields as the D-form lays them out: primary opcode in the top 6 bits, rt in bits 21..25,
        // ra in bits 16..20 and the immediate in the low 16. simm sign-extends, so imm 0x8000
        // becomes 0xFFFF8000.
        std::uint32_t op = w >> 26, rt = (w >> 21) & 31, ra = (w >> 16) & 31, imm = w & 0xFFFF;
        auto simm =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(imm)));
        // addi and addis read ra = 0 as the value zero, not r0; this is what makes them li and
        // lis. ori has no such rule and reads regs[rt] even when it is r0. That is why r0 is among
        // the destinations tested.
        std::uint32_t base = ra == 0 ? 0 : regs[ra];
        // Opcode 14 is addi, 15 is addis and 24 is ori. Any other word fails the test, and so does
        // a third word (the EXPECT above). Sums wrap modulo 2^32, as on the machine.
        if (op == 14)
            regs[rt] = base + simm;  // addi (li)
        else if (op == 15)
            regs[rt] = base + (imm << 16);  // addis (lis)
        else if (op == 24)
            regs[ra] = regs[rt] | imm;  // ori: rS is the rt field
        else
            ADD_FAILURE() << "unexpected word " << std::hex << w;
    }
    // The caller compares this with the value asked for.
    return regs[num(d)];
}

// Seventeen values sit around the signed and unsigned 16-bit boundaries. Two thousand pseudorandom
// ones are added, and each goes into r0, r3, r12 and r31. ASSERT stops at the first miss so one
// bad form does not flood the log.
TEST(PpcAsm, Li32LoadsEveryConstantWhole) {
    std::vector<std::uint32_t> values = {0,          1,          0x7FFF,     0x8000,     0xFFFF,
                                         0x10000,    0x12340000, 0x12345678, 0x7FFFFFFF, 0x80000000,
                                         0x80000001, 0xFFFF8000, 0xFFFF7FFF, 0xFFFFFFFF, 0x00008000,
                                         0x43300000, 0xFFFE0000};
    // A fixed seed gives the same 2000 values on every run.
    std::mt19937 rng(12345);
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::uint32_t>(rng()));
    for (std::uint32_t v : values)
        for (gpr d : {gpr::r0, gpr::r3, gpr::r12, gpr::r31})
            ASSERT_EQ(simulate_li32(d, v), v)
                << "value " << std::hex << v << " into r" << std::dec << num(d);
}

// These are the exact words for r3. 0x3860.... is li r3, 0x3C60.... is lis r3 and 0x6063.... is
// ori r3,r3. 32768 is no signed short, so it takes lis 0 then ori 0x8000. 0xFFFF8000 is the sign
// extension of 0x8000, so one li does. A zero low half needs only the lis.
TEST(PpcAsm, Li32Forms) {
    struct row {
        const char* name;
        std::uint32_t value;
        words expect;
    };
    const row rows[] = {
        {"zero", 0, {0x38600000}},
        {"largest short", 32767, {0x38607FFF}},
        {"smallest short", 0xFFFF8000, {0x38608000}},
        {"just above short", 32768, {0x3C600000, 0x60638000}},
        {"high half only", 0x12340000, {0x3C601234}},
        {"just below short", 0xFFFF7FFF, {0x3C60FFFF, 0x60637FFF}},
        {"int min", 0x80000000, {0x3C608000}},
        {"int max", 0x7FFFFFFF, {0x3C607FFF, 0x6063FFFF}},
    };
    for (const auto& r : rows) {
        Assembler a;
        a.li32(gpr::r3, r.value);
        EXPECT_EQ(a.words(), r.expect) << r.name;
    }
}

// addis then addi. Because addi sign-extends its half, the high half gains one where bit 15 of the
// low half is set. For 0x18000 the low half 0x8000 counts as -0x8000, so addis adds 2 (giving
// 0x20000) and addi adds -0x8000, which totals 0x18000. For -0x12345, the low half 0xDCBB counts
// as -0x2345 and the high half is -1 (0xFFFF).
TEST(PpcAsm, Addi32AddsAnyConstant) {
    struct row {
        const char* name;
        std::int32_t imm;
        words expect;
    };
    const row rows[] = {
        {"short", -8, {0x387FFFF8}},
        {"high half with carry", 0x18000, {0x3C7F0002, 0x38638000}},
        {"high half only", 0x20000, {0x3C7F0002}},
        {"negative", -0x12345, {0x3C7FFFFF, 0x3863DCBB}},
    };
    for (const auto& r : rows) {
        Assembler a;
        a.addi32(gpr::r3, gpr::r31, r.imm);
        EXPECT_EQ(a.words(), r.expect) << r.name;
    }
    // Into r0 the second word would read r0 as zero: refused rather than miscompiled.
    Assembler a;
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.addi32(gpr::r0, gpr::r31, 0x18000); }),
              err("invalid GPR"));
}

// lwz has a signed 16-bit displacement. Beyond it, addis r12,r31,high precedes lwz r3,low(r12),
// with the halves split as in addi32. For 32768 that is addis r12,r31,1 and lwz r3,-32768(r12).
// The long form writes r12.
TEST(PpcAsm, DisplacementsBeyond16BitsGoThroughR12) {
    struct row {
        const char* name;
        std::int32_t disp;
        words expect;
    };
    const row rows[] = {
        {"32767 direct", 32767, {0x807F7FFF}},
        {"-32768 direct", -32768, {0x807F8000}},
        {"32768 via r12", 32768, {0x3D9F0001, 0x806C8000}},
        {"-32769 via r12", -32769, {0x3D9FFFFF, 0x806C7FFF}},
        {"0x123456 via r12", 0x123456, {0x3D9F0012, 0x806C3456}},
    };
    for (const auto& r : rows) {
        Assembler a;
        a.lwz(gpr::r3, gpr::r31, r.disp);
        EXPECT_EQ(a.words(), r.expect) << r.name;
    }
}

// addi, mulli and stwu take -32768..32767, cmplwi takes 0..65535 and slwi takes shifts 0..31. A
// refused call emits nothing, so the code is still empty after all five.
TEST(PpcAsm, ImmediateFieldsAreChecked) {
    Assembler a;
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.addi(gpr::r3, gpr::r3, 32768); }),
              err("immediate out of range"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.mulli(gpr::r3, gpr::r3, -32769); }),
              err("immediate out of range"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.cmplwi(crf::cr1, gpr::r3, 65536); }),
              err("immediate out of range"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.slwi(gpr::r3, gpr::r3, 32); }),
              err("immediate out of range"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.stwu(gpr::r1, gpr::r1, -32769); }),
              err("immediate out of range"));
    EXPECT_EQ(a.size(), 0);
}

// A forward branch patched to a target `gap` words on: the displacement while it fits the branch's
// field, the refusal one word beyond.
TEST(PpcAsm, ForwardBranchPatchLimits) {
    // emit writes one branch at index 0 and returns the index that patch_to_here takes.
    struct row {
        const char* name;
        int (*emit)(Assembler&);
        std::vector<int> gaps;
        int reach;           // the farthest gap that fits
        std::uint32_t word;  // the patched word less its displacement
        const char* refusal;
    };
    const row rows[] = {
        {"bf cr1.eq",
         [](Assembler& a) { return a.bc_forward(false, crf::cr1, crbit::eq); },
         {1, 100, 8191, 8192},
         8191,
         0x40860000u,
         "short branch out of range"},
        {"b",
         [](Assembler& a) { return a.b_forward(); },
         {1, 0x7FFFFF, 0x800000},
         0x7FFFFF,
         0x48000000u,
         "long branch out of range"},
    };
    for (const row& r : rows) {
        for (int gap : r.gaps) {
            Assembler a;
            int at = r.emit(a);
            // Filling with nops up to `gap` words puts the end of the code, which is where
            // patch_to_here aims, exactly gap words past the branch.
            a.words().resize(static_cast<std::size_t>(gap), 0x60000000);  // nops
            if (gap <= r.reach) {
                a.patch_to_here(at);
                // The displacement is stored in bytes, so gap is shifted left by 2: gap 100 gives
                // 0x40860000 | 0x190. bc's field reaches 8191 words forward and b's reaches
                // 0x7FFFFF.
                EXPECT_EQ(a.words()[0], r.word | static_cast<std::uint32_t>(gap) << 2)
                    << r.name << " " << gap;
            } else {
                EXPECT_EQ(error_of<xerr_codegen>([&] { a.patch_to_here(at); }), err(r.refusal))
                    << r.name;
            }
        }
    }
}

// A conditional branch to a far target: the bc and its nop while the target is in reach, the
// reversed bc over an unconditional b beyond.
TEST(PpcAsm, FarConditionalBranchPatch) {
    // The far form takes two words from the start, so the smallest gap is 2. A resize below that
    // would cut it away.
    for (int gap : {2, 100, 8191, 8192, 20000, 0x7FFFFF}) {
        Assembler a;
        int at = a.bc_forward_far(false, crf::cr1, crbit::eq);
        a.words().resize(static_cast<std::size_t>(gap), 0x60000000);
        a.patch_to_here(at);
        // In reach, the bc takes the whole gap and its second word stays a nop.
        if (gap <= 8191) {
            EXPECT_EQ(a.words()[0], 0x40860000u | static_cast<std::uint32_t>(gap) << 2) << gap;
            EXPECT_EQ(a.words()[1], 0x60000000u) << gap;
        } else {
            // Beyond reach, the condition is reversed to skip the next word, and the b covers the
            // rest. It sits one word later, so gap 20000 becomes a b of 19999 words.
            EXPECT_EQ(a.words()[0], 0x41860008u) << gap;  // bt cr1.eq over the b
            EXPECT_EQ(a.words()[1], 0x48000000u | static_cast<std::uint32_t>(gap - 1) << 2) << gap;
        }
    }
    // Code cut away forgets the far branches in it: a plain bc at the same index patches as one.
    Assembler a;
    // The far branch recorded at index 0 is dropped by truncate. The short bc placed there
    // afterwards must then be refused at gap 9000 rather than widened.
    a.bc_forward_far(true, crf::cr1, crbit::lt);
    a.truncate(0);
    int at = a.bc_forward(true, crf::cr1, crbit::lt);
    a.words().resize(9000, 0x60000000);
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.patch_to_here(at); }),
              err("short branch out of range"));
}

TEST(PpcAsm, FarBackwardConditionalBranch) {
    // disp is in words from the branch, so -8192 is the farthest a single bc reaches backward.
    for (int disp : {-1, -8192, -8193, -100000}) {
        Assembler a;
        a.bc_far(true, crf::cr1, crbit::eq, disp);
        if (disp >= -8192) {
            ASSERT_EQ(a.size(), 1) << disp;
            // -1 << 2 is 0xFFFFFFFC; masking to 0xFFFC keeps only the 14-bit field and the two
            // zero bits below it.
            EXPECT_EQ(a.words()[0], 0x41860000u | (static_cast<std::uint32_t>(disp) << 2 & 0xFFFC))
                << disp;
        } else {
            ASSERT_EQ(a.size(), 2) << disp;
            // Past reach, a reversed bc skips the b, and the b, one word nearer the end, needs
            // disp - 1: -8193 becomes -8194 words.
            EXPECT_EQ(a.words()[0], 0x40860008u) << disp;  // bf cr1.eq over the b
            EXPECT_EQ(a.words()[1],
                      0x48000000u | (static_cast<std::uint32_t>(disp - 1) << 2 & 0x03FFFFFC))
                << disp;
        }
    }
}

TEST(PpcAsm, BranchPatchRefusals) {
    Assembler a;
    a.li(gpr::r3, 1);
    a.emit(0x60000000);
    // Index 0 holds the li, so it is no branch to patch.
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.patch_to_here(0); }), err("invalid branch target"));
    // Index 2 is the end of the code itself, and it is refused as a displacement.
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.patch_to_here(2); }), err("invalid displacement"));
    int at = a.bc_forward(true, crf::cr1, crbit::lt);
    a.emit(0x60000000);
    a.patch_to_here(at);
    // A branch already patched is refused when patched again.
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.patch_to_here(at); }), err("invalid branch target"));
}

TEST(PpcAsm, BackwardBranchLimits) {
    Assembler a;
    a.bc(true, crf::cr1, crbit::eq, -8192);
    // -8192 words is -32768 bytes, which fills the 16-bit field as 0x8000.
    EXPECT_EQ(a.words()[0], 0x41868000u);
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.bc(true, crf::cr1, crbit::eq, -8193); }),
              err("branch out of range"));
    // The refused bc emitted nothing, so this b lands at index 1. -0x800000 words is 0xFE000000 in
    // bytes; masked to 0x03FFFFFC that is 0x02000000, which gives 0x4A000000.
    a.b(-0x800000);
    EXPECT_EQ(a.words()[1], 0x4A000000u);
    EXPECT_EQ(error_of<xerr_codegen>([&] { a.b(-0x800001); }), err("branch out of range"));
}

#if !defined(__powerpc__)
// Every encoder against the GNU disassembler for 32-bit big-endian PowerPC.
TEST(PpcAsm, EncodersAgreeWithObjdump) {
    // This runs only on hosts that are not PowerPC. It needs powerpc-linux-gnu-objdump on the
    // path, and fails on objdump's status if that is missing.
    struct row {
        std::function<void(Assembler&)> emit;
        const char* text;
    };
    const row rows[] = {
        {[](Assembler& a) { a.addi(gpr::r3, gpr::r4, -1); }, "addi r3,r4,-1"},
        {[](Assembler& a) { a.addis(gpr::r5, gpr::r6, 0x1234); }, "addis r5,r6,4660"},
        {[](Assembler& a) { a.li(gpr::r0, -32768); }, "li r0,-32768"},
        {[](Assembler& a) { a.lis(gpr::r12, 0x8000); }, "lis r12,-32768"},
        {[](Assembler& a) { a.ori(gpr::r3, gpr::r4, 0xFFFF); }, "ori r3,r4,65535"},
        {[](Assembler& a) { a.oris(gpr::r3, gpr::r3, 1); }, "oris r3,r3,1"},
        {[](Assembler& a) { a.mulli(gpr::r4, gpr::r30, 24); }, "mulli r4,r30,24"},
        {[](Assembler& a) { a.add(gpr::r3, gpr::r4, gpr::r5); }, "add r3,r4,r5"},
        {[](Assembler& a) { a.sub(gpr::r3, gpr::r5, gpr::r4); }, "subf r3,r4,r5"},
        {[](Assembler& a) { a.neg(gpr::r3, gpr::r23); }, "neg r3,r23"},
        {[](Assembler& a) { a.mullw(gpr::r31, gpr::r31, gpr::r0); }, "mullw r31,r31,r0"},
        {[](Assembler& a) { a.mulhwu(gpr::r0, gpr::r3, gpr::r12); }, "mulhwu r0,r3,r12"},
        {[](Assembler& a) { a.addc(gpr::r3, gpr::r3, gpr::r5); }, "addc r3,r3,r5"},
        {[](Assembler& a) { a.adde(gpr::r4, gpr::r4, gpr::r0); }, "adde r4,r4,r0"},
        {[](Assembler& a) { a.subfc(gpr::r3, gpr::r12, gpr::r3); }, "subfc r3,r12,r3"},
        {[](Assembler& a) { a.subfe(gpr::r4, gpr::r0, gpr::r4); }, "subfe r4,r0,r4"},
        {[](Assembler& a) { a.subfic(gpr::r9, gpr::r9, 0); }, "subfic r9,r9,0"},
        {[](Assembler& a) { a.subfze(gpr::r10, gpr::r10); }, "subfze r10,r10"},
        {[](Assembler& a) { a.or_(gpr::r1, gpr::r2, gpr::r3); }, "or r1,r2,r3"},
        {[](Assembler& a) { a.xor_(gpr::r12, gpr::r3, gpr::r12); }, "xor r12,r3,r12"},
        {[](Assembler& a) { a.mr(gpr::r31, gpr::r3); }, "mr r31,r3"},
        {[](Assembler& a) { a.rlwinm(gpr::r3, gpr::r4, 5, 6, 7); }, "rlwinm r3,r4,5,6,7"},
        {[](Assembler& a) { a.slwi(gpr::r4, gpr::r4, 3); }, "slwi r4,r4,3"},
        {[](Assembler& a) { a.srwi(gpr::r3, gpr::r3, 3); }, "srwi r3,r3,3"},
        {[](Assembler& a) { a.srawi(gpr::r3, gpr::r4, 31); }, "srawi r3,r4,31"},
        {[](Assembler& a) { a.cmpw(crf::cr1, gpr::r3, gpr::r4); }, "cmpw cr1,r3,r4"},
        {[](Assembler& a) { a.cmpwi(crf::cr1, gpr::r3, -5); }, "cmpwi cr1,r3,-5"},
        {[](Assembler& a) { a.cmplw(crf::cr1, gpr::r4, gpr::r0); }, "cmplw cr1,r4,r0"},
        {[](Assembler& a) { a.cmplwi(crf::cr1, gpr::r3, 65535); }, "cmplwi cr1,r3,65535"},
        {[](Assembler& a) { a.lwz(gpr::r3, gpr::r31, -8); }, "lwz r3,-8(r31)"},
        {[](Assembler& a) { a.stw(gpr::r0, gpr::r1, 4); }, "stw r0,4(r1)"},
        {[](Assembler& a) { a.stwu(gpr::r1, gpr::r1, -64); }, "stwu r1,-64(r1)"},
        {[](Assembler& a) { a.lfd(fpr::f31, gpr::r11, 4088); }, "lfd f31,4088(r11)"},
        {[](Assembler& a) { a.stfd(fpr::f14, gpr::r1, 56); }, "stfd f14,56(r1)"},
        {[](Assembler& a) { a.lfdx(fpr::f0, gpr::r3, gpr::r4); }, "lfdx f0,r3,r4"},
        {[](Assembler& a) { a.stfdx(fpr::f13, gpr::r27, gpr::r0); }, "stfdx f13,r27,r0"},
        {[](Assembler& a) { a.fmr(fpr::f1, fpr::f2); }, "fmr f1,f2"},
        {[](Assembler& a) { a.fneg(fpr::f3, fpr::f4); }, "fneg f3,f4"},
        {[](Assembler& a) { a.fabs(fpr::f5, fpr::f6); }, "fabs f5,f6"},
        {[](Assembler& a) { a.fctiw(fpr::f7, fpr::f8); }, "fctiw f7,f8"},
        {[](Assembler& a) { a.fadd(fpr::f1, fpr::f2, fpr::f3); }, "fadd f1,f2,f3"},
        {[](Assembler& a) { a.fsub(fpr::f4, fpr::f5, fpr::f6); }, "fsub f4,f5,f6"},
        {[](Assembler& a) { a.fmul(fpr::f7, fpr::f8, fpr::f9); }, "fmul f7,f8,f9"},
        {[](Assembler& a) { a.fdiv(fpr::f10, fpr::f11, fpr::f12); }, "fdiv f10,f11,f12"},
        {[](Assembler& a) { a.fcmpu(crf::cr1, fpr::f1, fpr::f2); }, "fcmpu cr1,f1,f2"},
        {[](Assembler& a) { a.fcmpu(crf::cr0, fpr::f31, fpr::f0); }, "fcmpu cr0,f31,f0"},
        {[](Assembler& a) { a.mffs(fpr::f0); }, "mffs f0"},
        {[](Assembler& a) { a.mtfsf(0xFF, fpr::f13); }, "mtfsf 255,f13"},
        {[](Assembler& a) { a.mflr(gpr::r0); }, "mflr r0"},
        {[](Assembler& a) { a.mtlr(gpr::r0); }, "mtlr r0"},
        {[](Assembler& a) { a.mtctr(gpr::r12); }, "mtctr r12"},
        {[](Assembler& a) { a.blr(); }, "blr"},
        {[](Assembler& a) { a.bctrl(); }, "bctrl"},
        // Branch targets are printed as addresses: each row is placed at its index times 4.
        {[](Assembler& a) { a.b(-3); }, "b 0xc8"},
        {[](Assembler& a) { a.bl(2); }, "bl 0xe0"},
        {[](Assembler& a) { a.bc(true, crf::cr1, crbit::lt, 4); }, "blt cr1,0xec"},
        {[](Assembler& a) { a.bc(false, crf::cr1, crbit::eq, -2); }, "bne cr1,0xd8"},
        {[](Assembler& a) { a.bc(false, crf::cr0, crbit::gt, 2); }, "ble 0xec"},
        {[](Assembler& a) { a.bc(true, crf::cr1, crbit::un, 8191); }, "bso cr1,0x80e4"},
    };
    Assembler a;
    for (const auto& r : rows) {
        // Each encoder must emit exactly one word, so row i sits at byte 4*i. The branch rows'
        // printed targets depend on this. b(-3) is row 53 at 0xd4, and 0xd4 - 12 is 0xc8.
        int before = a.size();
        r.emit(a);
        ASSERT_EQ(a.size(), before + 1) << r.text;
    }
    // mkstemp overwrites the X's in place, so path names the file afterwards.
    char path[] = "/tmp/ppc-asm-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    for (std::uint32_t w : a.words()) {
        // The bytes are written most significant first whatever the host's order, to match the -EB
        // given to objdump.
        unsigned char be[4] = {static_cast<unsigned char>(w >> 24),
                               static_cast<unsigned char>(w >> 16),
                               static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
        fwrite(be, 1, 4, f);
    }
    fclose(f);
    // -b binary reads the file as raw bytes, and -D disassembles all of it starting from address
    // 0.
    std::string cmd =
        std::string("powerpc-linux-gnu-objdump -D -b binary -m powerpc:common -EB ") + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
        // "   c:\t3d 80 80 00 \tlis     r12,-32768" -> "lis r12,-32768"
        std::string line(buf);
        // Only lines with ":\t" and a second tab are instructions; headers are skipped. The
        // operands hold no spaces, so one >> takes them whole, and padding between mnemonic and
        // operands is dropped.
        auto tab2 = line.find('\t', line.find('\t') + 1);
        if (line.find(":\t") == std::string::npos || tab2 == std::string::npos) continue;
        std::istringstream in(line.substr(tab2 + 1));
        std::string mnemonic, operands;
        in >> mnemonic >> operands;
        lines.push_back(operands.empty() ? mnemonic : mnemonic + " " + operands);
    }
    // The file is removed before any assert, so it goes even when objdump fails.
    int status = pclose(p);
    std::remove(path);
    ASSERT_EQ(status, 0) << "objdump failed";
    // Matching the count catches a word that disassembles to nothing or a line that does not
    // parse, before rows are compared in order.
    ASSERT_EQ(lines.size(), std::size(rows));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], rows[i].text) << "row " << i;
}
#endif

}  // namespace
