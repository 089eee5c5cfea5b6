/*
 * These tests cover reading of old-format models: parsing 'styl' resources into runs and a first
 * style, recognising the current file header, and read_legacy_model. read_legacy_model takes the
 * text from the data file and the style, saved state and stationery flag from an AppleDouble
 * sidecar's resource fork. The LegacyFile fixture gives each test a fresh temporary directory and
 * deletes it afterwards. A missing or unreadable sidecar, or a STAT of an unknown version, leaves
 * just the text and whatever else still parses, while a missing model file throws.
 */
#include "storage/legacy_model.h"

#include "platform/files/appledouble.h"
#include "platform/files/resfork.h"
#include "tests/support/oldfile_writer.h"
#include "tests/support/stat_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using files::four_cc;
using oldfile::BE;

// A 'styl' resource with the given runs (start, font, face, size, red).
std::string styl(std::initializer_list<std::tuple<int, int, int, int, int>> runs, int count = -1) {
    // Everything is written big-endian. A count of -1 means one record per run, and any other
    // count is written as given so that tests can make the header disagree with the records.
    BE b;
    b.i16(count >= 0 ? count : static_cast<int>(runs.size()));
    // Each record is 20 bytes: start, two fixed halves, font, face, a pad byte, size, then red and
    // the fixed green 0x1111 and blue 0x2222.
    for (auto [start, font, face, size, red] : runs)
        b.u32(static_cast<std::uint32_t>(start))
            .i16(12)
            .i16(9)
            .i16(font)
            .u8(static_cast<unsigned>(face))
            .u8(0)
            .i16(size)
            .u16(static_cast<unsigned>(red))
            .u16(0x1111)
            .u16(0x2222);
    return b.b;
}

TEST(Styl, RunsAndFirstStyle) {
    const std::string s = styl({{0, 4, face_bold, 9, 0xffff}, {10, 21, 0, 12, 0}});
    const auto runs = parse_styl(s);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].start, 10);
    EXPECT_EQ(runs[1].style.font, 21);
    const auto first = styl_first_style(s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->font, 4);
    EXPECT_EQ(first->face, face_bold);
    EXPECT_EQ(first->size, 9);
    EXPECT_EQ(first->color, (RGBColor{0xffff, 0x1111, 0x2222}));
}

// A count of 0xffff reads as -1 and yields nothing. A count larger than the records present keeps
// only the complete records. A record missing its last byte, or a buffer shorter than a count plus
// one record, yields no runs.
TEST(Styl, ShortOrEmptyResources) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t runs;
        bool first;
    };
    const std::string one = styl({{0, 4, 0, 9, 0}});
    const Case cases[] = {
        {"empty", "", 0, false},
        {"three bytes", one.substr(0, 3), 0, false},
        {"no runs", styl({}, 0), 0, false},
        {"negative count", styl({{0, 4, 0, 9, 0}}, 0xffff), 0, false},
        {"count past the records", styl({{0, 4, 0, 9, 0}}, 40), 1, true},
        {"record cut short", one.substr(0, one.size() - 1), 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_styl(c.bytes).size(), c.runs) << c.name;
        EXPECT_EQ(styl_first_style(c.bytes).has_value(), c.first) << c.name;
    }
}

TEST(ModelHeader, RecognisesCurrentFiles) {
    // A header is a 0x01 byte followed by twelve letters, 13 bytes in all. Dropping the last
    // letter is enough to fail the check.
    EXPECT_TRUE(has_model_header(std::string("\x01TolvaneModel", 13) + "rest"));
    EXPECT_FALSE(has_model_header(std::string("\x01TolvaneMode", 12)));
    EXPECT_FALSE(has_model_header("x = 1\r"));
}

class LegacyFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrent runs of the test binary from sharing a
        // directory.
        dir = fs::temp_directory_path() / ("tolvane_legacy_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const fs::path& p, const std::string& bytes) {
        std::ofstream f(p, std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::path dir;
};

TEST_F(LegacyFile, TextStyleAndStateFromTheSidecar) {
    const fs::path model = dir / "Old Model";
    // The non-ASCII bytes must come back exactly as written, with no conversion.
    const std::string text = "k = 2\rd/dt(x) = -k*x\r\xa5 note \xe9\r";  // Mac Roman bytes
    write(model, text);
    oldfile::StatModel m;
    m.flags = 3;
    m.strings = {"k"};
    m.changed = {{0, 4.0}};
    const std::string fork = oldfile::resource_fork({
        {{four_cc("styl"), 128}, styl({{0, 22, 0, 10, 0}})},
        {{four_cc("STAT"), 128}, oldfile::stat_resource(6, m)},
    });
    // The sidecar sits at files::sidecar_path of the model, and its resource fork holds both
    // resources under id 128.
    write(files::sidecar_path(model), oldfile::apple_double(fork, 0x0800));

    const LegacyModel lm = read_legacy_model(model);
    EXPECT_EQ(lm.text, text);
    ASSERT_TRUE(lm.style);
    EXPECT_EQ(lm.style->font, 22);
    EXPECT_EQ(lm.style->size, 10);
    ASSERT_TRUE(lm.state);
    EXPECT_TRUE(lm.state->parameters_open);
    // A STAT written as version 6 must convert to the same state as the same model written as
    // version 10.
    EXPECT_EQ(lm.state->state, oldstate_convert(oldfile::stat_resource(10, m))->state);
    EXPECT_TRUE(lm.stationery);
}

TEST_F(LegacyFile, MissingOrDamagedSidecarLeavesTheText) {
    const fs::path model = dir / "m";
    write(model, "x = 1");
    LegacyModel lm = read_legacy_model(model);
    EXPECT_EQ(lm.text, "x = 1");
    EXPECT_FALSE(lm.style);
    EXPECT_FALSE(lm.state);
    EXPECT_FALSE(lm.stationery);

    // A sidecar that does not parse still leaves the text intact and sets no state.
    write(files::sidecar_path(model), "not an AppleDouble file at all....");
    lm = read_legacy_model(model);
    EXPECT_EQ(lm.text, "x = 1");
    EXPECT_FALSE(lm.state);

    // A valid sidecar whose 'STAT' is of an unknown version: text and style only.
    oldfile::StatModel m;
    std::string stat = oldfile::stat_resource(10, m);
    stat[1] = 12;
    write(
        files::sidecar_path(model),
        oldfile::apple_double(oldfile::resource_fork(
            {{{four_cc("STAT"), 128}, stat}, {{four_cc("styl"), 128}, styl({{0, 3, 0, 9, 0}})}})));
    lm = read_legacy_model(model);
    EXPECT_FALSE(lm.state);
    ASSERT_TRUE(lm.style);
    EXPECT_EQ(lm.style->font, 3);

    // A missing model file throws, unlike a missing sidecar.
    EXPECT_THROW(read_legacy_model(dir / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace tolvane
