#include "engine/mathx.h"

#include <cmath>

namespace tolvane::mathx {

namespace {

constexpr double ln2 = 0.693147180559945309417232121458176568;

// From this magnitude on, the square in the logarithmic forms below overflows (the largest double
// below it still squares to a finite number). Below it, x^2 +- 1 rounds to x^2, whose square root
// is |x| again, so the forms compute ln(2|x|) with a single rounding; from it on, ln|x| + ln 2
// stands in for them (within a unit in the last place).
constexpr double square_limit = 0x1p512;

// erfc for z >= 0: t exp(-z^2 + P(t)) with t = 1 / (1 + z/2). Beyond z = 28 the exponential is
// below the smallest subnormal, so the result is exactly 0; returning it directly keeps a huge z
// from raising the overflow flag in z^2.
double erfc_approx(double z) {
    if (std::isgreater(z, 28.0)) return 0.0;
    const double t = 1.0 / (1.0 + 0.5 * z);
    return t *
           std::exp(-z * z - 1.26551223 +
                    t * (1.00002368 +
                         t * (0.37409196 +
                              t * (0.09678418 +
                                   t * (-0.18628806 +
                                        t * (0.27886807 +
                                             t * (-1.13520398 +
                                                  t * (1.48851587 +
                                                       t * (-0.82215223 + t * 0.17087277)))))))));
}

}  // namespace

// Comparisons are the quiet forms, so a NaN raises nothing; it takes the second branch, which
// keeps it NaN.
double erf(double x) {
    return std::isgreaterequal(x, 0.0) ? 1.0 - erfc_approx(x) : erfc_approx(-x) - 1.0;
}

double erfc(double x) {
    return std::isgreaterequal(x, 0.0) ? erfc_approx(x) : 2.0 - erfc_approx(-x);
}

double asinh(double x) {
    const double a = std::fabs(x);
    const double r =
        std::isless(a, square_limit) ? std::log(a + std::sqrt(a * a + 1.0)) : std::log(a) + ln2;
    return std::isless(x, 0.0) ? -r : r;
}

// Below 1 there is no real result. The logarithmic form gives NaN there only while x + sqrt(x^2-1)
// stays negative: from about -9.5e7 down the sum rounds to 0 (a result of -infinity), and from
// -2^512 down the square overflows (+infinity), so the domain is tested first. The square root of
// a negative number is the NaN with the invalid-operation flag that the form gives in (-1, 1).
double acosh(double x) {
    if (std::isless(x, 1.0)) return std::sqrt(x - 1.0);
    if (std::isgreaterequal(x, square_limit)) return std::log(x) + ln2;
    return std::log(x + std::sqrt(x * x - 1.0));
}

double atanh(double x) { return 0.5 * (std::log(1.0 + x) - std::log(1.0 - x)); }

}  // namespace tolvane::mathx
