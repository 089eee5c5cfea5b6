// Random expressions over the operators and the stateless built-ins, evaluated interpreted and
// compiled and compared bit for bit, values and exception flags. The generator is seeded: a
// mismatch prints the seed and the expression; TOLVANE_RANDEXPR_SEED=n repeats a run with seed n,
// and TOLVANE_RANDEXPR_SHOW prints the models.
//
// Every intermediate value of the expression is checked with a reference evaluation while the
// expression is built: finite, subnormals included, unless faults are allowed. Most expressions
// raise no exception; one in five may raise them (division by zero, square roots of negative
// numbers, logarithms of 0), and those use no AND, OR or IF, whose allowed differences
// (engine/gen/codegen.h) would otherwise show: "both operands" and "NaN condition".
#include "diff_harness.h"
#include "engine/test_model.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// How many models of how many expressions: a few seconds in the release build, less under the
// sanitizers and under qemu.
#if defined(__SANITIZE_ADDRESS__)
constexpr int models = 60;
#elif defined(__powerpc__)
constexpr int models = 40;
#else
constexpr int models = 200;
#endif
// Each model defines y1 to y20; the test loop makes every fifth of them (y5, y10, y15, y20) in
// fault mode and gives them depths that cycle from 2 to 7.
constexpr int per_model = 20;

// The variables a to e. Each model gives them values drawn from var_values in the test, and leaves
// read them through vars_ by the same index.
constexpr int nvars = 5;
const char* const var_names[nvars] = {"a", "b", "c", "d", "e"};

// One generated expression: its text in the model's syntax, and the value the host's double
// arithmetic gave it while it was built. That value is used only to accept or reject nodes.
struct gexpr {
    std::string text;
    double v;
};

// Builds expressions top down, computing each node's value from its operands' values as it goes.
// All nodes draw from the one rng_, so a generator's sequence of make calls, and with it the whole
// model, follows from its seed. vars_ is not owned and must outlive the generator.
class generator {
public:
    generator(std::uint64_t seed, const double* vars) : rng_(seed), vars_(vars) {}

    // An expression of at most the given depth; faults: it may raise exception flags.
    gexpr make(int depth, bool faults) {
        // Stored rather than passed down, so every nested node of this expression uses the same
        // mode until the next make call.
        faults_ = faults;
        return node(depth);
    }

private:
    // A number in [0, n) from the next 64-bit draw; n must be positive.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    // A variable two times in three, else one of the constants. texts[k] is the spelling of
    // constants[k], so the two arrays must keep the same length and order; the negative constant
    // is parenthesised like other operands.
    gexpr leaf() {
        static const double constants[] = {0,   1,       2,   0.5, 3.25,  -1.5, 1e-3,
                                           1e3, 123.456, 0.1, 7,   1e-12, 4e9};
        static const char* const texts[] = {"0",      "1",     "2",   "0.5",     "3.25",
                                            "(-1.5)", "1e-3",  "1e3", "123.456", "0.1",
                                            "7",      "1e-12", "4e9"};
        if (pick(3) != 0) {
            const int k = pick(nvars);
            return {var_names[k], vars_[k]};
        }
        const int k = pick(static_cast<int>(std::size(constants)));
        return {texts[k], constants[k]};
    }

    // Accepts a computed value: finite (in fault mode also infinite or NaN), and raising nothing
    // unless faults are allowed.
    bool ok(double v, int flags) const {
        // For example 1/0 gives infinity with the division flag: it is rejected in normal mode and
        // kept in fault mode, where NaN and infinity are also accepted.
        if (!faults_ && (flags & difftest::counted)) return false;
        return std::isfinite(v) || faults_;
    }

    // A leaf one time in four, or when depth is used up. Nested nodes clear the flags before they
    // return, so the flags read after build come only from this node's own operation; each operand
    // was already checked the same way. A rejected attempt has consumed draws, so the next one
    // picks another operator and operands. After eight rejections a leaf is used, and a leaf
    // computes nothing.
    gexpr node(int depth) {
        if (depth <= 0 || pick(4) == 0) return leaf();
        for (int attempt = 0; attempt < 8; ++attempt) {
            gexpr g;
            std::feclearexcept(FE_ALL_EXCEPT);
            if (!build(depth, g)) continue;
            const int flags = std::fetestexcept(FE_ALL_EXCEPT);
            std::feclearexcept(FE_ALL_EXCEPT);
            if (ok(g.v, flags)) return g;
        }
        return leaf();
    }

    // Truth as 1 or 0, the values the reference expects comparisons and logic to give.
    static double b(bool x) { return x ? 1 : 0; }

    // One operator or built-in over generated operands; false when it cannot be used here.
    bool build(int depth, gexpr& out) {
        // Half of the nodes arithmetic, a sixth comparisons and logic, the rest built-ins.
        int op;
        // kind 0 to 2 gives ops 0 to 5 (arithmetic); kind 3 gives 6 to 12 (comparisons and NOT),
        // or in normal mode, 3 times in 10, ops 30 to 32 instead; kind 4 and 5 give 13 to 29 (17
        // built-ins). In fault mode kind 3 never yields AND, OR or IF.
        const int kind = pick(6);
        if (kind < 3)
            op = pick(6);
        else if (kind == 3)
            op = faults_ ? 6 + pick(7) : (pick(10) < 7 ? 6 + pick(7) : 30 + pick(3));
        else
            op = 13 + pick(17);
        // Operands are made left to right before the operation runs, each one level shallower.
        auto sub = [&] { return node(depth - 1); };
        // Fully parenthesised, so the text needs no precedence: x = a and y = 0.5 give "(a +
        // 0.5)".
        auto two = [&](const char* sym, double v, const gexpr& x, const gexpr& y) {
            out = {"(" + x.text + " " + sym + " " + y.text + ")", v};
        };
        // For example min over a, b and c gives "min(a, b, c)".
        auto call = [&](const char* name, double v, const std::vector<gexpr>& args) {
            std::string t = std::string(name) + "(";
            for (size_t k = 0; k < args.size(); ++k) t += (k ? ", " : "") + args[k].text;
            out = {t + ")", v};
        };
        switch (op) {
        case 0: {
            auto x = sub(), y = sub();
            two("+", x.v + y.v, x, y);
            return true;
        }
        case 1: {
            auto x = sub(), y = sub();
            two("-", x.v - y.v, x, y);
            return true;
        }
        case 2: {
            auto x = sub(), y = sub();
            two("*", x.v * y.v, x, y);
            return true;
        }
        case 3: {
            auto x = sub(), y = sub();
            two("/", x.v / y.v, x, y);
            return true;
        }
        case 4: {
            auto x = sub(), y = sub();
            // pow of a negative base with a non-integer exponent, such as (-1.5)^0.5, is NaN with
            // the invalid flag, so it survives only in fault mode.
            two("^", std::pow(x.v, y.v), x, y);
            return true;
        }
        case 5: {
            auto x = sub();
            out = {"(-" + x.text + ")", -x.v};
            return true;
        }
        case 6: {
            auto x = sub(), y = sub();
            // These are the quiet comparisons: with a NaN operand they give false without raising
            // the invalid flag, which a plain < may raise.
            two("<", b(std::isless(x.v, y.v)), x, y);
            return true;
        }
        case 7: {
            auto x = sub(), y = sub();
            two("<=", b(std::islessequal(x.v, y.v)), x, y);
            return true;
        }
        case 8: {
            auto x = sub(), y = sub();
            two(">", b(std::isgreater(x.v, y.v)), x, y);
            return true;
        }
        case 9: {
            auto x = sub(), y = sub();
            two(">=", b(std::isgreaterequal(x.v, y.v)), x, y);
            return true;
        }
        case 10: {
            auto x = sub(), y = sub();
            // == raises nothing on a quiet NaN and gives false, so (x <> y) with a NaN operand is
            // 1.
            two("=", b(x.v == y.v), x, y);
            return true;
        }
        case 11: {
            auto x = sub(), y = sub();
            two("<>", b(!(x.v == y.v)), x, y);
            return true;
        }
        case 12: {
            auto x = sub();
            // 1 only for 0 or -0; a NaN operand gives 0.
            out = {"(NOT " + x.text + ")", b(x.v == 0)};
            return true;
        }
        case 13: {
            auto x = sub();
            // A negative operand gives NaN and the invalid flag, so this node stays only in fault
            // mode.
            call("sqrt", std::sqrt(x.v), {x});
            return true;
        }
        case 14: {
            auto x = sub();
            call("sin", std::sin(x.v), {x});
            return true;
        }
        case 15: {
            auto x = sub();
            call("cos", std::cos(x.v), {x});
            return true;
        }
        case 16: {
            auto x = sub();
            call("tan", std::tan(x.v), {x});
            return true;
        }
        case 17: {
            auto x = sub();
            call("arctan", std::atan(x.v), {x});
            return true;
        }
        case 18: {
            auto x = sub();
            call("exp", std::exp(x.v), {x});
            return true;
        }
        case 19: {
            auto x = sub();
            // The reference is the natural logarithm; logn(0) is minus infinity with the
            // division-by-zero flag.
            call("logn", std::log(x.v), {x});
            return true;
        }
        case 20: {
            auto x = sub();
            call("log10", std::log10(x.v), {x});
            return true;
        }
        case 21: {
            auto x = sub();
            call("abs", std::fabs(x.v), {x});
            return true;
        }
        case 22: {
            auto x = sub();
            // int rounds toward minus infinity: int(-1.5) is -2.
            call("int", std::floor(x.v), {x});
            return true;
        }
        case 23: {
            auto x = sub();
            // Halves go away from zero: round(-2.5) is -3 and round(2.5) is 3.
            call("round", std::round(x.v), {x});
            return true;
        }
        case 24: {
            auto x = sub(), y = sub(), z = sub();
            // The quiet comparisons skip a NaN in y or z, while a NaN in x stays: min(NaN, 1, 2)
            // is NaN, but min(1, NaN, 2) is 1.
            double m = x.v;
            if (std::isless(y.v, m)) m = y.v;
            if (std::isless(z.v, m)) m = z.v;
            call("min", m, {x, y, z});
            return true;
        }
        case 25: {
            auto x = sub(), y = sub();
            double m = x.v;
            // The same rule with two operands: max(1, NaN) is 1, while max(NaN, 1) is NaN.
            if (std::isgreater(y.v, m)) m = y.v;
            call("max", m, {x, y});
            return true;
        }
        case 26: {
            auto x = sub(), y = sub();
            // fmod keeps the sign of x, so mod(-7, 2) is -1; a zero y gives NaN and the invalid
            // flag.
            call("mod", std::fmod(x.v, y.v), {x, y});
            return true;
        }
        case 27: {
            auto x = sub();
            call("tanh", std::tanh(x.v), {x});
            return true;
        }
        case 28: {
            auto x = sub();
            call("erf", std::erf(x.v), {x});
            return true;
        }
        case 29: {
            auto x = sub(), y = sub();
            // sum over two operands, with the same reference value as +.
            call("sum", x.v + y.v, {x, y});
            return true;
        }
        // Only without faults.
        case 30: {
            auto x = sub(), y = sub();
            // Both operands are made and computed; a NaN is != 0, so it counts as true.
            two("AND", b(x.v != 0 && y.v != 0), x, y);
            return true;
        }
        case 31: {
            auto x = sub(), y = sub();
            two("OR", b(x.v != 0 || y.v != 0), x, y);
            return true;
        }
        case 32: {
            auto c = sub(), x = sub(), y = sub();
            out = {"(IF " + c.text + " THEN " + x.text + " ELSE " + y.text + ")",
                   c.v != 0 ? x.v : y.v};
            return true;
        }
        }
        return false;
    }

    // Shared by every make call on this generator.
    std::mt19937_64 rng_;
    const double* vars_;
    bool faults_ = false;
};

// The values of y1.. and the counted flags after initialisation, interpreted or compiled.
struct outcome {
    // values[k] is y(k+1) after initialisation.
    std::vector<double> values;
    int flags = 0;
    // Empty when evaluation raised no error.
    std::string error;
};

// Runs the model once through difftest::side, initialising it compiled or interpreted, then reads
// y1 to ycount in that order. The flags and error are taken from the side after run. The client is
// one static object shared by every call.
outcome evaluate(const std::string& text, int count, bool compiled) {
    static NullModelClient client;
    outcome o;
    difftest::side s(text, client, compiled);
    s.run([&](model& m) {
        if (compiled)
            m.init_c();
        else
            m.init_i();
        for (int k = 1; k <= count; ++k)
            o.values.push_back(*m.isym(m.find("y" + std::to_string(k))).value_ptr());
    });
    o.flags = s.flags();
    o.error = s.error();
    return o;
}

// With a to e starting at 0.5 and exprs {"(a + 1)"} the result is "a = 0.5 b = ... y1 = (a + 1) ".
// With no expressions it lists only the variables, as the failure messages use it. Precision 17
// prints each double so it reads back to the same bits, for example 0.1 as 0.10000000000000001.
std::string model_text(const double* vars, const std::vector<std::string>& exprs) {
    std::ostringstream t;
    t.precision(17);
    for (int k = 0; k < nvars; ++k) t << var_names[k] << " = " << vars[k] << " ";
    for (size_t k = 0; k < exprs.size(); ++k) t << "y" << k + 1 << " = " << exprs[k] << " ";
    return t.str();
}

using test::same;

TEST(RandomExpressions, InterpretedAndCompiledAgree) {
    std::uint64_t seed = 20261214;
    // strtoull reads base 10 and gives 0 for text that is not a number, and 0 then becomes the
    // seed.
    if (const char* s = std::getenv("TOLVANE_RANDEXPR_SEED")) seed = std::strtoull(s, nullptr, 10);
    // top yields one seed per model, so model mi depends only on the run's seed and on mi; the
    // seed and model number in a report repeat it.
    std::mt19937_64 top(seed);
    static const double var_values[] = {0.5, -1.25, 3, 1e-3, 7.5, -0.1, 2, 1e5, -42, 0.75};
    const bool show = std::getenv("TOLVANE_RANDEXPR_SHOW") != nullptr;  // prints every model
    int failures = 0;
    // The loop stops after five failing models; an error from either evaluation ends the test at
    // once.
    for (int mi = 0; mi < models && failures < 5; ++mi) {
        const std::uint64_t model_seed = top();
        double vars[nvars];
        std::mt19937_64 vr(model_seed);
        // Each variable gets one of the ten values independently, so several variables may share
        // one value.
        for (double& v : vars) v = var_values[vr() % std::size(var_values)];
        generator gen(model_seed, vars);
        std::vector<std::string> exprs;
        for (int k = 0; k < per_model; ++k) {
            // k = 4, 9, 14 and 19 (y5, y10, y15, y20) may raise flags. Depth 2 + k % 6 gives y1
            // depth 2, y6 depth 7, and y7 depth 2 again.
            const bool faults = k % 5 == 4;
            exprs.push_back(gen.make(2 + k % 6, faults).text);
        }
        const std::string text = model_text(vars, exprs);
        if (show) std::cout << text << "\n";
        const outcome in = evaluate(text, per_model, false);
        const outcome co = evaluate(text, per_model, true);
        // Checked before the values, since a failed evaluation may leave values shorter than
        // per_model.
        ASSERT_EQ(in.error, "") << "seed " << seed << ", model " << mi << ":\n" << text;
        ASSERT_EQ(co.error, "") << "seed " << seed << ", model " << mi << ":\n" << text;
        bool bad = in.flags != co.flags;
        for (int k = 0; k < per_model; ++k) {
            if (same(in.values[k], co.values[k])) continue;
            bad = true;
            ADD_FAILURE() << "seed " << seed << ", model " << mi << ", y" << k + 1 << " = "
                          << exprs[k] << "\n  interpreted " << in.values[k] << ", compiled "
                          << co.values[k] << "\n  with " << model_text(vars, {});
        }
        // Flags belong to the whole model, so each expression is run again alone, as y1 with the
        // same variable values, to name those whose flags differ.
        if (in.flags != co.flags) {
            // Which expression: each alone.
            for (int k = 0; k < per_model; ++k) {
                const std::string one = model_text(vars, {exprs[k]});
                const outcome a = evaluate(one, 1, false), b = evaluate(one, 1, true);
                if (a.flags != b.flags)
                    ADD_FAILURE() << "seed " << seed << ", model " << mi
                                  << ": flags differ for y = " << exprs[k] << "\n  interpreted"
                                  << difftest::flag_names(a.flags) << ", compiled"
                                  << difftest::flag_names(b.flags) << "\n  with "
                                  << model_text(vars, {});
            }
        }
        // A model counts once however many of its values differ.
        if (bad) ++failures;
    }
}

}  // namespace
}  // namespace tolvane
