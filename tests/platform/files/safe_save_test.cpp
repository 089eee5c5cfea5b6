/*
 * Tests files::replace_file, which writes a whole byte string to a path, in a fresh temporary
 * folder per test. After a good save the path holds exactly the new bytes, including NULs, and
 * keeps the old file's mode. After a failed save the old contents stay, no extra file is left in
 * the folder, and a std::system_error carries the errno value. A symbolic link is written through
 * and stays a link.
 */
#include "platform/files/safe_save.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

using testing::TempFolder;

// The mode set between the two saves must survive the second one. Masking with 07777 drops the
// file-type bits from st_mode.
TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
    TempFolder t;
    const fs::path f = t.path / "model.tvm";
    files::replace_file(f, "first");
    EXPECT_EQ(slurp(f), "first");
    ::chmod(f.c_str(), 0640);
    files::replace_file(f, std::string("second\0bytes", 12));
    EXPECT_EQ(slurp(f), std::string("second\0bytes", 12));
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    int n = 0;
    // Counting folder entries shows that no temporary file was left: only the saved file remains.
    for (const auto& e : fs::directory_iterator(t.path)) ++n, (void)e;
    EXPECT_EQ(n, 1);
}

TEST(ReplaceFile, AFailedSaveLeavesTheOldFileUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder t;
    const fs::path f = t.path / "model.tvm";
    files::replace_file(f, "precious");
    // The folder becomes read and search only, so no new file can be created in it. The next line
    // gives the owner full rights again so that the contents can be read and the folder removed.
    fs::permissions(t.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(files::replace_file(f, "lost?"), std::system_error);
    fs::permissions(t.path, fs::perms::owner_all);
    EXPECT_EQ(slurp(f), "precious");
}

// Here the folder stays writable and only the file is read-only, yet the save is refused with
// EACCES and the old contents remain.
TEST(ReplaceFile, AReadOnlyFileIsRefusedAndKept) {
    TempFolder t;
    const fs::path f = t.path / "model.tvm";
    files::replace_file(f, "precious");
    ::chmod(f.c_str(), 0444);
    try {
        files::replace_file(f, "lost?");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
    }
    EXPECT_EQ(slurp(f), "precious");
    int n = 0;
    for (const auto& e : fs::directory_iterator(t.path)) ++n, (void)e;
    EXPECT_EQ(n, 1);
    ::chmod(f.c_str(), 0644);
}

// The target is a non-empty directory, so the final rename fails. Its contents stay, and the
// single folder entry shows the temporary file was deleted.
TEST(ReplaceFile, AFailedRenameLeavesNoTemporaryFileAndTheTargetAsItWas) {
    TempFolder t;
    const fs::path f = t.path / "model.tvm";
    fs::create_directory(f);
    std::ofstream(f / "inside") << "kept";
    EXPECT_THROW(files::replace_file(f, "x"), std::system_error);
    EXPECT_EQ(slurp(f / "inside"), "kept");
    int n = 0;
    for (const auto& e : fs::directory_iterator(t.path)) ++n, (void)e;
    EXPECT_EQ(n, 1);
}

TEST(ReplaceFile, AMissingFolderFailsWithTheSystemError) {
    TempFolder t;
    try {
        files::replace_file(t.path / "no such folder" / "m.tvm", "x");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

// Saving through the link puts the new bytes in the file it points to, and the link itself is not
// replaced by a regular file.
TEST(ReplaceFile, ALinkKeepsPointingAtTheReplacedFile) {
    TempFolder t;
    const fs::path real = t.path / "real.tvm", link = t.path / "link.tvm";
    files::replace_file(real, "old");
    fs::create_symlink(real, link);
    files::replace_file(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "new");
}

}  // namespace
}  // namespace tolvane
