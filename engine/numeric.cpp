#include "engine/numeric.h"

#include <climits>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tolvane {

#if defined(__x86_64__)
namespace {
// Built for AVX alone; called only on a processor that has it.
__attribute__((target("avx"))) void zero_upper() noexcept { _mm256_zeroupper(); }
}  // namespace

void clean_vector_state() noexcept {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) zero_upper();
}
#else
void clean_vector_state() noexcept {}
#endif

int round_int_rounded(double x) noexcept {
    if (std::isnan(x)) {
        std::feraiseexcept(FE_INVALID);
        return INT_MIN;
    }
    // nearbyint rounds in the current mode without touching the flags; the conversion's own
    // flags are raised below, as the processor would.
    const double r = std::nearbyint(x);
    if (r < -2147483648.0) {
        std::feraiseexcept(FE_INVALID);
        return INT_MIN;
    }
    if (r > 2147483647.0) {
        std::feraiseexcept(FE_INVALID);
        return INT_MAX;
    }
    if (r != x) std::feraiseexcept(FE_INEXACT);
    return static_cast<int>(r);
}

double gammln(double x) noexcept {
    const double ser = 1.000000000190015 + 76.18009172947146 / (x + 1) -
                       86.50532032941678 / (x + 2) + 24.01409824083091 / (x + 3) -
                       1.231739572450155 / (x + 4) + 0.001208650973866179 / (x + 5) -
                       5.395239384953e-6 / (x + 6);
    const double tmp = x + 5.5;
    constexpr double sqrt_2pi = std::bit_cast<double>(std::uint64_t{0x40040D931FF62706});
    return std::fma(x + 0.5, std::log(tmp), -tmp) + std::log(sqrt_2pi * ser / x);
}

}  // namespace tolvane
