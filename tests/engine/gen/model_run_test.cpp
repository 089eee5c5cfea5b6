// Whole runs with generated code against interpreted runs, with every integration method and every
// symbol stored: the stored rows, the run's report and the data area at every poll and at the end
// must agree bit for bit.
#include <gtest/gtest.h>

#include <string>

#include "engine/dataset.h"
#include "tests/engine/gen/diff_harness.h"

namespace tolvane {
namespace {

struct run_row {
    const char* name;
    const char* text;
};

const run_row runs[] = {
    {"logistic growth with a limit",
     "STOPTIME = 4 DT = 0.1 r = 1.5 K = 10 FLOW p = r*p*(1 - p/K) INIT p = 0.5 LIMIT p <= 8"},
    {"diffusion along a rod",
     "STOPTIME = 2 DT = 0.05 n = 6 FLOW u[1..6] = IF i = 1 THEN 0 - u[1] ELSE u[i - 1] - u[i] "
     "INIT u[1..6] = IF i = 3 THEN 10 ELSE 0 total = u[1] + u[2] + u[3] + u[4] + u[5] + u[6]"},
    {"oscillator in two dimensions",
     "STOPTIME = 3 DT = 0.05 FLOW s[1, 1..2] = s[2, j] FLOW s[2, 2..1] = -s[1, j] "
     "INIT s[1..2, 1..2] = i - j + 0.5"},
    {"difference equations beside a reservoir",
     "STOPTIME = 2 DT = 0.25 NEXT n = n + x INIT n = 0 FLOW x = -x + netflow(x) INIT x = 1"},
    {"step root finder",
     "STOPTIME = 1 DT = 0.1 ROOTS y = y*y - 2 - x GUESS y = 1 LIMIT y >= 0 "
     "LIMIT y <= 10 FLOW x = y INIT x = 0"},
    {"custom DT",
     "STOPTIME = 2 INIT DT = 0.5 NEXT DT = IF x < 1 THEN 0.125 ELSE 0.0625 "
     "FLOW x = 1 + x INIT x = 0"},
    {"division by zero stops the run", "STOPTIME = 2 DT = 0.25 FLOW x = 1/(1 - TIME) INIT x = 0"},
    {"converters, a call and a difference equation between reservoirs",
     "STOPTIME = 2 DT = 0.125 c = sin(TIME)*x + n FLOW x = c - y FLOW y = x*c INIT x = 1 INIT y = 0 "
     "NEXT n = n/2 + y INIT n = 1 LIMIT y <= 0.75"},
};

// Small models run the midpoint and fourth-order methods through a whole step of generated code,
// except where the model rules it out; the runs above compare both kinds with the interpreter.
TEST(GenModelRun, WholeStepsWhereNothingRulesThemOut) {
    static NullModelClient client;
    const struct {
        const char* name;
        const char* text;
        bool whole;
    } cases[] = {
        {"scalar reservoirs", "FLOW x = -x*y FLOW y = x INIT x = 1 INIT y = 1", true},
        {"a call", "FLOW x = sin(x) INIT x = 1", true},
        {"an array reservoir", "FLOW u[1..3] = -u[i] INIT u[1..3] = i", false},
        {"NETFLOW", "FLOW x = -x + netflow(x) INIT x = 1", false},
        {"custom DT", "INIT DT = 0.5 NEXT DT = IF x < 1 THEN 0.25 ELSE 0.5 FLOW x = 1 INIT x = 0",
         false},
        {"a root finder",
         "ROOTI y = y*y - 2 GUESS y = 1 LIMIT y >= 0 LIMIT y <= 10 FLOW x = y INIT x = 0", false},
    };
    for (const auto& c : cases) {
        const auto m = difftest::build(c.text, client, true);
        EXPECT_EQ(m->has_whole_steps(), c.whole) << c.name;
    }
    // Trial flows of much code: the whole steps would repeat it.
    std::string big = "FLOW x = 1 INIT x = 0";
    for (int i = 0; i < 300; ++i) big += " c" + std::to_string(i) + " = x*" + std::to_string(i);
    big += " FLOW y = c0";
    for (int i = 1; i < 300; ++i) big += " + c" + std::to_string(i);
    big += " INIT y = 0";
    EXPECT_FALSE(difftest::build(big, client, true)->has_whole_steps());
}

TEST(GenModelRun, RunsMatchTheInterpreterWithEveryMethod) {
    static NullModelClient client;
    for (const char* method : {"euler", "rk2", "rk4", "auto", "stiff"})
        for (const run_row& r : runs) difftest::whole_run(r.name, r.text, client, method, true);
}

// Without an observer a compiled run tests the floating-point flags once per output row and runs
// a row again, testing before every step, when its steps raised one. Each model here raises one
// at a step inside a row (DTOUT spans several steps), in the flows or in a method's trial states,
// and the compiled run must stop where the interpreted run, which tests before every step, stops:
// the same rows, steps, flags and values.
const run_row raising[] = {
    {"division by zero", "STOPTIME = 3 DT = 0.25 DTOUT = 1 FLOW x = 1/(1.75 - TIME) INIT x = 0"},
    {"overflow", "STOPTIME = 3 DT = 0.25 DTOUT = 1 FLOW x = exp(500*TIME) INIT x = 1"},
    {"invalid, then NaN values",
     "STOPTIME = 3 DT = 0.25 DTOUT = 1 FLOW x = sqrt(1.6 - TIME) + y FLOW y = -y INIT x = 0 "
     "INIT y = 1"},
    {"an index past the array",
     "STOPTIME = 4 DT = 0.25 DTOUT = 1 INIT u[1..10] = i FLOW u[1..10] = 0 "
     "FLOW x = u[4*TIME + 1] + 1 INIT x = 0"},
    {"arrays and a limit beside",
     "STOPTIME = 3 DT = 0.125 DTOUT = 0.75 INIT v[1..3] = i FLOW v[1..3] = -v[i]/(2.2 - TIME) "
     "LIMIT v >= -5 total = v[1] + v[2] + v[3]"},
    {"a difference equation",
     "STOPTIME = 3 DT = 0.25 DTOUT = 1 NEXT n = n + 1/(6 - n) INIT n = 0 FLOW x = n INIT x = 0"},
    {"custom DT",
     "STOPTIME = 3 DTOUT = 1 INIT DT = 0.25 NEXT DT = IF x < 2 THEN 0.25 ELSE 0.125 "
     "FLOW x = 1 + 1/(1.5 - TIME) INIT x = 0"},
    {"raised in the last step of a row",
     "STOPTIME = 3 DT = 0.25 DTOUT = 1 FLOW x = 1/(2 - TIME) INIT x = 0"},
    {"raised by storing a row (a value past the float range)",
     "STOPTIME = 3 DT = 0.25 DTOUT = 1 FLOW x = 1e38 INIT x = 0"},
};

TEST(GenModelRun, FlagRaisedInsideARowStopsWhereEveryStepIsTested) {
    static NullModelClient client;
    for (const char* method : {"euler", "rk2", "rk4", "auto", "stiff"})
        for (const run_row& r : raising)
            difftest::whole_run(r.name, r.text, client, method, true, false);
}

}  // namespace
}  // namespace tolvane
