/*
 * Tests the parser for reaction sides and the generator of model equations from reactions. parse
 * turns text such as "2 A + B" into a side of coefficient–name terms whose text() is the compact
 * form; malformed input throws xerr_parse with the position and length of the blamed token. rxn
 * builds the rate and rate-constant equations of one reversible reaction. gen keeps reactions by
 * number and a single case-insensitive, sorted substance list with initial values. It writes each
 * substance's INIT line and d/dt equation under the lowest-numbered reaction that names it, ending
 * every generated line with a carriage return.
 */
#include "engine/chemrxn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/xerr.h"

namespace tolvane::chemrxn {
namespace {

// Round-trips a side through parse and back to its compact text.
std::string side_text(const std::string& s) { return parse(s)->text(); }

TEST(ChemRxnParse, AcceptedSides) {
    struct row {
        const char* name;
        const char* in;
        const char* text;
    };
    const row rows[] = {
        {"single name", "A", "A"},
        {"coefficient and name", "2A + B", "2A+B"},
        {"coefficient apart", "2 A + B", "2A+B"},
        {"coefficient times", "2*A+B", "2A+B"},
        {"explicit one", "1A", "A"},
        {"repeated substance kept", "A + A", "A+A"},
        {"long names", "3 NaCl + H2O", "3NaCl+H2O"},
        {"whole number with point", "2.0 X", "2X"},
        {"e after number is a name", "2e", "2e"},
        {"line ends are blanks", "A\r+\nB", "A+B"},
    };
    for (const row& r : rows) EXPECT_EQ(side_text(r.in), r.text) << r.name;

    // Terms keep the order written, and a missing coefficient becomes 1.
    auto e = parse("2A + B");
    const auto& t = dynamic_cast<const side&>(*e).terms();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].coef, 2);
    EXPECT_EQ(t[0].name, "A");
    EXPECT_EQ(t[1].coef, 1);
    EXPECT_EQ(t[1].name, "B");
}

TEST(ChemRxnParse, RefusedSides) {
    struct row {
        const char* name;
        const char* in;
        const char* msg;
        int pos;
        int len;
    };
    // When input ends too early, the position is the end of the text and the length 0, as for "2",
    // "2* ", "A +" and the empty string. Otherwise the whole offending token is blamed, such as
    // all 11 digits of a value beyond the int range.
    const row rows[] = {
        {"zero coefficient", "0A", "constant must be a positive integer", 0, 1},
        {"fraction", "1.5A", "constant must be a positive integer", 0, 3},
        {"later fraction", "A + 2.5 B", "constant must be a positive integer", 4, 3},
        {"too large for int", "99999999999 A", "constant must be a positive integer", 0, 11},
        {"infinity", "inf A", "constant must be a positive integer", 0, 3},
        {"leading minus", "-A", "expect 'constant or name'", 0, 1},
        {"empty", "", "expect 'constant or name'", 0, 0},
        {"number alone", "2", "expect 'name'", 1, 0},
        {"number then operator", "2 + A", "expect 'name'", 2, 1},
        {"times without name", "2* ", "expect 'name'", 3, 0},
        {"missing plus", "A B", "expect '+'", 2, 1},
        {"minus between", "A - B", "expect '+'", 2, 1},
        {"dangling plus", "A +", "expect 'constant or name'", 3, 0},
        {"brace", "{A}", "invalid character", 0, 1},
        {"keyword", "if", "expect 'constant or name'", 0, 2},
    };
    for (const row& r : rows) {
        try {
            parse(r.in);
            ADD_FAILURE() << r.name << ": no error";
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), r.msg) << r.name;
            EXPECT_EQ(e.get_pos(), r.pos) << r.name;
            EXPECT_EQ(e.get_len(), r.len) << r.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << r.name << ": unexpected " << e.what();
        }
    }
}

TEST(ChemRxn, EquationsOfOneReaction) {
    struct row {
        const char* name;
        int n;
        const char* lhs;
        const char* rhs;
        float kf, kr;
        const char* rate;
        const char* kfe;
        const char* kre;
    };
    // The rate is Kf times the left names, each raised to its coefficient, minus Kr times the
    // right names likewise. Constants have six significant digits: 1/3 gives 0.333333, 1234567
    // gives 1.23457e+06, 1e-7 gives 1e-07, and 100000 stays in fixed form.
    const row rows[] = {
        {"powers on the left", 1, "A + 2 B", "C", 1.0f, 1.0f, "RXN1 = K1f*A*B^2 - K1r*C", "K1f = 1",
         "K1r = 1"},
        {"powers on the right", 12, "X", "3Y+Z", 0.5f, 0.25f, "RXN12 = K12f*X - K12r*Y^3*Z",
         "K12f = 0.5", "K12r = 0.25"},
        {"six digits", 2, "A", "B", 1.0f / 3.0f, 1234567.0f, "RXN2 = K2f*A - K2r*B",
         "K2f = 0.333333", "K2r = 1.23457e+06"},
        {"small and zero", 3, "A", "B", 1e-7f, 0.0f, "RXN3 = K3f*A - K3r*B", "K3f = 1e-07",
         "K3r = 0"},
        {"largest fixed", 4, "A", "B", 100000.0f, -2.5f, "RXN4 = K4f*A - K4r*B", "K4f = 100000",
         "K4r = -2.5"},
    };
    for (const row& r : rows) {
        const rxn x(r.n, r.lhs, r.rhs, r.kf, r.kr);
        EXPECT_EQ(x.getRateEqn(), r.rate) << r.name;
        EXPECT_EQ(x.getKfEqn(), r.kfe) << r.name;
        EXPECT_EQ(x.getKrEqn(), r.kre) << r.name;
    }
}

TEST(ChemRxn, CopiesShareSides) {
    const rxn a(1, "A", "B", 1, 2);
    const rxn b = a;
    // Copying a reaction shares its side objects instead of duplicating them, so the reference
    // count becomes 2.
    EXPECT_TRUE(a.getLHS() == b.getLHS());
    EXPECT_TRUE(a.getRHS() == b.getRHS());
    EXPECT_EQ(a.getLHS().refs(), 2);
    EXPECT_EQ(b.getNum(), 1);
    EXPECT_EQ(b.getKr(), 2.0f);
}

// Reactions 1: X + Y <--> Z and 2: Z <--> 2 X.
std::unique_ptr<gen> two_reactions() {
    // In reaction 2 the coefficient 2 on X makes X's equation gain 2*RXN2.
    std::unique_ptr<gen> g(generator::create());
    g->add(rxn(1, "X + Y", "Z", 2.0f, 0.5f));
    g->add(rxn(2, "Z", "2 X", 1.0f, 0.0f));
    return g;
}

TEST(ChemRxnGen, GeneratedBlocks) {
    auto g = two_reactions();
    EXPECT_EQ(g->list_subs(), (std::vector<std::string>{"X", "Y", "Z"}));
    g->set_init("y", 1.5f);
    // set_init("y") reaches Y because names ignore case. All three substances first appear in
    // reaction 1, so their INIT and d/dt lines follow that reaction's heading.
    EXPECT_EQ(g->generate(1),
              "{ 1: X+Y <--> Z }\r"
              "     RXN1 = K1f*X*Y - K1r*Z\r"
              "     K1f = 2\r"
              "     K1r = 0.5\r"
              "     INIT X = 0\r"
              "     INIT Y = 1.5\r"
              "     INIT Z = 0\r"
              "     d/dt(X) = -RXN1+2*RXN2\r"
              "     d/dt(Y) = -RXN1\r"
              "     d/dt(Z) = +RXN1-RXN2\r");
    // Reaction 2 names no substance whose lowest reaction is 2, so only its heading, rate and
    // constants are produced.
    EXPECT_EQ(g->generate(2),
              "{ 2: Z <--> 2X }\r"
              "     RXN2 = K2f*Z - K2r*X^2\r"
              "     K2f = 1\r"
              "     K2r = 0\r");
    // A null prefix writes the lines without any leading text.
    EXPECT_EQ(g->gen_init(1, nullptr), "INIT X = 0\rINIT Y = 1.5\rINIT Z = 0\r");
    EXPECT_EQ(g->gen_diff(2, nullptr), "");
}

TEST(ChemRxnGen, SubstanceMovesToItsLowestReaction) {
    auto g = two_reactions();
    g->set_init("Z", 3.0f);
    // With reaction 1 gone, Y disappears, and X and Z move to reaction 2, where Z keeps its
    // initial value of 3.
    g->remove(1);
    EXPECT_EQ(g->list_subs(), (std::vector<std::string>{"X", "Z"}));
    EXPECT_EQ(g->gen_init(2, "> "), "> INIT X = 0\r> INIT Z = 3\r");
    EXPECT_EQ(g->gen_diff(2, nullptr), "d/dt(X) = +2*RXN2\rd/dt(Z) = -RXN2\r");
    EXPECT_THROW(g->get_init("Y"), sub_not_found);
}

TEST(ChemRxnGen, NetCoefficients) {
    std::unique_ptr<gen> g(generator::create());
    // Reactions are added out of order, but d/dt terms appear in reaction-number order. A net
    // coefficient of 1 is written without "1*", and a zero net is still written as "+0*".
    g->add(rxn(1, "A + B", "A + C", 1, 1));    // A unchanged: kept with 0
    g->add(rxn(3, "2 B + B", "D", 1, 1));      // B consumed three times
    g->add(rxn(2, "D", "2A + 3A + b", 1, 1));  // b is B, spelt as first met
    EXPECT_EQ(g->list_subs(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(g->gen_diff(1, nullptr),
              "d/dt(A) = +0*RXN1+5*RXN2\r"
              "d/dt(B) = -RXN1+RXN2-3*RXN3\r"
              "d/dt(C) = +RXN1\r");
    EXPECT_EQ(g->gen_diff(2, nullptr), "d/dt(D) = -RXN2+RXN3\r");
}

TEST(ChemRxnGen, NamesAreCaseInsensitiveAndSorted) {
    std::unique_ptr<gen> g(generator::create());
    g->add(rxn(1, "b + a", "C", 1, 1));
    g->add(rxn(2, "A", "B", 1, 1));
    // Sorting ignores case, while each name keeps the spelling it had when first met.
    EXPECT_EQ(g->list_subs(), (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_EQ(g->gen_diff(1, nullptr),
              "d/dt(a) = -RXN1-RXN2\rd/dt(b) = -RXN1+RXN2\rd/dt(C) = +RXN1\r");
}

TEST(ChemRxnGen, InitialConcentrations) {
    auto g = two_reactions();
    // Initial values persist while any reaction still names the substance. Once none does, both
    // get_init and set_init throw sub_not_found, and a substance that returns starts again at 0.
    g->set_init("x", 2.0f);
    EXPECT_EQ(g->get_init("X"), 2.0f);
    // They survive changes to the reactions while the substance is still in one.
    g->add(rxn(7, "X", "W", 1, 1));
    g->remove(2);
    EXPECT_EQ(g->get_init("x"), 2.0f);
    EXPECT_EQ(g->get_init("W"), 0.0f);
    g->remove(1);
    g->remove(7);
    try {
        g->get_init("X");
        ADD_FAILURE() << "no error";
    } catch (const sub_not_found& e) {
        EXPECT_STREQ(e.what(), "Substance \"X\" not found");
    }
    try {
        g->set_init("Q r", 1.0f);
        ADD_FAILURE() << "no error";
    } catch (const sub_not_found& e) {
        EXPECT_STREQ(e.what(), "Substance \"Q r\" not found");
    }
    // A substance that comes back starts again at 0.
    g->add(rxn(1, "X", "Y", 1, 1));
    EXPECT_EQ(g->get_init("X"), 0.0f);
}

TEST(ChemRxnGen, NumbersAndReactionErrors) {
    std::unique_ptr<gen> g(generator::create());
    // unique() is one more than the highest reaction number in use, and 1 when there are none: 6
    // with reactions 1 and 5, then 2 after 5 is removed.
    EXPECT_EQ(g->unique(), 1);
    EXPECT_TRUE(g->list_subs().empty());
    g->add(rxn(5, "A", "B", 1, 1));
    g->add(rxn(1, "B", "C", 1, 1));
    EXPECT_EQ(g->unique(), 6);
    EXPECT_TRUE(g->exists(5));
    EXPECT_FALSE(g->exists(2));
    EXPECT_EQ(g->find(1).getLHS()->text(), "B");

    struct row {
        const char* name;
        void (*op)(gen&);
        const char* msg;
    };
    // Each operation must throw rxn_error with the given message. A negative number is simply
    // reported as not found.
    const row rows[] = {
        {"add existing", [](gen& x) { x.add(rxn(5, "C", "D", 1, 1)); },
         "reaction 5 already exists"},
        {"find missing", [](gen& x) { (void)x.find(3); }, "reaction 3 not found"},
        {"remove missing", [](gen& x) { x.remove(-2); }, "reaction -2 not found"},
        {"generate missing", [](gen& x) { (void)x.generate(4); }, "reaction 4 not found"},
    };
    for (const row& r : rows) {
        try {
            r.op(*g);
            ADD_FAILURE() << r.name << ": no error";
        } catch (const rxn_error& e) {
            EXPECT_STREQ(e.what(), r.msg) << r.name;
        }
    }
    // The failed add left reaction 5 as it was.
    EXPECT_EQ(g->find(5).getRHS()->text(), "B");
    g->remove(5);
    EXPECT_EQ(g->unique(), 2);
    EXPECT_EQ(g->list_subs(), (std::vector<std::string>{"B", "C"}));
}

TEST(ChemRxnGen, HugeCoefficientsDoNotOverflow) {
    std::unique_ptr<gen> g(generator::create());
    // The expected net coefficient for A is the int maximum 2147483647, not a sum of the two
    // terms, which would overflow an int.
    g->add(rxn(1, "2147483647 A + 2147483647 A", "B", 1, 1));
    EXPECT_EQ(g->gen_diff(1, nullptr), "d/dt(A) = -2147483647*RXN1\rd/dt(B) = +RXN1\r");
}

}  // namespace
}  // namespace tolvane::chemrxn
