/*
 * Tests how resource forks, AppleDouble sidecars and plain files are read, using byte images built
 * by the oldfile writer. A resource fork is looked up by four-character type and signed id, and an
 * absent resource tests false. Each "damaged" test starts from a good image, overwrites one field
 * or cuts the bytes short, and expects files::FormatError. The sidecar tests also write real files
 * in a per-process temporary folder and remove it at the end.
 */
#include "platform/files/appledouble.h"
#include "platform/files/resfork.h"

#include "tests/support/oldfile_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tolvane {
namespace {

using files::four_cc;
using oldfile::BE;

// The cases cover a negative id, data with an embedded NUL (hence the explicit length 11), and
// empty data, which must come back as "" and not as absent.
TEST(ResourceFork, FindsEachResourceByTypeAndId) {
    const std::string fork = oldfile::resource_fork({
        {{four_cc("styl"), 128}, "style bytes"},
        {{four_cc("STAT"), 128}, std::string("state\0bytes", 11)},
        {{four_cc("STAT"), -3}, "other"},
        {{four_cc("TEXT"), 128}, ""},
    });
    files::ResourceFork rf(fork);
    EXPECT_EQ(rf.size(), 4u);
    EXPECT_EQ(rf.get(four_cc("styl"), 128), "style bytes");
    EXPECT_EQ(rf.get(four_cc("STAT"), 128), std::string("state\0bytes", 11));
    EXPECT_EQ(rf.get(four_cc("STAT"), -3), "other");
    EXPECT_EQ(rf.get(four_cc("TEXT"), 128), "");
    EXPECT_FALSE(rf.get(four_cc("styl"), 129));
    EXPECT_FALSE(rf.get(four_cc("PICT"), 128));
}

// Zero bytes is taken as a fork with no resources rather than a format error.
TEST(ResourceFork, EmptyForkHasNoResources) {
    files::ResourceFork rf("");
    EXPECT_EQ(rf.size(), 0u);
    EXPECT_FALSE(rf.get(four_cc("STAT"), 128));
}

TEST(ResourceFork, DamagedMapsAreRefused) {
    const std::string good = oldfile::resource_fork({{{four_cc("STAT"), 128}, "abcdef"}});
    // The map starts after the 256-byte area before the data, the 4-byte length prefix of the one
    // resource, and its 6 data bytes "abcdef".
    const std::uint32_t map_off = 256 + 4 + 6;
    struct Case {
        const char* name;
        std::size_t at;  // offset of a 16-bit field to overwrite
        unsigned value;
    };
    // Each case writes one 16-bit value at an offset into the header or the map, so that a length,
    // count or offset points past what the image holds.
    const Case cases[] = {
        {"map length too small", 14, 0},
        {"data length past the end", 8, 0x7fff},
        {"type list offset past the map", map_off + 24, 0xfff0},
        {"too many types", map_off + 28, 0x0100},
        {"too many references", map_off + 28 + 2 + 4, 0x0fff},
        {"reference list past the map", map_off + 28 + 2 + 6, 0x7000},
        {"data offset past the data", map_off + 28 + 10 + 4 + 1, 0x1000},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        oldfile::put16(bad, c.at, c.value);
        EXPECT_THROW(files::ResourceFork{bad}, files::FormatError) << c.name;
    }
    std::string bad_len = good;
    // Writing 0x0100 into the high half of the 4-byte length at offset 256 turns 6 into
    // 0x01000006, far past the end of the fork.
    oldfile::put16(bad_len, 256, 0x0100);  // resource length 0x01000006
    EXPECT_THROW(files::ResourceFork{bad_len}, files::FormatError) << "resource length";
    // Every prefix of the good image must either parse and answer get() or throw FormatError; any
    // other exception fails the test.
    for (std::size_t n = 1; n < good.size(); ++n) {
        try {
            files::ResourceFork rf(good.substr(0, n));
            rf.get(four_cc("STAT"), 128);
        } catch (const files::FormatError&) {
        }
    }
}

TEST(AppleDouble, EntriesAndFinderFlags) {
    const std::string fork = oldfile::resource_fork({{{four_cc("STAT"), 128}, "x"}});
    // The second argument becomes the Finder flags of a Finder info entry: 0x0800 reads back as
    // finder_flag_stationery.
    const files::AppleDouble ad = files::parse_apple_double(oldfile::apple_double(fork, 0x0800));
    ASSERT_TRUE(ad.resource_fork);
    EXPECT_EQ(*ad.resource_fork, fork);
    ASSERT_TRUE(ad.finder_info);
    EXPECT_EQ(files::finder_flags(*ad.finder_info), files::finder_flag_stationery);

    // Without flags the sidecar has no Finder info entry, and flags of an empty Finder info are 0.
    const files::AppleDouble plain = files::parse_apple_double(oldfile::apple_double(fork));
    EXPECT_FALSE(plain.finder_info);
    EXPECT_EQ(files::finder_flags(""), 0);
}

// Entry descriptors start at byte 26, 12 bytes each, so 26 + 12 + 8 + 2 falls inside the second
// descriptor's length field. A 25-byte prefix is one byte short of the first descriptor, and 200
// written at byte 24 claims more descriptors than the image holds.
TEST(AppleDouble, DamagedSidecarsAreRefused) {
    const std::string good = oldfile::apple_double("fork bytes", 0);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string bad_magic = good;
    bad_magic[3] = 0x00;  // AppleSingle
    std::string bad_version = good;
    bad_version[5] = 0x03;
    std::string many = good;
    oldfile::put16(many, 24, 200);
    std::string long_entry = good;
    long_entry[26 + 12 + 8 + 2] = 0x7f;  // second entry's length
    const Case cases[] = {
        {"short header", good.substr(0, 25)}, {"wrong magic", bad_magic},
        {"wrong version", bad_version},       {"descriptors past the end", many},
        {"entry past the end", long_entry},   {"truncated entry", good.substr(0, good.size() - 1)},
    };
    for (const Case& c : cases)
        EXPECT_THROW(files::parse_apple_double(c.bytes), files::FormatError) << c.name;
}

// The sidecar name is the file name with "._" in front, in the same folder, also for a path
// without a folder.
TEST(AppleDouble, SidecarNextToTheFile) {
    EXPECT_EQ(files::sidecar_path("/a/b/model one"), std::filesystem::path("/a/b/._model one"));
    EXPECT_EQ(files::sidecar_path("model"), std::filesystem::path("._model"));

    // The folder name carries the process id, so concurrent runs of the test use different
    // folders.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tolvane_files_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "m";
    std::ofstream(file) << "text";
    // With no sidecar on disk, read_sidecar gives an empty result rather than throwing.
    EXPECT_FALSE(files::read_sidecar(file));
    {
        std::ofstream side(files::sidecar_path(file), std::ios::binary);
        const std::string ad = oldfile::apple_double("RF", 0);
        side.write(ad.data(), static_cast<std::streamsize>(ad.size()));
    }
    const auto ad = files::read_sidecar(file);
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->resource_fork, "RF");
    EXPECT_EQ(files::read_file(file), "text");
    // The file holds 4 bytes, so a second argument of 3 makes read_file throw, while a missing
    // file gives an empty result.
    EXPECT_THROW(files::read_file(file, 3), files::FormatError);
    EXPECT_FALSE(files::read_file(dir / "missing"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolvane
