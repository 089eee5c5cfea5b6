#include "flowchart_link/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/flowchart_link/link_fixture.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;
using flowchart::TempFolder;
using flowchart::TempFolderError;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TempFolder, IsMadePrivate) {
  TempDir dir;
  TempFolder made(dir.path() / "a" / "b");
  EXPECT_EQ(Mode(dir.path() / "a" / "b"), 0700u);

  fs::create_directory(dir.path() / "open");
  ::chmod((dir.path() / "open").c_str(), 0755);
  TempFolder existing(dir.path() / "open");
  EXPECT_EQ(Mode(dir.path() / "open"), 0700u);
}

TEST(TempFolder, RefusesALinkOrAFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_THROW(TempFolder(dir.path() / "link"), TempFolderError);
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_THROW(TempFolder(dir.path() / "file"), TempFolderError);
}

TEST(TempFolder, RefusesAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder away";
  TempDir dir;
  fs::create_directory(dir.path() / "theirs");
  ASSERT_EQ(::chown((dir.path() / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_THROW(TempFolder(dir.path() / "theirs"), TempFolderError);
}

TEST(TempFolder, WritesThroughARenameAndNeverThroughALink) {
  TempDir dir;
  TempFolder t(dir.path() / "t");
  ASSERT_TRUE(t.Write(3, "a = 1\r"));
  EXPECT_EQ(Slurp(t.PathOf(3)), "a = 1\r");
  EXPECT_EQ(Mode(t.PathOf(3)), 0600u);

  // A link put in the file's place is replaced, and what it pointed to is left alone.
  std::ofstream(dir.path() / "victim") << "precious";
  fs::create_symlink(dir.path() / "victim", t.PathOf(4));
  ASSERT_TRUE(t.Write(4, "b = 2\r"));
  EXPECT_EQ(Slurp(dir.path() / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(t.PathOf(4)));
  EXPECT_EQ(Slurp(t.PathOf(4)), "b = 2\r");

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"3", "4"}));  // no temporary file left
}

TEST(TempFolder, FailedWriteLeavesNothingBehind) {
  TempDir dir;
  TempFolder t(dir.path() / "t");
  // A folder in the file's place cannot be renamed over.
  fs::create_directory(t.PathOf(5));
  std::ofstream(t.PathOf(5) / "inside") << "kept";
  std::string why;
  EXPECT_FALSE(t.Write(5, "new", &why));
  EXPECT_EQ(why.rfind("can't write \xD2", 0), 0u) << why;
  EXPECT_EQ(Slurp(t.PathOf(5) / "inside"), "kept");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path())) ++entries;
  EXPECT_EQ(entries, 1);  // the temporary file is gone
  t.RemoveMade();
  EXPECT_TRUE(fs::exists(t.PathOf(5) / "inside"));
}

TEST(TempFolder, TakesOnlyRegularFiles) {
  TempDir dir;
  TempFolder t(dir.path() / "t");
  std::ofstream(t.PathOf(1), std::ios::binary) << std::string("x\0y\r", 4);
  EXPECT_EQ(t.Take(1), std::optional<std::string>(std::string("x\0y\r", 4)));
  EXPECT_FALSE(fs::exists(t.PathOf(1)));

  std::ofstream(dir.path() / "secret") << "secret";
  fs::create_symlink(dir.path() / "secret", t.PathOf(2));
  ASSERT_EQ(::mkfifo(t.PathOf(3).c_str(), 0600), 0);  // would block a plain open
  fs::create_directory(t.PathOf(4));
  {
    net::UniqueFd big(::open(t.PathOf(6).c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::ftruncate(big.get(), TempFolder::kMaxDataBytes + 1), 0);
  }
  for (int n : {2, 3, 4, 6, 7}) {
    SCOPED_TRACE(n);
    std::string why;
    EXPECT_EQ(t.Take(n, &why), std::nullopt);
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(Slurp(dir.path() / "secret"), "secret");
  EXPECT_TRUE(fs::is_symlink(t.PathOf(2)));
}

TEST(TempFolder, CleanUpRemovesOnlyWhatTheLinkMade) {
  TempDir dir;
  TempFolder t(dir.path() / "t");
  ASSERT_TRUE(t.Write(1, "made"));
  t.Remember(2);  // asked of the editor
  std::ofstream(t.PathOf(2)) << "written by the editor";
  t.Remember(3);  // asked, but a link came instead
  std::ofstream(dir.path() / "target") << "target";
  fs::create_symlink(dir.path() / "target", t.PathOf(3));
  std::ofstream(t.PathOf(7)) << "not ours";
  std::ofstream(t.path() / "notes") << "not ours";
  t.RemoveMade();
  EXPECT_FALSE(fs::exists(t.PathOf(1)));
  EXPECT_FALSE(fs::exists(t.PathOf(2)));
  EXPECT_TRUE(fs::is_symlink(t.PathOf(3)));
  EXPECT_TRUE(fs::exists(dir.path() / "target"));
  EXPECT_TRUE(fs::exists(t.PathOf(7)));
  EXPECT_TRUE(fs::exists(t.path() / "notes"));
}

}  // namespace
}  // namespace tolvane::testing
