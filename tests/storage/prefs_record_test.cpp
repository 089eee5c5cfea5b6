/*
 * Tests the preferences record PREFS: its defaults, a save and load round trip through a folder,
 * and the fallback that load takes from the current tagged file to the older tagged file to the
 * fixed-size big-endian record when newer files are missing. It also covers the edge cases of
 * reading the record and the tagged stream. `changed` builds a record whose fields differ from the
 * defaults. `expect_same` compares two records by the bytes `write` produces for each, so every
 * field that `write` covers is compared without naming it.
 */
#include "storage/prefs_record.h"

#include "storage/state_stream.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

TEST(Prefs, AFreshRecordHoldsTheDefaults) {
    const PREFS p;
    EXPECT_EQ(p.general, 37);
    EXPECT_EQ(p.graph, 424);
    EXPECT_EQ(p.hidden_buttons, 0);
    EXPECT_EQ(p.text_style.font, 1);
    EXPECT_EQ(p.text_style.size, 12);
    EXPECT_EQ(p.text_style.face, 0);
    EXPECT_EQ(p.help_bounds, Rect{});
    EXPECT_EQ(p.icon_folder, "");
    EXPECT_EQ(p.graph_back, (RGBColor{52428, 52428, 52428}));
    EXPECT_EQ(p.table_back, (RGBColor{65535, 65535, 52428}));
    EXPECT_EQ(p.print_left, 1.0f);
    EXPECT_EQ(p.print_top, 1.0f);
    EXPECT_EQ(p.print_width, 6.5f);
    EXPECT_EQ(p.print_height, 4.0f);
    EXPECT_FALSE(p.print_cm);
    EXPECT_EQ(p.fc_option, 1);
    EXPECT_EQ(p.fc_grid, 30);
    EXPECT_EQ(p.fc_distance, 10);
    EXPECT_FALSE(p.fc_19);
    EXPECT_TRUE(p.fc_20 && p.fc_21 && p.fc_22 && p.fc_25);
    EXPECT_FALSE(p.print_settings);
}

// Gives most fields values other than their defaults, so a round trip that lost one would show in
// `expect_same`. `fc_21` and `text_style.face` keep their defaults.
PREFS changed() {
    PREFS p;
    p.general = 0x11;
    p.graph = 5;
    p.hidden_buttons = 0x30;
    p.text_style.font = 21;
    p.text_style.size = 9;
    p.help_bounds = Rect{10, 20, 300, 400};
    p.icon_folder = "Mine";
    p.graph_back = RGBColor{1, 2, 3};
    p.table_back = RGBColor{4, 5, 6};
    p.print_left = 2.5f;
    p.print_top = 0.5f;
    p.print_width = 15;
    p.print_height = 10;
    p.print_cm = true;
    p.fc_option = 2;
    p.fc_grid = 12;
    p.fc_distance = 3;
    p.fc_19 = true;
    p.fc_20 = false;
    p.fc_22 = false;
    p.fc_25 = true;
    // The length constructor keeps the two leading bytes, the first of them a nul; a plain `const
    // char*` would stop at that nul and give an empty string.
    p.print_settings = std::string("\x00\x01settings", 10);
    return p;
}

// Compares the serialized bytes rather than the fields, so a field that `write` covers but this
// test does not name is still checked.
void expect_same(const PREFS& a, const PREFS& b) {
    std::ostringstream x, y;
    a.write(x);
    b.write(y);
    EXPECT_EQ(x.str(), y.str());
}

TEST(Prefs, SaveAndLoadGiveBackEveryField) {
    TempFolder t;
    const PREFS p = changed();
    // The target folder does not exist yet, so `save` has to create it; `load` then reports that
    // the current file was read.
    p.save(t.path / "new folder");
    PREFS back;
    EXPECT_EQ(back.load(t.path / "new folder"), PREFS::Source::current);
    expect_same(back, p);
    EXPECT_EQ(back.text_style.font, 21);
    EXPECT_EQ(back.print_settings, p.print_settings);
}

TEST(Prefs, TheFallbackChainReadsTheNewestFileThatExists) {
    TempFolder t;
    PREFS none;
    // An empty folder holds none of the three files: `load` reports `none` and leaves every field
    // at its default.
    EXPECT_EQ(none.load(t.path), PREFS::Source::none);
    expect_same(none, PREFS());

    // The oldest form: a 156-byte big-endian record.
    std::string rec(prefs_record_size, '\0');
    // The record is all zero bytes except the offsets set here, so every other field reads as zero
    // from the record.
    rec[5] = 0x21;
    const float left = 0.75f;
    std::uint32_t bits;
    std::memcpy(&bits, &left, 4);
    // Stores the float's bits most significant byte first at offsets 6 to 9, which is the
    // big-endian layout the record uses.
    for (int i = 0; i < 4; ++i) rec[6 + i] = static_cast<char>(bits >> (24 - 8 * i));
    rec[22] = 1;
    rec[25] = 20;  // Times
    rec[29] = 14;
    // Bytes 36 and 37 are read big-endian: 0x01, 0x02 give `graph` 0x0102, which the assertion
    // below checks.
    rec[36] = 0x01, rec[37] = 0x02;
    rec[39] = 5, rec[41] = 6, rec[43] = 100, rec[45] = 120;  // top, left, bottom, right
    // Only the low four bits of the last of these four bytes are clear; the test expects this to
    // read back as `hidden_buttons` 0x0F.
    rec[142] = '\xFF', rec[143] = '\xFF', rec[144] = '\xFF', rec[145] = '\xF0';
    t.write(prefs_record_file_name, rec);
    PREFS r;
    EXPECT_EQ(r.load(t.path), PREFS::Source::record);
    EXPECT_EQ(r.general, 0x21);
    EXPECT_EQ(r.print_left, 0.75f);
    EXPECT_TRUE(r.print_cm);
    EXPECT_EQ(r.text_style.font, 20);
    EXPECT_EQ(r.text_style.size, 14);
    EXPECT_EQ(r.graph, 0x0102);
    EXPECT_EQ(r.help_bounds, (Rect{5, 6, 100, 120}));
    EXPECT_EQ(r.hidden_buttons, 0x0F);

    // The older tagged file wins over the record, the current one over both.
    PREFS older = changed();
    // `graph` is changed so the test can tell which file was read: 77 comes only from the older
    // file, and 5 only from the current one.
    older.graph = 77;
    std::ostringstream os;
    older.write(os);
    t.write(prefs_older_file_name, os.str());
    PREFS o;
    EXPECT_EQ(o.load(t.path), PREFS::Source::older);
    EXPECT_EQ(o.graph, 77);
    // Saving adds the current file next to the older file and the record, and that current file is
    // then the one that `load` reads.
    changed().save(t.path);
    PREFS c;
    EXPECT_EQ(c.load(t.path), PREFS::Source::current);
    EXPECT_EQ(c.graph, 5);
}

TEST(Prefs, RecordEdgeCases) {
    struct Row {
        const char* name;
        std::size_t size;
        int family;
        int expectFamily, expectSize;
    };
    // With family 999 the record's size byte is ignored too: both font and size keep their
    // defaults, 1 and 12. A record one byte short is not read at all.
    const Row rows[] = {
        {"unknown font keeps the default", prefs_record_size, 999, 1, 12},
        {"short record changes nothing", prefs_record_size - 1, 20, 1, 12},
        {"known font is taken with its size", prefs_record_size, 22, 22, 10},
    };
    for (const Row& row : rows) {
        std::string rec(row.size, '\0');
        // The family code is written big-endian at offsets 24 and 25, and offset 29 holds the size
        // of 10 that a known family takes with it.
        rec[24] = static_cast<char>(row.family >> 8);
        rec[25] = static_cast<char>(row.family & 0xFF);
        rec[29] = 10;
        PREFS p;
        p.read_record(rec);
        EXPECT_EQ(p.text_style.font, row.expectFamily) << row.name;
        EXPECT_EQ(p.text_style.size, row.expectSize) << row.name;
    }
}

TEST(Prefs, MissingItem25TakesItem22AndAnUnknownFontKeepsTheCurrentOne) {
    std::ostringstream os;
    State::OutStream s(os);
    s.writeBool(22, false);
    s.writeString(3, "No Such Family");
    s.writeInt(4, 18);
    s.close();
    PREFS p;
    std::istringstream is(os.str());
    // Item 25 is absent, so it takes the value just read for item 22, which is false. The unknown
    // family name leaves the font at 1, but the size from item 4 is still applied.
    p.read(is);
    EXPECT_FALSE(p.fc_22);
    EXPECT_FALSE(p.fc_25);
    EXPECT_EQ(p.text_style.font, 1);
    EXPECT_EQ(p.text_style.size, 18);
}

// An item of the wrong type stops the read: what came before it is kept, the rest stays.
TEST(Prefs, ADamagedStreamKeepsTheValuesReadBeforeTheDamage) {
    std::ostringstream os;
    State::OutStream s(os);
    s.writeInt(0, 1);
    s.writeInt(1, 99);
    s.writeDouble(2, 1.0);  // should be an int
    s.writeInt(4, 30);
    s.close();
    PREFS p;
    std::istringstream is(os.str());
    // The reader throws when it meets item 2 as a double. The items before it have already been
    // stored, so `general` and `graph` hold the new values, and item 4 after it is never reached.
    EXPECT_THROW(p.read(is), std::runtime_error);
    EXPECT_EQ(p.general, 1);
    EXPECT_EQ(p.graph, 99);
    EXPECT_EQ(p.text_style.size, 12);
}

TEST(Prefs, ACutFileFailsWithAStreamError) {
    TempFolder t;
    std::ostringstream os;
    changed().write(os);
    // Only the first half of the bytes is kept, so the trailer at the end is lost, and `load` must
    // throw instead of returning defaults.
    t.write(prefs_file_name, os.str().substr(0, os.str().size() / 2));
    PREFS p;
    EXPECT_ANY_THROW(p.load(t.path));
}

}  // namespace
}  // namespace tolvane
