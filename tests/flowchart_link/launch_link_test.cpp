// The link starting the fake editor program in the real editor's place, through the command
// override, on ephemeral loopback ports; and the editor command itself.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "flowchart_link/editor_command.h"
#include "flowchart_link/visual_tolvane.h"
#include "platform/launch/process.h"
#include "tests/flowchart_link/link_fixture.h"
#include "tests/platform/net/process_resources.h"

namespace tolvane::testing {
namespace {

using Calls = std::vector<std::string>;

// Builds the fake editor's command line for the link's command override. The link fills in
// {app_port} and {editor_port}, as the EditorCommand test below shows. --max-seconds 30 bounds a
// fake left running by a failed test. The options are appended raw, so quoted words in them are
// split by the override's own quoting rules.
std::string FakeCommand(const std::string& options) {
    return std::string(FAKE_EDITOR_PROGRAM) +
           " --app-port {app_port} --editor-port {editor_port} --max-seconds 30 " + options;
}

// Unlike LinkWithFake, the link starts the editor program itself. The constructor returns only
// after InitializeConnections, so by then the link is either connected or has reported its failure
// to the host. host is declared before link, so it outlives the link that refers to it.
struct LaunchedLink {
    TempDir dir;
    RecordingHost host;
    std::string command;
    std::unique_ptr<Java::Tolvane> link;

    explicit LaunchedLink(const std::string& options,
                          const std::function<void(Java::LinkConfig&)>& adjust = nullptr)
        : command(FakeCommand(options)) {
        Java::LinkConfig config = TestConfig(dir.path / "flowchart");
        config.commandOverride = command;
        if (adjust) adjust(config);
        link = std::make_unique<Java::Tolvane>(config, host);
        link->InitializeConnections();
    }
};

// The inner block destroys the link, the fake's process and both folders before the resource
// counts are compared. Each --on-create line is sent after CreateFlowchart 1, with {n} becoming 1.
// The --log file gets each command escaped, one per line.
TEST(LaunchedEditor, StartsTalksAndQuitsCleanly) {
    const ProcessResources before = ProcessResources::Now();
    {
        TempDir logDir;
        const std::string log = (logDir.path / "log").string();
        LaunchedLink t(
            "--on-create 'FlowchartModified {n}' --on-create 'a = 1' --on-create 'b = a' "
            "--on-create '***endOfEquations' --on-create 'Run {n}' --log " +
            log);
        Java::Tolvane& link = *t.link;
        ASSERT_TRUE(link.connected());
        // TestConfig asks for port 0 on both sides, so the system picks the ports and they differ
        // from these fixed numbers.
        EXPECT_NE(link.serverPort(), 59109);
        EXPECT_NE(link.editorPort(), 59108);
        EXPECT_TRUE(link.editorProcess().running());
        // The greeting text after its prefix, with the line feed kept.
        EXPECT_EQ(link.editorVersion(), " 2.0\n");

        link.setTempFilePath(link.TempFilePath());
        t.host.documents = {1};
        ASSERT_EQ(link.createNewDocument(1, "Untitled 1 - Flowchart"), 1);
        // The five pushed lines arrive as three host calls. The FlowchartModified header and the
        // ***endOfEquations end collapse into one SetEquations, whose body joins the equations
        // with \r. Lines reach the host only through ProcessIncoming, so it runs between looks.
        ASSERT_TRUE(Eventually([&] { return t.host.calls.size() == 3; }, 5000ms,
                               [&] { link.ProcessIncoming(); }));
        EXPECT_EQ(t.host.calls, (Calls{"SetEquations 1 a = 1\rb = a\r", "AppFront", "Run 1"}));

        // A save of the linked model: the editor's data, through the temporary folder.
        link.requestModelData(1);
        ASSERT_TRUE(link.WaitForModelData());
        // No --model-data was given, so this is the fake's own reply, the same one the in-process
        // tests get.
        EXPECT_EQ(link.getModelData(1), std::optional<std::string>("a = 1\rb = 2\r"));

        const auto start = std::chrono::steady_clock::now();
        link.Shutdown();
        // The fake quits on ShutdownVisualTolvane, so Shutdown should not wait out any of its
        // timeouts.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        ASSERT_TRUE(link.editorProcess().exitStatus());
        EXPECT_TRUE(link.editorProcess().exitStatus()->success())
            << link.editorProcess().exitStatus()->describe();
        std::ifstream in(log);
        const std::string received((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // Only ShutdownVisualTolvane lacks the escaped "\n". It is the one command the link sends
        // without a line feed.
        EXPECT_EQ(received, "SetTmpFilePath " + link.TempFilePath() +
                                "\\n\n"
                                "CreateFlowchart 1\\n\n"
                                "SetFlowchartTitle 1 Untitled 1 - Flowchart\\n\n"
                                "GetModelData 1\\n\n"
                                "ShutdownVisualTolvane\n");
    }
    EXPECT_EQ(WaitForCounts(before), before);
}

// The fake ignores both the quit command and SIGTERM. After quitTimeout and endTimeout run out,
// the process is ended by SIGKILL, still well under two seconds in all.
TEST(LaunchedEditor, OneThatWillNotQuitIsEnded) {
    LaunchedLink t("--ignore-shutdown --ignore-term", [](Java::LinkConfig& c) {
        c.quitTimeout = 200ms;
        c.endTimeout = 300ms;
    });
    ASSERT_TRUE(t.link->connected());
    const auto start = std::chrono::steady_clock::now();
    t.link->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const auto& status = t.link->editorProcess().exitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signalled);
    EXPECT_EQ(status->code, SIGKILL);
}

// The fake tells the link it quits but goes on running. The link goes down, yet the process must
// still be collected. Its /proc entry vanishes only once the link has reaped it during
// ProcessIncoming.
TEST(LaunchedEditor, OneThatEndsAfterSayingSoIsCollected) {
    LaunchedLink t("--on-connect ShutdownVisualTolvane");
    ASSERT_TRUE(t.link->connected());
    ASSERT_TRUE(Eventually([&] { return !t.link->connected(); }, 5000ms,
                           [&] { t.link->ProcessIncoming(); }));
    const pid_t pid = t.link->editorProcess().pid();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);  // the editor quits
    const std::filesystem::path entry = "/proc/" + std::to_string(pid);
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(entry); }, 5000ms,
                           [&] { t.link->ProcessIncoming(); }))
        << "the editor stays a zombie";
    ASSERT_TRUE(t.link->editorProcess().exitStatus());
    EXPECT_EQ(t.link->editorProcess().exitStatus()->code, SIGTERM);
}

// The fake exits before listening. The link reports the exit status well before the 3000 ms
// editorStartTimeout would run out.
TEST(LaunchedEditor, OneThatEndsAtOnceIsReported) {
    const auto start = std::chrono::steady_clock::now();
    LaunchedLink t("--exit 3");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(t.link->connected());
    EXPECT_EQ(
        t.host.calls,
        Calls{"Error OpenClientSocket threw! (the flowchart editor ended with exit status 3)"});
}

// The process runs but never listens, so only editorStartTimeout ends the wait. After that,
// Shutdown sends no quit command, and the fake dies of the SIGTERM it did not ignore.
TEST(LaunchedEditor, OneThatNeverListensIsReportedInBoundedTime) {
    const auto start = std::chrono::steady_clock::now();
    LaunchedLink t("--silent", [](Java::LinkConfig& c) { c.editorStartTimeout = 400ms; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(t.link->connected());
    ASSERT_EQ(t.host.calls.size(), 1u);
    EXPECT_EQ(t.host.calls[0].rfind("Error OpenClientSocket threw! (", 0), 0u);
    t.link->Shutdown();  // not told to quit (never connected): ended at once
    ASSERT_TRUE(t.link->editorProcess().exitStatus());
    EXPECT_EQ(t.link->editorProcess().exitStatus()->code, SIGTERM);
}

// A program that cannot be found fails earlier than a running one, at the OpenWithLaunchServices
// step rather than OpenClientSocket.
TEST(LaunchedEditor, MissingProgramIsReported) {
    TempDir dir;
    RecordingHost host;
    Java::LinkConfig config = TestConfig(dir.path);
    config.commandOverride = "/nonexistent/editor --port {editor_port}";
    Java::Tolvane link(config, host);
    link.InitializeConnections();
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(
        host.calls,
        Calls{
            "Error OpenWithLaunchServices threw! (program \xD2/nonexistent/editor\xD3 not found)"});
}

// Single quotes, double quotes and backslashes group words. Placeholders are replaced inside
// quoted words too, and $HOME and ";" stay literal, so no shell is involved. An unclosed quote
// throws LaunchError.
TEST(EditorCommand, OverrideIsSplitAndGetsThePorts) {
    EXPECT_EQ(flowchart::EditorCommand("", 4000, 4001,
                                       std::string("/opt/fake --app {app_port} "
                                                   "'--both={app_port},{editor_port}' "
                                                   "\"a b\" c\\ d $HOME;x")),
              (std::vector<std::string>{"/opt/fake", "--app", "4000", "--both=4000,4001", "a b",
                                        "c d", "$HOME;x"}));
    EXPECT_THROW(flowchart::EditorCommand("", 1, 2, std::string("fake 'open")),
                 launch::LaunchError);
}

// With no override, EditorCommand needs the jar to exist. An empty jar path is an error rather
// than a lookup in the current folder.
TEST(EditorCommand, JarRunsWithJavaFromThePath) {
    TempDir dir;
    const std::filesystem::path jar = dir.path / "vt.jar";
    try {
        flowchart::EditorCommand(jar, 1, 2, std::nullopt);
        ADD_FAILURE() << "a missing jar starts nothing";
    } catch (const launch::LaunchError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the flowchart editor \xD2" + jar.string() + "\xD3 is missing");
    }
    try {
        flowchart::EditorCommand("", 1, 2, std::nullopt);
        ADD_FAILURE() << "no shared folder, no editor (never a jar of the current folder)";
    } catch (const launch::LaunchError& e) {
        EXPECT_EQ(std::string(e.what()), "the flowchart editor (vt.jar) is not installed");
    }
    // The jar now exists, so the remaining errors and results come from the java lookup.
    std::ofstream(jar) << "PK";
    // A blank override counts as none; java comes from the PATH.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::create_directory(dir.path / "bin");
    const std::filesystem::path java = dir.path / "bin" / "java";
    std::ofstream(java) << "#!/bin/sh\n";
    std::filesystem::permissions(java, std::filesystem::perms::owner_all);
    ::setenv("PATH", (dir.path / "bin").c_str(), 1);
    // A blank override counts as none, and java is resolved to its full path.
    EXPECT_EQ(flowchart::EditorCommand(jar, 1, 2, std::string("  ")),
              (std::vector<std::string>{java.string(), "-jar", jar.string()}));
    ::setenv("PATH", dir.path.c_str(), 1);
    try {
        flowchart::EditorCommand(jar, 1, 2, std::nullopt);
        ADD_FAILURE() << "no java, nothing to start";
    } catch (const launch::LaunchError& e) {
        EXPECT_EQ(std::string(e.what()), "java was not found on the PATH");
    }
    ::setenv("PATH", savedPath.c_str(), 1);

    ::setenv(flowchart::kEditorCommandVariable, "fake --x", 1);
    // EditorCommandOverride reads the variable's text as it is, and returns nullopt once the
    // variable is unset.
    EXPECT_EQ(flowchart::EditorCommandOverride(), std::optional<std::string>("fake --x"));
    ::unsetenv(flowchart::kEditorCommandVariable);
    EXPECT_EQ(flowchart::EditorCommandOverride(), std::nullopt);
}

}  // namespace
}  // namespace tolvane::testing
