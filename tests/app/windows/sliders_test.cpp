// Sliders: the definition dialog (adding, removing, switching to logarithmic, every check with its
// message through the modal hook), the sliders window with its panels (a release sets the
// parameter and runs, Alt sets it without running, the little arrows, the tenfold zoom, panels of
// hidden parameters disabled), the Show and Hide command and the window kept in the model file.
#include "app/windows/sliders.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/dialogs/commands.h"
#include "app/text/text_windows.h"
#include "tests/app/doc_fixture.h"
#include "platform/ui/menu.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"

namespace tolvane {
namespace {

using namespace doc_testing;

// Records the Run commands that reach the graphs (the graph windows are not part of this program).
struct RecordedRuns : GraphHost {
    // Kept in a function-local static so the test bodies can read the record through the class
    // without holding the instance. Every RecordedRuns shares this one vector.
    static std::vector<double>& values() {
        static std::vector<double> v;
        return v;
    }
    // Names the parameter whose value is recorded on each Run. It starts as "k", and the reference
    // return lets a test point it elsewhere.
    static const char*& watched() {
        static const char* name = "k";
        return name;
    }
    // Each SliderDoc builds its own RecordedRuns, so clearing here keeps one test's runs out of
    // the next test's exact expectations, such as {7}.
    RecordedRuns() { values().clear(); }

    // Only Run is taken; any other command returns false. The watched parameter is read when the
    // command arrives, so the record shows the value the run would use. It assumes the model has a
    // parameter of that name.
    bool obey_command(TolvaneDoc& d, ui::CommandT c) override {
        if (c != cmd::Run) return false;
        values().push_back(d.find_parm(watched())->value());
        return true;
    }
    // No graph windows.
    OutputWindow* graph_of(ui::WindowPane*) override { return nullptr; }
    // The remaining overrides are inert: closing is always confirmed, no runs exist and nothing is
    // created, so the recorded Run is the only trace a test can check.
    bool confirm_close(OutputWindow&) override { return true; }
    bool runs_exist(const TolvaneDoc&) override { return false; }
    void style_changed(TolvaneDoc&) override {}
    void model_replaced(TolvaneDoc&) override {}
    std::vector<GraphWindowState> save_graphs(TolvaneDoc&) override { return {}; }
    void restore_graphs(TolvaneDoc&, const std::vector<GraphWindowState>&) override {}
    void dataset_changed(TolvaneDoc&, int) override {}
    void select_output(TolvaneDoc&, const std::vector<VarID>&) override {}
    bool prepare_run(TolvaneDoc&, const ParmInfo*) override { return false; }
    void do_single(TolvaneDoc&) override {}
    void save_run(TolvaneDoc&, const RCPtr<RunInfo>&, bool, bool) override {}
    int calc_irun(const TolvaneDoc&, int, bool) override { return 0; }
    void discard_runs(TolvaneDoc&, OutputWindow&, bool) override {}
    OutputWindow* new_output_window(TolvaneDoc&) override { return nullptr; }
    void do_multiple_runs(TolvaneDoc&) override {}
    void do_separate(TolvaneDoc&, const MRunParm&) override {}
    void do_mean(TolvaneDoc&, const MRunParm&, bool) override {}
    void do_parameter_plot(TolvaneDoc&, const ParmInfo*) override {}
    void do_sensitivity(TolvaneDoc&) override {}
    void do_check_dt(TolvaneDoc&) override {}
};

// Its destructor closes every document. Tests declare it after their TempFolder, so the documents
// close before the folder object is destroyed.
struct Docs {
    ~Docs() { close_all(); }
};

// Lines are separated by '\r'. k = 5 gives the test range 0..10 in steps of 1, and INIT x = 2 the
// range 0..4, so the default limits run from zero to twice the value. r and DT are the other
// slider targets used below.
const char* const kModel =
    "METHOD RK4\rSTOPTIME = 1\rDT = 0.5\rk = 5\rr = 0\rINIT x = 2\rd/dt(x) = -k*x\r";

// Opens the model text as m.tvm with only the equations window and compiles it. A failed compile
// is a non-fatal EXPECT, so the test goes on and fails later. Without graphs, Run commands are not
// recorded.
TolvaneDoc* compiled(const TempFolder& t, GraphHost* graphs = nullptr) {
    TolvaneDoc* d = open_text(kModel, t.path, "m.tvm", {DocWindow::equations}, graphs);
    EXPECT_TRUE(d->compile_model(false));
    return d;
}

template <class T>
T* pane(ui::View& v, ui::PaneIDT id) {
    return dynamic_cast<T*>(v.FindPaneByID(id));
}

// Holds the fields as the dialog displays them, so the tests compare its number formatting, for
// example "0.5" and "1.1", rather than parsed values.
struct Fields {
    std::string min, max, inc, label;
    bool log;
};
Fields fields(DefineSliders& d) {
    // The label tells linear ("Increment:") from logarithmic ("Multiplier:"), and the log button
    // counts as on for any non-zero value.
    return {pane<ui::EditField>(d, DefineSliders::min_field)->GetDescriptor(),
            pane<ui::EditField>(d, DefineSliders::max_field)->GetDescriptor(),
            pane<ui::EditField>(d, DefineSliders::inc_field)->GetDescriptor(),
            d.FindPaneByID(DefineSliders::inc_label)->GetDescriptor(),
            pane<ui::Control>(d, DefineSliders::log_button)->GetValue() != 0};
}

void type(DefineSliders& d, const std::string& min, const std::string& max,
          const std::string& inc) {
    pane<ui::EditField>(d, DefineSliders::min_field)->SetDescriptor(min);
    pane<ui::EditField>(d, DefineSliders::max_field)->SetDescriptor(max);
    pane<ui::EditField>(d, DefineSliders::inc_field)->SetDescriptor(inc);
}

// One helper presses buttons, the log checkbox, OK and Cancel alike by id.
void click(ui::View& v, ui::PaneIDT id) { pane<ui::Control>(v, id)->SimulateHotSpotClick(10); }

// The parameter list's row of that name, -1 when none.
int row_of(DefineSliders& d, const std::string& name) {
    // Linear scan over the items, comparing the name the item's call operator yields; the first
    // match wins.
    for (int i = 0; i < d.parameters().count_items(); ++i)
        if ((*d.parameters().get_item(i))() == name) return i;
    return -1;
}

// Adds the parameter of that name in the dialog.
void add(DefineSliders& d, const std::string& name) {
    // Adding acts on the selected parameter row, so the row must be selected before the Add click.
    d.parameters().set_select(row_of(d, name));
    click(d, DefineSliders::add_button);
}

TEST(DefineSliders, AddingASliderShowsItsDefaultRangeAndLogarithmicOne) {
    TempFolder t;
    Docs docs;
    ScriptedModals modals;
    TolvaneDoc* d = compiled(t);
    d->SetModified(false);
    std::vector<Fields> seen;
    // Both start true, so a dialog step that never ran shows up as a failed EXPECT_FALSE below.
    bool remove_before = true, group_before = true;
    // The step runs while the dialog below is open modally. Everything inside happens before
    // ObeyCommand returns.
    modals.then([&](ui::WindowPane& w) {
        auto& dlg = dynamic_cast<DefineSliders&>(w);
        remove_before = dlg.FindPaneByID(DefineSliders::remove_button)->IsEnabled();
        group_before = dlg.FindPaneByID(DefineSliders::settings_group)->IsEnabled();
        add(dlg, "k");
        EXPECT_EQ(dlg.editing(), 0);
        // The row of a parameter that already has a slider stays in the list but is disabled, so
        // it cannot be added twice.
        EXPECT_FALSE(dlg.parameters().get_item(row_of(dlg, "k"))->enabled);
        seen.push_back(fields(dlg));
        // Switching to logarithmic rewrites the fields, since a lower limit of 0 is refused for
        // log sliders. The linear 0..10 step 1 becomes 0.5..50 with multiplier 1.1, as checked
        // below.
        click(dlg, DefineSliders::log_button);
        seen.push_back(fields(dlg));
        add(dlg, "INIT x");
        seen.push_back(fields(dlg));
        click(dlg, msg::OK);
    });
    // Returns after the dialog closes with OK, so the checks below see the sliders as applied.
    d->ObeyCommand(cmd::EditSliders, nullptr);
    EXPECT_FALSE(remove_before);
    EXPECT_FALSE(group_before);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].min, "0");
    EXPECT_EQ(seen[0].max, "10");
    EXPECT_EQ(seen[0].inc, "1");
    EXPECT_EQ(seen[0].label, "Increment:");
    EXPECT_FALSE(seen[0].log);
    EXPECT_EQ(seen[1].min, "0.5");
    EXPECT_EQ(seen[1].max, "50");
    EXPECT_EQ(seen[1].inc, "1.1");
    EXPECT_EQ(seen[1].label, "Multiplier:");
    EXPECT_TRUE(seen[1].log);
    EXPECT_EQ(seen[2].min, "0");
    EXPECT_EQ(seen[2].max, "4");
    // Sliders are applied in the order they were added. The INIT x slider refers to the model's
    // index of x rather than to a parameter's idx.
    ASSERT_EQ(d->get_sliders().size(), 2u);
    EXPECT_EQ(d->get_sliders()[0].get_parm(), d->find_parm("k")->idx);
    EXPECT_TRUE(d->get_sliders()[0].get_log());
    EXPECT_DOUBLE_EQ(d->get_sliders()[0].get_min(), 0.5);
    EXPECT_EQ(d->get_sliders()[1].get_parm(), d->get_model()->find("x"));
    // Applying marks the document modified; it was cleared before the dialog opened.
    EXPECT_TRUE(d->IsModified());
    ASSERT_NE(d->sliders_window(), nullptr) << "the window opens with the first sliders";
    EXPECT_EQ(tolvane::testing::sliders_window(*d)->panels().size(), 2u);
}

TEST(DefineSliders, EveryCheckShowsItsMessageOnItsField) {
    struct Case {
        const char* name;
        bool log;
        std::string min, max, inc, message;
        ui::PaneIDT field;
    };
    // Each case makes the first slider (for k) invalid in one way and names the message and the
    // field that should take the keyboard focus.
    const Case cases[] = {
        {"logarithmic across zero", true, "-1", "1", "1.1",
         "For logarithmic sliders, the minimum and maximum limits must be distinct, non-zero, "
         "and the same sign.",
         DefineSliders::min_field},
        {"logarithmic from zero", true, "0", "10", "1.1",
         "For logarithmic sliders, the minimum and maximum limits must be distinct, non-zero, "
         "and the same sign.",
         DefineSliders::min_field},
        {"multiplier of one", true, "1", "10", "1",
         "For logarithmic sliders, the multiplier must be greater than one.",
         DefineSliders::inc_field},
        {"equal linear limits", false, "3", "3", "1",
         "For linear sliders, the minimum and maximum limits must be different.",
         DefineSliders::min_field},
        {"increment of zero", false, "0", "1", "0",
         "For linear sliders, the increment must be greater than zero.", DefineSliders::inc_field},
        {"a limit that is not finite", false, "1/0", "1", "0.1", "value is not finite",
         DefineSliders::min_field},
    };
    TempFolder t;
    Docs docs;
    // Each case opens a fresh m.tvm in the same folder and closes it with close_all at the end of
    // the iteration, so cases do not share dialog state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ScriptedModals per case, so its seen list holds only this case's modals: the
        // dialog and one alert for each refused step.
        ScriptedModals modals;
        TolvaneDoc* d = compiled(t);
        ui::Pane* target = nullptr;
        ui::Pane* want = nullptr;
        int editing_after = -1;
        bool open_after = false;
        modals.then([&](ui::WindowPane& w) {
            auto& dlg = dynamic_cast<DefineSliders&>(w);
            add(dlg, "k");
            add(dlg, "r");
            // Selects the k slider for editing; its fields receive the typed values.
            dlg.select(0);
            if (c.log) click(dlg, DefineSliders::log_button);
            type(dlg, c.min, c.max, c.inc);
            // Captured before the refused steps so it can be compared with the keyboard target
            // afterwards.
            want = dlg.FindPaneByID(c.field);
            dlg.select(1);  // refused: the first slider stays chosen
            editing_after = dlg.editing();
            click(dlg, msg::OK);  // refused too
            // After the refused OK, the keyboard target should be the field the message is about.
            target = dynamic_cast<ui::Pane*>(ui::Commander::GetTarget());
            open_after = !dlg.IsClosing();
            // Cancel discards both sliders, so the document ends with none.
            click(dlg, msg::Cancel);
        });
        d->ObeyCommand(cmd::EditSliders, nullptr);
        // Entry 0 is the dialog itself; entries 1 and 2 are the alerts from the refused select and
        // the refused OK.
        ASSERT_EQ(modals.seen.size(), 3u);
        EXPECT_EQ(modals.seen[1].text, c.message);
        EXPECT_EQ(modals.seen[2].text, c.message);
        EXPECT_EQ(editing_after, 0);
        EXPECT_TRUE(open_after);
        EXPECT_EQ(target, want);
        EXPECT_TRUE(d->get_sliders().empty());
        close_all();
    }
}

TEST(DefineSliders, RemovingGivesTheParameterBack) {
    TempFolder t;
    Docs docs;
    ScriptedModals modals;
    TolvaneDoc* d = compiled(t);
    // A SliderInfo built from a value takes the default range for it. Passing true opens the
    // sliders window, which the next line requires.
    d->set_sliders({SliderInfo(d->find_parm("k")->idx, 5), SliderInfo(d->find_parm("r")->idx, 0)},
                   true);
    ASSERT_NE(d->sliders_window(), nullptr);
    bool add_enabled = false;
    int parm_selected = -1;
    modals.then([&](ui::WindowPane& w) {
        auto& dlg = dynamic_cast<DefineSliders&>(w);
        EXPECT_EQ(dlg.editing(), 1) << "opened on the slider asked for";
        click(dlg, DefineSliders::remove_button);
        EXPECT_EQ(dlg.editing(), -1);
        // After the removal, r's row should be selected in the parameter list. The result is
        // reduced to 1 or 0 so the failure message is plain.
        parm_selected = dlg.parameters().get_select() == row_of(dlg, "r") ? 1 : 0;
        add_enabled = dlg.FindPaneByID(DefineSliders::add_button)->IsEnabled();
        click(dlg, msg::OK);
    });
    // DefineSliders takes a pointer to the index of the slider to open on; 1 is r's slider.
    int index = 1;
    d->ObeyCommand(cmd::DefineSliders, &index);
    EXPECT_TRUE(add_enabled);
    EXPECT_EQ(parm_selected, 1) << "the removed slider's parameter is chosen";
    ASSERT_EQ(d->get_sliders().size(), 1u);
    EXPECT_EQ(d->get_sliders()[0].get_parm(), d->find_parm("k")->idx);
    ASSERT_NE(d->sliders_window(), nullptr);
    EXPECT_EQ(tolvane::testing::sliders_window(*d)->panels().size(), 1u);

    // Removing the last slider closes the window.
    modals.then([&](ui::WindowPane& w) {
        auto& dlg = dynamic_cast<DefineSliders&>(w);
        // Only one slider, k's, is left, so index 0 selects it for removal.
        dlg.select(0);
        click(dlg, DefineSliders::remove_button);
        click(dlg, msg::OK);
    });
    d->ObeyCommand(cmd::EditSliders, nullptr);
    EXPECT_TRUE(d->get_sliders().empty());
    EXPECT_EQ(d->sliders_window(), nullptr);
}

// Double-clicks on the lists as the list boxes report them (with the click's modifiers): one on a
// parameter adds its slider, one on a slider removes it.
TEST(DefineSliders, DoubleClicksAddAndRemove) {
    TempFolder t;
    Docs docs;
    ScriptedModals modals;
    TolvaneDoc* d = compiled(t);
    // removed starts at 1, so a step that never ran fails the equality with 0.
    size_t added = 0, removed = 1;
    modals.then([&](ui::WindowPane& w) {
        auto& dlg = dynamic_cast<DefineSliders&>(w);
        auto double_click = [](ItemListBox& list, int row) {
            // Aims at the middle of the row. With rows 16 pixels high, row 2 gives y = 2*16 + 8 =
            // 40.
            QTest::mouseDClick(list.GetWidget(), Qt::LeftButton, {},
                               QPoint(20, row * list.GetRowHeight() + list.GetRowHeight() / 2));
        };
        double_click(dlg.parameters(), row_of(dlg, "k"));
        added = static_cast<size_t>(dlg.sliders().count_items());
        double_click(dlg.sliders(), 0);
        removed = static_cast<size_t>(dlg.sliders().count_items());
        // Cancel, so the document is untouched; the counts were taken while the dialog was open.
        click(dlg, msg::Cancel);
    });
    d->ObeyCommand(cmd::EditSliders, nullptr);
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(removed, 0u);
}

// ---- The sliders window

struct SliderDoc {
    // Members are destroyed in reverse order: docs closes the documents first, then runs goes,
    // then the folder.
    TempFolder t;
    RecordedRuns runs;  // outlives the documents, which hold it
    Docs docs;
    TolvaneDoc* d;
    SliderBar* bar;
    SliderPanel* panel;
    SliderDoc() {
        d = compiled(t, &runs);
        d->set_sliders({SliderInfo(d->find_parm("k")->idx, 5)}, true);  // 0..10 in steps of 1
        bar = tolvane::testing::sliders_window(*d);
        // The panel is null when no window or panel exists, so each test asserts on it before use.
        panel = bar != nullptr && !bar->panels().empty() ? bar->panels()[0] : nullptr;
        // Cleared so that IsModified checks see only the test's own changes.
        d->SetModified(false);
    }
    // The sliders window applies queued requests and follows parameter changes at idle time, so
    // tests call this before checking k or the slider.
    void idle() { ui::Application::Get()->ProcessPendingEvents(); }
    double k() const { return d->find_parm("k")->value(); }
    // Saves the document as `name`, closes it and opens the file again.
    TolvaneDoc* reopen(const char* name) {
        // The modified flag is cleared right after saving, so confirm_close with SaveOption::no
        // closes without asking.
        d->save(t.path / name);
        d->SetModified(false);
        d->confirm_close(SaveOption::no);
        // Both flushes destroy the old document and its windows before the same file is opened
        // again. d is cleared so nothing uses the closed document.
        TolvaneDoc::FlushClosed();
        ui::Application::Get()->FlushDeletions();
        d = nullptr;
        // The reopened document gets the same RecordedRuns through window_hosts, so its runs are
        // recorded too.
        return new TolvaneDoc(ui::Commander::GetTopCommander(),
                              tolvane::testing::window_hosts(&runs), t.path / name);
    }
};

TEST(SliderWindow, APanelShowsItsParameter) {
    SliderDoc s;
    ASSERT_NE(s.panel, nullptr);
    EXPECT_EQ(s.bar->GetDescriptor(), "m.tvm - Sliders");
    EXPECT_EQ(s.panel->name_text(), "k = ");
    EXPECT_EQ(s.panel->value_text(), "5");
    // With the range 0..10 in steps of 1, there are eleven positions, 0 to 10, so value 5 sits at
    // position 5.
    EXPECT_EQ(s.panel->slider().GetMaxValue(), 10);
    EXPECT_EQ(s.panel->slider().GetValue(), 5);
    EXPECT_TRUE(s.panel->IsEnabled());
    // A new value of the parameter moves the slider at idle time.
    s.d->set_parm(*s.d->find_parm("k"), 2, false);
    s.idle();
    EXPECT_EQ(s.panel->slider().GetValue(), 2);
    EXPECT_EQ(s.panel->value_text(), "2");
}

// The frames of a panel's panes, as it was laid out by hand.
const std::vector<testing::PaneFrame> kPanelFrames = {
    {0, 0, 0, 385, 36},   {2, 10, 7, 25, 20},  {3, 35, 7, 86, 20},
    {1, 127, 5, 180, 24}, {4, 313, 6, 13, 22}, {5, 336, 6, 43, 22},
};

// Besides the exact frames, expect_good_layout checks the panel's layout as a whole.
TEST(SliderWindow, EveryPaneOfAPanelStandsWhereItDid) {
    SliderDoc s;
    ASSERT_NE(s.panel, nullptr);
    testing::expect_pane_frames(*s.panel, kPanelFrames);
    testing::expect_good_layout(*s.panel);
}

TEST(SliderWindow, ReleasingAMovedSliderSetsTheParameterAndRuns) {
    SliderDoc s;
    ASSERT_NE(s.panel, nullptr);
    // SetValue acts like a drag: only the shown value changes.
    s.panel->slider().SetValue(7);
    EXPECT_EQ(s.panel->value_text(), "7") << "the value follows the drag";
    EXPECT_EQ(s.k(), 5) << "the parameter waits for the release";
    s.panel->slider().SimulateRelease(0);
    // The release queues a request, which idle carries out: k is set, and then Run records 7.
    EXPECT_TRUE(s.bar->has_request());
    s.idle();
    EXPECT_EQ(s.k(), 7);
    EXPECT_EQ(RecordedRuns::values(), (std::vector<double>{7}));
    EXPECT_TRUE(s.d->IsModified());

    // With Alt held the parameter is set and nothing runs.
    s.panel->slider().SetValue(3);
    // ui::mod::Option is the Alt modifier: the parameter is set but no Run is sent.
    s.panel->slider().SimulateRelease(ui::mod::Option);
    s.idle();
    EXPECT_EQ(s.k(), 3);
    EXPECT_EQ(RecordedRuns::values().size(), 1u);

    // A release without a move, or back at the parameter's own value, does nothing.
    s.panel->slider().SimulateRelease(0);
    // The slider moves away and back to 3, which k already holds, so the release finds nothing to
    // change.
    s.panel->slider().SetValue(4);
    s.panel->slider().SetValue(3);
    s.panel->slider().SimulateRelease(0);
    s.idle();
    EXPECT_FALSE(s.bar->has_request());
    EXPECT_EQ(RecordedRuns::values().size(), 1u);
}

TEST(SliderWindow, TheLittleArrowsMoveOnePositionAndRun) {
    SliderDoc s;
    ASSERT_NE(s.panel, nullptr);
    auto* arrows = pane<ui::LittleArrows>(*s.panel, SliderPanel::arrows_pane);
    // Each arrow click moves one position, here 5 to 6, and queues a run.
    arrows->SimulateHotSpotClick(ui::LittleArrows::kUpPart);
    s.idle();
    EXPECT_EQ(s.k(), 6);
    arrows->SimulateHotSpotClick(ui::LittleArrows::kDownPart);
    // Two down clicks before one idle leave one request, at 4. That is why only 6 and 4 are
    // recorded.
    arrows->SimulateHotSpotClick(ui::LittleArrows::kDownPart);
    s.idle();
    EXPECT_EQ(s.k(), 4);
    // The arrows control returns to 0 after each click; only the slider keeps the position.
    EXPECT_EQ(arrows->GetValue(), 0);
    EXPECT_EQ(RecordedRuns::values(), (std::vector<double>{6, 4}));
}

TEST(SliderWindow, TheTenfoldZoomKeepsThePositions) {
    SliderDoc s;
    ASSERT_NE(s.panel, nullptr);
    s.d->set_parm(*s.d->find_parm("k"), 3, true);
    auto* zoom = pane<ui::Control>(*s.panel, SliderPanel::zoom_box);
    // Zooming narrows the working range to a tenth of 10, centred on k = 3, giving 2.5..3.5. It
    // keeps 10 positions, so each step is 0.1 and position 5 is 3.
    zoom->SetValue(1);
    EXPECT_DOUBLE_EQ(s.panel->working().get_min(), 2.5);
    EXPECT_DOUBLE_EQ(s.panel->working().get_max(), 3.5);
    EXPECT_EQ(s.panel->slider().GetMaxValue(), 10);
    EXPECT_EQ(s.panel->slider().GetValue(), 5);
    s.panel->slider().SetValue(7);
    // Position 7 in the zoomed range gives 2.5 + 7*0.1 = 3.2.
    s.panel->slider().SimulateRelease(0);
    s.idle();
    EXPECT_DOUBLE_EQ(s.k(), 3.2);
    // Unzooming restores 0..10, where k = 3.2 falls at position 3.
    zoom->SetValue(0);
    EXPECT_DOUBLE_EQ(s.panel->working().get_min(), 0);
    EXPECT_EQ(s.panel->slider().GetValue(), 3);
    EXPECT_EQ(s.d->get_sliders()[0], s.panel->working()) << "the document's slider is not narrowed";
}

TEST(SliderWindow, APanelWhoseParameterIsHiddenIsDisabled) {
    SliderDoc s;
    // A DT slider sits next to k's; both panels start enabled.
    s.d->set_sliders({SliderInfo(s.d->find_parm("k")->idx, 5), SliderInfo(model::DT, 0.5)}, true);
    ASSERT_EQ(s.bar->panels().size(), 2u);
    EXPECT_TRUE(s.bar->panels()[1]->IsEnabled());
    // Per the comment, variable steps hide DT, so only its panel is disabled. A release on it then
    // queues nothing.
    s.d->set_imethod(3, true);  // variable steps: DT is not shown
    EXPECT_TRUE(s.bar->panels()[0]->IsEnabled());
    EXPECT_FALSE(s.bar->panels()[1]->IsEnabled());
    s.bar->panels()[1]->slider().SimulateRelease(0);
    EXPECT_FALSE(s.bar->has_request());
}

TEST(SliderWindow, ARecompileRebuildsThePanels) {
    SliderDoc s;
    // The new value is kept through the recompile; the rebuilt panel shows 8 at position 8.
    s.d->set_parm(*s.d->find_parm("k"), 8, false);
    ASSERT_TRUE(s.d->recompile(true, true));
    ASSERT_EQ(s.d->get_sliders().size(), 1u);
    ASSERT_EQ(s.bar->panels().size(), 1u);
    EXPECT_EQ(s.bar->panels()[0]->value_text(), "8");
    EXPECT_EQ(s.bar->panels()[0]->slider().GetValue(), 8);
}

TEST(SliderWindow, ADoubleClickOnAPanelOpensTheDialogOnItsSlider) {
    SliderDoc s;
    ScriptedModals modals;
    // -2 differs from the -1 that editing() gives for no slider, so a dialog that never opened
    // fails the check.
    int editing = -2;
    modals.then([&](ui::WindowPane& w) {
        editing = dynamic_cast<DefineSliders&>(w).editing();
        ScriptedModals::click(w, msg::Cancel);
    });
    ui::MouseDown m;
    m.where = gfx::Point{4, 4};
    m.clickCount = 2;
    // A click count of 2 makes it a double click. The dialog opens on the panel's slider, index 0,
    // during idle.
    s.panel->ClickSelf(m);
    s.idle();
    EXPECT_EQ(editing, 0);
}

TEST(SliderWindow, ShowAndHideAndTheWindowKeptInTheFile) {
    SliderDoc s;
    auto item = [&] {
        ui::CommandStatus st;
        // The item is enabled either way, and its name tells whether the window is shown.
        s.d->FindCommandStatus(cmd::Sliders, st);
        EXPECT_TRUE(st.enabled);
        return st.name;
    };
    EXPECT_EQ(item(), "Hide Sliders");
    s.d->ObeyCommand(cmd::Sliders, nullptr);
    // Hiding deletes the window later, so deletions are flushed before checking for null.
    ui::Application::Get()->FlushDeletions();
    EXPECT_EQ(s.d->sliders_window(), nullptr);
    EXPECT_EQ(item(), "Show Sliders");
    s.d->ObeyCommand(cmd::Sliders, nullptr);
    ASSERT_NE(s.d->sliders_window(), nullptr);
    EXPECT_EQ(tolvane::testing::sliders_window(*s.d)->panels().size(), 1u);

    // Saved while the window is open, so the reopened file opens it again with k's panel.
    TolvaneDoc* again = s.reopen("kept.tvm");
    ASSERT_NE(again->sliders_window(), nullptr)
        << "a file saved with the window open opens it again";
    ASSERT_EQ(tolvane::testing::sliders_window(*again)->panels().size(), 1u);
    EXPECT_EQ(tolvane::testing::sliders_window(*again)->panels()[0]->name_text(), "k = ");
}

TEST(SliderWindow, ShownOnlyWhileItsDocumentIsOnDuty) {
    SliderDoc s;
    ASSERT_NE(s.bar, nullptr);
    EXPECT_TRUE(s.bar->IsWindowVisible());
    // Activating another document's window hides this document's sliders.
    TolvaneDoc* other = open_text(kModel, s.t.path, "other.tvm");
    ASSERT_NE(other->equations_window(), nullptr);
    EXPECT_TRUE(other->equations_window()->IsWindowActive());
    EXPECT_FALSE(s.bar->IsWindowVisible());
    // Selecting this document's window shows the sliders again, and the equations window stays
    // active.
    s.d->equations_window()->Select();
    EXPECT_TRUE(s.bar->IsWindowVisible());
    EXPECT_TRUE(s.d->equations_window()->IsWindowActive()) << "showing the sliders takes no focus";
}

TEST(SliderWindow, AClickDoesNotMakeItTheKeyboardTarget) {
    SliderDoc s;
    // A File menu with Close on 'w' is installed for the key equivalent below and removed at the
    // end, so later tests do not see it.
    auto file = std::make_unique<ui::Menu>(menu_id::File, "File");
    file->AppendItem("Close", cmd::Close, 'w');
    ui::MenuBar::Get().InstallMenu(std::move(file));
    s.d->equations_window()->Select();
    // Clicks near the bar's bottom-left corner. The bar becomes the active window, but the
    // keyboard target stays the document.
    QTest::mouseClick(s.bar->GetWidget(), Qt::LeftButton, {},
                      QPoint(4, s.bar->GetFrame().height() - 4));
    EXPECT_TRUE(s.bar->IsWindowActive());
    EXPECT_EQ(ui::Commander::GetTarget(), s.d) << "the keys stay with the document";
    EXPECT_TRUE(s.bar->IsWindowVisible()) << "which stays on duty";
    // Its key equivalents act on it as its own menus do: Close closes the sliders, not the model.
    QTest::keyClick(s.bar->GetWidget(), Qt::Key_W, Qt::ControlModifier);
    ui::Application::Get()->FlushDeletions();
    EXPECT_EQ(s.d->sliders_window(), nullptr);
    EXPECT_EQ(TolvaneDoc::Documents().size(), 1u);
    ui::MenuBar::Get().RemoveMenu(menu_id::File);
}

TEST(SliderWindow, TheSlidersAloneDoNotKeepTheDocumentOpen) {
    SliderDoc s;
    // Closing the last equations window closes the document even though its sliders window is
    // open.
    s.d->equations_window()->AttemptClose();
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
}

TEST(SliderWindow, ClosingItRefreshesTheMenus) {
    SliderDoc s;
    auto menu = std::make_unique<ui::Menu>(menu_id::Model, "Model");
    menu->AppendItem("Sliders", cmd::Sliders);
    // The menu holds a single item, read as Item(1); UpdateStatus sets its name from the command
    // status.
    ui::Menu* m = ui::MenuBar::Get().InstallMenu(std::move(menu));
    s.bar->Select();
    m->UpdateStatus();
    EXPECT_EQ(m->Item(1).text, "Hide Sliders");
    // Closing the bar must refresh the menus by itself; nothing calls UpdateStatus after it.
    s.bar->AttemptClose();
    EXPECT_EQ(m->Item(1).text, "Show Sliders");
    ui::MenuBar::Get().RemoveMenu(menu_id::Model);
}

TEST(SliderWindow, AFileWithParametersAndSlidersOpensItsEquationsToo) {
    SliderDoc s;
    // The parameters window is opened and the equations window closed, so the file is saved
    // without equations.
    s.d->ViewParameters();
    s.d->equations_window()->AttemptClose();
    ASSERT_EQ(s.d->equations_window(), nullptr);
    TolvaneDoc* again = s.reopen("kept.tvm");
    EXPECT_NE(again->parameter_window(), nullptr);
    EXPECT_NE(again->sliders_window(), nullptr);
    // On reopening, the equations window opens as well, because the sliders window is not counted.
    EXPECT_NE(again->equations_window(), nullptr) << "the sliders window does not count";
}

// The frames of every pane of the definition dialog, as high as its rows; rearranging the code that
// lays it out must keep every pane where it is.
const std::vector<testing::PaneFrame> kDefineSlidersFrames = {
    {0, 0, 0, 520, 436},     {0, 20, 14, 190, 18},    {1, 20, 34, 190, 200},
    {-1, 194, 34, 16, 200},  {2, 226, 100, 68, 28},   {3, 226, 140, 68, 28},
    {0, 310, 14, 190, 18},   {4, 310, 34, 190, 200},  {-1, 484, 34, 16, 200},
    {5, 20, 248, 480, 132},  {6, 36, 276, 120, 22},   {7, 36, 304, 130, 22},
    {0, 200, 276, 90, 20},   {8, 292, 272, 180, 26},  {0, 200, 308, 90, 20},
    {9, 292, 304, 180, 26},  {10, 200, 340, 90, 20},  {11, 292, 336, 180, 26},
    {900, 404, 394, 96, 28}, {901, 298, 394, 96, 28},
};

TEST(DefineSliders, EveryPaneStandsWhereItDid) {
    TempFolder t;
    Docs docs;
    TolvaneDoc* d = compiled(t);
    ScriptedModals modals;
    bool seen = false;
    // Pushed as a direct step rather than through then; the step checks the frames and cancels.
    modals.steps.push_back([&](ui::WindowPane& w) {
        seen = dynamic_cast<DefineSliders*>(&w) != nullptr;
        testing::expect_pane_frames(w, kDefineSlidersFrames);
        testing::expect_good_layout(w);
        ScriptedModals::click(w, msg::Cancel);
    });
    // Run returns false when the dialog is cancelled; -1 opens it with no slider chosen.
    EXPECT_FALSE(DefineSliders::Run(*d, -1));
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tolvane
