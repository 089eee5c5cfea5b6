// Generated x86-64 code, run: every result is compared bit for bit (all NaNs equal) and flag for
// flag with the same computation done by C++ double arithmetic and the C library, which is what
// the interpreter does.
#if defined(__x86_64__)

#include "engine/gen/x86_64/emitter.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <ucontext.h>

#include "engine/numeric.h"
#include "tests/support/fpcheck.h"
#include "engine/xerr.h"

namespace tolvane::x86_64 {
namespace {

constexpr int watched = test::counted_flags;
using test::bits;
using test::inf;
using test::qnan;
using test::same;
using test::show;

constexpr double snan() { return _snan_d(); }

// The data area of the test functions: doubles addressed from rbp.
struct Data {
    alignas(16) double d[64] = {};
    int32_t& i32(int byte_offset) {
        return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(d) + byte_offset);
    }
};

using Fn = void (*)(Data*);

// A function void f(Data*) with rbp pointing at the data.
std::unique_ptr<CodeFrag> build(const std::function<void(Emitter&)>& body) {
    Emitter cg;
    cg.entry(1, 0);
    cg.as().mov(rbp, rdi);
    body(cg);
    return cg.exit();
}

// Runs f with cleared flags and returns the watched flags it raised.
int run(const CodeFrag& f, Data& data) {
    std::feclearexcept(FE_ALL_EXCEPT);
    f.as<void(Data*)>()(&data);
    const int raised = std::fetestexcept(watched);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised;
}

template <class F>
int flags_of(F f, double& out) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double r = f();
    const int raised = std::fetestexcept(watched);
    std::feclearexcept(FE_ALL_EXCEPT);
    out = r;
    return raised;
}

// Where an operand of a test expression comes from. The value sits in d[slot] for the memory
// forms; `computed` loads it into a register, `spilled` then flushes it to a spill slot.
enum class Place { imm, mem, abs, computed, spilled };
const Place all_places[] = {Place::imm, Place::mem, Place::abs, Place::computed, Place::spilled};
const char* name(Place p) {
    switch (p) {
    case Place::imm: return "imm";
    case Place::mem: return "mem";
    case Place::abs: return "abs";
    case Place::computed: return "reg";
    case Place::spilled: return "spill";
    }
    return "?";
}

Data g_data;  // load_abs needs addresses known while generating

void place(Emitter& cg, Place p, int slot, double value) {
    switch (p) {
    case Place::imm: cg.load_imm(value); break;
    case Place::mem: cg.load_rel(rbp, 8 * slot); break;
    case Place::abs: cg.load_abs(&g_data.d[slot]); break;
    case Place::computed:
        cg.load_rel(rbp, 8 * slot);
        cg.eval_stk();
        break;
    case Place::spilled:
        cg.load_rel(rbp, 8 * slot);
        cg.eval_stk();
        cg.rflush();
        break;
    }
}

const double operand_values[] = {1.5, -2.25, 0.0,  -0.0, 3.0, 1e308,  -1e308, 1e-300,
                                 inf, -inf,  qnan, 7.0,  0.1, 1e-310, -5e-324};

struct BinOp {
    const char* name;
    void (Emitter::*gen)();
    double (*ref)(double, double);
};
const BinOp bin_ops[] = {
    {"add", &Emitter::add, [](double a, double b) { return a + b; }},
    {"sub", &Emitter::sub, [](double a, double b) { return a - b; }},
    {"mul", &Emitter::mul, [](double a, double b) { return a * b; }},
    {"div", &Emitter::div, [](double a, double b) { return a / b; }},
    {"min", &Emitter::min, [](double a, double b) { return std::isless(b, a) ? b : a; }},
    {"max", &Emitter::max, [](double a, double b) { return std::isgreater(b, a) ? b : a; }},
};

// a op b with its operands placed so, over `below` computed values, against the C++ operation:
// value, flags, and the values below unchanged. With `swapped` the operands are pushed right first
// and swapped into place.
void check_binary(const BinOp& op, Place pa, Place pb, double a, double b, int below = 0,
                  bool swapped = false) {
    double want;
    const int want_flags = flags_of([&] { return op.ref(a, b); }, want);
    g_data.d[1] = a;
    g_data.d[2] = b;
    for (int i = 0; i < below; ++i) g_data.d[10 + i] = 100 + i;
    auto f = build([&](Emitter& cg) {
        for (int i = 0; i < below; ++i) place(cg, Place::computed, 10 + i, 0);
        if (swapped) {
            place(cg, pb, 2, b);
            place(cg, pa, 1, a);
            cg.swap();
        } else {
            place(cg, pa, 1, a);
            place(cg, pb, 2, b);
        }
        (cg.*op.gen)();
        cg.store_rel(rbp, 0);
        for (int i = below; i-- > 0;) cg.store_rel(rbp, 8 * (30 + i));
    });
    const int got_flags = run(*f, g_data);
    const std::string what = std::string(op.name) + " a=" + name(pa) + " " + show(a) +
                             " b=" + name(pb) + " " + show(b) +
                             (swapped ? " swapped over " + std::to_string(below) : "");
    EXPECT_TRUE(same(g_data.d[0], want))
        << what << " gives " << show(g_data.d[0]) << " want " << show(want);
    EXPECT_EQ(got_flags, want_flags) << what;
    for (int i = 0; i < below; ++i)
        EXPECT_EQ(g_data.d[30 + i], 100 + i) << what << ", value " << i << " below";
}

TEST(X86Emitter, BinaryOperationsInEveryPlacement) {
    for (const BinOp& op : bin_ops)
        for (Place pa : all_places)
            for (Place pb : all_places)
                for (double a : operand_values)
                    for (double b : operand_values) check_binary(op, pa, pb, a, b);
}

// The operands pushed right first, then swapped into place: every placement of each, with values
// below them (none; seven, which puts the two in xmm7 and xmm0; nine, which spills), give what the
// operation gives them in order, and the values below come through unchanged.
TEST(X86Emitter, SwappedOperandsInEveryPlacement) {
    const double values[] = {1.5, -2.25, 0.0, -0.0, inf, qnan};
    for (int below : {0, 7, 9})
        for (const BinOp& op : bin_ops)
            for (Place pa : all_places)
                for (Place pb : all_places)
                    for (double a : values)
                        for (double b : values) check_binary(op, pa, pb, a, b, below, true);
}

// A swap moves bits: two signalling NaNs of different payloads trade places in registers, in a
// register and a slot, and in two slots, unquieted and without a flag.
TEST(X86Emitter, SwapMovesBitsUnchanged) {
    const uint64_t pa = 0x7FF0000000000123ull, pb = 0xFFF0000000000456ull;
    const std::pair<Place, Place> placements[] = {{Place::computed, Place::computed},
                                                  {Place::spilled, Place::computed},
                                                  {Place::computed, Place::spilled}};
    for (const auto& [first, second] : placements) {
        std::memcpy(&g_data.d[1], &pa, 8);
        std::memcpy(&g_data.d[2], &pb, 8);
        auto f = build([&](Emitter& cg) {
            place(cg, first, 1, 0);
            place(cg, second, 2, 0);
            cg.swap();
            cg.store_rel(rbp, 8 * 3);
            cg.store_rel(rbp, 8 * 4);
        });
        EXPECT_EQ(run(*f, g_data), 0) << name(first) << ", " << name(second);
        EXPECT_EQ(bits(g_data.d[3]), pa) << name(first) << ", " << name(second);
        EXPECT_EQ(bits(g_data.d[4]), pb) << name(first) << ", " << name(second);
    }
}

// min and max with signed zeros and NaN, every placement: the interpreter's choice exactly.
TEST(X86Emitter, MinMaxPickTheInterpretersOperand) {
    struct Case {
        const char* name;
        double a, b, min, max;
    };
    const Case cases[] = {
        {"0,-0", 0.0, -0.0, 0.0, 0.0},    {"-0,0", -0.0, 0.0, -0.0, -0.0},
        {"nan,1", qnan, 1.0, qnan, qnan}, {"1,nan", 1.0, qnan, 1.0, 1.0},
        {"2,1", 2.0, 1.0, 1.0, 2.0},      {"1,2", 1.0, 2.0, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        for (Place pa : all_places) {
            for (Place pb : all_places) {
                g_data.d[1] = c.a;
                g_data.d[2] = c.b;
                auto f = build([&](Emitter& cg) {
                    place(cg, pa, 1, c.a);
                    place(cg, pb, 2, c.b);
                    cg.min();
                    cg.store_rel(rbp, 0);
                    place(cg, pa, 1, c.a);
                    place(cg, pb, 2, c.b);
                    cg.max();
                    cg.store_rel(rbp, 8 * 3);
                });
                EXPECT_EQ(run(*f, g_data), 0) << c.name;
                EXPECT_TRUE(same(g_data.d[0], c.min) &&
                            std::signbit(g_data.d[0]) == std::signbit(c.min))
                    << "min " << c.name << " " << name(pa) << "," << name(pb) << " gives "
                    << show(g_data.d[0]);
                EXPECT_TRUE(same(g_data.d[3], c.max) &&
                            std::signbit(g_data.d[3]) == std::signbit(c.max))
                    << "max " << c.name << " " << name(pa) << "," << name(pb) << " gives "
                    << show(g_data.d[3]);
            }
        }
    }
}

struct UnOp {
    const char* name;
    void (Emitter::*gen)();
    double (*ref)(double);
};
const UnOp un_ops[] = {
    {"neg", &Emitter::neg, [](double x) { return -x; }},
    {"abs", &Emitter::abs, [](double x) { return std::fabs(x); }},
    {"sqrt", &Emitter::sqrt, [](double x) { return std::sqrt(x); }},
    {"sin", &Emitter::sin, [](double x) { return std::sin(x); }},
    {"cos", &Emitter::cos, [](double x) { return std::cos(x); }},
    {"tan", &Emitter::tan, [](double x) { return std::tan(x); }},
    {"atan", &Emitter::atan, [](double x) { return std::atan(x); }},
    {"exp", &Emitter::exp, [](double x) { return std::exp(x); }},
    {"logn", &Emitter::logn, [](double x) { return std::log(x); }},
    {"log10", &Emitter::log10, [](double x) { return std::log10(x); }},
    {"floor", &Emitter::floor, [](double x) { return std::floor(x); }},
    {"round", &Emitter::round, [](double x) { return std::round(x); }},
};
const double unary_values[] = {0.0,  -0.0, 1.0,  -1.0,  2.5,    -2.5,  0.5,    -0.5,
                               3.7,  -3.7, 1e19, -1e19, 1e300,  710.0, -745.0, 1000.0,
                               1e-5, inf,  -inf, qnan,  100.25, 4.0};

TEST(X86Emitter, UnaryAndLibraryOperationsMatchTheCLibrary) {
    for (const UnOp& op : un_ops) {
        for (Place p : all_places) {
            for (double x : unary_values) {
                double want;
                const int want_flags = flags_of([&] { return op.ref(x); }, want);
                g_data.d[1] = x;
                auto f = build([&](Emitter& cg) {
                    place(cg, p, 1, x);
                    (cg.*op.gen)();
                    cg.store_rel(rbp, 0);
                });
                const int got_flags = run(*f, g_data);
                const std::string what = std::string(op.name) + "(" + show(x) + ") from " + name(p);
                EXPECT_TRUE(same(g_data.d[0], want))
                    << what << " gives " << show(g_data.d[0]) << " want " << show(want);
                EXPECT_EQ(got_flags, want_flags) << what;
            }
        }
    }
}

// The interpreter negates and takes absolute values by the sign bit: a signalling NaN passes
// through unchanged apart from its sign, raising nothing.
TEST(X86Emitter, SignOperationsLeaveSignallingNaNsAlone) {
    for (Place p : {Place::imm, Place::mem, Place::abs}) {
        g_data.d[1] = snan();
        auto f = build([&](Emitter& cg) {
            place(cg, p, 1, snan());
            cg.neg();
            cg.store_rel(rbp, 0);
            place(cg, p, 1, snan());
            cg.neg();
            cg.abs();
            cg.store_rel(rbp, 16);
        });
        EXPECT_EQ(run(*f, g_data), 0) << name(p);
        EXPECT_EQ(bits(g_data.d[0]), snan_bits | 0x8000000000000000ull) << name(p);
        EXPECT_EQ(bits(g_data.d[2]), snan_bits) << name(p);
    }
    // Values already in registers.
    g_data.d[1] = 2.0;
    g_data.d[2] = -3.0;
    auto f = build([](Emitter& cg) {
        cg.load_rel(rbp, 8);
        cg.eval_stk();
        cg.load_rel(rbp, 16);
        cg.abs();
        cg.neg();
        cg.sub();
        cg.store_rel(rbp, 0);
    });
    EXPECT_EQ(run(*f, g_data), 0);
    EXPECT_EQ(g_data.d[0], 5.0);
}

TEST(X86Emitter, LargeArgumentsOfTheTrigonometricFunctionsAreReduced) {
    g_data.d[1] = 1e19;
    auto f = build([](Emitter& cg) {
        cg.load_rel(rbp, 8);
        cg.sin();
        cg.store_rel(rbp, 0);
    });
    run(*f, g_data);
    EXPECT_LE(std::fabs(g_data.d[0]), 1.0);
    EXPECT_EQ(bits(g_data.d[0]), bits(std::sin(1e19)));
}

// Reads the x87 control word.
uint16_t x87_cw() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

TEST(X86Emitter, FloorKeepsTheCallersRoundingModeAndControlWord) {
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const uint16_t cw_before = x87_cw();
        g_data.d[1] = -2.5;
        g_data.d[2] = 1.0;
        g_data.d[3] = 3.0;
        auto f = build([](Emitter& cg) {
            cg.load_rel(rbp, 8);
            cg.floor();
            cg.store_rel(rbp, 0);
            cg.load_rel(rbp, 16);  // 1/3 after floor: rounded in the caller's mode
            cg.load_rel(rbp, 24);
            cg.div();
            cg.store_rel(rbp, 32);
        });
        f->as<void(Data*)>()(&g_data);
        EXPECT_EQ(x87_cw(), cw_before) << mode;
        EXPECT_EQ(std::fegetround(), mode);
        volatile double one = 1.0, three = 3.0;
        const double third = one / three;
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(g_data.d[0], -3.0) << mode;
        EXPECT_EQ(bits(g_data.d[4]), bits(third)) << mode;
    }
}

// With 64-bit x87 precision 1 + 2^-53 - 1 would be 2^-53; as doubles it is 0. Whatever the x87
// control word, the arithmetic is double arithmetic and the word is left alone.
TEST(X86Emitter, ArithmeticRoundsToDoubleWhateverTheX87ControlWord) {
    g_data.d[1] = 1.0;
    g_data.d[2] = std::ldexp(1.0, -53);
    auto f = build([](Emitter& cg) {
        cg.load_rel(rbp, 8);
        cg.load_rel(rbp, 16);
        cg.add();
        cg.load_rel(rbp, 8);
        cg.sub();
        cg.store_rel(rbp, 0);
    });
    const uint16_t original = x87_cw();
    for (uint16_t pc : {0x300, 0x200, 0x000}) {
        const uint16_t caller = static_cast<uint16_t>((original & ~0x300) | pc);
        asm volatile("fldcw %0" : : "m"(caller));
        g_data.d[0] = -1;
        run(*f, g_data);
        const uint16_t after = x87_cw();
        asm volatile("fldcw %0" : : "m"(original));
        EXPECT_EQ(g_data.d[0], 0.0) << std::hex << caller;
        EXPECT_EQ(after, caller) << std::hex << caller;
    }
}

TEST(X86Emitter, ConstantsFoldOnlyWithoutExceptions) {
    struct Case {
        const char* name;
        double a, b;
        void (Emitter::*op)();
        bool folds;
        int flags;
    };
    const Case cases[] = {
        {"2*3", 2, 3, &Emitter::mul, true, 0},
        {"1/0", 1, 0, &Emitter::div, false, FE_DIVBYZERO},
        {"0/0", 0, 0, &Emitter::div, false, FE_INVALID},
        {"inf-inf", inf, inf, &Emitter::sub, false, FE_INVALID},
        {"1e308*10", 1e308, 10, &Emitter::mul, false, FE_OVERFLOW},
        {"snan+1", snan(), 1, &Emitter::add, false, FE_INVALID},
        {"min(snan,1)", snan(), 1, &Emitter::min, false, FE_INVALID},
        {"max(nan,1)", qnan, 1, &Emitter::max, true, 0},
        {"1/3 inexact", 1, 3, &Emitter::div, true, 0},
    };
    for (const Case& c : cases) {
        Emitter cg;
        cg.entry(1, 0);
        cg.as().mov(rbp, rdi);
        cg.load_imm(c.a);
        cg.load_imm(c.b);
        (cg.*c.op)();
        EXPECT_EQ(cg.is_imm(1), c.folds) << c.name;
        cg.store_rel(rbp, 0);
        auto f = cg.exit();
        EXPECT_EQ(run(*f, g_data), c.flags) << c.name;
    }
    const struct {
        const char* name;
        double x;
        void (Emitter::*op)();
        bool folds;
    } unary[] = {
        {"sqrt(-1)", -1, &Emitter::sqrt, false},    {"sqrt(4)", 4, &Emitter::sqrt, true},
        {"logn(0)", 0, &Emitter::logn, false},      {"logn(-1)", -1, &Emitter::logn, false},
        {"exp(1000)", 1000, &Emitter::exp, false},  {"exp(-inf)", -inf, &Emitter::exp, true},
        {"sin(inf)", inf, &Emitter::sin, false},    {"sin(1e19)", 1e19, &Emitter::sin, true},
        {"neg(snan)", snan(), &Emitter::neg, true}, {"floor(-2.5)", -2.5, &Emitter::floor, true},
    };
    for (const auto& c : unary) {
        Emitter cg;
        cg.entry(1, 0);
        cg.load_imm(c.x);
        (cg.*c.op)();
        EXPECT_EQ(cg.is_imm(1), c.folds) << c.name;
        cg.free();
        cg.exit();
    }
}

// 2 * 3 + x: the product folds, and the sum loads the pooled 6 and adds x from memory.
TEST(X86Emitter, FoldedConstantMeetsMemoryOperand) {
    Emitter cg;
    cg.entry(1, 0);
    cg.as().mov(rbp, rdi);
    cg.load_imm(2);
    cg.load_imm(3);
    cg.mul();
    cg.load_rel(rbp, 8);
    cg.add();
    cg.store_rel(rbp, 0);
    cg.exit();

    Emitter want;
    want.entry(1, 0);
    Assembler& a = want.as();
    a.mov(rbp, rdi);
    a.movsd(xmm0, a.pool(6.0));
    a.addsd(xmm0, qword_ptr(rbp, 8));
    a.movsd(qword_ptr(rbp, 0), xmm0);
    a.movapd(xmm(known_first), xmm0);
    want.exit();
    EXPECT_EQ(cg.image(), want.image());
}

TEST(X86Emitter, StoresCopyConstantsAndMemoryBitForBit) {
    auto f = build([](Emitter& cg) {
        cg.load_snan();
        cg.store_rel(rbp, 0);
        cg.load_imm(-0.0);
        cg.store_rel(rbp, 8);
        cg.load_imm(0.0);
        cg.store_abs(&g_data.d[2]);
        cg.load_rel(rbp, 0);  // the signalling NaN, copied again
        cg.store_rel(rbp, 24);
        cg.load_abs(&g_data.d[1]);  // -0.0 through the absolute form
        cg.as().mov(eax, 32u);
        cg.store_idx(rbp, rax);
    });
    EXPECT_EQ(run(*f, g_data), 0);  // nothing touched the x87 unit: no invalid
    EXPECT_EQ(bits(g_data.d[0]), snan_bits);
    EXPECT_EQ(bits(g_data.d[1]), 0x8000000000000000ull);
    EXPECT_EQ(bits(g_data.d[2]), 0u);
    EXPECT_EQ(bits(g_data.d[3]), snan_bits);
    EXPECT_EQ(bits(g_data.d[4]), 0x8000000000000000ull);
}

// Twelve computed values: eight live in registers, four in spill slots; summing from the top
// brings them back in stack order.
TEST(X86Emitter, OperandStackSpillsPastEightValues) {
    const double v[12] = {1e16, 1, -1e16, 3, 0.25, -7, 1e-3, 5e15, 2, -5e15, 9, 0.125};
    for (int i = 0; i < 12; ++i) g_data.d[1 + i] = v[i];
    Emitter cg;
    cg.entry(1, 0);
    cg.as().mov(rbp, rdi);
    for (int i = 0; i < 12; ++i) {
        cg.load_rel(rbp, 8 * (1 + i));
        cg.eval_stk();
    }
    EXPECT_EQ(cg.resident(), 8);
    EXPECT_EQ(cg.spilled(), 4);
    for (int i = 0; i < 11; ++i) cg.add();
    cg.store_rel(rbp, 0);
    auto f = cg.exit();
    run(*f, g_data);
    double want = v[11];
    for (int i = 10; i >= 0; --i) want = v[i] + want;
    EXPECT_EQ(bits(g_data.d[0]), bits(want));
}

TEST(X86Emitter, SpilledValueIsUsedFromItsSlot) {
    // Nine computed values: the first goes to slot 0 and is later read back from it.
    Emitter cg;
    cg.entry(1, 0);
    for (int i = 0; i < 9; ++i) {
        cg.load_rel(rbp, 8 * (1 + i));
        cg.eval_stk();
    }
    EXPECT_EQ(cg.spilled(), 1);
    for (int i = 0; i < 7; ++i) cg.add();
    const int mark = cg.as().size();
    cg.add();  // [rsp + 0] + xmm1, into xmm0, the register of the bottom value
    Assembler want;
    want.movsd(xmm0, qword_ptr(rsp, 0));
    want.addsd(xmm0, xmm1);
    EXPECT_EQ(std::vector<uint8_t>(cg.as().code().begin() + mark, cg.as().code().end()),
              want.code());
    cg.free();
    cg.exit();
}

TEST(X86Emitter, FlushStoresEveryRegisterValueInItsOwnSlot) {
    Emitter cg;
    cg.entry(1, 0);
    for (int i = 0; i < 4; ++i) {
        cg.load_rel(rbp, 8 * i);
        cg.eval_stk();
        if (i == 0) cg.rflush();
    }
    ASSERT_EQ(cg.spilled(), 1);
    ASSERT_EQ(cg.resident(), 3);
    const int mark = cg.as().size();
    cg.rflush();
    Assembler want;
    want.movsd(qword_ptr(rsp, 8), xmm1);
    want.movsd(qword_ptr(rsp, 16), xmm2);
    want.movsd(qword_ptr(rsp, 24), xmm3);
    EXPECT_EQ(std::vector<uint8_t>(cg.as().code().begin() + mark, cg.as().code().end()),
              want.code());
    for (int i = 0; i < 4; ++i) cg.free();
    cg.exit();
}

// More computed values than the registers and the spill slots at B, and more held values than the
// held slots there: the others take late slots above the locals, which the frame grows to hold. A
// call flushes every register value to its slot, a local written first is read last, and the
// values, of magnitudes far apart so that any two swapped or lost change the sum, come back in
// stack order.
TEST(X86Emitter, ValuesPastTheSlotsAtBTakeLateSlots) {
    for (int k = 0; k < 60; ++k) g_data.d[1 + k] = (k % 3 == 0 ? 1e12 : k % 3 == 1 ? 1 : 1e-9) * k;
    auto value = [](Emitter& cg, int k) {
        cg.load_rel(rbp, 8 * (1 + k % 60));
        cg.load_imm(k * 0.5);
        cg.add();
    };
    auto want_of = [](int k) { return g_data.d[1 + k % 60] + k * 0.5; };
    for (int n : {8 + spill_slots, 8 + spill_slots + 1, 8 + 3 * spill_slots}) {
        const int holds = held_slots + 3;
        Emitter cg;
        cg.entry(1, 0);
        cg.as().mov(rbp, rdi);
        const int local = cg.alloc_stk(8);
        cg.load_imm(0.75);
        cg.store_to([&] { return cg.local(local); });
        std::vector<int> held;
        for (int h = 0; h < holds; ++h) {
            value(cg, 1000 + h);
            held.push_back(cg.hold());
        }
        for (int i = 0; i < n; ++i) value(cg, i);
        cg.load_rel(rbp, 8);
        cg.call_1arg([](double x) { return x * 3 + 0.25; });
        for (int i = 0; i < n; ++i) cg.add();
        for (int h : held) {
            cg.load_held(h);
            cg.add();
            cg.release(h);
        }
        cg.load_frame(frame_locals + local);
        cg.add();
        cg.store_rel(rbp, 0);
        cg.free_stk(8);
        auto f = cg.exit();
        run(*f, g_data);
        double want = g_data.d[1] * 3 + 0.25;
        for (int i = n - 1; i >= 0; --i) want = want_of(i) + want;
        for (int h = 0; h < holds; ++h) want = want + want_of(1000 + h);
        want = want + 0.75;
        EXPECT_EQ(bits(g_data.d[0]), bits(want)) << n << " values";
    }
}

// A frame of many pages is made a page at a time. On a stack of four pages that ends in a guard
// page with writable memory below it, a function whose frame is sixteen pages deep stops at the
// guard page; one step of the stack pointer would have passed it, and the function would have
// written its local into the memory below.
TEST(X86EmitterDeathTest, DeepFrameStopsAtTheGuardPage) {
    static std::unique_ptr<CodeFrag> f;
    f = build([](Emitter& cg) {
        const int k = cg.alloc_stk(16 * 4096);
        cg.load_imm(1);
        cg.store_to([&] { return cg.local(k); });
        cg.free_stk(16 * 4096);
    });
    auto run_on_a_small_stack = [] {
        constexpr size_t page = 4096, below = 32 * page, stack = 4 * page;
        auto* m = static_cast<char*>(mmap(nullptr, below + page + stack, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (m == MAP_FAILED || mprotect(m + below, page, PROT_NONE) != 0) return;
        static ucontext_t back, on;
        getcontext(&on);
        on.uc_stack.ss_sp = m + below + page;
        on.uc_stack.ss_size = stack;
        on.uc_link = &back;
        makecontext(
            &on, [] { f->as<void(Data*)>()(&g_data); }, 0);
        swapcontext(&back, &on);
    };
    EXPECT_DEATH(run_on_a_small_stack(), "");
}

// dup of every depth of an operand stack of 8 computed values (all registers in use), and of
// spilled ones: the copy is added to the top and the sum checked.
TEST(X86Emitter, DupCopiesRegistersAndSlots) {
    for (int n_values : {3, 8, 10}) {
        for (int k = 0; k < n_values; ++k) {
            for (int i = 0; i < n_values; ++i) g_data.d[1 + i] = 1 << i;
            Emitter cg;
            cg.entry(1, 0);
            cg.as().mov(rbp, rdi);
            for (int i = 0; i < n_values; ++i) {
                cg.load_rel(rbp, 8 * (1 + i));
                cg.eval_stk();
            }
            cg.dup(k);
            for (int i = 0; i < n_values; ++i) cg.add();
            cg.store_rel(rbp, 0);
            auto f = cg.exit();
            run(*f, g_data);
            const double want = (1 << n_values) - 1 + (1 << (n_values - 1 - k));
            EXPECT_EQ(g_data.d[0], want) << n_values << " values, dup " << k;
        }
    }
}

// ---- calls ----

double three_args(double a, double b, double c) { return a * 100 + b * 10 + c; }

struct CallRecord {
    void* p = nullptr;
    int n = 0;
    double a = 0, b = 0;
    uintptr_t frame_mod = 1;
};
CallRecord g_rec;

__attribute__((noinline)) double mixed_args(void* p, double a, int n, double b) {
    g_rec.p = p;
    g_rec.a = a;
    g_rec.n = n;
    g_rec.b = b;
    g_rec.frame_mod = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16;
    return a - b;
}

TEST(X86Emitter, CallsPassSeveralArguments) {
    for (Place pa : all_places) {
        for (Place pb : all_places) {
            for (Place pc : all_places) {
                g_data.d[1] = 1;
                g_data.d[2] = 2;
                g_data.d[3] = 3;
                auto f = build([&](Emitter& cg) {
                    place(cg, pa, 1, 1.0);
                    place(cg, pb, 2, 2.0);
                    place(cg, pc, 3, 3.0);
                    cg.call(reinterpret_cast<const void*>(&three_args), 3, true);
                    cg.store_rel(rbp, 0);
                });
                run(*f, g_data);
                EXPECT_EQ(g_data.d[0], 123.0) << name(pa) << name(pb) << name(pc);
            }
        }
    }
}

// Nested accumulators push below the frame, so calls meet the stack at either alignment.
void nest(Emitter& cg, int levels) {
    for (int i = 0; i < levels; ++i) cg.alloc_acc();
}
void unnest(Emitter& cg, int levels) {
    for (int i = 0; i < levels; ++i) cg.free_acc();
}

TEST(X86Emitter, CallsMixIntegerAndDoubleArgumentsOnAnAlignedStack) {
    for (int extra : {0, 2, 3, 4}) {
        g_data.d[1] = 5.5;
        auto f = build([&](Emitter& cg) {
            nest(cg, extra);
            cg.load_rel(rbp, 8);
            cg.load_imm(0.5);
            cg.call_arg(0, reinterpret_cast<uint64_t>(&g_data));
            cg.call_arg(1, uint64_t(42));
            cg.call(reinterpret_cast<const void*>(&mixed_args), 2, true);
            cg.store_rel(rbp, 0);
            unnest(cg, extra);
        });
        g_rec = CallRecord();
        run(*f, g_data);
        EXPECT_EQ(g_rec.p, &g_data);
        EXPECT_EQ(g_rec.n, 42);
        EXPECT_EQ(g_rec.a, 5.5);
        EXPECT_EQ(g_rec.b, 0.5);
        EXPECT_EQ(g_data.d[0], 5.0);
        EXPECT_EQ(g_rec.frame_mod, 0u)
            << "stack misaligned with " << extra << " nested accumulators";
    }
}

// ---- values known from stores ----

// The code after `mark`, as bytes.
std::vector<uint8_t> since(const Emitter& cg, int mark) {
    return {cg.as().code().begin() + mark, cg.as().code().end()};
}

// A value stored from a register is read back from its copy, not from memory; a seventh store
// replaces the oldest copy, whose slot is then read from memory again.
TEST(X86Emitter, StoredValuesAreReadFromTheirCopies) {
    for (int i = 0; i < 8; ++i) g_data.d[1 + i] = 1.5 * (i + 1);
    Emitter cg;
    cg.entry(1, 0);
    cg.as().mov(rbp, rdi);
    for (int i = 0; i < 7; ++i) {  // d[10 + i] = d[1 + i] * 2
        cg.load_rel(rbp, 8 * (1 + i));
        cg.load_imm(2);
        cg.mul();
        cg.store_rel(rbp, 8 * (10 + i));
    }
    int mark = cg.as().size();
    cg.load_rel(rbp, 8 * 16);  // the seventh store's slot: copy 0 again
    cg.load_rel(rbp, 8 * 11);  // the second's: copy 1
    cg.add();
    Assembler want;
    want.movapd(xmm0, xmm(known_first));
    want.addsd(xmm0, xmm(known_first + 1));
    EXPECT_EQ(since(cg, mark), want.code());
    cg.store_rel(rbp, 0);
    mark = cg.as().size();
    cg.load_rel(rbp, 8 * 10);  // the first store's copy was replaced by the seventh
    cg.store_rel(rbp, 8 * 20);
    want = Assembler();
    want.mov(reg_copy, qword_ptr(rbp, 80));  // read from memory, copied through r10
    want.mov(qword_ptr(rbp, 160), reg_copy);
    EXPECT_EQ(since(cg, mark), want.code());
    auto f = cg.exit();
    run(*f, g_data);
    EXPECT_EQ(g_data.d[0], 14 * 1.5 + 4 * 1.5);
    EXPECT_EQ(g_data.d[20], 3.0);
}

// Every way the stored slot can change or be reached without the store ends what is known of it:
// a store through another address, a call (which may write the data area and changes the copy
// registers), and a join after a conditional store.
double write_slot_1(double x) {
    g_data.d[1] = 100;
    return x;
}

TEST(X86Emitter, StoredValuesAreForgottenWhereTheSlotMayHaveChanged) {
    struct Case {
        const char* name;
        std::function<void(Emitter&)> between;  // after d[1] = 7 from a register
        double want;
    };
    const Case cases[] = {
        {"nothing between", [](Emitter&) {}, 7},
        {"store through an absolute address",
         [](Emitter& cg) {
             cg.load_imm(40);
             cg.store_abs(&g_data.d[1]);
         },
         40},
        {"store through an index",
         [](Emitter& cg) {
             cg.as().mov(rcx, 8);
             cg.load_imm(41);
             cg.store_idx(rbp, rcx);
         },
         41},
        {"a call that writes the slot",
         [](Emitter& cg) {
             cg.load_rel(rbp, 16);  // not a constant, which would be folded
             cg.call_1arg(&write_slot_1);
             cg.free();
         },
         100},
        {"a conditional store joining",
         [](Emitter& cg) {
             cg.load_rel(rbp, 16);  // d[2] = 1: the store runs
             cg.load_imm(0);
             cg.cmp();
             const Emitter::State s = cg.cond_if(Cond::gt, true);
             cg.load_imm(42);
             cg.store_rel(rbp, 8);
             cg.cond_end(s, false);
         },
         42},
        {"a conditional store skipped",
         [](Emitter& cg) {
             cg.load_rel(rbp, 16);
             cg.load_imm(5);
             cg.cmp();
             const Emitter::State s = cg.cond_if(Cond::gt, true);
             cg.load_rel(rbp, 24);
             cg.eval_stk();
             cg.store_rel(rbp, 8);
             cg.cond_end(s, false);
         },
         7},
    };
    for (const Case& c : cases) {
        g_data.d[1] = 0;
        g_data.d[2] = 1;
        g_data.d[3] = 43;
        auto f = build([&](Emitter& cg) {
            cg.load_imm(3.5);
            cg.load_imm(2);
            cg.eval_stk();
            cg.mul();
            cg.store_rel(rbp, 8);  // d[1] = 7, computed: a copy is kept
            c.between(cg);
            cg.load_rel(rbp, 8);
            cg.load_imm(1);
            cg.mul();
            cg.store_rel(rbp, 0);
        });
        run(*f, g_data);
        EXPECT_EQ(g_data.d[0], c.want) << c.name;
    }
}

// Values live across a call survive it, whatever registers the callee used.
TEST(X86Emitter, LiveValuesSurviveCalls) {
    for (int i = 0; i < 6; ++i) g_data.d[1 + i] = i + 1;
    auto f = build([](Emitter& cg) {
        for (int i = 0; i < 6; ++i) {
            cg.load_rel(rbp, 8 * (1 + i));
            cg.eval_stk();
        }
        cg.load_imm(0.25);
        cg.sin();  // a call with five... six values live
        cg.add();
        for (int i = 0; i < 5; ++i) cg.add();
        cg.store_rel(rbp, 0);
    });
    run(*f, g_data);
    const double want = 1 + (2 + (3 + (4 + (5 + (6 + std::sin(0.25))))));
    EXPECT_EQ(bits(g_data.d[0]), bits(want));
}

double raise_and_round_up(double x) {
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;
    (void)r;
    std::fesetround(FE_UPWARD);
    return x * 2;
}

TEST(X86Emitter, SavedEnvironmentHidesTheCalleesFlagsAndRounding) {
    g_data.d[1] = 0.0;
    auto f = build([](Emitter& cg) {
        cg.load_imm(1e308);  // the function's own overflow, before the save
        cg.load_rel(rbp, 8);
        cg.load_imm(10);
        cg.add();
        cg.mul();
        cg.store_rel(rbp, 16);
        const int env = cg.push_env();
        cg.load_imm(4);
        cg.load_rel(rbp, 8);
        cg.add();
        cg.call(reinterpret_cast<const void*>(&raise_and_round_up), 1, true);
        cg.store_rel(rbp, 0);
        cg.pop_env(env);
    });
    const int flags = run(*f, g_data);
    EXPECT_EQ(g_data.d[0], 8.0);
    EXPECT_EQ(flags, FE_OVERFLOW);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    std::fesetround(FE_TONEAREST);
}

// ---- conditionals and loops ----

// IF c THEN t ELSE e with c, t and e in every placement.
TEST(X86Emitter, ConditionalSelectsAndJoins) {
    const double conds[] = {1.0, -3.0, 0.0, -0.0, qnan, inf};
    for (Place pc : all_places) {
        for (Place pt : all_places) {
            for (Place pe : all_places) {
                for (double c : conds) {
                    g_data.d[1] = c;
                    g_data.d[2] = 10;
                    g_data.d[3] = 20;
                    auto f = build([&](Emitter& cg) {
                        place(cg, pc, 1, c);
                        auto s = cg.cond_test();
                        place(cg, pt, 2, 10);
                        cg.cond_else(s, true);
                        place(cg, pe, 3, 20);
                        cg.cond_end(s, true);
                        cg.store_rel(rbp, 0);
                    });
                    run(*f, g_data);
                    // A NaN condition selects ELSE in compiled code.
                    const double want = (c != 0 && !std::isnan(c)) ? 10 : 20;
                    EXPECT_EQ(g_data.d[0], want)
                        << show(c) << " " << name(pc) << name(pt) << name(pe);
                }
            }
        }
    }
}

TEST(X86Emitter, NestedConditionalsWithLiveValuesAround) {
    const double ab[][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const auto& v : ab) {
        g_data.d[1] = v[0];
        g_data.d[2] = v[1];
        g_data.d[3] = 1000;
        auto f = build([](Emitter& cg) {
            cg.load_rel(rbp, 24);
            cg.eval_stk();  // live across both branches
            cg.load_rel(rbp, 8);
            auto outer = cg.cond_test();
            cg.load_rel(rbp, 16);
            auto inner = cg.cond_test();
            cg.load_imm(1);
            cg.cond_else(inner, true);
            cg.load_imm(2);
            cg.load_rel(rbp, 24);
            cg.mul();
            cg.cond_end(inner, true);
            cg.cond_else(outer, true);
            cg.load_imm(3);
            cg.cond_end(outer, true);
            cg.add();
            cg.store_rel(rbp, 0);
        });
        run(*f, g_data);
        const double inner = v[1] != 0 ? 1 : 2000;
        const double want = 1000 + (v[0] != 0 ? inner : 3);
        EXPECT_EQ(g_data.d[0], want) << v[0] << "," << v[1];
    }
}

TEST(X86Emitter, SignallingNaNPassesThroughAJoinUntouched) {
    for (double c : {0.0, 1.0}) {
        g_data.d[1] = c;
        g_data.d[2] = 4.5;
        auto f = build([](Emitter& cg) {
            cg.load_rel(rbp, 8);
            auto s = cg.cond_test();
            cg.load_snan();
            cg.cond_else(s, true);
            cg.load_rel(rbp, 16);
            cg.cond_end(s, true);
            cg.store_rel(rbp, 0);
        });
        EXPECT_EQ(run(*f, g_data), 0);
        if (c != 0)
            EXPECT_EQ(bits(g_data.d[0]), snan_bits);
        else
            EXPECT_EQ(g_data.d[0], 4.5);
    }
}

TEST(X86Emitter, ConditionOnIntegerFlagsWithoutElse) {
    for (uint32_t n : {3u, 7u}) {
        g_data.d[0] = 1;
        auto f = build([&](Emitter& cg) {
            cg.as().mov(eax, n);
            cg.as().cmp(eax, 5);
            auto s = cg.cond_if(CondCode::b);  // skipped when eax < 5
            cg.load_imm(99);
            cg.store_rel(rbp, 0);
            cg.cond_end(s, false);
        });
        run(*f, g_data);
        EXPECT_EQ(g_data.d[0], n < 5 ? 1.0 : 99.0);
    }
}

// Sums an array from the last element to the first, with a bound kept on the operand stack
// across the loop and applied with min inside it, and a library call in the body.
TEST(X86Emitter, LoopsWithValuesKeptAcrossIterations) {
    std::vector<double> xs = {0.5, 3, -1.25, 8, 2, 100, 0.125};
    Emitter cg;
    cg.entry(2, 0);
    Assembler& a = cg.as();
    a.mov(rbp, rdi);
    a.mov(r12, rsi);
    cg.load_imm(5);  // the bound
    cg.eval_stk();
    a.mov(ecx, uint32_t(xs.size() * 8));
    auto loop = cg.loop_do();
    a.add(ecx, -8);
    cg.load_rel(rbp, 0);
    cg.load_idx(r12, rcx);
    cg.dup(2);
    cg.min();
    a.mov(r13, rcx);  // rcx does not survive the call
    cg.atan();
    a.mov(rcx, r13);
    cg.add();
    cg.store_rel(rbp, 0);
    a.or_(ecx, ecx);
    cg.loop_jcc(CondCode::ne, loop);
    cg.free();
    auto f = cg.exit();
    g_data.d[0] = 0;
    f->as<void(Data*, double*)>()(&g_data, xs.data());
    double want = 0;
    for (size_t i = xs.size(); i-- > 0;)
        want = want + std::atan(std::isless(5.0, xs[i]) ? 5.0 : xs[i]);
    EXPECT_EQ(bits(g_data.d[0]), bits(want));
}

TEST(X86Emitter, BackwardLoopJumpsTakeTheirShortestForm) {
    Emitter cg;
    cg.entry(1, 0);
    auto loop = cg.loop_do();
    const int top = cg.as().size();
    cg.as().dec(ecx);
    cg.loop_jcc(CondCode::ne, loop);
    EXPECT_EQ(cg.as().size() - top, 2 + 2);
    cg.exit();
}

// cmp then cond_if for every outcome bit and sense, operands in every placement: the part runs
// exactly when the bit, computed by quiet C++ comparisons, equals the sense.
TEST(X86Emitter, ComparisonOutcomesSelectTheBranch) {
    const double values[] = {1.0, 2.0, -0.0, 0.0, qnan, inf};
    const Cond outcomes[] = {Cond::lt, Cond::gt, Cond::eq, Cond::un};
    for (Cond c : outcomes) {
        for (bool sense : {true, false}) {
            for (Place pa : {Place::mem, Place::computed, Place::imm}) {
                for (Place pb : {Place::mem, Place::computed, Place::spilled}) {
                    for (double a : values) {
                        for (double b : values) {
                            g_data.d[1] = a;
                            g_data.d[2] = b;
                            g_data.d[0] = 0;
                            auto f = build([&](Emitter& cg) {
                                place(cg, pa, 1, a);
                                place(cg, pb, 2, b);
                                cg.cmp();
                                auto s = cg.cond_if(c, sense);
                                cg.load_imm(1);
                                cg.store_rel(rbp, 0);
                                cg.cond_end(s, false);
                            });
                            const int flags = run(*f, g_data);
                            bool bit = false;
                            switch (c) {
                            case Cond::lt: bit = std::isless(a, b); break;
                            case Cond::gt: bit = std::isgreater(a, b); break;
                            case Cond::eq:
                                bit = !std::islessgreater(a, b) && !std::isunordered(a, b);
                                break;
                            case Cond::un: bit = std::isunordered(a, b); break;
                            }
                            EXPECT_EQ(g_data.d[0], bit == sense ? 1.0 : 0.0)
                                << "outcome " << int(c) << " sense " << sense << " " << show(a)
                                << " " << name(pa) << " vs " << show(b) << " " << name(pb);
                            EXPECT_EQ(flags, 0);  // quiet for quiet NaNs
                        }
                    }
                }
            }
        }
    }
}

TEST(X86Emitter, ComparingASignallingNaNRaisesInvalid) {
    g_data.d[1] = snan();
    auto f = build([](Emitter& cg) {
        cg.load_rel(rbp, 8);
        cg.load_imm(1);
        cg.cmp();
        auto s = cg.cond_if(Cond::un, true);
        cg.load_imm(5);
        cg.store_rel(rbp, 0);
        cg.cond_end(s, false);
    });
    EXPECT_EQ(run(*f, g_data), FE_INVALID);
    EXPECT_EQ(g_data.d[0], 5.0);
}

// Unsigned integer outcomes and a loop that repeats until its counter reaches the end.
TEST(X86Emitter, IntegerComparisonsAndLoopUntil) {
    struct Case {
        uint32_t a, b;
    };
    const Case cases[] = {{1, 2}, {2, 1}, {3, 3}, {0xFFFFFFFFu, 1}};
    for (const Case& k : cases) {
        for (Cond c : {Cond::lt, Cond::gt, Cond::eq, Cond::un}) {
            for (bool sense : {true, false}) {
                g_data.d[0] = 0;
                auto f = build([&](Emitter& cg) {
                    cg.as().mov(eax, k.a);
                    cg.as().mov(ecx, k.b);
                    cg.cmp_int(eax, ecx);
                    auto s = cg.cond_if(c, sense);
                    cg.load_imm(1);
                    cg.store_rel(rbp, 0);
                    cg.cond_end(s, false);
                });
                run(*f, g_data);
                const bool bit = c == Cond::lt   ? k.a < k.b
                                 : c == Cond::gt ? k.a > k.b
                                 : c == Cond::eq ? k.a == k.b
                                                 : false;
                EXPECT_EQ(g_data.d[0], bit == sense ? 1.0 : 0.0)
                    << k.a << " " << k.b << " " << int(c) << sense;
            }
        }
    }
    g_data.d[0] = 0;
    auto f = build([](Emitter& cg) {
        cg.as().mov(r12d, 0u);
        auto loop = cg.loop_do();
        cg.load_rel(rbp, 0);
        cg.load_imm(2);
        cg.add();
        cg.store_rel(rbp, 0);
        cg.as().inc(r12d);
        cg.cmp_int(r12d, 5);
        cg.loop_until(Cond::eq, true, loop);
    });
    run(*f, g_data);
    EXPECT_EQ(g_data.d[0], 10.0);
}

// A held bound survives a loop with calls in it and is read bit for bit (a signalling NaN too).
TEST(X86Emitter, HeldValuesSurviveLoopsAndCalls) {
    g_data.d[1] = 3;
    g_data.d[2] = 0;
    auto f = build([](Emitter& cg) {
        cg.load_rel(rbp, 8);
        cg.load_imm(1);
        cg.add();
        const int h = cg.hold();  // 4
        cg.load_snan();
        const int hs = cg.hold();
        cg.as().mov(r12d, 3u);
        auto loop = cg.loop_do();
        cg.load_rel(rbp, 16);
        cg.load_rel(rbp, 16);
        cg.load_imm(0.5);
        cg.call_2arg([](double x, double y) { return std::pow(x + 1, y); });
        cg.load_held(h);
        cg.mul();
        cg.add();
        cg.store_rel(rbp, 16);
        cg.as().dec(r12d);
        cg.loop_jcc(CondCode::ne, loop);
        cg.load_held(hs);
        cg.store_rel(rbp, 24);
        cg.release(hs);
        cg.release(h);
    });
    EXPECT_EQ(run(*f, g_data), 0);
    double x = 0;
    for (int i = 0; i < 3; ++i) x = x + std::pow(x + 1, 0.5) * 4;
    EXPECT_EQ(g_data.d[2], x);
    EXPECT_EQ(bits(g_data.d[3]), snan_bits);
}

// An operand read through a caller-saved register is copied before a call changes the register,
// and before code that reuses the register; the copy keeps the bits.
TEST(X86Emitter, OperandsThroughScratchRegistersAreSecured) {
    g_data.d[1] = 2.5;
    g_data.d[2] = snan();
    auto f = build([](Emitter& cg) {
        Assembler& a = cg.as();
        a.lea(rax, any_ptr(rbp, 8));
        cg.load_rel(rax, 0);  // 2.5 through rax
        a.lea(rcx, any_ptr(rbp, 16));
        cg.load_rel(rcx, 0);  // the signalling NaN through rcx
        cg.load_rel(rbp, 8);
        cg.call_1arg([](double x) { return x * 4; });  // rax and rcx are gone after this
        cg.store_rel(rbp, 24);
        cg.store_rel(rbp, 32);  // the NaN, bit for bit
        a.mov(eax, 0u);
        cg.store_rel(rbp, 40);  // 2.5
        cg.load_rel(rbp, 8);
        cg.as().mov(edx, 8u);
        cg.load_idx(rbp, rdx);  // 2.5 through rbp + rdx
        cg.secure(1u << 2);
        a.mov(edx, 1000u);
        cg.add();
        cg.store_rel(rbp, 48);
    });
    EXPECT_EQ(run(*f, g_data), 0);
    EXPECT_EQ(g_data.d[3], 10.0);
    EXPECT_EQ(bits(g_data.d[4]), snan_bits);
    EXPECT_EQ(g_data.d[5], 2.5);
    EXPECT_EQ(g_data.d[6], 5.0);
}

// Locals live above the fixed frame; the frame grows to hold them and stays aligned for calls.
TEST(X86Emitter, LocalsGrowTheFrame) {
    for (int n : {32, 200, 4000}) {
        for (int i = 0; i < 4; ++i) g_data.d[1 + i] = i + 0.5;
        auto f = build([&](Emitter& cg) {
            const int k = cg.alloc_stk(n);
            for (int i = 0; i < 4; ++i) {
                cg.load_rel(rbp, 8 * (1 + i));
                cg.store_to([&] { return cg.local(k + i * (n / 32 * 8)); });
            }
            cg.load_imm(0.25);
            cg.call_1arg([](double x) { return x + 1; });  // aligned call with locals in the frame
            for (int i = 0; i < 4; ++i) {
                cg.load_frame(frame_locals + k + i * (n / 32 * 8));
                cg.add();
            }
            cg.store_rel(rbp, 0);
            cg.free_stk(n);
        });
        run(*f, g_data);
        EXPECT_EQ(g_data.d[0], 1.25 + 0.5 + 1.5 + 2.5 + 3.5) << n;
    }
}

// ---- conversion to an integer ----

// The interpreter's conversion, round_int, with the flags it raises.
int ref_round_int(double x, int& flags) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const int n = round_int(x);
    flags = std::fetestexcept(FE_INVALID);
    std::feclearexcept(FE_ALL_EXCEPT);
    return n;
}

TEST(X86Emitter, ConversionToIntegerSaturates) {
    const double values[] = {
        2.5,           3.5,           -2.5,         0.0,          -0.0,         1e10,
        -1e10,         qnan,          2147483647.0, 2147483647.4, 2147483647.5, -2147483648.0,
        -2147483648.5, -2147483649.0, 1e300,        -inf,         inf,          12345.678};
    const Gp32 regs[] = {eax, ecx, edx};
    for (Gp32 r : regs) {
        for (double x : values) {
            g_data.d[1] = x;
            auto f = build([&](Emitter& cg) {
                cg.load_rel(rbp, 8);
                cg.store_reg(r);
                cg.as().mov(dword_ptr(rbp, 0), r);
            });
            int want_flags;
            const int want = ref_round_int(x, want_flags);
            const int flags = run(*f, g_data);
            EXPECT_EQ(g_data.i32(0), want) << show(x) << " into register " << int(r.id);
            EXPECT_EQ(flags & FE_INVALID, want_flags) << show(x);
        }
    }
}

TEST(X86Emitter, AccumulatorNestsAndSurvivesCalls) {
    auto f = build([](Emitter& cg) {
        Assembler& a = cg.as();
        cg.alloc_acc();
        a.mov(w32(reg_acc), 7u);
        cg.alloc_acc();  // an inner user saves the outer value
        a.mov(w32(reg_acc), 100u);
        cg.load_imm(0.5);
        cg.sin();  // a call with the frame offset raised by the save
        cg.store_rel(rbp, 8);
        a.mov(dword_ptr(rbp, 4 * 4), w32(reg_acc));
        cg.free_acc();
        a.mov(dword_ptr(rbp, 0), w32(reg_acc));
        cg.free_acc();
    });
    run(*f, g_data);
    EXPECT_EQ(g_data.i32(0), 7);
    EXPECT_EQ(g_data.i32(16), 100);
    EXPECT_EQ(g_data.d[1], std::sin(0.5));
}

// ---- frames and failures ----

TEST(X86Emitter, ExitChecksThatEverythingWasReleased) {
    {
        Emitter cg;
        cg.entry();
        cg.load_imm(1);
        EXPECT_THROW(cg.exit(), xerr_codegen);
    }
    {
        Emitter cg;
        cg.entry();
        cg.alloc_stk(8);
        EXPECT_THROW(cg.exit(), xerr_codegen);
    }
    {
        Emitter cg;
        cg.entry();
        cg.load_imm(1);
        cg.hold();
        EXPECT_THROW(cg.exit(), xerr_codegen);
    }
    {
        Emitter cg;
        cg.entry();
        EXPECT_THROW(cg.free(), xerr_codegen);
        EXPECT_THROW(cg.add(), xerr_codegen);
        cg.load_imm(2);
        auto s = cg.cond_test();
        cg.load_imm(3);
        EXPECT_THROW(cg.cond_end(s, false), xerr_codegen);
    }
}

int fails_when_negative(double x) { return x < 0 ? 1 : 0; }

// A helper's failure status leaves through the epilogue, also from inside the dynamic stack area
// and with values spilled: the registers come back and the x87 control word is untouched.
TEST(X86Emitter, EarlyExitRestoresTheFrame) {
    for (int extra : {0, 2, 3}) {
        for (double x : {2.0, -2.0}) {
            g_data.d[0] = 0;
            g_data.d[1] = x;
            Emitter cg;
            cg.entry(1, 0);
            Assembler& a = cg.as();
            a.mov(rbp, rdi);
            a.mov(r12, uint64_t(0x1234));
            nest(cg, extra);
            cg.load_rel(rbp, 8);
            cg.eval_stk();
            cg.load_rel(rbp, 8);
            cg.call(reinterpret_cast<const void*>(&fails_when_negative), 1, false);
            a.test(eax, eax);
            cg.leave_if(CondCode::ne);
            cg.load_imm(1);
            cg.add();
            cg.store_rel(rbp, 0);
            unnest(cg, extra);
            auto f = cg.exit();
            const uint16_t cw = x87_cw();
            // Calls the function with r12 holding 77 and reads r12 back (kept in rbx).
            uint64_t r12_after;
            const void* fn = f->func();
            Data* arg = &g_data;
            asm volatile(
                "push %%r12\n\t"
                "push %%r12\n\t"
                "mov $77, %%r12\n\t"
                "call *%[fn]\n\t"
                "mov %%r12, %%rbx\n\t"
                "pop %%r12\n\t"
                "pop %%r12"
                : "=b"(r12_after), [fn] "+S"(fn), "+D"(arg)
                :
                : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1",
                  "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                  "xmm12", "xmm13", "xmm14", "xmm15", "st", "st(1)", "st(2)", "st(3)", "st(4)",
                  "st(5)", "st(6)", "st(7)");
            EXPECT_EQ(r12_after, 77u);
            EXPECT_EQ(x87_cw(), cw);
            EXPECT_EQ(g_data.d[0], x < 0 ? 0.0 : 3.0) << x << " with " << extra;
        }
    }
}

TEST(X86Emitter, ArgumentsAndResultRegister) {
    Emitter cg;
    cg.entry(3, 2);
    Assembler& a = cg.as();
    cg.arg_r(rbp, 2);     // the third integer argument
    cg.load_int(rbp, 0);  // n
    cg.load_arg(1);       // second double
    cg.mul();
    cg.load_arg(0);
    cg.add();
    cg.load_imm(0.5);  // a call in between: the arguments are read from the frame
    cg.exp();
    cg.add();
    cg.store_rel(rbp, 8);
    cg.arg_r(rax, 0);
    a.mov(eax, dword_ptr(rax, 0));
    a.add(eax, 1);
    auto f = cg.exit();
    struct {
        int32_t n = 6;
        int32_t pad = 0;
        double out = 0;
    } data;
    int counter = 41;
    using Sig = int(int*, double, void*, double, void*);
    const int r = f->as<Sig>()(&counter, 0.25, nullptr, 3.0, &data);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(data.out, 6 * 3.0 + 0.25 + std::exp(0.5));
}

}  // namespace
}  // namespace tolvane::x86_64

#endif
