/*
 * Tests TempFolder, which names each file in its folder by its number and can write, take or
 * remember files. Take hands back a file's text once and then gives nullopt. RemoveMade deletes
 * the files the folder wrote or was told to Remember. It keeps a symlink found at a remembered
 * name, a file recreated after Take, and anything else in the folder.
 */
#include "flowchart_link/temp_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/flowchart_link/link_fixture.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;
using flowchart::TempFolder;

TEST(TempFolder, FilesAreNamedByTheirNumber) {
    TempDir dir;
    TempFolder t(dir.path / "flowchart");
    EXPECT_EQ(t.PathOf(12), t.path() / "12");
    // Negative numbers keep their sign in the name, so -1 becomes "-1".
    EXPECT_EQ(t.PathOf(-1), t.path() / "-1");
    ASSERT_TRUE(t.Write(12, "a = 1\r"));
    std::ifstream in(t.PathOf(12));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "a = 1\r");
    EXPECT_EQ(t.Take(12), std::optional<std::string>("a = 1\r"));
    // The text comes out only once; a second Take of the same number gives nullopt.
    EXPECT_EQ(t.Take(12), std::nullopt);
}

TEST(TempFolder, CleanUpRemovesOnlyWhatTheLinkMade) {
    TempDir dir;
    TempFolder t(dir.path / "t");
    ASSERT_TRUE(t.Write(1, "made"));
    t.Remember(2);  // asked of the editor
    std::ofstream(t.PathOf(2)) << "written by the editor";
    t.Remember(3);  // asked, but a link came instead
    std::ofstream(dir.path / "target") << "target";
    // The test checks below that the link survives and that its target is untouched, so removal
    // does not follow links.
    fs::create_symlink(dir.path / "target", t.PathOf(3));
    ASSERT_TRUE(t.Write(4, "made, then taken back"));
    ASSERT_TRUE(t.Take(4));
    std::ofstream(t.PathOf(4)) << "a later file of the same name, not ours";
    std::ofstream(t.PathOf(7)) << "not ours";
    std::ofstream(t.path() / "notes") << "not ours";
    t.RemoveMade();
    EXPECT_FALSE(fs::exists(t.PathOf(1)));
    EXPECT_FALSE(fs::exists(t.PathOf(2)));
    EXPECT_TRUE(fs::is_symlink(t.PathOf(3)));
    EXPECT_TRUE(fs::exists(dir.path / "target"));
    EXPECT_TRUE(fs::exists(t.PathOf(4)));
    EXPECT_TRUE(fs::exists(t.PathOf(7)));
    EXPECT_TRUE(fs::exists(t.path() / "notes"));
}

}  // namespace
}  // namespace tolvane::testing
