// Generated code of the expression nodes against the interpreter, bit for bit (all NaNs counted
// equal) and flag for flag, with the host's back end (x86-64 on the host, PowerPC in the cross
// build). Leaves read test inputs at fixed addresses so that the nodes' code runs at run time;
// constant leaves check the generation-time folding.
#include "engine/builtin.h"
#include "engine/fnode_math.h"
#include "engine/fnode_state.h"
#include "engine/fpanode.h"
#include "engine/gen/codegen.h"
#include "engine/gen/host.h"
#include "engine/gen/runerr.h"
#include "engine/graph.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"
#include "tests/engine/test_model.h"
#include "tests/support/fpcheck.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

using test::all_flags;
using test::inf;
using test::qnan;
using test::same;
using test::show;

// Inputs the slot leaves read.
double in[8];

// A leaf whose value is the double at a fixed address: generated code loads it at run time.
class slot_node : public enode {
public:
    explicit slot_node(const double* p) : enode(-1, 0), p_(p) {}
    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return true; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override { return *p_; }
    void gen_eval(CodeGen& g) override { g.load_abs(p_); }
    exptr clone() const override { return std::make_unique<slot_node>(*this); }

private:
    const double* p_;
};

exptr V(int k) { return std::make_unique<slot_node>(&in[k]); }
exptr C(double x) { return std::make_unique<cnode>(x); }

template <class... A>
std::vector<exptr> list(A... a) {
    std::vector<exptr> v;
    (v.push_back(std::move(a)), ...);
    return v;
}

// The node of a call of a built-in by name.
template <class... A>
exptr B(const char* name, A... a) {
    const builtin* b = bftable().find(name);
    if (!b) throw xerr(std::string("no builtin ") + name);
    return b->new_fnode(list(std::move(a)...), -1, -1);
}

template <class Node>
exptr op(exptr a, exptr b) {
    return std::make_unique<Node>(-1, -1, std::move(a), std::move(b));
}

// Generated functions int f(void* data, int elem) with data in ireg::data and elem in
// ireg::elem; they return 0, or the status with which a helper made them leave.
using node_fn = int(void*, int);

std::unique_ptr<CodeFrag> compile(const std::function<void(CodeGen&)>& body, bool trial = false) {
    std::unique_ptr<CodeGen> g = make_host_codegen();
    g->mode = trial;
    g->entry();
    g->alloc_int(ireg::data);
    g->alloc_int(ireg::elem);
    g->int_arg_in(ireg::data, 0);
    g->int_arg_in(ireg::elem, 1);
    body(*g);
    g->int_imm(ireg::ret, 0);
    g->free_int(ireg::elem);
    g->free_int(ireg::data);
    return g->exit();
}

double out;

// Code that evaluates the node and stores the value in `out`.
std::unique_ptr<CodeFrag> compile_value(enode& e, bool trial = false) {
    return compile(
        [&](CodeGen& g) {
            e.gen_eval(g);
            g.store_abs(&out);
        },
        trial);
}

struct outcome {
    double value;
    int flags;
};

outcome interpreted(enode& e) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const double v = e.eval();
    const int f = std::fetestexcept(all_flags);
    return {v, f};
}

rdata run_data;

outcome compiled(const CodeFrag& f, void* data = &run_data, int elem = 0) {
    out = 12345;
    std::feclearexcept(FE_ALL_EXCEPT);
    const int status = f.as<node_fn>()(data, elem);
    const int flags = std::fetestexcept(all_flags);
    EXPECT_EQ(status, 0);
    return {out, flags};
}

// Compares the two outcomes, leaving out the flags in `ignore`; a failure names the case.
void expect_same(const outcome& want, const outcome& got, const std::string& name, int ignore = 0) {
    EXPECT_TRUE(same(want.value, got.value))
        << name << ": interpreted " << show(want.value) << ", compiled " << show(got.value);
    EXPECT_EQ(want.flags & ~ignore, got.flags & ~ignore) << name << ": flags differ";
}

// Whether floor raises inexact for a fraction depends on how the C library's floor is reached
// (an unoptimised build calls a version that never raises it, an optimised one inlines a sequence
// that does), so its inexact flag is not compared (the allowed difference "quiet flags",
// engine/gen/codegen.h). No run tests inexact.
constexpr int floor_inexact = FE_INEXACT;

class GenNodes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!make_host_codegen()) GTEST_SKIP() << "no code generator for this CPU";
    }
};

const double values[] = {1.0, -2.5, 0.0, -0.0, 0.5, 3e300, -1e-310, inf, -inf, qnan, 7.0, 2.0};

// ---- Operators and two-argument built-ins over pairs of run-time values -----------------------

struct binary_row {
    const char* name;
    std::function<exptr(exptr, exptr)> make;
};

const std::vector<binary_row>& binary_rows() {
    static const std::vector<binary_row> rows = {
        {"a = b", op<fnode_eq>},
        {"a <> b", op<fnode_neq>},
        {"a < b", op<fnode_lt>},
        {"a <= b", op<fnode_lteq>},
        {"a > b", op<fnode_gt>},
        {"a >= b", op<fnode_gteq>},
        {"a and b", op<fnode_and>},
        {"a or b", op<fnode_or>},
        {"a ^ b", op<fnode_pow>},
        {"mod(a, b)", [](exptr a, exptr b) { return B("mod", std::move(a), std::move(b)); }},
        {"switch(a, b)", [](exptr a, exptr b) { return B("switch", std::move(a), std::move(b)); }},
        {"min(a, b)", [](exptr a, exptr b) { return B("min", std::move(a), std::move(b)); }},
        {"max(a, b)", [](exptr a, exptr b) { return B("max", std::move(a), std::move(b)); }},
        {"sum(a, b)", [](exptr a, exptr b) { return B("sum", std::move(a), std::move(b)); }},
        {"mean(a, b)", [](exptr a, exptr b) { return B("mean", std::move(a), std::move(b)); }},
    };
    return rows;
}

TEST_F(GenNodes, BinaryNodesMatchTheInterpreter) {
    for (const binary_row& r : binary_rows()) {
        exptr e = r.make(V(0), V(1));
        auto f = compile_value(*e);
        for (double a : values) {
            for (double b : values) {
                in[0] = a;
                in[1] = b;
                expect_same(interpreted(*e), compiled(*f),
                            std::string(r.name) + " with a = " + show(a) + ", b = " + show(b));
            }
        }
    }
}

// Constant operands fold at generation time to the interpreter's value; an operation that would
// raise a fault flag (invalid, overflow, division by zero) is not folded, so those flags agree
// too. Inexact and underflow of a folded operation are not raised at run time (the allowed
// difference "quiet flags"); no run tests them.
TEST_F(GenNodes, BinaryNodesOverConstantsFold) {
    const int faults = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
    for (const binary_row& r : binary_rows()) {
        for (double a : values) {
            for (double b : values) {
                exptr e = r.make(C(a), C(b));
                auto f = compile_value(*e);
                outcome want = interpreted(*e);
                outcome got = compiled(*f);
                want.flags &= faults;
                got.flags &= faults;
                expect_same(want, got,
                            std::string(r.name) + " with constants " + show(a) + ", " + show(b));
            }
        }
    }
}

// ---- One-argument functions ---------------------------------------------------------------------

TEST_F(GenNodes, OneArgumentFunctionsMatchTheInterpreter) {
    const char* names[] = {"erf",  "erfc",    "gammaln", "arcsin",  "arccos", "sinh",   "cosh",
                           "tanh", "arcsinh", "arccosh", "arctanh", "abs",    "arctan", "cos",
                           "exp",  "int",     "log10",   "logn",    "round",  "sin",    "sqrt",
                           "tan",  "min",     "max",     "sum",     "mean"};
    const double more[] = {-1.5,   1.5,   2.5,  -2.5, 0.49999999999999994, 1e22, -700.0, 710.0,
                           1e-320, 100.0, 0.75, -0.75};
    std::vector<double> xs(std::begin(values), std::end(values));
    xs.insert(xs.end(), std::begin(more), std::end(more));
    for (const char* name : names) {
        exptr e = B(name, V(0));
        auto f = compile_value(*e);
        for (double x : xs) {
            in[0] = x;
            expect_same(interpreted(*e), compiled(*f), std::string(name) + "(" + show(x) + ")",
                        std::string(name) == "int" ? floor_inexact : 0);
        }
    }
    exptr n = std::make_unique<fnode_not>(-1, -1, V(0));
    auto f = compile_value(*n);
    for (double x : xs) {
        in[0] = x;
        expect_same(interpreted(*n), compiled(*f), "not " + show(x));
    }
}

// ---- Several arguments, nesting, register pressure ----------------------------------------------

struct tree_row {
    const char* name;
    std::function<exptr()> make;
    std::vector<double> inputs;
    int ignore = 0;  // flags not compared
};

TEST_F(GenNodes, TreesMatchTheInterpreter) {
    const std::vector<tree_row> rows = {
        {"min(3, NaN, 1) at run time", [] { return B("min", V(0), V(1), V(2)); }, {3, qnan, 1}},
        {"min(NaN, 1)", [] { return B("min", V(0), V(1)); }, {qnan, 1}},
        {"max(1, NaN)", [] { return B("max", V(0), V(1)); }, {1, qnan}},
        {"max of equal zeros keeps the first", [] { return B("max", V(0), V(1)); }, {-0.0, 0.0}},
        {"min of equal zeros keeps the first", [] { return B("min", V(0), V(1)); }, {0.0, -0.0}},
        {"sum of four in order",
         [] { return B("sum", V(0), V(1), V(2), V(3)); },
         {1e300, 1e300, -1e300, 1}},
        {"mean of three", [] { return B("mean", V(0), V(1), V(2)); }, {1, 2, 4}},
        {"mean near the top of the range", [] { return B("mean", V(0), V(1)); }, {8e307, 8.5e307}},
        {"pi", [] { return B("pi"); }, {}},
        {"nested comparisons",
         [] {
             return op<fnode_and>(op<fnode_lt>(V(0), V(1)),
                                  std::make_unique<fnode_not>(-1, -1, op<fnode_eq>(V(2), C(0))));
         },
         {1, 2, 3}},
        {"mod of negative", [] { return B("mod", V(0), V(1)); }, {-7, 3}},
        {"mod by zero", [] { return B("mod", V(0), V(1)); }, {7, 0}},
        {"round halves away",
         [] { return B("sum", B("round", V(0)), B("round", V(1))); },
         {2.5, -2.5}},
        {"int rounds down", [] { return B("int", V(0)); }, {-1.5}, floor_inexact},
        {"power of calls", [] { return op<fnode_pow>(B("exp", V(0)), B("logn", V(1))); }, {1.5, 3}},
        {"many live operands across calls",
         [] {
             exptr e = B("sin", V(0));
             for (int k = 0; k < 12; ++k)
                 e = B(
                     "sum", std::move(e),
                     op<fnode_pow>(B("cos", V(k % 4)), op<fnode_gt>(V((k + 1) % 4), C(k * 0.25))));
             return e;
         },
         {0.3, 0.7, -1.1, 2.9}},
        {"deep min and max",
         [] {
             exptr e = V(0);
             for (int k = 0; k < 10; ++k)
                 e = k % 2 ? B("min", std::move(e), B("sqrt", V(k % 3)), V(1))
                           : B("max", B("abs", V(2)), std::move(e));
             return e;
         },
         {4, 9, -16}},
    };
    for (const tree_row& r : rows) {
        for (size_t i = 0; i < r.inputs.size(); ++i) in[i] = r.inputs[i];
        exptr e = r.make();
        auto f = compile_value(*e);
        expect_same(interpreted(*e), compiled(*f), r.name, r.ignore);
    }
}

// ---- Stateful nodes -----------------------------------------------------------------------------
//
// One node runs a whole sequence interpreted (alloc, init, value, then step and value, ...), then
// the same sequence compiled from fresh records; seeded generators repeat, so the sequences agree.

struct state_seq {
    std::vector<outcome> values;
};

// The interpreter's sequence over elements 0 .. n - 1, steps times.
state_seq run_interpreted(model& m, enode& e, fpnode& s, int n, int steps) {
    auto& acc = dynamic_cast<fpaccum&>(s);
    state_seq r;
    s.alloc(n);
    rdata* rd = m.get_rdata();
    for (int k = 0; k <= steps; ++k) {
        for (int i = 0; i < n; ++i) {
            rd->counter = i;
            std::feclearexcept(FE_ALL_EXCEPT);
            if (k == 0)
                acc.init();
            else
                acc.step();
            const double v = e.eval();
            r.values.push_back({v, std::fetestexcept(all_flags)});
        }
    }
    rd->counter = 0;
    return r;
}

state_seq run_compiled(enode& e, fpnode& s, int n, int steps) {
    // The element count comes from a word of a stand-in data block, as from adeqn::count.
    struct block {
        rdata r;
        std::int32_t count;
    } b{};
    b.count = n;
    auto alloc_n = compile([&](CodeGen& g) {
        s.gen_alloc(g, n == 1 ? -1 : static_cast<int>(offsetof(block, count)));
    });
    auto init = compile([&](CodeGen& g) {
        s.gen_init(g);
        e.gen_eval(g);
        g.store_abs(&out);
    });
    auto step = compile([&](CodeGen& g) {
        s.gen_step(g);
        e.gen_eval(g);
        g.store_abs(&out);
    });
    state_seq r;
    EXPECT_EQ(alloc_n->as<node_fn>()(&b, 0), 0);
    for (int k = 0; k <= steps; ++k) {
        for (int i = 0; i < n; ++i) r.values.push_back(compiled(k == 0 ? *init : *step, &b, i));
    }
    return r;
}

void expect_same_seq(const state_seq& want, const state_seq& got, const std::string& name) {
    ASSERT_EQ(want.values.size(), got.values.size()) << name;
    for (size_t i = 0; i < want.values.size(); ++i)
        expect_same(want.values[i], got.values[i], name + " at value " + std::to_string(i));
}

struct state_row {
    const char* name;
    std::function<exptr()> make;
    int elements;
};

TEST_F(GenNodes, StatefulBuiltinsMatchTheInterpreter) {
    auto m = test::init_model("a = 1");
    in[0] = 2;
    in[1] = 5;
    in[2] = 0.3;
    in[3] = 40;
    const std::vector<state_row> rows = {
        {"init", [] { return B("init", V(1)); }, 1},
        {"random seeded", [] { return B("random", V(0), V(1), C(7)); }, 1},
        {"random per element", [] { return B("random", V(0), V(1), V(3)); }, 3},
        {"normal seeded", [] { return B("normal", V(0), V(1), C(3)); }, 2},
        {"binomial below 25", [] { return B("binomial", V(2), V(1), C(11)); }, 1},
        {"binomial by rejection", [] { return B("binomial", V(2), V(3), C(11)); }, 1},
        {"binomial of p above 1/2", [] { return B("binomial", C(0.7), V(3), C(5)); }, 1},
        {"poisson below 25", [] { return B("poisson", V(1), C(2)); }, 1},
        {"poisson by rejection", [] { return B("poisson", V(3), C(2)); }, 2},
    };
    for (const state_row& r : rows) {
        exptr e = r.make();
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        e->ilink(m.get(), &deps, &stateful, nullptr);
        ASSERT_EQ(stateful.size(), 1u) << r.name;
        const state_seq want = run_interpreted(*m, *e, *stateful[0], r.elements, 6);
        const state_seq got = run_compiled(*e, *stateful[0], r.elements, 6);
        expect_same_seq(want, got, r.name);
    }
}

// An element without a record (beyond the allocated count) reads the signalling NaN and its init
// and step do nothing.
TEST_F(GenNodes, ElementWithoutARecordIsTheSignallingNaN) {
    auto m = test::init_model("a = 1");
    exptr e = B("random", V(0), V(1), C(7));
    std::vector<symbol*> deps;
    std::vector<fpnode*> stateful;
    e->ilink(m.get(), &deps, &stateful, nullptr);
    auto* node = dynamic_cast<fpanode*>(e.get());
    auto alloc = compile([&](CodeGen& g) { node->gen_alloc(g, -1); });
    auto init = compile([&](CodeGen& g) {
        node->gen_init(g);
        node->gen_eval(g);
        g.store_abs(&out);
    });
    ASSERT_EQ(alloc->as<node_fn>()(&run_data, 0), 0);
    const outcome r = compiled(*init, &run_data, 1);
    EXPECT_TRUE(is_snan_d(r.value));
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(node->record_count(), 1);
}

// Pops from a queue that the model's interpreter keeps: the node's step reads and changes the
// queue's record of the element its first argument names, and an element that does not exist
// gives the signalling NaN without evaluating the remaining arguments.
TEST_F(GenNodes, QueuePopsMatchTheInterpreter) {
    struct row {
        const char* name;
        const char* text;
        std::function<exptr()> make;
        std::vector<double> index;  // in[2] at each call
    };
    const row rows[] = {
        {"qpop of a scalar queue",
         "DT = 1 q = queue(2, 3, 4)",
         [] { return B("qpop", std::make_unique<isnode>("q"), V(0), V(1)); },
         {1, 1, 1, 1, 1}},
        {"qpops of a scalar queue",
         "DT = 1 q = queue(2, 3, 4)",
         [] { return B("qpops", std::make_unique<isnode>("q"), V(0), C(2.5)); },
         {1, 1, 1, 1, 1}},
        {"qpop of queue elements",
         "DT = 1 q[2..1] = queue(i, 5)",
         [] { return B("qpop", std::make_unique<ixnode>("q", list(V(2))), V(0), V(1)); },
         {1, 2, 3, 0, 2.4, 1e300, qnan, 1}},
    };
    in[0] = 1;
    in[1] = 100;
    for (const row& r : rows) {
        auto m = test::build_model(r.text);
        exptr e = r.make();
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        e->ilink(m.get(), &deps, &stateful, nullptr);
        auto& node = dynamic_cast<fpbnode&>(*e);
        std::vector<outcome> want;
        m->init_i();
        node.alloc(1);
        for (size_t k = 0; k < r.index.size(); ++k) {
            in[2] = r.index[k];
            std::feclearexcept(FE_ALL_EXCEPT);
            if (k == 0)
                node.init();
            else
                node.step();
            const double v = node.eval();
            want.push_back({v, std::fetestexcept(all_flags)});
        }
        auto alloc = compile([&](CodeGen& g) { node.gen_alloc(g, -1); });
        auto init = compile([&](CodeGen& g) {
            node.gen_init(g);
            node.gen_eval(g);
            g.store_abs(&out);
        });
        auto step = compile([&](CodeGen& g) {
            node.gen_step(g);
            node.gen_eval(g);
            g.store_abs(&out);
        });
        m->init_i();
        ASSERT_EQ(alloc->as<node_fn>()(&run_data, 0), 0);
        for (size_t k = 0; k < r.index.size(); ++k) {
            in[2] = r.index[k];
            expect_same(want[k], compiled(k == 0 ? *init : *step),
                        std::string(r.name) + " at call " + std::to_string(k));
        }
    }
}

// ---- Graph tables and dataset look-ups ----------------------------------------------------------

using test::cells;
using test::points;

class dataset_error : public xerr {
public:
    using xerr::xerr;
};

class client : public ModelClient {
public:
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        if (name != "#one") throw dataset_error("unknown dataset " + name);
        return RCPtr<XYDataset>(new points({0, 1, 2, 4, 8}, {5, -1, 3, 3, 10}));
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        if (name != "#two") throw dataset_error("unknown dataset " + name);
        return RCPtr<XYZDataset>(new cells(3, 3, {0, 10, 20, 1, 1, 2, 2, 3, 4}));
    }
};

std::unique_ptr<model> model_with_datasets() {
    static client c;
    std::istringstream text("a = 1");
    auto m = std::make_unique<model>(text, c);
    m->init_i();
    return m;
}

// A walk over x (and y) values, interpreted after alloc and compiled after gen_alloc: the
// bracket the interpolators keep between calls makes the order matter.
TEST_F(GenNodes, LookupsMatchTheInterpreter) {
    auto m = model_with_datasets();
    const double xs[] = {-1, 0, 0.5, 1, 3.9, 4, 12, 7, 0.25, qnan, 2, inf, -inf, 1e-310};
    struct row {
        const char* name;
        std::function<exptr()> make;
    };
    const row rows[] = {
        {"GRAPH",
         [] {
             return new_gnode(-1, V(0), {{0, 0}, {1, 2}, {3, 3}, {10, 100}}, -1);
         }},
        {"GRAPH of one point",
         [] {
             return new_gnode(-1, V(0), {{2, 7}}, -1);
         }},
        {"#one(x)", [] { return new_dnode("#one", V(0), -1, -1); }},
        {"#two(x, y)", [] { return new_d2node("#two", V(0), V(1), -1, -1); }},
    };
    for (const row& r : rows) {
        exptr e = r.make();
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        e->ilink(m.get(), &deps, &stateful, nullptr);
        ASSERT_EQ(stateful.size(), 1u);
        std::vector<outcome> want;
        stateful[0]->alloc(1);
        for (double x : xs) {
            in[0] = x;
            in[1] = 30 - x * 4;
            want.push_back(interpreted(*e));
        }
        auto alloc = compile([&](CodeGen& g) { stateful[0]->gen_alloc(g, -1); });
        auto value = compile_value(*e);
        ASSERT_EQ(alloc->as<node_fn>()(&run_data, 0), 0);
        for (size_t i = 0; i < std::size(xs); ++i) {
            in[0] = xs[i];
            in[1] = 30 - xs[i] * 4;
            expect_same(want[i], compiled(*value), std::string(r.name) + " at " + show(xs[i]));
        }
    }
}

// A dataset the owner does not know: the generated allocation leaves with the error status and
// the client's exception, type and text, comes back through the error slot.
TEST_F(GenNodes, FailedDatasetFetchLeavesWithItsError) {
    auto m = model_with_datasets();
    std::vector<exptr> nodes =
        list(new_dnode("#none", V(0), -1, -1), new_d2node("#none", V(0), V(1), -1, -1));
    for (exptr& e : nodes) {
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        e->ilink(m.get(), &deps, &stateful, nullptr);
        bool after = false;
        auto alloc = compile([&](CodeGen& g) {
            stateful[0]->gen_alloc(g, -1);
            // Not reached when the allocation fails.
            g.load_imm(1);
            g.store_abs(&out);
        });
        out = 0;
        gen_clear_error();
        EXPECT_EQ(alloc->as<node_fn>()(&run_data, 0), gen_status_error);
        EXPECT_EQ(out, 0) << "the code after the failed call ran";
        try {
            gen_rethrow_error();
        } catch (const dataset_error& x) {
            after = true;
            EXPECT_STREQ(x.what(), "unknown dataset #none");
        }
        EXPECT_TRUE(after);
    }
}

// ---- Plug-in functions and the array built-ins --------------------------------------------------

double mix(PLUGIN_FUNC_ARG* a) {
    return a[0].value * 100 + a[1].array.data[1] + a[1].array.count * 0.25 + a[2].value / 3;
}

TEST_F(GenNodes, PluginCallsMatchTheInterpreter) {
    auto m = test::init_model("x[1..4] = i * 1.5 - 2\rc[1..2] = 3");
    struct row {
        const char* name;
        std::function<exptr()> make;
    };
    auto arr = [](const char* name) { return std::make_unique<ivnode>(name, 1, -1, 0); };
    const row rows[] = {
        {"arraysum", [&] { return B("arraysum", arr("x")); }},
        {"arraymean", [&] { return B("arraymean", arr("x")); }},
        {"arraystddev", [&] { return B("arraystddev", arr("x")); }},
        {"arraystddev of a constant pair", [&] { return B("arraystddev", arr("c")); }},
        {"mixed cells",
         [&] {
             return std::make_unique<fnode_plugin>(-1, -1, list(V(0), arr("x"), B("sqrt", V(1))),
                                                   mix, 2u);
         }},
    };
    in[0] = 0.5;
    in[1] = 2;
    for (const row& r : rows) {
        exptr e = r.make();
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        e->ilink(m.get(), &deps, &stateful, nullptr);
        auto f = compile_value(*e);
        expect_same(interpreted(*e), compiled(*f, m->get_rdata()), r.name);
    }
    // In trial mode the cells point at the trial values, except for constants.
    for (const char* name : {"x", "c"}) {
        symbol& s = m->isym(m->find(name));
        for (int k = 0; k < s.get_size(); ++k) s.trial_ptr()[k] = 10.0 * k;
        const double* v = s.is_constudt() ? s.value_ptr() : s.trial_ptr();
        double want = 0;
        for (int k = 0; k < s.get_size(); ++k) want += v[k];
        exptr e = B("arraysum", arr(name));
        std::vector<symbol*> deps;
        e->ilink(m.get(), &deps, nullptr, nullptr);
        auto f = compile_value(*e, true);
        EXPECT_EQ(compiled(*f, m->get_rdata()).value, want) << name;
    }
}

}  // namespace
