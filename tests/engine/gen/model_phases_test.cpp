// Generated entry points against the interpreter, bit for bit, on small models built from the
// edge cases of symbols, arrays, limits, indices, difference equations, custom DT and root finders.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"
#include "tests/engine/gen/model_diff.h"

namespace tolvane {
namespace {

using test::build_compiled;
using test::build_interpreted;
using test::same;
using test::twin;

// One model of the phase table: the model text, how many rounds run_twin drives it through, and
// the step size h passed to every trial-flow and step call in those rounds.
struct model_row {
    const char* name;
    const char* text;
    int steps;
    double h;
};

// Models made of the nodes whose code is generated here: references, elements, arithmetic,
// comparisons, conditionals, NETFLOW; scalars and arrays of one to three dimensions.
const model_row rows[] = {
    {"scalar reservoirs and an array reservoir",
     "FLOW a = 1 INIT a = 0 FLOW b = -b INIT b = 2 FLOW r[1..3] = i*r[i] INIT r[1..3] = i", 5, 0.1},
    {"converter chain", "c = b*TIME b = a + 1 a = 2 INIT x = 0 FLOW x = c + y y = 2*x", 4, 0.25},
    {"ranges up and down", "a[1..5] = i b[5..1] = i c[1..5] = b[i]*10 + a[6 - i]", 1, 0.5},
    {"two dimensions with a single index",
     "x'[2, 1..3] = 10*i + j INIT x[2, 1..3] = 0 v'[1..2] = -v[i] INIT v[1..2] = i "
     "m[1, 1..3] = j m[2, 1..3] = -j*TIME w = m[2, 3] + x[2, 2]",
     3, 0.5},
    {"three dimensions",
     "c[1..2, 1..3, 1..2] = i*100 + j*10 + k FLOW d[1..2, 3..1, 2] = c[i, j, k] - d[i, j, 2]*TIME "
     "INIT d[1..2, 3..1, 2] = i + j e = c[2, 3, 1] + c[1, 1, 2] + d[2, 1, 2]",
     3, 0.25},
    {"array equations over parts",
     "FLOW p[1..2] = 1 FLOW p[3..4] = -p[i] INIT p[1..4] = i q[4..1] = p[i]*i", 3, 0.5},
    {"crossing limits",
     "FLOW x = 1 INIT x = 0 LIMIT x >= 5 LIMIT x <= 2 y = TIME LIMIT y >= 3 LIMIT y <= 1", 3, 0.5},
    {"limit reached during the run", "FLOW x = 1 INIT x = 0 LIMIT x <= 1 FLOW z = x INIT z = 0", 6,
     0.25},
    {"array limits evaluated after the elements",
     "y[1..4] = i*2 - TIME LIMIT y <= y[2] LIMIT y >= 1 FLOW r[1..3] = 1 INIT r[1..3] = i "
     "LIMIT r <= 2.5 + TIME",
     4, 0.5},
    {"elements outside every equation are limited", "g[1, 1..2] = -5 g[3, 1..2] = j LIMIT g >= 1",
     1, 0.5},
    {"difference equations swap", "NEXT x = y INIT x = 1 NEXT y = x INIT y = 2", 5, 1},
    {"difference equations on arrays with limits",
     "NEXT s[1..4] = s[i] + i INIT s[1..4] = 0 LIMIT s <= 5 NEXT t = t + s[4] INIT t = 0", 4, 1},
    {"difference equation and reservoir together",
     "FLOW x = c INIT x = 2 c = -3*x NEXT d = d + x INIT d = 0 FLOW w = d INIT w = 0", 4, 0.1},
    {"conditionals",
     "c = 0/0 y = IF c <> c THEN 1 ELSE 2 z = IF 1 THEN 3 ELSE 1/0 "
     "FLOW x = IF x < 2 THEN 1 ELSE -1 INIT x = 0 u = IF 0 THEN 1/0 ELSE x",
     6, 0.5},
    {"custom DT",
     "INIT DT = 0.5 NEXT DT = IF x < 1 THEN 0.25 ELSE 0.125 FLOW x = 1 INIT x = 0 "
     "y = DT*x",
     8, 0.25},
    {"custom DT that rejects at once",
     "INIT DT = 0.5 NEXT DT = IF x > 1 THEN 0.25 ELSE 0.125 FLOW x = 1 INIT x = 0 "
     "NEXT n = n + 1 INIT n = 0",
     3, 0.25},
    {"netflow",
     "FLOW a = 2 INIT a = 0 FLOW b = netflow(a) INIT b = 0 FLOW r[1..3] = i INIT r[1..3] = 0 "
     "w = netflow(r[2]) + TIME FLOW q = netflow(r[5]) INIT q = 0",
     3, 0.5},
    {"indices outside the array",
     "a[1..5] = i y0 = a[0] y6 = a[6] yn = a[0/0] yh = a[1e10] yl = a[-1e10] yf = a[2.5] "
     "yr = a[3.5] yi = a[3] g[1..3, 1..3] = 10*i + j w = g[1, 4] w2 = g[0, 5] w3 = g[3, 3] "
     "w4 = g[4, -2]",
     1, 0.5},
    {"indices that overflow 32 bits",
     "q[2147483647] = 7 z[2147483646..2147483647] = q[i + 2] p[30000..30001] = q[i*100000] "
     "s[-2147483648] = 5 v = s[0/0] u = s[-3e9] t = q[2147483647 + 1]",
     1, 0.5},
    {"index arithmetic across a call", "g[1..3, 1..3] = i*j h[1..3] = g[i, i^1] + g[4 - i, 2^1]", 1,
     0.5},
    {"trial mode reads constants and the custom DT",
     "k = 3 INIT DT = 0.5 NEXT DT = IF TIME < 100 THEN 0.25 ELSE 0.125 FLOW x = -k*x + DT "
     "INIT x = 1 y = x*k",
     4, 0.25},
    {"failed initial root solve",
     "ROOTI x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x + 1", 1, 0.5},
    {"initial root solve",
     "ROOTI x = x^2 - 2 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 FLOW z = x "
     "INIT z = 0",
     2, 0.5},
    {"step root finder with a dependent",
     "ROOTS x = x*x - 4 - TIME GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x*2 FLOW z = y INIT z = 0",
     4, 0.25},
    {"step root finder in the flows",
     "ROOTS y = y - x*3 GUESS y = 0 LIMIT y >= -100 LIMIT y <= 100 FLOW x = 1 INIT x = 1 "
     "FLOW w = y INIT w = 0",
     4, 0.25},
    {"group of two unknowns",
     "GUESS x = 1 GUESS y = 1 ROOTI x = x + s - 3 ROOTI y = x*y - 2 s = y "
     "LIMIT x >= 1.5 LIMIT x <= 5 LIMIT y >= 0 LIMIT y <= 1.2 FLOW z = x + y INIT z = 0",
     2, 0.5},
    {"failed step root solve",
     "ROOTS x = x*x + 1 + TIME GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x*2 FLOW z = 1 INIT z = 0",
     2, 0.5},
    {"division faults", "c = 1/x x = 0 FLOW r = 1/TIME INIT r = 0", 2, 0.5},
};

// Each row is built twice. The has_code assertions make sure the compiled twin really carries
// generated code and the interpreted one does not, so a build that silently fell back to the
// interpreter cannot pass by matching itself.
TEST(GenModel, PhasesMatchTheInterpreter) {
    for (const model_row& r : rows) {
        SCOPED_TRACE(r.name);
        twin t(r.text);
        ASSERT_TRUE(t.comp().has_code()) << r.name;
        ASSERT_FALSE(t.interp().has_code()) << r.name;
        EXPECT_EQ(test::run_twin(t, r.steps, r.h), "") << r.name;
    }
}

// Data-area offsets far beyond 16 bits, and a state vector whose reservoirs lie far apart.
TEST(GenModel, LargeDataArea) {
    // The converters a0..a1499 form one chain, each a = previous*0.5 + 1. Every 300th k (300, 600,
    // 900, 1200) adds a reservoir flowing toward its converter minus the previous reservoir. The
    // five reservoirs r0, r300, ..., r1200 therefore sit hundreds of symbols apart.
    std::string text = "a0 = 1 + TIME FLOW r0 = -r0 INIT r0 = 1 ";
    std::string last = "r0";
    for (int k = 1; k < 1500; ++k) {
        const std::string p = std::to_string(k - 1), n = std::to_string(k);
        text += "a" + n + " = a" + p + "*0.5 + 1 ";
        if (k % 300 == 0) {
            text += "FLOW r" + n + " = a" + n + " - " + last + " INIT r" + n + " = " + n + " ";
            last = "r" + n;
        }
    }
    // Twenty thousand array reservoirs take 160000 bytes of doubles. z reads both the last element
    // and the last converter, so code must reach the far end of the area.
    text +=
        "FLOW big[1..20000] = i*0.001 - big[i] INIT big[1..20000] = 0 FLOW z = a1499 + big[20000] INIT z = 0";
    test::twin t(text);
    ASSERT_TRUE(t.comp().has_code());
    // More than 40000 bytes puts offsets past 32767, the largest signed 16-bit displacement.
    ASSERT_GT(t.comp().data_bytes(), 40000);
    EXPECT_EQ(test::run_twin(t, 2, 0.5), "");
}

// The state vector holds TIME first, then the reservoirs in symbol order.
TEST(GenModel, StateOffsets) {
    auto m = build_compiled(
        "FLOW a = 1 INIT a = 0 FLOW b = -b INIT b = 2 c = 4 FLOW r[1..3] = i INIT r[1..3] = 0");
    // The state holds TIME, a, b and r's three elements: 6 values. The converter c is not part of
    // the state.
    EXPECT_EQ(m->init_c(), 6);
    EXPECT_EQ(m->get_nstate(), 6);
    // Offsets are in bytes, 8 per double: TIME at 0, a at 8, b at 16, and r's block starting at
    // 24.
    EXPECT_EQ(m->isym(model::TIME).get_sdata()->stoff, 0);
    EXPECT_EQ(m->isym(m->find("a")).get_sdata()->stoff, 8);
    EXPECT_EQ(m->isym(m->find("b")).get_sdata()->stoff, 16);
    EXPECT_EQ(m->isym(m->find("r")).get_adata()->stoff, 24);
}

TEST(GenModel, RangesStoreInElementOrder) {
    // b is declared downward, yet storage element e holds index e+1 in both arrays, since each
    // element stores its own index i.
    auto m = build_compiled("a[1..5] = i b[5..1] = i");
    m->init_c();
    const double* a = m->isym(m->find("a")).value_ptr();
    const double* b = m->isym(m->find("b")).value_ptr();
    // The element counter e runs over storage slots 0..4, which hold indices 1..5.
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(a[e], e + 1);
        EXPECT_EQ(b[e], e + 1);
    }
}

TEST(GenModel, CrossingLimitsStoreTheUpperOne) {
    // With the lower limit above the upper one, the upper limit wins in both directions. y starts
    // at 7 (TIME is 0 at initialisation), above both limits, and ends at 1. z's elements -1, -2,
    // -3 lie below both limits and end at 2.
    auto m = build_compiled(
        "y = TIME + 7 LIMIT y >= 3 LIMIT y <= 1 z[1..3] = -i LIMIT z >= 4 LIMIT z <= 2");
    m->init_c();
    EXPECT_EQ(*m->isym(m->find("y")).value_ptr(), 1);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(m->isym(m->find("z")).value_ptr()[e], 2);
}

// An index is checked against its own dimension: g[1, 4] would be g[2, 1] as a linear index.
TEST(GenModel, BadIndicesGiveTheSignallingNaN) {
    // Taken as a linear index, g[1, 4] is (1-1)*3 + 4 = 4th element = g[2, 1] = 21, which is the
    // value ok reads. w must give the signalling NaN instead of that 21.
    auto m = build_compiled(
        "a[1..5] = i y0 = a[0] yn = a[0/0] yh = a[1e10] g[1..3, 1..3] = 10*i + j w = g[1, 4] "
        "ok = g[2, 1]");
    m->init_c();
    for (const char* name : {"y0", "yn", "yh", "w"})
        EXPECT_TRUE(is_snan_d(*m->isym(m->find(name)).value_ptr())) << name;
    EXPECT_EQ(*m->isym(m->find("ok")).value_ptr(), 21);
}

// An index that leaves the 32-bit range saturates as the interpreter's conversion does, and lands
// on the last element here, where wrapping around would have missed it.
TEST(GenModel, IndexOverflowSaturates) {
    // z's elements compute q indices 2147483648 and 2147483649. Both saturate to 2147483647, which
    // is q's only element.
    auto m = build_compiled("q[2147483647] = 7 z[2147483646..2147483647] = q[i + 2]");
    // Clearing the counted flags first means the invalid flag checked below can only come from
    // init_c's out-of-range conversion.
    fpex::reset();
    m->init_c();
    EXPECT_TRUE(fpex().invalid());
    const double* z = m->isym(m->find("z")).value_ptr();
    EXPECT_EQ(z[0], 7);  // 2147483648 saturates to 2147483647: q's only element
    EXPECT_EQ(z[1], 7);
}

TEST(GenModel, CustomDtRejectLeavesTheState) {
    // At the start x is 0, so NEXT DT takes its ELSE value 0.125.
    auto m = build_compiled(
        "INIT DT = 0.5 NEXT DT = IF x > 1 THEN 0.25 ELSE 0.125 FLOW x = 1 INIT x = 0");
    const int n = m->init_c();
    std::vector<double> d(static_cast<size_t>(n), 1.0), k1(static_cast<size_t>(n), -1.0);
    // The step of 0.5 is refused. x and TIME keep their initial values, DT keeps the 0.125 just
    // computed, and k1 keeps its fill of -1, showing the step wrote nothing to it.
    EXPECT_FALSE(m->step_c(0.5, d.data(), k1.data()));
    EXPECT_EQ(*m->isym(m->find("x")).value_ptr(), 0);
    EXPECT_EQ(*m->isym(model::TIME).value_ptr(), 0);
    EXPECT_EQ(*m->isym(model::DT).value_ptr(), 0.125);
    EXPECT_EQ(k1[0], -1.0);
}

// A NaN condition of a custom DT accepts the step in the interpreter and in PowerPC code, and
// rejects it in x86 code (the allowed difference "NaN condition", engine/gen/codegen.h).
TEST(GenModel, CustomDtWithNaNCondition) {
#if defined(__x86_64__)
    // The expected step result follows the platform the test is built for.
    constexpr bool taken = false;
#else
    constexpr bool taken = true;
#endif
    const char* text =
        "INIT DT = 0.5 NEXT DT = IF c THEN 0.25 ELSE 0.125 c = 0/0 FLOW x = 1 INIT x = 0";
    auto i = build_interpreted(text);
    auto m = build_compiled(text);
    const int n = m->init_c();
    ASSERT_EQ(i->init_i(), n);
    std::vector<double> d(static_cast<size_t>(n), 1.0), k1(static_cast<size_t>(n), 0.0);
    EXPECT_TRUE(i->step_i(0.5, d.data(), k1.data()));
    EXPECT_EQ(m->step_c(0.5, d.data(), k1.data()), taken);
    // When accepted, x = 0 + 0.5*d = 0.5 and DT takes the THEN value 0.25. When rejected, x stays
    // 0 and DT holds the ELSE value 0.125.
    EXPECT_EQ(*m->isym(m->find("x")).value_ptr(), taken ? 0.5 : 0);
    EXPECT_EQ(*m->isym(model::DT).value_ptr(), taken ? 0.25 : 0.125);
}

TEST(GenModel, FailedSolveLeavesSignallingNaNs) {
    // x^2 + 1 has no real root within [0, 10], so the initial solve fails.
    auto m = build_compiled("ROOTI x = x^2 + 1 GUESS x = 1 LIMIT x >= 0 LIMIT x <= 10 y = x + 1");
    fpex::reset();
    m->init_c();
    EXPECT_TRUE(is_snan_d(*m->isym(m->find("x")).value_ptr()));
    // y only needs to be some NaN: arithmetic on the signalling x gives a NaN, and that arithmetic
    // also raises the invalid flag tested next.
    EXPECT_TRUE(std::isnan(*m->isym(m->find("y")).value_ptr()));
    EXPECT_TRUE(fpex().invalid());
}

TEST(GenModel, AllocationFailureIsTheEnginesError) {
    // Two billion doubles would need 16e9 bytes. Both paths must throw the engine's xerr with the
    // same message rather than crash or fail differently.
    const char* text = "big[1..2000000000] = 0 y = 1";
    std::string interpreted, compiled;
    try {
        build_interpreted(text)->init_i();
    } catch (const xerr& e) {
        interpreted = e.what();
    }
    auto m = build_compiled(text);
    ASSERT_TRUE(m->has_code());
    try {
        m->init_c();
    } catch (const xerr& e) {
        compiled = e.what();
    }
    EXPECT_EQ(interpreted, "too many array elements");
    EXPECT_EQ(compiled, interpreted);
    // The model stays usable: a later initialisation fails the same way, not worse.
    EXPECT_THROW(m->init_c(), xerr);
}

TEST(GenModel, SwitchOffBuildsNoCode) {
    EXPECT_FALSE(build_interpreted("FLOW x = 1 INIT x = 0")->has_code());
    EXPECT_TRUE(build_compiled("FLOW x = 1 INIT x = 0")->has_code());
}

// A node without code ends the construction with the generator's error.
class tnogen_builtin : public builtin {
public:
    // The builtin takes one argument and only knows how to evaluate itself.
    tnogen_builtin() : builtin("tnogen", 1, 1) {}
    class node : public f1node {
    public:
        using f1node::f1node;
        // The node evaluates to its argument, so the interpreter can run it. It has no generated
        // code, though, so the compiled build must stop.
        double eval() override { return a_->eval(); }
        exptr clone() const override { return std::make_unique<node>(*this); }
    };
    // The builtin's single argument is moved into the node along with its start and end.
    exptr new_fnode(std::vector<exptr> args, int start, int end) const override {
        return std::make_unique<node>(start, end, std::move(args[0]));
    }
};

TEST(GenModel, NodeWithoutCodeFailsTheConstruction) {
    // The builtin table outlives this test, so the flag keeps a repeated run of the test from
    // adding tnogen a second time.
    static bool added = false;
    if (!added) {
        bftable().add(new tnogen_builtin);
        added = true;
    }
    try {
        build_compiled("y = tnogen(TIME)");
        FAIL() << "no error";
    } catch (const xerr_codegen& e) {
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the generator's prefix.
        EXPECT_EQ(std::string(e.what()).rfind("internal code generator error: ", 0), 0u)
            << e.what();
    }
    // The same text builds without error when no code is generated.
    EXPECT_NO_THROW(build_interpreted("y = tnogen(TIME)"));
}

}  // namespace
}  // namespace tolvane
