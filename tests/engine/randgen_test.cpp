#include "engine/randgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tolvane {
namespace {

TEST(Randgen, KnownFirstValues) {
    FibRandMul<250, 103> g;
    g.init(0);
    EXPECT_EQ(g.next(), 0.6095944556873292);
    EXPECT_EQ(g.next(), 0.4258996418211609);
    EXPECT_EQ(g.next(), 0.8919772913213819);
}

// The recurrence x(n) = x(n - 250) * x(n - 103) mod 2^32, written out over one long vector, gives
// the same values bit for bit, across several wraps of the table.
TEST(Randgen, MatchesTheRecurrence) {
    for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        std::vector<std::uint32_t> x;
        std::uint32_t lcg = seed;
        for (int k = 0; k < 250; ++k) {
            lcg = 1664525u * lcg + 1013904223u;
            x.push_back(lcg | 1u);
        }
        FibRandMul<250, 103> g;
        g.init(seed);
        for (int n = 250; n < 250 + 1000; ++n) {
            x.push_back(x[n - 250] * x[n - 103]);
            const double v = g.next();
            ASSERT_EQ(v, x[n] / 4294967296.0) << "seed " << seed << " step " << n - 250;
            ASSERT_GT(v, 0.0);
            ASSERT_LT(v, 1.0);
        }
    }
}

TEST(Randgen, RepeatsAfterReseed) {
    FibRandMul<250, 103> a, b;
    a.init(42);
    for (int k = 0; k < 300; ++k) a.next();
    a.init(42);
    b.init(42);
    for (int k = 0; k < 600; ++k) ASSERT_EQ(a.next(), b.next()) << k;
}

TEST(Randgen, UniformOverRangeFromSeedZero) {
    randgen r1, r2;
    FibRandMul<250, 103> g;
    g.init(0);
    for (int k = 0; k < 500; ++k) {
        const double lo = -3.0 + k, hi = 5.5 + 2 * k;
        const double v = r1.rand(lo, hi);
        ASSERT_EQ(v, std::fma(hi - lo, g.next(), lo)) << k;
        ASSERT_EQ(v, r2.rand(lo, hi)) << k;  // each new randgen repeats the same draws
        ASSERT_GE(v, lo);
        ASSERT_LE(v, hi);
    }
}

}  // namespace
}  // namespace tolvane
