/*
 * Checks TWStorage, a text with style runs, embedded pictures and reactions, and initial
 * concentrations. The checks cover how it normalises line ends, builds equation text through a
 * reaction generator along with an offset map back to text positions, saves and loads its stored
 * form, and merges reactions taken from a generator. Each test's SetUp installs FakeGenerator
 * through the storage's generator factory, and TearDown clears it; the fake's fixed-shape blocks
 * let the expected equation text be built by hand. Forms go through State::OutStream and
 * State::InStream, and Fixture writes unusual forms item by item to check what loading refuses or
 * clamps.
 */
#include "storage/twstorage.h"

#include "engine/cstring.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

namespace tolvane {
namespace {

// A stand-in reaction generator: substances are the '+'-separated names of both sides (leading
// digits and blanks dropped), and the block of reaction n is a fixed-shape text whose length
// depends on the reaction.
class FakeGenerator : public RxnGenerator {
public:
    // Numbers are unique: a second reaction with a number already held throws instead of replacing
    // the first.
    void add(const chemrxn::rxn& r) override {
        if (!rxns.emplace(r.getNum(), r).second) throw std::runtime_error("already exists");
    }
    bool exists(int n) const override { return rxns.count(n) != 0; }
    const chemrxn::rxn& find(int n) const override { return rxns.at(n); }
    // The next number is one past the largest held, or 1 when empty; gaps below the largest are
    // not reused.
    int unique() const override { return rxns.empty() ? 1 : rxns.rbegin()->first + 1; }
    std::vector<std::string> list_subs() const override {
        // Keyed with cstring::Less, so each name appears once under that ordering and the list
        // comes out sorted by it.
        std::map<std::string, int, cstring::Less> names;
        for (const auto& [n, r] : rxns)
            for (const auto* side : {r.getLHS().get(), r.getRHS().get()})
                for (const chemrxn::term& t : static_cast<const chemrxn::side*>(side)->terms())
                    names.emplace(t.name, 0);
        std::vector<std::string> out;
        for (const auto& [name, unused] : names) out.push_back(name);
        return out;
    }
    // Names never set read as 0.
    float get_init(const std::string& name) const override {
        auto it = inits.find(name);
        return it == inits.end() ? 0.0f : it->second;
    }
    void set_init(const std::string& name, float v) override { inits[name] = v; }
    // rxns.at throws for an unknown number. The block quotes both side texts, so its length
    // depends on the reaction: reaction 1 from A to 2B gives "{ 1: A <--> 2B }\r     RXN1 = K\r".
    std::string generate(int n) const override {
        const chemrxn::rxn& r = rxns.at(n);
        return "{ " + std::to_string(n) + ": " + r.getLHS()->text() + " <--> " +
               r.getRHS()->text() + " }\r     RXN" + std::to_string(n) + " = K\r";
    }

    // Public so tests can inspect what extractChemRxns handed over.
    std::map<int, chemrxn::rxn> rxns;
    std::map<std::string, float, cstring::Less> inits;
};

std::unique_ptr<RxnGenerator> make_fake() { return std::make_unique<FakeGenerator>(); }

class TWStorageTest : public ::testing::Test {
protected:
    // Every storage in a test gets its generator from make_fake unless the test clears the
    // factory; TearDown clears it so no test sees another's setting.
    void SetUp() override { TWStorage::set_rxn_generator_factory(&make_fake); }
    void TearDown() override { TWStorage::set_rxn_generator_factory(nullptr); }
};

// Default rates of 2 and 0.5 give distinct forward and reverse constants to tests that don't set
// them.
chemrxn::rxn rxn(int n, const char* l, const char* r, float kf = 2.0f, float kr = 0.5f) {
    return chemrxn::rxn(n, l, r, kf, kr);
}

void add_rxn(TWStorage& s, int pos, const chemrxn::rxn& r) {
    // Reactions go in as their exchange record through addObject, so every test that adds one also
    // exercises that record format.
    s.addObject(pos, TWStorage::type_crxn, TWStorage::ChemRxn(r).getHandle());
}

const TWStorage::ChemRxn& rxn_at(const TWStorage& s, int pos) {
    // at throws when nothing sits at pos; the cast assumes the object there is a reaction.
    return static_cast<const TWStorage::ChemRxn&>(*s.objects().at(pos));
}

std::string stored(const TWStorage& s) {
    std::ostringstream os;
    State::OutStream out(os);
    s.save(out);
    // The stream is closed before str is read, so the result is the finished stored form.
    out.close();
    return os.str();
}

TWStorage loaded(const std::string& bytes) {
    std::istringstream is(bytes);
    State::InStream in(is);
    TWStorage s;
    s.load(in);
    return s;
}

TextStyle style(int font, int size, int face = 0) {
    TextStyle t;
    t.font = static_cast<std::int16_t>(font);
    t.size = static_cast<std::int16_t>(size);
    t.face = static_cast<std::uint8_t>(face);
    return t;
}

TEST_F(TWStorageTest, FixTextNormalisesLineEndsAndFollowsObjectsAndRuns) {
    TWStorage s;
    // Nine bytes with an embedded NUL, hence the explicit length: CR LF at 1 and 2, lone LFs at 4
    // and 5, NUL at 7, and the picture on d at 8.
    s.setText(std::string("a\r\nb\n\nc\0d", 9));
    s.addObject(8, TWStorage::type_pict, "P");
    s.addStyleRun(style(4, 9), 3);    // a CR LF
    s.addStyleRun(style(21, 12), 6);  // b LF LF c NUL d
    // Expected result: the LF after a CR is dropped, lone LFs become CRs, and the NUL is dropped;
    // the runs shrink from 3 to 2 and from 6 to 5 by the bytes removed inside them.
    s.fixText();
    EXPECT_EQ(s.getText(), "a\rb\r\rcd");
    ASSERT_EQ(s.objects().size(), 1u);
    EXPECT_EQ(s.objects().begin()->first, 6);  // back by 2 of the removed line feed and NUL
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0].count, 2);
    EXPECT_EQ(s.runs()[1].count, 5);
}

TEST_F(TWStorageTest, EquationsWithoutReactionsAreTheText) {
    TWStorage s;
    // Sixteen characters, with the picture on the blank at 14 after the colon.
    s.setText("x = 1\rpicture: \r");
    s.addObject(14, TWStorage::type_pict, "bytes");
    TWStorage::set_rxn_generator_factory(nullptr);  // not needed without reactions
    OffsetMap map;
    // With no reactions the output equals the text, and the map is one segment with delta 0, the
    // identity.
    EXPECT_EQ(s.getEquations(&map), s.getText());
    ASSERT_EQ(map.segments().size(), 1u);
    EXPECT_EQ(map.segments().begin()->second.delta, 0);
}

// Without a generator of its own the storage uses the engine's, installed before any code runs.
TEST_F(TWStorageTest, EquationsUseTheEnginesGeneratorByDefault) {
    TWStorage s;
    s.setText(" \r");
    add_rxn(s, 0, rxn(1, "A", "B", 2.0f, 0.5f));
    TWStorage::set_rxn_generator_factory(nullptr);
    // The rate laws, constants, initial values and derivatives differ from the fake's one-line
    // body, which shows the cleared factory was not used.
    EXPECT_EQ(s.getEquations(nullptr),
              "{ 1: A <--> B }\r"
              "     RXN1 = K1f*A - K1r*B\r"
              "     K1f = 2\r"
              "     K1r = 0.5\r"
              "     INIT A = 0\r"
              "     INIT B = 0\r"
              "     d/dt(A) = -RXN1\r"
              "     d/dt(B) = +RXN1\r"
              "\r");
}

TEST_F(TWStorageTest, ReactionAtZero) {
    TWStorage s;
    // The reaction's blank at 0 is replaced by its block, and the CR at 1 and "k = 1\r" follow
    // unchanged.
    s.setText(" \rk = 1\r");
    add_rxn(s, 0, rxn(1, "A", "2B"));
    OffsetMap map;
    const std::string eq = s.getEquations(&map);
    FakeGenerator g;
    g.add(rxn(1, "A", "2B"));
    // n is the block's length, so output characters 1 to n-1 lie inside it.
    const int n = static_cast<int>(g.generate(1).size());
    EXPECT_EQ(eq, g.generate(1) + "\rk = 1\r");
    // Inside the block the start side maps to the reaction's position 0 and the end side to 1,
    // just past it.
    for (int x = 1; x < n; ++x) {
        EXPECT_EQ(map(x, false), 0) << x;
        EXPECT_EQ(map(x, true), 1) << x;
    }
    // Output n is the CR at text 1; n+2 is the blank after k, at text 3.
    EXPECT_EQ(map(n, false), 1);
    EXPECT_EQ(map(n + 2, false), 3);
}

// Builds the equation text by hand with the editor position of every output character, and checks
// the offset map against it for texts with pictures and reactions at random places.
TEST_F(TWStorageTest, OffsetMapAgreesWithCharacterReference) {
    std::mt19937 rng(7);
    // The fixed seed makes the 200 rounds repeatable, and round % 6 gives 1 to 6 pieces.
    for (int round = 0; round < 200; ++round) {
        TWStorage s;
        std::string text;
        std::uniform_int_distribution<int> len(0, 6), kind(0, 3), ch('a', 'z');
        int number = 1;
        const int pieces = 1 + round % 6;
        for (int p = 0; p < pieces; ++p) {
            const int n = len(rng);
            for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(ch(rng)));
            // Kinds 2 and 3 add nothing, so about half the pieces end in letters only.
            const int k = kind(rng);
            if (k == 0) {
                s.addObject(static_cast<int>(text.size()), TWStorage::type_pict, "pic");
                text.push_back(' ');
            } else if (k == 1) {
                add_rxn(s, static_cast<int>(text.size()), rxn(number++, "A+B", "C"));
                text.push_back(' ');
                text.push_back('\r');  // reactions sit on their own line
            }
        }
        s.setText(text);

        FakeGenerator g;
        // Gives g the storage's reactions by number, so g.generate yields the blocks the expected
        // text needs.
        s.extractChemRxns(g);
        std::string want;
        std::vector<int> origin;
        // A reaction character expands to its whole block, each output character of which records
        // the reaction's text position; every other character maps to itself.
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            auto it = s.objects().find(i);
            if (it != s.objects().end() && it->second->getType() == TWStorage::type_crxn) {
                const std::string b = g.generate(rxn_at(s, i).getNum());
                want += b;
                origin.insert(origin.end(), b.size(), i);
            } else {
                want.push_back(text[static_cast<std::size_t>(i)]);
                origin.push_back(i);
            }
        }
        OffsetMap map;
        ASSERT_EQ(s.getEquations(&map), want) << "round " << round;
        const int n = static_cast<int>(want.size());
        // x runs to n inclusive: past the end the start side maps to the text length, and at 0 the
        // end side maps to 0; inside a block the two sides bracket the reaction character.
        for (int x = 0; x <= n; ++x) {
            const int start = x < n ? origin[x] : static_cast<int>(text.size());
            const int end = x == 0 ? 0 : origin[x - 1] + 1;
            ASSERT_EQ(map(x, false), start) << "round " << round << " x " << x;
            ASSERT_EQ(map(x, true), end) << "round " << round << " x " << x;
        }
    }
}

TEST_F(TWStorageTest, StoredFormRoundTripAndItemOrder) {
    TWStorage s;
    // Eleven bytes: the picture on the blank at 2, the reaction on the blank at 9, and runs of 4,
    // 2 and 5 covering them all.
    s.setText("A\xe9 \rq = 2 \r");  // Mac Roman e-acute stays one byte
    s.addStyleRun(style(21, 12, face_bold), 4);
    s.addStyleRun(style(4, 9), 2);
    s.addStyleRun(style(21, 12, face_bold), 5);
    s.addObject(2, TWStorage::type_pict, std::string("\0PICT\xff", 6));
    add_rxn(s, 9, rxn(3, "2A", "B", 1.5f, 0.25f));
    FakeGenerator g;
    g.add(rxn(3, "2A", "B"));
    g.set_init("A", 4.0f);
    g.set_init("B", 0.5f);
    // Takes initial values for the storage's substances from g, here A at 4 and B at 0.5.
    s.insertInitConcs(g);

    const std::string bytes = stored(s);
    const TWStorage t = loaded(bytes);
    EXPECT_EQ(t.getText(), s.getText());
    ASSERT_EQ(t.runs().size(), 3u);
    EXPECT_EQ(t.style_count(), 2);
    EXPECT_EQ(t.runs()[0].style, t.runs()[2].style);  // equal styles share one entry
    EXPECT_EQ(t.style(t.runs()[0].style), style(21, 12, face_bold));
    EXPECT_EQ(t.style(t.runs()[1].style), style(4, 9));
    ASSERT_EQ(t.objects().size(), 2u);
    EXPECT_EQ(t.objects().at(2)->getHandle(), std::string("\0PICT\xff", 6));
    const chemrxn::rxn& r = rxn_at(t, 9);
    EXPECT_EQ(r.getNum(), 3);
    EXPECT_EQ(r.getLHS()->text(), "2A");
    EXPECT_EQ(r.getRHS()->text(), "B");
    EXPECT_EQ(r.getKf(), 1.5f);
    EXPECT_EQ(r.getKr(), 0.25f);
    ASSERT_EQ(t.initConcs().size(), 2u);
    EXPECT_EQ(t.initConcs()[0].name, "A");
    EXPECT_EQ(t.initConcs()[0].value, 4.0f);
    // Saving the loaded copy gives the same bytes, so the load kept everything and saving is
    // deterministic.
    EXPECT_EQ(stored(t), bytes);

    std::istringstream is(bytes);
    State::InStream in(is);
    std::map<int, int> pos;
    // Items are ordered by their positions in the stream's table of contents: text 0, style table
    // 4, runs 3, objects 1, then item 2.
    for (const auto& e : in.toc()) pos[e.id] = e.position;
    EXPECT_LT(pos[0], pos[4]);
    EXPECT_LT(pos[4], pos[3]);
    EXPECT_LT(pos[3], pos[1]);
    EXPECT_LT(pos[1], pos[2]);
}

TEST_F(TWStorageTest, PlainTextStoresOnlyTheText) {
    TWStorage s;
    s.setText("x = 1");
    // With no runs, objects or initial values, only the text item is written.
    std::istringstream is(stored(s));
    State::InStream in(is);
    EXPECT_EQ(in.count(), 1);
}

// A stored form written item by item, for loads the storage itself never writes.
struct Fixture {
    std::string text = "abcdef";
    std::vector<std::pair<int, int>> runs;     // (count, style index); index -99 leaves item 1 out
    std::vector<int> style_ids = {0};          // ids present in the style table
    std::vector<std::pair<int, int>> objects;  // (position, kind: 0 picture, 1 reaction, 2 bare)
    // Runs (3) are written before the style table (4), the reverse of the storage's own order in
    // the round-trip test; each nested stream is closed before its parent.
    std::string bytes() const {
        std::ostringstream os;
        State::OutStream o(os);
        o.writeString(0, text);
        {
            State::OutStream rs(o, 3);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                State::OutStream r(rs, static_cast<int>(i));
                r.writeInt(0, runs[i].first);
                if (runs[i].second != -99) r.writeInt(1, runs[i].second);
                r.close();
            }
            rs.close();
        }
        {
            State::OutStream st(o, 4);
            // Each style id gets size 10 + id, so entries can be told apart after loading.
            for (int id : style_ids) State::writeFontInfo(st, id, style(3, 10 + id));
            st.close();
        }
        {
            State::OutStream os1(o, 1);
            for (std::size_t i = 0; i < objects.size(); ++i) {
                State::OutStream ob(os1, static_cast<int>(i));
                ob.writeInt(0, objects[i].first);
                // A picture's handle is "pic" plus its item index, so a test can tell which of
                // several objects at one position survived.
                if (objects[i].second == 0) ob.writeString(1, "pic" + std::to_string(i));
                // A reaction gets number i + 1 and sides A and B, but no items 3 and 4.
                if (objects[i].second == 1) {
                    State::OutStream r(ob, 3);
                    r.writeInt(0, static_cast<int>(i) + 1);
                    r.writeString(1, "A");
                    r.writeString(2, "B");
                    r.close();
                }
                ob.close();
            }
            os1.close();
        }
        o.close();
        return os.str();
    }
};

// Returns the exception's text, or "no error", so cases can be compared as messages.
std::string load_error(const Fixture& f) {
    try {
        loaded(f.bytes());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(TWStorageTest, LoadRefusesBadStyleIndexes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> runs;
        std::vector<int> style_ids;
        const char* want;
    };
    // Index 1 with ids 0 and 5 names an entry the table lacks, which is expected to be reported as
    // missing style info rather than as an invalid index.
    const Case cases[] = {
        {"index -1", {{3, -1}}, {0}, "invalid style index"},
        {"index absent", {{3, -99}}, {0}, "invalid style index"},
        {"index equal to the table size", {{3, 1}}, {0}, "invalid style index"},
        {"hole in the table", {{3, 1}}, {0, 5}, "missing style info"},
        {"valid", {{3, 0}, {3, 1}}, {0, 1}, "no error"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.runs = c.runs;
        f.style_ids = c.style_ids;
        EXPECT_EQ(load_error(f), c.want) << c.name;
    }
}

TEST_F(TWStorageTest, LoadClampsRunsAndDropsObjectsOutsideTheText) {
    Fixture f;
    f.text = "abcdef";
    // The text has 6 characters. Expected counts: -5 clamps to 0, 4 stays, 100 clamps to the 2
    // left, and 3 gets 0 since nothing is left.
    f.runs = {{-5, 0}, {4, 0}, {100, 0}, {3, 0}};
    // Positions -1, 6 and 1000000 fall outside the text, the reaction at 2 follows a picture
    // already there, and the object at 3 has a position only. Only item 3 (the picture at 2) and
    // item 5 (the reaction at 5) are expected to remain.
    f.objects = {{-1, 0}, {6, 0}, {1000000, 1}, {2, 0}, {2, 1}, {5, 1}, {3, 2}};
    const TWStorage t = loaded(f.bytes());
    ASSERT_EQ(t.runs().size(), 4u);
    EXPECT_EQ(t.runs()[0].count, 0);
    EXPECT_EQ(t.runs()[1].count, 4);
    EXPECT_EQ(t.runs()[2].count, 2);
    EXPECT_EQ(t.runs()[3].count, 0);
    ASSERT_EQ(t.objects().size(), 2u);
    EXPECT_EQ(t.objects().at(2)->getType(), TWStorage::type_pict);  // the first one at 2 stays
    EXPECT_EQ(t.objects().at(2)->getHandle(), "pic3");
    const chemrxn::rxn& r = rxn_at(t, 5);
    EXPECT_EQ(r.getKf(), 1.0f);  // stored without items 3 and 4
    EXPECT_EQ(r.getKr(), 1.0f);
    // Item 5's number is 5 + 1.
    EXPECT_EQ(r.getNum(), 6);
}

TEST_F(TWStorageTest, DamagedStoredFormsFailCleanly) {
    TWStorage s;
    s.setText("A \rB");
    s.addStyleRun(style(21, 12), 4);
    s.addObject(1, TWStorage::type_pict, "pic");
    add_rxn(s, 2, rxn(1, "A", "B"));
    const std::string good = stored(s);
    // Every prefix of a good form must either load or throw.
    for (std::size_t n = 0; n < good.size(); ++n) {
        try {
            loaded(good.substr(0, n));
        } catch (const std::exception&) {
        }
    }
    // Each single flipped bit must likewise either throw or give a storage whose objects all lie
    // inside its text.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            std::string b = good;
            b[i] = static_cast<char>(b[i] ^ (1 << bit));
            try {
                const TWStorage t = loaded(b);
                for (const auto& [pos, obj] : t.objects())
                    EXPECT_LT(pos, static_cast<int>(t.getText().size()));
            } catch (const std::exception&) {
            }
        }
}

TEST_F(TWStorageTest, CopiesShareObjectsAndOwnTheirStyles) {
    auto a = std::make_unique<TWStorage>();
    a->setText("xy ");
    a->addStyleRun(style(20, 10), 3);
    a->addObject(2, TWStorage::type_pict, "p");
    TWStorage b = *a;
    // The copy shares each object with its source, counted by refs.
    EXPECT_EQ(b.objects().at(2).get(), a->objects().at(2).get());
    EXPECT_EQ(b.objects().at(2).refs(), 2);
    a.reset();
    // After the source is destroyed the copy's runs still read back, so the copy holds its own
    // style table.
    TWStorage::StyleRunEnum e(b);
    TextStyle t;
    // nextStyleRun returns the run's length and fills t, then -1 once no runs are left.
    EXPECT_EQ(e.nextStyleRun(t), 3);
    EXPECT_EQ(t, style(20, 10));
    EXPECT_EQ(e.nextStyleRun(t), -1);
    // With a gone, the shared count falls to 1.
    EXPECT_EQ(b.objects().at(2).refs(), 1);
}

TEST_F(TWStorageTest, ExchangeRecords) {
    const chemrxn::rxn r = rxn(7, "2A+B", "C", 3.0f, 0.125f);
    const std::string h = TWStorage::ChemRxn(r).getHandle();
    // Twenty header bytes, then the left side text (4 bytes) and the right side text (1 byte) back
    // to back.
    ASSERT_EQ(h.size(), 20u + 4u + 1u);
    // Big-endian 32-bit values: number 7, then the side lengths 4 and 1.
    EXPECT_EQ(h.substr(0, 12), std::string("\0\0\0\x07\0\0\0\x04\0\0\0\x01", 12));
    EXPECT_EQ(h.substr(12, 4), std::string("\x40\x40\0\0", 4));  // 3.0f big-endian
    EXPECT_EQ(h.substr(20), "2A+BC");
    TWStorage s;
    s.setText("   ");
    s.addObject(0, TWStorage::type_crxn, h);
    s.addObject(1, TWStorage::type_crxn, h.substr(0, h.size() - 1));  // malformed: ignored
    s.addObject(2, 0x54455854, "TEXT");                               // other type: ignored
    s.addObject(0, TWStorage::type_pict, "p");                        // position taken: ignored
    ASSERT_EQ(s.objects().size(), 1u);
    EXPECT_EQ(rxn_at(s, 0).getLHS()->text(), "2A+B");
    EXPECT_EQ(rxn_at(s, 0).getKr(), 0.125f);
    // Enum walks the objects and reports each one's position through pos; the reaction at 0 is the
    // only one.
    TWStorage::Enum en(s);
    ASSERT_TRUE(en.hasObject());
    int pos = -1;
    EXPECT_EQ(en.nextObject(pos)->getType(), TWStorage::type_crxn);
    EXPECT_EQ(pos, 0);
    EXPECT_FALSE(en.hasObject());
}

TEST_F(TWStorageTest, InsertReactionsRemovesAddsAndReplaces) {
    TWStorage s;
    // reaction 1 at 0, text, reaction 2 at 5 followed by CR, reaction 3 at 8 at the end.
    s.setText(" \rk1\r \rx ");
    s.addStyleRun(style(3, 10), 9);
    add_rxn(s, 0, rxn(1, "A", "B"));
    add_rxn(s, 5, rxn(2, "B", "C"));
    add_rxn(s, 8, rxn(3, "C", "D"));
    // The picture sits on the x at 7, between reactions 2 and 3.
    s.addObject(7, TWStorage::type_pict, "p");

    FakeGenerator g;
    g.add(rxn(1, "A", "B", 9.0f));  // changed
    g.add(rxn(3, "C", "D"));
    g.add(rxn(4, "D", "E"));  // new
    g.set_init("E", 2.0f);
    // reaction 2 is gone: its placeholder and the CR after it go (two characters)
    s.insertChemRxns(g);
    // Reaction 1 is replaced in place and reaction 2 is removed with its CR. The picture then
    // moves from 7 to 5 and reaction 3 from 8 to 6, and reaction 4 is appended at 7 with a CR at
    // 8.
    EXPECT_EQ(s.getText(), " \rk1\rx  \r");
    ASSERT_EQ(s.objects().size(), 4u);
    EXPECT_EQ(rxn_at(s, 0).getKf(), 9.0f);
    EXPECT_EQ(s.objects().at(5)->getType(), TWStorage::type_pict);
    EXPECT_EQ(rxn_at(s, 6).getNum(), 3);
    EXPECT_EQ(rxn_at(s, 7).getNum(), 4);  // after reaction 3, a blank and a CR
    ASSERT_EQ(s.runs().size(), 1u);
    // The single run now covers the whole edited text, 9 characters.
    EXPECT_EQ(s.runs()[0].count, static_cast<int>(s.getText().size()));
    std::map<std::string, float> inits;
    for (const auto& c : s.initConcs()) inits[c.name] = c.value;
    EXPECT_EQ(inits.size(), 5u);  // A to E, from the generator
    EXPECT_EQ(inits["E"], 2.0f);
}

TEST_F(TWStorageTest, InsertReactionsIntoEmptyText) {
    TWStorage s;
    FakeGenerator g;
    g.add(rxn(1, "A", "B"));
    g.add(rxn(2, "B", "C"));
    s.insertChemRxns(g);
    // Each new reaction becomes a blank plus a CR, so reaction 1 lands at 0 and reaction 2 at 2.
    EXPECT_EQ(s.getText(), " \r \r");
    EXPECT_EQ(rxn_at(s, 0).getNum(), 1);
    EXPECT_EQ(rxn_at(s, 2).getNum(), 2);
}

TEST_F(TWStorageTest, ReplacedReactionsDoNotChangeCopies) {
    TWStorage s;
    s.setText(" ");
    add_rxn(s, 0, rxn(1, "A", "B", 1.0f));
    // The copy shares the reaction object; insertChemRxns is expected to put in a new object
    // rather than change the shared one.
    const TWStorage copy = s;
    FakeGenerator g;
    g.add(rxn(1, "A", "B", 5.0f));
    s.insertChemRxns(g);
    EXPECT_EQ(rxn_at(s, 0).getKf(), 5.0f);
    EXPECT_EQ(rxn_at(copy, 0).getKf(), 1.0f);
}

TEST_F(TWStorageTest, ExtractGivesReactionsAndKnownInitialConcentrations) {
    TWStorage s;
    s.setText("  ");
    add_rxn(s, 1, rxn(2, "X", "Y"));
    add_rxn(s, 0, rxn(1, "Y", "Z"));
    FakeGenerator src;
    src.add(rxn(1, "Y", "Z"));
    src.add(rxn(5, "W", "Y"));
    // Set as lowercase y; the test expects it to apply to substance Y.
    src.set_init("y", 3.0f);
    src.set_init("W", 7.0f);
    s.insertInitConcs(src);  // W is not a substance of the storage's reactions
    // Three entries are kept: the storage's substances X, Y and Z.
    ASSERT_EQ(s.initConcs().size(), 3u);
    FakeGenerator g;
    s.extractChemRxns(g);
    // Both of the storage's reactions are handed over, with initial values only for its own
    // substances.
    EXPECT_EQ(g.rxns.size(), 2u);
    EXPECT_EQ(g.get_init("Y"), 3.0f);
    EXPECT_EQ(g.inits.count("W"), 0u);
    // getEquations still succeeds with the fake generator from the factory.
    EXPECT_NO_THROW(s.getEquations(nullptr));
}

TEST_F(TWStorageTest, AdjustOffsets) {
    TWStorage s;
    s.setText("0123456789");
    s.addObject(2, TWStorage::type_pict, "a");
    s.addObject(5, TWStorage::type_pict, "b");
    // The object at 5 moves to 7 and the one at 2, below the shift point, stays.
    s.adjust_offsets(3, 2);
    EXPECT_EQ(s.objects().count(7), 1u);
    EXPECT_EQ(s.objects().count(2), 1u);
    try {
        s.adjust_offsets(7, -5);  // would land on 2
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TWStorage map has been corrupted!");
    }
    EXPECT_EQ(s.objects().count(7), 1u);  // unchanged
}

}  // namespace
}  // namespace tolvane
