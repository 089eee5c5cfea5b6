// The PowerPC code generator, word by word (runs on any host; nothing here executes PowerPC code).
#include "engine/enode.h"
#include "engine/gen/ppc/codegen.h"
#include "engine/gen/ppc/abi.h"
#include "engine/xerr.h"
#include "tests/support/fpcheck.h"
#include "tests/support/errors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
using ppc::Assembler;
using ppc::crbit;
using ppc::crf;
using ppc::fpr;
using ppc::gpr;
using reg_req = ppc::CodeGen::reg_req;
// Short names for the two general requests. reg_req{n} elsewhere asks for register n itself, and
// that request fails when n is out of range or n is already held.
constexpr reg_req any = reg_req::any, preserved = reg_req::preserved;
using words = std::vector<std::uint32_t>;

using test::error_of;

// Builds the whole message an xerr_codegen carries, so each test compares the full text that
// error_of returns with an exact string.
std::string err(const char* text) { return std::string("internal code generator error: ") + text; }

// Runs f on a fresh Assembler and returns its words. Expected code is built with the same encoder
// the generator uses, so tests compare instruction sequences rather than hand-encoded numbers.
template <class F>
words expected(F f) {
    Assembler a;
    f(a);
    return a.words();
}

// On a fresh generator, volatile FPRs come from f13 downward and a preserved request starts at
// f31. GPR requests start at r31. Asking again for a register already held (r31, f13) fails with
// "not available"; r13 and f32 are refused as invalid.
TEST(PpcCodeGen, FreshGeneratorAllocation) {
    ppc::CodeGen g;
    EXPECT_EQ(g.alloc_fpr(any), 13);  // least recently used volatile register first
    EXPECT_EQ(g.alloc_fpr(any), 12);
    EXPECT_EQ(g.alloc_fpr(preserved), 31);
    EXPECT_EQ(g.alloc_gpr(any), 31);
    EXPECT_EQ(g.alloc_gpr(any), 30);
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.alloc_gpr(reg_req{13}); }),
              err("invalid GPR"));  // small-data pointer
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.alloc_gpr(reg_req{31}); }), err("GPR not available"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.alloc_fpr(reg_req{13}); }),
              err("specific FPR not available"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.alloc_fpr(reg_req{32}); }), err("invalid FPR"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.free_fpr(0); }), err("FPR not allocated"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.free_gpr(29); }), err("GPR not allocated"));
    // Every register taken above is given back first, because exit refuses to finish while any
    // remain allocated (see ExitChecks).
    for (int f : {13, 12, 31}) g.free_fpr(f);
    g.free_gpr(31);
    g.free_gpr(30);
    g.exit();
}

// The preserved FPRs are f14 to f31, eighteen of them. Once those are held, a preserved request
// fails even though f0 to f13 are still free. Only when all 32 are held does an any request fail
// too.
TEST(PpcCodeGen, NoPreservedFprLeftFails) {
    ppc::CodeGen g;
    for (int f = 14; f < 32; ++f) g.alloc_fpr(reg_req{f});
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.alloc_fpr(preserved); }), err("no FPRs available"));
    for (int f = 0; f < 14; ++f) g.alloc_fpr(reg_req{f});
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.alloc_fpr(any); }), err("no FPRs available"));
}

// The rows fit a 24-byte header plus saved and local bytes, rounded up to a multiple of 16. For
// example, three GPRs give 24 + 12 = 36, rounded to 48; 40 bytes of locals give 24 + 40 = 64.
TEST(PpcCodeGen, FrameSizes) {
    struct row {
        const char* name;
        int locals, gprs, fprs, frame;
    };
    const row rows[] = {
        {"nothing saved", 0, 0, 0, 32},
        {"one FPR adds 8 bytes of padding", 0, 0, 1, 48},
        {"two FPRs need none", 0, 0, 2, 48},
        {"three FPRs", 0, 0, 3, 64},
        {"one GPR", 0, 1, 0, 32},
        {"three GPRs", 0, 3, 0, 48},
        {"locals", 40, 0, 0, 64},
        {"all of it", 16, 5, 3, 96},
    };
    for (const auto& r : rows) {
        ppc::CodeGen g;
        // Locals and registers are given back before exit, yet they still count toward the frame:
        // the size depends on what the function used, not on what it holds at the end.
        if (r.locals) g.alloc_stk(r.locals);
        if (r.locals) g.free_stk(r.locals);
        // GPRs are requested from r31 downward, so r.gprs registers form one block at the top of
        // the register file, the shape frame_size is asked about.
        for (int k = 0; k < r.gprs; ++k) g.alloc_gpr(reg_req{31 - k});
        for (int k = 0; k < r.gprs; ++k) g.free_gpr(31 - k);
        for (int k = 0; k < r.fprs; ++k) g.alloc_fpr(reg_req{31 - k});
        for (int k = 0; k < r.fprs; ++k) g.free_fpr(31 - k);
        g.exit();
        EXPECT_EQ(g.last_frame_size(), r.frame) << r.name;
        // Checks the generator against the ABI helper's formula as well as against the literal in
        // the row, so the two cannot drift apart.
        EXPECT_EQ(g.last_frame_size(), ppc::abi::frame_size(r.locals, r.gprs, r.fprs)) << r.name;
    }
}

TEST(PpcCodeGen, PrologueAndEpilogue) {
    ppc::CodeGen g;
    g.alloc_gpr(reg_req{31});
    g.alloc_fpr(reg_req{31});
    g.free_fpr(31);
    g.as().li(gpr::r3, 7);  // the body
    g.free_gpr(31);
    g.exit();
    // With S = 48, f31 sits in the top eight bytes (40..47), the padding at 32..39, and r31 at 28,
    // which is S - 20.
    const int S = 48;  // 24 + 4 (r31) + 8 (pad) + 8 (f31), rounded
    auto expect = expected([](Assembler& a) {
        a.mflr(gpr::r0);
        a.stw(gpr::r0, gpr::r1, 4);  // our LR into the caller's frame, before the frame moves
        a.stwu(gpr::r1, gpr::r1, -S);
        // Saves go in after stwu, so they are addressed from the new r1 at positive offsets inside
        // the frame.
        a.stfd(fpr::f31, gpr::r1, S - 8);
        a.stw(gpr::r31, gpr::r1, S - 20);
        a.li(gpr::r3, 7);
        // The restores mirror the saves and come before the frame is released, while r1 still
        // points at the frame.
        a.lfd(fpr::f31, gpr::r1, S - 8);
        a.lwz(gpr::r31, gpr::r1, S - 20);
        // r1 has not moved back yet, so the LR word stored at 4 in the caller's frame is now at S
        // + 4.
        a.lwz(gpr::r0, gpr::r1, S + 4);
        a.mtlr(gpr::r0);
        // S fits a 16-bit immediate, so the frame is released with a single addi.
        // FramesPast32KBTakeTheLongForms shows the form used when it does not fit.
        a.addi(gpr::r1, gpr::r1, S);
        a.blr();
    });
    EXPECT_EQ(g.last_code(), expect);
}

// The constant pool is keyed by exact bits. 0.0 and -0.0 compare equal as doubles but get separate
// entries; a NaN, which never equals itself, still finds its own entry; a NaN with another payload
// does not.
TEST(PpcCodeGen, ConstantsByBitPattern) {
    ppc::CodeGen g;
    double qnan = std::numeric_limits<double>::quiet_NaN();
    double other_nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
    int zero = g.get_cons(0.0);
    int negzero = g.get_cons(-0.0);
    EXPECT_NE(zero, negzero);
    EXPECT_EQ(g.get_cons(0.0), zero);
    EXPECT_EQ(g.get_cons(-0.0), negzero);
    int nan = g.get_cons(qnan);
    EXPECT_EQ(g.get_cons(qnan), nan);  // a NaN matches its own bits
    EXPECT_NE(g.get_cons(other_nan), nan);
    // 1.5 is the fifth distinct pattern after 0.0, -0.0 and the two NaNs. With 8-byte entries it
    // sits at byte offset 4 * 8 = 32, so get_cons returns a byte offset into the pool.
    EXPECT_EQ(g.get_cons(1.5), 4 * 8);
    g.exit();
    // exit starts a new pool, so the next function's first constant is again at offset 0.
    EXPECT_EQ(g.get_cons(1.5), 0);  // constants are never shared between functions
}

TEST(PpcCodeGen, ConstantExpressionCostsOneLoad) {
    ppc::CodeGen g;
    // ireg::data is r31 (see RoleRegisters). Holding it marks the register as in use for the base
    // of the loads and stores below.
    g.alloc_int(ireg::data);
    g.load_imm(2);
    g.load_imm(3);
    g.load_imm(4);
    g.mul();
    g.add();
    // Pushing constants and combining them emits nothing: 2 + 3 * 4 folds to 14 on the virtual
    // stack.
    EXPECT_EQ(g.as().size(), 0);  // nothing emitted until the store
    double v;
    ASSERT_TRUE(g.pop_imm(1, &v));
    EXPECT_EQ(v, 14.0);
    // The folded 14 is pushed back, so only it enters the pool, at offset 0. The intermediate 2, 3
    // and 4 never do, which is why the load below reads 0(r11).
    g.load_imm(v);
    g.store_rel(ireg::data, 16);
    g.free_int(ireg::data);
    auto expect = expected([](Assembler& a) {
        a.lfd(fpr::f13, gpr::r11, 0);
        a.stfd(fpr::f13, gpr::r31, 16);
    });
    EXPECT_EQ(g.as().words(), expect);
    g.exit();
}

TEST(PpcCodeGen, CacheSharesRegisters) {
    ppc::CodeGen g;
    // The arguments are the request, the base GPR and the displacement, here f-register for
    // 40(r31). The first load gives f31, the highest free preserved FPR.
    int a = g.load_cache(preserved, 31, 40);
    EXPECT_EQ(a, 31);
    int b = g.load_cache(preserved, 31, 40);  // cached in a preserved register: shared
    EXPECT_EQ(b, 31);
    // A shared cached value counts each user, so f31 is freed three times below and f5 once.
    EXPECT_EQ(g.fpr_count(31), 2);
    int c = g.load_cache(any, 31, 40);  // any register will do: shared too
    EXPECT_EQ(c, 31);
    // A specific register cannot share, so the cached f31 is copied with fmr instead of loaded
    // from memory again; only one lfd appears.
    int d = g.load_cache(reg_req{5}, 31, 40);  // a specific other register: copied
    EXPECT_EQ(d, 5);
    auto expect = expected([](Assembler& x) {
        x.lfd(fpr::f31, gpr::r31, 40);
        x.fmr(fpr::f5, fpr::f31);
    });
    EXPECT_EQ(g.as().words(), expect);
    for (int f : {31, 31, 31, 5}) g.free_fpr(f);
    g.exit();
}

// exit checks each kind of leftover separately: a pushed value, a held FPR, a held GPR and
// unreturned local storage each give their own message.
TEST(PpcCodeGen, ExitChecks) {
    {
        ppc::CodeGen g;
        g.load_imm(1);
        EXPECT_EQ(error_of<xerr_codegen>([&] { g.exit(); }), err("item(s) left on virtual stack"));
    }
    {
        ppc::CodeGen g;
        g.alloc_fpr(any);
        EXPECT_EQ(error_of<xerr_codegen>([&] { g.exit(); }), err("FPR(s) remain allocated"));
    }
    {
        ppc::CodeGen g;
        g.alloc_int(ireg::elem);
        EXPECT_EQ(error_of<xerr_codegen>([&] { g.exit(); }), err("GPR(s) remain allocated"));
    }
    {
        ppc::CodeGen g;
        g.alloc_stk(8);
        EXPECT_EQ(error_of<xerr_codegen>([&] { g.exit(); }),
                  err("local storage remains allocated"));
    }
}

// A frame past the reach of a 16-bit displacement is made by stwux and left through the back
// chain, the stack pointer moving in one instruction each way; the saved registers and the link
// register's word are reached through r12. One past any model's needs is refused.
TEST(PpcCodeGen, FramesPast32KBTakeTheLongForms) {
    ppc::CodeGen g;
    g.alloc_stk(40000);
    g.free_stk(40000);
    g.alloc_fpr(reg_req{31});
    g.free_fpr(31);
    g.exit();
    const int S = ppc::abi::frame_size(40000, 0, 1);
    ASSERT_EQ(g.last_frame_size(), S);
    auto expect = expected([&](Assembler& a) {
        a.mflr(gpr::r0);
        a.stw(gpr::r0, gpr::r1, 4);
        // -S does not fit in 16 bits, so it is built in r12 from its high and low halves with lis
        // and ori.
        a.lis(gpr::r12, static_cast<int>(static_cast<std::uint32_t>(-S) >> 16));
        a.ori(gpr::r12, gpr::r12, static_cast<std::uint32_t>(-S) & 0xFFFF);
        // stwux stores the back chain and moves r1 by r12 in a single instruction, so the chain
        // word is never out of step with r1.
        a.stwux(gpr::r1, gpr::r1, gpr::r12);
        // r12 = r1 + 65536. With S just over 40000, a displacement such as S - 8 - 65536 comes to
        // about -25500, inside the signed 16-bit range that stfd accepts.
        a.addis(gpr::r12, gpr::r1, 1);
        a.stfd(fpr::f31, gpr::r12, S - 8 - 65536);
        a.addis(gpr::r12, gpr::r1, 1);
        a.lfd(fpr::f31, gpr::r12, S - 8 - 65536);
        a.addis(gpr::r12, gpr::r1, 1);
        a.lwz(gpr::r0, gpr::r12, S + 4 - 65536);
        a.mtlr(gpr::r0);
        // The frame is left by loading the back chain at 0(r1) into r1, instead of adding S, which
        // does not fit an immediate.
        a.lwz(gpr::r1, gpr::r1, 0);
        a.blr();
    });
    EXPECT_EQ(g.last_code(), expect);

    // g is reused after the successful exit above, which resets it for a new function. This frame
    // is the largest the ABI allows plus the header, so exit must refuse it.
    g.alloc_stk(ppc::abi::max_frame);
    g.free_stk(ppc::abi::max_frame);
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.exit(); }), err("stack frame too large"));
}

// Once every preserved FPR holds a value, the values that must survive a call wait in spill
// slots above the locals: each is stored and loaded through r12, its displacement finished when
// the function ends, and a slot given back is taken again by the next value.
TEST(PpcCodeGen, WaitingValuesPastThePreservedFprsTakeSpillSlots) {
    ppc::CodeGen g;
    // All eighteen preserved FPRs are held, so values that must live across the calls have nowhere
    // to go but memory.
    for (int f = 14; f <= 31; ++f) g.alloc_fpr(reg_req{f});
    // The locals start at 24, just above the header; local is that offset, and the slots begin at
    // 48, the next 8-byte boundary after 24 + 20.
    const int local = g.alloc_stk(20);
    g.load_rel(ireg::t0, 0);
    g.load_rel(ireg::t0, 8);
    g.call(reinterpret_cast<const void*>(0x1000), 0, false);
    g.sub();
    g.store_rel(ireg::frame, local);
    g.load_rel(ireg::t1, 16);
    g.call(reinterpret_cast<const void*>(0x1000), 0, false);
    g.store_rel(ireg::frame, local + 8);
    g.free_stk(20);
    for (int f = 14; f <= 31; ++f) g.free_fpr(f);
    g.exit();
    // Locals of 20 bytes from 24, the slots from 48: two of them.
    EXPECT_EQ(g.last_frame_size(), ppc::abi::frame_size(24 + 16, 0, 18));
    auto slot = [](Assembler& a, bool load, fpr f, int at) {
        // The high half of r1 + offset goes into r12 and the low half into the displacement. Here
        // the frame is small, so the high half is 0.
        a.addis(gpr::r12, gpr::r1, 0);
        if (load)
            a.lfd(f, gpr::r12, at);
        else
            a.stfd(f, gpr::r12, at);
    };
    auto call = [](Assembler& a) {
        // r11 is saved at 20(r1) around each call and reloaded after it, because constants are
        // loaded through r11 (for example lfd 0(r11) in ConstantExpressionCostsOneLoad).
        a.stw(gpr::r11, gpr::r1, 20);
        // The target 0x1000 fits li; CallArgumentsInOrder shows the lis/ori form for a wider
        // address.
        a.li(gpr::r12, 0x1000);
        a.mtctr(gpr::r12);
        a.bctrl();
        a.lwz(gpr::r11, gpr::r1, 20);
    };
    auto expect_body = expected([&](Assembler& a) {
        a.lfd(fpr::f13, gpr::r3, 0);
        slot(a, false, fpr::f13, 48);
        a.lfd(fpr::f12, gpr::r3, 8);
        slot(a, false, fpr::f12, 56);
        call(a);
        // The slots are reloaded in reverse order into fresh volatile registers. fsub takes the
        // first-pushed value (slot 48, now f10) minus the second (slot 56, now f11).
        slot(a, true, fpr::f11, 56);
        slot(a, true, fpr::f10, 48);
        a.fsub(fpr::f11, fpr::f10, fpr::f11);
        a.stfd(fpr::f11, gpr::r1, 24);
        a.lfd(fpr::f10, gpr::r4, 16);
        // Slot 48 was given back when the sub consumed both values, so the next waiting value
        // takes it again and the frame needs only two slots.
        slot(a, false, fpr::f10, 48);
        call(a);
        slot(a, true, fpr::f9, 48);
        a.stfd(fpr::f9, gpr::r1, 32);
    });
    const auto& w = g.last_code();
    // The prologue is mflr, stw of LR and stwu, then one stfd for each of the 18 preserved FPRs;
    // the body is compared from that point on.
    const std::size_t at = 3 + 18;  // after mflr, stw, stwu and the FPR saves
    ASSERT_GE(w.size(), at + expect_body.size());
    EXPECT_EQ(words(w.begin() + at, w.begin() + at + expect_body.size()), expect_body);
}

TEST(PpcCodeGen, EarlyExitBranchesToTheEpilogue) {
    ppc::CodeGen g;
    g.alloc_int(ireg::data);
    // The unsigned compare against 0 sets cr1; the branch below tests that field.
    g.cmp_int(ireg::data, 0u);
    g.exit_when(Cond::eq, true);
    g.int_imm(ireg::ret, 5);
    g.free_int(ireg::data);
    g.exit();
    // Prologue: mflr, stw, stwu, stw r31. Body: cmplwi, bne +2, b epilogue, li. Then the epilogue.
    auto expect_body = expected([](Assembler& a) {
        a.cmplwi(crf::cr1, gpr::r31, 0);
        // The inverted branch skips two words, over the b, when the value is not equal to 0. When
        // it is equal, the b runs and jumps two words ahead, past the li, to the first epilogue
        // instruction, which restores r31 from 28 = S - 4 of a 32-byte frame.
        a.bc(false, crf::cr1, crbit::eq, 2);
        a.b(2);
        a.li(gpr::r3, 5);
        a.lwz(gpr::r31, gpr::r1, 28);
    });
    const auto& w = g.last_code();
    ASSERT_GE(w.size(), 9u);
    // Words 0..3 are the four-word prologue, so the compared range is words 4..8.
    EXPECT_EQ(words(w.begin() + 4, w.begin() + 9), expect_body);
}

TEST(PpcCodeGen, StackRules) {
    ppc::CodeGen g;
    g.load_imm(1);
    // loop_do needs an empty virtual stack; one constant left on it is enough to refuse.
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.loop_do(); }), err("stack not empty"));
    double out[2];
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.pop_imm(2, out); }), err("stack underflow"));
    g.load_rel(ireg::data, 0);
    // pop_imm is all or nothing: with a memory operand on top it returns false and leaves both
    // items in place.
    EXPECT_FALSE(g.pop_imm(2, out));  // the top is not a constant: unchanged
    EXPECT_EQ(g.stack_depth(), 2);
    g.discard();
    ASSERT_TRUE(g.pop_imm(1, out));
    EXPECT_EQ(out[0], 1.0);
    // The stack is empty after the successful pop, so add has no operands.
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.add(); }), err("stack underflow"));
}

TEST(PpcCodeGen, ArgumentsAreReadBeforeAnyCall) {
    ppc::CodeGen g;
    g.call(reinterpret_cast<const void*>(0x1000), 0, false);
    // Once a call has been made, argument reads are refused. int_arg_in is refused the same way as
    // load_arg.
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.load_arg(0); }), err("argument read after a call"));
    EXPECT_EQ(error_of<xerr_codegen>([&] { g.int_arg_in(ireg::t1, 0); }),
              err("argument read after a call"));
    g.entry();  // a fresh start forgets the failed function
    g.load_arg(1);
    g.load_arg(1);
    // Argument 1 arrives in f2 (argument 0 in f1, see CallArgumentsInOrder). Loading it twice
    // shares f2 with a use count of 2 instead of copying it.
    EXPECT_EQ(g.fpr_count(2), 2);
    g.add();
    g.store_rel(ireg::frame, g.alloc_stk(8));
    g.free_stk(8);
    g.exit();
}

TEST(PpcCodeGen, PopImmGivesDeepestFirst) {
    ppc::CodeGen g;
    g.load_imm(1);
    g.load_imm(2);
    g.load_imm(3);
    double out[3];
    // pop_imm fills out in push order, so the deepest item, 1, lands in out[0].
    ASSERT_TRUE(g.pop_imm(3, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
}

// Folding: the value pushed, or nothing folded when computing it would raise a fault flag.
TEST(PpcCodeGen, Folding) {
    // The rows show that min gives b only when a > b and max only when a < b. So a NaN first
    // operand is kept, a NaN second operand is dropped, and with equal zeros the first operand's
    // sign survives.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* name;
        double a, b;
        void (ppc::CodeGen::*op)();
        bool folds;
        double value;
    };
    const row rows[] = {
        {"add", 2, 3, &ppc::CodeGen::add, true, 5},
        {"sub", 2, 3, &ppc::CodeGen::sub, true, -1},
        {"mul", 2, 3, &ppc::CodeGen::mul, true, 6},
        {"div", 3, 2, &ppc::CodeGen::div, true, 1.5},
        {"inexact division folds", 1, 3, &ppc::CodeGen::div, true, 1.0 / 3.0},
        {"division by zero is left to run time", 1, 0, &ppc::CodeGen::div, false, 0},
        {"0/0 is left to run time", 0, 0, &ppc::CodeGen::div, false, 0},
        {"overflow is left to run time", 1e308, 10, &ppc::CodeGen::mul, false, 0},
        {"inf - inf is left to run time", inf, inf, &ppc::CodeGen::sub, false, 0},
        {"quiet NaN operand folds", nan, 1, &ppc::CodeGen::add, true, nan},
        {"min of NaN and 1 is NaN", nan, 1, &ppc::CodeGen::min, true, nan},
        {"min of 1 and NaN is 1", 1, nan, &ppc::CodeGen::min, true, 1},
        {"max of 1 and NaN is 1", 1, nan, &ppc::CodeGen::max, true, 1},
        {"max of NaN and 1 is NaN", nan, 1, &ppc::CodeGen::max, true, nan},
        {"min of 0 and -0 keeps 0", 0.0, -0.0, &ppc::CodeGen::min, true, 0.0},
        {"min of -0 and 0 keeps -0", -0.0, 0.0, &ppc::CodeGen::min, true, -0.0},
        {"max of -0 and 0 keeps -0", -0.0, 0.0, &ppc::CodeGen::max, true, -0.0},
        {"min", 3, 2, &ppc::CodeGen::min, true, 2},
        {"max", 3, 2, &ppc::CodeGen::max, true, 3},
    };
    for (const auto& r : rows) {
        ppc::CodeGen g;
        g.load_imm(r.a);
        g.load_imm(r.b);
        (g.*r.op)();
        double v;
        // Whether the result was folded shows in whether pop_imm can take it as a constant.
        ASSERT_EQ(g.pop_imm(1, &v), r.folds) << r.name;
        if (r.folds) {
            // Compared by bits, so NaN results and the sign of zero are checked exactly.
            EXPECT_EQ(test::bits(v), test::bits(r.value)) << r.name;
        } else {
            g.discard();  // the operation stays as code over two constants
            // A row that does not fold must have produced code instead.
            EXPECT_GT(g.as().size(), 0) << r.name;
        }
    }
}

TEST(PpcCodeGen, FoldingLeavesTheCallersFlagsAlone) {
    // Flags are cleared first, so any flag seen at the end was raised by the folding attempts. 1/0
    // would raise division by zero and sqrt(-1) invalid if they were evaluated on the host and
    // their flags left set.
    std::feclearexcept(FE_ALL_EXCEPT);
    ppc::CodeGen g;
    g.load_imm(1);
    g.load_imm(0);
    g.div();
    g.discard();
    g.load_imm(-1);
    g.sqrt();
    g.discard();
    // Inexact is allowed, as it is raised by ordinary rounding.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
}

TEST(PpcCodeGen, LibraryFunctionsFoldOrCall) {
    struct row {
        const char* name;
        double x;
        void (ppc::CodeGen::*op)();
        bool folds;
        double value;
    };
    const row rows[] = {
        {"sqrt 4", 4, &ppc::CodeGen::sqrt, true, 2},
        {"sqrt -1 raises invalid", -1, &ppc::CodeGen::sqrt, false, 0},
        {"log 0 raises division by zero", 0, &ppc::CodeGen::logn, false, 0},
        {"exp 1000 overflows", 1000, &ppc::CodeGen::exp, false, 0},
        {"floor -2.5", -2.5, &ppc::CodeGen::floor, true, -3},
        {"round 2.5", 2.5, &ppc::CodeGen::round, true, 3},
        {"round -2.5", -2.5, &ppc::CodeGen::round, true, -3},
        {"log10 1000", 1000, &ppc::CodeGen::log10, true, 3},
    };
    for (const auto& r : rows) {
        ppc::CodeGen g;
        g.load_imm(r.x);
        (g.*r.op)();
        double v;
        ASSERT_EQ(g.pop_imm(1, &v), r.folds) << r.name;
        if (r.folds) {
            EXPECT_EQ(v, r.value) << r.name;
        } else {
            // One call, argument in f1: ... mtctr r12; bctrl; lwz r11,20(r1)
            const auto& w = g.as().words();
            ASSERT_GE(w.size(), 3u) << r.name;
            // An unfolded function ends with the call sequence: bctrl, then the lwz reloading r11.
            // So the second-to-last word is bctrl.
            EXPECT_EQ(w[w.size() - 2], expected([](Assembler& a) { a.bctrl(); })[0]) << r.name;
            g.discard();
        }
    }
}

TEST(PpcCodeGen, CallArgumentsInOrder) {
    ppc::CodeGen g;
    g.alloc_int(ireg::data);
    g.load_rel(ireg::data, 0);
    g.load_rel(ireg::data, 8);
    g.load_rel(ireg::data, 16);
    g.call(reinterpret_cast<const void*>(0x12345678), 3, false);
    g.free_int(ireg::data);
    auto expect = expected([](Assembler& a) {
        a.lfd(fpr::f3, gpr::r31, 16);  // last pushed, last argument, materialised first
        a.lfd(fpr::f2, gpr::r31, 8);
        a.lfd(fpr::f1, gpr::r31, 0);
        a.stw(gpr::r11, gpr::r1, 20);
        // 0x12345678 does not fit a 16-bit immediate, so it is built in r12 with lis and ori
        // before mtctr.
        a.lis(gpr::r12, 0x1234);
        a.ori(gpr::r12, gpr::r12, 0x5678);
        a.mtctr(gpr::r12);
        a.bctrl();
        a.lwz(gpr::r11, gpr::r1, 20);
    });
    EXPECT_EQ(g.as().words(), expect);
    g.exit();
}

TEST(PpcCodeGen, VolatileOperandMovedBeforeCall) {
    ppc::CodeGen g;
    g.alloc_int(ireg::data);
    // The value is pushed while the test also holds f5, giving f5 two uses; freeing the test's use
    // leaves the stack as the only owner.
    g.load_fpr(g.alloc_fpr(reg_req{5}) -
               0);  // a computed value in f5 (two uses: ours and the operand's)
    g.free_fpr(5);
    g.load_rel(ireg::data, 8);  // a memory operand stays lazy
    g.load_rel(ireg::data, 0);
    // sin is a call, which can overwrite volatile f5. The pushed f5 value is therefore copied into
    // a preserved register first, while the two memory operands stay lazy because they can be
    // loaded again after the call.
    g.sin();
    // f5 moved to the highest free preserved register; the memory operand was not touched.
    auto expect_start = expected([](Assembler& a) {
        a.fmr(fpr::f31, fpr::f5);
        a.lfd(fpr::f1, gpr::r31, 0);
    });
    const auto& w = g.as().words();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(words(w.begin(), w.begin() + 2), expect_start);
    // Both adds and the store consume the rest of the stack, so exit finds nothing left.
    g.add();
    g.add();
    g.store_rel(ireg::data, 16);
    g.free_int(ireg::data);
    g.exit();
}

TEST(PpcCodeGen, MinMaxGiveTheFirstOperandWhateverTheRegisters) {
    // d = a, d = b and d elsewhere must all give: min b only when a > b, max b only when a < b.
    struct row {
        const char* name;
        int d, a, b;
        bool max;
        words expect;
    };
    const row rows[] = {
        {"min d=a", 1, 1, 2, false, expected([](Assembler& x) {
             x.fcmpu(crf::cr0, fpr::f1, fpr::f2);
             x.bc(false, crf::cr0, crbit::gt, 2);
             // With d = a, the branch skips the copy when a > b; otherwise b is copied over a.
             x.fmr(fpr::f1, fpr::f2);
         })},
        {"min d=b", 2, 1, 2, false, expected([](Assembler& x) {
             x.fcmpu(crf::cr0, fpr::f1, fpr::f2);
             x.bc(true, crf::cr0, crbit::gt, 2);
             // With d = b the sense flips: the branch is taken when a > b, keeping b; otherwise a
             // is copied into b.
             x.fmr(fpr::f2, fpr::f1);
         })},
        {"min d other", 3, 1, 2, false, expected([](Assembler& x) {
             // With d separate, a is copied first and then b is copied over it only when the
             // compare allows.
             x.fmr(fpr::f3, fpr::f1);
             x.fcmpu(crf::cr0, fpr::f1, fpr::f2);
             x.bc(false, crf::cr0, crbit::gt, 2);
             x.fmr(fpr::f3, fpr::f2);
         })},
        {"max d=b", 2, 1, 2, true, expected([](Assembler& x) {
             x.fcmpu(crf::cr0, fpr::f1, fpr::f2);
             x.bc(true, crf::cr0, crbit::lt, 2);
             x.fmr(fpr::f2, fpr::f1);
         })},
        {"max same register", 4, 1, 1, true,
         expected([](Assembler& x) { x.fmr(fpr::f4, fpr::f1); })},
    };
    for (const auto& r : rows) {
        ppc::CodeGen g;
        if (r.max)
            g.emit_max(r.d, r.a, r.b);
        else
            g.emit_min(r.d, r.a, r.b);
        EXPECT_EQ(g.as().words(), r.expect) << r.name;
    }
}

TEST(PpcCodeGen, IntegerToDoubleSequence) {
    ppc::CodeGen g;
    g.alloc_int(ireg::elem);
    g.load_int(ireg::elem);
    g.store_rel(ireg::frame, 24);
    g.free_int(ireg::elem);
    auto expect = expected([](Assembler& a) {
        // A fixed high word goes at 8(r1) and low words at 12(r1). The double with low word
        // 0x80000000 is kept in f13; the element's bits, r30 (ireg::elem) xored with 0x80000000,
        // make the second double in f12. Their difference is the converted integer.
        a.lis(gpr::r0, 0x4330);
        a.lis(gpr::r12, 0x8000);
        a.stw(gpr::r0, gpr::r1, 8);
        a.stw(gpr::r12, gpr::r1, 12);
        a.lfd(fpr::f13, gpr::r1, 8);
        a.xor_(gpr::r12, gpr::r30, gpr::r12);
        a.stw(gpr::r12, gpr::r1, 12);
        a.lfd(fpr::f12, gpr::r1, 8);
        a.fsub(fpr::f13, fpr::f12, fpr::f13);
        a.stfd(fpr::f13, gpr::r1, 24);
    });
    EXPECT_EQ(g.as().words(), expect);
    g.exit();
}

TEST(PpcCodeGen, ConditionalWithConstantBranchesJoinsInF1) {
    ppc::CodeGen g;
    g.alloc_int(ireg::data);
    g.load_rel(ireg::data, 0);
    auto s = g.cond_test();
    g.load_imm(1);
    g.cond_else(s, true);
    g.load_imm(2);
    g.cond_end(s, true);
    g.store_rel(ireg::data, 8);
    g.free_int(ireg::data);
    auto expect = expected([](Assembler& a) {
        // Constants enter the pool in order of use: 0.0 at 0, 1.0 at 8 and 2.0 at 16.
        a.lfd(fpr::f13, gpr::r11, 0);  // 0.0 (the right operand goes first)
        a.lfd(fpr::f12, gpr::r31, 0);  // the condition
        a.fcmpu(crf::cr1, fpr::f12, fpr::f13);
        // bc skips 4 words forward, landing on the else-part's lfd of 2.0.
        a.bc(true, crf::cr1, crbit::eq, 4);  // equal to 0: else-part
        a.emit(0x60000000);                  // room for a long branch, not needed here
        // Both arms leave their result in f1, so the code after cond_end finds it in one register
        // whichever arm ran.
        a.lfd(fpr::f1, gpr::r11, 8);         // 1.0 into f1
        // The then-part jumps over the one-word else-part to the store.
        a.b(2);
        a.lfd(fpr::f1, gpr::r11, 16);  // 2.0 into f1
        a.stfd(fpr::f1, gpr::r31, 8);
    });
    EXPECT_EQ(g.as().words(), expect);
    g.exit();
}

// An index expression that answers as told; its integer attempt always emits li r3,99 first.
struct fake_index final : enode {
    bool integer = false;
    OpLoc answer;
    double value = 0;
    fake_index() : enode(-1, 0) {}
    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override { return value; }
    exptr clone() const override { return std::make_unique<fake_index>(*this); }
    // Emits a marker, reports the preset location and returns the preset answer.
    bool gen_eval_int(CodeGen& g, OpLoc& loc) override {
        g.int_imm(ireg::t0, 99);
        loc = answer;
        return integer;
    }
    void gen_eval(CodeGen& g) override { g.load_imm(value); }
};

TEST(PpcCodeGen, EvalIntPaths) {
    {
        ppc::CodeGen g;
        fake_index e;
        e.integer = false;
        e.value = 2.5;
        g.eval_int(e, ireg::t1);
        auto expect = expected([](Assembler& a) {
            a.lfd(fpr::f13, gpr::r11, 0);
            a.fctiw(fpr::f12, fpr::f13);
            a.stfd(fpr::f12, gpr::r1, 8);
            // On the double path the value is converted with fctiw and stored at 8(r1). The
            // integer is the low word at 12, loaded into r4, which is ireg::t1.
            a.lwz(gpr::r4, gpr::r1, 12);
        });
        EXPECT_EQ(g.as().words(), expect);  // the attempt's li r3,99 is gone
    }
    {
        ppc::CodeGen g;
        fake_index e;
        e.integer = true;
        e.answer.constant = true;
        e.answer.value = 70000;
        g.eval_int(e, ireg::t1);
        auto expect = expected([](Assembler& a) {
            a.li(gpr::r3, 99);
            a.lis(gpr::r4, 1);
            // With a successful attempt its li r3,99 stays. 70000 does not fit 16 bits, so it is
            // built as lis 1 (65536) plus ori 70000 - 65536 = 4464.
            a.ori(gpr::r4, gpr::r4, 70000 - 65536);
        });
        EXPECT_EQ(g.as().words(), expect);
    }
}

TEST(PpcCodeGen, RoleRegisters) {
    struct row {
        ireg role;
        gpr r;
    };
    const row rows[] = {
        {ireg::data, gpr::r31},   {ireg::elem, gpr::r30},   {ireg::vin, gpr::r29},
        {ireg::vout, gpr::r28},   {ireg::eptr, gpr::r27},   {dim_index(0), gpr::r23},
        {dim_step(0), gpr::r24},  {dim_end(0), gpr::r25},   {dim_stride(0), gpr::r26},
        {dim_index(1), gpr::r19}, {dim_index(2), gpr::r15}, {dim_stride(2), gpr::r18},
        {ireg::t0, gpr::r3},      {ireg::t3, gpr::r6},      {int_arg(0), gpr::r3},
        {int_arg(5), gpr::r8},    {ireg::ret, gpr::r3},     {ireg::frame, gpr::r1},
    };
    // Each dimension takes four registers, index, step, end and stride, and each later dimension
    // lies four registers lower: dimension 0 index in r23, dimension 1 in r19, dimension 2 in r15.
    // Temporaries and integer arguments start at r3.
    for (const auto& r : rows)
        EXPECT_EQ(ppc::CodeGen::reg(r.role), r.r) << static_cast<int>(r.role);
}

}  // namespace

namespace {

using namespace tolvane;

// Builders for expression trees: a constant, an index letter for dimension d, a binary node of
// type N, and a negation.
exptr num_(double v) { return std::make_unique<cnode>(v); }
exptr letter(int d) { return std::make_unique<fnode_index>(d); }
template <class N>
exptr bin(exptr a, exptr b) {
    return std::make_unique<N>(-1, -1, std::move(a), std::move(b));
}
exptr negate(exptr a) { return std::make_unique<fnode_neg>(-1, -1, std::move(a)); }

// The words eval_int emits for e into r3.
std::vector<std::uint32_t> index_words(enode& e) {
    ppc::CodeGen g;
    g.eval_int(e, ireg::t0);
    return g.as().words();
}

// The words of the double path: e as a double, converted into r3.
std::vector<std::uint32_t> double_path_words(enode& e) {
    ppc::CodeGen g;
    e.gen_eval(g);
    g.store_int(ireg::t0);
    return g.as().words();
}

// Index arithmetic over constants folds; over letters it runs in 64-bit GPR pairs (low word first,
// the first pair r3:r4) and ends in the shared saturating conversion into r3: the words below are
// the arithmetic, which every letter form follows with the tail of a bare letter's code.
TEST(PpcCodeGen, IndexArithmeticStaysInIntegerRegisters) {
    using ppc::Assembler;
    struct row {
        const char* name;
        exptr e;
        std::vector<std::uint32_t> expect;
        bool folded;
    };
    auto letter0 = [](Assembler& a) {
        a.mr(gpr::r3, gpr::r23);
        // The letter's 32-bit value goes into the low word r3, and srawi 31 fills the high word r4
        // with copies of its sign bit.
        a.srawi(gpr::r4, gpr::r3, 31);
    };
    row rows[] = {
        {"3", num_(3), expected([](Assembler& a) { a.li(gpr::r3, 3); }), true},
        {"2 * 3 + 1", bin<fnode_add>(bin<fnode_mul>(num_(2), num_(3)), num_(1)),
         expected([](Assembler& a) { a.li(gpr::r3, 7); }), true},
        {"-(5 - 7)", negate(bin<fnode_sub>(num_(5), num_(7))),
         expected([](Assembler& a) { a.li(gpr::r3, 2); }), true},
        {"i", letter(0), expected(letter0), false},
        {"i + 1", bin<fnode_add>(letter(0), num_(1)), expected([&](Assembler& a) {
             letter0(a);
             // The constant becomes the pair r5:r6. addc adds the low words and sets the carry,
             // which adde then adds into the high words.
             a.li(gpr::r5, 1);
             a.li(gpr::r6, 0);
             a.addc(gpr::r3, gpr::r3, gpr::r5);
             a.adde(gpr::r4, gpr::r4, gpr::r6);
         }),
         false},
        {"5 - i", bin<fnode_sub>(num_(5), letter(0)), expected([&](Assembler& a) {
             letter0(a);
             // subfic from 0 negates the low word and sets the carry that subfze needs to negate
             // the high word. 5 - i is then built as -i + 5.
             a.subfic(gpr::r3, gpr::r3, 0);
             a.subfze(gpr::r4, gpr::r4);
             a.li(gpr::r5, 5);
             a.li(gpr::r6, 0);
             a.addc(gpr::r3, gpr::r3, gpr::r5);
             a.adde(gpr::r4, gpr::r4, gpr::r6);
         }),
         false},
        {"i * j", bin<fnode_mul>(letter(0), letter(1)), expected([&](Assembler& a) {
             letter0(a);
             a.mr(gpr::r5, gpr::r19);
             a.srawi(gpr::r6, gpr::r5, 31);
             // For the low 64 bits, high = mulhwu(lo, lo) + lo * hi + hi * lo, with r0 and r12 as
             // scratch. The low product is computed last because r3 is still read by the earlier
             // steps.
             a.mulhwu(gpr::r0, gpr::r3, gpr::r5);
             a.mullw(gpr::r12, gpr::r3, gpr::r6);
             a.add(gpr::r0, gpr::r0, gpr::r12);
             a.mullw(gpr::r12, gpr::r4, gpr::r5);
             a.add(gpr::r4, gpr::r0, gpr::r12);
             a.mullw(gpr::r3, gpr::r3, gpr::r5);
         }),
         false},
    };
    // rows[3] is the bare letter i. Its words after the two of letter0 are the conversion tail
    // that every unfolded row must end with.
    const std::vector<std::uint32_t> bare = index_words(*rows[3].e);
    const std::vector<std::uint32_t> tail(bare.begin() + 2, bare.end());
    for (auto& r : rows) {
        const std::vector<std::uint32_t> got = index_words(*r.e);
        std::vector<std::uint32_t> want = r.expect;
        if (!r.folded) want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(got, want) << r.name;
    }
}

// Everything else is computed as a double and converted, as the interpreter does: fractions,
// divisions, constants beyond the int range, intermediates beyond 2^53 (where the interpreter's
// doubles round), and forms that need more than three GPR pairs.
TEST(PpcCodeGen, IndexArithmeticFallsBackToDoubles) {
    struct row {
        const char* name;
        exptr e;
    };
    row rows[] = {
        {"2.5", num_(2.5)},
        {"i / 2", bin<fnode_div>(letter(0), num_(2))},
        {"3e10", num_(3e10)},
        {"2147483647 + 1", bin<fnode_add>(num_(2147483647), num_(1))},
        {"-(-2147483648)", negate(num_(-2147483648.0))},
        {"65536 * 65536", bin<fnode_mul>(num_(65536), num_(65536))},
        {"i * j * i", bin<fnode_mul>(bin<fnode_mul>(letter(0), letter(1)), letter(0))},
        {"i + (j + (i + j))",
         bin<fnode_add>(letter(0),
                        bin<fnode_add>(letter(1), bin<fnode_add>(letter(0), letter(1))))},
    };
    // Whole word sequences are compared, so a fallback must emit exactly the double path, with
    // none of a failed integer attempt's words left in front of it.
    for (auto& r : rows) {
        auto got = index_words(*r.e);
        EXPECT_EQ(got, double_path_words(*r.e)) << r.name;
    }
}

}  // namespace
