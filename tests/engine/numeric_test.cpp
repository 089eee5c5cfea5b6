/*
 * Tests for the numeric helpers. They pin the exact bit patterns of the special constants and
 * check that the signalling NaN raises invalid only when arithmetic uses it. They check that
 * round_int rounds by the current mode, ties to even, saturates, and reports the right flags.
 * gammln is compared against two independent references, and fpenv is shown to restore both flags
 * and rounding mode. Each test that inspects flags clears them with fpex::reset first and again at
 * the end, so no flag state leaks into the next test.
 */
#include "engine/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/fpex.h"

namespace tolvane {
namespace {

TEST(Numeric, ConstantBits) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(_inf()), 0x7F800000u);
    // Exponent all ones with only the lowest mantissa bit set: a NaN whose quiet bit is clear, so
    // a signalling one.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(_snan()), 0x7F800001u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(_pi()), 0x400921FB54442D18u);
    EXPECT_EQ(_pi(), M_PI);
    // The double is the float widened exactly: the float's payload moves up by 52 - 23 bits.
    EXPECT_EQ(snan_bits, 0x7FF0000000000000u | (std::uint64_t{1} << 29));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(_snan_d()), snan_bits);
    // is_snan_d must tell the signalling kind apart from the library's quiet NaN, which has the
    // quiet bit set.
    EXPECT_TRUE(is_snan_d(_snan_d()));
    EXPECT_FALSE(is_snan_d(std::numeric_limits<double>::quiet_NaN()));
}

TEST(Numeric, BadValueSignals) {
    // volatile keeps the additions below at run time, so the flags are raised while the test runs
    // and are not folded away at compile time.
    volatile double bad = _snan_d();
    EXPECT_TRUE(std::isnan(bad));
    // Bit 51 is the top mantissa bit of a double; loading and copying the value must not set it.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(double{bad}) & (std::uint64_t{1} << 51), 0u)
        << "quiet bit must be clear";
    // Flags are cleared first so only the arithmetic below can raise invalid.
    fpex::reset();
    volatile double q = std::numeric_limits<double>::quiet_NaN();
    volatile double r = q + 1.0;
    (void)r;
    EXPECT_FALSE(fpex().invalid()) << "a quiet NaN raises nothing";
    r = bad + 1.0;
    EXPECT_TRUE(fpex().invalid()) << "using the bad value raises invalid";
    fpex::reset();
}

// One row for round_int: the input, the expected int, and whether the invalid and inexact flags
// must be raised afterwards.
struct RoundCase {
    const char* name;
    double x;
    int want;
    bool invalid;
    bool inexact;
};

TEST(Numeric, RoundIntNearestEven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Ties go to the even neighbour; out-of-range values saturate to INT_MAX or INT_MIN with only
    // invalid raised; NaN of either sign gives INT_MIN. For 2147483647.5 the tie rounds to
    // 2147483648, which does not fit, so invalid and no inexact; -2147483648.5 rounds to the even
    // -2147483648, which fits, so only inexact.
    const RoundCase cases[] = {
        {"zero", 0.0, 0, false, false},
        {"minus zero", -0.0, 0, false, false},
        {"exact", 17.0, 17, false, false},
        {"tie 0.5 to even", 0.5, 0, false, true},
        {"tie 1.5 to even", 1.5, 2, false, true},
        {"tie 2.5 to even", 2.5, 2, false, true},
        {"tie 3.5 to even", 3.5, 4, false, true},
        {"tie -2.5 to even", -2.5, -2, false, true},
        {"tie -0.5 to even", -0.5, 0, false, true},
        {"below half", 2.4999999999999996, 2, false, true},
        {"above half", -7.6, -8, false, true},
        {"largest int", 2147483647.0, INT_MAX, false, false},
        {"rounds down to largest", 2147483647.4, INT_MAX, false, true},
        {"rounds up past largest", 2147483647.5, INT_MAX, true, false},
        {"smallest int", -2147483648.0, INT_MIN, false, false},
        {"tie to even smallest", -2147483648.5, INT_MIN, false, true},
        {"below smallest", -2147483649.0, INT_MIN, true, false},
        {"huge", 1e300, INT_MAX, true, false},
        {"minus huge", -1e300, INT_MIN, true, false},
        {"infinity", inf, INT_MAX, true, false},
        {"minus infinity", -inf, INT_MIN, true, false},
        {"quiet NaN", nan, INT_MIN, true, false},
        {"negative quiet NaN", -nan, INT_MIN, true, false},
        {"signalling NaN", _snan_d(), INT_MIN, true, false},
    };
    for (const RoundCase& c : cases) {
        // Reset per case so each row's flags come from its own conversion alone.
        fpex::reset();
        volatile double x = c.x;
        EXPECT_EQ(round_int(x), c.want) << c.name;
        const fpex f;
        EXPECT_EQ(f.invalid(), c.invalid) << c.name;
        EXPECT_EQ(f.inexact(), c.inexact) << c.name;
        // No input, not even 1e300 or infinity, may raise overflow or divide-by-zero.
        EXPECT_FALSE(f.overflow() || f.zerodiv()) << c.name;
    }
    fpex::reset();
}

TEST(Numeric, RoundIntFollowsRoundingMode) {
    struct Case {
        const char* name;
        int mode;
        double x;
        int want;
    };
    // round_int follows the current mode: 2147483646.5 upward is 2147483647, exactly INT_MAX,
    // while 2147483647.1 upward is 2147483648 and saturates.
    const Case cases[] = {
        {"upward", FE_UPWARD, 2.1, 3},
        {"upward negative", FE_UPWARD, -2.9, -2},
        {"downward", FE_DOWNWARD, -2.1, -3},
        {"downward positive", FE_DOWNWARD, 2.9, 2},
        {"toward zero", FE_TOWARDZERO, -2.9, -2},
        {"toward zero positive", FE_TOWARDZERO, 2.9, 2},
        {"upward saturates", FE_UPWARD, 2147483646.5, INT_MAX},
        {"upward past largest", FE_UPWARD, 2147483647.1, INT_MAX},
        {"downward smallest", FE_DOWNWARD, -2147483647.5, INT_MIN},
    };
    fpenv saved;
    for (const Case& c : cases) {
        ASSERT_EQ(std::fesetround(c.mode), 0) << c.name;
        volatile double x = c.x;
        EXPECT_EQ(round_int(x), c.want) << c.name;
    }
    // Restored so later tests run in round-to-nearest; the check below confirms it.
    saved.restore();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(Numeric, Gammln) {
    // Γ(1) = Γ(2) = 1, so both logs are 0; Γ(1/2) = √π.
    EXPECT_NEAR(gammln(1), 0, 1e-10);
    EXPECT_NEAR(gammln(2), 0, 1e-10);
    EXPECT_NEAR(gammln(0.5), std::log(std::sqrt(M_PI)), 1e-10);
    // ln((n - 1)!) from a product, and the C library's lgamma, as independent references.
    double fact = 1;
    // fact holds (n - 1)! at each step (1, 1, 2, 6, ...) because the product starts multiplying
    // only at n = 2. The tolerance becomes relative once the expected value passes 1.
    for (int n = 1; n <= 20; ++n) {
        if (n > 1) fact *= n - 1;
        const double want = std::log(fact);
        EXPECT_NEAR(gammln(n), want, 1e-10 * std::max(1.0, want)) << "n = " << n;
    }
    for (double x : {1e-3, 0.1, 0.7, 1.3, 3.7, 12.25, 100.5, 1e4, 1e7}) {
        const double want = std::lgamma(x);
        EXPECT_NEAR(gammln(x), want, 2e-10 * std::max(1.0, std::fabs(want))) << "x = " << x;
    }
    fpex::reset();
    // Zero is a pole: the result must not be finite, and some floating-point flag must be raised.
    volatile double z = 0;
    EXPECT_FALSE(std::isfinite(gammln(z)));
    EXPECT_TRUE(fpex().any());
    fpex::reset();
}

TEST(Numeric, FpenvRestoresFlagsAndRoundingMode) {
    fpex::reset();
    volatile double zero = 0.0, one = 1.0;
    volatile double r = one / zero;  // divide-by-zero stands in the saved state
    (void)r;
    fpenv env;
    // The saved state holds the divide-by-zero flag raised above and round-to-nearest.
    env.save();
    r = zero / zero;
    // After the save, the flags and mode change in each direction: invalid raised, divide-by-zero
    // cleared, mode upward.
    std::feclearexcept(FE_DIVBYZERO);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    ASSERT_TRUE(fpex().invalid());
    env.restore();
    const fpex f;
    EXPECT_TRUE(f.zerodiv());
    EXPECT_FALSE(f.invalid());
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // The rounding mode really is back: the conversion rounds to nearest again.
    volatile double x = 2.5;
    // Under the upward mode 2.5 would give 3; nearest-even gives 2.
    EXPECT_EQ(round_int(x), 2);
    fpex::reset();
}

}  // namespace
}  // namespace tolvane
