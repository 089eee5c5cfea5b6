/*
 * Builds models from equation text with the test helpers and checks what the model makes of it. It
 * checks errors by message and by the exact span of text they point at, and checks the nine system
 * symbols. It also covers how repeated and partial equations are filed, renaming inside a shared
 * hash probe chain, prime notation and custom DT. Further tests check the constant, parameter and
 * variable flags, the byte layout of the data area and its array blocks, and array index ranges,
 * bounds and size limits.
 */
#include "engine/model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cstring.h"
#include "engine/xerr.h"
#include "test_model.h"

namespace tolvane {
namespace {

using test::build_model;
using test::init_model;

// Offset of the first occurrence of what in text (after skip occurrences).
int at(const std::string& text, const std::string& what, int skip = 0) {
    // Each pass searches again from one past the previous hit, so skip 1 finds the second
    // occurrence: in "x = 1 RENAME x = y" that is the x at offset 13.
    size_t p = text.find(what);
    while (skip-- > 0) p = text.find(what, p + 1);
    return static_cast<int>(p);
}

TEST(ModelErrors, MessagesWithPositionAndLength) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        std::string where;  // the text selected, found in text
        int skip;           // occurrences of where to pass over first
    };
    // Where several equations name one symbol, skip selects the later name the error is about. For
    // example, in "x = 1 FLOW x = 2" the expected span is the x after FLOW, not the converter's.
    const Case cases[] = {
        {"built-in as name", "sin = 1",
         "sin is a built-in function, so it cannot be used as a "
         "symbol name",
         "sin", 0},
        {"unknown method", "METHOD foo", "foo is not a valid integration method name", "foo", 0},
        {"rename ordinary", "x = 1 RENAME x = y",
         "x cannot be renamed; only built-in symbols such as TIME and DT can be renamed", "x", 1},
        {"rename to built-in", "RENAME TIME = sin",
         "Built-in function names cannot be used as symbol names", "sin", 0},
        {"rename to used name", "a = 1 RENAME TIME = a", "Name already used", "a", 1},
        {"limit on system symbol", "LIMIT DT >= 0", "DT cannot appear in a limit equation", "DT",
         0},
        {"time redefined", "TIME = 3", "TIME cannot be redefined", "TIME", 0},
        {"time by prime", "TIME' = 3", "TIME cannot be redefined", "TIME", 0},
        {"prime in flow", "INIT x' = 1 FLOW x' = 2",
         "x' is not a valid definition: prime notation can only be used in regular equations", "x'",
         1},
        {"prime in limit", "LIMIT x' >= 0",
         "x' is not a valid definition: prime notation can only be used in regular equations", "x'",
         0},
        {"prime in display", "DISPLAY x'",
         "x' is not a valid definition: prime notation can only be used in regular equations", "x'",
         0},
        {"dt as reservoir", "FLOW DT = 1 INIT DT = 0.1",
         "DT cannot be defined as a reservoir or root finder", "DT", 0},
        {"dt as root finder", "GUESS DT = 1 ROOTS DT = DT",
         "DT cannot be defined as a reservoir or root finder", "DT", 0},
        {"custom dt without if", "INIT DT = 0.1 NEXT DT = DT*2",
         "Custom DT expression must be in the form: NEXT DT = IF <ok> THEN <next_dt> ELSE "
         "<retry_dt>",
         "DT*2", 0},
        {"system parameter from symbol", "STOPTIME = a a = 100",
         "System parameter must be defined with a constant expression", "a", 0},
        {"dt from time", "DT = TIME/10",
         "System parameter must be defined with a constant expression", "TIME/10", 0},
        {"converter then flow", "x = 1 FLOW x = 2", "x is already defined as a converter", "x", 1},
        {"init then regular", "INIT x = 1 x = 2",
         "x is already defined as a reservoir or difference equation", "x", 1},
        {"reservoir then next", "INIT x = 1 FLOW x = 1 NEXT x = 2",
         "x is already defined as a reservoir", "x", 2},
        {"difference then flow", "NEXT x = 1 FLOW x = 1",
         "x is already defined as a difference equation", "x", 1},
        {"root finder then flow", "GUESS x = 1 ROOTI x = x FLOW x = 1",
         "x is already defined as a root finder", "x", 3},
        {"initial then step", "ROOTI x = x ROOTS x = x",
         "x is already defined as an initial root finder", "x", 2},
        {"step then initial", "ROOTS x = 1 ROOTI x = 1",
         "x is already defined as a step root finder", "x", 1},
        {"equation after a conveyor", "x = conveyor(1, 2) FLOW x = 1",
         "x is already defined as a conveyor", "x", 1},
        {"equation after an oven", "x = oven(1, 2, 3) x = 1", "x is already defined as an oven",
         "x", 1},
        {"equation after a queue", "x = queue(1, 2) INIT x = 0", "x is already defined as a queue",
         "x", 1},
        {"conveyor after a converter", "x = 1 x = conveyor(1, 2)",
         "x cannot be redefined as a conveyor", "x", 1},
        {"oven after an initial value", "INIT x = 0 x = oven(1, 2, 3)",
         "x cannot be redefined as an oven", "x", 1},
        {"queue after a next value", "NEXT x = 1 x = queue(1, 2)",
         "x cannot be redefined as a queue", "x", 1},
        {"two conveyors", "x = conveyor(1, 2) x = conveyor(3, 4)",
         "x is already defined as a conveyor", "x", 1},
        {"four dimensions", "x[1, 2, 3, 4] = 1", "x cannot have more than three dimensions", "x",
         0},
        {"array then scalar", "x[1] = 1 x = 2", "x is already defined as a 1-dimensional array",
         "x", 1},
        {"scalar then array", "x = 1 x[1, 2] = 2", "x is already defined as a scalar", "x", 1},
        {"system symbol as array", "STOPTIME[1] = 2", "STOPTIME is already defined as a scalar",
         "STOPTIME", 0},
        {"unknown name", "y = abc", "abc: symbol not found", "abc", 0},
        {"circular", "a = b b = a", "symbol is circularly defined", "a", 0},
        {"self reference", "a = a + 1", "symbol is circularly defined", "a", 0},
        {"flow without init", "FLOW x = 1", "Symbol's initializer equation is missing", "x", 0},
        {"next without init", "NEXT x = 1", "Symbol's initializer equation is missing", "x", 0},
        {"root without guess", "ROOTI x = x LIMIT x >= 0 LIMIT x <= 1",
         "Root finder's initial GUESS is missing", "x", 0},
        {"init alone", "INIT x = 1", "Symbol's integrator or next equation is missing", "x", 0},
        {"guess alone", "GUESS x = 1", "Root finder's ROOTI/ROOTS equation is missing", "x", 0},
        {"display only", "DISPLAY q", "Symbol has no defining equation", "q", 0},
        {"limit only", "LIMIT q >= 1", "Symbol has no defining equation", "q", 0},
        {"array root finder", "GUESS x[1] = 1 ROOTI x[1] = x[1]",
         "non-scalar root finders not supported", "x", 0},
        {"root without limits", "GUESS x = 1 ROOTI x = x*x - 2 LIMIT x >= 0",
         "root finder requires lower and upper limits", "x", 0},
        {"root independent of itself", "GUESS x = 1 ROOTI x = 3 LIMIT x >= 0 LIMIT x <= 1",
         "root finder doesn't depend on itself", "x", 0},
        {"guess uses root", "GUESS x = x ROOTI x = x LIMIT x >= 0 LIMIT x <= 1",
         "root finder initializer is circularly defined", "x", 0},
        {"limit uses root", "GUESS x = 1 ROOTI x = x - 1 LIMIT x >= 0 LIMIT x <= x + 1",
         "root finder initializer is circularly defined", "x", 0},
        {"reservoir in step group",
         "GUESS y = 1 ROOTS y = y - r LIMIT y >= 0 LIMIT y <= 9 INIT r = y FLOW r = 1",
         "invalid use of step root finder", "y", 0},
        {"step root in initial group",
         "GUESS x = 1 ROOTI x = x - z LIMIT x >= 0 LIMIT x <= 9 "
         "GUESS z = 1 ROOTS z = z - x LIMIT z >= 0 LIMIT z <= 9",
         "invalid use of step root finder", "z", 1},
        {"scalar reference to array", "a[1..2] = 1 y = a",
         "a: must use indexing with array variable", "a", 1},
    };
    // Every text must fail. The xerr_parse handler comes first so that errors with a position and
    // length are checked there, and any other xerr is a failure because it points at no text.
    for (const Case& c : cases) {
        try {
            build_model(c.text);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const xerr_parse& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
            // The expected position is the offset found by at, and the length is that of where:
            // for "TIME/10" in "DT = TIME/10" they are 5 and 7.
            EXPECT_EQ(e.get_pos(), at(c.text, c.where, c.skip)) << c.name;
            EXPECT_EQ(e.get_len(), static_cast<int>(c.where.size())) << c.name;
        } catch (const xerr& e) {
            ADD_FAILURE() << c.name << ": unplaced error " << e.what();
        }
    }
}

TEST(ModelErrors, PlainErrorsOfAccessors) {
    // x has one dimension, 1..3, so get_nel(0) gives 3 and get_idx(0) gives 1. Any other dimension
    // number throws, including 3.
    auto m = init_model("x[1..3] = i INIT r = TIME FLOW r = 1");
    symbol& x = m->isym(m->find("x"));
    EXPECT_EQ(x.get_nel(0), 3);
    EXPECT_EQ(x.get_idx(0), 1);
    for (int k : {-1, 1, 3}) {
        try {
            x.get_nel(k);
            ADD_FAILURE() << k;
        } catch (const xerr& e) {
            EXPECT_STREQ(e.what(), "invalid dimension");
        }
    }
    try {
        // r is a reservoir, so param() throws instead of returning a pointer.
        m->isym(m->find("r")).param();
        FAIL();
    } catch (const xerr& e) {
        EXPECT_STREQ(e.what(), "symbol is not a parameter");
    }
}

TEST(Model, EmptyTextHasTheSystemSymbols) {
    auto m = build_model("");
    // Even empty text yields the nine system symbols at fixed indices. The first eight are
    // constant parameters with the defaults below, and TIME, last, is a variable reservoir.
    ASSERT_EQ(m->nsym(), 9);
    const char* names[] = {"STARTTIME", "STOPTIME",  "DT",      "DTMIN", "DTMAX",
                           "DTOUT",     "TOLERANCE", "ROOTTOL", "TIME"};
    const double values[] = {0, 10, 0.02, 1e-6, 1, 0, 0.01, 0.001};
    for (int i = 0; i < 9; ++i) {
        const symbol& s = m->isym(i);
        EXPECT_EQ(s.get_name(), names[i]);
        EXPECT_EQ(m->find(names[i]), i);
        EXPECT_TRUE(s.is_display()) << names[i];
        if (i < 8) {
            EXPECT_TRUE(s.is_conv() && s.is_parameter() && s.is_const()) << names[i];
            EXPECT_EQ(*s.param(), values[i]) << names[i];
        }
    }
    // The look-up ignores case here: time finds TIME.
    EXPECT_EQ(m->find("time"), 8);
    const symbol& t = m->isym(model::TIME);
    EXPECT_TRUE(t.is_resv() && t.is_variable() && !t.is_const());
    // With no METHOD the model uses method index 2, and it has no root finders and no custom DT.
    EXPECT_EQ(m->get_imethod(), 2);
    EXPECT_EQ(m->get_nroot(), 0);
    EXPECT_FALSE(m->get_udt());
}

TEST(Model, FilingRules) {
    // A later equation for a scalar replaces the earlier one, and y[1..3] = 2 overwrites y[1] = 1
    // entirely. z's extent is the range its equations span, 1 to 3.
    auto m = init_model("STOPTIME = 100 x = 1 x = 2 y[1] = 1 y[1..3] = 2 z[1] = 1 z[3] = 3");
    EXPECT_EQ(*m->isym(model::STOPTIME).param(), 100);
    EXPECT_EQ(*m->isym(m->find("x")).get_ptr(), 2);
    const double* y = m->isym(m->find("y")).get_ptr();
    EXPECT_EQ(y[0], 2);
    EXPECT_EQ(y[1], 2);
    EXPECT_EQ(y[2], 2);
    // An element no equation covers reads as 0, never as whatever memory held.
    const symbol& z = m->isym(m->find("z"));
    ASSERT_EQ(z.get_size(), 3);
    EXPECT_EQ(z.get_ptr()[0], 1);
    EXPECT_EQ(z.get_ptr()[1], 0);
    EXPECT_EQ(z.get_ptr()[2], 3);
}

TEST(Model, MethodRenameAndDisplay) {
    // METHOD matches names regardless of case, so Stiff gives 4. RENAME moves TIME's name to t
    // while the symbol keeps index model::TIME. Once a DISPLAY appears, only the displayed symbols
    // and the system ones carry the flag; without one every symbol does, as the second model
    // shows.
    auto m = build_model("METHOD Stiff RENAME TIME = t x = t + 1 DISPLAY x y = 2");
    EXPECT_EQ(m->get_imethod(), 4);
    EXPECT_EQ(m->find("t"), model::TIME);
    EXPECT_EQ(m->find("TIME"), -1);
    EXPECT_EQ(m->isym(model::TIME).get_name(), "t");
    EXPECT_TRUE(m->isym(m->find("x")).is_display());
    EXPECT_FALSE(m->isym(m->find("y")).is_display());
    EXPECT_TRUE(m->isym(model::DT).is_display());
    auto all = build_model("METHOD euler x = 1 y = 2");
    EXPECT_EQ(all->get_imethod(), 0);
    EXPECT_TRUE(all->isym(all->find("y")).is_display());
}

// Names whose hashes agree with TIME's in their low twelve bits: in a table of up to 4096 slots
// they start probing at TIME's slot and are filed in the chain that runs through it.
std::vector<std::string> names_hashed_with_time(int count) {
    // home is TIME's starting slot. Candidate names v0, v1, ... are hashed in turn until count of
    // them land on it, so the loop ends only once enough are found.
    const std::uint32_t home = cstring::hash("TIME") & 0xfff;
    std::vector<std::string> names;
    for (int i = 0; static_cast<int>(names.size()) < count; ++i) {
        std::string name = "v" + std::to_string(i);
        if ((cstring::hash(name) & 0xfff) == home) names.push_back(name);
    }
    return names;
}

// Renaming TIME takes its old name out of the middle of the probe chain that the names filed
// after it continue; they are still found, by later equations and by look-ups.
TEST(Model, RenameKeepsTheNamesFiledPastTheOldName) {
    const std::vector<std::string> v = names_hashed_with_time(2);
    // Both names are filed after TIME in its probe chain. After the rename, y = v0*10 + v1 + t
    // reads the last v0 = 3, v1 = 2 and t = 0, giving 32. Redefining v0 adds no symbol, so the
    // count is nsys plus v0, v1 and y.
    auto m = init_model(v[0] + " = 1 " + v[1] + " = 2 RENAME TIME = t y = " + v[0] + " * 10 + " +
                        v[1] + " + t " + v[0] + " = 3");
    EXPECT_EQ(m->nsym(), model::nsys + 3);
    EXPECT_EQ(m->find("TIME"), -1);
    EXPECT_EQ(m->find("t"), model::TIME);
    EXPECT_EQ(m->find(v[0]), model::nsys);
    EXPECT_EQ(m->find(v[1]), model::nsys + 1);
    EXPECT_EQ(*m->isym(m->find("y")).get_ptr(), 32);
}

TEST(Model, PrimeNotationMakesFlows) {
    // x' = -x makes x' a converter and turns x into a reservoir whose second slot is a reference
    // node to x'. x is placed at offset 0 with length 1, the x inside x'.
    auto m = build_model("x' = -x INIT x = 1");
    const symbol& xp = m->isym(m->find("x'"));
    const symbol& x = m->isym(m->find("x"));
    EXPECT_TRUE(xp.is_conv());
    EXPECT_TRUE(x.is_resv());
    auto* ref = dynamic_cast<const isnode*>(x.slot_expr(symbol::second));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->getsym(), &xp);
    EXPECT_EQ(x.get_pos(), 0);
    EXPECT_EQ(x.get_len(), 1);

    // Primes chain: x'' is the converter, and both x' and x become reservoirs with their INIT
    // equations.
    auto m2 = build_model("x'' = -x INIT x' = 0 INIT x = 1");
    EXPECT_TRUE(m2->isym(m2->find("x''")).is_conv());
    EXPECT_TRUE(m2->isym(m2->find("x'")).is_resv());
    EXPECT_TRUE(m2->isym(m2->find("x")).is_resv());
}

TEST(Model, CustomDt) {
    // A custom DT is an INIT DT plus a NEXT DT of the IF ... THEN ... ELSE form; it sets the
    // model's get_udt flag and both of DT's own flags.
    auto m = build_model("INIT DT = 0.1 NEXT DT = IF TIME < 5 THEN 0.1 ELSE 0.05");
    EXPECT_TRUE(m->get_udt());
    EXPECT_TRUE(m->isym(model::DT).is_udt());
    EXPECT_TRUE(m->isym(model::DT).is_constudt());
}

TEST(Model, ClassifiesConstantsParametersAndVariables) {
    struct Case {
        const char* name;
        const char* text;
        const char* sym;
        bool constant, parameter, variable;
    };
    // The flags are not exclusive. d = c*2 is constant and variable but not a parameter, and a
    // reservoir with a constant INIT is a parameter and a variable but not constant. A LIMIT takes
    // parameter status away from a constant. Among these cases only c = 3 is constant and a
    // parameter without being variable.
    const Case cases[] = {
        {"constant expression", "c = 3", "c", true, true, false},
        {"constant from constant", "c = 3 d = c*2", "d", true, false, true},
        {"uses time", "d = TIME*2", "d", false, false, true},
        {"reservoir with constant init", "INIT x = 5 FLOW x = -x", "x", false, true, true},
        {"reservoir with init from symbol", "c = 1 INIT x = c FLOW x = 1", "x", false, false, true},
        {"random is never constant", "c = random(0, 1)", "c", false, false, true},
        {"limited constant", "c = 3 LIMIT c <= 2", "c", true, false, true},
        {"initial root finder", "GUESS x = 1 ROOTI x = x*x - 2 LIMIT x >= 0 LIMIT x <= 10", "x",
         true, false, true},
        {"step root finder", "GUESS x = 1 ROOTS x = x*x - 2 LIMIT x >= 0 LIMIT x <= 10", "x", false,
         false, true},
        {"array of constants", "a[1..3] = i", "a", true, false, true},
    };
    for (const Case& c : cases) {
        auto m = build_model(c.text);
        const symbol& s = m->isym(m->find(c.sym));
        EXPECT_EQ(s.is_const(), c.constant) << c.name;
        EXPECT_EQ(s.is_parameter(), c.parameter) << c.name;
        EXPECT_EQ(s.is_variable(), c.variable) << c.name;
    }
}

TEST(Model, DataAreaLayout) {
    auto m = build_model(
        "a = 1 b[1..2, 0..4] = i + j INIT r[1..3] = 0 FLOW r[1..3] = 1 FLOW r[2] = 2 c = 2");
    // The data area starts at byte 40 and gives each of the nine system symbols 32 bytes. The
    // first user scalar, a, therefore sits at 40 + 9*32 = 328, and b follows 32 bytes on.
    EXPECT_EQ(m->isym(0).get_offset(), 40);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(m->isym(i).get_offset(), 40 + 32 * i);
    const int p = static_cast<int>(sizeof(void*));
    // An array block's header is 32 bytes with 8-byte pointers and 20 otherwise. It is followed by
    // 8 bytes per dimension and, for each equation, 8 bytes plus 16 per dimension.
    const int head = p == 8 ? 32 : 20;
    const symbol& a = m->isym(m->find("a"));
    const symbol& b = m->isym(m->find("b"));
    const symbol& r = m->isym(m->find("r"));
    const symbol& c = m->isym(m->find("c"));
    EXPECT_EQ(a.get_offset(), 40 + 32 * 9);
    EXPECT_EQ(b.get_offset(), a.get_offset() + 32);
    // Header, two dimensions, one equation of 8 + 16 x 2 bytes.
    EXPECT_EQ(b.block_bytes(), head + 16 + 40);
    EXPECT_EQ(r.get_offset(), b.get_offset() + b.block_bytes());
    // Header, one dimension, three equations (one INIT, two FLOW) of 8 + 16 bytes.
    EXPECT_EQ(r.block_bytes(), head + 8 + 3 * 24);
    // c follows r's block, and the area ends with c's 32 bytes.
    EXPECT_EQ(c.get_offset(), r.get_offset() + r.block_bytes());
    EXPECT_EQ(m->data_bytes(), c.get_offset() + 32);
    if (p == 8) {
        // On 64-bit builds every symbol offset must be a multiple of 8.
        for (int i = 0; i < m->nsym(); ++i) EXPECT_EQ(m->isym(i).get_offset() % 8, 0) << i;
    }
    m->init_i();
    // The blocks hold the array's shape and each equation's cover.
    const adata* ad = b.get_adata();
    // After init_i, b's 2 x 5 values take 80 bytes and the trial values start right after the 10
    // values. base is -5 because the flat index is 5*i + j - 5 for i in 1..2 and j in 0..4, so
    // b[1][0] is element 0.
    EXPECT_EQ(ad->bytes, 2 * 5 * 8);
    EXPECT_EQ(ad->trial, ad->values + 10);
    EXPECT_EQ(b.get_adim(0)->count, 2);
    EXPECT_EQ(b.get_adim(0)->lowest, 1);
    EXPECT_EQ(b.get_adim(1)->count, 5);
    EXPECT_EQ(b.get_adim(1)->lowest, 0);
    EXPECT_EQ(ad->base, -5);
    EXPECT_EQ(b.get_adeqn(0)->count, 10);
    // The third equation, FLOW r[2], covers one element at byte offset 8, that of the second
    // double.
    EXPECT_EQ(r.get_adeqn(2)->offset, 8);
    EXPECT_EQ(r.get_adeqn(2)->count, 1);
    EXPECT_EQ(r.get_aedim(2, 0)->dir, 0);
    // Element 7 is i = 1 + 7/5 = 2 and j = 7 % 5 = 2, so it holds 4.
    EXPECT_EQ(b.get_ptr()[7], 2 + 2);
}

TEST(Model, ArrayRangesInBothDirections) {
    // A descending range fills the same elements as an ascending one: y[3..1] stores 2, 4, 6 in
    // index order, like x[1..3]. A single index such as z's 2 gives that dimension one element.
    // w's 2..0 range is recorded with dir -1, while its values are still laid out in ascending
    // order.
    auto m =
        init_model("x[1..3] = i*2 y[3..1] = i*2 z[2, 1..3] = i*10 + j w[0..1, 2..0] = 10*i + j");
    for (const char* name : {"x", "y"}) {
        const symbol& s = m->isym(m->find(name));
        ASSERT_EQ(s.get_size(), 3) << name;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s.get_ptr()[k], 2 * (k + 1)) << name;
    }
    const symbol& z = m->isym(m->find("z"));
    ASSERT_EQ(z.get_size(), 3);
    EXPECT_EQ(z.get_ptr()[0], 21);
    EXPECT_EQ(z.get_ptr()[1], 22);
    EXPECT_EQ(z.get_ptr()[2], 23);
    const symbol& w = m->isym(m->find("w"));
    ASSERT_EQ(w.get_size(), 6);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(w.get_ptr()[r * 3 + c], 10 * r + c) << r << c;
    EXPECT_EQ(w.get_aedim(0, 1)->dir, -1);
}

TEST(Model, ArraySizeLimit) {
    // 1e10 elements pass building, but init_i throws a plain xerr that points at no text.
    auto m = build_model("x[1..100000, 1..100000] = 1");
    try {
        m->init_i();
        FAIL();
    } catch (const xerr_parse&) {
        FAIL() << "placed error";
    } catch (const xerr& e) {
        EXPECT_STREQ(e.what(), "too many array elements");
    }
    // Extreme index values do not overflow the layout arithmetic.
    auto big = init_model("x[2147483646..2147483647] = i - 2147483000 y[-2147483648] = 1");
    const symbol& x = big->isym(big->find("x"));
    ASSERT_EQ(x.get_size(), 2);
    EXPECT_EQ(x.get_ptr()[0], 646);
    EXPECT_EQ(x.get_ptr()[1], 647);
    EXPECT_EQ(*big->isym(big->find("y")).get_ptr(), 1);
}

TEST(Model, IndexBoundsMayDependOnParameters) {
    // Bounds are evaluated at each init_i: after n is set to 5, the next init_i resizes x to 5
    // elements, the last holding 5.
    auto m = build_model("n = 3 x[1..n] = i");
    m->init_i();
    EXPECT_EQ(m->isym(m->find("x")).get_size(), 3);
    *m->isym(m->find("n")).param() = 5;
    m->init_i();
    EXPECT_EQ(m->isym(m->find("x")).get_size(), 5);
    EXPECT_EQ(m->isym(m->find("x")).get_ptr()[4], 5);
}

}  // namespace
}  // namespace tolvane
