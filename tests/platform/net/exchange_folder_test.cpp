/*
 * These tests check ExchangeFolder and CopyFolder. An ExchangeFolder is a folder narrowed to mode
 * 0700. It refuses a symlink, a plain file or a folder owned by another user. It writes each file
 * through a temporary that is renamed into place, and it takes or removes regular files only. Each
 * CopyFolder is its own 0700 subfolder of a shared parent. Making one removes the folders of
 * copies that have ended and keeps those of copies still running. The OtherCopy helper stands in
 * for such a copy in a forked child, so that a CopyFolder can be checked against another process's
 * folders.
 */
#include "platform/net/exchange_folder.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace tolvane::net {
namespace {

namespace fs = std::filesystem;
// The size limit passed to Take is 1 MiB. File 6 below is made one byte longer than this so that
// Take refuses it.
constexpr std::size_t kMax = 1 << 20;

using TempDir = tolvane::testing::TempFolder;
using tolvane::testing::Mode;

// Reads the whole file as bytes, so "\r" and "\0" come back unchanged. A file that can't be opened
// gives an empty string, because both iterators then start at end of stream.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ExchangeFolder, IsMadePrivate) {
    TempDir dir;
    ExchangeFolder made(dir.path / "a" / "b");
    // Only the innermost folder's mode is checked, although both levels are created.
    EXPECT_EQ(Mode(dir.path / "a" / "b"), 0700u);

    fs::create_directory(dir.path / "open");
    ::chmod((dir.path / "open").c_str(), 0755);
    // A folder that already exists with mode 0755 is narrowed as well, not only one that
    // ExchangeFolder makes.
    ExchangeFolder existing(dir.path / "open");
    EXPECT_EQ(Mode(dir.path / "open"), 0700u);
}

TEST(ExchangeFolder, RefusesALinkOrAFile) {
    TempDir dir;
    fs::create_directory(dir.path / "real");
    fs::create_directory_symlink(dir.path / "real", dir.path / "link");
    // The link leads to a real folder and is still refused, so the check is made on the link
    // itself rather than on its target.
    EXPECT_THROW(ExchangeFolder(dir.path / "link"), ExchangeFolderError);
    std::ofstream(dir.path / "file") << "x";
    EXPECT_THROW(ExchangeFolder(dir.path / "file"), ExchangeFolderError);
}

TEST(ExchangeFolder, RefusesAnotherUsersFolder) {
    // Giving a folder to another owner needs the superuser, so without that the test is skipped
    // rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder away";
    TempDir dir;
    fs::create_directory(dir.path / "theirs");
    // Hands the folder to a user and group other than the test's own, so that its owner no longer
    // matches.
    ASSERT_EQ(::chown((dir.path / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_THROW(ExchangeFolder(dir.path / "theirs"), ExchangeFolderError);
}

TEST(ExchangeFolder, WritesThroughARenameAndNeverThroughALink) {
    TempDir dir;
    ExchangeFolder t(dir.path / "t");
    ASSERT_TRUE(t.Write("3", "a = 1\r"));
    EXPECT_EQ(Slurp(t.path() / "3"), "a = 1\r");
    // Files written through the folder are owner-only, 0600.
    EXPECT_EQ(Mode(t.path() / "3"), 0600u);

    // A link put in the file's place is replaced, and what it pointed to is left alone.
    std::ofstream(dir.path / "victim") << "precious";
    // A symlink stands at the name about to be written and points outside the exchange folder.
    fs::create_symlink(dir.path / "victim", t.path() / "4");
    ASSERT_TRUE(t.Write("4", "b = 2\r"));
    EXPECT_EQ(Slurp(dir.path / "victim"), "precious");
    // The rename replaces the link entry itself and does not follow it to its target.
    EXPECT_FALSE(fs::is_symlink(t.path() / "4"));
    EXPECT_EQ(Slurp(t.path() / "4"), "b = 2\r");

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.path())) names.push_back(e.path().filename());
    // The order of a directory listing is unspecified, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"3", "4"}));  // no temporary file left
}

TEST(ExchangeFolder, FailedWriteLeavesNothingBehind) {
    TempDir dir;
    ExchangeFolder t(dir.path / "t");
    // A folder in the file's place cannot be renamed over.
    fs::create_directory(t.path() / "5");
    // The file inside shows afterwards that the folder in the way kept its contents.
    std::ofstream(t.path() / "5" / "inside") << "kept";
    std::string why;
    // The write fails, and the reason is given through the optional out-parameter.
    EXPECT_FALSE(t.Write("5", "new", &why));
    // An rfind starting at position 0 can only match at the start, so this is a prefix test. The
    // full reason is printed if it fails.
    EXPECT_EQ(why.rfind("can't write \xD2", 0), 0u) << why;
    EXPECT_EQ(Slurp(t.path() / "5" / "inside"), "kept");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path())) ++entries;
    // The single entry is folder 5 itself.
    EXPECT_EQ(entries, 1);  // the temporary file is gone
}

TEST(ExchangeFolder, TakesOnlyRegularFiles) {
    TempDir dir;
    ExchangeFolder t(dir.path / "t");
    std::ofstream(t.path() / "1", std::ios::binary) << std::string("x\0y\r", 4);
    // A NUL byte and a trailing CR come back exactly, because the file is read as bytes.
    EXPECT_EQ(t.Take("1", kMax), std::optional<std::string>(std::string("x\0y\r", 4)));
    // Take deletes the file once it has read it.
    EXPECT_FALSE(fs::exists(t.path() / "1"));

    std::ofstream(dir.path / "secret") << "secret";
    fs::create_symlink(dir.path / "secret", t.path() / "2");
    ASSERT_EQ(::mkfifo((t.path() / "3").c_str(), 0600), 0);  // would block a plain open
    fs::create_directory(t.path() / "4");
    {
        // UniqueFd closes the descriptor at the end of this block, before Take looks at the file.
        UniqueFd big(::open((t.path() / "6").c_str(), O_WRONLY | O_CREAT, 0600));
        // Extends the file to kMax + 1 bytes without writing any data into it.
        ASSERT_EQ(::ftruncate(big.get(), kMax + 1), 0);
    }
    // 2 is a symlink, 3 a FIFO, 4 a folder, 6 too large, and 7 doesn't exist. Each one must give
    // nullopt with a reason. The FIFO also shows that Take returns instead of blocking.
    for (int n : {2, 3, 4, 6, 7}) {
        SCOPED_TRACE(n);
        std::string why;
        EXPECT_EQ(t.Take(std::to_string(n), kMax, &why), std::nullopt);
        EXPECT_FALSE(why.empty());
    }
    // A refused link is left in place, and its target is neither read out nor changed.
    EXPECT_EQ(Slurp(dir.path / "secret"), "secret");
    EXPECT_TRUE(fs::is_symlink(t.path() / "2"));
}

TEST(ExchangeFolder, RemovesRegularFilesOnly) {
    TempDir dir;
    ExchangeFolder t(dir.path / "t");
    ASSERT_TRUE(t.Write("1", "made"));
    std::ofstream(dir.path / "target") << "target";
    fs::create_symlink(dir.path / "target", t.path() / "2");
    fs::create_directory(t.path() / "3");
    EXPECT_TRUE(t.RemoveRegular("1"));
    // A name that is already gone counts as a failure too.
    EXPECT_FALSE(t.RemoveRegular("1"));
    EXPECT_FALSE(t.RemoveRegular("2"));
    // A folder is refused, not removed.
    EXPECT_FALSE(t.RemoveRegular("3"));
    EXPECT_TRUE(fs::is_symlink(t.path() / "2"));
    EXPECT_TRUE(fs::exists(dir.path / "target"));
    EXPECT_TRUE(fs::is_directory(t.path() / "3"));
}

// Another running copy of the program, in a process of its own: it makes its folder in the parent
// and puts a data file there, then runs until End, or ends at once without removing anything (as a
// copy that is killed).
class OtherCopy {
public:
    // Two pipes link the processes. On "ready" the child sends its folder path, and closing it
    // gives the parent end-of-file. On "stop" the child blocks in read until the parent closes the
    // write end. O_CLOEXEC keeps the descriptors from being inherited by programs that are
    // executed.
    OtherCopy(const fs::path& parent, bool endAtOnce) {
        int ready[2], stop[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(stop, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            std::string folder;
            try {
                // The object is leaked and the child leaves through _exit, so its destructor never
                // runs and the folder survives the child, as a killed copy's would.
                auto* mine = new CopyFolder(parent);  // never removed
                std::ofstream(mine->path() / "1") << "data";
                // If CopyFolder throws, the path stays empty, and the test's ASSERT on a non-empty
                // folder then fails.
                folder = mine->path().string();
            } catch (...) {
            }
            if (::write(ready[1], folder.data(), folder.size()) < 0) ::_exit(1);
            ::close(ready[1]);
            char byte;
            // A copy that ends at once skips the wait. Otherwise read returns 0 once the parent
            // closes stop_.
            if (!endAtOnce && ::read(stop[0], &byte, 1) < 0) ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char buf[4096];
        // The loop reads until end-of-file, which comes when the child closes its end or exits.
        // The constructor therefore returns only after the child's folder exists.
        for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;)
            folder_.append(buf, static_cast<std::size_t>(n));
        ::close(ready[0]);
        // Reaping the child here means the folder belongs to a process that has already ended by
        // the time the test uses it.
        if (endAtOnce) End();
    }
    ~OtherCopy() { End(); }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Closing stop_ releases the child's blocking read, and waitpid reaps it. Resetting pid_ makes
    // a second call, including the one from the destructor, do nothing.
    void End() {
        if (pid_ <= 0) return;
        ::close(stop_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    fs::path folder() const { return folder_; }

private:
    // -1 when there is no child to wait for, either before the fork or after End.
    pid_t pid_ = -1;
    int stop_ = -1;
    // The child's folder path, collected from the ready pipe, or empty if the child failed to make
    // one.
    std::string folder_;
};

TEST(CopyFolder, EachRunningCopyHasItsOwnAndOnlyThoseOfEndedCopiesAreRemoved) {
    TempDir dir;
    const fs::path parent = dir.path / "TempFiles";
    // An older program's folder, readable by all, with its data files and a folder of its own.
    fs::create_directories(parent / "mine");
    ::chmod(parent.c_str(), 0755);
    // The loose file and the "mine" folder must survive every clean-up below.
    std::ofstream(parent / "7") << "an older program's";

    OtherCopy running(parent, false);
    OtherCopy ended(parent, true);
    ASSERT_FALSE(ended.folder().empty());
    ASSERT_FALSE(running.folder().empty());
    // Making a CopyFolder in the child narrowed the shared parent from 0755 to 0700.
    EXPECT_EQ(Mode(parent), 0700u);
    EXPECT_TRUE(fs::exists(ended.folder() / "1")) << "a copy that is killed leaves its folder";
    EXPECT_TRUE(fs::exists(running.folder() / "1")) << "a running copy's folder stays";

    fs::path mine;
    {
        // Making this one removes the ended child's folder and leaves the running child's folder,
        // the older file and "mine" alone.
        const CopyFolder first(parent);
        mine = first.path();
        // The parents are compared with equivalent, because the two paths may be spelled
        // differently.
        EXPECT_TRUE(fs::equivalent(mine.parent_path(), parent));
        EXPECT_EQ(Mode(mine), 0700u);
        EXPECT_FALSE(fs::exists(ended.folder()));
        EXPECT_TRUE(fs::exists(running.folder() / "1"));
        EXPECT_TRUE(fs::exists(parent / "7"));
        EXPECT_TRUE(fs::is_directory(parent / "mine"));
        // Another copy in this process is another holder of its own.
        const CopyFolder second(parent);
        // A second CopyFolder in the same process gets a different folder and leaves the first
        // one's folder in place.
        EXPECT_NE(second.path(), mine);
        EXPECT_TRUE(fs::exists(mine));
    }
    EXPECT_FALSE(fs::exists(mine)) << "a copy removes its folder as it ends";

    running.End();
    // Once the running child has ended, the next CopyFolder removes its leftover folder.
    const CopyFolder next(parent);
    EXPECT_FALSE(fs::exists(running.folder()));
    EXPECT_TRUE(fs::exists(next.path()));
}

}  // namespace
}  // namespace tolvane::net
