/*
 * Tests how typed expressions are parsed and evaluated, and the helpers that sit around them.
 * parse_expression builds a tree linked to a model's symbols, and eval reads their current values;
 * failures come as xerr_parse carrying an offset and length into the text. eval_string evaluates
 * text with no model. is_svar picks out scalar displayed variables, and imeth_var picks out
 * variable-step integration methods, including plug-ins added through model::imeth_add.
 * float_input evaluates an edit field's text, throws InputError for results that are not finite,
 * and lets parser errors through unchanged.
 */
#include "app/dialogs/expression.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <numbers>

#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "engine/model.h"
#include "engine/xerr.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/engine/test_model.h"

using namespace tolvane;

namespace {

// k is a parameter, c a converter, r a reservoir, x an array, hidden is not displayed.
const char* const kModel =
    "k = 2\n"
    "c = k*3\n"
    "INIT r = 1.5\n"
    "d/dt(r) = -k*r\n"
    "x[1..3] = i*c\n"
    "hidden = c + 1\n"
    "DISPLAY c, r, x, k\n";

// Looks the name up with find and dereferences the pointer that isym gives, so it reads the stored
// value at the moment of the call; the name must exist in the model.
double value_of(const model& m, const char* name) { return *m.isym(m.find(name)).get_ptr(); }

}  // namespace

// Expected values traced from kModel: c = k*3 = 6 and r starts at 1.5. x[i] = i*c gives x[1] = 6,
// x[2] = 12 and x[3] = 18. hidden = 7, so sqrt(7 + 9) = 4, and r > 1 picks k = 2.
TEST(ParseExpression, LinksAgainstTheModelAndEvaluatesItsValues) {
    auto m = test::init_model(kModel);
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"c*r + x[2]", 6 * 1.5 + 12}, {"C * R", 6 * 1.5},  // names in any case
        {"x[3] - x[1]", 18 - 6},      {"if r > 1 then k else -k", 2},
        {"sqrt(hidden + 9)", 4},
    };
    for (const Case& c : cases) {
        // The model is passed so that names resolve; "C * R" giving 9 shows the lookup ignores
        // letter case.
        exptr e = parse_expression(c.text, m.get());
        EXPECT_EQ(e->eval(), c.want) << c.text;
    }
    // The tree reads the model's current values, not copies taken when it was linked.
    exptr e = parse_expression("r", m.get());
    *m->isym(m->find("r")).get_ptr() = 7.25;
    // The value is changed only after parsing, so a result of 7.25 shows the tree points into the
    // model's storage.
    EXPECT_EQ(e->eval(), 7.25);
    EXPECT_EQ(value_of(*m, "r"), 7.25);
}

// pos and len are zero-based and cover the offending token. In "1 23" they give 2 and 2, covering
// "23"; in "(1+2))" the extra parenthesis is at offset 5. Without a model, any name is refused
// with the "cannot be used in this context" message.
TEST(ParseExpression, ErrorsPointAtTheOffendingText) {
    auto m = test::init_model(kModel);
    struct Case {
        const char* name;
        const char* text;
        bool withModel;
        const char* message;
        int pos, len;
    } cases[] = {
        {"two numbers", "1 23", false, "extra characters at end of expression", 2, 2},
        {"name after a value", "c r", true, "extra characters at end of expression", 2, 1},
        {"closing parenthesis too many", "(1+2))", false, "extra characters at end of expression",
         5, 1},
        {"unknown name", "c + nosuch", true, "nosuch: symbol not found", 4, 6},
        {"a name without a model", "2*c", false, "c: symbol cannot be used in this context", 2, 1},
        {"array without index", "x + 1", true, "x: must use indexing with array variable", 0, 1},
    };
    for (const Case& c : cases) {
        try {
            parse_expression(c.text, c.withModel ? m.get() : nullptr);
            // Reached only when no exception was thrown; an exception of another type would leave
            // the loop and fail the test as a whole.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.get_pos(), c.pos) << c.name;
            EXPECT_EQ(e.get_len(), c.len) << c.name;
        }
    }
}

TEST(ParseExpression, CommentsAreNotRecognisedAndStatefulBuiltinsAreRefused) {
    auto m = test::init_model(kModel);
    // A brace begins no comment here, so the text after the number is not skipped.
    EXPECT_THROW(parse_expression("1 {note}", nullptr), xerr);
    EXPECT_THROW(parse_expression("1 ; 2", nullptr), xerr);
    // Stateful built-ins keep records in a model's equations; a typed expression has none.
    for (const char* text : {"random(0, 1)", "normal(0, 1)"}) {
        EXPECT_THROW(parse_expression(text, nullptr), xerr) << text;
        EXPECT_THROW(parse_expression(text, m.get()), xerr) << text;
    }
}

// EXPECT_EQ compares exactly, so evaluation must produce the same double as the direct C++
// calculation. Dividing by zero yields infinity rather than an error, while empty text throws.
TEST(EvalString, ConstantsAndBuiltIns) {
    EXPECT_EQ(eval_string("2*pi"), 2 * std::numbers::pi);
    EXPECT_EQ(eval_string("  (1 + 2) * 4 "), 12);
    EXPECT_EQ(eval_string("exp(1)"), std::exp(1.0));
    EXPECT_EQ(eval_string("1e3 / 8"), 125);
    EXPECT_TRUE(std::isinf(eval_string("1/0")));
    EXPECT_THROW(eval_string(""), xerr);
}

// kModel's DISPLAY lists c, r, x and k, yet only c and r pass: k is a parameter, x is an array,
// and hidden is not listed.
TEST(IsSvar, ScalarDisplayedVariablesOnly) {
    auto m = test::init_model(kModel);
    struct Case {
        const char* name;
        bool want;
    } cases[] = {
        {"c", true},        // converter computed from others
        {"r", true},        // reservoir
        {"k", false},       // a parameter is not a variable
        {"x", false},       // array
        {"hidden", false},  // not displayed
    };
    for (const Case& c : cases) EXPECT_EQ(is_svar(*m, m->find(c.name)), c.want) << c.name;
    // -1 and nsym() lie just outside the valid range 0..nsym()-1 and give false rather than
    // failing.
    EXPECT_FALSE(is_svar(*m, -1));
    EXPECT_FALSE(is_svar(*m, m->nsym()));
    // Without a DISPLAY statement every symbol is displayed.
    auto all = test::init_model("k = 2\nc = k*3\n");
    EXPECT_TRUE(is_svar(*all, all->find("c")));
}

namespace {
// Do-nothing functions whose addresses fill the plug-in records' fixed-step and variable-step
// slots; as tested, only which slots are non-null matters.
int fixed(const IMETH_ARG*) { return 0; }
double variable(const IMETH_ARG*, double*) { return 0; }
}  // namespace

// Built-in methods are found by name in model::iml; -1 and size() are just out of range and give
// false.
TEST(ImethVar, VariableStepMethodsOnly) {
    const int euler = model::iml.find("euler"), rk4 = model::iml.find("rk4");
    const int autos = model::iml.find("auto"), stiff = model::iml.find("stiff");
    EXPECT_FALSE(imeth_var(euler));
    EXPECT_FALSE(imeth_var(rk4));
    EXPECT_TRUE(imeth_var(autos));
    EXPECT_TRUE(imeth_var(stiff));
    EXPECT_FALSE(imeth_var(-1));
    EXPECT_FALSE(imeth_var(model::iml.size()));
    // Plug-in methods: one with only a variable step, one with both functions.
    static const PLUGIN_IMETH plugins[] = {
        {"ui-test-variable", "test", nullptr, &variable, 0, 0, 0},
        {"ui-test-both", "test", &fixed, &variable, 0, 0, 0},
    };
    // model::iml is static and outlives a single test, so the plug-ins are added only when their
    // name is not yet present; 2 is the length of the plugins array. A method that has both
    // functions counts as not variable-step.
    if (model::iml.find("ui-test-variable") < 0) model::imeth_add(plugins, 2);
    EXPECT_TRUE(imeth_var(model::iml.find("ui-test-variable")));
    EXPECT_FALSE(imeth_var(model::iml.find("ui-test-both")));
}

namespace {

// A window with one edit field for float_input.
class FieldFixture : public ::testing::Test {
protected:
    // The window and its one edit field are made fresh for each test, and the window is selected
    // before the test body runs.
    void SetUp() override {
        w = new ui::WindowPane(ui::Application::Get(), ui::Rect::FromSize(60, 60, 240, 80), 0);
        field = new ui::EditField(w, w, 3, ui::Rect::FromSize(10, 10, 200, 22), "", 3);
        w->Select();
    }
    void TearDown() override {
        // DoClose is followed by one ProcessNextEvent call, so one queued event is handled before
        // the next test makes its window.
        w->DoClose();
        ui::Application::Get()->ProcessNextEvent();
    }
    ui::WindowPane* w;
    ui::EditField* field;
};

}  // namespace

TEST_F(FieldFixture, FloatInputEvaluatesTheFieldsText) {
    // string_output puts the text into the field and float_input evaluates it. Constants such as
    // pi are known, and the spaces around " 1.5e-3 " are ignored.
    string_output(*field, "2*pi");
    EXPECT_EQ(float_input(*field), 2 * std::numbers::pi);
    string_output(*field, " 1.5e-3 ");
    EXPECT_EQ(float_input(*field), 1.5e-3);
}

TEST_F(FieldFixture, FloatInputRefusesValuesThatAreNotFinite) {
    // Each text evaluates to an infinity or a NaN, since exp(1000) overflows a double. Every case
    // yields the same InputError, naming the field with start 0 and length 32767.
    for (const char* text : {"1/0", "-1/0", "0/0", "sqrt(-1)", "exp(1000)"}) {
        string_output(*field, text);
        try {
            float_input(*field);
            ADD_FAILURE() << text << ": accepted";
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), "value is not finite") << text;
            EXPECT_EQ(e.field(), field) << text;
            EXPECT_EQ(e.start(), 0);
            EXPECT_EQ(e.length(), 32767);
        }
    }
}

TEST_F(FieldFixture, FloatInputPassesParseErrorsThrough) {
    string_output(*field, "1 2");
    try {
        float_input(*field);
        ADD_FAILURE() << "accepted";
    } catch (const InputError&) {
        ADD_FAILURE() << "an InputError instead of the parser's error";
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "extra characters at end of expression");
        EXPECT_EQ(e.get_pos(), 2);
        EXPECT_EQ(e.get_len(), 1);
    }
    // The field is evaluated with no model, so the name c throws.
    string_output(*field, "c + 1");
    EXPECT_THROW(float_input(*field), xerr);
}
