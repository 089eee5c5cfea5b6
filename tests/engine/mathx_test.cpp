#include "engine/mathx.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/builtin.h"
#include "engine/enode.h"
#include "engine/flavour.h"
#include "engine/fpex.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::inf;
using test::qnan;

// Distance in units in the last place of the reference.
double ulps(double got, double ref) {
    if (got == ref) return 0;
    const double a = std::fabs(ref);
    return std::fabs(got - ref) / (std::nextafter(a, inf) - a);
}

// Points spread geometrically over [lo, hi].
template <class F>
void over(double lo, double hi, int n, F f) {
    for (int i = 0; i <= n; ++i) f(std::min(hi, lo * std::pow(hi / lo, double(i) / n)));
}

// The approximation's published bound: fractional error of erfc below 1.2e-7 wherever erfc is a
// normal number, checked against the C library; erf then has an absolute error below 1.2e-7.
TEST(Mathx, ErfcWithinPublishedBound) {
    for (double x = 0; x <= 26; x += 0.0007) {
        const double ref = std::erfc(x);
        ASSERT_LE(std::fabs(mathx::erfc(x) - ref), 1.2e-7 * ref) << "erfc(" << x << ")";
        ASSERT_LE(std::fabs(mathx::erf(x) - std::erf(x)), 1.2e-7) << "erf(" << x << ")";
        ASSERT_LE(std::fabs(mathx::erf(-x) - std::erf(-x)), 1.2e-7) << "erf(" << -x << ")";
        // 2 - erfc(|x|) also rounds to the spacing of doubles near 2.
        ASSERT_LE(std::fabs(mathx::erfc(-x) - std::erfc(-x)), 1.2e-7 * ref + 2.3e-16)
            << "erfc(" << -x << ")";
    }
}

TEST(Mathx, ErfKnownValuesAndSymmetry) {
    // The fit is not exact at 0: erfc(0) = 1.00000003.
    EXPECT_NEAR(mathx::erf(0), -3.0e-8, 1e-15);
    EXPECT_NEAR(mathx::erfc(0), 1.00000003, 1e-15);
    EXPECT_NEAR(mathx::erf(1), 0.84270079, 5e-9);
    EXPECT_NEAR(mathx::erfc(1), 0.15729921, 5e-9);
    for (double x : {1e-300, 1e-8, 0.25, 1.0, 2.5, 7.0, 30.0, 1e200}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(mathx::erf(-x), -mathx::erf(x));
        EXPECT_EQ(mathx::erfc(-x), 2.0 - mathx::erfc(x));
        EXPECT_NEAR(mathx::erf(x) + mathx::erfc(x), 1.0, 2.3e-16);
    }
}

struct edge_row {
    const char* name;
    double (*f)(double);
    double x;
    double expect;  // NaN: a NaN is expected
    bool invalid;   // the invalid-operation flag is expected
    bool divzero;   // the divide-by-zero flag is expected
};

// Infinities, NaNs and the ends of the domains, with the flags a run's check would see. Huge
// finite arguments must not overflow in an intermediate square.
TEST(Mathx, EdgesAndFlags) {
    const edge_row rows[] = {
        {"erf(+inf)", mathx::erf, inf, 1.0, false, false},
        {"erf(-inf)", mathx::erf, -inf, -1.0, false, false},
        {"erf(1e300)", mathx::erf, 1e300, 1.0, false, false},
        {"erfc(1e300)", mathx::erfc, 1e300, 0.0, false, false},
        {"erfc(-1e300)", mathx::erfc, -1e300, 2.0, false, false},
        {"erf(nan)", mathx::erf, qnan, qnan, false, false},
        {"erfc(nan)", mathx::erfc, qnan, qnan, false, false},
        {"asinh(+inf)", mathx::asinh, inf, inf, false, false},
        {"asinh(-inf)", mathx::asinh, -inf, -inf, false, false},
        {"asinh(nan)", mathx::asinh, qnan, qnan, false, false},
        {"acosh(1)", mathx::acosh, 1.0, 0.0, false, false},
        {"acosh(+inf)", mathx::acosh, inf, inf, false, false},
        {"acosh(0.5)", mathx::acosh, 0.5, qnan, true, false},
        {"acosh(-inf)", mathx::acosh, -inf, qnan, true, false},
        {"acosh(-1)", mathx::acosh, -1.0, qnan, true, false},
        {"acosh(-1e10)", mathx::acosh, -1e10, qnan, true, false},
        {"acosh(-1e200)", mathx::acosh, -1e200, qnan, true, false},
        {"atanh(0)", mathx::atanh, 0.0, 0.0, false, false},
        {"atanh(1)", mathx::atanh, 1.0, inf, false, true},
        {"atanh(-1)", mathx::atanh, -1.0, -inf, false, true},
        {"atanh(2)", mathx::atanh, 2.0, qnan, true, false},
    };
    for (const edge_row& r : rows) {
        SCOPED_TRACE(r.name);
        fpex::reset();
        const double got = r.f(r.x);
        const fpex flags;
        if (std::isnan(r.expect))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, r.expect);
        EXPECT_EQ(flags.invalid(), r.invalid);
        EXPECT_EQ(flags.zerodiv(), r.divzero);
        EXPECT_FALSE(flags.overflow());
    }
    fpex::reset();
}

struct range_row {
    const char* name;
    double (*mine)(double);
    double (*ref)(double);
    double lo, hi;
    double max_ulps;
    bool odd;
};

// The inverse hyperbolic functions against the C library, over their whole domains (acosh just
// above 1 as a function of the distance from 1), and their symmetry.
TEST(Mathx, InverseHyperbolicAgainstCLibrary) {
    const range_row rows[] = {
        {"asinh subnormal", mathx::asinh, ::asinh, 4.9e-324, 2.3e-308, 0, true},
        {"asinh small", mathx::asinh, ::asinh, 2.3e-308, 0.5, 3, true},
        {"asinh", mathx::asinh, ::asinh, 0.5, 1e6, 3, true},
        {"asinh large", mathx::asinh, ::asinh, 1e6, 1.7e308, 2, true},
        {"acosh just above 1", +[](double d) { return mathx::acosh(1 + d); },
         +[](double d) { return ::acosh(1 + d); }, 2.3e-16, 0.25, 3, false},
        {"acosh", mathx::acosh, ::acosh, 1.25, 1.7e308, 3, false},
        {"atanh subnormal", mathx::atanh, ::atanh, 4.9e-324, 2.3e-308, 0, true},
        {"atanh small", mathx::atanh, ::atanh, 2.3e-308, 0.5, 3, true},
        {"atanh", mathx::atanh, ::atanh, 0.5, 1 - 1e-9, 3, true},
        {"atanh just below 1", +[](double d) { return mathx::atanh(1 - d); },
         +[](double d) { return ::atanh(1 - d); }, 1.2e-16, 0.5, 3, false},
    };
    for (const range_row& r : rows) {
        SCOPED_TRACE(r.name);
        over(r.lo, r.hi, 50000, [&](double x) {
            const double got = r.mine(x), ref = r.ref(x);
            ASSERT_LE(ulps(got, ref), r.max_ulps) << x << ": " << got << " vs " << ref;
            if (r.odd) {
                ASSERT_TRUE(test::same_bits(r.mine(-x), -got)) << "odd at " << x;
            }
        });
    }
}

// The logarithmic forms rewritten for x >= 1 as ln x + ln(1 + sqrt(1 +- 1/x^2)), which square
// nothing that could overflow, in long double: its extra bits (eleven or more, whatever the
// target's format) make them a reference for a double's last bit.
long double ref_asinh(long double x) {
    return std::log(x) + std::log(1 + std::sqrt(1 + 1 / (x * x)));
}
long double ref_acosh(long double x) {
    return std::log(x) + std::log(1 + std::sqrt(1 - 1 / (x * x)));
}

// Distance of got from the exact reference in units in the last place of the double nearest it.
double ulps_ld(double got, long double ref) {
    const double r = std::fabs(static_cast<double>(ref));
    return static_cast<double>(std::fabs(got - ref) / (std::nextafter(r, inf) - r));
}

struct exact_row {
    double x;
    long double value;  // the function of x to 50 digits (more than any long double holds)
};

// Against values computed to 50 digits at the double arguments: near 0 (down to the subnormals,
// where asinh and atanh are x itself), near 1 for acosh and atanh, where the forms change, and far
// out. Within two units in the last place; asinh and atanh odd to the bit, also at -0.
TEST(Mathx, InverseHyperbolicAgainstFiftyDigits) {
    const exact_row asinh_rows[] = {
        {0x1p-1074, 4.9406564584124654417656879286822137236505980261432e-324L},
        {1e-310, 9.9999999999999694493275028976919693605773152470381e-311L},
        {1e-200, 9.9999999999999998210026239908275959605441178928975e-201L},
        {1e-17, 1.0000000000000000715424240546219244918613895182566e-17L},
        {1e-10, 1.0000000000000000364305306488310749123167269123555e-10L},
        {1e-8, 1.0000000000000000042558941634618057125319259161975e-8L},
        {1e-6, 9.9999999999983328808144523424221796298966910005658e-7L},
        {1e-4, 9.9999999833333338875506907294109415519364100294086e-5L},
        {0.5, 4.8121182505960344749775891342436842313518433438566e-1L},
        {1, 8.8137358701954302523260932497979230902816032826164e-1L},
        {1.5, 1.194763217287109304111930828519090523536162075153L},
        {0x1.fffffffffffffp0, 1.4436354751788102431919106103821809764482181797529L},
        {2, 1.443635475178810342493276740273105269405553003157L},
        {1e8, 1.911382792451231080656116375893308929138431204339e+1L},
        {1e300, 6.9146867507877365056731942878197185771873549057585e+2L},
    };
    const exact_row acosh_rows[] = {
        {1, 0.0L},
        {0x1.0000000000001p0, 2.1073424255447015503547803751828000883925425386993e-8L},
        {1.0000000001, 1.4142136208675861354593558234960067843006275524602e-5L},
        {1.00000001, 1.4142135568971628176865064020874293528314537418982e-4L},
        {1.0001, 1.4142017775251545497672384094020568964484674701478e-2L},
        {1.5, 9.6242365011920689499551782684873684627036866877132e-1L},
        {0x1.fffffffffffffp0, 1.3169578969248165804275339217370304353253944956352L},
        {2, 1.3169578969248167086250463473079684440269819714675L},
        {1e8, 1.911382792451231075656116375893308929138431204339e+1L},
        {1e300, 6.9146867507877365056731942878197185771873549057585e+2L},
    };
    const exact_row atanh_rows[] = {
        {0x1p-1074, 4.9406564584124654417656879286822137236505980261432e-324L},
        {1e-310, 9.9999999999999694493275028976919693605773152470381e-311L},
        {1e-200, 9.9999999999999998210026239908275959605441178928975e-201L},
        {1e-17, 1.0000000000000000715424240546219245418613895182566e-17L},
        {1e-10, 1.000000000000000036435530648831074912863222372088e-10L},
        {1e-8, 1.0000000000000000542558941634618101009160504354688e-8L},
        {1e-6, 1.0000000000003332880814453591743401309159702087266e-6L},
        {1e-4, 1.0000000033333334012550699792671383154833575805507e-4L},
        {0.25, 2.5541281188299534160275704815183096743905539822288e-1L},
        {0.5, 5.4930614433405484569762261846126285232374527891137e-1L},
        {0.75, 9.7295507452765665255267637172158986481854236479093e-1L},
        {0x1.fffffffffffffp-1, 1.8714973875118523326509691663741853057075734170562e+1L},
    };
    struct function {
        const char* name;
        double (*f)(double);
        const exact_row* rows;
        size_t n;
        bool odd;
    };
    const function functions[] = {
        {"asinh", mathx::asinh, asinh_rows, std::size(asinh_rows), true},
        {"acosh", mathx::acosh, acosh_rows, std::size(acosh_rows), false},
        {"atanh", mathx::atanh, atanh_rows, std::size(atanh_rows), true},
    };
    for (const function& fn : functions) {
        for (const exact_row& r : std::span(fn.rows, fn.n)) {
            const double got = fn.f(r.x);
            EXPECT_LE(ulps_ld(got, r.value), 2.0)
                << fn.name << "(" << test::show(r.x) << ") = " << got;
            if (fn.odd) {
                EXPECT_TRUE(test::same_bits(fn.f(-r.x), -got)) << fn.name << "(" << -r.x << ")";
            }
        }
        if (!fn.odd) continue;
        // The sign of zero, and the smallest arguments give themselves back.
        EXPECT_TRUE(test::same_bits(fn.f(0.0), 0.0)) << fn.name;
        EXPECT_TRUE(test::same_bits(fn.f(-0.0), -0.0)) << fn.name;
        EXPECT_EQ(fn.f(0x1p-1074), 0x1p-1074) << fn.name;
        EXPECT_EQ(fn.f(-1e-300), -1e-300) << fn.name;
    }
}

// Around 2^512 (about 1.34e154), where the square in the logarithmic forms overflows. Below it the
// forms are ln(2|x|) rounded once, which the C library's logarithm gets within 0.52 of a unit in
// the last place; from it on ln|x| + ln 2 rounds twice and may be a unit off. Both signs of asinh.
TEST(Mathx, InverseHyperbolicAroundTheOverflowOfTheSquare) {
    constexpr double limit = 0x1p512;
    std::vector<double> xs;
    over(1e148, 1e157, 200000, [&](double x) { xs.push_back(x); });
    double up = limit, down = limit;
    for (int i = 0; i < 20; ++i) {
        xs.push_back(up);
        up = std::nextafter(up, inf);
        down = std::nextafter(down, 0.0);
        xs.push_back(down);
    }
    for (double x : xs) {
        const double bound = x < limit ? 0.52 : 1.0;
        const double s = mathx::asinh(x), c = mathx::acosh(x);
        ASSERT_LE(ulps_ld(s, ref_asinh(x)), bound) << "asinh(" << test::show(x) << ") = " << s;
        ASSERT_TRUE(test::same_bits(mathx::asinh(-x), -s)) << "asinh(" << -x << ")";
        ASSERT_LE(ulps_ld(c, ref_acosh(x)), bound) << "acosh(" << test::show(x) << ") = " << c;
    }
    EXPECT_EQ(mathx::asinh(2e152), static_cast<double>(ref_asinh(2e152)));
}

TEST(Mathx, InverseHyperbolicIdentities) {
    EXPECT_EQ(mathx::asinh(-2), -mathx::asinh(2));
    EXPECT_EQ(mathx::acosh(1), 0.0);
    EXPECT_NEAR(mathx::atanh(0.5), 0.5 * std::log(3.0), 1.2e-16);
    // Round trips through the forward functions.
    for (double x : {0.75, 1.5, 10.0, 1e5}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(std::sinh(mathx::asinh(x)) / x, 1.0, 1e-14);
        EXPECT_NEAR(std::cosh(mathx::acosh(x + 1)) / (x + 1), 1.0, 1e-14);
    }
    for (double x : {0.1, 0.5, 0.9, 0.999}) EXPECT_NEAR(std::tanh(mathx::atanh(x)), x, 1e-15) << x;
}

// The built-in functions of the library flavour call these functions, those of the desktop
// flavour the C library's.
TEST(Mathx, BuiltinsOfEachFlavour) {
    struct row {
        const char* builtin;
        double (*own)(double);
        double (*clib)(double);
    };
    const row rows[] = {
        {"erf", mathx::erf, ::erf},         {"erfc", mathx::erfc, ::erfc},
        {"arcsinh", mathx::asinh, ::asinh}, {"arccosh", mathx::acosh, ::acosh},
        {"arctanh", mathx::atanh, ::atanh},
    };
    for (const row& r : rows) {
        const builtin* b = bftable().find(r.builtin);
        ASSERT_NE(b, nullptr) << r.builtin;
        for (double x : {0.0, 0.3, 1.0, 1.7, -0.6, -2.0}) {
            std::vector<exptr> args;
            args.push_back(std::make_unique<cnode>(x));
            const double got = b->new_fnode(std::move(args), 0, 1)->eval();
            const double want = kalvex_build ? r.own(x) : r.clib(x);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << r.builtin << "(" << x << ")";
            } else {
                EXPECT_EQ(got, want) << r.builtin << "(" << x << ")";
            }
        }
    }
    std::vector<exptr> args;
    args.push_back(std::make_unique<cnode>(0.0));
    EXPECT_EQ(bftable().find("erf")->new_fnode(std::move(args), 0, 1)->eval() != 0, kalvex_build);
}

}  // namespace
}  // namespace tolvane
