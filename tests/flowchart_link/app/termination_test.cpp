// The program itself, ended by a termination signal while the flowchart editor (the fake editor
// program in its place) has a document: it tells the editor to quit and ends it, removes the data
// files and saves the preferences, without asking anything (also with a modal dialog up), and ends
// by the signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/launch/process.h"
#include "tests/flowchart_link/app/linked_model.h"
#include "tests/flowchart_link/link_fixture.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

std::string LastLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
}

TEST(Program, ATerminationSignalEndsTheEditorAndCleansUp) {
    struct Case {
        int signal;
        bool dialogUp;  // a missing file named after the model: its "Can't open" message stays up
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(::strsignal(c.signal));
        TempDir dir;
        const fs::path config = dir.path / "config", cache = dir.path / "cache";
        const fs::path log = dir.path / "editor.log", pidFile = dir.path / "editor.pid";
        const std::string editor = std::string(FAKE_EDITOR_PROGRAM) +
                                   " --app-port {app_port} --editor-port {editor_port}"
                                   " --max-seconds 30 --log " +
                                   log.string() + " --pid-file " + pidFile.string();
        std::vector<std::string> argv = {
            "env",
            "QT_QPA_PLATFORM=offscreen",
            "XDG_CONFIG_HOME=" + config.string(),
            "XDG_CACHE_HOME=" + cache.string(),
            "XDG_RUNTIME_DIR=" + dir.path.string(),
            "TOLVANE_FLOWCHART_EDITOR=" + editor,
            TOLVANE_PROGRAM,
            WriteLinkedModel(dir.path / "m.tvm", "<flowchart>").string()};
        if (c.dialogUp) argv.push_back((dir.path / "missing.tvm").string());
        launch::Process program = launch::Process::Start(argv);

        // The editor has the document (its data file is written) when it has been given its title.
        ASSERT_TRUE(Eventually([&] { return Contains(log, "SetFlowchartTitle 1 m.tvm"); }, 20s));
        const fs::path temp = cache / "tolvane" / "TempFiles";
        EXPECT_TRUE(fs::exists(temp / "1"));
        pid_t editorPid = 0;
        std::ifstream(pidFile) >> editorPid;
        ASSERT_GT(editorPid, 0);
        const fs::path editorEntry = "/proc/" + std::to_string(editorPid);
        struct EndLeftOver {  // an editor left running by a failure
            const fs::path& entry;
            pid_t pid;
            ~EndLeftOver() {
                if (fs::exists(entry)) ::kill(pid, SIGKILL);
            }
        } endLeftOver{editorEntry, editorPid};

        ASSERT_EQ(::kill(program.pid(), c.signal), 0);
        ASSERT_TRUE(program.WaitForExit(20s));
        ASSERT_TRUE(program.exitStatus()->signalled) << program.exitStatus()->describe();
        EXPECT_EQ(program.exitStatus()->code, c.signal);
        // The editor was told to quit and has been collected; nothing is left of the exchange.
        EXPECT_EQ(LastLine(log), "ShutdownVisualTolvane");
        EXPECT_FALSE(fs::exists(editorEntry));
        EXPECT_TRUE(fs::is_empty(temp));
        EXPECT_TRUE(fs::exists(config) && !fs::is_empty(config)) << "the preferences are saved";
    }
}

}  // namespace
}  // namespace tolvane::testing
