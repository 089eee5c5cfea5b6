/*
 * Computes constant operations while code is generated. Each fold runs its operation through
 * guarded, which clears the flags, computes, tests the invalid, overflow and divide-by-zero flags
 * and restores the caller's environment, so a faulting operation is not folded. Negation and
 * absolute value only change the sign bit.
 */
#include "engine/gen/fold.h"

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>

namespace tolvane::gen {

namespace {

constexpr int fault_flags = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;

// Runs f with cleared flags and the caller's environment restored afterwards; the result is empty
// when f raised one of the fault flags.
template <class F>
std::optional<double> guarded(F f) {
    std::fenv_t saved;
    // feholdexcept clears the flags, so only f's own faults are tested.
    std::feholdexcept(&saved);
    volatile double r = f();
    bool faulted = std::fetestexcept(fault_flags) != 0;
    std::fesetenv(&saved);
    if (faulted) return std::nullopt;
    return r;
}

}  // namespace

std::optional<double> fold(arith op, double a, double b) {
    // Volatile operands stop the compiler from computing the result at compile time, where no flag
    // would be raised.
    volatile double va = a, vb = b;
    return guarded([&]() -> double {
        switch (op) {
        case arith::add: return va + vb;
        case arith::sub: return va - vb;
        case arith::mul: return va * vb;
        case arith::div: return va / vb;
        }
        return 0.0;
    });
}

std::optional<double> fold_call(double (*fn)(double), double x) {
    return guarded([&] { return fn(x); });
}

std::optional<double> fold_call(double (*fn)(double, double), double a, double b) {
    return guarded([&] { return fn(a, b); });
}

std::optional<double> fold_min(double a, double b) {
    volatile double va = a, vb = b;
    // isless is quiet and false for a NaN: fold_min(NaN, 1) keeps NaN, fold_min(1, NaN) gives 1.
    return guarded([&]() -> double { return std::isless(vb, va) ? vb : va; });
}

std::optional<double> fold_max(double a, double b) {
    volatile double va = a, vb = b;
    return guarded([&]() -> double { return std::isgreater(vb, va) ? vb : va; });
}

double fold_neg(double a) {
    // Flipping bit 63 raises no flag: 0 becomes -0.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^ (std::uint64_t{1} << 63));
}

double fold_abs(double a) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~(std::uint64_t{1} << 63));
}

}  // namespace tolvane::gen
