#include "engine/eprog.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/model.h"
#include "engine/plugin.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::flag_names;
using test::same;
using test::show;

// The arguments of the calls of the plug-in function tick(x), which returns x: the order in which
// an expression's node calls ran.
std::vector<double> ticks;

double tick(PLUGIN_FUNC_ARG* a) {
    ticks.push_back(a[0].value);
    return a[0].value;
}

void add_tick() {
    static const PLUGIN_FUNC rec[] = {{"eprogtick", tick, 1, 0}};
    static const bool added = bfunc_add(rec, 1) == 1;
    ASSERT_TRUE(added);
}

// What one evaluation gave: its value, every exception flag it raised, and the ticks it made.
struct outcome {
    double value;
    int flags;
    std::vector<double> ticks;
};

template <class F>
outcome evaluate(F f) {
    ticks.clear();
    std::feclearexcept(FE_ALL_EXCEPT);
    const double v = f();
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    return {v, flags, ticks};
}

// The flat form of a tree and the tree itself, evaluated at the model's current state, agree bit
// for bit (every NaN equal to every other: which of two NaN operands an operation passes on is
// the compiler's choice of operand order, in the tree's code as in the flat form's), in the flags
// they raise and in the order of their node calls.
void expect_same(enode* tree, model& m, const std::string& what) {
    eprog flat;
    flat.build(tree, m);
    const outcome want = evaluate([&] { return tree->eval(); });
    const outcome got = evaluate([&] { return flat.eval(); });
    EXPECT_TRUE(same(got.value, want.value))
        << what << ": " << show(got.value) << " against " << show(want.value);
    EXPECT_EQ(got.flags, want.flags)
        << what << ":" << flag_names(got.flags) << " against" << flag_names(want.flags);
    EXPECT_EQ(got.ticks, want.ticks) << what;
}

// A nest of n sums leaning right: a + (a + (... + a)), as deep on the stack as it is long.
std::string right_nest(int n) {
    std::string s = "a";
    for (int i = 1; i < n; ++i) s = "a + (" + s + ")";
    return s;
}

// A chain of n - 1 subtractions, a tree as tall as it is long.
std::string chain(int n) {
    std::string s = "a";
    for (int i = 1; i < n; ++i) s += " - b";
    return s;
}

// Every kind of operation, the evaluation order where node calls can observe it, and the edges:
// NaNs quiet and signalling, skipped operands, out-of-range and rounded indices, trees too deep
// for the value stack or for flattening.
TEST(Eprog, ExpressionsAsTheirTrees) {
    add_tick();
    const std::vector<std::string> cases = {
        "a + b * 2 - a / b",
        "a - b - a - b - a",
        "(a + 1) * (b - 2) / (a * b)",
        "2 * a + 3 / b - 1 * z",
        "-z",
        "-q",
        "a / z",
        "z / z",
        "a ^ 0.5 + b ^ 0.5",
        "big * big",
        "q = q",
        "q <> q",
        "q < 1",
        "q >= 1",
        "s < 1",
        "s + 1",
        "a > b AND b <= a",
        "NOT z + NOT q + NOT a",
        "z AND 1 / z",
        "a OR 1 / z",
        "a AND q",
        "z OR q",
        "q OR 1 / z",
        "q AND a",
        "q AND z",
        "s OR z",
        "IF q THEN 1 ELSE 2",
        "IF z THEN 1 / z ELSE IF a THEN b ELSE 1 / z",
        "min(a, q, b) + max(q, a, b)",
        "min(q, a) + max(s, b)",
        "sum(a, b, 1 / z, a * b)",
        "mean(a, b, 3) + mean(a)",
        "mod(a, z) + mod(b, a)",
        "sin(a) + exp(b) + abs(b) + sqrt(b)",
        "pi * a",
        "x[2] + x[a] + x[b + 5]",
        "x[0] + x[6]",
        "x[a * 1e10]",
        "x[q]",
        "y[2, 1] + y[3, a - 0.5] + y[b, 1]",
        "y[1, 3]",
        "eprogtick(1) + eprogtick(2)",
        "eprogtick(1) * a - eprogtick(2) / (b + eprogtick(3))",
        "eprogtick(a) - eprogtick(b) - eprogtick(z)",
        "IF eprogtick(z) THEN eprogtick(1) ELSE eprogtick(2) + eprogtick(3)",
        "eprogtick(z) AND eprogtick(1)",
        "min(eprogtick(1), eprogtick(b), eprogtick(2))",
        "x[eprogtick(2)] + x[eprogtick(3)]",
        "y[eprogtick(1), eprogtick(2)]",
        "delay(a, 1) * init(b) + delay(b, 1)",
        right_nest(40),
        chain(300),
    };
    std::string text =
        "a = 2.5 b = -3 z = 0 big = 1e300 q = z / z x[1..5] = i * 1.5 y[1..3, 1..2] = i * 10 + j "
        "s = x[9] ";
    for (size_t k = 0; k < cases.size(); ++k)
        text += "e" + std::to_string(k) + " = " + cases[k] + " ";
    auto m = test::init_model(text);
    for (size_t k = 0; k < cases.size(); ++k) {
        symbol& e = m->isym(m->find("e" + std::to_string(k)));
        expect_same(e.slot_expr(symbol::first), *m, cases[k]);
    }
}

// Index letters, alone and with a constant added, as array equations read them element by
// element, inside and outside each array's range.
TEST(Eprog, LettersAsTheirTrees) {
    const std::vector<std::string> cases = {
        "x[i] + x[i - 1] * x[i + 1]",
        "x[1 + i] - x[i - 6] + i * 2",
        "y[i, 1] + y[i - 1, i] + y[1, i + 1]",
        "IF i = 3 THEN x[i] ELSE -x[i]",
    };
    std::string text = "x[1..5] = i * 1.5 y[1..3, 1..2] = i * 10 + j ";
    for (size_t k = 0; k < cases.size(); ++k)
        text += "w" + std::to_string(k) + "[0..7] = " + cases[k] + " ";
    auto m = test::init_model(text);
    for (size_t k = 0; k < cases.size(); ++k) {
        symbol& w = m->isym(m->find("w" + std::to_string(k)));
        enode* tree = w.slot_eqn(symbol::first, 0).expr.get();
        for (int i = -1; i <= 8; ++i) {
            m->get_rdata()->index[0] = i;
            expect_same(tree, *m, cases[k] + " at i = " + std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace tolvane
