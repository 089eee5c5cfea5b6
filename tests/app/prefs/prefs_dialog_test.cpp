/*
 * Drives the preferences and model settings dialogs through ModalScript, which receives each modal
 * window, lets a test act on its panes and then ends it with a button click. The tests then check
 * what reached the global Prefs, the documents and the open graph windows. run_prefs is the common
 * path: it opens the dialog, switches to a tab, runs the test's drive callback on the shown panel,
 * ends with OK or Cancel and records the outcome in a PrefsRun. PrefsRestore in each test puts
 * Prefs back afterwards. ShareFolder points the shared folder variable at a temporary directory so
 * icon folders can be built on disk. Helpers such as user_icon_folder and graph_prefs_change are
 * checked directly with tables of rows.
 */
#include "app/prefs/prefs_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "app/documents/document.h"
#include "app/dialogs/folders.h"
#include "app/dialogs/font_chooser.h"
#include "app/dialogs/list_box.h"
#include "app/documents/model_settings.h"
#include "platform/ui/color_swatch.h"
#include "tests/app/dialog_fixtures.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "tests/support/doc_windows.h"

using namespace tolvane;
using tolvane::testing::ModalScript;
using tolvane::testing::PrefsRestore;
namespace fs = std::filesystem;

namespace {

// The stored form of the preferences, to compare whole records.
std::string bytes_of(const PREFS& p) {
    // Serializing with PREFS::write lets one string comparison cover every field, including any
    // that a test does not name.
    std::ostringstream os;
    p.write(os);
    return os.str();
}

// Opens the preferences, shows tab `tab` (1-based), runs `drive` on its panel and ends with
// `end` (OK or Cancel). Returns what the dialog returned.
struct PrefsRun {
    // 1-based, as the tab control's SimulateHotSpotClick takes it; shownTab below is 0-based, so
    // tab 3 reads back as 2.
    int tab = 1;
    // Optional; when empty the dialog is only opened, switched to the tab and ended, with no
    // changes made.
    std::function<void(PrefsDialog&, ui::View&)> drive;
    // The button that ends the run; with Cancel, Prefs must come out unchanged.
    int32_t end = msg::OK;
    // Read right after the end click: false when validation refused OK and kept the dialog open.
    bool closed = false;
    // Alerts that the script answered while the dialog ran, copied once Run has returned.
    std::vector<ModalScript::Error> errors;
    int shownTab = -1;  // the tab the dialog opened on (0-based)
    bool accepted = false;
};

void run_prefs(PrefsRun& run) {
    // current_index is read before the tab click, so shownTab holds the tab the dialog reopened on
    // rather than the one this run selects.
    ModalScript script([&](ui::WindowPane& w) {
        auto& d = dynamic_cast<PrefsDialog&>(w);
        run.shownTab = d.current_index();
        d.tabs()->SimulateHotSpotClick(static_cast<int16_t>(run.tab));
        // A failed ASSERT inside the lambda only leaves the lambda, so the drive and the end click
        // are then skipped as well.
        ASSERT_NE(d.shown_panel(), nullptr);
        if (run.drive) run.drive(d, *d.shown_panel());
        ModalScript::click(d, run.end);
        run.closed = d.IsClosing();
    });
    run.accepted = PrefsDialog::Run(nullptr);
    run.errors = script.errors;
}

// Fails the current test and returns early when the pane is missing or is not a Control, putting
// the ID in the failure message.
void set(ui::View& panel, ui::PaneIDT id, int32_t value) {
    auto* c = dynamic_cast<ui::Control*>(panel.FindPaneByID(id));
    ASSERT_NE(c, nullptr) << id;
    c->SetValue(value);
}

// Reads any pane's value; for check boxes and radio buttons the tests expect 1 for on and 0 for
// off.
int32_t value(ui::View& panel, ui::PaneIDT id) { return panel.FindPaneByID(id)->GetValue(); }

// For its lifetime, points TOLVANE_SHARE_DIR at a fresh temporary directory, so tests that build
// Custom Icons folders work on a tree of their own.
struct ShareFolder {
    fs::path path;
    std::string old;
    bool hadOld = false;
    ShareFolder() {
        char tmpl[] = "/tmp/prefs_share_XXXXXX";
        // mkdtemp fills in the XXXXXX of the template in place and creates the directory under
        // that unique name.
        path = ::mkdtemp(tmpl);
        // The earlier value is kept with a flag, so the destructor can tell a variable that was
        // set, even to empty text, from one that was never set.
        if (const char* e = std::getenv("TOLVANE_SHARE_DIR")) old = e, hadOld = true;
        ::setenv("TOLVANE_SHARE_DIR", path.c_str(), 1);
    }
    ~ShareFolder() {
        // Puts the variable back exactly as it was: reset to the saved value, or removed if there
        // was none.
        hadOld ? ::setenv("TOLVANE_SHARE_DIR", old.c_str(), 1) : ::unsetenv("TOLVANE_SHARE_DIR");
        // The error_code overload reports a failed removal in ec instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

// Every check box with an ID from 1 to 24 on all four tabs is flipped, so each tab's panel has
// been shown and edited before Cancel is clicked.
TEST(PrefsDialog, CancelCommitsNothingEvenOnVisitedTabs) {
    PrefsRestore restore;
    // Taken after PrefsRestore is set up, so the comparison is against the state this test started
    // from.
    const std::string before = bytes_of(Prefs);
    PrefsRun run;
    run.end = msg::Cancel;
    run.drive = [](PrefsDialog& d, ui::View&) {
        // The drive clicks through the tabs by itself; run.tab only decides the first tab shown.
        for (int tab = 1; tab <= 4; ++tab) {
            d.tabs()->SimulateHotSpotClick(static_cast<int16_t>(tab));
            ui::View& p = *d.shown_panel();
            for (ui::PaneIDT id = 1; id <= 24; ++id)
                if (auto* c = dynamic_cast<ui::CheckBox*>(p.FindPaneByID(id)))
                    c->SetValue(!c->GetValue());
        }
    };
    run_prefs(run);
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(bytes_of(Prefs), before);
}

// Every tab, with its panel shown, and the dialog around them.
TEST(PrefsDialog, TheLayoutOfEveryTabIsGood) {
    PrefsRestore restore;
    ShareFolder share;
    // A nested icon folder under Custom Icons gives the flowchart tab's icon list rows beyond the
    // first while its layout is checked.
    fs::create_directories(share.path / "Custom Icons" / "Round");
    for (int tab = 1; tab <= 4; ++tab) {
        PrefsRun run;
        run.tab = tab;
        run.end = msg::Cancel;
        // tab is the same 1-based value the run clicks, so the trace names the tab whose layout
        // failed.
        run.drive = [&](PrefsDialog& d, ui::View& panel) {
            SCOPED_TRACE(d.tabs()->GetTabTitle(tab));
            EXPECT_TRUE(panel.IsVisible());
            tolvane::testing::expect_good_layout(d);
        };
        run_prefs(run);
        // Cancel must close the dialog whichever tab was shown.
        EXPECT_TRUE(run.closed);
    }
}

TEST(PrefsDialog, ReopensOnTheTabShownLast) {
    PrefsRestore restore;
    // No tab in this order follows itself, so each reopening shows the tab from the previous run
    // and not a repeat.
    for (int tab : {3, 2, 4, 1}) {
        PrefsRun run;
        run.tab = tab;
        // Odd tabs (3 and 1) end with OK and even ones (2 and 4) with Cancel, so the tab is
        // remembered however the dialog was closed.
        run.end = tab % 2 ? msg::OK : msg::Cancel;
        run_prefs(run);
        PrefsRun again;
        again.tab = tab;
        // again has no drive and ends with OK; it is run only to read shownTab as it opens.
        run_prefs(again);
        EXPECT_EQ(again.shownTab, tab - 1) << tab;
    }
}

TEST(PrefsDialog, GraphWindowCheckBoxesMapTheGraphFlagsInOrder) {
    PrefsRestore restore;
    // want[b - 1] is the graph bit behind check box b; the boxes do not follow the bits in
    // ascending order.
    const int want[9] = {0x200, 0x100, 0x1, 0x2, 0x8, 0x10, 0x4, 0x80, 0x40};
    for (int box = 1; box <= 9; ++box) {
        // Showing: only the box of the one bit set is checked; bits outside the nine stay.
        Prefs.graph = want[box - 1] | 0x420;
        PrefsRun run;
        run.tab = 3;
        std::vector<int> checked;
        // The drive unchecks the one checked box and checks the next one, wrapping 9 to 1: for box
        // 9 that clears 0x40 and sets 0x200, the bit of box 1.
        run.drive = [&](PrefsDialog&, ui::View& p) {
            for (int b = 1; b <= 9; ++b)
                if (value(p, b)) checked.push_back(b);
            set(p, box, 0);
            set(p, box % 9 + 1, 1);
        };
        run_prefs(run);
        EXPECT_EQ(checked, std::vector<int>{box}) << box;
        // want[box % 9] is the bit of box box % 9 + 1, the box the drive just checked.
        EXPECT_EQ(Prefs.graph, want[box % 9] | 0x420) << box;
    }
}

TEST(PrefsDialog, GraphButtonCheckBoxesShowTheButtonsTheMaskDoesNotHide) {
    PrefsRestore restore;
    Prefs.hidden_buttons = 0x8000 | 0x4 | 0x1;  // button 15 is not in the dialog
    Prefs.graph = 424;
    PrefsRun run;
    run.tab = 4;
    std::vector<int> shown;
    run.drive = [&](PrefsDialog&, ui::View& p) {
        // Boxes 10 to 24 stand for buttons 0 to 14. A box is checked when its button's bit is
        // clear in hidden_buttons, so bits 0x1 and 0x4 leave buttons 0 and 2 unchecked.
        for (int b = 10; b <= 24; ++b)
            if (value(p, b)) shown.push_back(b - 10);
        // 424 has no 0x400 bit, which the radio_large choice adds below, so small is the selection
        // shown.
        EXPECT_EQ(value(p, GraphButtonPrefs::radio_small), 1);
        set(p, 10, 1);                             // show button 0
        set(p, 24, 0);                             // hide button 14
        set(p, GraphButtonPrefs::radio_large, 1);  // large buttons
        EXPECT_EQ(value(p, GraphButtonPrefs::radio_small), 0);
    };
    run_prefs(run);
    EXPECT_EQ(shown, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Showing button 0 clears 0x1 and hiding button 14 sets 0x4000; 0x8000, outside the dialog's
    // boxes, is kept.
    EXPECT_EQ(Prefs.hidden_buttons, 0x8000 | 0x4 | 0x4000);
    // Choosing large buttons adds only 0x400; every other bit of graph stays.
    EXPECT_EQ(Prefs.graph, 424 | 0x400);
}

TEST(PrefsDialog, GeneralTabSetsTheFlagsAndTheDefaultTextStyle) {
    PrefsRestore restore;
    Prefs.general = 0x37 | 0x100;  // a bit the tab does not show is kept
    Prefs.text_style = TextStyle{gfx::font::times, 2, 12, RGBColor{}};
    PrefsRun run;
    run.drive = [&](PrefsDialog&, ui::View& p) {
        // The keep-solver box opens checked because its bit is set in 0x137.
        EXPECT_EQ(value(p, GeneralPrefs::check_keep_solver), 1);
        set(p, GeneralPrefs::check_new_document, 0);
        set(p, GeneralPrefs::check_keep_solver, 0);
        // The style chooser on the General tab opens on Prefs.text_style, and its size popup shows
        // the current size as text.
        auto* chooser = p.FindPane<FontChooser>(GeneralPrefs::chooser_style);
        auto* size = chooser->FindPane<ui::PopupMenu>(FontChooser::popup_size);
        EXPECT_EQ(size->GetDescriptor(), "12");
        // The size is picked by item text, searching items 1 to CountItems, rather than by its
        // position in the menu.
        for (int i = 1; i <= size->CountItems(); ++i)
            if (size->GetItemText(i) == "18") size->SetValue(i);
        // The sample well follows the popup at once, before OK, naming the font and the new size.
        EXPECT_EQ(chooser->FindPaneByID(FontChooser::well_sample)->GetDescriptor(), "Times 18");
    };
    run_prefs(run);
    // With the two boxes cleared, 0x137 becomes 0x126: between them the boxes account for 0x11,
    // and 0x100 is left alone.
    EXPECT_EQ(Prefs.general, (0x37 & ~0x11) | 0x100);
    EXPECT_EQ(Prefs.text_style.font, gfx::font::times);
    EXPECT_EQ(Prefs.text_style.size, 18);
    // The face from Prefs comes through although only the size was changed.
    EXPECT_EQ(Prefs.text_style.face, 2);
}

TEST(PrefsDialog, FlowchartFieldsAreCheckedWithTheirLimits) {
    PrefsRestore restore;
    struct Row {
        const char* name;
        const char* grid;
        const char* distance;
        const char* message;  // null: accepted
        ui::PaneIDT field;
    } rows[] = {
        {"grid 5", "5", "10", "Grid Spacing must be between 10 and 1000 pixels",
         DiagramPrefs::field_grid},
        {"grid 9", "9", "10", "Grid Spacing must be between 10 and 1000 pixels",
         DiagramPrefs::field_grid},
        {"grid 1001", "1001", "10", "Grid Spacing must be between 10 and 1000 pixels",
         DiagramPrefs::field_grid},
        {"grid not a number", "ten", "10", "Grid Spacing must be between 10 and 1000 pixels",
         DiagramPrefs::field_grid},
        {"distance 0", "30", "0", "Max. Text-to-Owner Distance must be between 1 and 100 pixels",
         DiagramPrefs::field_distance},
        {"distance 101", "30", "101",
         "Max. Text-to-Owner Distance must be between 1 and 100 pixels",
         DiagramPrefs::field_distance},
        {"both out: the grid first", "0", "0", "Grid Spacing must be between 10 and 1000 pixels",
         DiagramPrefs::field_grid},
        {"lowest", "10", "1", nullptr, 0},
        {"highest", "1000", "100", nullptr, 0},
    };
    // Each row starts from grid 30 and distance 10, both inside their limits, so only the typed
    // text can fail.
    for (const Row& r : rows) {
        Prefs.fc_grid = 30;
        Prefs.fc_distance = 10;
        PrefsRun run;
        run.tab = 2;
        bool fieldIsTarget = false;
        int tabAfterClick = -1;
        run.drive = [&](PrefsDialog& d, ui::View& p) {
            // The fields only get new text here; nothing is checked until the tab click or OK.
            p.FindPaneByID(DiagramPrefs::field_grid)->SetDescriptor(r.grid);
            p.FindPaneByID(DiagramPrefs::field_distance)->SetDescriptor(r.distance);
            if (r.message != nullptr) {
                d.tabs()->SimulateHotSpotClick(1);  // leaving the tab is refused too
                tabAfterClick = d.current_index();
                // The refused field must hold the commander target, so the user can type the
                // correction straight away.
                fieldIsTarget = ui::Commander::GetTarget() ==
                                dynamic_cast<ui::Commander*>(p.FindPaneByID(r.field));
            }
        };
        run_prefs(run);
        if (r.message == nullptr) {
            EXPECT_TRUE(run.errors.empty()) << r.name;
            EXPECT_TRUE(run.closed) << r.name;
            // atoi reads the accepted text back: in the highest row, "1000" and "100" are stored
            // as 1000 and 100.
            EXPECT_EQ(Prefs.fc_grid, std::atoi(r.grid)) << r.name;
            EXPECT_EQ(Prefs.fc_distance, std::atoi(r.distance)) << r.name;
            continue;
        }
        ASSERT_EQ(run.errors.size(), 2u) << r.name;  // the tab click and OK
        // Both alerts, from the tab click and from OK, carry the same message for the row.
        for (const ModalScript::Error& e : run.errors) EXPECT_EQ(e.text, r.message) << r.name;
        EXPECT_TRUE(fieldIsTarget) << r.name;
        // Index 1 is tab 2, counted from 0: the click on tab 1 was refused and the tab did not
        // change.
        EXPECT_EQ(tabAfterClick, 1) << r.name;
        EXPECT_FALSE(run.closed) << r.name;
        EXPECT_FALSE(run.accepted) << r.name;
        // After a refusal fc_grid keeps the 30 set for the row.
        EXPECT_EQ(Prefs.fc_grid, 30) << r.name;
    }
}

TEST(PrefsDialog, FlowchartTabWritesTheEditorOptionsAndTheIconFolder) {
    PrefsRestore restore;
    ShareFolder share;
    // Birds sits inside Animals, and .hidden starts with a dot; the expected list shows the nested
    // folder listed and the dot folder left out.
    fs::create_directories(share.path / "Custom Icons" / "Animals" / "Birds");
    fs::create_directories(share.path / "Custom Icons" / "Plants");
    fs::create_directories(share.path / "Custom Icons" / ".hidden");
    // Plants is row 3 of the list, which is what get_select reports when the tab opens.
    Prefs.icon_folder = "Plants";
    Prefs.fc_option = 1;
    Prefs.fc_19 = false, Prefs.fc_20 = true, Prefs.fc_21 = true, Prefs.fc_22 = true,
    Prefs.fc_25 = true;
    std::vector<fs::path> sent;
    // The hook gets the full path of the chosen icon folder when OK stores the flowchart settings;
    // it is cleared at the end of the test.
    set_flowchart_prefs_hook([&](const fs::path& p) { sent.push_back(p); });

    PrefsRun run;
    run.tab = 2;
    std::vector<std::string> rows;
    int selected = -1;
    run.drive = [&](PrefsDialog&, ui::View& p) {
        auto* list = p.FindPane<ItemListBox>(DiagramPrefs::list_icons);
        // Each list item is callable and returns its row text.
        for (int i = 0; i < list->count_items(); ++i) rows.push_back((*list->get_item(i))());
        selected = list->get_select();
        EXPECT_EQ(value(p, DiagramPrefs::radio_option_1), 1);
        set(p, DiagramPrefs::radio_option_2, 1);
        set(p, DiagramPrefs::check_19, 1);
        set(p, DiagramPrefs::check_21, 0);
        // The spaces around the number are accepted; fc_grid reads back as 40.
        p.FindPaneByID(DiagramPrefs::field_grid)->SetDescriptor(" 40 ");
        list->set_select(2);  // "Birds", a folder inside another
    };
    run_prefs(run);
    EXPECT_EQ(rows, (std::vector<std::string>{"default", "Animals", "Birds", "Plants"}));
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(Prefs.fc_option, 2);
    EXPECT_TRUE(Prefs.fc_19);
    // fc_20 and fc_25 are not touched by the drive and keep their values.
    EXPECT_TRUE(Prefs.fc_20);
    EXPECT_FALSE(Prefs.fc_21);
    EXPECT_FALSE(Prefs.fc_22);  // always cleared
    EXPECT_TRUE(Prefs.fc_25);
    EXPECT_EQ(Prefs.fc_grid, 40);
    // Prefs keeps the bare folder name, while the hook gets the full path under Animals.
    EXPECT_EQ(Prefs.icon_folder, "Birds");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], share.path / "Custom Icons" / "Animals" / "Birds");

    // The first row is the icon folder itself, kept as no name.
    run.drive = [&](PrefsDialog&, ui::View& p) {
        // run is reused, so the tab stays 2 and the end stays OK; only the drive is new.
        p.FindPane<ItemListBox>(DiagramPrefs::list_icons)->set_select(0);
    };
    run_prefs(run);
    // Row 0 is stored as an empty name, and the hook gets the Custom Icons folder itself.
    EXPECT_EQ(Prefs.icon_folder, "");
    EXPECT_EQ(sent.back(), share.path / "Custom Icons");
    // Clears the hook so that later tests do not push into this test's vector.
    set_flowchart_prefs_hook(nullptr);
}

// user_icon_folder resolves a stored name against the icon folder. The rows show that names are
// found below the top level too, while an empty, unknown, "default" or path-like name falls back
// to the icon folder. A missing or empty icon folder gives an empty path.
TEST(UserIconFolder, IsAlwaysAFolderThatExists) {
    ShareFolder share;
    const fs::path icons = share.path / "Custom Icons";
    fs::create_directories(icons / "Animals" / "Birds");
    struct Row {
        const char* name;
        fs::path folder;
        const char* stored;
        fs::path want;
    } rows[] = {
        {"no name: the icon folder", icons, "", icons},
        {"a folder at the top", icons, "Animals", icons / "Animals"},
        {"a folder further down", icons, "Birds", icons / "Animals" / "Birds"},
        {"a folder that is gone", icons, "Fish", icons},
        {"the list's first row", icons, "default", icons},
        {"a name that is a path", icons, "Animals/Birds", icons},
        {"no icon folder", share.path / "missing", "Animals", fs::path()},
        {"no shared folder", fs::path(), "Animals", fs::path()},
    };
    for (const Row& r : rows) EXPECT_EQ(user_icon_folder(r.folder, r.stored), r.want) << r.name;
}

namespace {

// Installed as the color dialogs while it exists. Each AskColor records the title and returns
// answer, and an empty answer acts as a cancelled dialog.
struct PickColor : ui::ColorDialogs {
    std::optional<gfx::RGBColor> answer;
    std::string title;
    std::optional<gfx::RGBColor> AskColor(const std::string& t, const gfx::RGBColor&) override {
        title = t;
        return answer;
    }
    PickColor() { ui::ColorDialogs::Set(this); }
    ~PickColor() override { ui::ColorDialogs::Set(nullptr); }
};

}  // namespace

TEST(PrefsDialog, ColourSwatchesAndTheDefaultColorsButton) {
    PrefsRestore restore;
    PickColor picker;
    // These two colours match what Default Colors restores, so the button starts out disabled.
    Prefs.graph_back = RGBColor{0xCCCC, 0xCCCC, 0xCCCC};
    Prefs.table_back = RGBColor{0xFFFF, 0xFFFF, 0xCCCC};
    PrefsRun run;
    run.tab = 3;
    std::vector<bool> enabled;
    run.drive = [&](PrefsDialog&, ui::View& p) {
        ui::Pane* button = p.FindPaneByID(GraphWindowPrefs::button_default_colors);
        auto* graph = p.FindPane<ui::ColorSwatch>(GraphWindowPrefs::swatch_graph);
        auto* table = p.FindPane<ui::ColorSwatch>(GraphWindowPrefs::swatch_table);
        // The button is enabled only while a swatch differs from its default colour, as the
        // recorded states false, true, false, true show.
        enabled.push_back(button->IsEnabled());
        picker.answer = gfx::RGBColor{0x1000, 0x2000, 0x3000};
        graph->SimulateHotSpotClick(0);
        enabled.push_back(button->IsEnabled());
        picker.answer.reset();  // cancelled: no change
        table->SimulateHotSpotClick(0);
        // A cancelled pick leaves the table swatch as it was.
        EXPECT_EQ(table->GetColor(), (gfx::RGBColor{0xFFFF, 0xFFFF, 0xCCCC}));
        // Default Colors puts the graph swatch back and disables itself again.
        dynamic_cast<ui::Control*>(button)->SimulateHotSpotClick(10);
        EXPECT_EQ(graph->GetColor(), (gfx::RGBColor{0xCCCC, 0xCCCC, 0xCCCC}));
        enabled.push_back(button->IsEnabled());
        picker.answer = gfx::RGBColor{0xEEEE, 0xEEEE, 0xEEEE};
        table->SimulateHotSpotClick(0);
        enabled.push_back(button->IsEnabled());
    };
    run_prefs(run);
    // The title is the one from the last AskColor, made by the table swatch.
    EXPECT_EQ(picker.title, "Table Background");
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(Prefs.graph_back, (RGBColor{0xCCCC, 0xCCCC, 0xCCCC}));
    // Prefs gets the swatch colours as they stood when OK was clicked.
    EXPECT_EQ(Prefs.table_back, (RGBColor{0xEEEE, 0xEEEE, 0xEEEE}));
}

// ---- What the graph windows hear

TEST(GraphPrefsChange, EachChangeAsksForItsOwnUpdate) {
    // Each row changes one thing against base. The GraphPrefsChange flags say which kind of graph
    // window update that change needs.
    const GraphPrefs base{424, 0, RGBColor{1, 1, 1}, RGBColor{2, 2, 2}};
    struct Row {
        const char* name;
        GraphPrefs after;
        bool restyle, rebuild, redraw, background;
    } rows[] = {
        {"nothing", base, false, false, false, false},
        {"hidden buttons", {424, 0x10, {1, 1, 1}, {2, 2, 2}}, false, true, false, false},
        {"button style wins over hidden buttons",
         {424 | 0x400, 0x10, {1, 1, 1}, {2, 2, 2}},
         true,
         false,
         false,
         false},
        {"bit 0x40", {424 | 0x40, 0, {1, 1, 1}, {2, 2, 2}}, false, false, true, false},
        {"another graph bit", {424 | 0x200, 0, {1, 1, 1}, {2, 2, 2}}, false, false, false, false},
        {"the table colour", {424, 0, {1, 1, 1}, {3, 3, 3}}, false, false, false, true},
    };
    // When 0x400 changes along with the hidden buttons, only restyle_buttons is set, not
    // rebuild_buttons as well. A change of bit 0x200 sets no flag at all.
    for (const Row& r : rows) {
        const GraphPrefsChange c = graph_prefs_change(base, r.after);
        EXPECT_EQ(c.restyle_buttons, r.restyle) << r.name;
        EXPECT_EQ(c.rebuild_buttons, r.rebuild) << r.name;
        EXPECT_EQ(c.redraw, r.redraw) << r.name;
        EXPECT_EQ(c.background, r.background) << r.name;
    }
}

namespace {

// A window that records each listener call as text, so both the kind and the order of the updates
// OK sends can be compared. The background call records only the red component.
struct FakeGraphWindow : ui::WindowPane, GraphPrefsListener {
    std::vector<std::string> calls;
    FakeGraphWindow()
        : ui::WindowPane(nullptr, ui::Rect::FromSize(10, 10, 100, 100), ui::wattr::Regular) {}
    void update_graph_buttons(bool restyle) override {
        calls.push_back(restyle ? "restyle" : "rebuild");
    }
    void redraw_output_window() override { calls.push_back("redraw"); }
    void set_graph_background(const gfx::RGBColor& c) override {
        calls.push_back("background " + std::to_string(c.red));
    }
};

}  // namespace

TEST(PrefsDialog, OkBringsTheOpenGraphWindowsUpToDate) {
    PrefsRestore restore;
    // Two windows are created and finished, so each of them should hear the update OK sends.
    auto* a = new FakeGraphWindow;
    auto* b = new FakeGraphWindow;
    a->FinishCreate();
    b->FinishCreate();
    Prefs.hidden_buttons = 0;
    Prefs.graph = 424;
    // Only the hidden buttons: the bars are rebuilt, nothing redrawn.
    PrefsRun run;
    run.tab = 4;
    // Box 12 is button 2, so clearing it hides that button and changes only hidden_buttons.
    run.drive = [](PrefsDialog&, ui::View& p) { set(p, 12, 0); };
    run_prefs(run);
    EXPECT_EQ(a->calls, std::vector<std::string>{"rebuild"});
    EXPECT_EQ(b->calls, std::vector<std::string>{"rebuild"});
    // Bit 0x40 and the graph colour: every window redrawn on its new background.
    a->calls.clear();
    b->calls.clear();
    PickColor picker;
    picker.answer = gfx::RGBColor{0x4242, 0, 0};
    run.tab = 3;
    // Box 9 sets 0x40, which calls for a redraw, and the graph swatch gets the picker's colour.
    run.drive = [](PrefsDialog&, ui::View& p) {
        set(p, 9, 1);
        p.FindPane<ui::ColorSwatch>(GraphWindowPrefs::swatch_graph)->SimulateHotSpotClick(0);
    };
    run_prefs(run);
    // The redraw comes before the background call; 0x4242 in red is recorded as 16962.
    EXPECT_EQ(a->calls, (std::vector<std::string>{"redraw", "background 16962"}));
    EXPECT_EQ(b->calls, a->calls);
    // Cancel: nobody hears anything.
    a->calls.clear();
    run.end = msg::Cancel;
    // run still holds the tab 3 drive, so the same changes are made before Cancel.
    run_prefs(run);
    EXPECT_TRUE(a->calls.empty());
    delete a;
    delete b;
}

// ---- Model settings

// Where every pane of the model settings dialog stands, so that rearranging the code that builds
// it moves none of them; the layout passes the checks of any good layout too.
const std::vector<tolvane::testing::PaneFrame> kModelSettingsFrames = {
    {0, 0, 0, 400, 256},     {1, 20, 16, 360, 22},    {2, 20, 42, 360, 22},
    {0, 20, 78, 360, 20},    {3, 20, 102, 360, 92},   {200, 20, 102, 276, 28},
    {201, 304, 102, 76, 28}, {202, 20, 138, 360, 56}, {4, 20, 214, 110, 28},
    {900, 284, 214, 96, 28}, {901, 178, 214, 96, 28},
};

// Opens the model settings of a fresh document, checks every pane against kModelSettingsFrames and
// the layout checks, and cancels.
TEST(ModelSettings, EveryPaneStandsWhereItDid) {
    PrefsRestore restore;
    auto* doc = new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
    int seen = 0;
    ModalScript script([&](ui::WindowPane& w) {
        ++seen;
        tolvane::testing::expect_pane_frames(w, kModelSettingsFrames);
        tolvane::testing::expect_good_layout(w);
        ModalScript::click(w, msg::Cancel);
    });
    EXPECT_FALSE(ModelSettings::Run(*doc));
    EXPECT_EQ(seen, 1);
    // Clearing the modified flag, closing with SaveOption::no and flushing the closed documents
    // and deferred deletions takes the document down within the test.
    doc->SetModified(false);
    doc->confirm_close(SaveOption::no);
    TolvaneDoc::FlushClosed();
    ui::Application::Get()->FlushDeletions();
}

TEST(ModelSettings, SetsTheDocumentAndTheDefaultButtonIgnoresTheFace) {
    PrefsRestore restore;
    Prefs.text_style = TextStyle{gfx::font::geneva, 0, 12, RGBColor{}};
    auto* doc = new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
    // The document's style differs from Prefs.text_style in font, size and face, so Default starts
    // out enabled.
    doc->set_style(TextStyle{gfx::font::monaco, face_bold, 9, RGBColor{}});
    doc->set_xstop(true);
    doc->set_fast(true);
    doc->SetModified(false);

    // Cancel changes nothing.
    ModalScript cancel([](ui::WindowPane& w) { ModalScript::click(w, msg::Cancel); });
    // Cancel must leave the document unmodified.
    EXPECT_FALSE(ModelSettings::Run(*doc));
    EXPECT_FALSE(doc->IsModified());

    std::vector<bool> defaultEnabled;
    ModalScript script([&](ui::WindowPane& w) {
        ui::Pane* def = w.FindPaneByID(ModelSettings::button_default);
        auto* chooser = w.FindPane<FontChooser>(ModelSettings::chooser_style);
        defaultEnabled.push_back(def->IsEnabled());  // Monaco 9
        // Geneva 12 in bold: the face does not count.
        TextStyle bold = Prefs.text_style;
        bold.face = face_bold;
        // Same font and size as Prefs but in bold: Default turns disabled, so the face is left out
        // of the comparison.
        chooser->set_style(bold);
        defaultEnabled.push_back(def->IsEnabled());
        auto* size = chooser->FindPane<ui::PopupMenu>(FontChooser::popup_size);
        size->SetValue(1);  // 8 points
        // At 8 points the style differs from the default 12 again, so Default is enabled.
        defaultEnabled.push_back(def->IsEnabled());
        // Default sets the chooser to Prefs.text_style and disables itself.
        dynamic_cast<ui::Control*>(def)->SimulateHotSpotClick(10);
        defaultEnabled.push_back(def->IsEnabled());
        EXPECT_EQ(chooser->get_style(), Prefs.text_style);
        size->SetValue(2);  // 9 points
        // The click turns xstop, set true above, to false; fast is left alone.
        ModalScript::click(w, ModelSettings::check_stop);
        ModalScript::click(w, msg::OK);
    });
    EXPECT_TRUE(ModelSettings::Run(*doc));
    EXPECT_EQ(defaultEnabled, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(doc->get_xstop());
    EXPECT_TRUE(doc->get_fast());
    EXPECT_EQ(doc->get_style().font, gfx::font::geneva);
    // Size 9 was picked after Default, on the Geneva that the default style brought in.
    EXPECT_EQ(doc->get_style().size, 9);
    EXPECT_TRUE(doc->IsModified());
    doc->SetModified(false);
    doc->confirm_close(SaveOption::no);
    TolvaneDoc::FlushClosed();
    ui::Application::Get()->FlushDeletions();
}
