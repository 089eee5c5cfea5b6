// The link object against the in-process fake editor: the start-up, the commands on the wire, the
// replies taken by bounded waits, the lines dispatched from the inbox, and the server's edges.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <random>

#include "flowchart_link/visual_tolvane.h"
#include "platform/net/socket.h"
#include "tests/flowchart_link/link_fixture.h"
#include "tests/platform/net/process_resources.h"

namespace tolvane::testing {
namespace {

using Calls = std::vector<std::string>;

// Everything a stream delivers until the peer closes it or resets it (bounded).
std::string ReadToEnd(int fd, bool* reset = nullptr) {
    std::string got;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EAGAIN) {
            if (reset) *reset = errno == ECONNRESET;
            break;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    return got;
}

TEST(Link, StartUpSequenceAndCommandsOnTheWire) {
    LinkWithFake t;
    Java::Tolvane& link = *t.link;
    ASSERT_TRUE(link.connected());
    EXPECT_EQ(link.editorVersion(), " 2.0\n");  // the greeting, taken by the start-up's wait
    EXPECT_EQ(link.server()->connectionCount(), 1);

    // What the application does next (load_vt), then a linked New and an About box.
    link.hideServer();
    link.setTempFilePath(link.TempFilePath());
    link.setIconDirectoryPath("/home/ann/Icons/");
    EXPECT_EQ(link.createNewDocument(1, "Untitled 1 - Flowchart"), 1);
    link.show(1);
    EXPECT_EQ(link.getVersion(), " 2.0\n");  // known: not asked again
    EXPECT_EQ(link.getJavaVersion(), "1.4.2\n");
    link.checkEquations(1);
    link.selectIcon(1, 12, false);
    link.openIcon(1, 0);
    link.copyPrefs({});
    link.setDocumentTitle(1, "Lotka\nRun 1");
    link.closeDocument(1);
    ASSERT_TRUE(t.fake->WaitForCommand("CloseFlowchart", 3s));

    const std::string expected =
        "HideVtServer\n"
        "SetTmpFilePath " +
        link.TempFilePath() +
        "\n"
        "SetIconDirectory /home/ann/Icons/\n"
        "CreateFlowchart 1\n"
        "SetFlowchartTitle 1 Untitled 1 - Flowchart\n"
        "ShowFlowchart 1\n"
        "GetJavaVersion"
        "CheckEquations  1\n"
        "SelectIcon 1 12\n"
        "OpenIcon 1 0\n"
        "SetPreferences 1 30 10 0 1 1 1 1\n"
        "SetFlowchartTitle 1 Lotka Run 1\n"
        "CloseFlowchart 1\n";
    EXPECT_EQ(t.fake->CommandBytes(), expected);
    EXPECT_EQ(t.host.calls, (Calls{"EditorFront"}));  // openIcon brings the editor forward
    EXPECT_EQ(t.fake->tempPath() + "/", link.TempFilePath());
}

TEST(Link, PushedEquationsReachTheDocumentAndRun) {
    FakeEditorScript script;
    script.onCreate = {"FlowchartModified {n}", "a = 1", "b = 2", "***endOfEquations", "Run {n}"};
    LinkWithFake t(script);
    t.host.documents = {1};
    t.link->createNewDocument(1, "Untitled 1 - Flowchart");
    ASSERT_TRUE(t.DrainUntil([&] { return t.HostCalled("Run 1"); }));
    EXPECT_EQ(t.host.calls, (Calls{"SetEquations 1 a = 1\rb = 2\r", "AppFront", "Run 1"}));
}

TEST(Link, LinesForAHeldDocumentWaitAndRepliesOvertakeThem) {
    LinkWithFake t;
    Java::Tolvane& link = *t.link;
    link.setTempFilePath(link.TempFilePath());
    t.host.held = {1};
    t.fake->SendToServer("Run 1\nShowModel 2\n");
    ASSERT_TRUE(Eventually([&] { return link.inbox().size() == 2; }));
    link.ProcessIncoming();
    EXPECT_TRUE(t.host.calls.empty());  // "ShowModel 2" keeps its place behind the held line
    EXPECT_EQ(link.inbox().size(), 2u);

    // A save meanwhile: the editor's answer is taken ahead of the waiting lines.
    link.requestModelData(1);
    EXPECT_TRUE(link.awaitingModelData());
    ASSERT_TRUE(link.WaitForModelData());
    EXPECT_EQ(link.getModelData(1), std::optional<std::string>("a = 1\rb = 2\r"));
    EXPECT_FALSE(std::filesystem::exists(link.tempFolder().PathOf(1)));
    EXPECT_EQ(link.inbox().size(), 2u);

    t.host.held.clear();
    link.ProcessIncoming();
    EXPECT_EQ(t.host.calls, (Calls{"AppFront", "Run 1", "MakeCurrent 2"}));
}

// The editor pushes equations to the link's server and answers commands on the link's own
// connection: a reply that arrives amid a push is taken, and the push reaches its document whole.
TEST(Link, AReplyAmidAPushFromTheOtherConnectionIsTakenAndLeavesThePushWhole) {
    LinkWithFake t;
    Java::Tolvane& link = *t.link;
    link.setTempFilePath(link.TempFilePath());
    t.fake->SendToServer("FlowchartModified 1\nINIT x = 1\n");
    ASSERT_TRUE(Eventually([&] { return link.inbox().size() == 2; }));
    link.requestModelData(1);
    ASSERT_TRUE(Eventually([&] { return link.inbox().size() == 3; }));
    t.fake->SendToServer("d/dt(x) = -x\n***endOfEquations\n");
    ASSERT_TRUE(Eventually([&] { return link.inbox().size() == 5; }));

    ASSERT_TRUE(link.WaitForModelData());
    EXPECT_EQ(link.getModelData(1), std::optional<std::string>("a = 1\rb = 2\r"));
    link.ProcessIncoming();
    EXPECT_EQ(t.host.calls, Calls{"SetEquations 1 INIT x = 1\rd/dt(x) = -x\r"});
}

TEST(Link, ModelDataThatNeverComesEndsTheWaitAndTheSave) {
    FakeEditorScript script;
    script.answerModelData = false;
    LinkWithFake t(script, [](Java::LinkConfig& c) { c.modelDataTimeout = 200ms; });
    t.link->setTempFilePath(t.link->TempFilePath());
    t.link->requestModelData(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.link->WaitForModelData());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_GT(t.host.keepResponsive, 0);
    EXPECT_EQ(t.link->getModelData(2), std::nullopt);
    ASSERT_EQ(t.host.calls.size(), 1u);
    EXPECT_EQ(t.host.calls[0].rfind("Error getModelData failure, exception = can't open ", 0), 0u);
}

TEST(Link, ModelDataGoesThroughTheTemporaryFolder) {
    LinkWithFake t;
    Java::Tolvane& link = *t.link;
    EXPECT_TRUE(link.setModelData(3, "x = 1\ry = x\r"));
    ASSERT_TRUE(t.fake->WaitForCommand("SetModelData", 3s));
    EXPECT_EQ(t.fake->ModelData(3), "x = 1\ry = x\r");
    EXPECT_EQ(t.fake->Commands().back(),
              "SetModelData 3 " + flowchart::EditorPath(link.tempFolder().PathOf(3)) + "\n");
    // A file that cannot be written is reported and the editor is not told about it.
    std::filesystem::create_directory(link.tempFolder().PathOf(4));
    EXPECT_FALSE(link.setModelData(4, "z = 1\r"));
    EXPECT_EQ(t.host.calls,
              (Calls{"Error Can't give the model data to the flowchart editor (can't write \xD2" +
                     link.tempFolder().PathOf(4).string() + "\xD3: Is a directory)"}));
    link.show(4);
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart 4", 3s));
    EXPECT_EQ(t.fake->Commands().size(), 2u);
    // Shutdown removes the files the link made, and only those.
    std::ofstream(link.tempFolder().path() / "keep") << "mine";
    link.Shutdown();
    EXPECT_FALSE(std::filesystem::exists(link.tempFolder().PathOf(3)));
    EXPECT_TRUE(std::filesystem::exists(link.tempFolder().path() / "keep"));
}

// A data folder whose path does not fit the editor's commands: the editor is given neither the
// folder nor a cut path (another folder), and model data is not written there for it.
TEST(Link, PathsTooLongForTheEditorAreReportedAndNotSent) {
    TempDir deep;
    std::filesystem::path folder = deep.path;
    for (char c : std::string("abcde")) folder /= std::string(200, c);
    LinkWithFake t({}, [&](Java::LinkConfig& c) { c.tempFolder = folder; });
    Java::Tolvane& link = *t.link;
    const std::string path = link.TempFilePath();
    const std::string dataPath = flowchart::EditorPath(link.tempFolder().PathOf(3));
    const auto too_long = [](const std::string& head, const std::string& p) {
        const std::size_t room = flowchart::kMaxOutgoingLine - 1 - head.size() - 1;
        return " (the path is " + std::to_string(p.size()) +
               " bytes long, and the flowchart editor takes at most " + std::to_string(room) +
               " here)";
    };
    link.setTempFilePath(path);
    link.setIconDirectoryPath(path + "Icons/");
    EXPECT_FALSE(link.setModelData(3, "x = 1\r"));
    EXPECT_FALSE(std::filesystem::exists(link.tempFolder().PathOf(3)));
    EXPECT_EQ(t.host.calls,
              (Calls{"Error Can't give the flowchart editor the folder of its data files" +
                         too_long("SetTmpFilePath", path),
                     "Error Can't give the flowchart editor the folder of its icons" +
                         too_long("SetIconDirectory", path + "Icons/"),
                     "Error Can't give the model data to the flowchart editor" +
                         too_long("SetModelData 3", dataPath)}));
    // Nothing went out before the next command; the link is still up.
    link.show(3);
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart 3", 3s));
    EXPECT_EQ(t.fake->Commands(), std::vector<std::string>{"ShowFlowchart 3\n"});
    EXPECT_TRUE(link.connected());
}

TEST(Link, SecondConnectionIsRefusedAndCounted) {
    LinkWithFake t;
    const auto* server = t.link->server();
    ASSERT_EQ(server->connectionCount(), 1);
    // The refusal is a reset: the connect itself may already see it, or the first read does.
    net::UniqueFd second;
    int err = 0;
    const net::ConnectResult r =
        net::ConnectLoopback(t.link->serverPort(), net::Clock::now() + 2s, nullptr, second, err);
    if (r == net::ConnectResult::Connected) {
        ::send(second.get(), "Run 1\n", 6, MSG_NOSIGNAL);
        bool reset = false;
        EXPECT_EQ(ReadToEnd(second.get(), &reset), "");
        EXPECT_TRUE(reset);
    } else {
        EXPECT_EQ(r, net::ConnectResult::Failed);
        EXPECT_EQ(err, ECONNRESET);
    }
    EXPECT_TRUE(Eventually([&] { return server->rejectionCount() == 1; }));
    EXPECT_EQ(server->connectionCount(), 1);
    t.link->ProcessIncoming();
    EXPECT_TRUE(t.host.calls.empty());  // nothing of the refused connection was read
}

TEST(Link, ShutdownGivesEverythingBack) {
    const ProcessResources before = ProcessResources::Now();
    {
        LinkWithFake t;
        ASSERT_TRUE(t.link->connected());
        t.link->Shutdown();
        EXPECT_FALSE(t.link->connected());
        EXPECT_EQ(t.fake->Commands().back(), "ShutdownVisualTolvane");
        EXPECT_TRUE(t.fake->WaitForQuit(2s));
        EXPECT_TRUE(t.link->server()->IsIdle());
        EXPECT_TRUE(t.link->client()->IsIdle());
        // The editor quit and closed first: no goodbye.
        EXPECT_TRUE(t.fake->WaitForServerClose(2s));
        EXPECT_EQ(t.fake->ServerBytes(), "");
    }
    EXPECT_EQ(WaitForCounts(before), before);
}

TEST(Link, EditorStillThereAtShutdownGetsTheGoodbye) {
    FakeEditorScript script;
    script.quitOnShutdown = false;
    LinkWithFake t(script);
    const auto start = std::chrono::steady_clock::now();
    t.link->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(t.fake->WaitForServerClose(2s));
    EXPECT_EQ(t.fake->ServerBytes(), "Server closing down... Goodbye");
    EXPECT_EQ(t.fake->CommandBytes(), "ShutdownVisualTolvane");
}

TEST(Link, EditorClosingFirstGetsNoGoodbye) {
    LinkWithFake t;
    t.fake->CloseServerConnection();
    ASSERT_TRUE(Eventually([&] { return t.link->server()->connectionCount() == 0; }));
    EXPECT_TRUE(t.fake->WaitForServerClose(2s));
    t.link->Shutdown();
    EXPECT_EQ(t.fake->ServerBytes(), "");
}

TEST(Link, GarbageFromTheEditorIsHarmless) {
    LinkWithFake t;
    std::mt19937 noise(4);
    std::string bytes(200000, '\0');
    for (char& c : bytes) c = static_cast<char>(noise());
    ASSERT_TRUE(t.fake->SendToServer(bytes + "\nShowModel 1\n"));
    ASSERT_TRUE(t.DrainUntil([&] { return t.HostCalled("MakeCurrent 1"); }));
    EXPECT_TRUE(t.link->connected());
}

TEST(Link, HugeLinesArriveInPiecesOfTheLongestLine) {
    LinkWithFake t;
    ASSERT_TRUE(t.fake->SendToServer(std::string(25000, 'x') + "\n" + std::string(9999, 'y') +
                                     "\nShowModel 1\n"));
    ASSERT_TRUE(Eventually([&] { return t.link->inbox().size() == 5; }));
    std::vector<std::size_t> sizes;
    while (auto item = t.link->inbox().Pop()) sizes.push_back(item->text.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10000, 10000, 5001, 10000, 12}));
}

TEST(Link, SilentEditorGivesNoVersion) {
    FakeEditorScript script;
    script.greet = false;
    script.answerVersions = false;
    LinkWithFake t(script, [](Java::LinkConfig& c) {
        c.greetingTimeout = 100ms;
        c.replyTimeout = 100ms;
    });
    EXPECT_TRUE(t.link->connected());  // the connection is made; the editor just says nothing
    EXPECT_EQ(t.link->editorVersion(), "");
    EXPECT_EQ(t.link->getVersion(), "");
    EXPECT_EQ(t.link->getJavaVersion(), "");
    EXPECT_TRUE(t.fake->WaitForCommand("GetJavaVersion", 2s));
    EXPECT_EQ(t.fake->CommandBytes(), "GetVtVersionGetJavaVersion");
}

TEST(Link, EditorThatDoesNotListenIsReported) {
    FakeEditorScript script;
    script.listen = false;
    const auto start = std::chrono::steady_clock::now();
    LinkWithFake t(script, [](Java::LinkConfig& c) { c.editorStartTimeout = 300ms; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(t.link->connected());
    ASSERT_EQ(t.host.calls.size(), 1u);
    EXPECT_EQ(t.host.calls[0].rfind("Error OpenClientSocket threw! (nothing listens on port ", 0),
              0u)
        << t.host.calls[0];
    EXPECT_EQ(t.link->createNewDocument(1, "x"), -1);
    EXPECT_EQ(t.link->getVersion(), "not connected");
}

TEST(Link, PortInUseIsReported) {
    net::LoopbackListener taken(0, 1);
    TempDir dir;
    RecordingHost host;
    Java::LinkConfig config = TestConfig(dir.path);
    config.serverPort = taken.port();
    config.launchEditor = false;
    Java::Tolvane link(config, host);
    link.InitializeConnections();
    EXPECT_FALSE(link.connected());
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], "Error CSimpleTCPServer error (bind to 127.0.0.1:" +
                                 std::to_string(taken.port()) + ": Address already in use)");
}

TEST(Link, AFailureThatEscapesTheSetUpIsReportedAndLeavesTheLinkDown) {
    struct FailingHost : RecordingHost {
        void KeepResponsive() override { throw std::runtime_error("no windows"); }
    };
    FakeEditorScript script;
    script.greet = false;  // the set-up waits for the greeting, keeping the host responsive
    auto fake = std::make_unique<FakeEditor>(script);
    fake->Start();
    TempDir dir;
    FailingHost host;
    Java::LinkConfig config = TestConfig(dir.path);
    config.launchEditor = false;
    config.editorPort = fake->editorPort();
    Java::Tolvane link(config, host);
    link.InitializeConnections();
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(
        host.calls,
        (Calls{"Error Failed to properly create Java::Tolvane object; exception = no windows"}));
}

// A link with no editor behind it: nothing is started, and port 1 takes no connection.
struct LinkWithoutEditor {
    TempDir dir;
    RecordingHost host;
    Java::Tolvane link;
    LinkWithoutEditor() : link(config(dir), host) {}
    static Java::LinkConfig config(const TempDir& dir) {
        Java::LinkConfig c = TestConfig(dir.path);
        c.launchEditor = false;
        c.editorPort = 1;
        return c;
    }
};

// A reader thread that cannot start: the address space is limited so that no thread stack fits,
// in a child process started afresh (so that no stack is left over from earlier threads).
TEST(Link, AReaderThatCannotStartIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's reservations leave no address space to limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto openWithoutThreads = [] {
        LinkWithoutEditor t;
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const rlim_t limit =
            pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{2} << 20);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_AS, &r);
        const bool made = t.link.OpenClientSocket();
        for (const std::string& c : t.host.calls) std::fprintf(stderr, "%s\n", c.c_str());
        std::_Exit(made ? 1 : 0);
    };
    EXPECT_EXIT(openWithoutThreads(), ::testing::ExitedWithCode(0),
                "^Error mTCPClientThread->Resume FAILED \\(Resource temporarily unavailable\\)\n$");
}

TEST(Link, AClientSessionThatCannotStartIsReported) {
    LinkWithoutEditor t;
    {
        NoFreeDescriptors limit;
        ASSERT_TRUE(limit.in_force());
        EXPECT_FALSE(t.link.OpenClientSocket());
    }
    EXPECT_EQ(t.host.calls,
              (Calls{"Error CClientConnection error (eventfd: Too many open files)"}));
    EXPECT_TRUE(t.link.client()->IsIdle());
}

// A failure of a reader or of the server waits in the inbox while a modal dialog holds the
// application, and so do the lines behind it; then it is reported, in its turn.
TEST(Link, AFailureWaitsWhileTheApplicationIsHeld) {
    LinkWithoutEditor t;
    const std::atomic<bool> stop{false};
    t.link.inbox().PushFailure(100, "CTCPServerThread->mEndpoint->Listen (accept: gone)");
    t.link.inbox().Push({net::InboxItem::Kind::Line, 100, "ShowModel 1\n"}, stop);
    t.host.applicationHeld = true;
    t.link.ProcessIncoming();
    EXPECT_TRUE(t.host.calls.empty());
    EXPECT_EQ(t.link.inbox().size(), 2u);
    t.host.applicationHeld = false;
    t.link.ProcessIncoming();
    EXPECT_EQ(t.host.calls,
              (Calls{"Error CTCPServerThread->mEndpoint->Listen (accept: gone)", "MakeCurrent 1"}));
}

// Out of descriptors while taking a connection: reported once however often the retry fails, and
// the connection is taken once descriptors are free again; a later shortage is reported again.
TEST(Server, AFailedAcceptIsReportedOnceAndServingGoesOn) {
    net::LineInbox inbox;
    flowchart::CSimpleTCPServer server(inbox, 1);
    server.WaitForConnections(2, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto failures = [&] {
        std::vector<std::string> texts;
        auto isFailure = [](const net::InboxItem& item, std::size_t) {
            return item.kind == net::InboxItem::Kind::Failure;
        };
        while (std::optional<net::InboxItem> f = inbox.TakeFirst(isFailure, net::Clock::now()))
            texts.push_back(f->text);
        return texts;
    };
    const std::vector<std::string> once = {
        "CTCPServerThread->mEndpoint->Listen (accept: Too many open files)"};
    std::vector<net::UniqueFd> peers;
    for (int connections = 1; connections <= 2; ++connections) {
        SCOPED_TRACE(connections);
        // The peer's socket exists before the limit and connects under it, so that the server
        // cannot take the connection while descriptors are still free.
        peers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(peers.back());
        const int failedBefore = server.failedAcceptCount();
        {
            NoFreeDescriptors limit;
            ASSERT_TRUE(limit.in_force());
            ASSERT_EQ(
                ::connect(peers.back().get(), reinterpret_cast<const sockaddr*>(&to), sizeof to),
                0);
            ASSERT_TRUE(Eventually([&] { return server.failedAcceptCount() >= failedBefore + 3; }));
        }
        EXPECT_TRUE(Eventually([&] { return server.connectionCount() == connections; }));
        EXPECT_EQ(failures(), once);
    }
    peers.clear();
    server.Stop();
}

// The editor goes on running, but its session with the link ends: the link is down from then on
// and sends nothing more, so that the application starts the editor again.
TEST(Link, ASessionThatEndsTakesTheLinkDownWhileTheEditorRuns) {
    struct Case {
        const char* what;
        bool editorReads;
        std::function<void(LinkWithFake&)> end;
    };
    const Case cases[] = {
        {"the editor closes our connection", true,
         [](LinkWithFake& t) {
             t.fake->CloseCommandConnection();
             EXPECT_TRUE(Eventually([&] { return !t.link->connected(); }));
         }},
        {"a send times out", false,
         [](LinkWithFake& t) {
             // The editor reads nothing: the connection fills up until a send cannot complete.
             const std::string title(1000, 't');
             for (int i = 0; i < 100000 && t.link->connected(); ++i)
                 t.link->setDocumentTitle(1, title);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEditorScript script;
        script.readCommands = c.editorReads;
        LinkWithFake t(script);
        ASSERT_TRUE(t.link->connected());
        c.end(t);
        EXPECT_FALSE(t.link->connected());
        EXPECT_EQ(t.link->createNewDocument(7, "Untitled 7 - Flowchart"), -1);
        t.link->requestModelData(7);
        EXPECT_FALSE(t.link->awaitingModelData());
        EXPECT_EQ(t.link->getVersion(), "not connected");
        t.link->ProcessIncoming();
        EXPECT_FALSE(t.link->connected());
        EXPECT_EQ(t.fake->CommandBytes().find("CreateFlowchart 7"), std::string::npos);
        EXPECT_FALSE(t.fake->quitRequested());
        EXPECT_TRUE(t.host.calls.empty()) << t.host.calls[0];
    }
}

TEST(Link, EditorSayingItQuitsTakesTheLinkDown) {
    LinkWithFake t;
    ASSERT_TRUE(t.fake->SendOnCommandConnection("ShutdownVisualTolvane\n"));
    ASSERT_TRUE(t.DrainUntil([&] { return !t.link->connected(); }));
    EXPECT_TRUE(Eventually([&] { return t.link->client()->IsIdle(); }));
    t.link->show(1);  // goes nowhere
    t.link->ProcessIncoming();
    EXPECT_TRUE(t.host.calls.empty());
    // A second shutdown line finds the connection idle: a beep.
    t.link->HandleMessageFromVTolvane("ShutdownVisualTolvane\n");
    EXPECT_EQ(t.host.calls, (Calls{"Beep"}));
}

TEST(Link, FailuresOfActionsAreReportedAndTheLinkGoesOn) {
    LinkWithFake t;
    t.host.throwOn = "Run 1";
    t.fake->SendToServer("Run 1\nShowModel 1\n");
    ASSERT_TRUE(t.DrainUntil([&] { return t.HostCalled("MakeCurrent 1"); }));
    EXPECT_EQ(t.host.calls,
              (Calls{"AppFront", "Run 1", "Error model not compiled", "MakeCurrent 1"}));
    EXPECT_TRUE(t.link->connected());
}

}  // namespace
}  // namespace tolvane::testing
