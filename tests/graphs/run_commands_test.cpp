// The Run command, its progress dialog, the retry after a floating-point failure, and what the
// program refuses while a run is on the stack; and the parameters window's field, which takes what
// is typed after a row is chosen, before and after runs.
#include <cfenv>
#include <cmath>
#include <cstdlib>

#include <QCloseEvent>
#include <QTest>
#include <QWindow>

#include "app/dialogs/commands.h"
#include "app/windows/parameter_window.h"
#include "graph_fixture.h"
#include "graphs/bevel_button.h"
#include "graphs/running.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "tests/support/window_input.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A run that goes on while a test looks at the program (the fake clock lets events through), and
// a graph window of its one variable.
const char* const kLongRun =
    "METHOD Euler\rSTOPTIME = 1000\rDT = 0.001\rd/dt(x) = -x\rINIT x = 1\r";
OutputWindow* graph_of_x(TolvaneDoc& d) {
    OutputWindow* w = d.new_output_window();
    w->set_yvars({OutVar(VarID(d.get_model()->find("x"), vc_value))});
    return w;
}

TEST(ProgressDialog, TheBarCountsRunsAndTheCurrentOne) {
    TempFolder t;
    DocsClosed closed;
    FakeClock clock;
    clock.step = 10;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    Running* r = Running::Create(d, 4, false);
    ASSERT_NE(r, nullptr);
    r->update(0);
    r->increment();
    r->increment();
    r->update(0.5);
    EXPECT_EQ(r->runs_done(), 2);
    EXPECT_EQ(r->bar_value(), 625);
    EXPECT_EQ(r->FindPaneByID(Running::counter_pane)->GetDescriptor(), "Run 3");
    r->DoClose();
}

TEST(ProgressDialog, ShowsAfterItsDelayAndRefreshesEvery8Ticks) {
    TempFolder t;
    DocsClosed closed;
    FakeClock clock;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    WhenEventsRun events(nullptr);
    Running* r = Running::Create(d, 1, true);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(ui::IsBusyCursorShown());
    clock.now += 31;
    r->update(0.1);
    EXPECT_FALSE(r->IsWindowVisible()) << "a delayed dialog waits 32 ticks";
    EXPECT_EQ(events.calls, 0) << "and lets no events through before";
    clock.now += 1;
    r->update(0.2);
    EXPECT_TRUE(r->IsWindowVisible());
    EXPECT_FALSE(ui::IsBusyCursorShown()) << "the watch goes once the Stop button shows";
    EXPECT_EQ(events.calls, 1);
    clock.now += 7;
    r->update(0.3);
    EXPECT_EQ(events.calls, 1) << "no refresh within 8 ticks";
    clock.now += 1;
    r->update(0.4);
    EXPECT_EQ(events.calls, 2);
    r->DoClose();

    // A run that ends within the delay never shows the dialog.
    Running* quick = Running::Create(d, 1, true);
    for (int i = 0; i < 100; ++i) quick->update(i / 100.0);
    EXPECT_FALSE(quick->IsWindowVisible());
    quick->restart();
    clock.now += 31;
    quick->update(0);
    EXPECT_FALSE(quick->IsWindowVisible()) << "restarting waits its delay again";
    quick->DoClose();
}

// Where every pane of the progress dialog stands, with the bar of runs and with the message and
// value that a search shows instead; either layout passes the checks of any good layout.
const std::vector<tolvane::testing::PaneFrame> kRunningFrames = {
    {0, 0, 0, 360, 118},  {1, 20, 14, 200, 20},  {4, 20, 42, 320, 18},
    {2, 20, 40, 210, 22}, {3, 236, 40, 104, 22}, {5, 250, 74, 90, 28},
};

TEST(ProgressDialog, EveryPaneStandsWhereItDid) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    for (int n : {4, 0}) {
        SCOPED_TRACE(n);
        Running* r = Running::Create(d, n, false);
        ASSERT_NE(r, nullptr);
        tolvane::testing::expect_pane_frames(*r, kRunningFrames);
        tolvane::testing::expect_good_layout(*r);
        r->DoClose();
    }
}

// The model polls at every step; the dialog reads the clock about once a tick: seldom while steps
// are quick, at every poll once a step takes longer than a tick. A stop is answered at once.
TEST(ProgressDialog, ReadsTheClockAboutOnceATick) {
    TempFolder t;
    DocsClosed closed;
    FakeClock clock;
    int reads = 0;
    Running::SetClockForTesting([&] {
        ++reads;
        const uint32_t now = clock.now;
        clock.now += clock.step;
        return now;
    });
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    Running* r = Running::Create(d, 1, true);
    model::notify& poll = *r;
    for (int i = 0; i < 100000; ++i) EXPECT_FALSE(poll());
    EXPECT_LT(reads, 200);

    clock.step = 2;  // a step now takes two ticks
    int polls = 0;
    for (const int before = reads; reads - before < 20; ++polls) poll();
    EXPECT_LT(polls, 3 * 1024);
    reads = 0;
    for (int i = 0; i < 100; ++i) poll();
    EXPECT_GE(reads, 100);  // the refreshes read it again

    r->HandleMessage(Running::stop_button, nullptr);
    clock.step = 0;
    EXPECT_TRUE(poll());
    r->DoClose();
}

TEST(ProgressDialog, EventHandlingLeavesTheRunsFloatingPointFlagsAlone) {
    TempFolder t;
    DocsClosed closed;
    FakeClock clock;
    clock.step = 100;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    volatile double zero = 0;
    WhenEventsRun events([&] {
        // An event handler that raises invalid operation and clears everything else.
        volatile double nan = zero / zero;
        (void)nan;
        std::feclearexcept(FE_DIVBYZERO | FE_OVERFLOW);
    });
    Running* r = Running::Create(d, 1, false);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_DIVBYZERO);
    const int before = std::fetestexcept(FE_ALL_EXCEPT);
    r->update(0.5);
    EXPECT_GE(events.calls, 1);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), before);
    std::feclearexcept(FE_ALL_EXCEPT);
    r->DoClose();
}

TEST(ProgressDialog, LetsGoOfTheModelOnlyWhileItStillWatchesIt) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    Running* a = Running::Create(d, 1, false);
    EXPECT_EQ(d->get_model()->get_notify(), a);
    Running* b = Running::Create(d, 1, false);
    EXPECT_EQ(d->get_model()->get_notify(), b);
    a->DoClose();
    ui::Application::Get()->FlushDeletions();
    EXPECT_EQ(d->get_model()->get_notify(), b) << "the older dialog leaves the newer one in place";
    b->DoClose();
    EXPECT_EQ(d->get_model()->get_notify(), nullptr);

    // A dialog kept open after its work (a solver's) outlives the model it watched.
    Running* done = Running::Create(d, 0, false);
    done->set_done();
    EXPECT_TRUE(done->is_done());
    ASSERT_TRUE(d->compile_model(false));
    Running* other = Running::Create(d, 1, false);
    done->HandleMessage(Running::stop_button, nullptr);
    done->DoClose();
    ui::Application::Get()->FlushDeletions();
    EXPECT_EQ(d->get_model()->get_notify(), other);
    other->DoClose();
}

// Stop, by its button or by the dialog's close box (the window manager's close request), ends the
// run.
TEST(ProgressDialog, StopEndsTheRunAndKeepsWhatItStored) {
    const struct Row {
        const char* name;
        std::function<void(Running&)> stop;
    } rows[] = {
        {"the Stop button",
         [](Running& r) {
             if (auto* b = dynamic_cast<ui::Control*>(r.FindPaneByID(Running::stop_button)))
                 b->SimulateHotSpotClick(10);
         }},
        {"the close box",
         [](Running& r) {
             QCloseEvent close;
             if (QWindow* handle = r.GetFrameWidget()->windowHandle())
                 QCoreApplication::sendEvent(handle, &close);
         }},
    };
    for (const Row& row : rows) {
        TempFolder t;
        DocsClosed closed;
        FakeClock clock;
        clock.step = 10;
        TolvaneDoc* d = make_doc(
            "METHOD Euler\rSTOPTIME = 1000\rDT = 0.001\rd/dt(x) = -x\rINIT x = 1\r", t.path);
        WhenEventsRun events([&] {
            if (Running* r = running_dialog(); r != nullptr && r->IsWindowVisible()) row.stop(*r);
        });
        d->do_single();
        ASSERT_EQ(d->graph_windows().size(), 1u) << row.name;
        const OutputWindow& w = *d->graph_windows()[0];
        ASSERT_EQ(w.get_runs().size(), 1u) << row.name;
        const RunInfo& run = *w.get_runs()[0];
        EXPECT_FALSE(run.complete) << row.name;
        EXPECT_GT(run.nrows, 1) << row.name;
        EXPECT_LT(run.nrows, 1000001) << row.name;
        EXPECT_FALSE(d->is_busy()) << row.name;
        EXPECT_EQ(running_dialog(), nullptr) << row.name << ": the dialog is gone";
    }
}

// Each document runs into the graph windows the application gave it: one made without them has no
// Run, and its Run command makes no window, while another document beside it runs as usual.
TEST(RunCommand, OnlyADocumentGivenTheGraphWindowsRunsIntoThem) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* with = make_doc(kPredatorPrey, t.path, "with.tvm");
    std::filesystem::copy_file(t.path / "with.tvm", t.path / "without.tvm");
    auto* without = new TolvaneDoc(ui::Commander::GetTopCommander(),
                                   tolvane::testing::window_hosts(), t.path / "without.tvm");
    ASSERT_TRUE(without->compile_model(false));
    EXPECT_FALSE(ui::Commander::ProcessCommandStatus(cmd::Run).enabled)
        << "the window in front is the second document's";
    without->ObeyCommand(cmd::Run, nullptr);
    EXPECT_TRUE(without->graph_windows().empty());
    EXPECT_FALSE(without->runs_exist());
    with->ObeyCommand(cmd::Run, nullptr);
    ASSERT_EQ(with->graph_windows().size(), 1u);
    EXPECT_EQ(with->graph_windows()[0]->get_runs().size(), 1u);
    EXPECT_TRUE(with->runs_exist());
}

TEST(RunCommand, WhileARunIsOnTheStackTheDocumentRefusesWhatWouldDisturbIt) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    FakeClock clock;
    clock.step = 10;
    TolvaneDoc* d = make_doc(kLongRun, t.path);
    OutputWindow* w = graph_of_x(*d);
    w->set_overlay(true);
    w->save_run(make_run(*d, 1), true, false);
    w->Select();

    struct Seen {
        bool busy = false, run = true, compile = true, discard = true, close_graph = true,
             close_doc = true;
        bool run_button = true, nested = false, drawn = false, quit_graph_closed = false;
        size_t runs = 0;
    } seen;
    bool checked = false;
    WhenEventsRun events([&] {
        Running* r = running_dialog();
        if (r == nullptr || !r->IsWindowVisible() || checked) return;
        checked = true;
        seen.busy = d->is_busy();
        seen.run = ui::Commander::ProcessCommandStatus(cmd::Run).enabled;
        ui::CommandStatus s;
        d->FindCommandStatus(cmd::Compile, s);
        seen.compile = s.enabled;
        w->FindCommandStatus(cmd::DiscardAllRuns, s);
        seen.discard = s.enabled;
        seen.run_button = w->get_button(gb_run)->IsEnabled();
        // Commands that arrive anyway do nothing.
        const size_t runs = w->get_runs().size();
        const model* before = d->get_model();
        d->ObeyCommand(cmd::Run, nullptr);
        d->ObeyCommand(cmd::Compile, nullptr);
        w->ObeyCommand(cmd::DiscardAllRuns, nullptr);
        seen.nested = w->get_runs().size() != runs || d->get_model() != before;
        // Closing the graph or the document is refused with a message.
        w->AttemptClose();
        seen.close_graph = w->IsClosing();
        seen.close_doc = d->confirm_close(SaveOption::no);
        // Window updates still work.
        w->Refresh();
        seen.drawn = w->GetImage() != nullptr;
        if (auto* b = dynamic_cast<ui::Control*>(r->FindPaneByID(Running::stop_button)))
            b->SimulateHotSpotClick(10);
    });
    d->do_single();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(seen.busy);
    EXPECT_FALSE(seen.run);
    EXPECT_FALSE(seen.compile);
    EXPECT_FALSE(seen.discard);
    EXPECT_FALSE(seen.run_button);
    EXPECT_FALSE(seen.nested);
    EXPECT_FALSE(seen.close_graph);
    EXPECT_FALSE(seen.close_doc);
    EXPECT_TRUE(seen.drawn);
    ASSERT_GE(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[0], "Stop the run before closing this graph.");
    EXPECT_EQ(modals.texts[1], "Stop the run before closing \xD2m.tvm\xD3.");
    // Afterwards everything is available again.
    EXPECT_FALSE(d->is_busy());
    EXPECT_TRUE(w->get_button(gb_run)->IsEnabled());
    ui::CommandStatus s;
    d->FindCommandStatus(cmd::Run, s);
    EXPECT_TRUE(s.enabled);
}

TEST(RunCommand, AfterAnotherWindowTookTheFrontTheProgressDialogStaysShownAndEscapeStops) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    FakeClock clock;
    clock.step = 10;
    TolvaneDoc* d = make_doc(kLongRun, t.path);
    OutputWindow* w = graph_of_x(*d);
    w->Select();

    // First refresh: the graph window is clicked and its Close refused with a message. Next one:
    // the graph window keeps the keys, and Escape typed there stops the run.
    int refreshes = 0;
    bool graph_has_keys = false;
    WhenEventsRun events([&] {
        Running* r = running_dialog();
        if (r == nullptr || !r->IsWindowVisible()) return;
        if (++refreshes == 1) {
            w->Select();
            w->AttemptClose();
            return;
        }
        if (refreshes > 2) return;
        graph_has_keys = w->IsWindowActive() && !r->IsWindowActive();
        QTest::keyClick(w->GetWidget(), Qt::Key_Escape);
    });
    d->do_single();
    EXPECT_TRUE(graph_has_keys);
    EXPECT_EQ(refreshes, 2) << "Escape ends the run at the refresh that saw it";
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(modals.texts[0], "Stop the run before closing this graph.");
    ASSERT_EQ(w->get_runs().size(), 1u) << "the rows so far are kept";
    EXPECT_FALSE(w->get_runs()[0]->complete);
}

TEST(RunCommand, AFloatingPointFailureOffersToHalveDT) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc("METHOD Euler\rSTOPTIME = 2\rDT = 0.5\rx = 1/(TIME - 1)\r", t.path);
    const int beeps = ui::BeepCount();
    modals.answers = {msg::OK, msg::Cancel};
    d->do_single();
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[0], doc_text::retry_dt);
    EXPECT_EQ(modals.texts[1], doc_text::retry_dt) << "the second run fails too, and is kept";
    EXPECT_EQ(d->find_parm("DT")->value(), 0.25);
    EXPECT_TRUE(d->IsModified());
    EXPECT_GE(ui::BeepCount() - beeps, 2);
    ASSERT_EQ(d->graph_windows().size(), 1u);
    const OutputWindow& w = *d->graph_windows()[0];
    ASSERT_EQ(w.get_runs().size(), 1u);
    EXPECT_FALSE(w.get_runs()[0]->complete);
    EXPECT_EQ(w.get_runs()[0]->dt_out, 0.25);
}

TEST(RunCommand, AVariableStepMethodDividesTheTolerance) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d =
        make_doc("METHOD auto\rSTOPTIME = 2\rd/dt(x) = 1\rINIT x = 0\ry = sqrt(1 - x)\r", t.path);
    const double tol = d->find_parm("TOLERANCE")->value();
    modals.answers = {msg::OK, msg::Cancel};
    d->do_single();
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[0], doc_text::retry_tolerance);
    EXPECT_DOUBLE_EQ(d->find_parm("TOLERANCE")->value(), tol * 0.1);

    // Without a retry offer the failure is only reported, and the run kept.
    modals.texts.clear();
    RCPtr<RunInfo> run = d->run_model(nullptr);
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(modals.texts[0], doc_text::floating_point);
    EXPECT_TRUE(run);
}

// ---- The parameters window's field

// What a user types into the parameters window after choosing a row replaces the value shown: the
// parameter takes exactly the value typed, whether the row was chosen by a click on it or with the
// arrow keys, at the first choice, the second, the third (the first row again), and after a run
// started with the window's Run button, which leaves the graph window in front (a click on the
// row brings the window back; for the keys it is chosen as from the Window menu). The clicks and
// keys go through the toolkit's delivery to the window.
TEST(ParametersWindow, AValueTypedAfterChoosingARowReplacesTheOneShown) {
    struct Edit {
        const char* what;
        bool run_first;
        int row;  // in the list, from 1
        const char* parm;
        const char* typed;
    };
    const Edit edits[] = {
        {"first edit", false, 7, "a", "2"},
        {"second edit", false, 3, "DT", "0.05"},
        {"third edit, the first row again", false, 7, "a", "3"},
        {"after a run", true, 9, "c", "0.2"},
    };
    for (bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "chosen with the arrow keys" : "clicked");
        TempFolder t;
        DocsClosed closed;
        Modals modals;
        TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
        d->ViewParameters();
        settle();
        ParameterWindow& w = *tolvane::testing::parameter_window(*d);
        ParameterList& list = w.list();
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.what);
            if (e.run_first) {
                tolvane::testing::click_in_window(*w.FindPaneByID(parm_pane::run));
                settle();
                ASSERT_EQ(d->graph_windows().size(), 1u);
                ASSERT_EQ(ui::WindowPane::GetFrontWindow(), d->graph_windows()[0]);
                if (by_key) {
                    w.Select();
                    settle();
                }
            }
            if (by_key) {
                const Qt::Key k = e.row < list.GetSelectedRow() ? Qt::Key_Up : Qt::Key_Down;
                for (int row = list.GetSelectedRow(); row != e.row; row += k == Qt::Key_Up ? -1 : 1)
                    tolvane::testing::key_in_window(w, k);
            } else {
                const int h = list.GetRowHeight();
                tolvane::testing::click_in_window(list, ui::Point{20, (e.row - 1) * h + h / 2});
            }
            settle();
            ASSERT_EQ(list.GetSelectedRow(), e.row);
            tolvane::testing::type_in_window(w, e.typed);
            tolvane::testing::key_in_window(w, Qt::Key_Return);
            settle();
            EXPECT_EQ(w.field().GetDescriptor(), e.typed);
            EXPECT_EQ(d->find_parm(e.parm)->value(), std::atof(e.typed));
        }
        EXPECT_TRUE(modals.texts.empty());
    }
}

}  // namespace
