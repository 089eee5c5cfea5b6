/*
 * Checks the number formatting helpers against tables of expected outputs. fmtdec renders a double
 * to a given count of significant digits, catdec appends that text to a string, and fx2s converts
 * a double to int16_t. Each row's name is streamed into the failure message so that a mismatch
 * names its case.
 */
#include "results/numfmt.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

using namespace tolvane;

// The rows show the rule. Nonnegative results start with a blank where a minus sign would go.
// Fixed notation holds while the decimal exponent p of the rounded value lies from -2 to digits -
// 1. Exponent form drops trailing zeros. For example, 999999.7 rounds to 1000000, so p = 6 and it
// prints as 1e+6.
TEST(Fmtdec, Cases) {
    struct Case {
        const char* name;
        double x;
        int digits;
        const char* want;
    } cases[] = {
        {"zero", 0.0, 6, " 0"},
        {"negative zero", -0.0, 6, " 0"},
        {"hundred", 100.0, 6, " 100"},
        {"ten million", 1e7, 6, "1e+7"},
        {"seven digits before the point", 1234567.0, 6, "1.23457e+6"},
        {"six digits before the point", 123456.0, 6, " 123456"},
        {"six digits rounded up to seven", 999999.7, 6, "1e+6"},
        {"p = -2 stays fixed", 0.001234, 6, " 0.001234"},
        {"p = -3 turns to exponent", 0.0001234, 6, "1.234e-4"},
        {"negative fixed", -2.5, 6, "-2.5"},
        {"negative p = -2 with 4 digits", -0.00999, 4, "-0.00999"},
        {"p = -3 with 4 digits", 0.000999, 4, "9.99e-4"},
        {"rounding to 4 digits", 3.14159265, 4, " 3.142"},
        {"negative exponent form", -1.5e-9, 6, "-1.5e-9"},
        {"large exponent", 6.02214076e23, 6, "6.02214e+23"},
        {"one digit", 0.5, 1, " 0.5"},
        {"one digit rounding", 2.5e3, 1, "2e+3"},
        {"ties round to even", 0.125, 2, " 0.12"},
        {"integer with trailing zeros", 1200.0, 6, " 1200"},
        {"just below one", 0.999999, 6, " 0.999999"},
        {"decimal fraction", 12.75, 6, " 12.75"},
        {"nan", std::numeric_limits<double>::quiet_NaN(), 6, "NAN"},
        {"infinity", std::numeric_limits<double>::infinity(), 6, "INF"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), 6, "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmtdec(c.x, c.digits), c.want) << c.name;
}

// catdec writes fmtdec's text without the leading blank and stops the string at 255 characters. So
// 250 characters plus 123456 keep only 12345.
TEST(Catdec, AppendsWithoutTheBlankAndStopsAt255) {
    std::string s = "x = ";
    catdec(2.5, 6, s);
    EXPECT_EQ(s, "x = 2.5");
    catdec(-1e-7, 6, s);
    EXPECT_EQ(s, "x = 2.5-1e-7");
    std::string full(250, 'a');
    catdec(123456.0, 6, full);
    EXPECT_EQ(full.size(), 255u);
    EXPECT_EQ(full.substr(250), "12345");
}

// Out-of-range values and infinities clamp to the nearest int16_t limit, and NaN gives 0.
TEST(Fx2s, RoundsAndClamps) {
    struct Case {
        const char* name;
        double x;
        int16_t want;
    } cases[] = {
        {"above the range", 40000.5, 32767},
        {"below the range", -40000.0, -32768},
        {"a billion", 1e9, 32767},
        {"minus 2.5e9", -2.5e9, -32768},
        {"tie to even", 2.5, 2},
        {"tie to even, odd", 3.5, 4},
        {"negative", -7.4, -7},
        {"edge", 32767.4, 32767},
        {"lower edge", -32768.4, -32768},
        {"nan", std::nan(""), 0},
        {"infinity", HUGE_VAL, 32767},
        {"minus infinity", -HUGE_VAL, -32768},
    };
    for (const Case& c : cases) EXPECT_EQ(fx2s(c.x), c.want) << c.name;
    // The current rounding mode decides.
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(fx2s(2.1), 3);
    // Restores round-to-nearest so that later tests and the ties-to-even rows keep their default
    // mode.
    std::fesetround(FE_TONEAREST);
}
