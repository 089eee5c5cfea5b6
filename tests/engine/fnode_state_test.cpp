/*
 * Tests the stateful built-ins (init, random, normal, binomial, poisson, delay) by running small
 * model texts through the test stepper and checking each value after initialisation and after
 * every step. Seeded draws are checked exactly against reference loops written here. Each loop
 * takes its uniforms from ref_gen in the same order as the engine, so one extra or missing draw
 * shifts every later value. The delay tests cover the initial value, the ramp and the
 * one-record-per-element state of arrays. The last test checks that linking any of these built-ins
 * without a model throws a parse error at the node's position.
 */
#include "engine/fnode_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/numeric.h"
#include "engine/randgen.h"
#include "engine/xerr.h"
#include "step_model.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::stepper;

// The reference generator: seeded as a seeded built-in is, from round_int(seed).
struct ref_gen {
    explicit ref_gen(double seed) {
        // For seed 7 this gives s = 7 and an init value of 7 ^ (7 << 16) = 458759.
        const auto s = static_cast<std::uint32_t>(round_int(seed));
        g.init(s ^ (s << 16));
    }
    double u() { return g.next(); }
    FibRandMul<250, 103> g;
};

using test::qnan;
using test::same_bits;

// The values of y after initialisation and after each of n steps.
std::vector<double> run_values(stepper& r, const char* y, int n) {
    // The result holds n + 1 values: index 0 after initialisation and index i after i steps. For
    // example, n = 40 gives 41 values.
    std::vector<double> v;
    v.push_back(r.get(y));
    for (int i = 0; i < n; ++i) {
        r.step();
        v.push_back(r.get(y));
    }
    return v;
}

TEST(Init, KeepsTheStartValue) {
    // With STARTTIME 5, y stays 5. z is init(10) plus the current time, so after two steps of 0.5
    // the time is 6 and z is 16.
    stepper r("STARTTIME = 5 DT = 0.5 y = init(TIME) z = init(TIME * 2) + TIME");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.get("y"), 5) << "step " << i;
        EXPECT_DOUBLE_EQ(r.get("z"), 10 + r.time()) << "step " << i;
        r.step();
    }
}

TEST(Init, IsAConstantOfTheRun) {
    auto m = test::build_model("y = init(TIME)");
    // init's value is fixed once the run starts, so its symbol is a constant of the run.
    EXPECT_TRUE(m->isym(m->find("y")).is_const());
}

TEST(Random, SeededSequenceMatchesTheGenerator) {
    stepper r("DT = 1 y = random(2, 5, 7)");
    ref_gen g(7);
    const std::vector<double> got = run_values(r, "y", 40);
    for (size_t i = 0; i < got.size(); ++i) {
        // fma scales u by the span 3 and adds the low bound 2 with a single rounding, so same_bits
        // can demand identical bits.
        const double want = std::fma(5.0 - 2.0, g.u(), 2.0);
        EXPECT_TRUE(same_bits(got[i], want)) << "value " << i;
    }
    // The same sequence on every run.
    r.init();
    // Reinitialising reseeds the generator, so a seeded draw repeats its whole sequence.
    EXPECT_EQ(run_values(r, "y", 40), got);
}

TEST(Random, UnseededDiffersFromRunToRunAndByElement) {
    stepper r("DT = 1 y = random(0, 1) a[1..3] = random(0, 1) c = random(2, 2)");
    const double first = r.get("y");
    r.init();
    EXPECT_NE(r.get("y"), first);
    EXPECT_NE(r.get("a", 0), r.get("a", 1));
    EXPECT_NE(r.get("a", 1), r.get("a", 2));
    // With equal bounds the only possible value is 2, at every step.
    for (int i = 0; i < 5; ++i, r.step()) EXPECT_EQ(r.get("c"), 2);
}

TEST(Normal, SeededSequenceMatchesThePolarMethod) {
    stepper r("DT = 1 y = normal(10, 2, 3)");
    ref_gen g(3);
    bool saved = false;
    double spare = 0;
    // The polar method maps two uniforms to [-1, 1], rejects pairs with s >= 1 or s == 0, returns
    // v1 * f and keeps v2 * f for the next call, so one accepted pair serves two values.
    auto deviate = [&] {
        if (saved) {
            saved = false;
            return spare;
        }
        double v1, v2, s;
        do {
            const double u1 = g.u(), u2 = g.u();
            v1 = 2 * u1 - 1;
            v2 = 2 * u2 - 1;
            s = v1 * v1 + v2 * v2;
        } while (s >= 1 || s == 0);
        const double f = std::sqrt(-2 * std::log(s) / s);
        spare = v2 * f;
        saved = true;
        return v1 * f;
    };
    // 41 steps give 42 values, which is 21 whole pairs of deviates.
    const std::vector<double> got = run_values(r, "y", 41);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_bits(got[i], 2 * deviate() + 10)) << "value " << i;
}

// The textbook binomial deviate, one value per call.
double ref_binomial(ref_gen& g, double p, int N) {
    // Draws always use q <= 0.5, and the last line mirrors the count. For p = 0.7 and N = 10, q is
    // 0.3 and the result is 10 - count.
    const double q = p > 0.5 ? 1 - p : p;
    double count = 0;
    // With few trials, count the uniforms that fall below q, one per trial.
    if (N < 25) {
        for (int j = 0; j < N; ++j)
            if (g.u() < q) ++count;
    } else if (N * q < 1) {
        const double g0 = std::exp(-N * q);
        double t = 1;
        int j = 0;
        for (; j < N; ++j) {
            t *= g.u();
            if (g0 > t) break;
        }
        count = j;
    } else {
        // Rejection against a Lorentzian envelope: k is drawn from tan(pi u), and a second uniform
        // accepts it with a probability taken from the binomial term via gammln.
        const double m = N * q, sq = std::sqrt(2 * m * (1 - q));
        const double lg = gammln(N + 1.0), lp = std::log(q), lq = std::log(1 - q);
        for (;;) {
            const double y = std::tan(_pi() * g.u());
            double k = sq * y + m;
            // A k outside [0, N + 1) is redrawn before the acceptance uniform is drawn, so the
            // draw order matters here.
            if (k < 0 || k >= N + 1) continue;
            k = std::floor(k);
            const double t =
                1.2 * sq * (1 + y * y) *
                std::exp(lg - gammln(k + 1) - gammln(N - k + 1) + k * lp + (N - k) * lq);
            if (g.u() <= t) {
                count = k;
                break;
            }
        }
    }
    return p > 0.5 ? N - count : count;
}

double ref_poisson(ref_gen& g, double lambda) {
    // Below a mean of 25, multiply uniforms until the product falls to exp(-lambda) or below. The
    // number of factors before that is the draw.
    if (lambda < 25) {
        const double g0 = std::exp(-lambda);
        double k = 0, t = 1;
        for (;;) {
            t *= g.u();
            if (t <= g0) return k;
            k += 1;
        }
    }
    const double sq = std::sqrt(2 * lambda), ll = std::log(lambda);
    const double g0 = lambda * ll - gammln(lambda + 1);
    for (;;) {
        double y, k;
        do {
            y = std::tan(_pi() * g.u());
            k = sq * y + lambda;
        } while (k < 0);
        k = std::floor(k);
        const double t = 0.9 * (1 + y * y) * std::exp(k * ll - gammln(k + 1) - g0);
        if (g.u() <= t) return k;
    }
}

TEST(Binomial, SeededSequencesMatchTheTextbookLoop) {
    struct Case {
        const char* what;
        double p, n;
    };
    // Each case drives one branch of ref_binomial. N = 10 is below 25. 0.0005 * 100 = 0.05 is
    // below 1. 0.3 * 1000 = 300 rejects. With p = 0.8, q is 0.2 and 400 * 0.2 = 80 rejects, then
    // the count is mirrored.
    const Case cases[] = {
        {"few trials", 0.3, 10},
        {"few trials, p above one half", 0.7, 10},
        {"many trials, small mean", 0.0005, 100},
        {"many trials, rejection", 0.3, 1000},
        {"many trials, rejection, p above one half", 0.8, 400},
    };
    for (const Case& c : cases) {
        stepper r("DT = 1 y = binomial(" + std::to_string(c.p) + ", " + std::to_string(c.n) +
                  ", 11)");
        ref_gen g(11);
        const std::vector<double> got = run_values(r, "y", 60);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], ref_binomial(g, c.p, static_cast<int>(c.n))) << c.what << " " << i;
    }
}

// Draws whose parameters leave nothing to draw, or are not numbers: a fixed value or NaN at every
// step, and no endless loop.
TEST(RandomDraws, EdgeValuesAndNoHang) {
    struct row {
        const char* draw;
        double want;  // NaN: any NaN
    };
    const row rows[] = {
        {"binomial(0.5, 0)", 0},
        {"binomial(0, 100)", 0},
        {"binomial(1, 100)", 100},
        {"binomial(0/0, 100)", qnan},
        {"binomial(0/0, 5)", qnan},
        {"binomial(0.5, 1/0)", qnan},
        {"binomial(0.5, 30 + 0/0)", qnan},
        {"poisson(0)", 0},
        {"poisson(-3)", 0},
        {"poisson(0/0)", qnan},
        {"poisson(1/0)", qnan},
    };
    for (const row& w : rows) {
        stepper r(std::string("DT = 1 y = ") + w.draw);
        for (int i = 0; i < 5; ++i, r.step()) {
            // NaN never compares equal, so a NaN expectation accepts any NaN.
            if (std::isnan(w.want))
                EXPECT_TRUE(std::isnan(r.get("y"))) << w.draw;
            else
                EXPECT_EQ(r.get("y"), w.want) << w.draw;
        }
    }
}

TEST(Poisson, SeededSequencesMatchTheTextbookLoop) {
    // 0.5, 3 and 24.9 take the product loop; 30 and 500 take the rejection loop.
    for (double lambda : {0.5, 3.0, 24.9, 30.0, 500.0}) {
        stepper r("DT = 1 y = poisson(" + std::to_string(lambda) + ", 5)");
        ref_gen g(5);
        const std::vector<double> got = run_values(r, "y", 60);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], ref_poisson(g, lambda)) << lambda << " " << i;
    }
}

TEST(Delay, ZeroDelayPassesTheInputThrough) {
    stepper r("DT = 0.25 x = TIME * TIME y = delay(x, 0)");
    for (int i = 0; i < 8; ++i, r.step()) EXPECT_EQ(r.get("y"), r.get("x"));
}

TEST(Delay, InitialValueThenRampThenTheDelayedInput) {
    // STARTTIME 1, delay 2, DT 0.001: 7 until TIME 2.998, a ramp to x(1) = 10 by TIME 3, then the
    // input of two time units ago.
    stepper r("STARTTIME = 1 DT = 0.001 x = 10 * TIME y = delay(x, 2, 7)");
    // 2501 checks cover TIME 1 to 3.5. The 1e-9 margins absorb the rounding in the accumulated
    // time.
    for (int i = 0; i <= 2500; ++i, r.step()) {
        const double t = r.time(), y = r.get("y");
        if (t < 2.998 - 1e-9)
            ASSERT_EQ(y, 7) << t;
        else if (t > 3 + 1e-9)
            ASSERT_NEAR(y, 10 * (t - 2), 1e-9) << t;
        else
            ASSERT_TRUE(y >= 7 - 1e-9 && y <= 10 + 1e-9) << t;
    }
}

TEST(Delay, OfTimeIsTheTimeOneUnitAgo) {
    stepper r("DT = 0.25 y = delay(TIME, 1)");
    while (r.time() < 5) r.step();
    EXPECT_EQ(r.time(), 5);
    EXPECT_EQ(r.get("y"), 4);
}

TEST(Delay, TwoArgumentsTakeTheInputAtTheStart) {
    // The input is a seeded random node: the delay starts at its first value, and the node is
    // stepped once per step (its sequence is the generator's, one draw per step).
    stepper r("DT = 1 y = delay(random(0, 1, 9), 2) z = random(0, 1, 9)");
    std::vector<double> z;
    for (int i = 0; i < 10; ++i, r.step()) {
        z.push_back(r.get("z"));
        // With a delay of 2 and DT 1, the first two steps give the start value. After that, step i
        // gives the draw of step i - 2; for example, i = 5 gives z[3].
        if (i < 2)
            EXPECT_EQ(r.get("y"), z[0]) << i;
        else
            EXPECT_EQ(r.get("y"), z[static_cast<size_t>(i - 2)]) << i;
    }
}

TEST(Stateful, ArraysKeepOneRecordPerElement) {
    stepper r("DT = 1 a[1..3] = delay(i * TIME, 1) b[3..1] = init(i * 10)");
    for (int s = 0; s < 4; ++s, r.step()) {
        const double t = r.time();
        for (int k = 0; k < 3; ++k) {
            // Without an initial value, the delay starts at the input at time 0, which is i * 0 =
            // 0.
            EXPECT_EQ(r.get("a", k), t < 1 ? 0 : (k + 1) * (t - 1)) << t << " " << k;
            EXPECT_EQ(r.get("b", k), (k + 1) * 10) << k;
        }
    }
}

TEST(Stateful, NeedAModel) {
    for (const char* fn : {"init", "random", "normal", "binomial", "poisson", "delay"}) {
        const builtin* b = bftable().find(fn);
        std::vector<exptr> a;
        // Each built-in gets its maximum number of arguments, all constant nodes, so only the
        // missing model can make linking fail.
        for (int i = 0; i < b->get_max(); ++i) a.push_back(std::make_unique<cnode>(1));
        exptr t = b->new_fnode(std::move(a), 2, 8);
        std::vector<fpnode*> stateful;
        try {
            t->ilink(nullptr, nullptr, &stateful, nullptr);
            // Reached only if ilink returns without throwing.
            ADD_FAILURE() << fn;
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), "builtin cannot be used in this context") << fn;
            // The error carries the position given to new_fnode.
            EXPECT_EQ(e.get_pos(), 2) << fn;
        }
    }
}

}  // namespace
}  // namespace tolvane
