// Long but legal inputs end in a result or in an error at their place in the text, never in a
// crash: expression trees as tall as the parser allows and taller, and chains of equations a
// hundred thousand deep, taken through model construction, linking, code generation, runs and
// deletion on a thread with no more stack than a Java thread has.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/parser.h"
#include "engine/xerr.h"
#include "tests/support/errors.h"
#include "tests/support/long_inputs.h"

namespace tolvane {
namespace {

using test::on_small_stack;
using test::small_stack;

NullModelClient client;

// The results of a whole run of the text (STOPTIME 1, DT 0.25, euler), every variable stored, built
// with code generation as asked and run with the fast flag set to the same. Floating-point
// exceptions do not stop it (a long chain of divisions overflows).
std::vector<result_t> run_text(const std::string& text, bool compiled) {
    const bool old = model::get_codegen();
    model::set_codegen(compiled);
    std::vector<result_t> out;
    try {
        std::istringstream in(text + " STOPTIME = 1 DT = 0.25 METHOD euler");
        model m(in, client);
        model::set_codegen(old);
        m.set_fast(compiled);
        m.set_xstop(false);
        for (int i = 0; i < m.nsym(); ++i)
            if (m.isym(i).is_variable()) m.isym(i).set_result();
        matrix<result_t> results;
        model::run_info info;
        EXPECT_TRUE(m.run(results, info, false));
        const size_t rows = static_cast<size_t>(results.nrows());
        out.assign(results[0], results[0] + rows * static_cast<size_t>(results.ncols()));
    } catch (...) {
        model::set_codegen(old);
        throw;
    }
    return out;
}

// Compiled and interpreted runs of the text, which must agree bit for bit.
void runs_agree(const std::string& text, const char* what) {
    const std::vector<result_t> interpreted = run_text(text, false);
    const std::vector<result_t> compiled = run_text(text, true);
    ASSERT_EQ(compiled.size(), interpreted.size()) << what;
    EXPECT_EQ(std::memcmp(compiled.data(), interpreted.data(), compiled.size() * sizeof(result_t)),
              0)
        << what;
}

// The error a text gives as a model, with its place.
struct placed {
    std::string message;
    int pos = -1, len = -1;
};

placed model_error(const std::string& text) {
    try {
        std::istringstream in(text);
        model m(in, client);
    } catch (const xerr_parse& e) {
        return {e.what(), e.get_pos(), e.get_len()};
    } catch (const xerr& e) {
        return {e.what()};
    }
    return {"(no error)"};
}

placed expression_error(const std::string& text) {
    try {
        std::istringstream in(text);
        tokenizer t(in, 0);
        parser p(t);
        exptr e = p.parse_expr();
    } catch (const xerr_parse& e) {
        return {e.what(), e.get_pos(), e.get_len()};
    }
    return {"(no error)"};
}

const char* const chain_operators[] = {"+", "-", "*", "/", "AND", "OR", "<", "<>", ">="};

// A chain as tall as the parser allows builds, generates code, runs and is deleted.
TEST(LongInput, OperatorChainsAtTheHeightLimitRun) {
    for (const char* op : chain_operators) {
        const std::string text = test::operator_chain(op, parser::max_height);
        on_small_stack(small_stack, [&] { runs_agree(text, op); });
    }
}

// One operand more, or a hundred times more, is refused at the operator that would make the tree
// too tall, by the model and by the expression reader alike.
TEST(LongInput, TallerChainsAreTooComplexAtTheirOperator) {
    const int lengths[] = {parser::max_height + 1, 30000, 300000};
    for (const char* op : chain_operators) {
        for (int n : lengths) {
            SCOPED_TRACE(std::string(op) + " x " + std::to_string(n));
            const std::string text = test::operator_chain(op, n);
            const int at = test::chain_operator_at(op, parser::max_height);
            const int len = static_cast<int>(std::strlen(op));
            ASSERT_EQ(text.substr(static_cast<size_t>(at), static_cast<size_t>(len)), op);
            on_small_stack(small_stack, [&] {
                const placed m = model_error(text);
                EXPECT_EQ(m.message, "expression too complex");
                EXPECT_EQ(m.pos, at);
                EXPECT_EQ(m.len, len);
                const std::string expr = text.substr(text.find("FLOW y = ") + 9);
                const placed e = expression_error(expr);
                EXPECT_EQ(e.message, "expression too complex");
                EXPECT_EQ(e.pos, at - static_cast<int>(text.size() - expr.size()));
            });
        }
    }
}

// Heights add up across parentheses, arguments and indices: chains inside chains count whole.
TEST(LongInput, NestedChainsCountTheirWholeHeight) {
    const int half = parser::max_height / 2;
    std::string inner = "a";
    for (int i = 1; i < half; ++i) inner += " + a";
    const std::string ok = "a = 1 INIT y = 0 FLOW y = max(" + inner + ", 0) * 2";
    on_small_stack(small_stack, [&] { runs_agree(ok, "argument chain"); });
    const std::string tall = "a = 1 x = (" + inner + ")" + std::string(1, ' ') + [&] {
        std::string s;
        for (int i = 0; i < half + 10; ++i) s += "* a ";
        return s;
    }();
    on_small_stack(small_stack,
                   [&] { EXPECT_EQ(model_error(tall).message, "expression too complex"); });
}

// Parentheses alone stop at the nesting limit, which is far below the height limit.
TEST(LongInput, DeepParenthesesStopAtTheNestingLimit) {
    const std::string text = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')');
    on_small_stack(small_stack, [&] {
        const placed e = model_error(text);
        EXPECT_EQ(e.message, "expression too deeply nested");
    });
}

// a0 = a1 + 1, ..., an = TIME written in either order links without recursion, runs compiled as
// interpreted, and gives a0 = TIME + n.
TEST(LongInput, EquationChainsLinkAndRunInEitherOrder) {
    const int n = test::slow_build ? 10000 : 100000;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        const std::string text = test::equation_chain(n, reversed);
        on_small_stack(small_stack, [&] {
            runs_agree(text, "equation chain");
            std::istringstream in(text);
            model m(in, client);
            m.init_c();
            *m.isym(model::TIME).value_ptr() = 2;
            // The state: TIME, then y.
            std::vector<double> k1(2);
            m.tflow_c(0, k1.data(), k1.data());
            EXPECT_EQ(*m.isym(m.find("a0")).trial_ptr(), 2.0 + n);
            EXPECT_EQ(k1[1], 2.0 + n);
        });
    }
}

}  // namespace
}  // namespace tolvane
