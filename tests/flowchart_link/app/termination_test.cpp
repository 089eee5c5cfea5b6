// The program itself, with the fake editor program in the real one's place. Ended by a termination
// signal while the editor has a document, it tells the editor to quit and ends it, removes the data
// files and saves the preferences, without asking anything (also with a modal dialog up), and ends
// by the signal. Copies of it running at once each keep their data files in a folder of their own,
// which no other copy's start-up removes while the copy runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/launch/process.h"
#include "tests/support/file_mode.h"
#include "tests/flowchart_link/app/linked_model.h"
#include "tests/flowchart_link/link_fixture.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LastLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
}

// A copy of the program started offscreen on a linked model of its own, `name`.tvm in `dir` (its
// flowchart data "<flowchart `name`>"), with the fake editor in the real one's place (logging what it gets to `name`.log). Copies started in
// one folder share its preferences and working folders.
struct RunningCopy {
    std::string name;
    fs::path log, pidFile;
    launch::Process program;
    pid_t editorPid = 0;

    RunningCopy(const fs::path& dir, const std::string& copyName,
                const std::vector<std::string>& moreFiles = {})
        : name(copyName), log(dir / (name + ".log")), pidFile(dir / (name + ".pid")) {
        const std::string editor = std::string(FAKE_EDITOR_PROGRAM) +
                                   " --app-port {app_port} --editor-port {editor_port}"
                                   " --max-seconds 30 --log " +
                                   log.string() + " --pid-file " + pidFile.string();
        std::vector<std::string> argv = {
            "env",
            "QT_QPA_PLATFORM=offscreen",
            "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_CACHE_HOME=" + (dir / "cache").string(),
            "XDG_RUNTIME_DIR=" + dir.string(),
            "TOLVANE_FLOWCHART_EDITOR=" + editor,
            TOLVANE_PROGRAM,
            WriteLinkedModel(dir / (name + ".tvm"), "<flowchart " + name + ">").string()};
        argv.insert(argv.end(), moreFiles.begin(), moreFiles.end());
        program = launch::Process::Start(argv);
    }
    ~RunningCopy() {
        // An editor left running by a failure.
        if (editorPid > 0 && !EditorEnded()) ::kill(editorPid, SIGKILL);
    }

    // Waits until the editor has the document (its data file is written when it gets the title),
    // and answers the folder of the data files that the editor was given ("" when none).
    fs::path EditorHasTheDocument() {
        EXPECT_TRUE(Eventually(
            [&] {
                return Slurp(log).find("SetFlowchartTitle 1 " + name + ".tvm") != std::string::npos;
            },
            20s));
        std::ifstream(pidFile) >> editorPid;
        EXPECT_GT(editorPid, 0);
        const std::string text = Slurp(log), word = "SetTmpFilePath ", end = "/\\n";
        const std::size_t at = text.find(word), stop = text.find(end, at);
        if (at == std::string::npos || stop == std::string::npos) return {};
        return text.substr(at + word.size(), stop - at - word.size());
    }
    bool EditorEnded() const { return !fs::exists("/proc/" + std::to_string(editorPid)); }
    // Sends the signal and waits for the program to end by it.
    void EndBy(int signal) {
        ASSERT_EQ(::kill(program.pid(), signal), 0);
        ASSERT_TRUE(program.WaitForExit(20s));
        ASSERT_TRUE(program.exitStatus()->signalled) << program.exitStatus()->describe();
        EXPECT_EQ(program.exitStatus()->code, signal);
    }
};

TEST(Program, ATerminationSignalEndsTheEditorAndCleansUp) {
    struct Case {
        int signal;
        bool dialogUp;  // a missing file named after the model: its "Can't open" message stays up
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(::strsignal(c.signal));
        TempDir dir;
        std::vector<std::string> more;
        if (c.dialogUp) more.push_back((dir.path / "missing.tvm").string());
        RunningCopy copy(dir.path, "m", more);
        const fs::path data = copy.EditorHasTheDocument();
        EXPECT_TRUE(fs::exists(data / "1"));

        copy.EndBy(c.signal);
        // The editor was told to quit and has been collected; nothing is left of the exchange.
        EXPECT_EQ(LastLine(copy.log), "ShutdownVisualTolvane");
        EXPECT_TRUE(copy.EditorEnded());
        EXPECT_TRUE(fs::is_empty(dir.path / "cache" / "tolvane" / "TempFiles"));
        const fs::path config = dir.path / "config";
        EXPECT_TRUE(fs::exists(config) && !fs::is_empty(config)) << "the preferences are saved";
    }
}

TEST(Program, EachRunningCopyKeepsItsOwnDataFilesAndOnlyThoseOfEndedCopiesGo) {
    TempDir dir;
    const fs::path temp = dir.path / "cache" / "tolvane" / "TempFiles";
    // A copy that is killed leaves its folder behind.
    fs::path killedData;
    {
        RunningCopy killed(dir.path, "killed");
        killedData = killed.EditorHasTheDocument();
        ASSERT_TRUE(fs::exists(killedData / "1"));
        killed.EndBy(SIGKILL);
    }
    ASSERT_TRUE(fs::exists(killedData / "1"));

    // The next copy's start-up removes it; a second copy leaves the first one's data file alone.
    RunningCopy first(dir.path, "first");
    const fs::path firstData = first.EditorHasTheDocument();
    EXPECT_FALSE(fs::exists(killedData));
    RunningCopy second(dir.path, "second");
    const fs::path secondData = second.EditorHasTheDocument();
    EXPECT_NE(firstData, secondData);
    EXPECT_EQ(Slurp(firstData / "1"), "<flowchart first>");
    EXPECT_EQ(Slurp(secondData / "1"), "<flowchart second>");
    for (const fs::path& folder : {temp, firstData, secondData}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(Mode(folder), 0700u);
    }

    // Each removes its own folder as it ends.
    first.EndBy(SIGTERM);
    second.EndBy(SIGTERM);
    EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace tolvane::testing
