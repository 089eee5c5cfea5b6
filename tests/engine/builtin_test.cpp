/*
 * Tests the table of built-in functions. A freshly built table holds 51 entries in
 * case-insensitive name order, each with its range of argument counts, and lookups ignore case.
 * bfunc_add appends plug-in records to the process-wide bftable and refuses malformed ones. The
 * PluginCalls fixture builds a small model so that calls taking whole arrays can be linked with
 * ilink before eval. The last tests evaluate stateless built-ins on constant arguments through
 * new_fnode and check which node class carries them. Plug-ins added by one test stay in the shared
 * table for the tests after it.
 */
#include "engine/builtin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/flavour.h"
#include "engine/fnode_math.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::qnan;

// Each case gives the smallest and largest argument count; a largest count of -1 means any number
// from the smallest upward.
TEST(BFTable, HoldsTheLanguagesFunctionsWithTheirArgumentCounts) {
    struct Case {
        const char* name;
        int min, max;
    };
    const Case cases[] = {
        {"erf", 1, 1},         {"erfc", 1, 1},    {"gammaln", 1, 1},  {"arcsin", 1, 1},
        {"arccos", 1, 1},      {"sinh", 1, 1},    {"cosh", 1, 1},     {"tanh", 1, 1},
        {"arcsinh", 1, 1},     {"arccosh", 1, 1}, {"arctanh", 1, 1},  {"abs", 1, 1},
        {"arctan", 1, 1},      {"cos", 1, 1},     {"exp", 1, 1},      {"int", 1, 1},
        {"log10", 1, 1},       {"logn", 1, 1},    {"round", 1, 1},    {"sin", 1, 1},
        {"sqrt", 1, 1},        {"tan", 1, 1},     {"arraysum", 1, 1}, {"arraymean", 1, 1},
        {"arraystddev", 1, 1}, {"min", 1, -1},    {"max", 1, -1},     {"sum", 1, -1},
        {"mean", 1, -1},       {"init", 1, 1},    {"random", 2, 3},   {"normal", 2, 3},
        {"binomial", 2, 3},    {"poisson", 1, 2}, {"delay", 2, 3},    {"mod", 2, 2},
        {"netflow", 1, 1},     {"pi", 0, 0},      {"pulse", 3, 3},    {"squarepulse", 2, 2},
        {"step", 2, 2},        {"switch", 2, 2},  {"stepsize", 0, 0}, {"conveyor", 2, 3},
        {"oven", 3, 4},        {"queue", 1, -1},  {"qpop", 3, 3},     {"qpops", 3, 3},
        {"maxinflow", 1, 1},   {"outflow", 1, 1}, {"ostate", 1, 1},
    };
    // Guards the expectation list itself, so the size check below compares against a list of the
    // same length.
    ASSERT_EQ(std::size(cases), 51u);
    // A fresh table holds exactly these (the process-wide one may have gained plug-ins).
    BFTable fresh;
    // A fresh BFTable is used rather than bftable(), because tests in this file add plug-ins to
    // the shared one.
    EXPECT_EQ(fresh.size(), 51);
    for (const Case& c : cases) {
        const builtin* b = fresh.find(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->get_name(), c.name);
        EXPECT_EQ(b->get_min(), c.min) << c.name;
        EXPECT_EQ(b->get_max(), c.max) << c.name;
        // One below the minimum must be refused; for pi and stepsize that is a count of -1.
        EXPECT_FALSE(b->check_arg_count(c.min - 1)) << c.name;
        EXPECT_TRUE(b->check_arg_count(c.min)) << c.name;
        // A bounded function refuses one more than its maximum, while an unbounded one (max -1)
        // accepts even 1000 arguments.
        if (c.max >= 0)
            EXPECT_FALSE(b->check_arg_count(c.max + 1)) << c.name;
        else
            EXPECT_TRUE(b->check_arg_count(1000)) << c.name;
    }
    // The entries are in name order.
    for (int i = 1; i < fresh.size(); ++i)
        EXPECT_LT(cstring::cmp(fresh.entry(i - 1)->get_name(), fresh.entry(i)->get_name()), 0);
}

TEST(BFTable, LookUpIgnoresCase) {
    const BFTable& t = bftable();
    const builtin* sqrt = t.find("sqrt");
    ASSERT_NE(sqrt, nullptr);
    // Upper- and mixed-case spellings must return the very same entry pointer.
    EXPECT_EQ(t.find("SQRT"), sqrt);
    EXPECT_EQ(t.find("Sqrt"), sqrt);
    // Neither a prefix nor an extension of a name matches, and neither does the empty string.
    EXPECT_EQ(t.find("sqr"), nullptr);
    EXPECT_EQ(t.find("sqrtx"), nullptr);
    EXPECT_EQ(t.find(""), nullptr);
    EXPECT_EQ(t.find("zzz"), nullptr);
    // The first and last names in sort order exercise both ends of the sorted entries.
    EXPECT_NE(t.find("ABS"), nullptr);   // the first entry in name order
    EXPECT_NE(t.find("TANH"), nullptr);  // the last
}

// Plug-in bodies receive an array of PLUGIN_FUNC_ARG: plain arguments arrive in .value, array
// arguments in .array as data and count.
double twice(PLUGIN_FUNC_ARG* a) { return 2 * a[0].value; }
double weighted(PLUGIN_FUNC_ARG* a) {
    // a[0] plain, a[1] array: a[0] times the sum of the array.
    double s = 0;
    for (int i = 0; i < a[1].array.count; ++i) s += a[1].array.data[i];
    return a[0].value * s;
}
// Returns -1 so that, if it were ever called in place of the built-in sqrt, the results would
// differ.
double fake_sqrt(PLUGIN_FUNC_ARG*) { return -1; }

TEST(BFTable, PluginFunctionsAreAddedAndBadRecordsRefused) {
    // Each record gives a name, a function, an argument count and a mask. As the cases show, a set
    // bit marks the argument at that index as an array, and a bit for an argument the function
    // does not take makes the record invalid.
    const PLUGIN_FUNC records[] = {
        {"PlugTwice", twice, 1, 0},       {"plugweighted", weighted, 2, 2},
        {"plugneg", twice, -1, 0},         // negative argument count
        {"plugbit", twice, 1, 2},          // mask bit for an argument it does not take
        {"plughigh", twice, 2, 1u << 31},  // likewise, past bit 31's argument
        {nullptr, twice, 1, 0},            // no name
        {"plugnofn", nullptr, 1, 0},       // no function
        {"SQRT", fake_sqrt, 1, 0},         // named like a built-in
    };
    int before = bftable().size();
    // bfunc_add returns how many records it accepted: 3 of these 8. A count of zero or below adds
    // nothing.
    EXPECT_EQ(bfunc_add(records, static_cast<int>(std::size(records))), 3);
    EXPECT_EQ(bftable().size(), before + 3);
    EXPECT_EQ(bfunc_add(records, 0), 0);
    EXPECT_EQ(bfunc_add(records, -4), 0);

    // Plug-in lookup also ignores case, while get_name keeps the spelling from the record.
    const builtin* b = bftable().find("plugtwice");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_name(), "PlugTwice");
    EXPECT_TRUE(b->check_arg_count(1));
    EXPECT_FALSE(b->check_arg_count(2));
    for (const char* name : {"plugneg", "plugbit", "plughigh", "plugnofn"})
        EXPECT_EQ(bftable().find(name), nullptr) << name;
    // A plug-in named like a built-in does not replace it.
    const builtin* s = bftable().find("sqrt");
    // The name found for "sqrt" is still the built-in's own spelling.
    EXPECT_EQ(s->get_name(), "sqrt");

    std::vector<exptr> args;
    args.push_back(std::make_unique<cnode>(21));
    // new_fnode takes the arguments and a source span as begin and end, so 3 and 10 give begin 3
    // and length 7. twice then doubles the constant 21 to 42.
    exptr call = b->new_fnode(std::move(args), 3, 10);
    EXPECT_EQ(call->begin(), 3);
    EXPECT_EQ(call->length(), 7);
    EXPECT_EQ(call->eval(), 42);
}

// A model with a[1..4] = 1, 2, 3, 4, one[1..1] = 5 and a scalar s.
class PluginCalls : public ::testing::Test {
protected:
    // The model text gives a its index values 1 to 4, which the expected sums and means rely on.
    PluginCalls() : mp(test::init_model("a[1..4] = i one[1..1] = 5 s = 0")), m(*mp) {}

    exptr call(const char* fn, std::vector<exptr> args) {
        const builtin* b = bftable().find(fn);
        return b->new_fnode(std::move(args), 0, 20);
    }
    // Builds an ivnode naming the whole variable at source position begin; link errors about it
    // report that position.
    static exptr whole(const char* name, int begin = 0) {
        return std::make_unique<ivnode>(name, 1, begin, 4);
    }
    static std::vector<exptr> list(exptr a) {
        std::vector<exptr> v;
        v.push_back(std::move(a));
        return v;
    }

    std::unique_ptr<model> mp;
    model& m;
};

// The expected deviation divides by n - 1. Values 1, 2, 3, 4 have mean 2.5 and squared deviations
// summing to 5, giving sqrt(5/3). A one-element array gives a zero divisor and NaN.
TEST_F(PluginCalls, ArrayBuiltins) {
    struct Case {
        const char* fn;
        const char* array;
        double want;  // NaN: any NaN
    };
    const Case cases[] = {
        {"arraysum", "a", 10},  {"arraymean", "a", 2.5}, {"arraystddev", "a", std::sqrt(5.0 / 3.0)},
        {"arraysum", "one", 5}, {"arraymean", "one", 5}, {"arraystddev", "one", qnan},
    };
    for (const Case& c : cases) {
        exptr t = call(c.fn, list(whole(c.array)));
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        // ilink resolves names against the model and appends every symbol read to deps; eval runs
        // only after linking.
        t->ilink(&m, &deps, &stateful, nullptr);
        // The array's symbol is the only dependency recorded.
        EXPECT_EQ(deps, std::vector<symbol*>{&m.isym(m.find(c.array))}) << c.fn;
        double got = t->eval();
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.fn << " " << c.array;
        else
            EXPECT_DOUBLE_EQ(got, c.want) << c.fn << " " << c.array;
    }
}

TEST_F(PluginCalls, StandardDeviationOfOneTwoThreeIsOne) {
    double x[] = {1, 2, 3};
    PLUGIN_FUNC_ARG cell;
    cell.array.data = x;
    cell.array.count = 3;
    // Called directly on a raw record: mean 2, squared deviations 1 + 0 + 1 = 2, divided by n - 1
    // = 2, square root 1.
    EXPECT_EQ(arraystddev(&cell), 1);
}

// Linking accepts only a name of an array variable. Each case gives the expected message and
// source position.
TEST_F(PluginCalls, ArrayArgumentMustBeAWholeArray) {
    struct Case {
        const char* name;
        exptr arg;
        const char* message;
        int pos;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"plain expression", std::make_unique<cnode>(1, 9, 1), "array expression required", 9});
    cases.push_back({"scalar", whole("s", 4), "s: cannot use scalar variable as an array", 4});
    cases.push_back({"unknown", whole("q", 2), "q: symbol not found", 2});
    for (Case& c : cases) {
        exptr t = call("arraysum", list(std::move(c.arg)));
        try {
            std::vector<symbol*> deps;
            t->ilink(&m, &deps, nullptr, nullptr);
            ADD_FAILURE() << c.name;
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.get_pos(), c.pos) << c.name;
        }
    }
}

TEST_F(PluginCalls, MixedPlainAndArrayArguments) {
    const PLUGIN_FUNC rec[] = {{"weightedsum", weighted, 2, 2}};
    // weighted's mask 2 makes its second argument the array one.
    ASSERT_EQ(bfunc_add(rec, 1), 1);
    std::vector<exptr> args;
    args.push_back(std::make_unique<isnode>("s", 0, 1));
    args.push_back(whole("a"));
    exptr t = call("WeightedSum", std::move(args));
    std::vector<symbol*> deps;
    t->ilink(&m, &deps, nullptr, nullptr);
    // s is written through its storage after linking, and eval gives 3 * (1 + 2 + 3 + 4) = 30.
    // This shows that eval reads the current value rather than one captured at link time.
    m.isym(m.find("s")).get_ptr()[0] = 3;
    EXPECT_EQ(t->eval(), 30);
    // Unlinked, the array argument reports what linking would.
    std::vector<exptr> args2;
    // No ilink on this call, so eval meets the unresolved array argument and throws from its
    // position 6.
    args2.push_back(std::make_unique<cnode>(1));
    args2.push_back(whole("a", 6));
    try {
        call("weightedsum", std::move(args2))->eval();
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "a: symbol cannot be used in this context");
        EXPECT_EQ(e.get_pos(), 6);
    }
}

// Among the rules shown: int floors, and round takes halves away from zero. min and max skip a NaN
// after the first argument but return NaN when it comes first. mod keeps the dividend's sign and
// is NaN for a zero divisor. switch is 1 only when its first argument exceeds its second.
TEST(BuiltinNodes, StatelessValues) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;  // NaN: any NaN
    };
    const Case cases[] = {
        {"abs", {-2.5}, 2.5},
        {"int", {-1.5}, -2},
        {"int", {1.5}, 1},
        {"round", {2.5}, 3},
        {"round", {-2.5}, -3},
        {"sqrt", {16}, 4},
        {"exp", {0}, 1},
        {"logn", {1}, 0},
        {"log10", {1000}, 3},
        {"sin", {0}, 0},
        {"cos", {0}, 1},
        {"tan", {0}, 0},
        {"arctan", {1}, std::atan(1.0)},
        {"arcsin", {1}, std::asin(1.0)},
        {"arccos", {1}, 0},
        {"sinh", {0}, 0},
        {"cosh", {0}, 1},
        {"tanh", {0}, 0},
        {"arcsinh", {0}, 0},
        {"arccosh", {1}, 0},
        {"arctanh", {0}, 0},
        // The library's own erf is not exact at 0.
        {"erf", {0}, kalvex_build ? -3.0e-8 : 0},
        {"erfc", {0}, kalvex_build ? 1.00000003 : 1},
        {"gammaln", {3}, std::log(2.0)},
        {"min", {3, qnan, 1}, 1},
        {"min", {qnan, 1}, qnan},
        {"min", {2}, 2},
        {"max", {1, qnan}, 1},
        {"max", {1, 5, 3}, 5},
        {"sum", {1, 2, 3}, 6},
        {"mean", {5}, 5},
        {"mean", {1, 2, 6}, 3},
        {"mod", {-7, 3}, -1},
        {"mod", {7, 3}, 1},
        {"mod", {7, 0}, qnan},
        {"pi", {}, 3.141592653589793},
        {"switch", {1, 1}, 0},
        {"switch", {2, 1}, 1},
        {"switch", {qnan, 1}, 0},
    };
    for (const Case& c : cases) {
        const builtin* b = bftable().find(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        std::vector<exptr> args;
        for (double a : c.args) args.push_back(std::make_unique<cnode>(a));
        // Every node gets the span 2 to 12, so each must report begin 2 and length 10.
        exptr t = b->new_fnode(std::move(args), 2, 12);
        EXPECT_EQ(t->begin(), 2) << c.name;
        EXPECT_EQ(t->length(), 10) << c.name;
        double got = t->eval();
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.name;
        else
            EXPECT_NEAR(got, c.want, 1e-12) << c.name;
    }
}

TEST(BuiltinNodes, InlineFunctionsCarryTheirOperation) {
    std::vector<exptr> args;
    args.push_back(std::make_unique<cnode>(1));
    exptr t = bftable().find("int")->new_fnode(std::move(args), 0, 6);
    // int is built as an fnode_inline1 carrying the floor operation, matching the flooring checked
    // above.
    auto* n = dynamic_cast<fnode_inline1*>(t.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->op(), inline_op::floor);
    std::vector<exptr> args2;
    args2.push_back(std::make_unique<cnode>(1));
    exptr e = bftable().find("erf")->new_fnode(std::move(args2), 0, 6);
    // erf is built as a general one-argument node, not an inline one.
    EXPECT_EQ(dynamic_cast<fnode_inline1*>(e.get()), nullptr);
    EXPECT_NE(dynamic_cast<fnode_1arg*>(e.get()), nullptr);
}

}  // namespace
}  // namespace tolvane
