// The engine's random sources.
//
// FibRandMul<R, S> is a multiplicative lagged-Fibonacci generator, x(n) = x(n - R) * x(n - S)
// modulo 2^32, over a table of R odd words filled from a linear congruential sequence. Its values
// lie strictly between 0 and 1. randgen is a uniform source over a range, seeded with 0 when made,
// so that a solver's random restarts repeat from run to run.
#pragma once

#include <cstdint>

namespace tolvane {

template <int R, int S>
class FibRandMul {
    static_assert(R > S && S > 0, "lags must satisfy R > S > 0");

public:
    // Does not seed: call init before next.
    FibRandMul() noexcept = default;

    void init(std::uint32_t seed) noexcept {
        i_ = 0;
        j_ = R - S;
        std::uint32_t x = seed;
        for (int k = 0; k < R; ++k) {
            x = 1664525u * x + 1013904223u;
            table_[k] = x | 1u;
        }
    }

    // The next value in (0, 1): the new table word divided by 2^32.
    double next() noexcept {
        const std::uint32_t v = table_[i_] * table_[j_];
        table_[i_] = v;
        if (++i_ == R) i_ = 0;
        if (++j_ == R) j_ = 0;
        return v / 4294967296.0;
    }

private:
    int i_ = 0;  // element replaced next
    int j_ = 0;  // its partner
    std::uint32_t table_[R] = {};
};

class randgen {
public:
    randgen() noexcept { gen_.init(0); }

    // Uniform in (lo, hi): lo + (hi - lo) * next(), as one fused multiply-add.
    double rand(double lo, double hi) noexcept;

private:
    FibRandMul<250, 103> gen_;
};

}  // namespace tolvane
