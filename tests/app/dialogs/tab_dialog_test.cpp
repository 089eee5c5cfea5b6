/*
 * Tests TabDialog through a registered window layout holding a Dialog with three panels. "Off" has
 * layout 0 and a disabled tab; the other two are built from view layouts the first time their tab
 * is shown. Leaving a tab validates the panel being left. OK validates the shown panel, commits
 * each made panel in panel order, then calls done. run registers the layouts once, drives the
 * modal dialog through SetModalHook and returns DoModal's result, while g_log records each call in
 * order.
 */
#include "app/dialogs/tab_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"

using namespace tolvane;

namespace {

constexpr int16_t kDialog = 7101;
constexpr ui::PaneIDT kTabs = 50;
// Ordered log of the panel and dialog calls, cleared by run before each dialog.
std::vector<std::string> g_log;

class Panel : public TabDialogPanel {
public:
    Panel(ui::View* super, ui::Commander* dialog, std::string name)
        : TabDialogPanel(super, dialog, 0, ui::Rect::FromSize(0, 0, 260, 100)), name_(name) {
        g_log.push_back("make " + name_);
    }
    bool validate() override {
        g_log.push_back("validate " + name_);
        return valid;
    }
    void commit() override { g_log.push_back("commit " + name_); }
    bool valid = true;
    std::string name_;
};

class Dialog : public TabDialog {
public:
    Dialog(ui::Commander* owner, int preset)
        : TabDialog(owner, ui::Rect::FromSize(60, 60, 300, 200), ui::wattr::Modal, kTabs) {
        // The preset is stored before the panels are added; tab numbers start at 1, so panel index
        // 1 shows as tab value 2.
        current_ = preset;
        add_panel(0, "Off");
        add_panel(7111, "One");
        add_panel(7112, "Two");
    }
    void done() override { g_log.push_back("done"); }
};

int g_preset = 0;

void register_layouts() {
    // Registration is global and run calls this in every test, so the flag lets it happen only
    // once per process.
    static bool once = false;
    if (once) return;
    once = true;
    ui::RegisterWindowLayout(kDialog, [](ui::Commander* super) -> ui::WindowPane* {
        auto* d = new Dialog(super, g_preset);
        new ui::TabsControl(d, kTabs, ui::Rect::FromSize(10, 10, 280, 140), kTabs);
        new ui::PushButton(d, 900, ui::Rect::FromSize(210, 160, 80, 26), "OK", msg::OK);
        new ui::PushButton(d, 901, ui::Rect::FromSize(120, 160, 80, 26), "Cancel", msg::Cancel);
        d->SetDefaultButton(900);
        d->SetCancelButton(901);
        return d;
    });
    ui::RegisterViewLayout(
        7111, [](ui::View* c, ui::Commander* s) -> ui::View* { return new Panel(c, s, "one"); });
    ui::RegisterViewLayout(
        7112, [](ui::View* c, ui::Commander* s) -> ui::View* { return new Panel(c, s, "two"); });
}

Panel* panel_of(TabDialog& d, int i) {
    // Downcasts the view of panel i; a panel that has not been made yet gives a null pointer.
    return dynamic_cast<Panel*>(d.panels()[static_cast<size_t>(i)].view);
}

int32_t run(int preset, std::function<void(Dialog&)> drive) {
    register_layouts();
    g_preset = preset;
    g_log.clear();
    // The hook captures drive by reference, which holds because the hook is removed before run
    // returns.
    ui::SetModalHook([&](ui::WindowPane& w) { drive(dynamic_cast<Dialog&>(w)); });
    int32_t r = DialogBox::DoModal(kDialog, nullptr);
    ui::SetModalHook(nullptr);
    return r;
}

}  // namespace

TEST(TabDialog, APresetPanelWithoutLayoutOpensOnTheFirstRealPanel) {
    int current = -2;
    bool tab1Enabled = true, tab2Enabled = false;
    std::string tab2;
    // Preset 0 names the "Off" panel, which has no layout, so the dialog opens on index 1 (tab
    // value 2) with tab 1 disabled.
    run(0, [&](Dialog& d) {
        current = d.current_index();
        tab1Enabled = d.tabs()->IsTabEnabled(1);
        tab2Enabled = d.tabs()->IsTabEnabled(2);
        tab2 = d.tabs()->GetTabTitle(2);
        EXPECT_EQ(d.tabs()->GetValue(), 2);
        EXPECT_NE(d.shown_panel(), nullptr);
        QTest::keyClick(d.GetWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(current, 1);
    EXPECT_FALSE(tab1Enabled);
    EXPECT_TRUE(tab2Enabled);
    EXPECT_EQ(tab2, "One");
}

TEST(TabDialog, OkCommitsTheMadePanelsInOrderAndCancelCommitsNothing) {
    int32_t r = run(2, [&](Dialog& d) {
        d.tabs()->SimulateHotSpotClick(2);  // makes panel one after panel two
        d.tabs()->SimulateHotSpotClick(3);
        QTest::keyClick(d.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(r, msg::OK);
    // Preset 2 makes panel two first. The click on tab 2 validates two and makes one, and the
    // click on tab 3 validates one. OK validates only the shown panel two, then commits one before
    // two and ends with done.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"make two", "validate two", "make one", "validate one",
                                        "validate two", "commit one", "commit two", "done"}));
    r = run(1, [&](Dialog& d) {
        d.tabs()->SimulateHotSpotClick(3);
        QTest::mouseClick(d.FindPaneByID(901)->GetWidget(), Qt::LeftButton);
    });
    EXPECT_EQ(r, msg::Cancel);
    // After Cancel, no log entry starts with "commit".
    for (const std::string& s : g_log) EXPECT_EQ(s.rfind("commit", 0), std::string::npos) << s;
}

TEST(TabDialog, AnInvalidPanelKeepsTheUserOnItsTab) {
    bool stillOpen = false;
    int value = 0;
    Panel* first = nullptr;
    // With panel one invalid, the switch to tab 3 is refused and Return leaves the dialog open.
    // Panel two is never made, because the only switch was refused.
    run(1, [&](Dialog& d) {
        first = panel_of(d, 1);
        first->valid = false;
        d.tabs()->SimulateHotSpotClick(3);  // refused: the tab snaps back
        value = d.tabs()->GetValue();
        QTest::keyClick(d.GetWidget(), Qt::Key_Return);  // refused too
        stillOpen = d.IsWindowVisible();
        first->valid = true;
        QTest::keyClick(d.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(g_log.back(), "done");
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "make two"), 0);
}
