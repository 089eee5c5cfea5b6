// Small numeric helpers shared by the engine and the application: constants, conversion of a value
// to an integer, ln gamma, and the save and restore of the floating-point environment.
#pragma once

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>

namespace tolvane {

// Positive infinity (float bits 0x7F800000).
constexpr float _inf() noexcept { return std::bit_cast<float>(std::uint32_t{0x7F800000}); }

// The value that marks what cannot be computed (an array element out of range, an unsolved
// root-finder unknown, an impossible net flow): a signalling NaN, so that using it raises invalid
// and the run's floating-point check stops the run. Engine code uses the double, snan_bits, which
// the interpreter and both code generators share; it is the float 0x7F800001 widened exactly.
inline constexpr std::uint64_t snan_bits = 0x7FF0000020000000;
constexpr double _snan_d() noexcept { return std::bit_cast<double>(snan_bits); }

// The same NaN as a float (bits 0x7F800001), for float storage only. Never widen it to double at
// run time to obtain the double: x86-64 conversion quiets it and raises invalid. Use _snan_d.
constexpr float _snan() noexcept { return std::bit_cast<float>(std::uint32_t{0x7F800001}); }

// True when v carries the bits of _snan_d (any other NaN gives false).
constexpr bool is_snan_d(double v) noexcept { return std::bit_cast<std::uint64_t>(v) == snan_bits; }

// Pi, bits 0x400921FB54442D18.
constexpr double _pi() noexcept { return std::bit_cast<double>(std::uint64_t{0x400921FB54442D18}); }

// x converted to a 32-bit integer as the PowerPC conversion does: rounded in the current rounding
// mode (nearest, ties to even, by default); a value outside the int range saturates to INT_MIN or
// INT_MAX and a NaN gives INT_MIN, both raising invalid; a fraction raises inexact.
int round_int_rounded(double x) noexcept;
inline int round_int(double x) noexcept {
    // An integer in range, as most indices are, is taken as it is (the tests are quiet, so a NaN
    // raises nothing here); anything else is rounded.
    if (std::isgreaterequal(x, -2147483648.0) && std::islessequal(x, 2147483647.0)) {
        const int i = static_cast<int>(x);
        if (static_cast<double>(i) == x) return i;
    }
    return round_int_rounded(x);
}

// ln gamma(x) for x > 0 (Lanczos series with six terms). For x <= 0 it yields whatever the
// logarithms give, which the caller's floating-point check sees.
double gammln(double x) noexcept;

// Marks the upper halves of the vector registers unused (vzeroupper, on x86-64 processors with
// AVX; nothing elsewhere). Library code may leave them in use, text drawing among it; until they
// are marked so, every scalar SSE instruction of a run, which writes only the lower half, waits to
// merge the upper one, and a run takes several times as long. Called where a run begins and where
// it comes back from letting the application handle events.
void clean_vector_state() noexcept;

// One saved floating-point environment (exception flags, traps and rounding mode). Made on the
// stack around work that must leave the caller's floating-point state as it was.
class fpenv {
public:
    // Starts out holding the current environment, so that restore is always defined.
    fpenv() noexcept { save(); }
    void save() noexcept { std::fegetenv(&env_); }
    void restore() const noexcept { std::fesetenv(&env_); }

private:
    std::fenv_t env_;
};

}  // namespace tolvane
