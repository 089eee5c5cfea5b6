/*
 * Checks a storage's reaction objects against the engine's generator: the equation text and offset
 * map that getEquations builds, what insertChemRxns writes back, and the parse error a bad side
 * raises. Each test installs the engine's factory and puts the default back afterwards.
 */
#include "app/chemrxn_generator.h"

#include <gtest/gtest.h>

#include "app/offsetmap.h"
#include "app/twstorage.h"
#include "engine/xerr.h"

namespace tolvane {
namespace {

class ChemRxnStorageTest : public ::testing::Test {
protected:
    void SetUp() override { TWStorage::set_rxn_generator_factory(&make_chem_rxn_generator); }
    void TearDown() override { TWStorage::set_rxn_generator_factory(nullptr); }
};

// Goes through the exchange record, the path editor data takes into addObject.
void add_rxn(TWStorage& s, int pos, const RxnRecord& r) {
    s.addObject(pos, TWStorage::type_crxn, TWStorage::ChemRxn(r).getHandle());
}

TEST_F(ChemRxnStorageTest, EquationsOfTheStoredReactions) {
    TWStorage s;
    // Positions 6 and 8 are the placeholder spaces, followed by CRs at 7 and 9.
    s.setText("k = 1\r \r \r");
    add_rxn(s, 6, RxnRecord{2, "Z", "2 X", 1.0f, 0.0f});
    add_rxn(s, 8, RxnRecord{1, "X + Y", "Z", 2.0f, 0.5f});

    // Initial concentrations reach the generator.
    ChemRxnGenerator g;
    s.extractChemRxns(g);
    // A lowercase name still sets Y. The value reaches the equations only through the storage,
    // since getEquations makes its own generator.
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
    // Placeholders become blocks in text order, so reaction 2 comes first.
    EXPECT_EQ(s.getEquations(&map), "k = 1\r" + block2 + "\r" + block1 + "\r");
    EXPECT_EQ(map(6, false), 6);
    // Block 2 starts at result position 6, after "k = 1\r", and maps to the placeholder at 6; the
    // CR after it maps to the editor's CR at 7.
    EXPECT_EQ(map(6 + static_cast<int>(block2.size()), false), 7);
}

TEST_F(ChemRxnStorageTest, ReactionsComeBackInCompactForm) {
    TWStorage s;
    ChemRxnGenerator g;
    g.add(RxnRecord{1, "2 A + B", "C", 3.0f, 4.0f});
    g.set_init("a", 0.25f);
    s.insertChemRxns(g);
    // One placeholder and CR per reaction, the object at 0.
    EXPECT_EQ(s.getText(), " \r");
    ASSERT_EQ(s.objects().size(), 1u);
    const auto& r = static_cast<const TWStorage::ChemRxn&>(*s.objects().at(0)).rxn();
    EXPECT_EQ(r.lhs, "2A+B");
    EXPECT_EQ(r.rhs, "C");
    EXPECT_EQ(r.kf, 3.0f);
    EXPECT_EQ(r.kr, 4.0f);
    // A, B and C each get an entry, named in capitals, with A first.
    ASSERT_EQ(s.initConcs().size(), 3u);
    EXPECT_EQ(s.initConcs()[0].name, "A");
    EXPECT_EQ(s.initConcs()[0].value, 0.25f);
}

TEST_F(ChemRxnStorageTest, BadSideFailsTheEquations) {
    TWStorage s;
    s.setText(" ");
    add_rxn(s, 0, RxnRecord{1, "A -", "B", 1.0f, 1.0f});
    try {
        s.getEquations(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "expect '+'");
        // Position 2 is the '-' in "A -".
        EXPECT_EQ(e.get_pos(), 2);
    }
}

}  // namespace
}  // namespace tolvane
