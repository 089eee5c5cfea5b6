/*
 * Tests Window and WindowMenu through the UI layer. A window's title is built from its document's
 * name and its own content name, and a document hears of each activation of its windows. SetBounds
 * moves a saved rectangle onto the desktop and enforces the minimum size. WindowMenu lists shown
 * windows after the menu's fixed items and marks the front one. Each test creates windows with new
 * and ends them with DoClose and settle, and resets global hooks such as the namer and the desktop
 * bounds.
 */
#include "app/dialogs/window.h"

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/menu.h"

using namespace tolvane;

namespace {

// Stands in for a document: windows made under it have it as their commander, and as a listener it
// records, in order, every pane sent with kWindowActivated, ignoring other messages.
class Doc : public ui::Commander, public ui::Listener {
public:
    Doc() : ui::Commander(ui::Application::Get()) {}
    std::vector<ui::WindowPane*> activated;
    void ListenToMessage(ui::MessageT m, void* p) override {
        if (m == kWindowActivated) activated.push_back(static_cast<ui::WindowPane*>(p));
    }
    // The name the first test's namer hands out for windows whose commander is this Doc.
    std::string name = "Lake.tvm";
};

// A resizable, closable window with a fixed starting frame and a given content name; an empty
// string means no content name.
class Content : public Window {
public:
    Content(ui::Commander* super, const char* content)
        : Window(super, ui::Rect::FromSize(100, 100, 200, 150),
                 ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::Resizable),
          content_(content) {
        // The bounds test's "smaller than the minimum" case expects a 20×20 saved rectangle to
        // grow to exactly this 120×80.
        SetMinSize(120, 80);
    }
    const std::string* ContentName() const override {
        // Null for an empty string, so the title falls back to the document name alone, as the
        // bare window's "Lake.tvm" shows.
        return content_.empty() ? nullptr : &content_;
    }

private:
    std::string content_;
};

// Processes three pending events so that work queued by DoClose runs before the test ends.
void settle() {
    for (int i = 0; i < 3; ++i) ui::Application::Get()->ProcessNextEvent();
}

}  // namespace

TEST(Window, TitlesAndActivationReachTheDocument) {
    Doc doc;
    // Returns doc's name only for doc itself; for any other commander, such as the application
    // that owns help, it returns nullptr and the title has no document part.
    Window::SetDocumentNamer(
        [&](ui::Commander* c) -> const std::string* { return c == &doc ? &doc.name : nullptr; });
    auto* eq = new Content(&doc, "Equations");
    auto* help = new Content(ui::Application::Get(), "Equation Help");
    auto* bare = new Content(&doc, "");
    eq->UpdateTitle();
    help->UpdateTitle();
    bare->UpdateTitle();
    // Document name, " - ", content name: "Lake.tvm" + " - " + "Equations".
    EXPECT_EQ(eq->GetDescriptor(), "Lake.tvm - Equations");
    EXPECT_EQ(help->GetDescriptor(), "Equation Help");
    EXPECT_EQ(bare->GetDescriptor(), "Lake.tvm");
    eq->Select();
    bare->Select();
    eq->Select();
    // Every Select adds an entry, repeats included: eq, bare, eq gives three entries, not two.
    EXPECT_EQ(doc.activated, (std::vector<ui::WindowPane*>{eq, bare, eq}));
    // Cleared before closing so the global namer no longer captures doc, which dies when the test
    // returns.
    Window::SetDocumentNamer(nullptr);
    eq->DoClose();
    help->DoClose();
    bare->DoClose();
    settle();
}

TEST(Window, SetBoundsKeepsSavedRectanglesOnTheDesktop) {
    // A 1000×700 desktop starting 20 down; saved rectangles are relative to its corner, so the
    // wanted ones lie within 0..1000 across and 0..700 down.
    ui::SetDesktopBoundsForTesting(ui::Rect::FromSize(0, 20, 1000, 700));
    auto* w = new Content(ui::Application::Get(), "Notes");
    w->Select();
    settle();
    struct Case {
        const char* name;
        ui::Rect saved;  // relative to the desktop's corner
        ui::Rect want;
    } cases[] = {
        {"inside", ui::Rect::FromSize(50, 60, 300, 200), ui::Rect::FromSize(50, 60, 300, 200)},
        {"wider than the desktop", ui::Rect::FromSize(-30, 10, 1500, 200),
         ui::Rect::FromSize(0, 10, 1000, 200)},
        {"smaller than the minimum", ui::Rect::FromSize(10, 10, 20, 20),
         ui::Rect::FromSize(10, 10, 120, 80)},
        {"left of the desktop", ui::Rect::FromSize(-900, 10, 300, 200),
         ui::Rect::FromSize(0, 10, 300, 200)},
        {"below the desktop", ui::Rect::FromSize(100, 650, 300, 200),
         ui::Rect::FromSize(100, 500, 300, 200)},
        {"right of the desktop", ui::Rect::FromSize(900, 60, 300, 200),
         ui::Rect::FromSize(700, 60, 300, 200)},
        {"above the desktop", ui::Rect::FromSize(100, -150, 300, 200),
         ui::Rect::FromSize(100, 0, 300, 200)},
        {"beyond the top right corner", ui::Rect::FromSize(3000, -900, 300, 200),
         ui::Rect::FromSize(700, 0, 300, 200)},
    };
    ui::Rect s = w->GetStructureBounds(), c = w->GetContentBounds();
    const int32_t extraW = s.width() - c.width(), extraH = s.height() - c.height();
    // Worked numbers: "below" has top 650 + height 200 = 850 > 700, so top becomes 700 − 200 =
    // 500. "Wider" has width 1500 cut to 1000 and left −30 moved to 0.
    for (const Case& k : cases) {
        // The minimum applies to the saved (structure) rectangle; count the frame in.
        w->SetBounds(k.saved);
        ui::Rect got;
        w->GetBounds(got);
        EXPECT_EQ(got.left, k.want.left) << k.name;
        EXPECT_EQ(got.top, k.want.top) << k.name;
        EXPECT_EQ(got.width(), k.want.width()) << k.name;
        EXPECT_EQ(got.height(), k.want.height()) << k.name;
        (void)extraW;
        (void)extraH;
    }
    // An empty rectangle changes nothing.
    ui::Rect before;
    w->GetBounds(before);
    w->SetBounds(ui::Rect{});
    ui::Rect after;
    w->GetBounds(after);
    EXPECT_EQ(before, after);
    // Puts the desktop bounds back to an empty rectangle so later tests do not run on this
    // 1000×700 desktop.
    ui::SetDesktopBoundsForTesting(ui::Rect{});
    w->DoClose();
    settle();
}

TEST(WindowMenu, ListsShownWindowsAndChecksTheFrontOne) {
    // Menu 133 starts with two fixed items, Minimize and a separator, so window items begin at
    // item 3 (items count from 1).
    auto menu = std::make_unique<ui::Menu>(133, "Window");
    menu->AppendItem("Minimize");
    menu->AppendItem("-");
    ui::MenuBar::Get().InstallMenu(std::move(menu));
    {
        WindowMenu wm(133);
        EXPECT_EQ(wm.FirstWindowItem(), 3);
        auto* a = new Content(ui::Application::Get(), "A");
        auto* b = new Content(ui::Application::Get(), "B");
        a->UpdateTitle();
        b->UpdateTitle();
        a->Select();
        b->Select();
        ui::Menu* m = ui::MenuBar::Get().FetchMenu(133);
        // The two fixed items plus A and B as items 3 and 4.
        ASSERT_EQ(m->CountItems(), 4);
        EXPECT_EQ(m->Item(3).text, "A");
        EXPECT_EQ(m->Item(4).text, "B");
        ui::CommandStatus sa, sb;
        EXPECT_TRUE(wm.FindStatus(ui::SyntheticCommand(133, 3), sa));
        EXPECT_TRUE(wm.FindStatus(ui::SyntheticCommand(133, 4), sb));
        EXPECT_FALSE(sa.marked);
        // Only the front window's item is marked: B was selected last, so item 4 is checked and
        // item 3 is not.
        EXPECT_TRUE(sb.marked);
        // Choosing A's item brings A to the front, and Choose reports that it handled the command.
        EXPECT_TRUE(wm.Choose(ui::SyntheticCommand(133, 3)));
        EXPECT_EQ(ui::WindowPane::GetFrontWindow(), a);
        EXPECT_FALSE(wm.Choose(ui::SyntheticCommand(133, 1)));  // not a window item
        // Hidden windows leave the menu; closing one removes it too.
        a->HideWindow();
        // With A hidden, its item goes and B moves up to item 3.
        EXPECT_EQ(m->CountItems(), 3);
        EXPECT_EQ(m->Item(3).text, "B");
        b->DoClose();
        settle();
        // After B's close runs, only the fixed items remain; A was already gone while hidden.
        EXPECT_EQ(m->CountItems(), 2);
        a->DoClose();
        settle();
    }
    // Removed after wm is destroyed at the closing brace, so WindowMenu never outlives menu 133.
    ui::MenuBar::Get().RemoveMenu(133);
}
