// Operands with effects: a function that counts its calls (tests/engine/gen/counting.h) tells the
// order in which generated code computes the operands of a node, and it must be the
// interpreter's, which takes the right operand of arithmetic and comparisons first. Each model is
// built twice, interpreted and compiled, the counter starts afresh for each side, and both sides'
// data areas, the derivatives and the number of calls must agree word for word. The stateful
// built-ins' values are reads of their records and move like any read, so a deep chain over one
// still compiles.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/model.h"
#include "tests/engine/gen/counting.h"
#include "tests/engine/gen/diff_snapshot.h"
#include "tests/engine/test_model.h"

namespace tolvane {
namespace {

using difftest::snapshot;

// The model around v = expr: x varies (it is not folded), b is an array for computed indices. v
// reads x, so that it is computed at each evaluation rather than once when the model is built.
std::string model_of(const std::string& expr) {
    return "STARTTIME = 0 STOPTIME = 1 DT = 0.5 x = TIME + 1.5 b[1..5] = i * x v = x*0 + (" + expr +
           ") FLOW r = v - r INIT r = 0";
}

// The stored results of a whole run of every symbol, bit for bit.
std::vector<std::uint64_t> run_words(model& m) {
    test::store_results(m);
    matrix<result_t> results;
    model::run_info info;
    m.run(results, info, false);
    std::vector<std::uint64_t> words;
    for (result_t r : test::flat_results(results))
        words.push_back(std::bit_cast<std::uint64_t>(static_cast<double>(r)));
    return words;
}

// Initialisation and the derivatives, then a whole run, each side with the counter started
// afresh.
void agree(const std::string& name, const std::string& expr) {
    const test::counting counter;
    NullModelClient client;
    const std::string text = model_of(expr);
    const auto in = difftest::build(text, client, false);
    const auto co = difftest::build(text, client, true);
    ASSERT_TRUE(co->has_code()) << name;
    snapshot s[2];
    int calls[2];
    std::vector<double> out[2];
    for (int k = 0; k < 2; ++k) {
        model& m = k == 0 ? *in : *co;
        test::counting::reset();
        const int n = k == 0 ? m.init_i() : m.init_c();
        out[k].assign(static_cast<size_t>(n), 0.0);
        if (k == 0)
            m.cflow_i(out[k].data());
        else
            m.cflow_c(out[k].data());
        calls[k] = test::counting::calls();
        s[k].take(m);
        s[k].vector(0, out[k].data(), n);
    }
    EXPECT_EQ(difftest::differences(co.get(), s[0], s[1]), "") << name << ": " << expr;
    EXPECT_EQ(calls[0], calls[1]) << name;
    EXPECT_GT(calls[0], 0) << name;
    std::vector<std::uint64_t> words[2];
    for (int k = 0; k < 2; ++k) {
        test::counting::reset();
        words[k] = run_words(k == 0 ? *in : *co);
        calls[k] = test::counting::calls();
    }
    EXPECT_EQ(words[0], words[1]) << name << ": " << expr << " (whole run)";
    EXPECT_EQ(calls[0], calls[1]) << name << " (whole run)";
}

// n levels around tick(n + 1): level k combines the levels below with tick(k), or with x*k at
// every third level, on the left where bit k of `left` is set, else on the right; the operators
// go round -, /, +, *, < and mod.
std::string nested(int n, unsigned left) {
    std::string e = "tick(" + std::to_string(n + 1) + ")";
    for (int k = n; k >= 1; --k) {
        const std::string ks = std::to_string(k);
        const std::string other = k % 3 == 0 ? "x*" + ks : "tick(" + ks + ")";
        const bool on_left = (left >> k) & 1u;
        const std::string a = on_left ? other : "(" + e + ")";
        const std::string b = on_left ? "(" + e + ")" : other;
        switch (k % 6) {
        case 0: e = "mod(" + a + ", " + b + ")"; break;
        case 1: e = a + " - " + b; break;
        case 2: e = a + " / " + b; break;
        case 3: e = a + " + " + b; break;
        case 4: e = a + " * " + b; break;
        default: e = "(" + a + " < " + b + ") - " + b; break;
        }
    }
    return e;
}

TEST(OperandEffects, CallsInTheInterpretersOrderAtEveryDepth) {
    // The counted calls of this one, from a fresh counter: tick(2) first gives 3, then tick(1)
    // gives 3, and the value is x; the order written would give x - 2.
    agree("two calls around a chain", "tick(1) - (x*2 - (x*3 - tick(2)))");
    for (int n = 1; n <= 20; ++n)
        for (unsigned left : {0u, ~0u, 0x55555555u, 0xAAAAAAAAu})
            agree("nested " + std::to_string(n) + " sides " + std::to_string(left),
                  nested(n, left));
}

TEST(OperandEffects, OtherNodesOverOperandsWithEffects) {
    struct row {
        const char* name;
        const char* expr;
    };
    const row rows[] = {
        {"power", "(tick(1) * 0.5) ^ (tick(2) * 0.25)"},
        {"comparisons", "(tick(1) > tick(2)) + (tick(3) <= tick(4)) * 2 + (tick(5) = tick(6)) * 4"},
        {"AND takes its left operand first", "tick(1) AND tick(2) - tick(3)"},
        {"a call's arguments in order", "tick(tick(1) - tick(2))"},
        {"running combinations in order",
         "min(tick(1), tick(2) * 2, x - tick(3)) + sum(tick(4), x*tick(5))"},
        {"pulse computes its volume last", "pulse(tick(1), tick(2) - 3.5, 10)"},
        {"step and squarepulse", "step(tick(1), tick(2) - 3) + squarepulse(tick(3) - 4, tick(4))"},
        {"conditions and branches", "IF tick(1) > tick(2) - 2 THEN tick(3) - tick(4) ELSE tick(5)"},
        {"an element at computed indices", "b[tick(1) - tick(2) + 2] - tick(3)"},
        {"with stateful reads between", "tick(1) * random(0, 1, 7) - (delay(x, 1) - tick(2))"},
        {"with one call only", "x*2 - (x*3 - (x*4 - tick(1)))"},
    };
    for (const row& r : rows) agree(r.name, r.expr);
}

// A stateful built-in at the bottom of a tall right-nested chain: its value is a read, so the
// chain is computed deepest first and fits in the registers (of x86-64, which reorders where the
// registers run short; the PowerPC back end keeps the order written).
TEST(OperandEffects, StatefulReadsMoveLikeReads) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the PowerPC back end keeps the order written";
#endif
    for (const char* bottom : {"random(0, 1, 3)", "delay(x, 0.5)", "init(x) * normal(0, 1, 5)"}) {
        std::string e = bottom;
        for (int k = 2; k <= 61; ++k) e = "x*" + std::to_string(k) + " - (" + e + ")";
        agree(std::string("a chain over ") + bottom, e + " + tick(1)");
    }
}

}  // namespace
}  // namespace tolvane
