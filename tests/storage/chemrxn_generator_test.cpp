#include "storage/chemrxn_generator.h"

#include <gtest/gtest.h>

#include "storage/offsetmap.h"
#include "storage/twstorage.h"
#include "engine/xerr.h"

#include <cstdint>
#include <limits>
#include <vector>
#include <sstream>
#include <string>

namespace tolvane {
namespace {

class ChemRxnStorageTest : public ::testing::Test {
protected:
    void SetUp() override { TWStorage::set_rxn_generator_factory(&make_chem_rxn_generator); }
    void TearDown() override { TWStorage::set_rxn_generator_factory(nullptr); }
};

void add_rxn(TWStorage& s, int pos, const chemrxn::rxn& r) {
    s.addObject(pos, TWStorage::type_crxn, TWStorage::ChemRxn(r).getHandle());
}

TEST_F(ChemRxnStorageTest, EquationsOfTheStoredReactions) {
    TWStorage s;
    s.setText("k = 1\r \r \r");
    add_rxn(s, 6, chemrxn::rxn(2, "Z", "2 X", 1.0f, 0.0f));
    add_rxn(s, 8, chemrxn::rxn(1, "X + Y", "Z", 2.0f, 0.5f));

    // Initial concentrations reach the generator.
    ChemRxnGenerator g;
    s.extractChemRxns(g);
    g.set_init("y", 1.5f);
    s.insertInitConcs(g);

    const std::string block1 =
        "{ 1: X+Y <--> Z }\r"
        "     RXN1 = K1f*X*Y - K1r*Z\r"
        "     K1f = 2\r"
        "     K1r = 0.5\r"
        "     INIT X = 0\r"
        "     INIT Y = 1.5\r"
        "     INIT Z = 0\r"
        "     d/dt(X) = -RXN1+2*RXN2\r"
        "     d/dt(Y) = -RXN1\r"
        "     d/dt(Z) = +RXN1-RXN2\r";
    const std::string block2 =
        "{ 2: Z <--> 2X }\r"
        "     RXN2 = K2f*Z - K2r*X^2\r"
        "     K2f = 1\r"
        "     K2r = 0\r";
    OffsetMap map;
    EXPECT_EQ(s.getEquations(&map), "k = 1\r" + block2 + "\r" + block1 + "\r");
    EXPECT_EQ(map(6, false), 6);
    EXPECT_EQ(map(6 + static_cast<int>(block2.size()), false), 7);
}

TEST_F(ChemRxnStorageTest, ReactionsComeBackInCompactForm) {
    TWStorage s;
    ChemRxnGenerator g;
    g.add(chemrxn::rxn(1, "2 A + B", "C", 3.0f, 4.0f));
    g.set_init("a", 0.25f);
    s.insertChemRxns(g);
    EXPECT_EQ(s.getText(), " \r");
    ASSERT_EQ(s.objects().size(), 1u);
    const auto& r = static_cast<const TWStorage::ChemRxn&>(*s.objects().at(0));
    EXPECT_EQ(r.getLHS()->text(), "2A+B");
    EXPECT_EQ(r.getRHS()->text(), "C");
    EXPECT_EQ(r.getKf(), 3.0f);
    EXPECT_EQ(r.getKr(), 4.0f);
    ASSERT_EQ(s.initConcs().size(), 3u);
    EXPECT_EQ(s.initConcs()[0].name, "A");
    EXPECT_EQ(s.initConcs()[0].value, 0.25f);
}

// A reaction numbered at the int limit: the generator's next number stays at the limit, and
// moving the reactions back into the text walks only the numbers that exist.
TEST_F(ChemRxnStorageTest, ReactionNumberAtTheIntLimit) {
    const int top = std::numeric_limits<int>::max();
    TWStorage s;
    s.setText(" \r");
    add_rxn(s, 0, chemrxn::rxn(top, "A", "B", 1.0f, 1.0f));
    ChemRxnGenerator g;
    s.extractChemRxns(g);
    EXPECT_EQ(g.unique(), top);
    EXPECT_THROW(g.add(chemrxn::rxn(g.unique(), "C", "D", 1.0f, 1.0f)), chemrxn::rxn_error);
    g.add(chemrxn::rxn(2, "C", "D", 1.0f, 1.0f));
    g.add(chemrxn::rxn(-4, "E", "F", 1.0f, 1.0f));
    EXPECT_EQ(g.numbers(), (std::vector<int>{2, top}));
    s.insertChemRxns(g);
    // Reaction 2 is new and goes first; the one at the limit keeps its object; -4 is not placed.
    EXPECT_EQ(s.getText(), " \r \r");
    ASSERT_EQ(s.objects().size(), 2u);
    EXPECT_EQ(static_cast<const TWStorage::ChemRxn&>(*s.objects().at(0)).getNum(), 2);
    EXPECT_EQ(static_cast<const TWStorage::ChemRxn&>(*s.objects().at(2)).getNum(), top);
}

// The exchange record of reaction 1 with kf = kr = 1 and the given side texts.
std::string handle(const std::string& lhs, const std::string& rhs) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    return be32(1) + be32(static_cast<std::uint32_t>(lhs.size())) +
           be32(static_cast<std::uint32_t>(rhs.size())) + be32(0x3f800000) + be32(0x3f800000) +
           lhs + rhs;
}

// Reaction objects are parsed reactions: a side that is not reaction notation is refused where
// the object is made, from exchange data or from the stored form, with the parser's error.
TEST_F(ChemRxnStorageTest, BadSidesAreRefusedWhereObjectsAreMade) {
    const struct {
        const char* name;
        std::string lhs, rhs, error;
        int pos;
    } rows[] = {
        {"dangling plus", "A -", "B", "expect '+'", 2},
        {"zero coefficient", "A", "0 B", "constant must be a positive integer", 0},
        {"fraction", "1.5A", "B", "constant must be a positive integer", 0},
        {"empty side", "", "B", "expect 'constant or name'", 0},
    };
    for (const auto& r : rows) {
        TWStorage s;
        s.setText(" ");
        try {
            s.addObject(0, TWStorage::type_crxn, handle(r.lhs, r.rhs));
            ADD_FAILURE() << r.name << ": no error";
        } catch (const xerr_parse& e) {
            EXPECT_EQ(e.what(), r.error) << r.name;
            EXPECT_EQ(e.get_pos(), r.pos) << r.name;
        }
        EXPECT_TRUE(s.objects().empty()) << r.name;
    }

    // A stored reaction with a bad side fails the load.
    std::ostringstream os;
    {
        State::OutStream o(os);
        o.writeString(0, " ");
        State::OutStream objs(o, 1);
        State::OutStream ob(objs, 0);
        ob.writeInt(0, 0);
        State::OutStream rx(ob, 3);
        rx.writeInt(0, 1);
        rx.writeString(1, "2 A +");
        rx.writeString(2, "B");
        rx.close();
        ob.close();
        objs.close();
        o.close();
    }
    std::istringstream is(os.str());
    State::InStream in(is);
    TWStorage t;
    EXPECT_THROW(t.load(in), xerr_parse);
}

// Sides are kept parsed: exchange data and the stored form carry their compact text.
TEST_F(ChemRxnStorageTest, ObjectsHoldParsedSides) {
    TWStorage s;
    s.setText("  ");
    s.addObject(0, TWStorage::type_crxn, handle("2 A + B", "3*C"));
    const auto& r = static_cast<const TWStorage::ChemRxn&>(*s.objects().at(0));
    const auto& terms = static_cast<const chemrxn::side&>(*r.getLHS()).terms();
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].coef, 2);
    EXPECT_EQ(terms[0].name, "A");
    EXPECT_EQ(terms[1].coef, 1);
    EXPECT_EQ(r.getRateEqn(), "RXN1 = K1f*A^2*B - K1r*C^3");
    EXPECT_EQ(r.getHandle(), handle("2A+B", "3C"));
}

}  // namespace
}  // namespace tolvane
