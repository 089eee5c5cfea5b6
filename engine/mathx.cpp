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

// Where the logarithmic forms take the logarithm of a number close to 1 (|x| below 2 for asinh, x
// below 2 for acosh), the rounding of that number is most of the result: near 0 and near 1 they
// lose every digit. There the same functions are written as ln(1 + t) with a t that is computed
// without cancelling, t = |x| + x^2 / (1 + sqrt(1 + x^2)) for asinh and t = u + sqrt(2u + u^2)
// with u = x - 1 (exact below 2) for acosh, and ln(1 + t) is taken with log1p, which keeps the
// digits of a small t. Above 2 the logarithm's argument is at least 3.7 and the forms lose
// nothing; they stay as they are.
double asinh(double x) {
    const double a = std::fabs(x);
    double r;
    if (std::isless(a, 2.0))
        r = std::log1p(a + a * a / (1.0 + std::sqrt(1.0 + a * a)));
    else if (std::isless(a, square_limit))
        r = std::log(a + std::sqrt(a * a + 1.0));
    else
        r = std::log(a) + ln2;
    // The sign of x, also for -0 and the NaN (whose sign the logarithm may not keep).
    return std::copysign(r, x);
}

// Below 1 there is no real result. The logarithmic form gives NaN there only while x + sqrt(x^2-1)
// stays negative: from about -9.5e7 down the sum rounds to 0 (a result of -infinity), and from
// -2^512 down the square overflows (+infinity), so the domain is tested first. The square root of
// a negative number is the NaN with the invalid-operation flag that the form gives in (-1, 1).
double acosh(double x) {
    if (std::isless(x, 1.0)) return std::sqrt(x - 1.0);
    if (std::isless(x, 2.0)) {
        const double u = x - 1.0;
        return std::log1p(u + std::sqrt(2.0 * u + u * u));
    }
    if (std::isgreaterequal(x, square_limit)) return std::log(x) + ln2;
    return std::log(x + std::sqrt(x * x - 1.0));
}

// The difference of logarithms cancels near 0 as the forms above do (it is 0 below 1e-16). It is
// ln((1 + |x|) / (1 - |x|)) = ln(1 + t) with t = 2|x| / (1 - |x|), written below 1/2 as
// 2|x| + 2|x| |x| / (1 - |x|) so that the larger term is exact. At 1 the quotient is +infinity with
// the divide-by-zero flag; above 1 it is below -1, whose log1p is the NaN with the
// invalid-operation flag.
double atanh(double x) {
    const double a = std::fabs(x);
    const double t = std::isless(a, 0.5) ? (a + a) + (a + a) * a / (1.0 - a) : (a + a) / (1.0 - a);
    return std::copysign(0.5 * std::log1p(t), x);
}

}  // namespace tolvane::mathx
