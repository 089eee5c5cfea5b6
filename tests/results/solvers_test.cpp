/*
 * Tests the solvers RunSimplex and RunNewton and the evaluators they call. Host plays the document
 * and its progress dialog through SolverHost. A solver sets parameters through set_parm and calls
 * increment before each evaluation, which answers true to stop. It shows its phase through
 * set_message, the best value so far through set_value, errors through report, and the end through
 * set_done. RunSimplex is compared step by step with ReferenceSimplex, which applies the same
 * rules on plain vectors. Newton shooting is checked against a projectile solved by hand. Curve
 * fitting is checked against data sampled from the model's own runs.
 */
#include "results/solvers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <set>
#include <limits>
#include <stdexcept>

#include "engine/xerr.h"
#include "results/evaluators.h"
#include "tests/support/state_host.h"

namespace tolvane {
namespace {

using testing::TestStateHost;

// The document and the progress dialog as a solver sees them: parameters change in the model,
// evaluations are counted, messages, values and reports are recorded, and the user "stops" at a
// chosen evaluation.
struct Host : TestStateHost, SolverHost {
    int evaluations = 0;
    int stop_at = -1;  // increment reports a stop when it counts this evaluation
    std::vector<std::string> messages;
    std::vector<double> values;
    std::vector<std::string> reports;
    // The value keeps_progress returns; a finished search calls set_done and says "Finished" only
    // when it is true.
    bool keep = false;
    bool done = false;

    explicit Host(const std::string& text) { compile(text); }

    using TestStateHost::find_parm;
    // A linear search of the compiled parameters by symbol index, giving nullptr for a symbol that
    // is no parameter.
    const ParmInfo* find_parm(int i) const override {
        for (const ParmInfo& p : parms)
            if (p.idx == i) return &p;
        return nullptr;
    }
    void set_parm(const ParmInfo& p, double value) override { p.poke(value); }
    // The count rises before the comparison. With stop_at 4, the fourth call stops the search
    // before that evaluation runs, so only three evaluations happen.
    bool increment() override { return ++evaluations == stop_at; }
    void set_message(const std::string& t) override { messages.push_back(t); }
    void set_value(double v) override { values.push_back(v); }
    void report(const std::string& t) override { reports.push_back(t); }
    bool keeps_progress() const override { return keep; }
    void set_done() override { done = true; }

    int idx(const std::string& name) const { return m->find(name); }
    // Reads the live parameter value from the model symbol, so it shows whatever the solver set
    // last.
    double value(const std::string& name) const { return *m->isym(idx(name)).param(); }
    const ParmInfo& parm(const std::string& name) const { return *find_parm(idx(name)); }
};

using Point = std::vector<double>;
using Objective = std::function<double(const Point&)>;

// A value to minimise computed from the parameters themselves, without running the model; it
// throws MathError where the objective is not a number.
class FunctionEval : public Evaluator::MinEval {
public:
    FunctionEval(Host& h, std::vector<std::string> names, Objective f)
        : MinEval(*h.m), h_(h), names_(std::move(names)), f_(std::move(f)) {}
    // Collects the named parameters in order, evaluates f on them and returns the result without
    // running the model.
    double operator()() override {
        Point x;
        for (const std::string& n : names_) x.push_back(h_.value(n));
        const double v = f_(x);
        // A NaN becomes MathError, which the simplex treats as a refused trial, or as a reported
        // "Floating-point error" during the first evaluations.
        if (std::isnan(v)) throw Evaluator::MathError();
        return v;
    }

private:
    Host& h_;
    std::vector<std::string> names_;
    Objective f_;
};

// The downhill simplex written out again from its rules, on plain vectors: the evaluations it
// makes, the phases it announces and the point where it leaves the parameters.
struct ReferenceSimplex {
    Objective f;
    Point lo, hi;
    double tol;

    int evaluations = 0;
    std::vector<std::string> phases;
    Point result;
    bool converged = false;

    // Vertex i is guess1 with coordinate i replaced by guess2, and the last vertex is guess1
    // itself. Guesses (1, 2) and (3, 6) give (3, 2), (1, 6) and (1, 2), the order the start test
    // expects.
    void solve(const Point& guess1, const Point& guess2) {
        const size_t n = guess1.size();
        std::vector<Point> p(n + 1, guess1);
        for (size_t i = 0; i < n; ++i) p[i][i] = guess2[i];
        std::vector<double> y(n + 1);
        phases.push_back("Initializing\xC9");
        for (size_t i = 0; i <= n; ++i) {
            ++evaluations;
            y[i] = f(p[i]);
        }
        for (;;) {
            // The first two vertices seed the ranking; a tie between them makes vertex 1 the
            // worst. The else-if chain tests a vertex for best only when it is neither worst nor
            // second.
            size_t worst = 1, second = 0, best = 0;
            if (y[0] > y[1]) worst = 0, second = 1, best = 1;
            for (size_t i = 2; i <= n; ++i) {
                if (y[i] > y[worst])
                    second = worst, worst = i;
                else if (y[i] > y[second])
                    second = i;
                else if (y[i] < y[best])
                    best = i;
            }
            // Converged when, in every coordinate, the spread is at most tol times half the sum of
            // the absolute extremes. Extremes 1 and 1.001 with tol 1e-3 give 0.001 ≤ 0.0010005, so
            // the search ends. Identical vertices pass even with tol 0.
            bool small = true;
            for (size_t k = 0; k < n; ++k) {
                double a = p[0][k], b = p[0][k];
                for (const Point& v : p) a = std::min(a, v[k]), b = std::max(b, v[k]);
                small = small && b - a <= tol * 0.5 * (std::fabs(b) + std::fabs(a));
            }
            if (small) {
                converged = true;
                result = p[best];
                return;
            }
            // The trial point is (1 - factor) times the centroid of the other vertices plus factor
            // times p[j]. Factor -1 reflects and 0.5 contracts halfway. With n = 1, vertices 1 and
            // 3 and j at 3: c1 = 2, c2 = -3, and t = 2·4 − 3·3 = −1.
            auto trial = [&](size_t j, double factor) {
                const double c1 = (1 - factor) / static_cast<double>(n), c2 = factor - c1;
                Point t(n);
                for (size_t k = 0; k < n; ++k) {
                    double sum = 0;
                    for (const Point& v : p) sum += v[k];
                    t[k] = c1 * sum + c2 * p[j][k];
                    // A point outside the limits is refused before it is evaluated, so it costs no
                    // evaluation.
                    if (!(t[k] >= lo[k] && t[k] <= hi[k])) return false;
                }
                ++evaluations;
                const double yt = f(t);
                // The evaluation is counted even when refused; a NaN or a value not strictly below
                // y[j] leaves the vertex unchanged.
                if (std::isnan(yt) || !(yt < y[j])) return false;
                p[j] = t;
                y[j] = yt;
                return true;
            };
            phases.push_back("Reflecting\xC9");
            // A reflection that is kept and beats the second-worst ends the step, after an
            // expansion attempt when it is also the new best. A refused or weaker reflection goes
            // on to contraction.
            if (trial(worst, -1) && y[worst] < y[second]) {
                if (y[worst] < y[best]) {
                    phases.push_back("Expanding\xC9");
                    trial(worst, 2);
                }
                continue;
            }
            phases.push_back("Contracting\xC9");
            if (trial(worst, 0.5)) continue;
            phases.push_back("Collapsing\xC9");
            // The collapse moves every vertex but the best halfway towards it and evaluates each
            // again.
            for (size_t i = 0; i <= n; ++i) {
                if (i == best) continue;
                for (size_t k = 0; k < n; ++k) p[i][k] = 0.5 * (p[best][k] + p[i][k]);
                ++evaluations;
                y[i] = f(p[i]);
            }
        }
    }
};

const char* const kParms2 = "STOPTIME = 1\ra = 2\rb = 4\ry = a*b\r";
const char* const kParms3 = "STOPTIME = 1\ra = 2\rb = 4\rc = 1\ry = a*b*c\r";

double sq(double x) { return x * x; }

// A SimplexCase holds the case name, the model text, the parameter names, the objective, the
// ranges and the tolerance. The ranges are OptParm(index, minimum, maximum, guess1, guess2), with
// the index left 0 until with_indexes sets it.
struct SimplexCase {
    const char* name;
    const char* model;
    std::vector<std::string> names;
    Objective f;
    std::vector<OptParm> ranges;  // parameter indexes filled in from names
    double tol;
};

std::vector<SimplexCase> simplex_cases() {
    // Limits of ±1e100 leave the paraboloid cases unbounded in practice.
    const double big = 1e100;
    return {
        // Guesses as the dialog proposes them for a = 2 and b = 4: half and one and a half times.
        {"paraboloid",
         kParms2,
         {"a", "b"},
         [](const Point& x) { return sq(x[0] - 1) + sq(x[1] - 2); },
         {OptParm(0, -big, big, 1, 3), OptParm(0, -big, big, 2, 6)},
         1e-3},
        {"paraboloid_fine",
         kParms2,
         {"a", "b"},
         [](const Point& x) { return sq(x[0] - 1) + sq(x[1] - 2); },
         {OptParm(0, -big, big, 1, 3), OptParm(0, -big, big, 2, 6)},
         1e-9},
        {"one_parameter",
         kParms2,
         {"a"},
         [](const Point& x) { return sq(x[0] - 3); },
         {OptParm(0, -big, big, 1, 3)},
         1e-6},
        // The minimum lies beyond the maximum: reflections past 2 are refused without a run.
        {"binding_limit",
         kParms2,
         {"a"},
         [](const Point& x) { return sq(x[0] - 3); },
         {OptParm(0, 0, 2, 0.5, 1.5)},
         1e-6},
        {"binding_limit_2d",
         kParms2,
         {"a", "b"},
         [](const Point& x) { return sq(x[0] - 1) + sq(x[1] - 2); },
         {OptParm(0, -10, 0.5, -1, 0), OptParm(0, 0, 10, 2, 6)},
         1e-5},
        {"rosenbrock",
         kParms2,
         {"a", "b"},
         [](const Point& x) { return sq(1 - x[0]) + 100 * sq(x[1] - x[0] * x[0]); },
         {OptParm(0, -5, 5, -1.2, 0), OptParm(0, -5, 5, 1, 2)},
         1e-6},
        {"three_parameters",
         kParms3,
         {"a", "b", "c"},
         [](const Point& x) {
             return sq(x[0] - 1) + 2 * sq(x[1] + 1) + sq(x[2] - 0.5) + 0.5 * x[0] * x[1];
         },
         {OptParm(0, -big, big, 1, 3), OptParm(0, -big, big, 2, 6),
          OptParm(0, -big, big, 0.5, 1.5)},
         1e-7},
        // The middle between the wells is worse than both vertices: the simplex collapses.
        {"double_well",
         kParms2,
         {"a"},
         [](const Point& x) { return sq(x[0] * x[0] - 1); },
         {OptParm(0, -5, 5, -1.2, 1.1)},
         1e-6},
        // NaN beyond a = 2.5: trials there are refused as floating-point errors.
        {"math_error_refuses",
         kParms2,
         {"a"},
         [](const Point& x) {
             return x[0] > 2.5 ? std::numeric_limits<double>::quiet_NaN() : sq(x[0] - 3);
         },
         {OptParm(0, -big, big, 1, 2)},
         1e-6},
    };
}

// Copies each range with the index of its named parameter in the host's model, since indexes
// differ from model to model.
std::vector<OptParm> with_indexes(const Host& h, const SimplexCase& c) {
    std::vector<OptParm> out;
    for (size_t k = 0; k < c.names.size(); ++k) {
        const OptParm& r = c.ranges[k];
        out.emplace_back(h.idx(c.names[k]), r.get_min(), r.get_max(), r.get_guess1(),
                         r.get_guess2());
    }
    return out;
}

// The values must equal the reference exactly, as do the evaluation count and the phase messages,
// so RunSimplex has to follow the same steps and arithmetic as ReferenceSimplex.
TEST(Simplex, FollowsItsRulesStepByStep) {
    for (const SimplexCase& c : simplex_cases()) {
        SCOPED_TRACE(c.name);
        Host h(c.model);
        const std::vector<OptParm> parms = with_indexes(h, c);
        RunSimplex s(h, parms, c.tol, std::make_unique<FunctionEval>(h, c.names, c.f));
        const bool ok = s.run();

        ReferenceSimplex ref;
        ref.f = c.f;
        ref.tol = c.tol;
        Point g1, g2;
        for (const OptParm& o : parms) {
            ref.lo.push_back(o.get_min());
            ref.hi.push_back(o.get_max());
            g1.push_back(o.get_guess1());
            g2.push_back(o.get_guess2());
        }
        ref.solve(g1, g2);

        EXPECT_TRUE(ok);
        EXPECT_TRUE(ref.converged);
        EXPECT_EQ(h.evaluations, ref.evaluations);
        EXPECT_EQ(h.messages, ref.phases);
        for (size_t k = 0; k < c.names.size(); ++k)
            EXPECT_EQ(h.value(c.names[k]), ref.result[k]) << c.names[k];
        EXPECT_TRUE(h.reports.empty());
        // keep is false, so a normal finish does not call set_done.
        EXPECT_FALSE(h.done);
    }
}

// Each result must lie near the true minimum and within its limits; where a limit binds, as in
// binding_limit, the result sits on that limit.
TEST(Simplex, FindsTheMinimaAndRespectsTheLimits) {
    const std::vector<SimplexCase> cases = simplex_cases();
    struct Expect {
        const char* name;
        Point at;
        double within;
    } expects[] = {
        {"paraboloid_fine", {1, 2}, 1e-6}, {"one_parameter", {3}, 1e-5},
        {"binding_limit", {2}, 1e-5},      {"binding_limit_2d", {0.5, 2}, 1e-4},
        {"rosenbrock", {1, 1}, 1e-3},      {"math_error_refuses", {2.5}, 1e-5},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        const SimplexCase& c = *std::find_if(cases.begin(), cases.end(), [&](const SimplexCase& x) {
            return std::string(x.name) == e.name;
        });
        Host h(c.model);
        const std::vector<OptParm> parms = with_indexes(h, c);
        RunSimplex s(h, parms, c.tol, std::make_unique<FunctionEval>(h, c.names, c.f));
        ASSERT_TRUE(s.run());
        for (size_t k = 0; k < c.names.size(); ++k) {
            const double v = h.value(c.names[k]);
            EXPECT_NEAR(v, e.at[k], e.within) << c.names[k];
            EXPECT_GE(v, parms[k].get_min());
            EXPECT_LE(v, parms[k].get_max());
        }
    }
}

TEST(Simplex, EveryPhaseIsAnnouncedAndTheBestValueShown) {
    // Collected over the cases: the table exercises every phase at least once.
    std::set<std::string> seen;
    for (const SimplexCase& c : simplex_cases()) {
        Host h(c.model);
        RunSimplex s(h, with_indexes(h, c), c.tol, std::make_unique<FunctionEval>(h, c.names, c.f));
        s.run();
        seen.insert(h.messages.begin(), h.messages.end());
        ASSERT_FALSE(h.values.empty());
        // set_value is called only when the best value improves, so the shown values fall
        // strictly, and the last one equals the best vertex's value.
        for (size_t i = 1; i < h.values.size(); ++i)
            EXPECT_LT(h.values[i], h.values[i - 1]) << c.name;
        EXPECT_EQ(h.values.back(), s.vertices()[static_cast<size_t>(s.best())].value) << c.name;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Initializing\xC9", "Reflecting\xC9", "Expanding\xC9",
                                           "Contracting\xC9", "Collapsing\xC9"}));
}

TEST(Simplex, StartsFromTheGuessesInThePartsOrder) {
    Host h(kParms2);
    std::vector<Point> evaluated;
    const std::vector<OptParm> parms = {OptParm(h.idx("a"), -10, 10, 1, 3),
                                        OptParm(h.idx("b"), -10, 10, 2, 6)};
    // Counting the fourth evaluation stops the search, so only the three starting vertices are
    // evaluated.
    h.stop_at = 4;  // after the three vertices
    RunSimplex s(
        h, parms, 1e-3,
        std::make_unique<FunctionEval>(h, std::vector<std::string>{"a", "b"}, [&](const Point& x) {
            evaluated.push_back(x);
            return sq(x[0]) + sq(x[1]);
        }));
    EXPECT_FALSE(s.run());
    ASSERT_EQ(evaluated.size(), 3u);
    EXPECT_EQ(evaluated[0], (Point{3, 2}));
    EXPECT_EQ(evaluated[1], (Point{1, 6}));
    EXPECT_EQ(evaluated[2], (Point{1, 2}));
    EXPECT_TRUE(h.reports.empty()) << "a stop is quiet";
    // Ranked once: the parameters return to the best vertex.
    EXPECT_EQ(h.value("a"), 1);
    EXPECT_EQ(h.value("b"), 2);
}

// Equal guesses make all three vertices one point, which passes the convergence test even with
// tolerance 0, right after the three starting evaluations.
TEST(Simplex, StopsAtOnceWhenTheVerticesAgree) {
    for (double tol : {0.0, 1e-3}) {
        Host h(kParms2);
        const std::vector<OptParm> parms = {OptParm(h.idx("a"), -1, 1, 0, 0),
                                            OptParm(h.idx("b"), 0, 5, 2, 2)};
        RunSimplex s(h, parms, tol,
                     std::make_unique<FunctionEval>(h, std::vector<std::string>{"a", "b"},
                                                    [](const Point& x) { return x[0] + x[1]; }));
        EXPECT_TRUE(s.run());
        EXPECT_EQ(h.evaluations, 3);
    }
}

// The first vertex evaluated has a = 3, where the objective is NaN, so the search ends after a
// single evaluation with a report.
TEST(Simplex, FloatingPointErrorsOfTheFirstEvaluationsEndTheSearch) {
    Host h(kParms2);
    const std::vector<OptParm> parms = {OptParm(h.idx("a"), -10, 10, 1, 3)};
    RunSimplex s(
        h, parms, 1e-3,
        std::make_unique<FunctionEval>(h, std::vector<std::string>{"a"}, [](const Point& x) {
            return x[0] > 2 ? std::numeric_limits<double>::quiet_NaN() : x[0];
        }));
    EXPECT_FALSE(s.run());
    EXPECT_EQ(h.reports, std::vector<std::string>{"Floating-point error"});
    EXPECT_EQ(h.evaluations, 1);
}

TEST(Simplex, KeepsItsProgressOpenWhenThePreferenceSaysSo) {
    for (bool keep : {false, true}) {
        Host h(kParms2);
        h.keep = keep;
        RunSimplex s(h, {OptParm(h.idx("a"), -10, 10, 1, 3)}, 1e-3,
                     std::make_unique<FunctionEval>(h, std::vector<std::string>{"a"},
                                                    [](const Point& x) { return sq(x[0] - 2); }));
        EXPECT_TRUE(s.run());
        EXPECT_EQ(h.done, keep);
        EXPECT_EQ(h.messages.back() == "Finished", keep);
    }
}

// Euler integrates d/dt(x) = k exactly, so x(10) = 10k and (x - 25)^2 is least at k = 2.5.
TEST(Simplex, OptimisesAnObjectiveOfTheModel) {
    // The objective is read at the end of each run: x(10) = 10 k for d/dt(x) = k.
    Host h(
        "METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.5\rk = 1\rd/dt(x) = k\rINIT x = 0\r");
    const std::vector<OptParm> parms = {OptParm(h.idx("k"), -100, 100, 0.5, 1.5)};
    RunSimplex s(h, parms, 1e-6, std::make_unique<OptimizeEval>(*h.m, "(x - 25)^2"));
    ASSERT_TRUE(s.run());
    EXPECT_NEAR(h.value("k"), 2.5, 1e-5);
}

TEST(Simplex, ObjectiveErrorsComeFromTheConstructor) {
    Host h(kParms2);
    try {
        // The parse error points at the *, character 4 counting from 0.
        OptimizeEval e(*h.m, "a + * b");
        FAIL() << "parsed";
    } catch (const xerr_parse& e) {
        EXPECT_EQ(e.get_pos(), 4);
    }
    EXPECT_THROW(OptimizeEval(*h.m, "a b"), xerr_parse);
    EXPECT_THROW(OptimizeEval(*h.m, "nosuch + 1"), xerr);
}

// sqrt of -1 is NaN and becomes MathError; once a is 4 the same evaluator returns 2.
TEST(Simplex, ObjectiveFloatingPointErrorsAreMathErrors) {
    Host h("STOPTIME = 1\ra = -1\ry = a\r");
    OptimizeEval e(*h.m, "sqrt(a)");
    EXPECT_THROW(e(), Evaluator::MathError);
    h.parm("a").poke(4);
    EXPECT_EQ(e(), 2);
}

// ---- Newton shooting

// A projectile thrown up from x0 with speed v0 under gravity g.
const char* const kProjectile =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.01\rg = 9.81\rv0 = 5\rx0 = 0\r"
    "d/dt(x) = v\rd/dt(v) = -g\rINIT x = x0\rINIT v = v0\r";

// One unknown and one condition: x(2) = 0 with v0 free.
TEST(Newton, ShootingGivesTheAnalyticLaunchSpeed) {
    Host h(kProjectile);
    BVPInfo b;
    b.conds = {{h.idx("x"), 2.0, 0.0}};
    b.parms = {OptParm(h.idx("v0"), 0, 100)};
    b.tolerance = 1e-8;
    {
        RunNewton s(h, b.parms, b.tolerance, std::make_unique<BVPEval>(*h.m, h, b));
        // While the BVPEval lives, STOPTIME is cut to the time of the last condition, 2, so each
        // run stops there.
        EXPECT_EQ(h.value("STOPTIME"), 2) << "one run covers the last condition";
        EXPECT_TRUE(s.run());
    }
    EXPECT_EQ(h.value("STOPTIME"), 10) << "put back when the evaluator goes";
    // x(T) = v0 T - g T^2 / 2 = 0.
    EXPECT_NEAR(h.value("v0"), 9.81 * 2 / 2, 1e-4);
    EXPECT_TRUE(h.reports.empty());
}

TEST(Newton, SolvesTwoConditionsForTwoUnknowns) {
    Host h(kProjectile);
    BVPInfo b;
    // x(1) = 5 and x(3) = 2: x0 + v0 - g/2 = 5, x0 + 3 v0 - 9 g / 2 = 2.
    b.conds = {{h.idx("x"), 3.0, 2.0}, {h.idx("x"), 1.0, 5.0}};
    b.parms = {OptParm(h.idx("v0"), 0, 50), OptParm(h.idx("x0"), -50, 50)};
    b.tolerance = 1e-7;
    RunNewton s(h, b.parms, b.tolerance, std::make_unique<BVPEval>(*h.m, h, b));
    ASSERT_TRUE(s.run());
    const double g = 9.81;
    const double v0 = (2 - 5 + 4 * g) / 2;
    EXPECT_NEAR(h.value("v0"), v0, 1e-3);
    EXPECT_NEAR(h.value("x0"), 5 + g / 2 - v0, 1e-3);
}

// A residual is (value − target) / target when the target is nonzero, and the value itself when it
// is 0.
TEST(Newton, ResidualsAreRelativeToNonZeroTargets) {
    Host h("METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 4\rDT = 0.5\rc = 3\ry = c\rz = TIME\r");
    BVPInfo b;
    b.conds = {{h.idx("y"), 1.0, 2.0},
               {h.idx("y"), 1.0, 0.0},
               {h.idx("z"), 1.25, 0.0},
               {h.idx("z"), 0.0, 4.0},
               {h.idx("z"), 4.0, 8.0}};
    BVPEval e(*h.m, h, b);
    EXPECT_EQ(h.value("STOPTIME"), 4);
    // Result columns follow symbol order after TIME in column 0, so y is column 1 and z column 2.
    EXPECT_EQ(e.column(0), 1);
    EXPECT_EQ(e.column(2), 2);
    double f[5];
    e(f);
    EXPECT_EQ(f[0], 0.5) << "value 3, target 2";
    EXPECT_EQ(f[1], 3) << "target 0: the value itself";
    // No output row falls at 1.25 with DT 0.5, so z is interpolated between rows 1 and 1.5.
    EXPECT_EQ(f[2], 1.25) << "between rows 1 and 1.5";
    EXPECT_EQ(f[3], -1) << "the first row";
    EXPECT_EQ(f[4], -0.5) << "the last row";
}

// y = c, and c ends at 0, where the only condition holds exactly, so one evaluation suffices and
// the sum of squares is 0.
TEST(Newton, AnExactStartSucceedsAtOnce) {
    Host h("STOPTIME = 1\rc = 3\ry = c\r");
    BVPInfo b;
    b.conds = {{h.idx("y"), 1.0, 0.0}};
    b.parms = {OptParm(h.idx("c"), 0, 0)};
    RunNewton s(h, b.parms, 1e-3, std::make_unique<BVPEval>(*h.m, h, b));
    EXPECT_TRUE(s.run());
    EXPECT_EQ(h.evaluations, 1);
    EXPECT_EQ(h.value("c"), 0);
    EXPECT_EQ(s.best_squares(), 0);
}

TEST(Newton, RestartsWithoutEndUntilStoppedAndKeepsTheBestPoint) {
    // y = c^2 + 1 never reaches 0: every attempt ends when its sum of squares stops falling.
    const char* text = "STOPTIME = 1\rc = 3\ry = c*c + 1\r";
    double first_best = 0;
    for (int repeat = 0; repeat < 2; ++repeat) {
        Host h(text);
        h.keep = true;
        // The stop comes at evaluation 400, so run returns false even though the search keeps its
        // best point.
        h.stop_at = 400;
        BVPInfo b;
        b.conds = {{h.idx("y"), 1.0, 0.0}};
        b.parms = {OptParm(h.idx("c"), -2, 3)};
        RunNewton s(h, b.parms, 1e-6, std::make_unique<BVPEval>(*h.m, h, b));
        EXPECT_FALSE(s.run());
        EXPECT_EQ(h.evaluations, 400);
        EXPECT_GT(s.attempts(), 10);
        EXPECT_TRUE(h.reports.empty());
        EXPECT_FALSE(h.done) << "a stopped search closes its progress";
        const double c = h.value("c");
        // The residual went through the run's single-precision results.
        EXPECT_NEAR(sq(c * c + 1), s.best_squares(), 1e-6);
        EXPECT_LT(std::fabs(c), 0.05);
        EXPECT_EQ(h.values.back(), std::sqrt(s.best_squares()));
        if (repeat == 0)
            first_best = c;
        else
            EXPECT_EQ(c, first_best) << "the restarts repeat from solve to solve";
    }
}

TEST(Newton, AStopBeforeAnyEvaluationLeavesTheParameters) {
    Host h(kProjectile);
    BVPInfo b;
    b.conds = {{h.idx("x"), 2.0, 0.0}};
    b.parms = {OptParm(h.idx("v0"), 0, 100)};
    // Stopping at the first increment means no run happens, so v0 keeps its compiled 5.
    h.stop_at = 1;
    RunNewton s(h, b.parms, 1e-6, std::make_unique<BVPEval>(*h.m, h, b));
    EXPECT_FALSE(s.run());
    EXPECT_EQ(h.value("v0"), 5);
}

TEST(Newton, RunErrorsAreReported) {
    Host h(kProjectile);
    BVPInfo b;
    b.conds = {{h.idx("x"), 2.0, 0.0}};
    b.parms = {OptParm(h.idx("v0"), 0, 100)};
    // A zero DT makes the model run fail; the message is reported and run returns false.
    h.parm("DT").poke(0);
    RunNewton s(h, b.parms, 1e-6, std::make_unique<BVPEval>(*h.m, h, b));
    EXPECT_FALSE(s.run());
    EXPECT_EQ(h.reports, std::vector<std::string>{"DT must be greater than zero"});
}

// ---- Curve fit

const char* const kDecay =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 5\rDT = 0.05\ra = 2\rk = 0.7\r"
    "d/dt(y) = -k*y\rINIT y = a\rz = 2*y\r";

// The values of a variable of the host's model at times t, from a run at the current parameters.
matrix<float> sample(Host& h, const std::string& var, const std::vector<double>& t) {
    model& m = *h.m;
    m.clear_results();
    m.isym(model::TIME).set_result();
    m.isym(h.idx(var)).set_result();
    matrix<result_t> r;
    model::run_info info;
    m.run(r, info, false);
    matrix<float> out(static_cast<int>(t.size()), 2);
    for (size_t i = 0; i < t.size(); ++i) {
        int row = 0;
        while (row + 1 < r.nrows() && r[row + 1][0] <= t[i]) ++row;
        EXPECT_EQ(r[row][0], static_cast<float>(t[i])) << "sample at output times";
        out[static_cast<int>(i)][0] = static_cast<float>(t[i]);
        out[static_cast<int>(i)][1] = r[row][1];
    }
    return out;
}

int add_dataset(Host& h, const std::string& name, const matrix<float>& m) {
    const int id = h.dsm.add(name);
    h.dsm.import1D(id, m, 0, 1);
    return id;
}

// The data come from a = 3 and k = 0.4, the parameters are put back to 2 and 0.7, and the fit must
// find the originals within the tolerance.
TEST(CurveFit, RecoversTheParametersThatMadeTheData) {
    Host h(kDecay);
    h.parm("a").poke(3);
    h.parm("k").poke(0.4);
    std::vector<double> t;
    for (int i = 0; i <= 10; ++i) t.push_back(0.5 * i);
    CurveFitInfo fit;
    fit.fitvar = h.idx("y");
    fit.fitds = add_dataset(h, "decay", sample(h, "y", t));
    fit.tolerance = 1e-6;
    // The dialog's proposal for a = 2 and k = 0.7.
    fit.parms = {OptParm(h.idx("a"), -1e100, 1e100, 1, 3),
                 OptParm(h.idx("k"), -1e100, 1e100, 0.35, 1.05)};
    h.parm("a").poke(2);
    h.parm("k").poke(0.7);
    RunSimplex s(h, fit.parms, fit.tolerance, std::make_unique<CurveFitEval>(*h.m, fit, h.dsm));
    ASSERT_TRUE(s.run());
    EXPECT_NEAR(h.value("a"), 3, 3 * fit.tolerance);
    EXPECT_NEAR(h.value("k"), 0.4, 0.4 * fit.tolerance);
}

TEST(CurveFit, SeveralPairsWithWeights) {
    Host h(kDecay);
    h.parm("a").poke(3);
    h.parm("k").poke(0.4);
    const std::vector<double> t = {0, 1, 2, 3, 4, 5};
    CurveFitInfo fit;
    fit.multiple = true;
    const int ys = add_dataset(h, "ys", sample(h, "y", t)),
              zs = add_dataset(h, "zs", sample(h, "z", t));
    fit.fits = {{h.idx("z"), zs, 0.5f}, {h.idx("y"), ys, 2.0f}};
    fit.tolerance = 1e-6;
    fit.parms = {OptParm(h.idx("a"), 0, 10, 1, 3), OptParm(h.idx("k"), 0, 2, 0.35, 1.05)};
    // The evaluator sorts its pairs by symbol order, so y's pair comes first with its weight 2,
    // although z's was listed first.
    CurveFitEval probe(*h.m, fit, h.dsm);
    ASSERT_EQ(probe.fits().size(), 2u);
    EXPECT_EQ(probe.fits()[0].column, 1) << "y comes first in symbol order";
    EXPECT_EQ(probe.fits()[0].weight, 2.0f);
    EXPECT_EQ(probe.fits()[1].column, 2);
    RunSimplex s(h, fit.parms, fit.tolerance, std::make_unique<CurveFitEval>(*h.m, fit, h.dsm));
    ASSERT_TRUE(s.run());
    EXPECT_NEAR(h.value("a"), 3, 3 * fit.tolerance);
    EXPECT_NEAR(h.value("k"), 0.4, 0.4 * fit.tolerance);
}

// y = 2t lies 1 below each of the three points inside the run. With weight 2 each weighted
// residual is 2, and the result is 2.
TEST(CurveFit, ValueIsTheWeightedRootMeanSquareWithinTheRun) {
    Host h("METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 3\rDT = 0.25\ry = 2*TIME\r");
    // y + 1 at three points inside the run; the points before STARTTIME and after STOPTIME are
    // left out.
    matrix<float> d(5, 2);
    const float pts[5][2] = {{-1, 100}, {0.25f, 1.5f}, {1.6f, 4.2f}, {2.75f, 6.5f}, {9, 100}};
    for (int i = 0; i < 5; ++i) d[i][0] = pts[i][0], d[i][1] = pts[i][1];
    const int id = add_dataset(h, "shifted", d);
    CurveFitInfo fit;
    fit.multiple = true;
    fit.fits = {{h.idx("y"), id, 2.0f}};
    CurveFitEval e(*h.m, fit, h.dsm);
    // The data rows used run from index 1 to 3, skipping the points at -1 and 9 that fall outside
    // the run.
    EXPECT_EQ(e.fits()[0].first, 1);
    EXPECT_EQ(e.fits()[0].last, 3);
    EXPECT_NEAR(e(), 2.0, 1e-6);
}

// The data start at time 6, past STOPTIME 5, so the evaluator's constructor throws before any run.
// An empty dataset throws as well, and no evaluation is counted.
TEST(CurveFit, ADisjointDatasetFailsBeforeAnyRun) {
    Host h(kDecay);
    matrix<float> d(3, 2);
    for (int i = 0; i < 3; ++i) d[i][0] = 6.0f + i, d[i][1] = 1;
    CurveFitInfo fit;
    fit.fitvar = h.idx("y");
    fit.fitds = add_dataset(h, "Late data", d);
    try {
        CurveFitEval e(*h.m, fit, h.dsm);
        FAIL() << "made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dataset \xD2Late data\xD3 is disjoint");
    }
    const int empty = h.dsm.add("empty");
    fit.fitds = empty;
    EXPECT_THROW(CurveFitEval(*h.m, fit, h.dsm), std::runtime_error);
    EXPECT_EQ(h.evaluations, 0);
}

}  // namespace
}  // namespace tolvane
