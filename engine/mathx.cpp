#include "engine/mathx.h"

#include <cmath>

namespace tolvane::mathx {

namespace {

constexpr double ln2 = 0.693147180559945309417232121458176568;

// Above this magnitude the square in the formulas below would overflow; the logarithmic forms
// then equal ln(2|x|) to the last bit that matters.
constexpr double square_limit = 1e150;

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
        std::isgreater(a, square_limit) ? std::log(a) + ln2 : std::log(a + std::sqrt(a * a + 1.0));
    return std::isless(x, 0.0) ? -r : r;
}

double acosh(double x) {
    if (std::isgreater(x, square_limit)) return std::log(x) + ln2;
    return std::log(x + std::sqrt(x * x - 1.0));
}

double atanh(double x) { return 0.5 * (std::log(1.0 + x) - std::log(1.0 - x)); }

}  // namespace tolvane::mathx
