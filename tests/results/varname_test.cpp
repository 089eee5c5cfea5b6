// Display names of stored values, and the check of a run's shapes against a model.
#include "results/varname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/test_model.h"

namespace tolvane {
namespace {

using test::init_model;

// The expected texts show how element_suffix reads each VecDim: as a lowest index and a count. The
// element number runs with the last dimension fastest. For a = {{1,2},{0,3}}, element 4 is 4 = 1*3
// + 1, which gives indices [1+1, 0+1] = [2,1].
TEST(VarName, ElementSuffix) {
    const std::vector<VecDim> a = {{1, 2}, {0, 3}};
    // The strides here are 3*4 = 12, 4 and 1. Element 19 = 1*12 + 1*4 + 3 therefore maps to [0+1,
    // 5+1, -1+3] = [1,6,2].
    const std::vector<VecDim> cube = {{0, 2}, {5, 3}, {-1, 4}};
    struct Case {
        const char* name;
        std::vector<VecDim> dims;
        int el;
        const char* text;
    };
    // A scalar gets no suffix for any element, including -1. An array given element -1 gets empty
    // brackets, which name the whole array rather than one element.
    const Case cases[] = {
        {"scalar", {}, 0, ""},
        {"scalar, no element", {}, -1, ""},
        {"first", a, 0, "[1,0]"},
        {"last dimension fastest", a, 1, "[1,1]"},
        {"element 4", a, 4, "[2,1]"},
        {"last", a, 5, "[2,2]"},
        {"empty brackets", a, -1, "[]"},
        {"vector from 3", {{3, 10}}, 7, "[10]"},
        {"three dimensions", cube, 1 * 12 + 1 * 4 + 3, "[1,6,2]"},
    };
    for (const Case& c : cases) EXPECT_EQ(element_suffix(c.dims, c.el), c.text) << c.name;
}

// model_var_name puts the kind's parenthesised suffix first and the element's brackets after it.
// vc_value adds no suffix at all.
TEST(VarName, KindsAndElementsOfModelSymbols) {
    auto m = init_model("X = 1 A[1..2, 0..2] = i + j");
    const int x = m->find("X"), a = m->find("A");
    struct Case {
        VarID v;
        int el;
        const char* text;
    };
    // A's elements use the same layout as in ElementSuffix, so element 4 is [2,1] and element 5 is
    // [2,2]. TIME is named even though the source never defines it.
    const Case cases[] = {
        {{x, vc_value}, -1, "X"},
        {{x, vc_init}, 0, "X(init)"},
        {{x, vc_final}, 0, "X(final)"},
        {{x, vc_min}, 0, "X(min)"},
        {{x, vc_max}, 0, "X(max)"},
        {{x, vc_mean}, 0, "X(mean)"},
        {{x, vc_sd}, 0, "X(s.d.)"},
        {{x, vc_freq}, 0, "X(freq)"},
        {{x, vc_ampl}, 0, "X(ampl)"},
        {{a, vc_value}, 4, "A[2,1]"},
        {{a, vc_value}, -1, "A[]"},
        {{a, vc_final}, 5, "A(final)[2,2]"},
        {{model::TIME, vc_value}, 0, "TIME"},
    };
    for (const Case& c : cases) EXPECT_EQ(model_var_name(m.get(), c.v, c.el), c.text) << c.text;
    EXPECT_STREQ(kind_suffix(vc_value), "");
    // Kind number 8 also yields the empty suffix.
    EXPECT_STREQ(kind_suffix(8), "");
}

// A run kept across a recompile may name symbols the new model does not have.
TEST(VarName, SymbolsTheModelLacks) {
    // Every unknown id gives "?": one just past the symbol count, a very large id, a negative id,
    // and a null model.
    auto m = init_model("X = 1");
    EXPECT_EQ(model_var_name(m.get(), VarID(m->nsym(), vc_value), 0), "?");
    EXPECT_EQ(model_var_name(m.get(), VarID(1 << 30, vc_final), 3), "?");
    EXPECT_EQ(model_var_name(m.get(), VarID(~2, vc_value), 0), "?");
    EXPECT_EQ(model_var_name(nullptr, VarID(0, vc_value), 0), "?");
}

// A run names its values as the model it was made with names them, element for element and kind
// for kind; the names stay with the run when that model goes.
TEST(VarName, RunsNameTheirValuesAsTheirModelDid) {
    // The run is created inside the block, so it outlives the model it was built from.
    RunInfo* r = nullptr;
    {
        auto m = init_model("X = 1 A[1..2, 0..2] = i + j v[3..4] = i");
        const int x = m->find("X"), a = m->find("A"), v = m->find("v");
        for (const char* n : {"X", "A", "v"}) m->isym(m->find(n)).set_result();
        // The masks request final and s.d. for X, max for A and bit 0 for v. The expected names
        // show that bit 0 is init. The trailing x is the run's independent variable, which adds a
        // plain X value.
        r = new RunInfo(*m, {{x, (1 << vc_final) | (1 << vc_sd)}, {a, 1 << vc_max}, {v, 1}}, x);
        r->pr_alloc(*m, 2);
        // The five results are X, X(final), X(s.d.), A(max) and v(init).
        ASSERT_EQ(r->nres, 5);
        // Element -1 names the whole value. A scalar has one element, so the loop produces both an
        // "X" with no brackets and an "X" for element 0.
        for (int i = 0; i < r->nres; ++i)
            for (int el = -1; el < r->get_nel(i); ++el)
                EXPECT_EQ(run_var_name(*r, i, el), model_var_name(m.get(), r->get_vid(i), el))
                    << "Result " << i << ", element " << el;
    }
    // The model is already destroyed at this point, so these names can only come from what the run
    // itself stored.
    const RCPtr<RunInfo> held(r);
    std::vector<std::string> names;
    for (int i = 0; i < r->nres; ++i)
        for (int el = -1; el < r->get_nel(i); ++el) names.push_back(run_var_name(*r, i, el));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "X", "X", "X(final)", "X(final)", "X(s.d.)", "X(s.d.)", "A(max)[]",
                         "A(max)[1,0]", "A(max)[1,1]", "A(max)[1,2]", "A(max)[2,0]", "A(max)[2,1]",
                         "A(max)[2,2]", "v(init)[]", "v(init)[3]", "v(init)[4]"}));
}

// vdim_mismatch returns -1 when every result symbol has the same shape in the other model.
// Otherwise it returns the first one that differs or is missing. In the expected numbers, A, v and
// x count as 0, 1 and 2.
TEST(VarName, ShapeMismatch) {
    auto m = init_model("A[1..2, 0..2] = i + j v[1..3] = i x = 1");
    for (const char* n : {"A", "v", "x"}) m->isym(m->find(n)).set_result();
    // The run is built with no extra kinds and TIME as its independent variable, so its shapes
    // come only from the three symbols marked as results.
    RunInfo r(*m, {}, model::TIME);
    r.pr_alloc(*m, 2);
    EXPECT_EQ(vdim_mismatch(*m, r), -1);

    struct Case {
        const char* name;
        const char* text;
        int mismatch;
    };
    const Case cases[] = {
        {"same shapes", "A[1..2, 0..2] = 0 v[1..3] = 1 x = 2", -1},
        {"other lowest index", "A[0..1, 0..2] = 0 v[1..3] = 1 x = 2", 0},
        {"other count", "A[1..2, 0..2] = 0 v[1..4] = 1 x = 2", 1},
        {"became an array", "A[1..2, 0..2] = 0 v[1..3] = 1 x[1..1] = 2", 2},
        {"fewer dimensions", "A[1..6] = 0 v[1..3] = 1 x = 2", 0},
        {"symbols gone", "A[1..2, 0..2] = 0", 1},
    };
    for (const Case& c : cases) {
        auto other = init_model(c.text);
        EXPECT_EQ(vdim_mismatch(*other, r), c.mismatch) << c.name;
    }
}

}  // namespace
}  // namespace tolvane
