// The stiff method's matrices: runs with the Jacobian formed by groups of columns and 2I - hJ over
// its bands, against the same runs formed column by column over every entry, word for word in
// every state value at every step, every row of results, the step count and the floating-point
// exceptions, compiled and interpreted; and where the groups must not be used.
#include "engine/stiffmat.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/imethod.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "state_hash.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

const PLUGIN_IMETH& stiff_method() { return *model::imeth_get(model::iml.find("stiff")); }

// Groups used for a state of any size, or for none, for the lifetime of the object.
class groups_allowed {
public:
    explicit groups_allowed(bool on) { stiff_matrix::set_groups_from(on ? 0 : INT_MAX); }
    ~groups_allowed() { stiff_matrix::set_groups_from(stiff_matrix::default_groups_from); }
    groups_allowed(const groups_allowed&) = delete;
    groups_allowed& operator=(const groups_allowed&) = delete;
};

// What a run of the stiff method gives.
struct outcome {
    std::string error;
    bool done = false;
    std::int64_t steps = 0;
    int fpex = 0;
    std::uint64_t hash = 0;  // every state value before every step and at the end
    std::vector<result_t> rows;
    int by_groups = 0;  // Jacobians formed by groups
};

// Runs a model that has been set up, every reservoir stored.
outcome run(model& m) {
    outcome o;
    test::store_results(m, &symbol::is_resv);
    test::state_hash h(m);
    m.set_notify(&h);
    matrix<result_t> results;
    model::run_info info;
    try {
        o.done = m.run(results, info, false);
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    m.set_notify(nullptr);
    h.mix();
    o.steps = info.steps;
    o.fpex = info.fpex;
    o.hash = h.hash;
    o.rows = test::flat_results(results);
    std::unique_ptr<imstore> kept = m.take_imstore(stiff_method(), m.get_nstate());
    if (kept) o.by_groups = kept->stiff.jacobians_by_groups();
    m.keep_imstore(std::move(kept));
    return o;
}

outcome run(const std::string& text, bool fast, bool groups, bool xstop = true) {
    groups_allowed g(groups);
    auto m = test::build_model(text + " METHOD stiff");
    m->set_fast(fast);
    m->set_xstop(xstop);
    return run(*m);
}

void expect_same(const outcome& got, const outcome& want) {
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.done, want.done);
    EXPECT_EQ(got.steps, want.steps);
    EXPECT_EQ(got.fpex, want.fpex);
    EXPECT_EQ(got.hash, want.hash) << "a state value differs at some step";
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (std::size_t c = 0; c < got.rows.size(); ++c)
        ASSERT_TRUE(test::same(got.rows[c], want.rows[c]))
            << "result " << c << ": " << test::show(got.rows[c]) << " against "
            << test::show(want.rows[c]);
}

enum class groups { always, some, never };

struct Case {
    const char* name;
    const char* text;
    groups expect;
    bool xstop = true;
};

// Models where the groups apply, where they apply at some steps only, and where they must not.
const Case cases[] = {
    {"diffusion chain",
     "D = 100 INIT u[1..40] = IF i = 20 THEN 1000 ELSE 0 FLOW u[1] = D*(u[2] - u[1]) "
     "FLOW u[2..39] = D*(u[i - 1] - 2*u[i] + u[i + 1]) FLOW u[40] = D*(u[39] - u[40]) "
     "DT = 0.001 DTMAX = 0.01 TOLERANCE = 0.001 STOPTIME = 0.05",
     groups::always},
    {"a grid through converter arrays, fed in time",
     "INIT u[1..6, 1..5] = IF i = 3 AND j = 2 THEN 100 ELSE 0 "
     "w[1..6, 1..5] = (IF i > 1 THEN u[i - 1, j] ELSE 0) + (IF i < 6 THEN u[i + 1, j] ELSE 0) "
     "n[1..6, 1..5] = (IF j > 1 THEN u[i, j - 1] ELSE 0) + (IF j < 5 THEN u[i, j + 1] ELSE 0) "
     "FLOW u[1..6, 1..5] = 50*(w[i, j] + n[i, j] - 4*u[i, j]) + pulse(10, 0.01, 0.05) "
     "DTMAX = 0.01 TOLERANCE = 1e-4 STOPTIME = 0.1",
     groups::always},
    {"a chain of scalars, fed in time",
     "D = 100 INIT p1 = 0 INIT p2 = 0 INIT p3 = 1000 INIT p4 = 0 INIT p5 = 0 "
     "FLOW p1 = D*(p2 - p1) + 10*TIME FLOW p2 = D*(p1 - 2*p2 + p3) "
     "FLOW p3 = D*(p2 - 2*p3 + p4) FLOW p4 = D*(p3 - 2*p4 + p5) FLOW p5 = D*(p4 - p5) "
     "DT = 0.001 DTMAX = 0.01 TOLERANCE = 0.001 STOPTIME = 0.2",
     groups::always},
    {"robertson, with retries",
     "k1 = 0.04 k2 = 3e7 k3 = 1e4 INIT A = 1 INIT B = 0 INIT C = 0 "
     "FLOW A = -k1*A + k3*B*C FLOW B = k1*A - k3*B*C - k2*B*B FLOW C = k2*B*B "
     "DT = 0.0001 DTMIN = 1e-8 DTMAX = 10 TOLERANCE = 1e-6 STOPTIME = 40",
     groups::always},
    {"descending ranges and overlapping equations",
     "INIT u[1..8] = i FLOW u[8..1] = -30*u[i] + (IF i > 1 THEN 20*u[i - 1] ELSE 0) "
     "FLOW u[3] = u[1] - 40*u[3] STOPTIME = 0.5 TOLERANCE = 1e-5",
     groups::always},
    {"an index computed at run time",
     "INIT x = 2.6 FLOW x = -x INIT u[1..5] = i FLOW u[1..5] = -100*u[i] + u[x + 1] "
     "STOPTIME = 1 TOLERANCE = 1e-5",
     groups::always},
    {"factors that fill past the bands",
     "INIT a[1..5] = i - 2 "
     "FLOW a[1..5] = -5*a[i] + (IF i <= 2 THEN a[i + 3] ELSE 0) - 3*(IF i > 1 THEN a[i - 1] "
     "ELSE a[1]) INIT s = 2.5 FLOW s = -s STOPTIME = 0.1 TOLERANCE = 1e-5 DTMAX = 0.1",
     groups::always},
    // a[1]'s row is led by a[4]'s entry once h is large: a[2]'s row becomes its pivot, and the
    // factors fill elsewhere from one step size to the next.
    {"row exchanges that come and go with the step size",
     "INIT a[1..5] = i - 2 "
     "FLOW a[1..5] = -(IF i = 1 THEN 1 ELSE 100)*a[i] + (IF i = 1 THEN 500*a[4] ELSE 0) "
     "+ (IF i > 1 THEN (IF i < 4 THEN 100*a[i - 1] ELSE 0) ELSE 0) INIT s = 2.5 FLOW s = -s "
     "STOPTIME = 1 TOLERANCE = 1e-3 DTMAX = 0.1",
     groups::always},
    {"a state read by no flow, and one not read at all",
     "INIT x = 1 FLOW x = -100*x INIT s = 0 FLOW s = x INIT c = 3 FLOW c = 0 "
     "STOPTIME = 0.3 TOLERANCE = 1e-5",
     groups::always},
    {"a state that is -0 at the start",
     "INIT z = -0 FLOW z = -2*z INIT x = 1 FLOW x = -1000*x + z - 1/(z - 1) STOPTIME = 1 "
     "DTMAX = 0.5 TOLERANCE = 1e-4",
     groups::some},
    // z is -0 until the first step makes it +0: a trial step of length 0 would see +0 before
    // (-0 + 0 x +0), which x's flow tells apart.
    {"a state at -0 that a flow tells from +0",
     "INIT z = -0 FLOW z = 0 INIT x = 1 FLOW x = -1000*x + (IF 1/z < 0 THEN 1 ELSE 2) "
     "INIT u[1..4] = i FLOW u[1..4] = -(50*u[i]) + (IF i > 1 THEN 20*u[i - 1] ELSE x) "
     "STOPTIME = 0.5 DTMAX = 0.1 TOLERANCE = 1e-4",
     groups::some, false},
    {"a state that is NaN",
     "INIT q = 0/0 FLOW q = 1 INIT x = 1 FLOW x = -50*x STOPTIME = 1 TOLERANCE = 1e-4",
     groups::never, false},
    {"flows infinite for a while",
     "INIT w = 0 FLOW w = IF TIME > 0.3 AND TIME < 0.6 THEN 1/0 ELSE 0 "
     "INIT x = 1 FLOW x = -50*x STOPTIME = 1 TOLERANCE = 1e-4",
     groups::some, false},
    {"a delay", "INIT x = 1 FLOW x = delay(x, 0.1) - 20*x STOPTIME = 1 TOLERANCE = 1e-4",
     groups::never},
    {"random numbers", "INIT x = 1 FLOW x = random(0, 1, 7) - 20*x STOPTIME = 1 TOLERANCE = 1e-4",
     groups::never},
    {"a step root finder",
     "GUESS r = 1 ROOTS r = r*r - x LIMIT r >= 0 LIMIT r <= 10 INIT x = 2 FLOW x = -r "
     "STOPTIME = 1 TOLERANCE = 1e-4",
     groups::never},
    {"a difference equation in the flows",
     "INIT n = 1 NEXT n = n + 1 INIT x = 1 FLOW x = -100*x/n + 1 STOPTIME = 0.2 "
     "TOLERANCE = 1e-4",
     groups::never},
    {"limits",
     "INIT x = 5 FLOW x = -10*x + y LIMIT x >= 1 y = 0.5*x LIMIT y <= 2 "
     "INIT w = 0 FLOW w = x - w STOPTIME = 2 TOLERANCE = 1e-4",
     groups::never},
    {"netflow",
     "INIT x = 1 FLOW x = -50*x INIT s = 0 FLOW s = netflow(x) - s STOPTIME = 1 "
     "TOLERANCE = 1e-4",
     groups::never},
    {"a converter array that reads its own elements",
     "INIT x = 1 FLOW x = -30*x c[1..3] = IF i < 3 THEN c[i + 1] + x ELSE x "
     "INIT u[1..3] = 0 FLOW u[1..3] = c[i] - 20*u[i] STOPTIME = 0.5 TOLERANCE = 1e-4",
     groups::never},
    {"an array element whose flow no equation writes",
     "INIT u[1..3] = 1 FLOW u[1..2] = -40*u[i] STOPTIME = 0.5 TOLERANCE = 1e-4", groups::never},
};

TEST(StiffMatrix, GroupsGiveWhatColumnsGiveWordForWord) {
    for (const Case& c : cases) {
        for (bool fast : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fast ? ", compiled" : ", interpreted"));
            const outcome want = run(c.text, fast, false, c.xstop);
            const outcome got = run(c.text, fast, true, c.xstop);
            EXPECT_EQ(want.by_groups, 0);
            ASSERT_GT(got.steps, 2);
            expect_same(got, want);
            switch (c.expect) {
            case groups::always: EXPECT_EQ(got.by_groups, got.steps); break;
            case groups::some:
                EXPECT_GT(got.by_groups, 0);
                EXPECT_LT(got.by_groups, got.steps);
                break;
            case groups::never: EXPECT_EQ(got.by_groups, 0); break;
            }
        }
    }
}

// A chain's flows each read a state value and its two neighbours: three trial steps form its
// Jacobian (TIME, which no flow reads, joins the first group), whatever its length.
TEST(StiffMatrix, ChainTakesThreeTrialSteps) {
    groups_allowed on(true);
    for (int n : {3, 40, 1000}) {
        SCOPED_TRACE(n);
        const std::string N = std::to_string(n);
        auto m = test::build_model("INIT u[1.." + N + "] = i FLOW u[1.." + N +
                                   "] = -2*u[i] + (IF i > 1 THEN u[i - 1] ELSE 0) + (IF i < " + N +
                                   " THEN u[i + 1] ELSE 0) STOPTIME = 1e-3 METHOD stiff");
        const outcome o = run(*m);
        std::unique_ptr<imstore> kept = m->take_imstore(stiff_method(), n + 1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->stiff.groups(), 3);
        EXPECT_EQ(o.by_groups, o.steps);
    }
}

// Compiled and interpreted runs give the same values with the groups as without.
TEST(StiffMatrix, CompiledEqualsInterpreted) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(run(c.text, true, true, c.xstop), run(c.text, false, true, c.xstop));
    }
}

// The groups pay from six state values on; a smaller model's Jacobian is formed column by column.
TEST(StiffMatrix, GroupsFromSixStateValues) {
    for (int n : {4, 5}) {
        SCOPED_TRACE(n);
        auto m = test::build_model("INIT u[1.." + std::to_string(n) + "] = i FLOW u[1.." +
                                   std::to_string(n) + "] = -50*u[i] STOPTIME = 0.1 METHOD stiff");
        const outcome o = run(*m);
        EXPECT_EQ(o.by_groups, n + 1 >= stiff_matrix::default_groups_from ? o.steps : 0);
    }
}

// Runs one after another on one model, as a batch makes them, each from the storage, the pattern
// and the matrices the run before left: with the arrays laid out alike, and with FLOW equations
// that cover the elements otherwise for a state of the same size (so that a pattern kept from the
// run before would be wrong). Each run gives what a model that never ran gives.
TEST(StiffMatrix, RunsAfterRunsGiveWhatFreshModelsGive) {
    const std::string text =
        "m = 3 D = 100 INIT u[1..12] = IF i = 6 THEN 1000 ELSE 0 FLOW u[1..m] = -D*u[i] "
        "FLOW u[m + 1..12] = D*(u[i - 1] - 2*u[i]) + (IF i < 12 THEN D*u[i + 1] ELSE 0) "
        "DTMAX = 0.01 TOLERANCE = 1e-3 STOPTIME = 0.1 METHOD stiff";
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "compiled" : "interpreted");
        auto batch = test::build_model(text);
        batch->set_fast(fast);
        for (double m : {3.0, 3.0, 7.0, 1.0, 7.0}) {
            SCOPED_TRACE("m " + std::to_string(m));
            auto fresh = test::build_model(text);
            fresh->set_fast(fast);
            *fresh->isym(fresh->find("m")).param() = m;
            outcome want;
            {
                groups_allowed off(false);
                want = run(*fresh);
            }
            *batch->isym(batch->find("m")).param() = m;
            const outcome got = run(*batch);
            expect_same(got, want);
            EXPECT_EQ(got.by_groups, got.steps);
        }
    }
}

// Models run on several threads at once (as the JNI library may run them) give what they give
// one at a time.
TEST(StiffMatrix, ModelsOnSeveralThreadsAtOnce) {
    std::vector<outcome> want;
    for (const Case& c : cases) want.push_back(run(c.text, true, true, c.xstop));
    std::vector<outcome> got(std::size(cases));
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < std::size(cases); ++k)
        threads.emplace_back([&, k] {
            auto m = test::build_model(std::string(cases[k].text) + " METHOD stiff");
            m->set_xstop(cases[k].xstop);
            got[k] = run(*m);
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        expect_same(got[k], want[k]);
    }
}

// Single steps of every size, up to one for which -h x 0 is no longer -0, and steps at states
// where the groups must not be used: the combined derivative, the step taken and the next step
// size, word for word, and the exceptions raised.
TEST(StiffMatrix, StepsOfEverySizeMatch) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        const char* text;
    };
    const Case models[] = {
        {"chain",
         "INIT u[1..6] = i*i FLOW u[1..6] = -60*u[i] + (IF i > 1 THEN 30*u[i - 1] ELSE 0)"},
        {"a state at -0", "INIT z = -0 FLOW z = -2*z INIT x = 1 FLOW x = -1000*x + z"},
        {"a zero state", "INIT z = 0 FLOW z = 1 INIT x = 1 FLOW x = -1000*x + 3*z"},
    };
    for (const Case& c : models) {
        for (double h : {1e-3, 1.0, 1e300, inf}) {
            SCOPED_TRACE(std::string(c.name) + ", h " + std::to_string(h));
            std::vector<double> out[2];
            double taken[2], next[2];
            int flags[2];
            for (bool groups : {false, true}) {
                groups_allowed g(groups);
                auto m = test::init_model(c.text);
                imctx ctx(*m, stiff_method());
                ctx.h = ctx.dtmin = ctx.dtmax = h;
                ctx.tol = 1e-3;
                std::feclearexcept(FE_ALL_EXCEPT);
                taken[groups] = IMethod::stiff(&ctx, &next[groups]);
                flags[groups] = std::fetestexcept(test::counted_flags);
                std::feclearexcept(FE_ALL_EXCEPT);
                out[groups].assign(ctx.out, ctx.out + ctx.n);
            }
            EXPECT_TRUE(test::same(taken[1], taken[0]));
            EXPECT_TRUE(test::same(next[1], next[0]));
            EXPECT_EQ(test::flag_names(flags[1]), test::flag_names(flags[0]));
            for (std::size_t i = 0; i < out[0].size(); ++i)
                EXPECT_TRUE(test::same(out[1][i], out[0][i]))
                    << "out " << i << ": " << test::show(out[1][i]) << " against "
                    << test::show(out[0][i]);
        }
    }
}

}  // namespace
}  // namespace tolvane
