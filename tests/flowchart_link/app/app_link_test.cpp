// The application's side of the flowchart link against real documents, graph windows and dialogs,
// headless: the in-process fake editor connects to the link's server on a port chosen here and
// listens on one of its own; lines reach the documents through the application's idle task.
#include <gtest/gtest.h>

#include "app/about_box.h"
#include "app/dialogs/commands.h"
#include "app/dialogs/errors.h"
#include "app/documents/flowchart.h"
#include "app/prefs/prefs.h"
#include "app/prefs/prefs_dialog.h"
#include "app/text/text_windows.h"
#include "platform/ui/main_thread.h"
#include "tests/flowchart_link/app/linked_model.h"
#include "tests/flowchart_link/link_fixture.h"
#include "tests/platform/net/process_resources.h"
#include "tests/graphs/graph_fixture.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;
using test::close_all;
using test::Modals;

// Two equations a flowchart gives: one reservoir and its initial value.
const std::string kPushed = "INIT x = 1\rd/dt(x) = -x\r";

std::vector<std::string> PushLines(const std::string& n) {
    return {"FlowchartModified " + n, "INIT x = 1", "d/dt(x) = -x", "***endOfEquations"};
}

// Types into a text pane as the keyboard does.
void Type(TextEditor& te, std::string_view text) {
    for (char c : text) {
        ui::KeyPress k;
        k.charCode = static_cast<uint8_t>(c);
        k.keyCode = c == '\r' ? ui::key::Return : 0;
        te.HandleKeyPress(k);
    }
}

// Runs the event loop (idle tasks included) until `done` holds; bounded.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
    return Eventually(done, timeout, [] { ui::Application::Get()->ProcessPendingEvents(); });
}
void PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

std::string WindowText(const TolvaneDoc& d) {
    return d.equations_window() != nullptr ? d.equations_window()->GetText() : "<no window>";
}

// The commands about document n that the editor got from command `from` on.
std::vector<std::string> CommandsAbout(const FakeEditor& fake, int n, std::size_t from) {
    std::vector<std::string> about;
    const std::vector<std::string> all = fake.Commands();
    const std::string number = " " + std::to_string(n);
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].find(number + " ") != std::string::npos ||
            all[i].find(number + "\n") != std::string::npos)
            about.push_back(all[i]);
    return about;
}

// The commands that give the editor flowchart n whole and show it under the title.
std::vector<std::string> ShownWhole(int n, const std::string& title) {
    const std::string number = std::to_string(n);
    return {"CreateFlowchart " + number + "\n", "SetFlowchartTitle " + number + " " + title + "\n",
            "ShowFlowchart " + number + "\n"};
}

// The application's link, which tells the fake editor where to connect once it listens.
struct TestLink : FlowchartLink {
    FakeEditor* fake = nullptr;
    using FlowchartLink::FlowchartLink;
    void KeepResponsive() override {
        if (fake != nullptr && vt() != nullptr && vt()->serverPort() != 0)
            fake->ConnectTo(vt()->serverPort());
        FlowchartLink::KeepResponsive();
    }
};

// The application's link with a fake editor on ephemeral loopback ports.
struct AppLink {
    TempDir dir;
    std::unique_ptr<FakeEditor> fake;
    std::unique_ptr<TestLink> link;
    Modals modals;

    explicit AppLink(FakeEditorScript script = {},
                     const std::function<void(Java::LinkConfig&)>& adjust = nullptr) {
        const bool connect = script.connect;
        script.appPort = 0;
        fake = std::make_unique<FakeEditor>(script);
        fake->Start();
        const uint16_t editorPort = fake->editorPort();
        const fs::path temp = dir.path / "TempFiles";
        link = std::make_unique<TestLink>([=] {
            Java::LinkConfig c = TestConfig(temp);
            c.launchEditor = false;
            c.editorPort = editorPort;
            if (adjust) adjust(c);
            return c;
        });
        if (connect) link->fake = fake.get();
    }
    ~AppLink() {
        close_all();
        link.reset();
        fake.reset();
    }

    // A linked New, as command 1016 makes it.
    TolvaneDoc* NewLinked() {
        try {
            return new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), true);
        } catch (const std::exception& e) {
            std::string shown;
            for (const std::string& m : modals.texts) shown += "\n  " + m;
            ADD_FAILURE() << "no linked document: " << e.what() << shown;
            throw;
        }
    }
    // The fake sends lines (each ended by a line feed) to the application's server.
    void Send(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\n";
        ASSERT_TRUE(fake->SendToServer(bytes));
    }
};

// An editor that neither listens nor connects, and a link that gives up on it soon.
FakeEditorScript AbsentEditor() {
    FakeEditorScript script;
    script.listen = false;
    script.connect = false;
    return script;
}
void GiveUpSoon(Java::LinkConfig& c) {
    c.editorPort = net::PickFreeLoopbackPort();
    c.editorStartTimeout = 300ms;
}

TEST(AppLink, LinkedNewThenAPushOfTwoEquationsShowsThemAndRuns) {
    FakeEditorScript script;
    script.onCreate = PushLines("{n}");
    script.onCreate.push_back("InvalidIcon {n} null");
    script.onCreate.push_back("Run {n}");
    AppLink t(script);
    TolvaneDoc* d = t.NewLinked();
    ASSERT_TRUE(d->is_linked());
    const int n = d->link_number();
    EXPECT_EQ(d->equations_window(), nullptr) << "the flowchart is the new document's window";

    ASSERT_TRUE(PumpUntil(
        [&] { return !d->graph_windows().empty() && d->graph_windows()[0]->runs_exist(); }));
    EXPECT_EQ(WindowText(*d), kPushed);
    EXPECT_EQ(d->equation_status(), 2);
    ASSERT_NE(d->get_model(), nullptr);
    EXPECT_GE(d->get_model()->find("x"), 0);
    EXPECT_TRUE(d->IsModified());
    EXPECT_TRUE(t.modals.texts.empty()) << t.modals.texts[0];
    EXPECT_TRUE(d->equations_window()->FindPaneByID(EquationWindow::kLinkedNote)->IsVisible());

    // The equations are the editor's: the window does not take typing, Compile is off until the next
    // push, Show and Discard Flowchart are on.
    EquationWindow* w = tolvane::testing::equations_window(*d);
    w->GetTE().SetSelect(0, 0);
    Type(w->GetTE(), "junk");
    EXPECT_EQ(WindowText(*d), kPushed);
    ui::CommandStatus s;
    d->FindCommandStatus(cmd::Compile, s);
    EXPECT_FALSE(s.enabled);
    d->FindCommandStatus(cmd::ShowFlowchart, s);
    EXPECT_TRUE(s.enabled);
    d->FindCommandStatus(cmd::DiscardFlowchart, s);
    EXPECT_TRUE(s.enabled);

    const std::string expectedStart =
        "HideVtServer\nSetTmpFilePath " + t.link->vt()->TempFilePath() + "\nCreateFlowchart " +
        std::to_string(n) + "\nSetFlowchartTitle " + std::to_string(n) + " " + d->GetDescriptor() +
        " - Flowchart\nShowFlowchart " + std::to_string(n) + "\n";
    EXPECT_EQ(t.fake->CommandBytes().substr(0, expectedStart.size()), expectedStart);
}

// The dispatcher finds the document of a line through the application: the linked document whose
// number the line's first digits form, whatever stands around them; none for a line without digits
// or with a number no linked document has, also while a document without a flowchart is open.
TEST(AppLink, ALineFindsTheLinkedDocumentItsNumberNames) {
    AppLink t;
    TolvaneDoc* linked = t.NewLinked();
    auto* plain = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), false);
    ASSERT_EQ(plain->link_number(), -1);
    const int n = linked->link_number();
    const std::string number = std::to_string(n);
    const struct {
        std::string line;
        int doc;
    } rows[] = {
        {"ShowModel " + number + "\n", n},
        {"Run 000" + number + " 99\n", n},
        {"SelectEquations x" + number + "y 0 7\n", n},
        {"ShowModel\n", -1},
        {"ShowModel " + std::to_string(n + 1) + "\n", -1},
        {"ShowModel 99999999999\n", -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(t.link->FindDocumentFromResponseString(r.line), r.doc) << r.line;
}

TEST(AppLink, SaveWritesTheEditorsModelDataAndNoWindowTextsInItsPlace) {
    FakeEditorScript script;
    script.modelData = "<flowchart {n}>\r";
    script.onCreate = PushLines("{n}");
    AppLink t(script);
    TolvaneDoc* d = t.NewLinked();
    const int n = d->link_number();
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));

    const fs::path file = t.dir.path / "linked.tvm";
    d->save(file);
    const ModelFile f = ReadModel(file);
    EXPECT_TRUE(f.linked);
    EXPECT_EQ(f.equations.getText(), "<flowchart " + std::to_string(n) + ">\r");
    EXPECT_FALSE(d->IsModified());
    EXPECT_EQ(d->GetDescriptor(), "linked.tvm");
    EXPECT_EQ(WindowText(*d), kPushed) << "the window keeps the pushed equations";
    ASSERT_TRUE(
        t.fake->WaitForCommand("SetFlowchartTitle " + std::to_string(n) + " linked.tvm", 3s));
    // The data file the editor wrote has been read and removed.
    EXPECT_FALSE(fs::exists(t.dir.path / "TempFiles" / std::to_string(n)));
    EXPECT_TRUE(t.modals.texts.empty());
}

TEST(AppLink, AMissingReplyAbandonsTheSaveAndLeavesTheFileAsItWas) {
    FakeEditorScript script;
    script.answerModelData = false;
    AppLink t(script, [](Java::LinkConfig& c) { c.modelDataTimeout = 300ms; });
    const fs::path file = WriteLinkedModel(t.dir.path / "m.tvm", "<the file's flowchart>");
    const std::string before = test::slurp(file);

    auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), file);
    ASSERT_TRUE(d->is_linked());
    const int n = d->link_number();
    // The editor got the file's data through a file of the private folder.
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart " + std::to_string(n), 3s));
    EXPECT_EQ(t.fake->ModelData(n), "<the file's flowchart>");
    EXPECT_EQ(d->equations_window(), nullptr);

    // The editor's first push is the file's own equations: not a change.
    t.Send(PushLines(std::to_string(n)));
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));
    EXPECT_FALSE(d->IsModified());
    // A later one is.
    t.Send({"FlowchartModified " + std::to_string(n), "INIT x = 2", "d/dt(x) = -x",
            "***endOfEquations"});
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == "INIT x = 2\rd/dt(x) = -x\r"; }));
    EXPECT_TRUE(d->IsModified());

    EXPECT_THROW(d->save(std::nullopt), std::runtime_error);
    EXPECT_EQ(test::slurp(file), before);
    ASSERT_EQ(t.modals.texts.size(), 1u);
    EXPECT_EQ(
        t.modals.texts[0],
        "Can't save \xD2m.tvm\xD3 (the flowchart editor did not send the model data in time)");
    EXPECT_TRUE(d->IsModified());

    // Closing with "save" keeps the document open rather than lose the flowchart.
    t.modals.texts.clear();
    EXPECT_FALSE(d->confirm_close(SaveOption::yes));
    EXPECT_EQ(TolvaneDoc::FindNumberedDocument(n), d);
    EXPECT_EQ(test::slurp(file), before);
}

// The editor ends when it is asked for the model data: the save is abandoned at once, and the
// message says that the editor ended (not that it was slow).
TEST(AppLink, ASaveWhoseEditorEndsBeforeItSendsTheModelDataSaysSo) {
    FakeEditorScript script;
    script.onCreate = PushLines("{n}");
    script.endOnModelData = true;
    AppLink t(script, [](Java::LinkConfig& c) { c.modelDataTimeout = 20s; });
    TolvaneDoc* d = t.NewLinked();
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));
    const fs::path file = t.dir.path / "m.tvm";

    EXPECT_THROW(d->save(file), std::runtime_error);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(t.modals.texts.size(), 1u);
    EXPECT_EQ(
        t.modals.texts[0],
        "Can't save \xD2m.tvm\xD3 (the flowchart editor ended before it sent the model data)");
    EXPECT_TRUE(d->IsModified());
}

// A document never saved whose editor has ended cannot be saved: its flowchart ended with that
// editor, whether none runs now or a new one that lacks it. The message says so and what to do;
// Show Flowchart then gives the new editor a new flowchart, and the save stores its model data.
TEST(AppLink, ASaveOfAFlowchartThatEndedWithItsEditorSaysWhatToDo) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "a new editor runs" : "no editor runs");
        FakeEditorScript script;
        script.modelData = "<flowchart {n}>\r";
        script.onCreate = PushLines("{n}");
        AppLink t(script);
        TolvaneDoc* d = t.NewLinked();
        const int n = d->link_number();
        ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));
        t.fake->CloseCommandConnection();
        ASSERT_TRUE(PumpUntil([&] { return !t.link->connected(); }));
        if (restarted) {
            t.NewLinked();
            ASSERT_TRUE(t.link->connected());
        }

        const std::size_t from = t.fake->Commands().size();
        const fs::path file = t.dir.path / "lost.tvm";
        EXPECT_THROW(d->save(file), std::runtime_error);
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(t.modals.texts.size(), 1u);
        EXPECT_EQ(t.modals.texts[0],
                  "Can't save \xD2lost.tvm\xD3: its flowchart ended with the flowchart editor that "
                  "had it. Choose Show Flowchart to make a new, empty flowchart for it, or Discard "
                  "Flowchart to keep its equations without one.");
        EXPECT_EQ(CommandsAbout(*t.fake, n, from), std::vector<std::string>{});

        t.modals.texts.clear();
        d->ObeyCommand(cmd::ShowFlowchart, nullptr);
        ASSERT_TRUE(d->editor_has_flowchart());
        d->save(file);
        EXPECT_EQ(ReadModel(file).equations.getText(), "<flowchart " + std::to_string(n) + ">\r");
        EXPECT_TRUE(t.modals.texts.empty()) << t.modals.texts[0];
    }
}

TEST(AppLink, AfterTheEditorHasGoneSavesKeepTheFlowchartAndANewEditorIsGivenIt) {
    AppLink t({}, [](Java::LinkConfig& c) { c.greetingTimeout = 300ms; });
    const fs::path file = WriteLinkedModel(t.dir.path / "m.tvm", "<the file's flowchart>");
    auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), file);
    const int n = d->link_number();
    ASSERT_TRUE(d->editor_has_flowchart());

    // The editor says it is going away.
    t.Send({"ShutdownVisualTolvane"});
    ASSERT_TRUE(PumpUntil([&] { return !t.link->connected(); }));
    EXPECT_TRUE(d->is_linked());
    EXPECT_FALSE(d->editor_has_flowchart());

    // Saving keeps the flowchart data the document has.
    d->save(t.dir.path / "copy.tvm");
    EXPECT_EQ(ReadModel(t.dir.path / "copy.tvm").equations.getText(), "<the file's flowchart>");
    EXPECT_TRUE(t.modals.texts.empty());

    // Show Flowchart starts a new link, whose editor gets the flowchart before it shows it.
    const std::size_t before = t.fake->Commands().size();
    d->ObeyCommand(cmd::ShowFlowchart, nullptr);
    ASSERT_TRUE(t.link->connected());
    EXPECT_NE(t.link->generation(), 1);
    EXPECT_TRUE(d->editor_has_flowchart());
    const std::string show = "ShowFlowchart " + std::to_string(n) + "\n";
    ASSERT_TRUE(
        t.fake->WaitForCommand("SetFlowchartTitle " + std::to_string(n) + " copy.tvm", 3s, before));
    ASSERT_TRUE(t.fake->WaitForCommand(show, 3s, before));
    const std::vector<std::string> commands = t.fake->Commands();
    const auto last = [&](const std::string& word) {
        for (std::size_t i = commands.size(); i-- > 0;)
            if (commands[i].rfind(word, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    std::string all;
    for (const std::string& c : commands) all += "  " + c;
    EXPECT_LT(last("SetModelData " + std::to_string(n)), last("ShowFlowchart " + std::to_string(n)))
        << all;
    EXPECT_GT(last("SetModelData " + std::to_string(n)), last("HideVtServer")) << all;
    EXPECT_EQ(t.fake->ModelData(n), "<the file's flowchart>");
}

// The editor ends our connection to it but goes on running: the next command starts it again (a
// new link), the new editor gets a new flowchart whole, and a flowchart that went with the old
// editor unsaved is made anew, so that a save stores what the editor has for that document.
TEST(AppLink, AnEditorWhoseSessionEndedIsStartedAgainAndGetsEveryFlowchartItShows) {
    FakeEditorScript script;
    script.modelData = "<flowchart {n}>\r";
    script.onCreate = PushLines("{n}");
    AppLink t(script);
    TolvaneDoc* first = t.NewLinked();
    const int n1 = first->link_number();
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*first) == kPushed; }));
    const std::string title1 = first->GetDescriptor() + " - Flowchart";

    t.fake->CloseCommandConnection();
    ASSERT_TRUE(PumpUntil([&] { return !t.link->connected(); }));
    EXPECT_FALSE(first->editor_has_flowchart());

    // New Flowchart: a document the editor gets and shows, with the next untitled number.
    std::size_t from = t.fake->Commands().size();
    TolvaneDoc* second = t.NewLinked();
    EXPECT_EQ(t.link->generation(), 2);
    const int n2 = second->link_number();
    EXPECT_TRUE(second->editor_has_flowchart());
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart " + std::to_string(n2), 3s, from));
    EXPECT_EQ(CommandsAbout(*t.fake, n2, from),
              ShownWhole(n2, second->GetDescriptor() + " - Flowchart"));
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*second) == kPushed; }));

    // Show Flowchart on the first, never saved: the new editor makes its flowchart first.
    from = t.fake->Commands().size();
    first->ObeyCommand(cmd::ShowFlowchart, nullptr);
    EXPECT_TRUE(first->editor_has_flowchart());
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart " + std::to_string(n1), 3s, from));
    EXPECT_EQ(CommandsAbout(*t.fake, n1, from), ShownWhole(n1, title1));
    const fs::path file = t.dir.path / "first.tvm";
    first->save(file);
    EXPECT_EQ(ReadModel(file).equations.getText(), "<flowchart " + std::to_string(n1) + ">\r");
    EXPECT_TRUE(t.modals.texts.empty()) << t.modals.texts[0];
}

// The editor's session ends and the editor cannot be started again: New Flowchart makes no
// document and uses no untitled number up; Show Flowchart leaves the document as it was.
TEST(AppLink, AnEditorWhoseSessionEndedAndThatCannotStartAgainIsReported) {
    FakeEditorScript script;
    script.onCreate = PushLines("{n}");
    AppLink t(script, [](Java::LinkConfig& c) { c.editorStartTimeout = 300ms; });
    TolvaneDoc* linked = t.NewLinked();
    const int n = linked->link_number();
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*linked) == kPushed; }));
    t.fake->Stop();
    ASSERT_TRUE(PumpUntil([&] { return !t.link->connected(); }));

    EXPECT_THROW(new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), true),
                 std::runtime_error);
    EXPECT_EQ(TolvaneDoc::Documents(), std::vector<TolvaneDoc*>{linked});
    ASSERT_EQ(t.modals.texts.size(), 1u);
    EXPECT_EQ(t.modals.texts[0].rfind("OpenClientSocket threw! (", 0), 0u) << t.modals.texts[0];
    auto* plain = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), false);
    EXPECT_EQ(TolvaneDoc::GetDocNumberFromResponse(plain->GetDescriptor()),
              TolvaneDoc::GetDocNumberFromResponse(linked->GetDescriptor()) + 1);

    t.modals.texts.clear();
    linked->ObeyCommand(cmd::ShowFlowchart, nullptr);
    ASSERT_EQ(t.modals.texts.size(), 1u);
    EXPECT_EQ(t.modals.texts[0].rfind("OpenClientSocket threw! (", 0), 0u) << t.modals.texts[0];
    EXPECT_TRUE(linked->is_linked());
    EXPECT_EQ(linked->link_number(), n);
    EXPECT_FALSE(linked->editor_has_flowchart());
}

// The editor's session ends before it has sent equations for two documents whose only window is
// their flowchart. The new one, which holds nothing made here, closes; the one opened from a file
// shows its equations window, from which Show Flowchart gives a new editor the file's flowchart. A
// document whose equations came keeps its window. Closing every document (as Quit does) tells the
// new editor to close the one flowchart it has, and none that only the editor before it had.
TEST(AppLink, ADocumentThatOnlyItsFlowchartShowedIsNotLeftUnreachableWhenTheEditorGoes) {
    AppLink t;  // the editor sends no equations of its own
    const fs::path file = WriteLinkedModel(t.dir.path / "m.tvm", "<the file's flowchart>");
    TolvaneDoc* fresh = t.NewLinked();
    const int n1 = fresh->link_number();
    auto* opened = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), file);
    const int n2 = opened->link_number();
    TolvaneDoc* pushed = t.NewLinked();
    const int n3 = pushed->link_number();
    t.Send(PushLines(std::to_string(n3)));
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*pushed) == kPushed; }));
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart " + std::to_string(n2), 3s));
    EXPECT_TRUE(fresh->Windows().empty());
    EXPECT_TRUE(opened->Windows().empty());

    t.fake->CloseCommandConnection();
    ASSERT_TRUE(PumpUntil([&] { return TolvaneDoc::Documents().size() == 2; }));
    EXPECT_EQ(TolvaneDoc::Documents(), (std::vector<TolvaneDoc*>{opened, pushed}));
    ASSERT_NE(opened->equations_window(), nullptr);
    EXPECT_TRUE(opened->equations_window()->IsWindowVisible());
    EXPECT_EQ(opened->Windows().size(), 1u);
    EXPECT_TRUE(opened->is_linked());
    EXPECT_FALSE(opened->IsModified());
    EXPECT_EQ(WindowText(*pushed), kPushed);
    EXPECT_TRUE(t.modals.texts.empty()) << t.modals.texts[0];

    const std::size_t from = t.fake->Commands().size();
    opened->ObeyCommand(cmd::ShowFlowchart, nullptr);
    ASSERT_TRUE(t.link->connected());
    ASSERT_TRUE(t.fake->WaitForCommand("ShowFlowchart " + std::to_string(n2), 3s, from));
    close_all();
    t.link->Shutdown();
    const std::vector<std::string> second = CommandsAbout(*t.fake, n2, from);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].rfind("SetModelData " + std::to_string(n2) + " ", 0), 0u) << second[0];
    EXPECT_EQ(second[3], "CloseFlowchart " + std::to_string(n2) + "\n");
    EXPECT_EQ(CommandsAbout(*t.fake, n1, from), std::vector<std::string>{});
    EXPECT_EQ(CommandsAbout(*t.fake, n3, from), std::vector<std::string>{});
}

// A linked document compiles the equations the editor last sent: its recompile question offers no
// Revert to the text compiled before, which neither the flowchart nor the file holds.
TEST(AppLink, ALinkedDocumentCompilesTheEquationsTheEditorLastSent) {
    FakeEditorScript script;
    script.onCreate = PushLines("{n}");
    script.onCreate.push_back("InvalidIcon {n} null");
    AppLink t(script);
    TolvaneDoc* d = t.NewLinked();
    const std::string n = std::to_string(d->link_number());
    ASSERT_TRUE(PumpUntil([&] { return d->equation_status() == 2; }));
    d->ObeyCommand(cmd::Compile, nullptr);
    ASSERT_NE(d->get_model(), nullptr);
    const model* first = d->get_model();
    const std::string next = "INIT y = 2\rd/dt(y) = -y\r";
    t.Send({"FlowchartModified " + n, "INIT y = 2", "d/dt(y) = -y", "***endOfEquations"});
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == next; }));

    // The question (the preferences ask it) shows Compile and Cancel only; Cancel keeps the model.
    std::vector<bool> revertShown;
    t.modals.during = [&](ui::WindowPane& w) {
        if (w.GetDescriptor() == "Tolvane" &&
            w.FindPaneByID(1)->GetDescriptor() == doc_text::recompile_question)
            revertShown.push_back(w.FindPaneByID(msg::ThirdButton)->IsVisible());
    };
    t.modals.answers = {msg::Cancel};
    d->ObeyCommand(cmd::Compile, nullptr);
    EXPECT_EQ(revertShown, std::vector<bool>{false});
    EXPECT_EQ(d->get_model(), first);
    EXPECT_EQ(WindowText(*d), next);

    // Run compiles what the editor last sent.
    d->ObeyCommand(cmd::Run, nullptr);
    ASSERT_NE(d->get_model(), first);
    EXPECT_GE(d->get_model()->find("y"), 0);
    EXPECT_LT(d->get_model()->find("x"), 0);
    EXPECT_EQ(d->last_compiled().getText(), next);

    // Once the flowchart is discarded the document's own text can be reverted to.
    d->ObeyCommand(cmd::DiscardFlowchart, nullptr);
    ASSERT_FALSE(d->is_linked());
    Type(tolvane::testing::equations_window(*d)->GetTE(), "z = 1\r");
    t.modals.answers = {msg::Cancel};
    d->ObeyCommand(cmd::Compile, nullptr);
    EXPECT_EQ(revertShown, (std::vector<bool>{false, true}));
}

TEST(AppLink, LinesForADocumentWaitWhileARunOrAModalDialogHoldsIt) {
    AppLink t;
    TolvaneDoc* d = t.NewLinked();
    const std::string n = std::to_string(d->link_number());

    d->set_busy(true);
    t.Send(PushLines(n));
    PumpFor(300ms);
    EXPECT_EQ(d->equations_window(), nullptr) << "held while the document runs";
    d->set_busy(false);
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));

    // A modal dialog holds every document: the line waits until the dialog has closed.
    bool pushedDuringDialog = false;
    t.modals.during = [&](ui::WindowPane&) {
        t.Send({"FlowchartModified " + n, "y = 3", "***endOfEquations"});
        PumpFor(300ms);
        pushedDuringDialog = WindowText(*d) != kPushed;
    };
    error_msg("A dialog");
    EXPECT_FALSE(pushedDuringDialog);
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == "y = 3\r"; }));

    // A push for a document that closes meanwhile is dropped.
    t.Send({"FlowchartModified " + n, "z = 4"});
    PumpFor(200ms);
    d->SetModified(false);
    ASSERT_TRUE(d->confirm_close(SaveOption::no));
    t.Send({"***endOfEquations"});
    PumpFor(200ms);
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
    ASSERT_TRUE(t.fake->WaitForCommand("CloseFlowchart " + n, 3s));
}

TEST(AppLink, AnEditorThatCannotBeReachedMakesNoNewDocumentAndLeavesOpenedOnesWhole) {
    AppLink t(AbsentEditor(), GiveUpSoon);
    EXPECT_THROW(new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), true),
                 std::runtime_error);
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
    ASSERT_EQ(t.modals.texts.size(), 1u);
    EXPECT_EQ(t.modals.texts[0].rfind("OpenClientSocket threw! (", 0), 0u) << t.modals.texts[0];
    ASSERT_NE(t.link->vt(), nullptr);
    EXPECT_FALSE(t.link->connected());

    // Any local process may greet on the listening port: the version is noted, but the link stays
    // down, so the next linked New tries the editor again instead of making a document it never gets.
    {
        net::UniqueFd peer;
        int err = 0;
        ASSERT_EQ(net::ConnectLoopback(t.link->vt()->serverPort(), net::Clock::now() + 2s, nullptr,
                                       peer, err),
                  net::ConnectResult::Connected);
        ASSERT_EQ(net::SendAll(peer.get(), "HelloFromVisualTolvane -1 x\n", net::Clock::now() + 2s),
                  net::SendResult::Sent);
        ASSERT_TRUE(PumpUntil([&] { return t.link->vt()->editorVersion() == " x\n"; }));
        EXPECT_FALSE(t.link->connected());
    }
    t.modals.texts.clear();
    EXPECT_THROW(new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), true),
                 std::runtime_error);
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
    ASSERT_EQ(t.modals.texts.size(), 1u);
    EXPECT_EQ(t.modals.texts[0].rfind("OpenClientSocket threw! (", 0), 0u) << t.modals.texts[0];

    // A linked model opens with its equations window standing in for the flowchart, and saves with
    // the flowchart data it was opened with.
    t.modals.texts.clear();
    const fs::path file = WriteLinkedModel(t.dir.path / "m.tvm", "<the file's flowchart>");
    auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), file);
    EXPECT_TRUE(d->is_linked());
    EXPECT_FALSE(d->editor_has_flowchart());
    ASSERT_NE(d->equations_window(), nullptr);
    EXPECT_TRUE(tolvane::testing::equations_window(*d)->GetTE().IsReadOnly());
    EXPECT_EQ(WindowText(*d), "");
    d->save(t.dir.path / "copy.tvm");
    const ModelFile f = ReadModel(t.dir.path / "copy.tvm");
    EXPECT_TRUE(f.linked);
    EXPECT_EQ(f.equations.getText(), "<the file's flowchart>");
    ASSERT_EQ(t.modals.texts.size(), 1u);  // the link's own report of the editor it could not reach
    EXPECT_EQ(t.modals.texts[0].rfind("OpenClientSocket threw! (", 0), 0u) << t.modals.texts[0];
}

TEST(AppLink, ModelDataThatCannotBeWrittenIsReportedAndNotShown) {
    AppLink t;
    const fs::path file = WriteLinkedModel(t.dir.path / "m.tvm", "<the file's flowchart>");
    // The next linked document's number is the one after this one's.
    auto* first = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), file);
    const int n = first->link_number() + 1;
    ASSERT_TRUE(first->confirm_close(SaveOption::no));
    // A folder in the data file's place: the file cannot be written.
    const fs::path blocker = t.dir.path / "TempFiles" / std::to_string(n);
    fs::create_directory(blocker);
    // The commands about document n since the last look, once the editor has had all sent so far.
    std::size_t seen = t.fake->Commands().size();
    int fence = 900;
    auto sentAbout = [&] {
        t.link->vt()->closeDocument(++fence);
        EXPECT_TRUE(t.fake->WaitForCommand("CloseFlowchart " + std::to_string(fence), 3s, seen));
        std::vector<std::string> about;
        const std::vector<std::string> all = t.fake->Commands();
        const std::string number = " " + std::to_string(n);
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].find(number + " ") != std::string::npos ||
                all[i].find(number + "\n") != std::string::npos)
                about.push_back(all[i]);
        seen = all.size();
        return about;
    };
    const std::string reported = "Can't give the model data to the flowchart editor (can't write " +
                                 ("\xD2" + blocker.string() + "\xD3: Is a directory)");

    // Opening: reported, nothing shown in the editor; the equations window stands in.
    t.modals.texts.clear();
    auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), file);
    ASSERT_EQ(d->link_number(), n);
    EXPECT_EQ(t.modals.texts, std::vector<std::string>{reported});
    EXPECT_TRUE(d->is_linked());
    EXPECT_FALSE(d->editor_has_flowchart());
    EXPECT_NE(d->equations_window(), nullptr);
    EXPECT_EQ(sentAbout(), std::vector<std::string>{});
    // Saving keeps the file's flowchart.
    d->save(t.dir.path / "copy.tvm");
    EXPECT_EQ(ReadModel(t.dir.path / "copy.tvm").equations.getText(), "<the file's flowchart>");
    sentAbout();  // the new title

    // Show Flowchart gives the data again: still not written, still not shown.
    t.modals.texts.clear();
    d->ObeyCommand(cmd::ShowFlowchart, nullptr);
    EXPECT_EQ(t.modals.texts, std::vector<std::string>{reported});
    EXPECT_FALSE(d->editor_has_flowchart());
    EXPECT_EQ(sentAbout(), std::vector<std::string>{});

    // Once it can be written, the editor gets it before it shows it.
    fs::remove(blocker);
    t.modals.texts.clear();
    d->ObeyCommand(cmd::ShowFlowchart, nullptr);
    EXPECT_TRUE(t.modals.texts.empty());
    EXPECT_TRUE(d->editor_has_flowchart());
    const std::string path = flowchart::EditorPath(blocker);
    const std::string number = std::to_string(n);
    EXPECT_EQ(sentAbout(), (std::vector<std::string>{"SetModelData " + number + " " + path + "\n",
                                                     "SetFlowchartTitle " + number + " copy.tvm\n",
                                                     "ShowFlowchart " + number + "\n"}));
    EXPECT_EQ(t.fake->ModelData(n), "<the file's flowchart>");
}

TEST(AppLink, TheScriptsMenuListsItsFolderAndHandsTheChosenScriptToTheEditor) {
    TempDir scripts;
    ui::MenuBar& bar = ui::MenuBar::Get();
    // No menu for a missing or an empty folder.
    install_scripts_menu(scripts.path / "missing");
    EXPECT_EQ(bar.FetchMenu(menu_id::Scripts), nullptr);
    install_scripts_menu(scripts.path);
    EXPECT_EQ(bar.FetchMenu(menu_id::Scripts), nullptr);
    // The visible files in name order: no hidden file, folder or link.
    for (const char* name : {"Zoom icons", "Arrange", ".hidden"})
        std::ofstream(scripts.path / name) << "x";
    fs::create_directory(scripts.path / "Folder");
    fs::create_symlink(scripts.path / "Arrange", scripts.path / "Link");
    install_scripts_menu(scripts.path);
    const ui::Menu* menu = bar.FetchMenu(menu_id::Scripts);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetTitle(), "Scripts");
    std::vector<std::string> items;
    for (int16_t i = 1; i <= menu->CountItems(); ++i) items.push_back(menu->Item(i).text);
    EXPECT_EQ(items, (std::vector<std::string>{"Arrange", "Zoom icons"}));
    const ui::CommandT zoom = ui::SyntheticCommand(menu_id::Scripts, 2);

    // Choosing an item starts the link for the document, then hands the script over.
    {
        AppLink t;
        auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), false);
        ui::CommandStatus s;
        d->FindCommandStatus(zoom, s);
        EXPECT_TRUE(s.enabled);
        ASSERT_EQ(t.link->vt(), nullptr);
        d->ObeyCommand(zoom, nullptr);
        EXPECT_TRUE(t.link->connected());
        EXPECT_EQ(t.modals.texts, std::vector<std::string>{"Script interface not implemented"});
    }
    // An editor that cannot be reached: the failure comes under the script's heading.
    {
        AppLink t(AbsentEditor(), GiveUpSoon);
        auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), test::graph_hosts(), false);
        d->ObeyCommand(zoom, nullptr);
        ASSERT_EQ(t.modals.texts.size(), 2u);
        EXPECT_EQ(t.modals.texts[0].rfind("OpenClientSocket threw! (", 0), 0u) << t.modals.texts[0];
        EXPECT_EQ(t.modals.texts[1], "Error running script (the flowchart editor is not running)");
    }
    bar.RemoveMenu(menu_id::Scripts);
}

TEST(AppLink, DiscardFlowchartLeavesAnOrdinaryDocument) {
    FakeEditorScript script;
    script.onCreate = PushLines("{n}");
    AppLink t(script);
    TolvaneDoc* d = t.NewLinked();
    const int n = d->link_number();
    ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));

    t.modals.answers = {msg::Cancel};
    d->ObeyCommand(cmd::DiscardFlowchart, nullptr);
    EXPECT_TRUE(d->is_linked());
    d->ObeyCommand(cmd::DiscardFlowchart, nullptr);
    EXPECT_EQ(t.modals.texts, (std::vector<std::string>{flowchart_text::discard_question,
                                                        flowchart_text::discard_question}));
    EXPECT_FALSE(d->is_linked());
    EXPECT_EQ(d->link_number(), -1);
    EXPECT_TRUE(d->IsModified());
    ASSERT_TRUE(t.fake->WaitForCommand("CloseFlowchart " + std::to_string(n), 3s));

    // Editable again, and saved with its equations as an ordinary model.
    tolvane::testing::equations_window(*d)->GetTE().SetSelect(0, 0);
    Type(tolvane::testing::equations_window(*d)->GetTE(), "k = 1\r");
    EXPECT_EQ(WindowText(*d), "k = 1\r" + kPushed);
    const fs::path file = t.dir.path / "plain.tvm";
    d->save(file);
    const ModelFile f = ReadModel(file);
    EXPECT_FALSE(f.linked);
    EXPECT_EQ(f.equations.getText(), "k = 1\r" + kPushed);
}

TEST(AppLink, AboutBoxVersionsAndThePreferencesReachTheEditor) {
    FakeEditorScript script;
    script.version = " 2.1b";
    script.javaVersion = "17.0.2";
    AppLink t(script);
    EXPECT_EQ(AboutDialog::FlowchartVersionText(), "") << "no link yet";

    // The About box's button starts the link and shows the versions; the dialog stays open.
    std::vector<std::string> shown;
    t.modals.during = [&](ui::WindowPane& w) {
        if (w.GetDescriptor() != "About Tolvane") return;
        auto* button = dynamic_cast<ui::Control*>(w.FindPaneByID(AboutDialog::kFlowchartButton));
        ASSERT_NE(button, nullptr);
        button->SimulateHotSpotClick(10);
        EXPECT_FALSE(w.IsClosing());
        shown = {w.FindPaneByID(AboutDialog::kFlowchartVersion)->GetDescriptor(),
                 w.FindPaneByID(AboutDialog::kJavaVersion)->GetDescriptor()};
    };
    AboutDialog::Show(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"Flowchart version: 2.1b", "Java version: 17.0.2"}));
    ASSERT_TRUE(t.link->connected());

    // The preferences dialog's Flowchart tab commits: the editor gets the options.
    const PREFS saved = Prefs;
    Prefs.fc_option = 2;
    Prefs.fc_grid = 40;
    t.modals.during = [&](ui::WindowPane& w) {
        if (auto* p = dynamic_cast<PrefsDialog*>(&w)) p->tabs()->SimulateHotSpotClick(2);
    };
    ASSERT_TRUE(PrefsDialog::Run(nullptr));
    ASSERT_TRUE(t.fake->WaitForCommand("SetPreferences", 3s));
    EXPECT_NE(t.fake->CommandBytes().find("SetPreferences 2 40 10 0 1 1 0 1\n"), std::string::npos);
    Prefs = saved;
}

TEST(AppLink, ShutdownTellsTheEditorRemovesTheDataFilesAndEndsEveryThread) {
    const ProcessResources before = ProcessResources::Now();
    {
        FakeEditorScript script;
        script.onCreate = PushLines("{n}");
        AppLink t(script);
        TolvaneDoc* d = t.NewLinked();
        const int n = d->link_number();
        ASSERT_TRUE(PumpUntil([&] { return WindowText(*d) == kPushed; }));
        d->save(t.dir.path / "a.tvm");
        const fs::path temp = t.dir.path / "TempFiles";
        ASSERT_TRUE(t.link->vt()->setModelData(n, "left behind"));
        ASSERT_TRUE(fs::exists(temp / std::to_string(n)));
        std::ofstream(temp / "notes.txt") << "not the link's";

        close_all();
        const auto start = std::chrono::steady_clock::now();
        t.link->Shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(t.fake->quitRequested());
        EXPECT_EQ(t.link->vt(), nullptr);
        EXPECT_FALSE(fs::exists(temp / std::to_string(n)));
        EXPECT_TRUE(fs::exists(temp / "notes.txt"));
        const std::string bytes = t.fake->CommandBytes();
        const std::string end = "CloseFlowchart " + std::to_string(n) + "\nShutdownVisualTolvane";
        ASSERT_GE(bytes.size(), end.size());
        EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end);
    }
    EXPECT_EQ(WaitForCounts(before), before);
}

}  // namespace
}  // namespace tolvane::testing
