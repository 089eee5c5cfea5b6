// The programs of the operation set (engine/gen/codegen.h), written once and run through the back
// end of the machine the tests run on: the x86-64 back end on the host, the PowerPC back end in the
// PowerPC cross build (under qemu-user). Where the two back ends answer differently by design, the
// answer comes from the back end's row of the differences table below.
#if defined(__x86_64__) || (defined(__powerpc__) && !defined(__powerpc64__))

#include "engine/enode.h"
#include "engine/fnode_math.h"
#include "engine/gen/fold.h"
#include "engine/numeric.h"
#include "engine/xerr.h"
#include "tests/engine/gen/fragment.h"

#if defined(__x86_64__)
#include "engine/gen/x86_64/codegen.h"
#else
#include "engine/gen/ppc/codegen.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace tolvane;

// The differences by design, one row per back end:
//   nan_outer, nan_inner: the value of the NestedConditionals program when its outer (inner)
//     condition is NaN: the THEN branch on PowerPC, as the interpreter; the ELSE branch on x86
//     (the allowed difference "NaN condition", engine/gen/codegen.h);
struct ppc_backend;
struct x86_backend;
#if defined(__x86_64__)
struct x86_backend {
    using gen = x86_64::CodeGen;
    static constexpr double nan_outer = -1, nan_inner = 5;
};
using backends = ::testing::Types<x86_backend>;
#else
struct ppc_backend {
    using gen = ppc::CodeGen;
    static constexpr double nan_outer = 6, nan_inner = 6;
};
using backends = ::testing::Types<ppc_backend>;
#endif

template <class B>
class Fragment : public ::testing::Test {};
TYPED_TEST_SUITE(Fragment, backends);

using namespace fragment;

// Compiled against interpreted, bit for bit (all NaNs equal), with signed zeros and NaNs.
TYPED_TEST(Fragment, ArithmeticMatchesTheInterpreter) {
    struct op {
        const char* name;
        void (CodeGen::*emit)();
        double (*host)(double, double);
    };
    const op ops[] = {
        {"add", &CodeGen::add, interpreted2<fnode_add>},
        {"sub", &CodeGen::sub, interpreted2<fnode_sub>},
        {"mul", &CodeGen::mul, interpreted2<fnode_mul>},
        {"div", &CodeGen::div, interpreted2<fnode_div>},
        {"min", &CodeGen::min, interpreted_v<fnode_min>},
        {"max", &CodeGen::max, interpreted_v<fnode_max>},
    };
    for (const auto& o : ops) {
        auto frag = make_data_fn<typename TypeParam::gen>([&](CodeGen& g) {
            g.load_rel(ireg::data, 0);
            g.load_rel(ireg::data, 8);
            (g.*o.emit)();
            g.store_rel(ireg::data, 16);
        });
        for (double a : values)
            for (double b : values) {
                double d[3] = {a, b, 0};
                frag->template as<data_fn>()(d);
                EXPECT_TRUE(same(d[2], o.host(a, b)))
                    << o.name << "(" << a << ", " << b << ") gave " << d[2];
            }
    }
}

TYPED_TEST(Fragment, CompoundExpression) {
    // d3 = (d0 + d1) * d0 - d1 / d2 + |-d0| with a constant folded in: (2 * 3) * d1
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.load_rel(ireg::data, 0);
        g.load_rel(ireg::data, 8);
        g.add();
        g.load_rel(ireg::data, 0);
        g.mul();
        g.load_rel(ireg::data, 8);
        g.load_rel(ireg::data, 16);
        g.div();
        g.sub();
        g.load_rel(ireg::data, 0);
        g.neg();
        g.abs();
        g.add();
        g.load_imm(2);
        g.load_imm(3);
        g.mul();
        g.load_rel(ireg::data, 8);
        g.mul();
        g.add();
        g.store_rel(ireg::data, 24);
    });
    for (double a : values)
        for (double b : {1.5, -0.25, qnan}) {
            double d[4] = {a, b, 3.0, 0};
            frag->template as<data_fn>()(d);
            double expect = (a + b) * a - b / 3.0 + std::fabs(-a) + 6.0 * b;
            EXPECT_TRUE(same(d[3], expect)) << a << " " << b;
        }
}

TYPED_TEST(Fragment, ConstantsKeepTheirBits) {
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.load_imm(0.0);
        g.store_rel(ireg::data, 0);
        g.load_imm(-0.0);
        g.store_rel(ireg::data, 8);
        g.load_snan();
        g.store_rel(ireg::data, 16);
        g.load_imm(1e-310);  // subnormal
        g.store_rel(ireg::data, 24);
    });
    double d[4] = {9, 9, 9, 9};
    frag->template as<data_fn>()(d);
    EXPECT_EQ(bits(d[0]), 0u);
    EXPECT_EQ(bits(d[1]), 0x8000000000000000u);
    EXPECT_EQ(bits(d[2]), snan_bits);
    EXPECT_EQ(bits(d[3]), bits(1e-310));
}

TYPED_TEST(Fragment, Conversions) {
    // int f(double* d, int k): d[1] = k; return d[0] converted to an integer.
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.alloc_int(ireg::elem);
    g.int_arg_in(ireg::data, 0);
    g.int_arg_in(ireg::elem, 1);
    g.load_int(ireg::elem);
    g.store_rel(ireg::data, 8);
    g.load_rel(ireg::data, 0);
    g.store_int(ireg::ret);
    g.free_int(ireg::elem);
    g.free_int(ireg::data);
    auto frag = g.exit();
    auto fn = frag->template as<int(double*, int)>();

    for (int k : {0, 1, -1, 12345, INT_MAX, INT_MIN}) {
        double d[2] = {0, 0};
        fn(d, k);
        EXPECT_EQ(d[1], static_cast<double>(k)) << k;
    }
    struct row {
        double x;
        int expect;
        bool invalid;
    };
    const row rows[] = {
        {2.5, 2, false},
        {3.5, 4, false},
        {-2.5, -2, false},
        {-7.75, -8, false},
        {0.4, 0, false},
        {2147483647.0, INT_MAX, false},
        {-2147483648.0, INT_MIN, false},
        {1e10, INT_MAX, true},
        {-1e10, INT_MIN, true},
        {qnan, INT_MIN, true},
    };
    for (const auto& r : rows) {
        std::feclearexcept(FE_ALL_EXCEPT);
        double d[2] = {r.x, 0};
        EXPECT_EQ(fn(d, 0), r.expect) << r.x;
        EXPECT_EQ(std::fetestexcept(FE_INVALID) != 0, r.invalid) << r.x;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TYPED_TEST(Fragment, NestedConditionals) {
    // d3 = IF d0 THEN (IF d1 THEN d2 * 2 ELSE 5) ELSE -1
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.load_rel(ireg::data, 0);
        auto outer = g.cond_test();
        g.load_rel(ireg::data, 8);
        auto inner = g.cond_test();
        g.load_rel(ireg::data, 16);
        g.load_imm(2);
        g.mul();
        g.cond_else(inner, true);
        g.load_imm(5);
        g.cond_end(inner, true);
        g.cond_else(outer, true);
        g.load_imm(-1);
        g.cond_end(outer, true);
        g.store_rel(ireg::data, 24);
    });
    struct row {
        double c1, c2, expect;
    };
    const row rows[] = {
        {1, 1, 6},
        {1, 0, 5},
        {0, 1, -1},
        {0, 0, -1},
        {-0.0, 1, -1},
        {qnan, 1, TypeParam::nan_outer},
        {1, qnan, TypeParam::nan_inner},
        {2, -0.0, 5},
    };
    for (const auto& r : rows) {
        double d[4] = {r.c1, r.c2, 3, 0};
        frag->template as<data_fn>()(d);
        EXPECT_EQ(d[3], r.expect) << r.c1 << " " << r.c2;
    }
}

TYPED_TEST(Fragment, ConditionalKeepsTheCacheHonest) {
    // d0 is loaded before the conditional, overwritten in one branch only, and read after the
    // join: the join must not trust a register that holds the old value on one path.
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.load_rel(ireg::data, 0);
        g.load_rel(ireg::data, 8);
        g.add();
        g.store_rel(ireg::data, 24);  // d3 = d0 + d1 (d0 now cached)
        g.load_rel(ireg::data, 16);
        auto s = g.cond_test();
        g.load_imm(100);
        g.store_rel(ireg::data, 0);  // d0 = 100 on this path
        g.cond_end(s, false);
        g.load_rel(ireg::data, 0);
        g.store_rel(ireg::data, 32);  // d4 = d0
    });
    for (double c : {0.0, 1.0}) {
        double d[5] = {1, 2, c, 0, 0};
        frag->template as<data_fn>()(d);
        EXPECT_EQ(d[3], 3);
        EXPECT_EQ(d[4], c != 0 ? 100 : 1) << c;
    }
}

TYPED_TEST(Fragment, LoopSumsAVector) {
    // void f(double* out, const double* v, int n): out[0] = v[0] + ... + v[n-1] (n >= 1)
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.alloc_int(ireg::eptr);
    g.alloc_int(ireg::elem);
    g.int_arg_in(ireg::data, 0);
    g.int_arg_in(ireg::eptr, 1);
    g.int_arg_in(ireg::elem, 2);
    g.load_imm(0);
    g.store_rel(ireg::data, 0);
    int top = g.loop_do();
    g.load_rel(ireg::data, 0);
    g.load_rel(ireg::eptr, 0);
    g.add();
    g.store_rel(ireg::data, 0);
    g.int_addi(ireg::eptr, ireg::eptr, 8);
    g.int_addi(ireg::elem, ireg::elem, -1);
    g.cmp_int(ireg::elem, 0u);
    g.loop_until(Cond::eq, true, top);
    g.free_int(ireg::elem);
    g.free_int(ireg::eptr);
    g.free_int(ireg::data);
    auto frag = g.exit();
    std::vector<double> v;
    for (int i = 0; i < 100; ++i) v.push_back(i * 0.1 - 3);
    for (int n : {1, 2, 7, 100}) {
        double out = -1;
        frag->template as<void(double*, const double*, int)>()(&out, v.data(), n);
        double expect = 0;
        for (int i = 0; i < n; ++i) expect += v[static_cast<std::size_t>(i)];
        EXPECT_EQ(out, expect) << n;
    }
}

TYPED_TEST(Fragment, NestedLoopsWithIndexRegisters) {
    // d0 = sum over i = 0..2, j = 0..3 of (i * 10 + j), with the indices as doubles.
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.alloc_int(dim_index(0));
        g.alloc_int(dim_index(1));
        g.load_imm(0);
        g.store_rel(ireg::data, 0);
        g.int_imm(dim_index(0), 0);
        int outer = g.loop_do();
        g.int_imm(dim_index(1), 0);
        int inner = g.loop_do();
        g.load_rel(ireg::data, 0);
        g.load_int(dim_index(0));
        g.load_imm(10);
        g.mul();
        g.load_int(dim_index(1));
        g.add();
        g.add();
        g.store_rel(ireg::data, 0);
        g.int_addi(dim_index(1), dim_index(1), 1);
        g.cmp_int(dim_index(1), 4u);
        g.loop_until(Cond::eq, true, inner);
        g.int_addi(dim_index(0), dim_index(0), 1);
        g.cmp_int(dim_index(0), 3u);
        g.loop_until(Cond::eq, true, outer);
        g.free_int(dim_index(1));
        g.free_int(dim_index(0));
    });
    double d[1] = {-1};
    frag->template as<data_fn>()(d);
    double expect = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) expect += i * 10 + j;
    EXPECT_EQ(d[0], expect);
}

double one(double a) { return a + 0.5; }
double two(double a, double b) { return a * 10 + b; }
double three(double a, double b, double c) { return (a * 10 + b) * 10 + c; }
double four(double a, double b, double c, double d) { return ((a * 10 + b) * 10 + c) * 10 + d; }
double scaled(const double* p, double x, int k) { return p[k] * x; }
int count_positive(double a, double b) { return (a > 0) + (b > 0); }

TYPED_TEST(Fragment, CallsWithOneToFourArguments) {
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.load_rel(ireg::data, 0);
        g.call(one);
        g.store_rel(ireg::data, 32);
        g.load_rel(ireg::data, 0);
        g.load_rel(ireg::data, 8);
        g.call(two);
        g.store_rel(ireg::data, 40);
        g.load_rel(ireg::data, 0);
        g.load_rel(ireg::data, 8);
        g.load_rel(ireg::data, 16);
        g.call(three);
        g.store_rel(ireg::data, 48);
        g.load_rel(ireg::data, 0);
        g.load_rel(ireg::data, 8);
        g.load_rel(ireg::data, 16);
        g.load_rel(ireg::data, 24);
        g.call(four);
        g.store_rel(ireg::data, 56);
        // Integer and pointer arguments beside a double one, and an integer result.
        g.load_imm(2.0);
        g.ptr_add(int_arg(0), ireg::data, ireg::data);  // overwritten below: arguments go last
        g.int_mov(int_arg(0), ireg::data);
        g.int_imm(int_arg(1), 3);
        g.call(scaled);
        g.store_rel(ireg::data, 64);
        g.load_rel(ireg::data, 0);
        g.load_rel(ireg::data, 8);
        g.call(count_positive);
        g.load_int(ireg::ret);
        g.store_rel(ireg::data, 72);
    });
    double d[10] = {1, 2, -3, 4, 0, 0, 0, 0, 0, 0};
    frag->template as<data_fn>()(d);
    EXPECT_EQ(d[4], 1.5);
    EXPECT_EQ(d[5], 12);
    EXPECT_EQ(d[6], 117);
    EXPECT_EQ(d[7], 1174);
    EXPECT_EQ(d[8], 8);
    EXPECT_EQ(d[9], 2);
}

TYPED_TEST(Fragment, VolatileOperandsSurviveCalls) {
    // void f(double* d, double h): d2 = h + (h * d0 + (k + sin(d1))), with k = 7 in a scratch
    // integer register; h arrives in f1, and the call changes f1 and the scratch registers.
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.int_arg_in(ireg::data, 0);
    g.load_arg(0);
    g.load_arg(0);
    g.load_rel(ireg::data, 0);
    g.mul();
    g.int_imm(ireg::t1, 7);
    g.load_int(ireg::t1);
    g.load_rel(ireg::data, 8);
    g.sin();
    g.add();
    g.add();
    g.add();
    g.store_rel(ireg::data, 16);
    g.free_int(ireg::data);
    auto frag = g.exit();
    double d[3] = {3, 0.5, 0};
    frag->template as<void(double*, double)>()(d, 0.25);
    EXPECT_EQ(d[2], 0.25 + (0.25 * 3 + (7 + std::sin(0.5))));
}

TYPED_TEST(Fragment, ManyLiveValuesAcrossACall) {
    // Twenty values live across a call: more than the volatile registers can hold.
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        for (int i = 0; i < 20; ++i) {
            g.load_rel(ireg::data, 8 * i);
            g.load_imm(i + 1);
            g.mul();
        }
        g.load_rel(ireg::data, 0);
        g.cos();
        for (int i = 0; i < 20; ++i) g.add();
        g.store_rel(ireg::data, 160);
    });
    double d[21];
    for (int i = 0; i < 20; ++i) d[i] = i * 0.5 + 1;
    frag->template as<data_fn>()(d);
    double expect = std::cos(d[0]);
    for (int i = 19; i >= 0; --i) expect = d[i] * (i + 1) + expect;
    EXPECT_EQ(d[20], expect);
}

// Computed values waiting while calls are made: more of them than the registers (preserved ones
// included) and the spill slots at the frame's base hold, beside no locals and beside locals that
// take the frame past 32 KB; a local at the far end of those is read after the calls. Every value
// comes back in place.
TYPED_TEST(Fragment, ComputedValuesWaitingAcrossCalls) {
    for (int n : {20, 40, 100})
        for (int locals : {0, 40000}) {
            auto frag = make_data_fn<typename TypeParam::gen>([n, locals](CodeGen& g) {
                const int far = locals ? g.alloc_stk(locals) + locals - 8 : 0;
                if (locals) {
                    g.load_rel(ireg::data, 8);
                    g.store_rel(ireg::frame, far);
                }
                for (int i = 0; i < n; ++i) {
                    g.load_rel(ireg::data, 8 * (i % 20));
                    g.load_imm(i + 1);
                    g.mul();
                    g.eval_stk();
                    if (i % 7 == 6) {
                        g.load_rel(ireg::data, 8);
                        g.sin();
                        g.discard();
                    }
                }
                g.load_rel(ireg::data, 0);
                g.cos();
                for (int i = 0; i < n; ++i) g.add();
                if (locals) {
                    g.load_rel(ireg::frame, far);
                    g.add();
                    g.free_stk(locals);
                }
                g.store_rel(ireg::data, 160);
            });
            double d[21];
            for (int i = 0; i < 20; ++i) d[i] = i * 0.5 + 1;
            frag->template as<data_fn>()(d);
            double expect = std::cos(d[0]);
            for (int i = n - 1; i >= 0; --i) expect = d[i % 20] * (i + 1) + expect;
            if (locals) expect = expect + d[1];
            EXPECT_EQ(bits(d[20]), bits(expect))
                << n << " values, " << locals << " bytes of locals";
        }
}

TYPED_TEST(Fragment, CheckedElementReadGivesTheSignallingNaNOutside) {
    // void f(const double* v, int index, int size_bytes, double* out): the element, or the engine's
    // signalling NaN when the byte offset is not below the size (unsigned, so negative indices too).
    // The offset is index * 8 in 32 bits, so indices are bounded per dimension before this point.
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.alloc_int(ireg::vout);
    g.int_arg_in(ireg::data, 0);
    g.int_arg_in(ireg::t1, 1);
    g.int_arg_in(ireg::t2, 2);
    g.int_arg_in(ireg::vout, 3);
    g.int_shl(ireg::t1, ireg::t1, 3);
    g.cmp_int(ireg::t1, ireg::t2);
    auto s = g.cond_if(Cond::lt, true);
    g.load_idx(ireg::data, ireg::t1);
    g.cond_else(s, true);
    g.load_snan();
    g.cond_end(s, true);
    g.store_rel(ireg::vout, 0);
    g.free_int(ireg::vout);
    g.free_int(ireg::data);
    auto frag = g.exit();
    const double v[5] = {10, 11, 12, 13, 14};
    for (int index : {0, 4, -1, 5, -1000000, 1000000, (1 << 28) - 1}) {
        double out = 0;
        std::feclearexcept(FE_ALL_EXCEPT);
        frag->template as<void(const double*, int, int, double*)>()(v, index, 40, &out);
        if (index >= 0 && index < 5)
            EXPECT_EQ(out, v[index]) << index;
        else
            EXPECT_EQ(bits(out), snan_bits) << index;
        EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "moving the NaN raises nothing " << index;
    }
}

TYPED_TEST(Fragment, IntegerOperations) {
    // void f(int a, int b, int* out): each integer operation of the generator, one result each.
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.alloc_int(ireg::elem);
    g.alloc_int(ireg::eptr);
    g.int_arg_in(ireg::elem, 0);
    g.int_arg_in(ireg::eptr, 1);
    g.int_arg_in(ireg::data, 2);
    ireg a = ireg::elem, b = ireg::eptr, t = ireg::t0;
    int slot = 0;
    auto out = [&] { g.int_store(t, ireg::data, 4 * slot++); };
    g.int_add(t, a, b);
    out();
    g.int_sub(t, a, b);
    out();
    g.int_neg(t, a);
    out();
    g.int_mul(t, a, b);
    out();
    g.int_muli(t, a, -7);
    out();
    g.int_muli(t, a, 100000);
    out();
    g.int_addi(t, a, 0x12345);
    out();
    g.int_addi(t, a, -40000);
    out();
    g.int_shl(t, a, 3);
    out();
    g.int_shr(t, a, 3);
    out();
    g.int_imm(t, -123456789);
    out();
    g.int_mov(t, b);
    out();
    g.ptr_addi(t, ireg::data, 8);
    g.int_load(t, t, 0);
    out();  // reads out[2] (already written)
    // Unsigned comparisons, against a register and against immediates of both sizes.
    for (int k = 0; k < 3; ++k) {
        g.int_imm(t, 0);
        if (k == 0)
            g.cmp_int(a, b);
        else
            g.cmp_int(a, k == 1 ? 40u : 0x12345u);
        auto s = g.cond_if(Cond::lt, true);
        g.int_imm(t, 1);
        g.cond_end(s, false);
        out();
    }
    g.free_int(ireg::eptr);
    g.free_int(ireg::elem);
    g.free_int(ireg::data);
    auto frag = g.exit();
    struct row {
        int a, b;
    };
    const row rows[] = {{5, 3}, {-5, 3}, {0x40000, 70000}, {INT_MIN, -1}, {39, 0x12345}};
    for (const auto& r : rows) {
        int o[16] = {};
        frag->template as<void(int, int, int*)>()(r.a, r.b, o);
        auto ua = static_cast<std::uint32_t>(r.a), ub = static_cast<std::uint32_t>(r.b);
        std::int32_t expect[16] = {static_cast<std::int32_t>(ua + ub),
                                   static_cast<std::int32_t>(ua - ub),
                                   static_cast<std::int32_t>(0u - ua),
                                   static_cast<std::int32_t>(ua * ub),
                                   static_cast<std::int32_t>(ua * static_cast<std::uint32_t>(-7)),
                                   static_cast<std::int32_t>(ua * 100000u),
                                   static_cast<std::int32_t>(ua + 0x12345u),
                                   static_cast<std::int32_t>(ua - 40000u),
                                   static_cast<std::int32_t>(ua << 3),
                                   static_cast<std::int32_t>(ua >> 3),
                                   -123456789,
                                   r.b,
                                   static_cast<std::int32_t>(0u - ua),
                                   ua < ub,
                                   ua < 40u,
                                   ua < 0x12345u};
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(o[k], expect[k]) << "a=" << r.a << " b=" << r.b << " result " << k;
    }
}

double global_in = 2.75;
double global_out = 0;
double* global_ptr = &global_in;

TYPED_TEST(Fragment, AbsoluteAddresses) {
    // Fixed addresses far from the code and the data (through r12 on PowerPC, a 64-bit immediate
    // on x86-64).
    typename TypeParam::gen g;
    g.load_abs(&global_in);
    g.load_imm(2);
    g.mul();
    g.store_abs(&global_out);
    g.ptr_load_abs(ireg::t1, reinterpret_cast<const void* const*>(&global_ptr));
    g.load_rel(ireg::t1, 0);
    g.store_abs(&global_in);
    auto frag = g.exit();
    global_ptr = &global_out;
    frag->template as<void()>()();
    EXPECT_EQ(global_out, 5.5);
    EXPECT_EQ(global_in, 5.5);  // read through the pointer loaded at run time
    global_in = 2.75;
    global_ptr = &global_in;
}

TYPED_TEST(Fragment, EarlyExitRestoresTheCaller) {
    // int f(double* d): when d0 is 0, return 1 at once; otherwise d1 = d0 * 3 and return 2. The
    // function uses preserved registers (the data base and a double held across a call) that the
    // early exit must restore as the normal end does.
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.int_arg_in(ireg::data, 0);
    g.load_rel(ireg::data, 0);
    int h = g.hold();
    g.load_held(h);
    g.call(one);
    g.discard();
    g.int_imm(ireg::ret, 1);
    g.load_held(h);
    g.load_imm(0);
    g.cmp();
    g.exit_when(Cond::eq, true);
    g.load_held(h);
    g.load_imm(3);
    g.mul();
    g.store_rel(ireg::data, 8);
    g.release(h);
    g.int_imm(ireg::ret, 2);
    g.free_int(ireg::data);
    auto frag = g.exit();
    for (double x : {0.0, 4.0}) {
        double d[2] = {x, -1};
        EXPECT_EQ(frag->template as<int(double*)>()(d), x == 0 ? 1 : 2);
        EXPECT_EQ(d[1], x == 0 ? -1 : 12);
    }
}

// Pointers are stored and compared whole: on a 64-bit host a pointer whose low half is zero is not
// taken for null.
TYPED_TEST(Fragment, PointerStoreAndCompare) {
    struct area {
        void* p;
        void* q;
        double is_null;
        double equal;
    };
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.ptr_load(ireg::t1, ireg::data, offsetof(area, p));
        g.ptr_store(ireg::t1, ireg::data, offsetof(area, q));
        g.int_imm(ireg::t2, 0);
        g.cmp_ptr(ireg::t1, ireg::t2);
        CodeGen::State s = g.cond_if(Cond::eq, true);
        g.load_imm(1);
        g.cond_else(s, true);
        g.load_imm(0);
        g.cond_end(s, true);
        g.store_rel(ireg::data, offsetof(area, is_null));
        g.ptr_load(ireg::t2, ireg::data, offsetof(area, q));
        g.ptr_load(ireg::t1, ireg::data, offsetof(area, p));
        g.cmp_ptr(ireg::t2, ireg::t1);
        CodeGen::State e = g.cond_if(Cond::eq, true);
        g.load_imm(1);
        g.cond_else(e, true);
        g.load_imm(0);
        g.cond_end(e, true);
        g.store_rel(ireg::data, offsetof(area, equal));
    });
    const std::uintptr_t high =
        sizeof(void*) == 8 ? std::uintptr_t(1) << (4 * sizeof(void*)) : 0x10000;
    struct row {
        const char* name;
        std::uintptr_t p;
        double is_null;
    };
    const row rows[] = {{"null", 0, 1}, {"low half zero", high, 0}, {"ordinary", 0x12345678, 0}};
    for (const row& r : rows) {
        area a{reinterpret_cast<void*>(r.p), reinterpret_cast<void*>(std::uintptr_t(8)), -1, -1};
        frag->template as<void(area*)>()(&a);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.q), r.p) << r.name;
        EXPECT_EQ(a.is_null, r.is_null) << r.name;
        EXPECT_EQ(a.equal, 1) << r.name;
    }
}

exptr num_(double v) { return std::make_unique<cnode>(v); }
exptr letter(int d) { return std::make_unique<fnode_index>(d); }
template <class N>
exptr bin(exptr a, exptr b) {
    return std::make_unique<N>(-1, -1, std::move(a), std::move(b));
}

// int f(int i, int j): the index expression's integer value, with i and j in the registers of the
// first two dimension letters. It must be what the interpreter's conversion of the double value
// gives (round_int: nearest, saturated, INT_MIN for NaN), with the invalid flag exactly where that
// conversion raises it: the integer forms compute in 64 bits and saturate alike.
TYPED_TEST(Fragment, IndexExpressions) {
    struct row {
        const char* name;
        exptr e;
        double (*value)(double, double);
    };
    row rows[] = {
        {"i + 1", bin<fnode_add>(letter(0), num_(1)), [](double i, double) { return i + 1; }},
        {"5 - i", bin<fnode_sub>(num_(5), letter(0)), [](double i, double) { return 5 - i; }},
        {"-i", std::make_unique<fnode_neg>(-1, -1, letter(0)), [](double i, double) { return -i; }},
        {"i * j - 3", bin<fnode_sub>(bin<fnode_mul>(letter(0), letter(1)), num_(3)),
         [](double i, double j) { return i * j - 3; }},
        {"(i + 1) * (j + 1)",
         bin<fnode_mul>(bin<fnode_add>(letter(0), num_(1)), bin<fnode_add>(letter(1), num_(1))),
         [](double i, double j) { return (i + 1) * (j + 1); }},
        {"i / 2 (ties to even)", bin<fnode_div>(letter(0), num_(2)),
         [](double i, double) { return i / 2; }},
        {"i * 1000000000", bin<fnode_mul>(letter(0), num_(1000000000)),
         [](double i, double) { return i * 1000000000; }},
        {"2147483647 + i", bin<fnode_add>(num_(2147483647), letter(0)),
         [](double i, double) { return 2147483647 + i; }},
        {"i - j - 2147483647",
         bin<fnode_sub>(bin<fnode_sub>(letter(0), letter(1)), num_(2147483647)),
         [](double i, double j) { return i - j - 2147483647; }},
        {"i * 4294967296 - j",
         bin<fnode_sub>(bin<fnode_mul>(letter(0), num_(4294967296.0)), letter(1)),
         [](double i, double j) { return i * 4294967296.0 - j; }},
        {"i * j * i (double path)", bin<fnode_mul>(bin<fnode_mul>(letter(0), letter(1)), letter(0)),
         [](double i, double j) { return i * j * i; }},
    };
    const int is[] = {0, 1, 5, -3, 7, INT_MAX, INT_MIN, INT_MAX - 1, -65536};
    const int js[] = {0, 2, -4, INT_MAX, INT_MIN};
    for (auto& r : rows) {
        typename TypeParam::gen g;
        g.alloc_int(dim_index(0));
        g.alloc_int(dim_index(1));
        g.int_arg_in(dim_index(0), 0);
        g.int_arg_in(dim_index(1), 1);
        g.eval_int(*r.e, ireg::ret);
        g.free_int(dim_index(1));
        g.free_int(dim_index(0));
        auto frag = g.exit();
        for (int i : is) {
            for (int j : js) {
                std::feclearexcept(FE_ALL_EXCEPT);
                const int want = round_int(r.value(i, j));
                const bool want_invalid = std::fetestexcept(FE_INVALID) != 0;
                std::feclearexcept(FE_ALL_EXCEPT);
                const int got = frag->template as<int(int, int)>()(i, j);
                const bool got_invalid = std::fetestexcept(FE_INVALID) != 0;
                std::feclearexcept(FE_ALL_EXCEPT);
                EXPECT_EQ(got, want) << r.name << " i=" << i << " j=" << j;
                EXPECT_EQ(got_invalid, want_invalid) << r.name << " i=" << i << " j=" << j;
            }
        }
    }
}

void raise_division_by_zero() {
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;
    (void)r;
    std::fesetround(FE_UPWARD);
}

TYPED_TEST(Fragment, FloatingPointStatusSavedAroundACall) {
    for (bool guarded : {true, false}) {
        typename TypeParam::gen g;
        int env = guarded ? g.push_env() : 0;
        g.call(raise_division_by_zero);
        if (guarded) g.pop_env(env);
        auto frag = g.exit();
        std::feclearexcept(FE_ALL_EXCEPT);
        frag->template as<void()>()();
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO) != 0, !guarded);
        // Unguarded, the rounding mode the callee set stays in force.
        EXPECT_EQ(std::fegetround() == FE_TONEAREST, guarded)
            << (guarded ? "guarded" : "unguarded");
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
}

// Conditional and loop bodies far longer than a short conditional branch reaches (32 KB on
// PowerPC): the branches around them must still land, forwards and backwards.
TYPED_TEST(Fragment, LongConditionalAndLoopBodies) {
    const int n = 6000;  // increments per body: well over 8192 PowerPC words
    auto bump = [](CodeGen& g, int disp) {
        g.load_rel(ireg::data, disp);
        g.load_imm(1);
        g.add();
        g.store_rel(ireg::data, disp);
    };
    // d1 += n when d0 is not 0; d3 = IF d0 THEN (d1 after n more) ELSE -1; then a loop of d4 rounds
    // that adds n to d2 each round.
    auto frag = make_data_fn<typename TypeParam::gen>([&](CodeGen& g) {
        g.alloc_int(ireg::elem);
        g.load_rel(ireg::data, 0);
        auto s = g.cond_test();
        for (int k = 0; k < n; ++k) bump(g, 8);
        g.cond_end(s, false);
        g.load_rel(ireg::data, 0);
        auto v = g.cond_test();
        for (int k = 0; k < n; ++k) bump(g, 8);
        g.load_rel(ireg::data, 8);
        g.cond_else(v, true);
        g.load_imm(-1);
        g.cond_end(v, true);
        g.store_rel(ireg::data, 24);
        g.load_rel(ireg::data, 32);
        g.store_int(ireg::elem);
        int top = g.loop_do();
        for (int k = 0; k < n; ++k) bump(g, 16);
        g.int_addi(ireg::elem, ireg::elem, -1);
        g.cmp_int(ireg::elem, 0u);
        g.loop_until(Cond::eq, true, top);
        g.free_int(ireg::elem);
    });
    for (double c : {0.0, 1.0}) {
        double d[5] = {c, 0, 0, 0, 3};
        frag->template as<data_fn>()(d);
        EXPECT_EQ(d[1], c != 0 ? 2.0 * n : 0) << c;
        EXPECT_EQ(d[3], c != 0 ? 2.0 * n : -1) << c;
        EXPECT_EQ(d[2], 3.0 * n) << c;
    }
}

// Negation and absolute value change only the sign bit, as the interpreter's do: a signalling NaN
// keeps its payload and raises nothing, however many values are live in registers around it.
TYPED_TEST(Fragment, SignOperationsOnTheSignallingNaNRaiseNothing) {
    // d[0] holds the signalling NaN, d[1] = 2; results from d[2] on.
    struct row {
        const char* name;
        int live;          // values loaded (and kept) before the operation
        bool from_branch;  // the operand is the value of a conditional
    };
    const row rows[] = {
        {"alone", 0, false},
        {"one value live", 1, false},
        {"seven values live", 7, false},
        {"registers spilled", 12, false},
        {"from a conditional", 0, true},
        {"from a conditional, values live", 3, true},
    };
    for (const row& r : rows)
        for (bool negate : {true, false}) {
            auto frag = make_data_fn<typename TypeParam::gen>([&](CodeGen& g) {
                for (int k = 0; k < r.live; ++k) {
                    g.load_rel(ireg::data, 8);
                    g.load_imm(k + 1.0);
                    g.add();
                }
                if (r.from_branch) {
                    g.load_rel(ireg::data, 8);
                    auto s = g.cond_test();
                    g.load_rel(ireg::data, 0);
                    g.cond_else(s, true);
                    g.load_imm(5);
                    g.cond_end(s, true);
                } else {
                    g.load_rel(ireg::data, 0);
                }
                if (negate)
                    g.neg();
                else
                    g.abs();
                g.store_rel(ireg::data, 16);
                for (int k = 0; k < r.live; ++k) g.store_rel(ireg::data, 24 + 8 * k);
            });
            double d[3 + 12];
            d[0] = _snan_d();
            d[1] = 2;
            std::feclearexcept(FE_ALL_EXCEPT);
            frag->template as<data_fn>()(d);
            const bool invalid = std::fetestexcept(FE_INVALID) != 0;
            std::feclearexcept(FE_ALL_EXCEPT);
            const std::uint64_t want = negate ? snan_bits ^ 0x8000000000000000u : snan_bits;
            EXPECT_EQ(bits(d[2]), want) << r.name << (negate ? " neg" : " abs");
            EXPECT_FALSE(invalid) << r.name << (negate ? " neg" : " abs");
            for (int k = 0; k < r.live; ++k)
                EXPECT_EQ(d[3 + k], 2.0 + (r.live - k)) << r.name << " live value " << k;
        }
}

TYPED_TEST(Fragment, FaultingConstantsRaiseAtRunTime) {
    // 1/0 and sqrt(-1) over constants are not folded: running the code raises the flags.
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        g.load_imm(1);
        g.load_imm(0);
        g.div();
        g.store_rel(ireg::data, 0);
        g.load_imm(-1);
        g.sqrt();
        g.store_rel(ireg::data, 8);
    });
    std::feclearexcept(FE_ALL_EXCEPT);
    double d[2];
    frag->template as<data_fn>()(d);
    EXPECT_EQ(d[0], inf);
    EXPECT_TRUE(std::isnan(d[1]));
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_TRUE(std::fetestexcept(FE_INVALID));
    std::feclearexcept(FE_ALL_EXCEPT);
}

TYPED_TEST(Fragment, StackSlotsAndLargeDisplacements) {
    // A local slot round trip, and data beyond 32 KB from its base.
    auto frag = make_data_fn<typename TypeParam::gen>([](CodeGen& g) {
        int slot = g.alloc_stk(16);
        g.load_rel(ireg::data, 0);
        g.store_rel(ireg::frame, slot + 8);
        g.load_rel(ireg::frame, slot + 8);
        g.load_imm(1);
        g.add();
        g.store_rel(ireg::data, 40000);
        g.free_stk(16);
    });
    std::vector<double> d(5001, 0.0);
    d[0] = 41;
    frag->template as<data_fn>()(d.data());
    EXPECT_EQ(d[5000], 42);
}

// An index d[0] / 2 whose integer attempt fails after emitting an instruction.
struct half_index final : enode {
    half_index() : enode(-1, 0) {}
    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override { return 0; }
    exptr clone() const override { return std::make_unique<half_index>(*this); }
    bool gen_eval_int(CodeGen& g, OpLoc&) override {
        g.int_imm(ireg::t0, 12345);
        return false;
    }
    void gen_eval(CodeGen& g) override {
        g.load_rel(ireg::data, 0);
        g.load_imm(2);
        g.div();
    }
};

TYPED_TEST(Fragment, IndexFallsBackToDoubleConversion) {
    typename TypeParam::gen g;
    g.alloc_int(ireg::data);
    g.int_arg_in(ireg::data, 0);
    half_index e;
    g.eval_int(e, ireg::ret);
    g.free_int(ireg::data);
    auto frag = g.exit();
    for (double x : {5.0, 7.0, -3.0}) {
        double d[1] = {x};
        EXPECT_EQ(frag->template as<int(double*)>()(d), static_cast<int>(std::nearbyint(x / 2)))
            << x;
    }
}

}  // namespace

#endif
