/*
 * Tests the folder-scanning helpers on a scratch directory. As shown here, find_files with type
 * and creator 0 lists visible .tvm files in any letter case, sorted so that "C.TVM" comes before
 * "a.tvm". It leaves out hidden files, folders and symbolic links, appends names and optionally
 * paths, and yields nothing for a missing folder. Other type and creator pairs select other files.
 * find_prefixed_folders and find_folder never follow symbolic links.
 */
#include "app/dialogs/folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// A scratch folder removed at the end.
class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test's name so that no two tests share
        // one, and remove_all clears anything left by an earlier run.
        root = fs::temp_directory_path() /
               ("tolvane_folders_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void touch(const fs::path& p) { std::ofstream(root / p) << "x"; }
    fs::path root;
};

}  // namespace

TEST_F(FolderFixture, FindFilesListsVisibleModelsByName) {
    for (const char* f : {"b.tvm", "a.tvm", "C.TVM", ".hidden.tvm", "notes.txt", "plug.so", "tvm"})
        touch(f);
    fs::create_directory(root / "folder.tvm");
    fs::create_symlink(root / "a.tvm", root / "link.tvm");

    std::vector<std::string> names;
    std::vector<fs::path> paths;
    // "link.tvm" is a symbolic link to a listed file, yet it is left out, as are "folder.tvm" (a
    // folder) and the extensionless "tvm".
    find_files(root, 0, 0, names, &paths);
    EXPECT_EQ(names, (std::vector<std::string>{"C.TVM", "a.tvm", "b.tvm"}));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[1], root / "a.tvm");

    // By type and creator; names are appended to what the vector holds.
    std::vector<std::string> plugins{"kept"};
    find_files(root, FourCC("TLVN"), FourCC("shlb"), plugins);
    EXPECT_EQ(plugins, (std::vector<std::string>{"kept", "plug.so"}));
    std::vector<std::string> text;
    find_files(root, FourCC("ttxt"), FourCC("TEXT"), text);
    EXPECT_EQ(text, (std::vector<std::string>{"notes.txt"}));

    std::vector<std::string> none;
    find_files(root / "missing", 0, 0, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(FolderFixture, FolderScansNeverFollowLinks) {
    fs::create_directories(root / "b" / "inner");
    fs::create_directories(root / "a");
    touch("a/file.tvm");
    fs::create_directory_symlink(root, root / "a" / "loop");  // a link back up: a loop if followed
    fs::create_directory_symlink(root / "b", root / "c-link");
    std::vector<std::string> names;
    find_prefixed_folders(root, "", names);
    // With an empty prefix every real folder is listed, including the nested "inner"; the "loop"
    // and "c-link" links are skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "inner"}));

    EXPECT_EQ(find_folder(root, "b"), root / "b");
    // An empty path means not found: this covers a link to a folder, a missing name, and a name
    // that is a file rather than a folder.
    EXPECT_EQ(find_folder(root, "c-link"), fs::path());
    EXPECT_EQ(find_folder(root, "missing"), fs::path());
    EXPECT_EQ(find_folder(root / "a", "file.tvm"), fs::path());
}
