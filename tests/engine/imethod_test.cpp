// The integration methods against independent references: textbook loops written here with the
// same operation order (bit for bit), analytic solutions (error bounds), and the step-size rules.
#include "engine/imethod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/imc.h"
#include "engine/model.h"
#include "engine/modelrun.h"
#include "state_hash.h"
#include "test_model.h"

namespace tolvane {
namespace {

// Records the state values before every step of a run (the observer is polled right before each).
class trace : public model::notify {
public:
    trace(model& m, std::vector<int> syms) : m_(m), syms_(std::move(syms)) {}
    bool operator()() override {
        std::vector<double> row;
        for (int s : syms_) row.push_back(*m_.isym(s).value_ptr());
        rows.push_back(row);
        return false;
    }
    std::vector<std::vector<double>> rows;

private:
    model& m_;
    std::vector<int> syms_;
};

// Runs the model and returns the state before every step plus the final state.
std::vector<std::vector<double>> run_traced(model& m, const std::vector<std::string>& names) {
    std::vector<int> syms;
    for (const std::string& n : names) syms.push_back(m.find(n));
    trace t(m, syms);
    m.set_notify(&t);
    matrix<result_t> results;
    model::run_info info;
    EXPECT_TRUE(m.run(results, info, false));
    m.set_notify(nullptr);
    t();
    return t.rows;
}

using vec = std::vector<double>;
using field = std::function<vec(const vec&)>;

// y + h x k, element by element.
vec trial(const vec& y, double h, const vec& k) {
    vec t(y.size());
    for (size_t i = 0; i < y.size(); ++i) t[i] = y[i] + h * k[i];
    return t;
}

// Textbook fixed-step loops, each step y += h x (combined derivative).
std::vector<vec> textbook(const std::string& method, field f, vec y, double h, int steps) {
    std::vector<vec> out{y};
    for (int s = 0; s < steps; ++s) {
        const vec k1 = f(y);
        vec d(y.size());
        if (method == "euler") {
            d = k1;
        } else if (method == "rk2") {
            d = f(trial(y, h / 2, k1));
        } else {
            const vec a = f(trial(y, h / 2, k1));
            const vec b = f(trial(y, h / 2, a));
            const vec c = f(trial(y, h, b));
            for (size_t i = 0; i < y.size(); ++i)
                d[i] = (a[i] + b[i] + (a[i] + b[i]) + k1[i] + c[i]) / 6;
        }
        for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] + h * d[i];
        out.push_back(y);
    }
    return out;
}

struct FixedCase {
    const char* name;
    const char* text;  // the model, without METHOD
    std::vector<std::string> states;
    vec y0;
    field f;
    double h;
    int steps;
};

TEST(FixedStepMethods, AgreeBitForBitWithTextbookLoops) {
    const FixedCase cases[] = {
        {"decay",
         "INIT x = 1 FLOW x = -x DT = 0.1 STOPTIME = 5",
         {"x"},
         {1},
         [](const vec& y) { return vec{-y[0]}; },
         0.1,
         50},
        {"logistic",
         "r = 1.5 K = 10 INIT x = 0.5 FLOW x = r*x*(1 - x/K) DT = 0.05 STOPTIME = 8",
         {"x"},
         {0.5},
         [](const vec& y) { return vec{1.5 * y[0] * (1 - y[0] / 10)}; },
         0.05,
         160},
        {"oscillator",
         "w2 = 4 INIT x = 1 INIT v = 0 FLOW x = v FLOW v = -w2*x DT = 0.01 STOPTIME = 6.28",
         {"x", "v"},
         {1, 0},
         [](const vec& y) {
             return vec{y[1], -4 * y[0]};
         },
         0.01,
         628},
    };
    for (const char* method : {"euler", "rk2", "rk4"}) {
        for (const FixedCase& c : cases) {
            SCOPED_TRACE(std::string(method) + " " + c.name);
            auto m = test::build_model(std::string(c.text) + " METHOD " + method);
            const auto got = run_traced(*m, c.states);
            const auto want = textbook(method, c.f, c.y0, c.h, c.steps);
            ASSERT_EQ(got.size(), want.size());
            for (size_t s = 0; s < got.size(); ++s)
                for (size_t i = 0; i < c.states.size(); ++i)
                    ASSERT_EQ(got[s][i], want[s][i]) << "step " << s << " state " << c.states[i];
        }
    }
}

// One step of dx/dt = -x from 1 with h = 0.1: the combined derivatives the methods leave.
TEST(FixedStepMethods, OneStepOfDecay) {
    struct Case {
        const char* method;
        double out, x;
    };
    const Case cases[] = {
        {"euler", -1, 0.9},
        {"rk2", -0.95, 0.905},
        {"rk4", -0.951625, 0.9048375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        auto m = test::init_model("INIT x = 1 FLOW x = -x");
        const int idx = model::iml.find(c.method);
        imctx ctx(*m, *model::iml.get(idx));
        ctx.h = 0.1;
        model::iml.get(idx)->fixed_step(&ctx);
        // State 0 is TIME (flow 1), state 1 is x.
        EXPECT_EQ(ctx.out[0], 1);
        EXPECT_NEAR(ctx.out[1], c.out, 1e-15);
        m->step_i(0.1, ctx.out, ctx.k1);
        EXPECT_NEAR(*m->isym(m->find("x")).value_ptr(), c.x, 1e-15);
    }
}

// Analytic solutions bound the error of the variable-step methods.
TEST(VariableStepMethods, StayCloseToAnalyticSolutions) {
    struct Case {
        const char* name;
        const char* text;
        const char* state;
        std::function<double(double)> exact;
        double bound;
    };
    const Case cases[] = {
        {"decay", "INIT x = 1 FLOW x = -x STOPTIME = 5", "x", [](double t) { return std::exp(-t); },
         0},
        {"logistic", "INIT x = 0.5 FLOW x = 1.5*x*(1 - x/10) STOPTIME = 8", "x",
         [](double t) { return 10 / (1 + (10 / 0.5 - 1) * std::exp(-1.5 * t)); }, 0},
        {"oscillator", "INIT x = 1 INIT v = 0 FLOW x = v FLOW v = -4*x STOPTIME = 6", "x",
         [](double t) { return std::cos(2 * t); }, 0},
    };
    struct Setting {
        const char* method;
        const char* tol;
        double bound;
    };
    const Setting settings[] = {
        {"auto", "1e-6", 2e-5},
        {"auto", "1e-9", 2e-8},
        {"stiff", "1e-5", 5e-3},
        {"stiff", "1e-8", 2e-5},
    };
    for (const Setting& st : settings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(st.method) + " TOLERANCE " + st.tol + " " + c.name);
            auto m = test::build_model(std::string(c.text) + " DTMAX = 0.5 TOLERANCE = " + st.tol +
                                       " METHOD " + st.method);
            const auto rows = run_traced(*m, {"TIME", c.state});
            ASSERT_GT(rows.size(), 2u);
            double worst = 0;
            for (const vec& r : rows) worst = std::max(worst, std::fabs(r[1] - c.exact(r[0])));
            EXPECT_LT(worst, st.bound);
            // The last step ends on STOPTIME.
            EXPECT_NEAR(rows.back()[0], *m->isym(model::STOPTIME).value_ptr(), 1e-12);
        }
    }
}

// u' = -500.5 u + 499.5 v, v' = 499.5 u - 500.5 v: eigenvalues -1 and -1000. From (2, 0) the
// solution is u = e^-t + e^-1000t, v = e^-t - e^-1000t.
TEST(VariableStepMethods, StiffIsStableAndCheapOnAStiffLinearSystem) {
    const std::string text =
        "INIT u = 2 INIT v = 0 FLOW u = -500.5*u + 499.5*v FLOW v = 499.5*u - 500.5*v "
        "STOPTIME = 10 DTMAX = 1 TOLERANCE = 1e-4 METHOD ";
    auto m = test::build_model(text + "stiff");
    const auto rows = run_traced(*m, {"TIME", "u", "v"});
    for (const vec& r : rows) {
        const double t = r[0];
        const double slow = std::exp(-t), fast = std::exp(-1000 * t);
        EXPECT_NEAR(r[1], slow + fast, 2e-3 + 1e-2 * fast) << "t " << t;
        EXPECT_NEAR(r[2], slow - fast, 2e-3 + 1e-2 * fast) << "t " << t;
    }
    // An explicit method is held to steps of about 1/1000 by stability; stiff is not.
    EXPECT_LT(rows.size(), 200u);
    auto a = test::build_model(text + "auto");
    EXPECT_GT(run_traced(*a, {"u"}).size(), 1000u);
}

TEST(VariableStepMethods, StiffStaysStableOnAVeryStiffDecay) {
    auto m = test::init_model("INIT x = 1 FLOW x = -1000*x");
    const PLUGIN_IMETH* stiff = model::iml.get(model::iml.find("stiff"));
    imctx ctx(*m, *stiff);
    ctx.dtmin = ctx.dtmax = ctx.h = 0.1;
    ctx.tol = 1e-3;
    double* x = m->isym(m->find("x")).value_ptr();
    for (int s = 0; s < 20; ++s) {
        double next = 0;
        const double h = stiff->variable_step(&ctx, &next);
        EXPECT_EQ(h, 0.1);
        const double before = *x;
        m->step_i(h, ctx.out, ctx.k1);
        EXPECT_GE(*x, 0) << "step " << s;
        EXPECT_LE(*x, before) << "step " << s;
    }
}

// Runs of the stiff method, compiled and interpreted, against the steps and state hashes recorded
// with the textbook decomposition (every sum taken whole) and a Jacobian formed column by column,
// each trial step taken: leaving out what cannot change a bit leaves every value as it was. The
// models cover a banded Jacobian, flows that read TIME or not, a state at -0, and what keeps the
// Jacobian formed column by column rather than by groups (a difference equation, limits, NETFLOW).
TEST(VariableStepMethods, StiffRunsKeepTheirRecordedStates) {
    struct Case {
        const char* name;
        const char* text;
        int steps;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"diffusion chain",
         "D = 100 INIT u[1..40] = IF i = 20 THEN 1000 ELSE 0 FLOW u[1] = D*(u[2] - u[1]) "
         "FLOW u[2..39] = D*(u[i - 1] - 2*u[i] + u[i + 1]) FLOW u[40] = D*(u[39] - u[40]) "
         "DT = 0.001 DTMAX = 0.01 TOLERANCE = 0.001 STOPTIME = 0.05",
         30, 0x9447bb9f6bb9fe82u},
        {"diffusion chain of scalars, fed in time",
         "D = 100 INIT p1 = 0 INIT p2 = 0 INIT p3 = 1000 INIT p4 = 0 INIT p5 = 0 "
         "FLOW p1 = D*(p2 - p1) + 10*TIME FLOW p2 = D*(p1 - 2*p2 + p3) "
         "FLOW p3 = D*(p2 - 2*p3 + p4) FLOW p4 = D*(p3 - 2*p4 + p5) FLOW p5 = D*(p4 - p5) "
         "DT = 0.001 DTMAX = 0.01 TOLERANCE = 0.001 STOPTIME = 0.2",
         41, 0x3f01d2adfbc2120bu},
        {"diffusion chain of scalars",
         "D = 100 INIT p1 = 0 INIT p2 = 0 INIT p3 = 1000 INIT p4 = 0 INIT p5 = 0 "
         "FLOW p1 = D*(p2 - p1) FLOW p2 = D*(p1 - 2*p2 + p3) FLOW p3 = D*(p2 - 2*p3 + p4) "
         "FLOW p4 = D*(p3 - 2*p4 + p5) FLOW p5 = D*(p4 - p5) "
         "DT = 0.001 DTMAX = 0.01 TOLERANCE = 0.001 STOPTIME = 0.2",
         41, 0xb80eb47b62f3ebafu},
        {"robertson",
         "k1 = 0.04 k2 = 3e7 k3 = 1e4 INIT A = 1 INIT B = 0 INIT C = 0 "
         "FLOW A = -k1*A + k3*B*C FLOW B = k1*A - k3*B*C - k2*B*B FLOW C = k2*B*B "
         "DT = 0.0001 DTMIN = 1e-8 DTMAX = 10 TOLERANCE = 1e-6 STOPTIME = 40",
         52, 0x8d5e60089e4d7392u},
        {"stiff linear system",
         "INIT u = 2 INIT v = 0 FLOW u = -500.5*u + 499.5*v FLOW v = 499.5*u - 500.5*v "
         "STOPTIME = 10 DTMAX = 1 TOLERANCE = 1e-4",
         47, 0xae68a485c45822dau},
        {"a state at -0",
         "INIT z = -0 FLOW z = -2*z INIT x = 1 FLOW x = -1000*x + z - 1/(z - 1) STOPTIME = 1 "
         "DTMAX = 0.5 TOLERANCE = 1e-4",
         32, 0xcbef39c73e852329u},
        {"a difference equation in the flows",
         "INIT n = 1 NEXT n = n + 1 INIT x = 1 FLOW x = -100*x/n + 1 "
         "STOPTIME = 2 TOLERANCE = 1e-4",
         7976, 0x5823f1b37ae5b69eu},
        {"limits",
         "INIT x = 5 FLOW x = -10*x + y LIMIT x >= 1 y = 0.5*x LIMIT y <= 2 "
         "INIT w = 0 FLOW w = x - w STOPTIME = 2 TOLERANCE = 1e-4",
         626, 0x4615015e31ad656fu},
        {"netflow",
         "INIT x = 1 FLOW x = -50*x INIT s = 0 FLOW s = netflow(x) - s "
         "STOPTIME = 1 TOLERANCE = 1e-4",
         32, 0xebf6a132143544fdu},
    };
    for (const Case& c : cases) {
        for (bool fast : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fast ? ", compiled" : ", interpreted"));
            auto m = test::build_model(std::string(c.text) + " METHOD stiff");
            m->set_fast(fast);
            test::state_hash h(*m);
            m->set_notify(&h);
            matrix<result_t> results;
            model::run_info info;
            EXPECT_TRUE(m->run(results, info, false));
            h.mix();
            EXPECT_EQ(info.fpex, 0);
            EXPECT_EQ(info.steps, c.steps);
            EXPECT_EQ(h.hash, c.hash);
        }
    }
}

// The step-size rules, on single calls of the methods.
TEST(VariableStepMethods, StepSizeControl) {
    struct Case {
        const char* name;
        const char* method;
        const char* text;
        double h, dtmin, dtmax, tol;
        double taken, next;  // NaN: only the range is checked
    };
    const double any = std::nan("");
    const Case cases[] = {
        // A constant derivative: the error is a rounding residue, the factor is limited to 10.
        {"auto constant grows tenfold", "auto", "INIT x = 0 FLOW x = 2", 0.01, 1e-6, 1, 0.01, 0.01,
         0.1},
        {"auto constant capped by DTMAX", "auto", "INIT x = 0 FLOW x = 2", 0.01, 1e-6, 0.05, 0.01,
         0.01, 0.05},
        {"stiff constant doubles", "stiff", "INIT x = 0 FLOW x = 2", 0.01, 1e-6, 1, 0.01, 0.01,
         0.02},
        // A tolerance that no step meets shrinks h down to DTMIN, where the step is accepted.
        {"auto impossible tolerance", "auto", "INIT x = 1 FLOW x = x*x", 0.5, 1e-3, 1, 1e-300, 1e-3,
         1e-3},
        {"stiff impossible tolerance", "stiff", "INIT x = 1 FLOW x = x*x", 0.5, 1e-3, 1, 1e-300,
         1e-3, 1e-3},
        {"auto ordinary", "auto", "INIT x = 1 FLOW x = -3*x", 0.5, 1e-4, 0.7, 1e-6, any, any},
        {"stiff ordinary", "stiff", "INIT x = 1 FLOW x = -3*x", 0.5, 1e-4, 0.7, 1e-6, any, any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = test::init_model(c.text);
        const PLUGIN_IMETH* meth = model::iml.get(model::iml.find(c.method));
        imctx ctx(*m, *meth);
        ctx.h = c.h;
        ctx.dtmin = c.dtmin;
        ctx.dtmax = c.dtmax;
        ctx.tol = c.tol;
        double next = -1;
        const double taken = meth->variable_step(&ctx, &next);
        if (!std::isnan(c.taken)) {
            EXPECT_DOUBLE_EQ(taken, c.taken);
        }
        if (!std::isnan(c.next)) {
            EXPECT_DOUBLE_EQ(next, c.next);
        }
        EXPECT_GE(next, c.dtmin);
        EXPECT_LE(next, c.dtmax);
        EXPECT_LE(taken, c.h);
        EXPECT_GE(taken, c.dtmin);
    }
}

// A state value for which (y + d) - d differs from y, with d the Jacobian's perturbation: values
// just below a power of two, where y + d rounds in the coarser binade above.
double unrestorable() {
    double y = 1;
    for (int k = 0; k < 1000; ++k) {
        y = std::nextafter(y, 0.0);
        const double d = std::fmax(std::fabs(y) * 0x1p-30, 0x1p-60);
        if ((y + d) - d != y) return y;
    }
    ADD_FAILURE() << "no such value below 1";
    return 1;
}

TEST(Jacobian, MatchesTheLinearSystemAndRestoresTheStateExactly) {
    auto m = test::build_model("INIT u = 1 INIT v = 2 FLOW u = -3*u + 2*v FLOW v = u - 5*v");
    const double y = unrestorable();
    *m->isym(m->find("u")).param() = y;
    *m->isym(m->find("v")).param() = -y;
    m->init_i();
    const PLUGIN_IMETH* stiff = model::iml.get(model::iml.find("stiff"));
    imctx ctx(*m, *stiff);
    imc_jacobian(&ctx, ctx.lu[0]);
    EXPECT_EQ(*m->isym(m->find("u")).value_ptr(), y);
    EXPECT_EQ(*m->isym(m->find("v")).value_ptr(), -y);
    // States: TIME, u, v.
    const double want[3][3] = {{0, 0, 0}, {0, -3, 2}, {0, 1, -5}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(ctx.lu[0][i][j], want[i][j], 1e-6) << i << "," << j;
}

}  // namespace
}  // namespace tolvane
