/*
 * Tests the time built-ins pulse, step, squarepulse and stepsize, and netflow: their values at
 * chosen TIME and run-data settings, the pulse's unit area, their refusal to link without a model,
 * their values across an Euler run, and the errors and out-of-range result of netflow. Single
 * calls are built through the built-in table and linked into a model so they read its TIME and run
 * data; whole models are stepped with test::stepper.
 */
#include "engine/fnode_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"
#include "step_model.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::qnan;
const double inf = std::numeric_limits<double>::infinity();

// A call of a built-in over constant arguments, linked into m as a free-standing expression.
exptr linked_call(model& m, const char* name, const std::vector<double>& args) {
    std::vector<exptr> a;
    for (double v : args) a.push_back(std::make_unique<cnode>(v));
    // The call is given position 0 and end 5; it must be linked before eval so it can read the
    // model's TIME and run data.
    exptr t = bftable().find(name)->new_fnode(std::move(a), 0, 5);
    std::vector<symbol*> deps;
    std::vector<fpnode*> stateful;
    t->ilink(&m, &deps, &stateful, nullptr);
    return t;
}

TEST(TimeBuiltins, ValuesAtGivenTimes) {
    struct Case {
        const char* what;
        const char* fn;
        std::vector<double> args;
        double time;
        double h;     // second run-data slot (DT)
        double step;  // first run-data slot (step in progress)
        double want;  // NaN: any NaN
    };
    // pulse(1, 0, 10) with DT 0.5 is a triangle from TIME 0 to 1 peaking at 0.5 with height 2
    // (area 1) and repeating every 10; with volume 3 and first peak at 2, the peak at 2.5 is 6.
    // Infinite volume between peaks gives a NaN, not 0.
    const Case cases[] = {
        {"pulse before its first peak", "pulse", {1, 0, 10}, 0, 0.5, 0, 0},
        {"pulse at its peak", "pulse", {1, 0, 10}, 0.5, 0.5, 0, 2},
        {"pulse on its falling side", "pulse", {1, 0, 10}, 0.75, 0.5, 0, 1},
        {"pulse after the triangle", "pulse", {1, 0, 10}, 1, 0.5, 0, 0},
        {"pulse one interval later", "pulse", {1, 0, 10}, 10.5, 0.5, 0, 2},
        {"pulse before first", "pulse", {1, 0, 10}, -9.5, 0.5, 0, 0},
        {"pulse with a delayed first", "pulse", {3, 2, 10}, 2.5, 0.5, 0, 6},
        {"pulse of infinite volume between peaks", "pulse", {inf, 0, 10}, 5, 0.5, 0, qnan},
        {"step before its time", "step", {5, 2}, 1.99, 1, 0, 0},
        {"step at its time", "step", {5, 2}, 2, 1, 0, 5},
        {"step with a NaN time", "step", {5, qnan}, 3, 1, 0, 0},
        {"squarepulse at its start", "squarepulse", {1, 2}, 1, 1, 0, 1},
        {"squarepulse before its end", "squarepulse", {1, 2}, 2.99, 1, 0, 1},
        {"squarepulse at its end", "squarepulse", {1, 2}, 3, 1, 0, 0},
        {"squarepulse before its start", "squarepulse", {1, 2}, 0.99, 1, 0, 0},
        {"stepsize during initialisation", "stepsize", {}, 0, 0.1, 0, 0},
        {"stepsize during a step", "stepsize", {}, 1, 0.1, 0.1, 0.1},
    };
    // One model serves every case; each case sets TIME and both run-data slots before eval, so
    // nothing carries over from the case before.
    auto m = test::build_model("y = 1");
    for (const Case& c : cases) {
        exptr t = linked_call(*m, c.fn, c.args);
        *m->isym(model::TIME).value_ptr() = c.time;
        m->get_rdata()->dt = c.h;
        m->get_rdata()->h = c.step;
        const double got = t->eval();
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_DOUBLE_EQ(got, c.want) << c.what;
    }
}

TEST(TimeBuiltins, PulseShapeHasAreaOne) {
    // Summing the shape over a fine grid of TIME across one triangle gives its area.
    const double h = 0.5, T = 10;
    double area = 0;
    const double d = 1.0 / 1024;
    // The step 1/1024 is a power of two, so t moves over [-1, 2) without rounding, and the whole
    // triangle from 0 to 1 lies inside.
    for (double t = -1; t < 2; t += d) area += fnode_pulse::pulse(T, t, h) * d;
    EXPECT_NEAR(area, 1.0, 1e-9);
}

TEST(TimeBuiltins, NeedAModel) {
    for (const char* fn : {"pulse", "step", "squarepulse", "stepsize"}) {
        // Each built-in gets its minimum number of constant arguments, so only the missing model
        // can make the link fail.
        const builtin* b = bftable().find(fn);
        std::vector<exptr> a;
        for (int i = 0; i < b->get_min(); ++i) a.push_back(std::make_unique<cnode>(1));
        // Start 3 and end 9 must give an error at position 3 with length 6.
        exptr t = b->new_fnode(std::move(a), 3, 9);
        std::vector<fpnode*> stateful;
        try {
            t->ilink(nullptr, nullptr, &stateful, nullptr);
            ADD_FAILURE() << fn;
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), "builtin cannot be used in this context") << fn;
            EXPECT_EQ(e.get_pos(), 3) << fn;
            EXPECT_EQ(e.get_len(), 6) << fn;
        }
    }
}

TEST(TimeBuiltins, InARun) {
    // DT 0.1 from STARTTIME 0; each variable sampled after initialisation and after each step.
    test::stepper r(
        "DT = 0.1 s = stepsize st = step(5, 0.3) sq = squarepulse(0.2, 0.2) "
        "FLOW x = 2 INIT x = 0 n = netflow(x) sw = switch(TIME, 0.25)");
    struct Row {
        double s, st, sq, n, sw;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},      // TIME 0: no step in progress
        {0.1, 0, 0, 0.2, 0},  // 0.1
        {0.1, 0, 1, 0.2, 0},  // 0.2
        {0.1, 5, 1, 0.2, 1},  // 0.3
        {0.1, 5, 0, 0.2, 1},  // 0.4 (0.2 + 0.2 is not above the accumulated TIME)
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (i > 0) r.step();
        const double t = r.time();
        SCOPED_TRACE("step " + std::to_string(i) + " TIME " + std::to_string(t));
        EXPECT_DOUBLE_EQ(r.get("s"), rows[i].s);
        // step and squarepulse are checked against their static functions at the run's own TIME,
        // so rounding in the sum of 0.1 steps cannot cause a mismatch.
        EXPECT_EQ(r.get("st"), fnode_step::step(t, 0.3, 5));
        EXPECT_EQ(r.get("sq"), fnode_squarepulse::squarepulse(t, 0.2, 0.2));
        EXPECT_DOUBLE_EQ(r.get("n"), rows[i].n);
        EXPECT_EQ(r.get("sw"), rows[i].sw);
    }
}

TEST(Netflow, ArgumentMustBeAReservoir) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
        int pos;
    };
    // The position is the argument's offset in the text: 18 is c inside netflow( and 34 is the
    // start of x + 1; an argument that is not a plain name gives the message without a name
    // prefix.
    const Case cases[] = {
        {"converter", "c = 1 y = netflow(c)", "c: argument must be a reservoir", 18},
        {"expression", "FLOW x = 1 INIT x = 0 y = netflow(x + 1)", "argument must be a reservoir",
         34},
    };
    for (const Case& c : cases) {
        try {
            test::build_model(c.text);
            ADD_FAILURE() << c.what;
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
            EXPECT_EQ(e.get_pos(), c.pos) << c.what;
        }
    }
}

// After one step of DT 0.5, netflow(x[k]) is k times 0.5, so y reversed through 4 - i reads 1.5,
// 1.0 and 0.5; x[7] lies outside 1..3 and must give the signalling NaN.
TEST(Netflow, ArrayElements) {
    test::stepper r(
        "DT = 0.5 FLOW x[1..3] = i INIT x[1..3] = 0 y[1..3] = netflow(x[4 - i]) "
        "z = netflow(x[7])");
    EXPECT_EQ(r.get("y", 0), 0);
    r.step();
    EXPECT_DOUBLE_EQ(r.get("y", 0), 1.5);
    EXPECT_DOUBLE_EQ(r.get("y", 1), 1.0);
    EXPECT_DOUBLE_EQ(r.get("y", 2), 0.5);
    EXPECT_TRUE(is_snan_d(r.get("z")));
}

}  // namespace
}  // namespace tolvane
