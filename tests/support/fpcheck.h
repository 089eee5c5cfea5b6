// Floating-point helpers of the tests: bit patterns and bit-exact comparisons, the special values,
// and the names of the exception flags for failure messages. The engine's own signalling NaN is
// _snan_d() (engine/numeric.h).
#pragma once

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace tolvane::test {

inline constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

constexpr std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Equal bit for bit; a NaN equals only the same NaN.
constexpr bool same_bits(double a, double b) { return bits(a) == bits(b); }

// Equal bit for bit, every NaN counted equal to every other (the agreement of compiled and
// interpreted runs: NaN payloads are not compared).
inline bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || same_bits(a, b); }

// The exceptions a run counts as a failure, and all five.
inline constexpr int counted_flags = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
inline constexpr int all_flags = counted_flags | FE_UNDERFLOW | FE_INEXACT;

// The flags set in f, each after a blank (" invalid overflow"), or " none".
inline std::string flag_names(int f) {
    std::string s;
    if (f & FE_INVALID) s += " invalid";
    if (f & FE_OVERFLOW) s += " overflow";
    if (f & FE_DIVBYZERO) s += " divide-by-zero";
    if (f & FE_UNDERFLOW) s += " underflow";
    if (f & FE_INEXACT) s += " inexact";
    return s.empty() ? " none" : s;
}

// A double with all its digits and its bits: "0.10000000000000001 (3fb999999999999a)".
inline std::string show(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g (%016llx)", x, static_cast<unsigned long long>(bits(x)));
    return buf;
}

}  // namespace tolvane::test
