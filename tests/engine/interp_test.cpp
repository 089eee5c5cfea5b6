/*
 * Tests the model interpreter by building small models from text with code generation switched off
 * and checking evaluation lists, state layout, Euler and difference steps, limits, trial flows,
 * custom DT, NETFLOW and stop checks. Two test-only built-ins go into the process-wide built-in
 * table: tsteps counts init() and step() calls per tag in the global maps steps and inits, and
 * tnet reads a reservoir's NETFLOW. The fixture empties those maps and the floating-point
 * exception flags before each test, and restores the code generation flag afterwards.
 * bind_counters must run after a model is initialised, so that array tsteps nodes read the model's
 * record counter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::build_model;
using test::init_model;

// Test-only built-ins, added to the process-wide table once:
//   tsteps(tag)  a stateful node whose value is the number of accepted steps since initialisation;
//                every node of a tag adds to steps[tag] and counts its init() calls in inits[tag].
//   tnet(x)      NETFLOW of a reservoir (x or x[i, ...]).
std::map<int, int> steps, inits;

// Keeps one count per record slot, sized by alloc(n) and indexed by the model's rdata counter. The
// argument a_ is evaluated as the tag under which init() and step() calls are counted.
class tsteps_node : public f1node, public fpnode, public fpaccum {
public:
    using f1node::f1node;
    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override {
        f1node::ilink(m, deps, stateful, owner);
        // A null stateful list leaves the node unregistered, so the model never calls its init()
        // or step().
        if (stateful) stateful->push_back(this);
    }
    bool slink(std::vector<symbol*>& refs) const override {
        // The result of f1node::slink is dropped; this node answers true whatever its argument
        // reports.
        f1node::slink(refs);
        return true;
    }
    // alloc(n) gives n zeroed slots; step() and eval() use at(), so a counter of n or more throws.
    void alloc(int n) override { records_.assign(static_cast<size_t>(n), 0); }
    void init() override {
        // The tag is evaluated on every call, so counts go under whatever value the argument has
        // at that moment.
        ++inits[tag()];
        for (int& r : records_) r = 0;
    }
    void step() override {
        ++steps[tag()];
        // Only the slot of the current record advances, so each element of an array keeps its own
        // count.
        ++records_.at(static_cast<size_t>(m_counter()));
    }
    double eval() override {
        // -1 marks a node whose alloc() has not run yet.
        return records_.empty() ? -1 : records_.at(static_cast<size_t>(m_counter()));
    }
    exptr clone() const override { return std::make_unique<tsteps_node>(*this); }

private:
    // static_cast truncates toward zero, so an argument of 2.7 counts under tag 2.
    int tag() { return static_cast<int>(a_->eval()); }
    // Until bind_counters sets model_, every call uses slot 0.
    int m_counter() const { return model_ ? model_->get_rdata()->counter : 0; }
    std::vector<int> records_;

public:
    model* model_ = nullptr;
};

class tsteps_builtin : public builtin {
public:
    tsteps_builtin() : builtin("tsteps", 1, 1) {}
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override {
        return std::make_unique<tsteps_node>(start, end, std::move(args[0]));
    }
};

// Takes its reservoir's symbol at link time from its argument, read as an inode, after telling the
// model through note_netflow that a flow reads NETFLOW. At evaluation it passes the element
// indices when the argument is an ixnode, and null for a plain reference.
class tnet_node : public f1node {
public:
    using f1node::f1node;
    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override {
        f1node::ilink(m, deps, stateful, owner);
        m->note_netflow();
        sym_ = dynamic_cast<inode*>(a_.get())->getsym();
    }
    double eval() override {
        if (auto* x = dynamic_cast<ixnode*>(a_.get())) return sym_->netflow(&x->indices());
        return sym_->netflow(nullptr);
    }
    exptr clone() const override { return std::make_unique<tnet_node>(*this); }

private:
    symbol* sym_ = nullptr;
};

class tnet_builtin : public builtin {
public:
    tnet_builtin() : builtin("tnet", 1, 1) {}
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override {
        return std::make_unique<tnet_node>(start, end, std::move(args[0]));
    }
};

void add_test_builtins() {
    // The static flag keeps repeated SetUp calls from adding either built-in to the shared table a
    // second time.
    static bool done = false;
    if (done) return;
    done = true;
    bftable().add(new tsteps_builtin);
    bftable().add(new tnet_builtin);
}

// Sets the model of every tsteps node reached through the symbols' stateful lists.
void bind_counters(model& m) {
    for (int i = 0; i < m.nsym(); ++i) {
        symbol& s = m.isym(i);
        for (int slot = 0; slot < 2; ++slot) {
            auto bind = [&](const std::vector<fpnode*>& v) {
                for (fpnode* n : v)
                    if (auto* t = dynamic_cast<tsteps_node*>(n)) t->model_ = &m;
            };
            auto sl = static_cast<symbol::slot_t>(slot);
            // Only array symbols are visited. Nodes in scalar equations stay unbound and keep
            // using slot 0.
            if (s.get_ndim() > 0) {
                for (int e = 0; e < s.slot_size(sl); ++e) bind(s.slot_eqn(sl, e).stateful);
            }
        }
    }
}

double value(const model& m, const char* name, int k = 0) {
    // name must exist in the model; k picks an element of an array's values.
    return m.isym(m.find(name)).value_ptr()[k];
}

std::vector<std::string> names(const std::vector<symbol*>& list) {
    std::vector<std::string> out;
    for (const symbol* s : list) out.push_back(s->get_name());
    return out;
}

// These tests exercise the interpreter: their models are built without generated code (the
// test-only built-ins above have none), so the compiled entry points fall back to it.
class Interp : public ::testing::Test {
protected:
    void SetUp() override {
        // The saved flag is put back in TearDown, and clearing the exception flags means checkstop
        // sees only what the test itself raises.
        add_test_builtins();
        steps.clear();
        inits.clear();
        codegen_was_ = model::get_codegen();
        model::set_codegen(false);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    void TearDown() override {
        model::set_codegen(codegen_was_);
        std::feclearexcept(FE_ALL_EXCEPT);
    }

private:
    bool codegen_was_ = false;
};

TEST_F(Interp, EvaluationOrderLists) {
    auto m = build_model(
        "c = b*TIME b = a + 1 a = 2 INIT x = 0 FLOW x = c + y y = 2*x NEXT d = d + 1 INIT d = 0 e = d");
    // The text defines c, b, a in that order, and the list puts each dependency before its reader.
    EXPECT_EQ(names(m->init_list()),
              (std::vector<std::string>{"STARTTIME", "STOPTIME", "DT", "DTMIN", "DTMAX", "DTOUT",
                                        "TOLERANCE", "ROOTTOL", "TIME", "a", "b", "c", "x", "y",
                                        "d", "e"}));
    // Constants are computed once; the rest again after every step, in dependency order.
    EXPECT_EQ(names(m->step_list()), (std::vector<std::string>{"TIME", "c", "x", "y", "d", "e"}));
    // At a trial state x's flow needs y and c, and those need x and TIME (constants are left out).
    EXPECT_EQ(names(m->flow_list()), (std::vector<std::string>{"x", "y", "TIME", "c"}));
}

TEST_F(Interp, StepRootFinderGroups) {
    auto m = build_model(
        "GUESS y = 1 ROOTS y = y - a LIMIT y >= 0 LIMIT y <= 10 a = 2*y - 3 FLOW z = a INIT z = 0");
    const symbol& y = m->isym(m->find("y"));
    const symbol& a = m->isym(m->find("a"));
    EXPECT_EQ(y.get_members(), std::vector<symbol*>{&m->isym(m->find("a"))});
    EXPECT_EQ(a.get_group(), &y);
    EXPECT_EQ(m->get_nroot(), 1);
    // a is recomputed inside each solve, never on its own.
    EXPECT_EQ(names(m->step_list()), (std::vector<std::string>{"TIME", "y", "z"}));
    EXPECT_EQ(names(m->flow_list()), (std::vector<std::string>{"y"}));
    // Solving y - a = 0 with a = 2y - 3 gives y - 2y + 3 = 0, so y = 3 and a = 3, inside both
    // limits.
    m->init_i();
    EXPECT_NEAR(value(*m, "y"), 3, 1e-9);
    EXPECT_NEAR(value(*m, "a"), 3, 1e-9);
}

TEST_F(Interp, TimeIsTheFirstStateValue) {
    auto m = build_model("FLOW x = 1 INIT x = 0");
    // Two states: TIME and x. x's offset of 8 is one double after TIME.
    EXPECT_EQ(m->init_i(), 2);
    EXPECT_EQ(m->isym(model::TIME).get_sdata()->stoff, 0);
    EXPECT_EQ(m->isym(m->find("x")).get_sdata()->stoff, 8);
    double k1[2];
    // k1[0] is TIME's derivative, which is always 1 here.
    m->cflow_i(k1);
    EXPECT_EQ(k1[0], 1);
    EXPECT_EQ(k1[1], 1);
    // x = 0 + 0.5 * 1. The derivative written back into k1 is recomputed at the new state.
    EXPECT_TRUE(m->step_i(0.5, k1, k1));
    EXPECT_EQ(value(*m, "x"), 0.5);
    EXPECT_EQ(value(*m, "TIME"), 0.5);
    EXPECT_EQ(k1[1], 1);
}

// A textbook Euler loop for x' = -x*a + TIME, a = 0.5, against the model stepped by the same rule.
TEST_F(Interp, EulerStepsMatchAReferenceLoop) {
    auto m = build_model("a = 0.5 x' = -x*a + TIME INIT x = 3 y = x*x");
    const int n = m->init_i();
    ASSERT_EQ(n, 2);
    std::vector<double> k1(2);
    m->cflow_i(k1.data());
    double x = 3, t = 0;
    const double h = 0.125;
    for (int i = 0; i < 40; ++i) {
        // In the first pass d = -3 * 0.5 + 0 = -1.5, x = 3 - 0.125 * 1.5 = 2.8125 and t = 0.125.
        // Exact equality requires the model to do the same arithmetic in the same order.
        double d = -x * 0.5 + t;
        x = x + h * d;
        t = t + h * 1;
        ASSERT_TRUE(m->step_i(h, k1.data(), k1.data()));
        ASSERT_EQ(value(*m, "x"), x) << i;
        ASSERT_EQ(value(*m, "y"), x * x) << i;
        ASSERT_EQ(value(*m, "x'"), -x * 0.5 + t) << i;
    }
}

TEST_F(Interp, DifferenceEquationsTakeNextValuesTogether) {
    auto m = init_model("NEXT x = y INIT x = 1 NEXT y = x INIT y = 2");
    std::vector<double> k1(1);
    m->cflow_i(k1.data());
    // Both next values are computed from the old values before either is stored, so the pair
    // swaps: x = 2, y = 1.
    m->step_i(1, k1.data(), k1.data());
    EXPECT_EQ(value(*m, "x"), 2);
    EXPECT_EQ(value(*m, "y"), 1);
    m->step_i(1, k1.data(), k1.data());
    EXPECT_EQ(value(*m, "x"), 1);
    EXPECT_EQ(value(*m, "y"), 2);
}

TEST_F(Interp, LimitsHoldInStepsAndTrialStates) {
    auto m = init_model("FLOW x = 1 INIT x = 0 LIMIT x <= 1 FLOW z = x INIT z = 0");
    std::vector<double> k1(3);
    m->cflow_i(k1.data());
    // x steps 0.4, 0.8, then 1.2 clamped to 1, and stays at 1.
    const double want[] = {0.4, 0.8, 1, 1};
    for (double w : want) {
        m->step_i(0.4, k1.data(), k1.data());
        EXPECT_EQ(value(*m, "x"), w);
    }
    // At a trial state x + 10 is limited the same way before z's flow reads it.
    std::vector<double> in = {0, 5, 0}, out(3);
    // States are TIME, x and z. The trial x = 1 + 10 * 5 = 51 is limited to 1, and z's flow reads
    // that 1. Below, 1 + 10 * -0.05 = 0.5 lies within the limit.
    m->tflow_i(10, in.data(), out.data());
    EXPECT_EQ(out[2], 1);
    EXPECT_FALSE(m->trial_mode());
    in = {0, -0.05, 0};
    m->tflow_i(10, in.data(), out.data());
    EXPECT_EQ(out[2], 0.5);
    // The trial leaves the values alone.
    EXPECT_EQ(value(*m, "x"), 1);
}

TEST_F(Interp, TrialFlowsReadTrialValues) {
    auto m = init_model(
        "FLOW x = c INIT x = 2 c = -3*x NEXT d = d + x INIT d = 0 FLOW w = d INIT w = 0");
    // States: TIME, x, w.
    std::vector<double> in = {1, 1, 1}, out(3);
    // Trial x = 2 + 0.5 * 1 = 2.5, so c = -7.5. d's trial value uses the current x of 2, not the
    // trial x.
    m->tflow_i(0.5, in.data(), out.data());
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -3 * (2 + 0.5));
    // A difference equation's trial value is its next value from the current values.
    EXPECT_EQ(out[2], 0 + 2);
    // In and out may be the same vector.
    std::vector<double> io = {1, 1, 1};
    m->tflow_i(0.5, io.data(), io.data());
    EXPECT_EQ(io, out);
}

TEST_F(Interp, CustomDtRejectsAndAccepts) {
    auto m = init_model(
        "INIT DT = 0.5 NEXT DT = IF x < 1 THEN 0.25 ELSE 0.125 FLOW x = 1 INIT x = 2 c = x*10");
    std::vector<double> k1(2);
    m->cflow_i(k1.data());
    EXPECT_EQ(value(*m, "DT"), 0.5);
    // With x = 2 the new DT is 0.125. The step is refused, and x, c and TIME keep their values.
    EXPECT_FALSE(m->step_i(0.5, k1.data(), k1.data()));
    EXPECT_EQ(value(*m, "DT"), 0.125);
    EXPECT_EQ(value(*m, "x"), 2);
    EXPECT_EQ(value(*m, "c"), 20);
    EXPECT_EQ(value(*m, "TIME"), 0);

    auto ok =
        init_model("INIT DT = 0.5 NEXT DT = IF x < 1 THEN 0.25 ELSE 0.125 FLOW x = 1 INIT x = 0");
    ok->cflow_i(k1.data());
    // After this step x = 0.5, below 1, so DT becomes 0.25 and the step stands.
    EXPECT_TRUE(ok->step_i(0.5, k1.data(), k1.data()));
    EXPECT_EQ(value(*ok, "x"), 0.5);
    EXPECT_EQ(value(*ok, "DT"), 0.25);
}

TEST_F(Interp, StatefulNodesAdvanceOncePerAcceptedStep) {
    auto m = init_model(
        "INIT DT = 0.5 NEXT DT = IF x < 3 + 0*tsteps(1) THEN 0.5 ELSE 0.25 "
        "FLOW x = 1 + 0*tsteps(2) INIT x = 0 c = tsteps(3) NEXT d = tsteps(4) INIT d = 0 "
        "a[1..2] = tsteps(5) FLOW r[1..3] = tsteps(6) INIT r[1..3] = 0");
    // Needed before stepping, so the nodes of a and r advance one slot per element rather than all
    // sharing slot 0.
    bind_counters(*m);
    for (int tag = 1; tag <= 6; ++tag)
        EXPECT_EQ(inits[tag], tag >= 5 ? (tag == 5 ? 2 : 3) : 1) << tag;
    std::vector<double> k1(static_cast<size_t>(m->get_nstate()));
    m->cflow_i(k1.data());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m->step_i(1, k1.data(), k1.data()));
    // x = 3 now: the custom DT rejects the step and nothing advances.
    EXPECT_FALSE(m->step_i(1, k1.data(), k1.data()));
    for (int tag = 1; tag <= 4; ++tag) EXPECT_EQ(steps[tag], 3) << tag;
    // The array tags advance once per element per step: 3 steps times 2 elements for a, times 3
    // for r.
    EXPECT_EQ(steps[5], 3 * 2);
    EXPECT_EQ(steps[6], 3 * 3);
    EXPECT_EQ(value(*m, "c"), 3);
    // Index 1 is a's second element, whose own count is also 3.
    EXPECT_EQ(value(*m, "a", 1), 3);
}

TEST_F(Interp, NetflowReadsTheDerivativeBeingApplied) {
    auto m = init_model("FLOW x = 2 INIT x = 0 FLOW r[1..3] = i INIT r[1..3] = 0 c = 1");
    symbol& x = m->isym(m->find("x"));
    symbol& r = m->isym(m->find("r"));
    EXPECT_EQ(x.netflow(nullptr), 0);
    // The derivative vector is TIME, x, r[1], r[2], r[3]. NETFLOW is the step size times the
    // derivative just applied.
    std::vector<double> d = {1, 2, 10, 20, 30};
    std::vector<double> k1(5);
    m->step_i(0.25, d.data(), k1.data());
    EXPECT_EQ(x.netflow(nullptr), 0.25 * 2);
    auto idx = [](double v) {
        std::vector<exptr> e;
        e.push_back(std::make_unique<cnode>(v));
        return e;
    };
    std::vector<exptr> one = idx(1), three = idx(3);
    EXPECT_EQ(r.netflow(&one), 0.25 * 10);
    EXPECT_EQ(r.netflow(&three), 0.25 * 30);
    // Indices 0 and 4 lie outside 1..3. These and the negative values all give the snan_bits
    // pattern, as does c, which is not a reservoir.
    for (double bad : {0.0, 4.0, -1.0, -2147483648.0}) {
        std::vector<exptr> b = idx(bad);
        double got = r.netflow(&b);
        EXPECT_EQ(test::bits(got), snan_bits) << bad;
    }
    EXPECT_EQ(test::bits(m->isym(m->find("c")).netflow(nullptr)), snan_bits);
    // Initialisation clears the derivative again.
    m->init_i();
    EXPECT_EQ(x.netflow(nullptr), 0);
}

// A flow that reads NETFLOW of an earlier reservoir, with the input vector also the output: the
// derivative it reads is the input as given, never the half-written output.
TEST_F(Interp, NetflowSeesAWholeDerivativeWhenInputIsOutput) {
    auto m = init_model("FLOW a = 1 INIT a = 0 FLOW b = tnet(a) INIT b = 0");
    std::vector<double> v = {1, 5, 0};
    // b's flow is NETFLOW of a = 2 * 5 = 10, read from v[1] before it is overwritten with a's new
    // derivative of 1.
    m->tflow_i(2, v.data(), v.data());
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 2 * 5);
    std::vector<double> d = {1, 7, 0};
    m->step_i(0.5, d.data(), d.data());
    EXPECT_EQ(d[2], 0.5 * 7);
}

TEST_F(Interp, PrimeNotationOnArraysUsesEachDimensionsIndex) {
    auto m =
        init_model("x'[2, 1..3] = 10*i + j INIT x[2, 1..3] = 0 v'[1..2] = -v[i] INIT v[1..2] = i");
    std::vector<double> k1(static_cast<size_t>(m->get_nstate()));
    ASSERT_EQ(k1.size(), 1u + 3 + 2);
    m->cflow_i(k1.data());
    // The first index is fixed at 2, so i = 2 and j runs 1..3, giving 21, 22, 23. Then v' = -v[i]
    // with v = i gives -1, -2.
    EXPECT_EQ(k1[1], 21);
    EXPECT_EQ(k1[2], 22);
    EXPECT_EQ(k1[3], 23);
    EXPECT_EQ(k1[4], -1);
    EXPECT_EQ(k1[5], -2);
}

TEST_F(Interp, ArrayReservoirsStepElementByElement) {
    auto m = init_model("FLOW x[1..3] = x[i]*i INIT x[1..3] = 1 FLOW x[2] = 0 s = arraysum(x[*])");
    std::vector<double> k1(4);
    // FLOW x[2] = 0 replaces element 2's flow. The others are x[i] * i with x = 1, giving 1 and 3.
    m->cflow_i(k1.data());
    EXPECT_EQ(k1[1], 1);
    EXPECT_EQ(k1[2], 0);
    EXPECT_EQ(k1[3], 3);
    m->step_i(0.5, k1.data(), k1.data());
    // 1 + 0.5 * 1, 1 + 0, and 1 + 0.5 * 3. Then s = 5, and the new derivative of x[3] is 2.5 * 3 =
    // 7.5.
    EXPECT_EQ(value(*m, "x", 0), 1.5);
    EXPECT_EQ(value(*m, "x", 1), 1);
    EXPECT_EQ(value(*m, "x", 2), 2.5);
    EXPECT_EQ(value(*m, "s"), 5);
    EXPECT_EQ(k1[3], 7.5);
}

TEST_F(Interp, CompiledEntryPointsRunTheInterpreterWithoutCode) {
    ASSERT_FALSE(build_model("x' = -x INIT x = 1")->has_code());
    auto a = build_model("x' = -x INIT x = 1");
    auto b = build_model("x' = -x INIT x = 1");
    // Code generation is off, so a's compiled entry points run the interpreter and must match b
    // exactly.
    ASSERT_EQ(a->init_c(), b->init_i());
    std::vector<double> ka(2), kb(2);
    a->cflow_c(ka.data());
    b->cflow_i(kb.data());
    for (int i = 0; i < 10; ++i) {
        a->tflow_c(0.1, ka.data(), ka.data());
        b->tflow_i(0.1, kb.data(), kb.data());
        a->step_c(0.1, ka.data(), ka.data());
        b->step_i(0.1, kb.data(), kb.data());
    }
    EXPECT_EQ(value(*a, "x"), value(*b, "x"));
}

class yes : public model::notify {
public:
    // Counts each call and returns the preset answer.
    bool operator()() override {
        ++calls;
        return answer;
    }
    int calls = 0;
    bool answer = true;
};

TEST_F(Interp, StopTest) {
    auto m = init_model("c = 1/x x = 0");
    EXPECT_TRUE(m->checkstop()) << "division by zero at initialisation";
    m->set_xstop(false);
    EXPECT_FALSE(m->checkstop());
    yes obs;
    m->set_notify(&obs);
    EXPECT_TRUE(m->checkstop());
    obs.answer = false;
    EXPECT_FALSE(m->checkstop());
    // While xstop is off, both checks defer to the observer and follow its answer.
    EXPECT_EQ(obs.calls, 2);
    m->set_xstop(true);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
    EXPECT_FALSE(m->checkstop());
    std::feraiseexcept(FE_OVERFLOW);
    EXPECT_TRUE(m->checkstop());
    // Inexact and underflow flags do not stop the run, but overflow does. The count rising to 3
    // shows the observer was consulted once across these two checks.
    EXPECT_EQ(obs.calls, 3);
}

// Element reads whose indices are letters plus or minus integral constants take an integer path;
// each must select the element, saturate and raise exactly as the same index computed through a
// product (which has no integer path) does.
TEST_F(Interp, IntegerIndexFormsReadAsTheirTreesDo) {
    struct Case {
        const char* name;
        const char* index;
    };
    const Case cases[] = {
        {"letter", "i"},
        {"letter plus one", "i + 1"},
        {"one plus letter", "1 + i"},
        {"letter minus one", "i - 1"},
        {"constant", "3"},
        {"negative zero", "i + -0"},
        {"above the int range", "i + 2147483647"},
        {"below the int range", "i - 2147483648"},
        {"largest constant", "2147483648"},
    };
    // Each case builds two models, one indexing with the form and one with the same form times 1,
    // then compares every element bit for bit and compares the raised flags.
    for (const Case& c : cases) {
        const std::string idx = c.index;
        fpex::reset();
        auto direct = init_model("a[1..4] = i * 10 + 0.5 b[1..4] = a[" + idx + "]");
        // fpex is reset before each build and read right after it, so fd and fp hold only that
        // model's flags.
        const fpex fd;
        fpex::reset();
        auto product = init_model("a[1..4] = i * 10 + 0.5 b[1..4] = a[(" + idx + ") * 1]");
        const fpex fp;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(test::same_bits(value(*direct, "b", k), value(*product, "b", k)))
                << c.name << " element " << k;
        EXPECT_EQ(fd.invalid(), fp.invalid()) << c.name;
        EXPECT_EQ(fd.any(), fp.any()) << c.name;
    }
    // Leaves the flags clear for whatever runs next.
    fpex::reset();
}

TEST_F(Interp, OutOfRangeElementStopsTheRun) {
    auto m = init_model("a[1..3] = i y = a[4] + 1");
    // a[4] is beyond 1..3, so the read gives NaN and raises invalid.
    EXPECT_TRUE(std::isnan(value(*m, "y")));
    EXPECT_TRUE(fpex().invalid());
    EXPECT_TRUE(m->checkstop());
}

}  // namespace
}  // namespace tolvane
