// The C library functions that folding and generated calls rely on, and the rounding-mode switch,
// must work on every platform the engine tests run on (under qemu-user too, where the test main
// supplies instructions the emulator lacks).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace {

TEST(LibmPlatform, FunctionsAndRoundingModes) {
    volatile double x = 2.5;
    EXPECT_EQ(std::floor(x), 2.0);
    EXPECT_EQ(std::round(x), 3.0);
    EXPECT_EQ(std::round(-x), -3.0);
    EXPECT_NEAR(std::sin(x), 0.5984721441039564, 1e-15);
    EXPECT_NEAR(std::cos(x), -0.8011436155469337, 1e-15);

    volatile double third = 1.0;
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    double down = third / 3.0;
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    double up = third / 3.0;
    ASSERT_EQ(std::fesetround(FE_TONEAREST), 0);
    EXPECT_LT(down, up);

    std::fenv_t env;
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;
    (void)r;
    std::fegetenv(&env);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&env);
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
