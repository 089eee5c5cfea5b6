/*
 * Tests the launching of external programs: splitting a command line into words, finding an
 * executable on a search path, and starting, waiting for, ending and destroying a Process. Most
 * Process tests run /bin/sh -c with a script through Shell. The child reports what it saw by
 * writing files in a TempFolder, which the test reads back with Slurp. Because the child writes
 * asynchronously, tests poll those files against steady_clock deadlines. Process::End takes two
 * durations and is expected to return true once the program is gone, whether it stopped on TERM or
 * had to be killed.
 */
#include "platform/launch/process.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tolvane::launch {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using TempDir = tolvane::testing::TempFolder;

// Returns an empty string when the file can't be opened, which the polling loops below read as
// "not written yet".
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell script as the program under test (the shell is the program here, not a way of
// starting one), with the arguments after it as $1, $2, ...
Process Shell(const std::string& script, std::vector<std::string> args = {}) {
    // The fourth word "sh" becomes $0 for the script, so the caller's arguments start at $1.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Process::Start(argv);
}

TEST(SplitCommandLine, SplitsLikeAShellWithoutExpanding) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"plain words", "java -jar /a/vt.jar", {"java", "-jar", "/a/vt.jar"}},
        {"blanks and tabs", "  a \t b  ", {"a", "b"}},
        {"single quotes keep everything", "'a b' '$x\\'", {"a b", "$x\\"}},
        {"double quotes keep escaped quotes", "\"a \\\"b\\\" \\\\ \\n\"", {"a \"b\" \\ \\n"}},
        {"escapes outside quotes", "a\\ b c\\'d", {"a b", "c'd"}},
        {"quotes join a word", "x'y z'\"w\"", {"xy zw"}},
        {"empty quoted word", "a '' b", {"a", "", "b"}},
        {"nothing is expanded",
         "$HOME ~ *.jar `id` $(id);|&",
         {"$HOME", "~", "*.jar", "`id`", "$(id);|&"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitCommandLine(c.text), c.words);
    }
    // Unclosed quotes and a trailing backslash are errors rather than being kept as literal text.
    for (const char* bad : {"'open", "\"open", "end\\"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SplitCommandLine(bad), LaunchError);
    }
}

TEST(FindOnPath, FindsExecutableFilesOnly) {
    TempDir dir;
    const fs::path tool = dir.path / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::permissions(tool, fs::perms::owner_all);
    std::ofstream(dir.path / "plain") << "not executable";
    fs::create_directory(dir.path / "folder");
    // The nonexistent directory comes first, so a match shows that a missing PATH entry is skipped
    // and the search goes on.
    const std::string path = "/nonexistent:" + dir.path.string();
    EXPECT_EQ(FindOnPath("tool", path.c_str()), tool);
    EXPECT_EQ(FindOnPath("plain", path.c_str()), fs::path());
    EXPECT_EQ(FindOnPath("folder", path.c_str()), fs::path());
    EXPECT_EQ(FindOnPath("missing", path.c_str()), fs::path());
    EXPECT_EQ(FindOnPath(tool.string(), ""), tool);  // a name with a slash stands as it is
    EXPECT_EQ(FindOnPath("", path.c_str()), fs::path());
    EXPECT_FALSE(FindOnPath("sh").empty());  // from the environment's PATH
}

TEST(Process, ExitStatusIsNoticed) {
    Process p = Shell("exit 3");
    EXPECT_TRUE(p.started());
    ASSERT_TRUE(p.WaitForExit(5s));
    EXPECT_FALSE(p.running());
    ASSERT_TRUE(p.exitStatus());
    EXPECT_FALSE(p.exitStatus()->signalled);
    EXPECT_EQ(p.exitStatus()->code, 3);
    EXPECT_EQ(p.exitStatus()->describe(), "exit status 3");
}

TEST(Process, ArgumentsArriveLiterally) {
    TempDir dir;
    // The argument holds shell metacharacters, quotes and a trailing backslash. The script prints
    // $1 inside quotes, so the file matches only if the argument reached sh unchanged as one word.
    const std::string arg = "a;b $(echo no) `echo no` \"q\" 'r' * \\";
    Process p = Shell("printf '%s' \"$1\" > \"$2\"", {arg, (dir.path / "out").string()});
    ASSERT_TRUE(p.WaitForExit(5s));
    EXPECT_EQ(Slurp(dir.path / "out"), arg);
}

TEST(Process, StartsWithNothingOfOurs) {
    TempDir dir;
    // A descriptor left open without close-on-exec, and signals ignored here.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    struct sigaction ignore {
    }, oldTerm{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &oldTerm);
    // The script writes whether the leaked descriptor number is open in the child, copies standard
    // input to a file, then sleeps so that End has to stop it.
    Process p = Shell(
        "if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi > \"$2\"; "
        "cat > \"$3\"; sleep 30",
        {std::to_string(leaked), (dir.path / "fd").string(), (dir.path / "stdin").string()});
    ::close(leaked);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ASSERT_TRUE(p.running());
    // Standard input is empty, so cat ends; the polite end works although we ignore it ourselves.
    const auto start = std::chrono::steady_clock::now();
    while (!fs::exists(dir.path / "stdin") && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(p.End(3s, 1s));
    // The 4s bound is far below sleep 30, so the program must have stopped on TERM.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(Slurp(dir.path / "fd"), "closed\n");
    EXPECT_EQ(Slurp(dir.path / "stdin"), "");
    ASSERT_TRUE(p.exitStatus());
    EXPECT_TRUE(p.exitStatus()->signalled);
    // For a signalled exit, code holds the signal number.
    EXPECT_EQ(p.exitStatus()->code, SIGTERM);
}

TEST(Process, ProgramThatIgnoresTheRequestIsKilledWithItsChildren) {
    TempDir dir;
    const fs::path pidFile = dir.path / "child";
    // The shell ignores TERM and waits on a background sleep, whose pid it writes to the file. The
    // sleep inherits the ignored TERM as well.
    Process p = Shell("trap '' TERM; sleep 30 & echo $! > \"$1\"; wait", {pidFile.string()});
    const auto start = std::chrono::steady_clock::now();
    while (Slurp(pidFile).empty() && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(5ms);
    // atoi gives 0 if the file is still empty after the wait, and the next assertion rejects that.
    const pid_t child = std::atoi(Slurp(pidFile).c_str());
    ASSERT_GT(child, 0);
    const auto ending = std::chrono::steady_clock::now();
    // TERM is ignored, so the short first duration runs out and the program is killed.
    EXPECT_TRUE(p.End(200ms, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - ending, 2s);
    ASSERT_TRUE(p.exitStatus());
    EXPECT_EQ(p.exitStatus()->describe(), "signal 9");
    // The shell's own child went with it (gone, or a zombie waiting for its new parent).
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        const std::string stat = Slurp("/proc/" + std::to_string(child) + "/stat");
        // In /proc/<pid>/stat the state letter follows the closing parenthesis of the command
        // name, and Z marks a zombie.
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
}

TEST(Process, MissingProgramIsAnError) {
    try {
        Process::Start({"/nonexistent/editor"});
        ADD_FAILURE() << "started a missing program";
    } catch (const LaunchError& e) {
        EXPECT_EQ(std::string(e.what()), "program \xD2/nonexistent/editor\xD3 not found");
    }
    // An empty argument vector throws rather than starting anything.
    EXPECT_THROW(Process::Start({}), LaunchError);
}

TEST(Process, EndingTwiceOrAfterTheEndIsHarmless) {
    Process p = Shell("exit 0");
    ASSERT_TRUE(p.WaitForExit(5s));
    // Ending a program that has already exited still returns true and keeps its recorded status.
    EXPECT_TRUE(p.End());
    EXPECT_TRUE(p.exitStatus()->success());
    // A default-constructed Process has nothing to end, and End still reports true.
    Process none;
    EXPECT_FALSE(none.running());
    EXPECT_TRUE(none.End());
}

TEST(Process, DestructorEndsARunningProgram) {
    pid_t pid = 0;
    {
        Process p = Shell("sleep 30");
        pid = p.pid();
        // After the move the source reports not started, so only moved owns the child, and its
        // destructor is the one that ends it.
        Process moved = std::move(p);
        EXPECT_FALSE(p.started());
        EXPECT_TRUE(moved.running());
    }
    // kill with signal 0 only checks that the process exists, and it succeeds for a zombie.
    // Failure therefore means the child was both ended and reaped.
    EXPECT_NE(::kill(pid, 0), 0);  // collected: no such process
}

}  // namespace
}  // namespace tolvane::launch
