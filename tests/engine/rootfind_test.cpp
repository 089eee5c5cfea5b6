#include "engine/rootfind.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/randgen.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::build_model;
using test::init_model;

double value(const model& m, const char* name) { return *m.isym(m.find(name)).value_ptr(); }

// A residual over plain functions, recording every point it is asked about.
struct probe {
    void (*fn)(const double* x, double* f);
    std::vector<std::vector<double>> points;
    int n;
};

void call_probe(const double* x, double* f, RFENV* env) {
    probe* p = reinterpret_cast<probe*>(env);
    p->points.emplace_back(x, x + p->n);
    p->fn(x, f);
}

void square_minus_4(const double* x, double* f) { f[0] = x[0] * x[0] - 4; }
void square_plus_1(const double* x, double* f) { f[0] = x[0] * x[0] + 1; }
void square(const double* x, double* f) { f[0] = x[0] * x[0]; }
void pair(const double* x, double* f) {
    f[0] = x[0] + x[1] - 3;
    f[1] = x[0] * x[1] - 2;
}

TEST(Newton, ConvergesFromTheGuessWithoutRestart) {
    probe p{square_minus_4, {}, 1};
    double x = 1;
    DRANGE r{0, 10};
    ASSERT_TRUE(RootFinder::newton(1, &x, &r, 0.001, call_probe, reinterpret_cast<RFENV*>(&p)));
    EXPECT_NEAR(x, 2, 1e-6);
    // Every point is on the way down from the guess: no random restart.
    for (const auto& pt : p.points) EXPECT_GE(pt[0], 1) << pt[0];
}

TEST(Newton, JacobianByForwardDifferences) {
    // From x = 1 the first column step is 1e-6, and the first update is f / J with
    // J = ((1 + 1e-6)^2 - 1) / ((1 + 1e-6) - 1).
    probe p{square_minus_4, {}, 1};
    double x = 1;
    DRANGE r{0, 10};
    RootFinder::newton(1, &x, &r, 0.001, call_probe, reinterpret_cast<RFENV*>(&p));
    ASSERT_GE(p.points.size(), 3u);
    const double x1 = 1 + 1e-6;
    EXPECT_EQ(p.points[1][0], x1);
    const double jac = ((x1 * x1 - 4) - (1 - 4.0)) / (x1 - 1);
    EXPECT_EQ(p.points[2][0], 1 - (1 - 4.0) / jac);
}

TEST(Newton, StartAtZeroStepsByAnAbsoluteAmount) {
    probe p{square_minus_4, {}, 1};
    double x = 0;
    DRANGE r{0, 10};
    ASSERT_TRUE(RootFinder::newton(1, &x, &r, 0.001, call_probe, reinterpret_cast<RFENV*>(&p)));
    EXPECT_EQ(p.points[1][0], 1e-6);
    EXPECT_NEAR(x, 2, 1e-6);
}

TEST(Newton, LeavingTheRangeRestartsFromRandomPointsThatRepeat) {
    // From 0 the first step goes far past 10, so the root at 2 is reached only after a restart.
    auto solve = [](std::vector<std::vector<double>>& pts) {
        probe p{square_minus_4, {}, 1};
        double x = 0;
        DRANGE r{0, 10};
        bool ok = RootFinder::newton(1, &x, &r, 0.001, call_probe, reinterpret_cast<RFENV*>(&p));
        pts = p.points;
        return ok ? x : -1;
    };
    std::vector<std::vector<double>> a, b;
    double xa = solve(a), xb = solve(b);
    EXPECT_NEAR(xa, 2, 1e-6);
    EXPECT_TRUE(test::same_bits(xa, xb));
    EXPECT_EQ(a, b);
    // The restart point is the first draw of a fresh random source over the range.
    randgen g;
    EXPECT_EQ(a[2][0], g.rand(0, 10));
}

TEST(Newton, NoRootFailsAfterAllStarts) {
    probe p{square_plus_1, {}, 1};
    double x = 1;
    DRANGE r{0, 10};
    EXPECT_FALSE(RootFinder::newton(1, &x, &r, 0.001, call_probe, reinterpret_cast<RFENV*>(&p)));
    EXPECT_GT(p.points.size(), 1000u);
}

// At the double root of x^2 each Newton step about halves x: the relative step never comes within
// the tolerance and the sum of squares stays far above 0, so every start runs all its iterations
// and the solve fails after exactly its budget of evaluations (two per iteration), however many
// starts it is given.
TEST(Newton, DoubleRootFailsAfterTheWholeBudget) {
    const int keep = RootFinder::max_starts;
    for (int starts : {1000, 3}) {
        RootFinder::max_starts = starts;
        probe p{square, {}, 1};
        double x = 1;
        DRANGE r{0, 10};
        const bool ok =
            RootFinder::newton(1, &x, &r, 0.001, call_probe, reinterpret_cast<RFENV*>(&p));
        EXPECT_FALSE(ok);
        EXPECT_EQ(p.points.size(), static_cast<size_t>(starts) * 100 * 2);
    }
    RootFinder::max_starts = keep;
}

TEST(Newton, TwoUnknowns) {
    probe p{pair, {}, 2};
    double x[2] = {1.8, 0.9};
    DRANGE r[2] = {{1.5, 5}, {0, 1.2}};
    ASSERT_TRUE(RootFinder::newton(2, x, r, 1e-9, call_probe, reinterpret_cast<RFENV*>(&p)));
    EXPECT_NEAR(x[0], 2, 1e-9);
    EXPECT_NEAR(x[1], 1, 1e-9);
}

TEST(RootFinderModel, InitialRootFinderSolvedAtInitialisation) {
    auto m = init_model("ROOTI x = x^2 - 2 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10");
    EXPECT_TRUE(m->isym(m->find("x")).is_const());
    EXPECT_NEAR(value(*m, "x"), std::sqrt(2.0), 1e-6);
}

TEST(RootFinderModel, StepRootFinderFollowsTime) {
    auto m = init_model("ROOTS x = x*x - 4 - TIME GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x*2");
    EXPECT_NEAR(value(*m, "x"), 2, 1e-6);
    std::vector<double> k1(1);
    m->cflow_i(k1.data());
    for (int i = 1; i <= 5; ++i) {
        m->step_i(1, k1.data(), k1.data());
        EXPECT_NEAR(value(*m, "x"), std::sqrt(4.0 + i), 1e-5) << i;
        EXPECT_EQ(value(*m, "y"), value(*m, "x") * 2) << i;
    }
}

TEST(RootFinderModel, GroupsWithDependentsAndSeveralUnknowns) {
    auto m = init_model(
        "GUESS x = 1 GUESS y = 1 ROOTI x = x + s - 3 ROOTI y = x*y - 2 s = y "
        "LIMIT x >= 1.5 LIMIT x <= 5 LIMIT y >= 0 LIMIT y <= 1.2");
    EXPECT_EQ(m->get_nroot(), 1);
    const RootFinder* rf = m->isym(m->find("x")).get_rootfinder();
    ASSERT_TRUE(rf);
    EXPECT_EQ(rf->size(), 2);
    ASSERT_EQ(rf->dependents().size(), 1u);
    EXPECT_EQ(rf->dependents()[0]->get_name(), "s");
    EXPECT_NEAR(value(*m, "x"), 2, 1e-6);
    EXPECT_NEAR(value(*m, "y"), 1, 1e-6);
    EXPECT_EQ(value(*m, "s"), value(*m, "y"));
}

TEST(RootFinderModel, FailedSolveLeavesSignallingNanAndStopsTheRun) {
    std::feclearexcept(FE_ALL_EXCEPT);
    auto m = init_model("ROOTI x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x + 1");
    EXPECT_EQ(test::bits(value(*m, "x")), snan_bits);
    EXPECT_TRUE(std::isnan(value(*m, "y")));
    EXPECT_TRUE(m->checkstop());
    std::feclearexcept(FE_ALL_EXCEPT);
    auto quiet = init_model("ROOTI x = 1/x - 1 + 0*x GUESS x = 0 LIMIT x >= 0 LIMIT x <= 10");
    EXPECT_NEAR(value(*quiet, "x"), 1, 1e-6);
    EXPECT_FALSE(fpex().any());
}

// The failed solve raises invalid itself: a run whose unknowns are only copied, never computed
// with, stops at once with the invalid-operation report, compiled as interpreted.
TEST(RootFinderModel, FailedSolveStopsTheRunWhenItsNanIsOnlyCopied) {
    for (const char* text : {"ROOTI x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x",
                             "ROOTS x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x "
                             "FLOW z = 1 INIT z = 0"}) {
        for (bool fast : {false, true}) {
            SCOPED_TRACE(std::string(text) + (fast ? " compiled" : " interpreted"));
            auto m = build_model(std::string(text) + " STOPTIME = 1 DT = 0.1");
            m->set_fast(fast);
            m->isym(m->find("y")).set_result();
            matrix<result_t> results;
            model::run_info info;
            EXPECT_FALSE(m->run(results, info, false));
            EXPECT_EQ(info.fpex, model::run_info::fp_invalid);
            EXPECT_EQ(info.steps, 0);
            ASSERT_EQ(results.nrows(), 1);
            EXPECT_TRUE(std::isnan(results[0][0]));
        }
    }
}

TEST(RootFinderModel, TrialFlowsSolveOnTrialValues) {
    auto m = init_model(
        "ROOTS y = y - x*3 GUESS y = 0 LIMIT y >= -100 LIMIT y <= 100 FLOW x = 1 INIT x = 1 "
        "FLOW z = y INIT z = 0");
    std::vector<double> in = {0, 2, 0}, out(3);
    m->tflow_i(0.5, in.data(), out.data());
    EXPECT_NEAR(out[2], (1 + 0.5 * 2) * 3, 1e-9);
    EXPECT_NEAR(value(*m, "y"), 3, 1e-9);
}

}  // namespace
}  // namespace tolvane
