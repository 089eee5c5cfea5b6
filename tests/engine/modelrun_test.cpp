// The run driver: checks of the run settings, rows and row times, stored columns, run data, the
// observer, the floating-point stop, custom DT, and the guards that keep a run from looping
// forever. Also the method registry and plug-in methods.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/fpex.h"
#include "engine/imc.h"
#include "engine/imethod.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "engine/stiffmat.h"
#include "engine/xerr.h"
#include "test_model.h"
#include "tests/support/errors.h"
#include "tests/support/fpcheck.h"
#include "tests/support/long_inputs.h"

namespace tolvane {
namespace {

using test::inf;
using test::qnan;

double& par(model& m, int sym) { return *m.isym(sym).param(); }
double value(model& m, const char* name) { return *m.isym(m.find(name)).value_ptr(); }

// The message of the xerr that run throws, or "" when it runs.
std::string run_error(model& m, matrix<result_t>& results) {
    model::run_info info;
    try {
        m.run(results, info, false);
    } catch (const xerr& e) {
        return e.what();
    }
    return "";
}

// Counts the polls and answers true at poll number stop_at (1-based; 0: never).
class counter : public model::notify {
public:
    explicit counter(int stop_at = 0) : stop_at_(stop_at) {}
    bool operator()() override { return ++polls == stop_at_; }
    int polls = 0;

private:
    int stop_at_;
};

// A run of a model with some system parameters changed, and the error it must end with ("" for
// none).
struct RunCase {
    const char* name;
    const char* text;
    std::vector<std::pair<int, double>> params;
    const char* message;
};

TEST(RunChecks, FailWithTheirMessagesInOrder) {
    using M = model;
    const RunCase cases[] = {
        {"stop before start",
         "",
         {{M::STOPTIME, -1}},
         "STOPTIME must be greater than or equal to STARTTIME"},
        {"stop NaN",
         "",
         {{M::STOPTIME, qnan}},
         "STOPTIME must be greater than or equal to STARTTIME"},
        {"stop checked before DTOUT",
         "",
         {{M::STOPTIME, -1}, {M::DTOUT, -1}},
         "STOPTIME must be greater than or equal to STARTTIME"},
        {"DTOUT negative", "", {{M::DTOUT, -1}}, "DTOUT must be greater than or equal to zero"},
        {"DTOUT NaN", "", {{M::DTOUT, qnan}}, "DTOUT must be greater than or equal to zero"},
        {"DTOUT checked before ROOTTOL",
         "GUESS r = 1 ROOTI r = r*r - 2 LIMIT r >= 0 LIMIT r <= 10",
         {{M::DTOUT, -1}, {M::ROOTTOL, 0}},
         "DTOUT must be greater than or equal to zero"},
        {"ROOTTOL with a root finder",
         "GUESS r = 1 ROOTI r = r*r - 2 LIMIT r >= 0 LIMIT r <= 10",
         {{M::ROOTTOL, 0}},
         "ROOTTOL must be greater than zero"},
        {"ROOTTOL checked before DT",
         "GUESS r = 1 ROOTI r = r*r - 2 LIMIT r >= 0 LIMIT r <= 10",
         {{M::ROOTTOL, -1}, {M::DT, 0}},
         "ROOTTOL must be greater than zero"},
        {"custom DT with auto",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN 0.1 ELSE 0.05 METHOD auto",
         {},
         "Cannot use variable stepsize integration method with custom DT"},
        {"custom DT with stiff",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN 0.1 ELSE 0.05 METHOD stiff",
         {{M::DTMAX, 0}},
         "Cannot use variable stepsize integration method with custom DT"},
        {"custom DT, DTMAX 0",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN 0.1 ELSE 0.05",
         {{M::DTMAX, 0}},
         "DTMAX must be greater than zero"},
        {"custom DT, infinite STOPTIME",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN 0.1 ELSE 0.05",
         {{M::STOPTIME, inf}},
         "STOPTIME - STARTTIME must be finite"},
        {"DT zero", "", {{M::DT, 0}}, "DT must be greater than zero"},
        {"DT negative", "METHOD euler", {{M::DT, -0.1}}, "DT must be greater than zero"},
        {"DT NaN", "METHOD rk2", {{M::DT, qnan}}, "DT must be greater than zero"},
        {"steps per row", "", {{M::DT, 1e-3}, {M::DTOUT, 3e6}}, "DTOUT too large relative to DT"},
        {"steps per row infinite", "", {{M::DTOUT, inf}}, "DTOUT too large relative to DT"},
        {"too many rows",
         "",
         {{M::DT, 1e-3}, {M::STOPTIME, 2.2e6}},
         "too many time steps required"},
        {"infinite STOPTIME, fixed", "", {{M::STOPTIME, inf}}, "too many time steps required"},
        {"DTMIN zero", "METHOD auto", {{M::DTMIN, 0}}, "DTMIN must be greater than zero"},
        {"DTMIN checked before DTMAX",
         "METHOD auto",
         {{M::DTMIN, 0}, {M::DTMAX, -1}},
         "DTMIN must be greater than zero"},
        {"DTMAX below DTMIN",
         "METHOD auto",
         {{M::DTMIN, 0.1}, {M::DTMAX, 0.01}},
         "DTMAX must be greater than or equal to DTMIN"},
        {"DTMAX checked before TOLERANCE",
         "METHOD stiff",
         {{M::DTMAX, 1e-7}, {M::TOLERANCE, 0}},
         "DTMAX must be greater than or equal to DTMIN"},
        {"TOLERANCE zero",
         "METHOD stiff",
         {{M::TOLERANCE, 0}},
         "TOLERANCE must be greater than zero"},
        {"TOLERANCE NaN",
         "METHOD auto",
         {{M::TOLERANCE, qnan}},
         "TOLERANCE must be greater than zero"},
        {"variable, infinite STOPTIME",
         "METHOD auto",
         {{M::STOPTIME, inf}},
         "STOPTIME - STARTTIME must be finite"},
        {"variable, infinite STARTTIME",
         "METHOD auto",
         {{M::STARTTIME, -inf}},
         "STOPTIME - STARTTIME must be finite"},
        {"fixed ignores variable settings", "", {{M::DTMIN, 0}, {M::TOLERANCE, 0}}, ""},
        {"variable ignores DT", "METHOD auto", {{M::DT, 0}}, ""},
        {"no root finder, ROOTTOL 0", "INIT x = 1 FLOW x = -x", {{M::ROOTTOL, 0}}, ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::build_model(c.text);
        for (auto [sym, v] : c.params) par(*m, sym) = v;
        // A failed check leaves the results and the model untouched: nothing is initialised.
        matrix<result_t> results(3, 2);
        const double time_before = value(*m, "TIME");
        const std::string got = run_error(*m, results);
        EXPECT_EQ(got, c.message);
        if (*c.message) {
            EXPECT_EQ(results.nrows(), 3);
            EXPECT_EQ(results.ncols(), 2);
            EXPECT_TRUE(value(*m, "TIME") == time_before || std::isnan(time_before));
        }
    }
}

TEST(RunChecks, UnknownMethodIndex) {
    auto m = test::build_model("");
    for (int i : {-1, model::iml.size()}) {
        m->set_imethod(i);
        matrix<result_t> results;
        EXPECT_EQ(run_error(*m, results), "invalid integration method name");
    }
}

TEST(RunRows, FixedStepRowsAndTimes) {
    struct Case {
        const char* name;
        const char* text;
        int rows;
        int steps;
        double last_time;
    };
    const Case cases[] = {
        {"every step", "STOPTIME = 10 DT = 0.02 DTOUT = 0", 501, 500, 10},
        {"DTOUT 0.1", "STOPTIME = 10 DT = 0.02 DTOUT = 0.1", 101, 500, 10},
        {"DTOUT below DT gives one step per row", "STOPTIME = 1 DT = 0.1 DTOUT = 0.01", 11, 10, 1},
        {"rounded row count", "STOPTIME = 1 DT = 0.3", 4, 3, 0.9},
        {"start equals stop", "STARTTIME = 5 STOPTIME = 5", 1, 0, 5},
        {"shifted start", "STARTTIME = 2 STOPTIME = 3 DT = 0.25 DTOUT = 0.5", 3, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::build_model(c.text);
        m->isym(model::TIME).set_result();
        counter polls;
        m->set_notify(&polls);
        matrix<result_t> results;
        model::run_info info;
        EXPECT_TRUE(m->run(results, info, false));
        EXPECT_EQ(results.nrows(), c.rows);
        EXPECT_EQ(results.ncols(), 1);
        EXPECT_EQ(results.capacity(), c.rows);
        EXPECT_EQ(info.steps, c.steps);
        EXPECT_EQ(info.fpex, 0);
        EXPECT_EQ(polls.polls, c.steps);
        EXPECT_NEAR(value(*m, "TIME"), c.last_time, 1e-9);
        EXPECT_EQ(m->get_ftime(), value(*m, "TIME"));
        EXPECT_EQ(m->progress(), m->get_ftime() == par(*m, model::STARTTIME) &&
                                         par(*m, model::STOPTIME) == par(*m, model::STARTTIME)
                                     ? 1.0
                                     : m->progress());
        const double start = par(*m, model::STARTTIME);
        const double dt = par(*m, model::DT);
        const int per_row = c.rows > 1 ? c.steps / (c.rows - 1) : 1;
        for (int r = 0; r < results.nrows(); ++r)
            EXPECT_NEAR(results[r][0], start + r * per_row * dt, 1e-4) << "row " << r;
    }
}

TEST(RunRows, LastRowIsReachedByAccumulatingTime) {
    auto m = test::build_model("STOPTIME = 1 DT = 0.3 METHOD euler");
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(value(*m, "TIME"), 0.3 + 0.3 + 0.3);
    EXPECT_NE(value(*m, "TIME"), 0.9);
}

TEST(RunRows, ProgressRunsFromZeroToOne) {
    auto m = test::build_model("STARTTIME = 2 STOPTIME = 6 DT = 1");
    struct watch : model::notify {
        model* m;
        std::vector<double> seen;
        bool operator()() override {
            seen.push_back(m->progress());
            return false;
        }
    } w;
    w.m = m.get();
    m->set_notify(&w);
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(w.seen, (std::vector<double>{0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(m->progress(), 1);

    auto same = test::build_model("STARTTIME = 2 STOPTIME = 2");
    ASSERT_TRUE(same->run(results, info, false));
    EXPECT_EQ(same->progress(), 1);
}

TEST(RunRows, VariableStepRowsFollowDtout) {
    struct Case {
        const char* name;
        const char* dtout;
    };
    for (const char* method : {"auto", "stiff"}) {
        for (const char* dtout : {"0", "0.5", "2"}) {
            SCOPED_TRACE(std::string(method) + " DTOUT " + dtout);
            auto m = test::build_model(
                std::string("INIT x = 1 FLOW x = -x STOPTIME = 7 DTMAX = 0.3 METHOD ") + method +
                " DTOUT = " + dtout);
            m->isym(model::TIME).set_result();
            counter polls;
            m->set_notify(&polls);
            matrix<result_t> results;
            model::run_info info;
            ASSERT_TRUE(m->run(results, info, false));
            EXPECT_EQ(polls.polls, info.steps);
            EXPECT_EQ(m->get_rdata()->dt, 0.3);
            const double d = std::atof(dtout);
            if (d == 0) {
                EXPECT_EQ(results.nrows(), info.steps + 1);
            }
            EXPECT_EQ(results[0][0], 0);
            EXPECT_NEAR(results[results.nrows() - 1][0], 7, 1e-5);
            EXPECT_NEAR(value(*m, "TIME"), 7, 1e-12);
            // Rows are at least DTOUT apart, except the final one.
            for (int r = 1; r + 1 < results.nrows(); ++r)
                EXPECT_GE(results[r][0] - results[r - 1][0], d - 1e-5) << "row " << r;
            if (d > 0) {
                EXPECT_LE(results.nrows(), static_cast<int>(7 / d) + 2);
            }
        }
    }
}

TEST(RunRows, StoredColumnsInTableOrder) {
    auto m = test::build_model(
        "b[1..3] = i*10 + TIME INIT x = 1 FLOW x = 1 c = 5 a = x*2 STOPTIME = 1 DT = 0.5");
    for (const char* n : {"a", "b", "x"}) m->isym(m->find(n)).set_result();
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    ASSERT_EQ(results.ncols(), 5);
    ASSERT_EQ(results.nrows(), 3);
    ASSERT_EQ(m->results_count(), 3);
    // Table order: b (first written), x, a.
    const result_t want[3][5] = {
        {10, 20, 30, 1, 2}, {10.5, 20.5, 30.5, 1.5, 3}, {11, 21, 31, 2, 4}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 5; ++k) EXPECT_EQ(results[r][k], want[r][k]) << r << "," << k;
}

// A sink that hands out each row on its own with every other place left out (stride 2), and
// notes what the run told it.
class spaced_sink : public model::result_sink {
public:
    static constexpr result_t untouched = -12345;
    void begin(int c, int r) override {
        ncols = c;
        announced = r;
        ++begins;
    }
    result_t* add_row(size_t& stride) override {
        stride = 2;
        rows.emplace_back(2 * static_cast<size_t>(ncols), untouched);
        return rows.back().data();
    }
    void end() override { ++ends; }

    int ncols = -1, announced = -1, begins = 0, ends = 0;
    std::vector<std::vector<result_t>> rows;
};

// The rows a sink receives are those of the matrix, with the run's length announced when the
// method's steps are fixed; the run ends the sink when it reaches STOPTIME or is stopped, not
// when it fails.
TEST(RunRows, SinkReceivesTheMatrixRows) {
    struct Case {
        const char* name;
        const char* text;
        int stop_at;          // observer poll that stops the run (0: none)
        int announced;        // the row count told in advance (0: none)
        const char* message;  // the run's error ("" for none)
    };
    const Case cases[] = {
        {"fixed", "METHOD rk4 DT = 0.1 DTOUT = 0.3", 0, 8, ""},
        {"fixed, stopped", "METHOD euler DT = 0.1", 7, 21, ""},
        {"variable", "METHOD auto DTMAX = 0.05", 0, 0, ""},
        {"custom DT", "INIT DT = 0.1 NEXT DT = IF 1 THEN 0.1 ELSE 0.05", 0, 0, ""},
        {"custom DT, failing", "INIT DT = 0.1 NEXT DT = IF TIME < 0.5 THEN 0.1 ELSE 0", 0, 0,
         "custom DT must be greater than zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            std::string("v[1..3] = i*x INIT x = 1 FLOW x = -x y = x + TIME STOPTIME = 2 ") + c.text;
        auto in_matrix = test::build_model(text);
        auto in_sink = test::build_model(text);
        counter stop_matrix(c.stop_at), stop_sink(c.stop_at);
        for (auto* m : {in_matrix.get(), in_sink.get()})
            for (const char* n : {"v", "y", "x"}) m->isym(m->find(n)).set_result();
        in_matrix->set_notify(&stop_matrix);
        in_sink->set_notify(&stop_sink);

        matrix<result_t> results;
        EXPECT_EQ(run_error(*in_matrix, results), c.message);
        spaced_sink sink;
        model::run_info info;
        const std::string message = test::error_of([&] { in_sink->run(sink, info); });
        EXPECT_EQ(message, *c.message ? c.message : "(no error)");

        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, *c.message ? 0 : 1);
        ASSERT_EQ(sink.ncols, 5);
        ASSERT_EQ(sink.ncols, results.ncols());
        EXPECT_EQ(sink.announced, c.announced);
        ASSERT_EQ(static_cast<int>(sink.rows.size()), results.nrows());
        EXPECT_GT(results.nrows(), 3);
        for (int r = 0; r < results.nrows(); ++r)
            for (int k = 0; k < 5; ++k) {
                const std::vector<result_t>& row = sink.rows[static_cast<size_t>(r)];
                EXPECT_TRUE(test::same_bits(row[2 * static_cast<size_t>(k)], results[r][k]))
                    << r << "," << k;
                EXPECT_EQ(row[2 * static_cast<size_t>(k) + 1], spaced_sink::untouched);
            }
    }
}

TEST(RunRows, RunDataDtSlot) {
    struct Case {
        const char* text;
        double dt;
    };
    const Case cases[] = {
        {"DT = 0.25 DTMAX = 0.5", 0.25},
        {"DT = 0.25 DTMAX = 0.5 METHOD auto", 0.5},
        {"INIT DT = 0.25 NEXT DT = IF 1 THEN 0.25 ELSE 0.1 DTMAX = 0.75", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = test::build_model(c.text);
        matrix<result_t> results;
        model::run_info info;
        ASSERT_TRUE(m->run(results, info, false));
        EXPECT_EQ(m->get_rdata()->dt, c.dt);
    }
}

TEST(RunStop, ObserverStopsTheRunAndKeepsItsRows) {
    for (const char* method : {"euler", "rk4", "auto", "stiff"}) {
        SCOPED_TRACE(method);
        auto m = test::build_model(
            std::string("INIT x = 1 FLOW x = -x DT = 0.1 DTMAX = 0.1 METHOD ") + method);
        m->isym(m->find("x")).set_result();
        counter stop(6);
        m->set_notify(&stop);
        matrix<result_t> results;
        model::run_info info;
        EXPECT_FALSE(m->run(results, info, false));
        EXPECT_EQ(stop.polls, 6);
        EXPECT_EQ(info.steps, 5);
        EXPECT_EQ(results.nrows(), 6);
        EXPECT_EQ(results.capacity(), 6);
        EXPECT_EQ(results[5][0], static_cast<result_t>(value(*m, "x")));
        // The observer stays set for later runs.
        stop.polls = 0;
        EXPECT_FALSE(m->run(results, info, false));
        EXPECT_EQ(stop.polls, 6);
        EXPECT_EQ(results.nrows(), 6);
    }
}

TEST(RunStop, FloatingPointExceptionStopsTheRun) {
    struct Case {
        const char* name;
        const char* text;
        unsigned char bits;
    };
    const Case cases[] = {
        {"overflow", "INIT x = 1 FLOW x = x*x*1e10 DT = 0.01", model::run_info::fp_overflow},
        {"divide by zero", "y = 1/(3 - TIME) DT = 1", model::run_info::fp_zerodiv},
        {"invalid", "y = sqrt(2 - TIME) DT = 1", model::run_info::fp_invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::build_model(c.text);
        matrix<result_t> results;
        model::run_info info;
        EXPECT_FALSE(m->run(results, info, false));
        EXPECT_EQ(info.fpex & model::run_info::fp_counted, c.bits);
        EXPECT_LT(info.steps, 500);
        EXPECT_EQ(results.nrows(), info.steps + 1);

        // Without xstop the run goes on to STOPTIME and still reports the exception.
        auto m2 = test::build_model(c.text);
        m2->set_xstop(false);
        EXPECT_TRUE(m2->run(results, info, false));
        EXPECT_EQ(info.fpex & c.bits, c.bits);
        EXPECT_NEAR(value(*m2, "TIME"), 10, 1e-9);
    }
    // Flags raised before the run do not count.
    auto m = test::build_model("INIT x = 1 FLOW x = -x");
    volatile double zero = 0;
    volatile double q = 1 / zero;
    (void)q;
    matrix<result_t> results;
    model::run_info info;
    EXPECT_TRUE(m->run(results, info, false));
    EXPECT_EQ(info.fpex, 0);
}

TEST(RunCustomDt, RejectedStepsRetryWithTheRetryValue) {
    // A step with DT above 0.25 is rejected and retried at 0.25; accepted steps propose 0.5.
    auto m = test::build_model(
        "INIT DT = 0.5 NEXT DT = IF DT <= 0.25 THEN 0.5 ELSE 0.25 STOPTIME = 1 INIT x = 0 FLOW x = 1");
    m->isym(model::TIME).set_result();
    counter polls;
    m->set_notify(&polls);
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    // Three steps rejected once each; the last, clipped to the remaining 0.25, is accepted at once.
    EXPECT_EQ(info.steps, 4);
    EXPECT_EQ(polls.polls, 7);
    ASSERT_EQ(results.nrows(), 5);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(results[r][0], 0.25f * r);
    EXPECT_EQ(value(*m, "x"), 1);
}

TEST(RunCustomDt, LastStepIsClippedToStoptime) {
    auto m = test::build_model(
        "INIT DT = 0.3 NEXT DT = IF 1 THEN 0.3 ELSE 0.1 STOPTIME = 1 DTOUT = 0.5");
    m->isym(model::TIME).set_result();
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(info.steps, 4);
    EXPECT_NEAR(value(*m, "TIME"), 1, 1e-12);
    // Rows: start, the first time 0.5 had passed (0.6), the end.
    ASSERT_EQ(results.nrows(), 3);
    EXPECT_NEAR(results[1][0], 0.6, 1e-6);
    EXPECT_NEAR(results[2][0], 1, 1e-6);
}

// The run fails when max_rejections tries of one step have been rejected: a DT that grows by 1/8
// from 1/8 until it reaches 1/2 rejects three tries of every step, which a bound of 4 allows and a
// bound of 3 does not (the count starts again at every step).
TEST(RunCustomDt, RejectionsOfOneStepAreBounded) {
    const std::string text =
        "INIT DT = 0.125 NEXT DT = IF DT >= 0.5 THEN 0.125 ELSE DT + 0.125 STOPTIME = 2 INIT x = 0 "
        "FLOW x = 1";
    const int keep = model::max_rejections;
    for (int bound : {4, 3}) {
        SCOPED_TRACE(bound);
        model::max_rejections = bound;
        auto m = test::build_model(text);
        counter polls;
        m->set_notify(&polls);
        matrix<result_t> results;
        if (bound == 4) {
            model::run_info info;
            EXPECT_TRUE(m->run(results, info, false));
            EXPECT_EQ(info.steps, 4);
            EXPECT_EQ(polls.polls, 16);
            EXPECT_EQ(value(*m, "x"), 2);
        } else {
            EXPECT_EQ(run_error(*m, results), "custom DT rejected the same step too many times");
            EXPECT_EQ(polls.polls, 4);  // three tries and the test before the fourth
        }
    }
    model::max_rejections = keep;
}

TEST(RunGuards, NoRunLoopsForever) {
    using M = model;
    const RunCase cases[] = {
        {"custom DT zero",
         "INIT DT = 0 NEXT DT = IF 1 THEN 0.1 ELSE 0.1",
         {},
         "custom DT must be greater than zero"},
        {"custom DT becomes zero",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN 0 ELSE 0.1",
         {},
         "custom DT must be greater than zero"},
        {"custom DT negative",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN -0.1 ELSE 0.1",
         {},
         "custom DT must be greater than zero"},
        {"custom DT NaN",
         "INIT DT = 0.1 NEXT DT = IF 1 THEN sqrt(-1) ELSE 0.1",
         {},
         "custom DT must be greater than zero"},
        {"custom retry zero",
         "INIT DT = 0.1 NEXT DT = IF TIME < 0.5 THEN 0.1 ELSE 0",
         {},
         "custom DT must be greater than zero"},
        {"acceptance never true",
         "INIT DT = 0.1 NEXT DT = IF 0 THEN 0.1 ELSE 0.1",
         {},
         "custom DT rejected the same step too many times"},
        {"variable step too small for TIME",
         "METHOD auto",
         {{M::STARTTIME, 1e17}, {M::STOPTIME, 2e17}, {M::DTMIN, 1}, {M::DTMAX, 1}},
         "integration step size is too small to advance TIME"},
        {"custom step too small for TIME",
         "INIT DT = 1 NEXT DT = IF 1 THEN 1 ELSE 1",
         {{M::STARTTIME, 1e17}, {M::STOPTIME, 2e17}},
         "integration step size is too small to advance TIME"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::build_model(c.text);
        m->set_xstop(false);
        for (auto [sym, v] : c.params) par(*m, sym) = v;
        matrix<result_t> results;
        EXPECT_EQ(run_error(*m, results), c.message);
    }
}

// Plug-in methods: records exported by a shared object, here defined in the test.

// Heun's method: the average of the slopes at both ends of an Euler step.
int heun(const IMETH_ARG* a) {
    imc_trial_step(a->model, a->k1, a->work[0], a->h);
    for (int i = 0; i < a->n; ++i) a->out[i] = (a->k1[i] + a->work[0][i]) / 2;
    return 0;
}

double nan_step(const IMETH_ARG* a, double* next) {
    std::memcpy(a->out, a->k1, sizeof(double) * static_cast<size_t>(a->n));
    *next = a->h;
    return std::nan("");
}

double zero_step(const IMETH_ARG* a, double* next) {
    std::memcpy(a->out, a->k1, sizeof(double) * static_cast<size_t>(a->n));
    *next = 0;
    return a->h;
}

// Checks the block it is given, then takes an Euler step of h.
double inspect_step(const IMETH_ARG* a, double* next) {
    bool ok = a->n == 2 && a->y && a->work[0] && a->work[4] && !a->work[5] && a->lu[0] &&
              !a->lu[1] && a->model;
    if (ok) ok = *a->y[0] == *a->model->isym(model::TIME).value_ptr();
    if (ok) ok = *a->y[1] == *a->model->isym(a->model->find("v")).value_ptr();
    for (int i = 0; i < a->n; ++i) a->out[i] = ok ? a->k1[i] : std::nan("");
    *next = a->dtmax;
    return a->h;
}

const PLUGIN_IMETH test_methods[] = {
    {"test_heun", "Heun", &heun, nullptr, 1, 0, 0},
    {"test_nan", "NaN steps", nullptr, &nan_step, 0, 0, 0},
    {"test_zero", "zero steps", nullptr, &zero_step, 0, 0, 0},
    {"test_inspect", "inspects its block", nullptr, &inspect_step, 5, 1, IMETH_WANTS_Y},
    // Refused: too many work vectors, too many LU matrices, no step function, no name.
    {"test_bad1", "", &heun, nullptr, 9, 0, 0},
    {"test_bad2", "", &heun, nullptr, 0, 5, 0},
    {"test_bad3", "", nullptr, nullptr, 0, 0, 0},
    {nullptr, "", &heun, nullptr, 0, 0, 0},
    {"test_wide", "eight work vectors", &heun, nullptr, 8, 0, 0},
};

void add_test_methods() {
    static const bool once = [] {
        model::imeth_add(test_methods, static_cast<int>(std::size(test_methods)));
        return true;
    }();
    (void)once;
}

TEST(MethodRegistry, BuiltInRecords) {
    struct Case {
        const char* name;
        const char* description;
        bool fixed;
        int work, lu;
        unsigned flags;
    };
    const Case cases[] = {
        {"euler", "Euler's Method", true, 0, 0, 0},
        {"rk2", "Runge-Kutta 2", true, 0, 0, 0},
        {"rk4", "Runge-Kutta 4", true, 3, 0, 0},
        {"auto", "Auto-stepsize", false, 4, 0, IMETH_WANTS_Y},
        {"stiff", "Rosenbrock (stiff)", false, 4, 2, IMETH_WANTS_Y},
    };
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const PLUGIN_IMETH* r = model::imeth_get(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->name, c.name);
        EXPECT_STREQ(r->description, c.description);
        EXPECT_EQ(r->fixed_step != nullptr, c.fixed);
        EXPECT_EQ(model::iml.fixed_step(i), c.fixed);
        EXPECT_EQ(r->variable_step != nullptr, !c.fixed);
        EXPECT_EQ(r->nwork, c.work);
        EXPECT_EQ(r->nlu, c.lu);
        EXPECT_EQ(r->flags, c.flags);
        EXPECT_EQ(model::iml.find(c.name), i);
    }
    EXPECT_EQ(model::iml.find("RK4"), 2);
    EXPECT_EQ(model::iml.find("Stiff"), 4);
    EXPECT_EQ(model::iml.find("rk3"), -1);
    EXPECT_EQ(model::iml.get(-1), nullptr);
    EXPECT_EQ(model::iml.get(model::iml.size()), nullptr);
    EXPECT_FALSE(model::iml.fixed_step(-1));
    EXPECT_FALSE(model::iml.fixed_step(model::iml.size()));
    EXPECT_EQ(test::build_model("")->get_imethod(), 2);
}

TEST(MethodRegistry, PluginRecordsAreAddedAndBadOnesRefused) {
    add_test_methods();
    const int heun_at = model::iml.find("test_heun");
    ASSERT_GE(heun_at, 5);
    EXPECT_EQ(model::iml.find("TEST_INSPECT"), heun_at + 3);
    for (const char* bad : {"test_bad1", "test_bad2", "test_bad3"})
        EXPECT_EQ(model::iml.find(bad), -1) << bad;
    EXPECT_EQ(model::imeth_get(heun_at), &test_methods[0]);
    EXPECT_TRUE(model::iml.fixed_step(heun_at));
    EXPECT_FALSE(model::iml.fixed_step(heun_at + 1));
}

TEST(MethodRegistry, PluginFixedStepMethodRuns) {
    add_test_methods();
    auto m = test::build_model("INIT x = 1 FLOW x = -2*x DT = 0.1 STOPTIME = 1 METHOD test_heun");
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(info.steps, 10);
    double x = 1;
    for (int s = 0; s < 10; ++s) {
        const double k1 = -2 * x;
        const double k2 = -2 * (x + 0.1 * k1);
        x = x + 0.1 * ((k1 + k2) / 2);
    }
    EXPECT_EQ(value(*m, "x"), x);
}

// A state too large for the method's work vectors (ten rows of one matrix, at most INT_MAX bytes)
// is the arrays' fault: "too many array elements", not the matrix's own message. Half a gigabyte of
// state, so the release build only.
TEST(MethodRegistry, WorkVectorsTooLargeForTheStateAreTooManyArrayElements) {
    if (test::slow_build) GTEST_SKIP() << "needs 700 MB";
    add_test_methods();
    auto m = test::build_model(
        "n = 27000000 INIT v[1..n] = 0 FLOW v[1..n] = 1 STOPTIME = 1 DT = 1 METHOD test_wide");
    matrix<result_t> results;
    model::run_info info;
    EXPECT_EQ(test::error_of([&] { m->run(results, info, false); }), "too many array elements");
}

TEST(MethodRegistry, PluginVariableStepMethodGetsItsBlock) {
    add_test_methods();
    auto m = test::build_model(
        "INIT v = 1 FLOW v = 1 STOPTIME = 1 DTMIN = 0.25 DTMAX = 0.25 METHOD test_inspect");
    matrix<result_t> results;
    model::run_info info;
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(info.steps, 4);
    EXPECT_EQ(value(*m, "v"), 2);
}

TEST(MethodRegistry, PluginStepSizeThatIsNotPositiveEndsTheRun) {
    add_test_methods();
    for (const char* method : {"test_nan", "test_zero"}) {
        SCOPED_TRACE(method);
        auto m = test::build_model(std::string("INIT x = 1 FLOW x = -x METHOD ") + method);
        m->set_xstop(false);
        matrix<result_t> results;
        EXPECT_EQ(run_error(*m, results), "integration step size is not a positive number");
    }
}

// ---- The method's storage kept between runs ----------------------------------------------------

// The results of a run, word for word.
std::vector<result_t> run_rows(model& m) {
    matrix<result_t> results;
    model::run_info info;
    EXPECT_TRUE(m.run(results, info, false));
    EXPECT_EQ(info.fpex, 0);
    return test::flat_results(results);
}

bool same_words(const std::vector<result_t>& a, const std::vector<result_t>& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(result_t)) == 0;
}

// A run takes the storage the run before kept, whatever that run left in it: here the flows of
// u[6], which only the first run's FLOW equations cover, so that the second run's k1 never has
// them written. Its results are those of a model that never ran before.
TEST(RunStorage, KeptStorageServesTheNextRunWithTheSameResults) {
    const std::string text =
        "m = 6 INIT u[1..6] = i FLOW u[1..m] = -u[i]*i + u[7 - i] STOPTIME = 0.5 DT = 0.01 "
        "DTMAX = 0.1 TOLERANCE = 1e-5 METHOD ";
    for (const char* method : {"rk4", "auto", "stiff"}) {
        for (bool fast : {true, false}) {
            SCOPED_TRACE(std::string(method) + (fast ? ", compiled" : ", interpreted"));
            auto fresh = test::build_model(text + method);
            fresh->set_fast(fast);
            test::store_results(*fresh);
            par(*fresh, fresh->find("m")) = 5;
            const std::vector<result_t> want = run_rows(*fresh);

            auto m = test::build_model(text + method);
            m->set_fast(fast);
            test::store_results(*m);
            run_rows(*m);
            par(*m, m->find("m")) = 5;
            const PLUGIN_IMETH& r = *model::imeth_get(m->get_imethod());
            std::unique_ptr<imstore> kept = m->take_imstore(r, m->get_nstate());
            ASSERT_NE(kept, nullptr);
            const imstore* at = kept.get();
            m->keep_imstore(std::move(kept));
            EXPECT_TRUE(same_words(run_rows(*m), want));
            kept = m->take_imstore(r, m->get_nstate());
            EXPECT_EQ(kept.get(), at) << "the run took the kept storage";
            m->keep_imstore(std::move(kept));
        }
    }
}

// What is kept is one method's storage for one state size; a run of another method or size
// replaces it. Two blocks of one model at once each have their own storage, and the model keeps
// the last one given back.
TEST(RunStorage, KeptForOneMethodAndSize) {
    auto m = test::build_model(
        "n = 3 INIT u[1..n] = 1 FLOW u[1..n] = -u[i] STOPTIME = 0.1 "
        "DT = 0.05 METHOD stiff");
    const PLUGIN_IMETH& stiff = *model::imeth_get(model::iml.find("stiff"));
    const PLUGIN_IMETH& rk4 = *model::imeth_get(model::iml.find("rk4"));
    run_rows(*m);
    const int n = m->get_nstate();
    EXPECT_EQ(n, 4);
    EXPECT_EQ(m->take_imstore(rk4, n), nullptr);
    EXPECT_EQ(m->take_imstore(stiff, n), nullptr) << "the look for rk4 freed stiff's";
    run_rows(*m);
    EXPECT_EQ(m->take_imstore(stiff, n + 1), nullptr);
    run_rows(*m);
    m->set_imethod(model::iml.find("rk4"));
    run_rows(*m);
    EXPECT_EQ(m->take_imstore(stiff, n), nullptr);
    m->set_imethod(model::iml.find("stiff"));
    par(*m, m->find("n")) = 5;
    run_rows(*m);
    EXPECT_NE(m->take_imstore(stiff, 6), nullptr);

    m->init_i();
    const imstore* second = nullptr;
    {
        imctx a(*m, stiff);
        imctx b(*m, stiff);
        EXPECT_NE(a.store.get(), b.store.get());
        EXPECT_NE(a.lu[1], b.lu[1]);
        second = b.store.get();
    }
    std::unique_ptr<imstore> kept = m->take_imstore(stiff, 6);
    EXPECT_NE(kept.get(), second) << "the first block's storage, given back last";
    EXPECT_NE(kept, nullptr);
}

// What a model keeps between runs is bounded by what it has written: a stiff chain of 2100 values
// whose 2I - hJ is formed and decomposed over its bands (a page or two of each row) keeps its
// matrices; formed column by column it has written both whole (2 x 35 MB) and keeps its vectors
// and its pattern, not the matrices. A chain of 1000 values keeps everything either way. Each next
// run, which allocates the matrices again where they were freed, gives what a model that never
// ran gives. A storage too large even without its matrices is not kept at all.
TEST(RunStorage, KeepsAtMostItsBoundBetweenRuns) {
    const PLUGIN_IMETH& stiff = *model::imeth_get(model::iml.find("stiff"));
    auto chain = [](int n) {
        const std::string N = std::to_string(n);
        return "p = 1 INIT u[1.." + N + "] = IF i = 7 THEN 1000 ELSE 0 FLOW u[1.." + N +
               "] = 100*((IF i > 1 THEN u[i - 1] ELSE 0) - 2*u[i] + (IF i < " + N +
               " THEN u[i + 1] ELSE 0)) + p STOPTIME = 0.002 DTMAX = 0.001 TOLERANCE = 1e-3 "
               "METHOD stiff";
    };
    struct Case {
        int n;
        bool by_bands, keeps_matrices;
    };
    for (const Case& c :
         {Case{1000, false, true}, Case{2100, true, true}, Case{2100, false, false}}) {
        SCOPED_TRACE(std::to_string(c.n) + (c.by_bands ? " by bands" : " by columns"));
        stiff_matrix::set_groups_from(c.by_bands ? stiff_matrix::default_groups_from : INT_MAX);
        auto fresh = test::build_model(chain(c.n));
        test::store_results(*fresh);
        par(*fresh, fresh->find("p")) = 2;
        const std::vector<result_t> want = run_rows(*fresh);

        auto m = test::build_model(chain(c.n));
        test::store_results(*m);
        run_rows(*m);
        std::unique_ptr<imstore> kept = m->take_imstore(stiff, c.n + 1);
        ASSERT_NE(kept, nullptr);
        EXPECT_LE(kept->bytes(), imstore::kept_at_most);
        EXPECT_EQ(kept->has_matrices(), c.keeps_matrices);
        if (c.by_bands) {
            EXPECT_GT(kept->stiff.groups(), 0) << "the pattern is kept";
        }
        m->keep_imstore(std::move(kept));
        par(*m, m->find("p")) = 2;
        EXPECT_TRUE(same_words(run_rows(*m), want));
        stiff_matrix::set_groups_from(stiff_matrix::default_groups_from);
    }
    // Ten vectors of a million values: 80 MB, without matrices.
    const PLUGIN_IMETH wide = {"wide", "", nullptr, &IMethod::autos, 8, 0, 0};
    auto m = test::build_model(chain(3));
    m->keep_imstore(std::make_unique<imstore>(wide, 1000000));
    EXPECT_EQ(m->take_imstore(wide, 1000000), nullptr);
}

// Threads that take and give back one model's storage all at once never hold the same storage
// (the address sanitizer would see it freed twice), and it is never lost.
TEST(RunStorage, TakenAndKeptFromSeveralThreads) {
    auto m = test::build_model("INIT x = 1 FLOW x = -x METHOD stiff");
    const PLUGIN_IMETH& stiff = *model::imeth_get(model::iml.find("stiff"));
    m->keep_imstore(std::make_unique<imstore>(stiff, 2));
    std::atomic<int> held{0}, max_held{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::unique_ptr<imstore> s = m->take_imstore(stiff, 2);
                if (!s) continue;
                const int now = ++held;
                int seen = max_held.load();
                while (now > seen && !max_held.compare_exchange_weak(seen, now)) {
                }
                --held;
                m->keep_imstore(std::move(s));
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(max_held.load(), 1);
    EXPECT_NE(m->take_imstore(stiff, 2), nullptr);
}

}  // namespace
}  // namespace tolvane
