#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/menu.h"
#include "tests/support/window_input.h"

using namespace tolvane::ui;

namespace {

// A window that records what reaches it.
class TestWindow : public WindowPane, public Listener {
public:
    explicit TestWindow(uint32_t attrs = wattr::CloseBox)
        : WindowPane(Application::Get(), Rect::FromSize(100, 100, 300, 200), attrs) {}
    std::vector<std::string> log;
    bool HandleKeyPress(const KeyPress& k) override {
        if (k.keyCode == key::Return) {
            log.push_back("return");
            return true;
        }
        return WindowPane::HandleKeyPress(k);
    }
    bool ObeyCommand(CommandT c, void* p) override {
        if (c == 1101) {
            log.push_back("cmd 1101");
            return true;
        }
        return WindowPane::ObeyCommand(c, p);
    }
    void FindCommandStatus(CommandT c, CommandStatus& s) override {
        if (c == 1101) {
            s.enabled = true;
            return;
        }
        WindowPane::FindCommandStatus(c, s);
    }
    void ListenToMessage(MessageT m, void* p) override {
        log.push_back("msg " + std::to_string(m) +
                      (p != nullptr && m >= 3 && m < 100
                           ? " value " + std::to_string(*static_cast<int32_t*>(p))
                           : std::string()));
    }
    void ActivateSelf() override { log.push_back("activate"); }
    void DeactivateSelf() override { log.push_back("deactivate"); }
};

void settle() {
    for (int i = 0; i < 3; ++i) Application::Get()->ProcessNextEvent();
}

}  // namespace

TEST(Window, SelectOrdersWindowsAndMovesActivation) {
    auto* a = new TestWindow;
    auto* b = new TestWindow;
    a->Select();
    b->Select();
    auto list = WindowPane::GetWindowList();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(list[1], a);
    EXPECT_TRUE(b->IsWindowActive());
    EXPECT_FALSE(a->IsWindowActive());
    EXPECT_EQ(a->log, (std::vector<std::string>{"activate", "deactivate"}));
    EXPECT_TRUE(b->IsOnDuty());
    // Closing the front window activates the next one; the object goes at the next event step.
    b->DoClose();
    EXPECT_EQ(WindowPane::GetFrontWindow(), a);
    EXPECT_TRUE(a->IsWindowActive());
    settle();
    auto all = WindowPane::AllWindows();
    EXPECT_EQ(std::count(all.begin(), all.end(), b), 0);
    a->DoClose();
    settle();
}

TEST(Window, TheToolkitsActivationsOfTwoShownWindowsSettle) {
    auto* a = new TestWindow;
    auto* b = new TestWindow;
    a->Select();
    b->Select();
    settle();
    // The toolkit reports both activations late; taking them over must not ask it again, or the
    // two windows would take turns at the front for ever.
    const std::size_t seen = a->log.size() + b->log.size();
    settle();
    settle();
    EXPECT_EQ(a->log.size() + b->log.size(), seen);
    EXPECT_EQ(WindowPane::GetFrontWindow(), b);
    EXPECT_TRUE(b->IsWindowActive());
    EXPECT_FALSE(a->IsWindowActive());
    a->DoClose();
    b->DoClose();
    settle();
}

// The toolkit answers a request to activate a window late, after a later request has overtaken it
// (windows shown and selected in quick succession): that answer leaves the front where the program
// put it. An activation nobody asked for, as by a click on a window manager's title bar, is the
// user's and is taken over.
TEST(Window, ALateAnswerToAnOvertakenRequestKeepsTheFront) {
    auto* a = new TestWindow;
    auto* field = new EditField(a, a, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* b = new TestWindow;
    a->FinishCreate();
    a->Select();
    Commander::SwitchTarget(field);
    QCoreApplication::sendPostedEvents();
    b->Select();
    QCoreApplication::sendPostedEvents();
    const std::vector<std::string> seen = a->log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return QApplication::activeWindow() == b->GetFrameWidget();
        },
        10000));
    EXPECT_EQ(a->log, seen) << "the window selected first came forward again";
    EXPECT_EQ(WindowPane::GetFrontWindow(), b);
    EXPECT_TRUE(b->IsWindowActive());
    EXPECT_TRUE(b->IsOnDuty()) << "the toolkit's focus in the window behind took the target";
    a->OnActivationFromToolkit();
    EXPECT_EQ(WindowPane::GetFrontWindow(), a);
    EXPECT_TRUE(a->IsWindowActive());
    a->DoClose();
    b->DoClose();
    settle();
}

// A window that counts its drawings; drawn alike in front and behind, or not.
class CountingWindow : public WindowPane {
public:
    explicit CountingWindow(bool alike)
        : WindowPane(Application::Get(), Rect::FromSize(100, 100, 300, 200), 0) {
        drawnByActivation_ = !alike;
    }
    void DrawSelf(tolvane::gfx::Port&) override { ++drawn; }
    int drawn = 0;
};

// A window's image is drawn again when the window comes forward or goes back, unless the window
// is drawn alike either way.
TEST(Window, ActivationRedrawsOnlyWindowsThatShowIt) {
    for (bool alike : {false, true}) {
        SCOPED_TRACE(alike ? "drawn alike" : "drawn by activation");
        auto* w = new CountingWindow(alike);
        auto* other = new CountingWindow(false);
        w->Select();
        ASSERT_NE(w->GetImage(), nullptr);
        EXPECT_EQ(w->drawn, 1);
        other->Select();
        EXPECT_FALSE(w->IsWindowActive());
        w->GetImage();
        w->Select();
        w->GetImage();
        EXPECT_EQ(w->drawn, alike ? 1 : 3);
        // Anything else that marks it for drawing still does.
        w->Refresh();
        w->GetImage();
        EXPECT_EQ(w->drawn, alike ? 2 : 4);
        w->DoClose();
        other->DoClose();
        settle();
    }
}

TEST(Window, ControlsBroadcastTheirValueMessages) {
    auto* w = new TestWindow;
    auto* check = new CheckBox(w, 5, Rect::FromSize(10, 10, 100, 20), "Wrap", 5);
    auto* r1 = new RadioButton(w, 6, Rect::FromSize(10, 30, 100, 20), "Linear", 6, 1);
    auto* r2 = new RadioButton(w, 7, Rect::FromSize(10, 50, 100, 20), "Log", 7);
    auto* popup = new PopupMenu(w, 8, Rect::FromSize(10, 70, 100, 20), 8);
    RadioGroup group;
    group.Add(r1);
    group.Add(r2);
    for (Control* c : std::initializer_list<Control*>{check, r1, r2, popup}) c->AddListener(w);
    popup->AppendItem("?", false);
    popup->AppendItem("Times");
    popup->AppendItem("Courier");
    w->Select();
    settle();

    QTest::mouseClick(check->GetWidget(), Qt::LeftButton);
    QTest::mouseClick(r2->GetWidget(), Qt::LeftButton, {}, QPoint(8, 10));
    // Already on: a click never turns a radio button off.
    QTest::mouseClick(r2->GetWidget(), Qt::LeftButton, {}, QPoint(8, 10));
    popup->SetValue(3);
    EXPECT_EQ(check->GetValue(), 1);
    EXPECT_EQ(r1->GetValue(), 0);
    EXPECT_EQ(r2->GetValue(), 1);
    EXPECT_EQ(group.GetCurrent(), r2);
    EXPECT_EQ(popup->GetDescriptor(), "Courier");
    EXPECT_FALSE(popup->IsItemEnabled(1));
    EXPECT_EQ(w->log, (std::vector<std::string>{"activate", "msg 5 value 1", "msg 6 value 0",
                                                "msg 7 value 1", "msg 8 value 3"}));
    // Quiet changes and paused listening broadcast nothing.
    w->log.clear();
    check->SetValueQuietly(0);
    {
        ListeningPaused pause(*w);
        check->SetValue(1);
    }
    EXPECT_TRUE(w->log.empty());
    w->DoClose();
    settle();
}

TEST(Window, ScrollBarsReportPartsAndLittleArrowsStep) {
    auto* w = new TestWindow;
    auto* bar = new ScrollBar(w, 3, Rect::FromSize(280, 0, 16, 150), 3, 0, 0, 100, true);
    auto* arrows = new LittleArrows(w, 4, Rect::FromSize(10, 10, 13, 22), 4);
    struct L : Listener {
        std::vector<int> parts;
        void ListenToMessage(MessageT m, void* p) override {
            if (m == msg::ScrollAction) parts.push_back(static_cast<ScrollAction*>(p)->part);
        }
    } l;
    bar->AddListener(&l);
    arrows->AddListener(w);
    w->Select();
    settle();
    bar->SimulateHotSpotClick(ScrollBar::kDownArrow);
    bar->SimulateHotSpotClick(ScrollBar::kPageUp);
    EXPECT_EQ(l.parts, (std::vector<int>{21, 22}));
    EXPECT_EQ(bar->GetValue(), 0);  // the listener decides the step
    QTest::mouseClick(arrows->GetWidget(), Qt::LeftButton, {}, QPoint(6, 3));
    QTest::mouseClick(arrows->GetWidget(), Qt::LeftButton, {}, QPoint(6, 3));
    QTest::mouseClick(arrows->GetWidget(), Qt::LeftButton, {}, QPoint(6, 19));
    EXPECT_EQ(arrows->GetValue(), 1);
    w->DoClose();
    settle();
}

// A window kept above another belongs to it, shown or not, without taking the keyboard from it;
// the tie ends when either window goes, and what is left raises and closes as before.
TEST(Window, AWindowKeptAboveAnotherBelongsToItUntilEitherGoes) {
    auto owner_of = [](WindowPane& w) {
        w.GetFrameWidget()->winId();
        return w.GetFrameWidget()->windowHandle()->transientParent();
    };
    auto* owner = new TestWindow;
    auto* kept = new TestWindow(wattr::Dialog);
    owner->Select();
    kept->KeepAbove(*owner);
    EXPECT_EQ(owner_of(*kept), owner->GetFrameWidget()->windowHandle()) << "before it shows";
    kept->ShowWindow();
    owner->Select();
    kept->KeepAbove(*owner);
    EXPECT_EQ(WindowPane::GetFrontWindow(), owner);
    EXPECT_TRUE(owner->IsWindowActive());
    EXPECT_FALSE(kept->IsWindowActive());
    owner->DoClose();
    settle();
    EXPECT_EQ(owner_of(*kept), nullptr);
    kept->Select();
    kept->Raise();

    auto* other = new TestWindow;
    other->Select();
    kept->KeepAbove(*other);
    kept->DoClose();
    settle();
    other->Select();
    other->Raise();
    EXPECT_TRUE(other->IsWindowActive());
    other->DoClose();
    settle();
}

// Bounds set before a window is shown hold once it is on the screen, with the frame the platform
// puts around it (the offscreen platform's, of even width all round, is known only once shown)
// taken off; the menu bar is part of the structure, above the content.
TEST(Window, StructureBoundsSetBeforeShowingHoldOnceShown) {
    MenuBar& bar = MenuBar::Get();
    bar.InstallMenu(std::make_unique<Menu>(141, "Test"));
    auto* w = new TestWindow(wattr::CloseBox | wattr::Resizable | wattr::Regular);
    const Rect want = Rect::FromSize(70, 90, 340, 260);
    w->SetStructureBounds(want);
    w->Select();
    settle();
    EXPECT_EQ(w->GetStructureBounds(), want);
    const Rect c = w->GetContentBounds();
    const int32_t side = c.left - want.left;
    EXPECT_GE(side, 0);
    EXPECT_EQ(want.right - c.right, side);
    EXPECT_EQ(want.bottom - c.bottom, side);
    EXPECT_GT(c.top - want.top, side);
    EXPECT_EQ(w->GetFrame().height(), c.height());
    bar.RemoveMenu(141);
    w->DoClose();
    settle();
}

TEST(Window, KeysGoToMenusFirstThenTheTargetChain) {
    MenuBar& bar = MenuBar::Get();
    auto menu = std::make_unique<Menu>(140, "Test");
    menu->AppendItem("Do It", 1101, 'k');
    menu->AppendItem("Never", 1102, 'j');
    bar.InstallMenu(std::move(menu));

    auto* w = new TestWindow(wattr::CloseBox | wattr::Regular);
    auto* field = new EditField(w, w, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* field2 = new EditField(w, w, 2, Rect::FromSize(10, 40, 120, 22), "x", 2);
    field->AddListener(w);
    w->FinishCreate();
    w->Select();
    Commander::SwitchTarget(field);
    settle();
    ASSERT_TRUE(field->IsTarget());
    QWidget* fw = field->GetWidget();
    ASSERT_EQ(QApplication::focusWidget(), fw);

    QTest::keyClicks(fw, "ab");
    EXPECT_EQ(field->GetDescriptor(), "ab");
    QTest::keyClick(fw, Qt::Key_K, Qt::ControlModifier);  // the menu's, not the field's
    QTest::keyClick(fw, Qt::Key_J, Qt::ControlModifier);  // disabled: swallowed
    QTest::keyClick(fw, Qt::Key_Return);
    EXPECT_EQ(field->GetDescriptor(), "ab");
    EXPECT_EQ(w->log,
              (std::vector<std::string>{"activate", "msg 1", "msg 1", "cmd 1101", "return"}));

    // Tab moves to the next field and selects its text.
    QTest::keyClick(fw, Qt::Key_Tab);
    EXPECT_TRUE(field2->IsTarget());
    EXPECT_EQ(field2->GetSelectionLength(), 1);

    bar.FetchMenu(140)->UpdateStatus();
    EXPECT_TRUE(bar.FetchMenu(140)->Item(1).enabled);
    EXPECT_FALSE(bar.FetchMenu(140)->Item(2).enabled);
    EXPECT_TRUE(bar.ChooseItem(140, 1));
    EXPECT_FALSE(bar.ChooseItem(140, 2));
    bar.RemoveMenu(140);
    w->DoClose();
    settle();
}

// A field keeps the keyboard while it stays the target: a click beside it, on a pane drawn by us
// (a list whose row chooses what the field edits) or on one of the toolkit's controls, moves the
// toolkit's focus but not the target, and the field takes the focus back, so that keys typed next
// reach it as the toolkit delivers them (to the window, which hands them to its focus). Each click
// holds the button down while events go by, as a hand does, and the control still takes it. A
// click on another field makes that one the target, and the keys go there.
TEST(Window, AFieldKeepsTheKeyboardWhileItStaysTheTarget) {
    struct Drawn : Pane {
        Drawn(View* super, const Rect& frame) : Pane(super, 0, frame) { drawsSelf_ = true; }
        int clicks = 0;
        void ClickSelf(const MouseDown&) override { ++clicks; }
    };
    auto* w = new TestWindow;
    auto* field = new EditField(w, w, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* other = new EditField(w, w, 2, Rect::FromSize(140, 10, 120, 22), "", 2);
    auto* drawn = new Drawn(w, Rect::FromSize(10, 40, 120, 80));
    auto* button = new PushButton(w, 3, Rect::FromSize(140, 40, 80, 24), "Press", 3);
    auto* box = new CheckBox(w, 4, Rect::FromSize(140, 70, 100, 20), "Check", 4);
    button->AddListener(w);
    w->FinishCreate();
    w->Select();
    Commander::SwitchTarget(field);
    settle();
    struct Case {
        const char* what;
        Pane* clicked;
        EditField* typed_into;
    } cases[] = {
        {"a pane drawn by us", drawn, field},
        {"the same pane again", drawn, field},
        {"a push button", button, field},
        {"a check box", box, field},
        {"another field", other, other},
        {"a pane drawn by us, the other field the target", drawn, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.typed_into->GetDescriptor();
        QWindow* win = tolvane::testing::toolkit_window(*w);
        const Rect f = c.clicked->GetLocalFrame();
        const QPoint at =
            tolvane::testing::window_point(*c.clicked, Point{f.right / 2, f.bottom / 2});
        QTest::mousePress(win, Qt::LeftButton, {}, at);
        settle();
        QTest::mouseRelease(win, Qt::LeftButton, {}, at);
        settle();
        EXPECT_EQ(Commander::GetTarget(), c.typed_into);
        tolvane::testing::type_in_window(*w, "x");
        EXPECT_EQ(c.typed_into->GetDescriptor(), before + "x");
    }
    EXPECT_EQ(drawn->clicks, 3);
    EXPECT_EQ(std::count(w->log.begin(), w->log.end(), "msg 3 value 0"), 1) << "the button's click";
    EXPECT_EQ(box->GetValue(), 1);
    w->DoClose();
    settle();
}

// The keys a field takes go to it, the target, also where the toolkit sends them elsewhere: to
// the widget that has its focus (a click has just given it to a button, and the field has not yet
// taken it back), or to another of our windows (the window system still gives that one the keys
// while the field's window, chosen by a click, comes to the front).
TEST(Window, KeysAFieldTakesReachItWhereverTheToolkitSendsThem) {
    auto* w = new TestWindow;
    auto* field = new EditField(w, w, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* button = new PushButton(w, 2, Rect::FromSize(140, 10, 80, 24), "Press", 2);
    auto* other = new TestWindow;
    for (WindowPane* x : {static_cast<WindowPane*>(w), static_cast<WindowPane*>(other)})
        x->FinishCreate();
    other->Select();
    w->Select();
    Commander::SwitchTarget(field);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field->GetWidget());
    button->GetWidget()->setFocus(Qt::MouseFocusReason);
    tolvane::testing::type_in_window(*w, "ab");
    EXPECT_EQ(field->GetDescriptor(), "ab") << "sent to the button that had the focus";
    tolvane::testing::type_in_window(*other, "cd");
    EXPECT_EQ(field->GetDescriptor(), "abcd") << "sent to the other window";
    for (WindowPane* x : {static_cast<WindowPane*>(w), static_cast<WindowPane*>(other)})
        x->DoClose();
    settle();
}

TEST(Window, AltWithAMenusLetterOpensItAndAnItemsLetterChoosesIt) {
    MenuBar& bar = MenuBar::Get();
    auto menu = std::make_unique<Menu>(140, "Test & Try", 't');
    MenuItem doIt;
    doIt.text = "Do It";
    doIt.command = 1101;
    doIt.mnemonic = 'i';
    menu->AppendItem(doIt);
    menu->AppendItem("Never", 1102, 'j');  // gets the first free letter
    bar.InstallMenu(std::move(menu));

    auto* w = new TestWindow(wattr::CloseBox | wattr::Regular);
    auto* field = new EditField(w, w, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    w->FinishCreate();
    w->Select();
    Commander::SwitchTarget(field);
    settle();
    auto* menuBar = w->GetFrameWidget()->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    QAction* title = menuBar->actions().value(0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(),
              QStringLiteral("&Test && Try"));  // our ampersands are plain characters

    // Alt+T reaches the menu bar even from a field with the focus; Alt with another letter does not.
    QTest::keyClick(field->GetWidget(), Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(title->menu()->isVisible());
    QTest::keyClick(field->GetWidget(), Qt::Key_T, Qt::AltModifier);
    QMenu* open = title->menu();
    ASSERT_TRUE(open->isVisible());
    ASSERT_EQ(open->actions().size(), 2);
    EXPECT_EQ(open->actions()[0]->text(), QStringLiteral("Do &It"));
    EXPECT_EQ(open->actions()[1]->text(), QStringLiteral("&Never\tCtrl+J"));
    QTest::keyClick(open, Qt::Key_I);
    EXPECT_FALSE(open->isVisible());
    ASSERT_FALSE(w->log.empty());
    EXPECT_EQ(w->log.back(), "cmd 1101");
    bar.RemoveMenu(140);
    w->DoClose();
    settle();
}

TEST(Window, AMenuMadeAgainAtEachOpeningKeepsOneOfEachSubmenu) {
    MenuBar& bar = MenuBar::Get();
    auto menu = std::make_unique<Menu>(140, "Test", 't');
    menu->AppendSubmenu("More", 141, 'm');
    bar.InstallMenu(std::move(menu));
    bar.InstallMenu(std::make_unique<Menu>(141, ""), 0, true);
    auto* w = new TestWindow(wattr::CloseBox | wattr::Regular);
    w->FinishCreate();
    w->Select();
    settle();
    QMenu* m = w->GetFrameWidget()->findChild<QMenuBar*>()->actions().value(0)->menu();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; ++i) {
        m->popup(QPoint(0, 0));
        m->hide();
        settle();
    }
    EXPECT_EQ(m->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 1);
    bar.RemoveMenu(141);
    bar.RemoveMenu(140);
    w->DoClose();
    settle();
}

TEST(Window, AWindowThatNeverTakesTheTargetGetsOnlyItsKeyEquivalents) {
    MenuBar& bar = MenuBar::Get();
    auto menu = std::make_unique<Menu>(140, "Test");
    menu->AppendItem("Do It", 1101, 'k');
    bar.InstallMenu(std::move(menu));
    auto* a = new TestWindow(wattr::CloseBox | wattr::Regular);
    auto* field = new EditField(a, a, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* palette = new TestWindow(wattr::CloseBox | wattr::Regular | wattr::NoTarget);
    a->FinishCreate();
    palette->FinishCreate();
    a->Select();
    Commander::SwitchTarget(field);
    palette->Select();
    settle();
    palette->log.clear();
    EXPECT_TRUE(palette->IsWindowActive());
    EXPECT_FALSE(palette->IsOnDuty());
    EXPECT_EQ(Commander::GetTarget(), Application::Get())
        << "where the window left in front put it";
    QTest::keyClick(palette->GetWidget(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(palette->GetWidget(), Qt::Key_Return);
    EXPECT_EQ(palette->log, std::vector<std::string>{"cmd 1101"}) << "Return goes to the target";
    // The next window selected takes the target back.
    a->Select();
    EXPECT_TRUE(field->IsTarget());
    bar.RemoveMenu(140);
    palette->DoClose();
    a->DoClose();
    settle();
}

TEST(Window, KeysAnOpenMenuPassesToItsMenuBarStayWithTheToolkit) {
    // A key sent to the menu bar (as an open menu does with Left and Right) must not reach the
    // target; the same key in the window's content does.
    struct KeyTarget : Commander {
        using Commander::Commander;
        int keys = 0;
        bool HandleKeyPress(const KeyPress&) override { return ++keys, true; }
    };
    auto* w = new TestWindow(wattr::CloseBox | wattr::Regular);
    KeyTarget target(w);
    w->FinishCreate();
    w->Select();
    Commander::SwitchTarget(&target);
    settle();
    auto* menuBar = w->GetFrameWidget()->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(menuBar, &right);
    EXPECT_EQ(target.keys, 0);
    QTest::keyClick(w->GetWidget(), Qt::Key_Right);
    EXPECT_EQ(target.keys, 1);
    Commander::SwitchTarget(w);
    w->DoClose();
    settle();
}

TEST(Window, KeysThatReachAMenuOnceItHasClosedActInItsWindow) {
    // Keys typed while a menu closes come to it once it has closed, as the X server delivers them
    // to the menu that had the keyboard: a key equivalent still acts, another key reaches the
    // target.
    struct KeyTarget : Commander {
        using Commander::Commander;
        int keys = 0;
        bool HandleKeyPress(const KeyPress& k) override {
            return k.modifiers == 0 ? (++keys, true) : Commander::HandleKeyPress(k);
        }
    };
    MenuBar& bar = MenuBar::Get();
    auto menu = std::make_unique<Menu>(140, "Test");
    menu->AppendItem("Do It", 1101, 'k');
    bar.InstallMenu(std::move(menu));
    auto* w = new TestWindow(wattr::CloseBox | wattr::Regular);
    KeyTarget target(w);
    w->FinishCreate();
    w->Select();
    Commander::SwitchTarget(&target);
    settle();
    QMenu* m = w->GetFrameWidget()->findChild<QMenuBar*>()->actions().value(0)->menu();
    ASSERT_NE(m, nullptr);
    m->popup(QPoint(0, 0));
    settle();
    m->hide();
    settle();
    w->log.clear();
    QKeyEvent equivalent(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"));
    QApplication::sendEvent(m, &equivalent);
    EXPECT_EQ(w->log, std::vector<std::string>{"cmd 1101"});
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(m, &right);
    EXPECT_EQ(target.keys, 1);
    Commander::SwitchTarget(w);
    bar.RemoveMenu(140);
    w->DoClose();
    settle();
}

TEST(Window, AWindowsMenuBarShowsAndSendsItsOwnWindowsCommands) {
    // Each window's content commander names command 1101 after its window and obeys it; the second
    // window leaves the name to the menu. Whichever window is in front, the menus of a window's bar
    // ask that window's chain and send their command along it.
    struct Content : Commander {
        Content(Commander* super, std::string name) : Commander(super), name(std::move(name)) {}
        std::string name;
        int obeyed = 0;
        bool ObeyCommand(CommandT c, void* p) override {
            if (c != 1101) return Commander::ObeyCommand(c, p);
            ++obeyed;
            return true;
        }
        void FindCommandStatus(CommandT c, CommandStatus& s) override {
            if (c != 1101) return Commander::FindCommandStatus(c, s);
            s.enabled = true;
            if (!name.empty()) s.name = "Save " + name + " As";
        }
    };
    MenuBar& bar = MenuBar::Get();
    auto menu = std::make_unique<Menu>(140, "Test");
    menu->AppendItem("Save Window As", 1101);
    bar.InstallMenu(std::move(menu));
    auto* a = new TestWindow(wattr::CloseBox | wattr::Regular);
    auto* b = new TestWindow(wattr::CloseBox | wattr::Regular);
    Content inA(a, "Graph"), inB(b, "");
    for (TestWindow* w : {a, b}) w->FinishCreate();
    b->Select();
    Commander::SwitchTarget(&inB);
    a->Select();
    Commander::SwitchTarget(&inA);
    settle();
    ASSERT_TRUE(a->IsWindowActive());
    EXPECT_EQ(b->GetMenuTarget(), &inB);
    EXPECT_EQ(a->GetMenuTarget(), &inA);

    // The toolkit's menu of a window's bar, as it is about to open.
    auto open = [](TestWindow* w) {
        QMenu* m = w->GetFrameWidget()->findChild<QMenuBar*>()->actions().last()->menu();
        emit m->aboutToShow();
        return m;
    };
    // An item's text as shown, without the mark of its letter.
    auto text = [](QMenu* m) {
        return m->actions()[0]->text().remove(QLatin1Char('&')).toStdString();
    };
    QMenu* inBsMenu = open(b);
    ASSERT_EQ(inBsMenu->actions().size(), 1);
    EXPECT_EQ(text(inBsMenu), "Save Window As");
    inBsMenu->actions()[0]->trigger();
    EXPECT_EQ(inB.obeyed, 1);
    EXPECT_EQ(inA.obeyed, 0);
    EXPECT_EQ(text(open(a)), "Save Graph As");
    // A name given for one window does not stay on the item for the next.
    EXPECT_EQ(text(open(b)), "Save Window As");
    EXPECT_TRUE(a->IsWindowActive());

    bar.RemoveMenu(140);
    Commander::SwitchTarget(a);
    for (TestWindow* w : {a, b}) w->DoClose();
    settle();
}

TEST(Window, ModalRunsAreAnsweredByTheHook) {
    RegisterWindowLayout(9001, [](Commander* super) {
        auto* w =
            new WindowPane(super, Rect::FromSize(50, 50, 200, 100), wattr::Modal | wattr::Dialog);
        new StaticText(w, 1, Rect::FromSize(10, 10, 180, 40), "Question?");
        new PushButton(w, 900, Rect::FromSize(120, 60, 60, 24), "OK", 900);
        return w;
    });
    EXPECT_EQ(MakeWindowFromLayout(9002, nullptr), nullptr);
    WindowPane* w = MakeWindowFromLayout(9001, Application::Get());
    ASSERT_NE(w, nullptr);
    struct Closer : Listener {
        WindowPane* w;
        MessageT result = 0;
        void ListenToMessage(MessageT m, void*) override {
            result = m;
            w->DoClose();
        }
    } closer;
    closer.w = w;
    w->FindPane<PushButton>(900)->AddListener(&closer);
    std::string seenText;
    SetModalHook([&](WindowPane& dlg) {
        seenText = dlg.FindPaneByID(1)->GetDescriptor();
        QWidget* bw = dlg.FindPaneByID(900)->GetWidget();
        QTest::mouseClick(bw, Qt::LeftButton);
    });
    RunModal(*w, [&] { return closer.result != 0; });
    SetModalHook(nullptr);
    EXPECT_EQ(seenText, "Question?");
    EXPECT_EQ(closer.result, 900);
    settle();
}

// A modal run gives the target back to the commander that had it when the run started, and the
// keyboard to the window then in front, whichever commander owns the modal window: also where the
// window in front never takes the target (the target is then its document), and for the toolkit's
// own dialogs, which belong to the window in front. A run that puts another window in front leaves
// that window there with its own target.
TEST(Window, AModalRunGivesBackTheTargetAndTheKeyboardItFound) {
    // The palette, a window that never takes the target, is shown only while its document is on
    // the target chain: a modal window of the application's hides it while it runs.
    struct Document : Commander {
        using Commander::Commander;
        WindowPane* palette = nullptr;
        void BeTarget() override {
            if (palette != nullptr) palette->ShowWindow();
        }
        void DontBeTarget() override {
            if (palette != nullptr) palette->HideWindow();
        }
    } doc(Application::Get());
    const Rect r = Rect::FromSize(100, 100, 300, 200);
    auto* w = new WindowPane(&doc, r, wattr::CloseBox | wattr::Regular);
    auto* field = new EditField(w, w, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* palette = new WindowPane(&doc, r, wattr::CloseBox | wattr::Regular | wattr::NoTarget);
    doc.palette = palette;
    auto* other = new WindowPane(&doc, r, wattr::CloseBox | wattr::Regular);
    for (WindowPane* x : {w, palette, other}) x->FinishCreate();
    auto keyboard_at = [](WindowPane* x) {
        return QTest::qWaitFor(
            [&] {
                settle();
                return QApplication::activeWindow() == x->GetFrameWidget();
            },
            5000);
    };
    // A modal window of the application's, answered by `answer` and closed.
    auto modal = [](std::function<void()> answer) {
        auto* dlg = new WindowPane(Application::Get(), Rect::FromSize(150, 150, 200, 100),
                                   wattr::Modal | wattr::Dialog);
        bool done = false;
        SetModalHook([&](WindowPane& d) {
            answer();
            d.DoClose();
            done = true;
        });
        RunModal(*dlg, [&] { return done; });
        SetModalHook(nullptr);
        settle();
    };

    w->Select();
    Commander::SwitchTarget(field);
    modal([] {});
    EXPECT_EQ(Commander::GetTarget(), field);
    EXPECT_TRUE(keyboard_at(w));

    palette->Select();
    ASSERT_EQ(Commander::GetTarget(), &doc);
    modal([] {});
    EXPECT_EQ(WindowPane::GetFrontWindow(), palette);
    EXPECT_EQ(Commander::GetTarget(), &doc)
        << "the application that owned the modal window kept it";
    EXPECT_TRUE(keyboard_at(palette));

    w->Select();
    ASSERT_EQ(Commander::GetTarget(), field);
    ASSERT_TRUE(keyboard_at(w));
    {
        QWidget* parent = nullptr;
        QDialog toolkit;
        QTimer::singleShot(0, &toolkit, [&] {
            parent = toolkit.parentWidget();
            toolkit.reject();
        });
        EXPECT_EQ(RunToolkitDialog(toolkit), QDialog::Rejected);
        EXPECT_EQ(parent, w->GetFrameWidget()) << "it belongs to the window in front";
    }
    EXPECT_EQ(Commander::GetTarget(), field);
    EXPECT_TRUE(keyboard_at(w));

    modal([&] { other->Select(); });
    EXPECT_EQ(WindowPane::GetFrontWindow(), other);
    EXPECT_EQ(Commander::GetTarget(), other);
    EXPECT_TRUE(keyboard_at(other));

    doc.palette = nullptr;
    for (WindowPane* x : {w, palette, other}) x->DoClose();
    settle();
}

// A modal window keeps the target, and so the keys, while it runs in front: its owner's window,
// which hands the target to its pane whenever it joins the chain, joins the modal window's chain
// below it and cannot take the target away; keys sent through the toolkit reach the modal window.
// Another window selected over it still takes the target. And a switch made in such a hook is the
// switch: a dialog that is left off the chain by it hears no BeTarget after its DontBeTarget.
TEST(Window, AModalWindowKeepsTheKeysWhateverItsOwnerDoesWhenItJoinsTheChain) {
    struct Owner : WindowPane {
        using WindowPane::WindowPane;
        Commander* pane = nullptr;
        void BeTarget() override {
            if (pane != nullptr) SwitchTarget(pane);
        }
    };
    struct Heard : WindowPane {
        using WindowPane::WindowPane;
        std::vector<std::string> log;
        bool HandleKeyPress(const KeyPress& k) override {
            log.push_back("key " + std::to_string(k.keyCode));
            return true;
        }
        void BeTarget() override {
            log.push_back("be target");
            WindowPane::BeTarget();
        }
        void DontBeTarget() override { log.push_back("don't"); }
    };
    const Rect r = Rect::FromSize(150, 150, 200, 100);
    auto* owner = new Owner(Application::Get(), Rect::FromSize(100, 100, 300, 200),
                            wattr::CloseBox | wattr::Regular);
    Commander pane(owner);
    owner->pane = &pane;
    auto* other = new WindowPane(Application::Get(), r, wattr::CloseBox | wattr::Regular);
    for (WindowPane* x : {static_cast<WindowPane*>(owner), other}) x->FinishCreate();
    owner->Select();
    ASSERT_EQ(Commander::GetTarget(), &pane);

    // Runs a modal window of the pane's; `during` runs in it, then it closes.
    auto modal = [&](const std::function<void(Heard&)>& during) {
        auto* dlg = new Heard(&pane, r, wattr::Modal | wattr::Dialog);
        dlg->FinishCreate();
        bool done = false;
        SetModalHook([&](WindowPane&) {
            during(*dlg);
            dlg->DoClose();
            done = true;
        });
        RunModal(*dlg, [&] { return done; });
        SetModalHook(nullptr);
        settle();
    };
    std::vector<std::string> heard;
    bool switched = true;
    modal([&](Heard& dlg) {
        EXPECT_EQ(Commander::GetTarget(), &dlg);
        for (Qt::Key k : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown,
                          Qt::Key_Escape, Qt::Key_Return})
            QTest::keyClick(dlg.GetWidget(), k);
        switched = Commander::SwitchTarget(&pane);
        heard = dlg.log;
    });
    EXPECT_FALSE(switched) << "the target left the modal window while it ran";
    EXPECT_EQ(
        heard,
        (std::vector<std::string>{
            "be target", "key " + std::to_string(key::Home), "key " + std::to_string(key::End),
            "key " + std::to_string(key::PageUp), "key " + std::to_string(key::PageDown),
            "key " + std::to_string(key::Escape), "key " + std::to_string(key::Return)}));
    EXPECT_EQ(Commander::GetTarget(), &pane) << "given back when the run ends";

    modal([&](Heard&) { other->Select(); });
    EXPECT_EQ(WindowPane::GetFrontWindow(), other);
    EXPECT_EQ(Commander::GetTarget(), other);

    // Not modal: the owner's hook takes the target for its pane from the dialog.
    auto* dialog = new Heard(&pane, r, wattr::Dialog);
    dialog->FinishCreate();
    dialog->Select();
    EXPECT_EQ(Commander::GetTarget(), &pane);
    EXPECT_FALSE(dialog->IsOnDuty());
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"don't"}));

    for (WindowPane* x : {static_cast<WindowPane*>(dialog), other, static_cast<WindowPane*>(owner)})
        x->DoClose();
    settle();
}

// A window never stands in for its owner's latent sub-commander: a dialog that belongs to a field
// (as the find dialog belongs to a text pane) takes the target while it is in front, and the
// field's window, selected again while the dialog stays open, gives it back to the field.
TEST(Window, AWindowIsNoCommandersLatentSubCommander) {
    auto* w = new TestWindow;
    auto* field = new EditField(w, w, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    auto* dlg = new WindowPane(field, Rect::FromSize(150, 150, 200, 100), wattr::Dialog);
    auto* inDialog = new EditField(dlg, dlg, 1, Rect::FromSize(10, 10, 120, 22), "", 1);
    w->FinishCreate();
    dlg->FinishCreate();
    w->Select();
    Commander::SwitchTarget(field);
    dlg->Select();
    Commander::SwitchTarget(inDialog);
    EXPECT_EQ(field->GetLatentSub(), nullptr);
    w->Select();
    EXPECT_EQ(Commander::GetTarget(), field);
    EXPECT_EQ(w->GetMenuTarget(), field);
    dlg->Select();
    EXPECT_EQ(Commander::GetTarget(), inDialog) << "the dialog keeps its own latent field";
    dlg->DoClose();
    EXPECT_EQ(WindowPane::GetFrontWindow(), w);
    EXPECT_EQ(Commander::GetTarget(), field);
    w->DoClose();
    settle();
}

// A typed lookup finds panes at any depth and throws, naming the id and the type, when the pane
// is missing or of another type.
TEST(Window, RequirePaneNamesTheIdAndTheTypeOfWhatIsMissing) {
    auto* w = new WindowPane(Application::Get(), Rect::FromSize(50, 50, 200, 100), wattr::Dialog);
    auto* g = new GroupBox(w, 5, Rect::FromSize(0, 0, 200, 100), "Group");
    auto* t = new StaticText(g, 6, Rect::FromSize(10, 10, 100, 20), "Label");
    EXPECT_EQ(w->RequirePane<GroupBox>(5), g);
    EXPECT_EQ(w->RequirePane<StaticText>(6), t);
    EXPECT_EQ(w->RequirePane<Pane>(6), t);
    struct Case {
        std::function<void()> lookup;
        std::string message;
    } cases[] = {
        {[&] { w->RequirePane<StaticText>(7); },
         "pane 7: expected a tolvane::ui::StaticText, found none"},
        {[&] { w->RequirePane<EditField>(6); },
         "pane 6: expected a tolvane::ui::EditField, found a tolvane::ui::StaticText"},
        {[&] { g->RequirePane<PushButton>(5); },
         "pane 5: expected a tolvane::ui::PushButton, found a tolvane::ui::GroupBox"},
    };
    for (const Case& c : cases) {
        try {
            c.lookup();
            ADD_FAILURE() << "no throw: " << c.message;
        } catch (const MissingPane& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    w->DoClose();
}

// Content bounds set before a window is first shown hold at once and once it is shown, for every
// kind of window: a dialog, a document window with its menu bar above the content, a resizable one.
TEST(Window, ContentBoundsFollowSetContentBounds) {
    MenuBar& bar = MenuBar::Get();
    bar.InstallMenu(std::make_unique<Menu>(141, "Test"));
    const struct {
        const char* kind;
        uint32_t attrs;
    } kinds[] = {{"dialog", wattr::Dialog | wattr::Modal},
                 {"document", wattr::CloseBox | wattr::Regular},
                 {"resizable", wattr::CloseBox | wattr::Regular | wattr::Resizable}};
    const Rect want = Rect::FromSize(40, 160, 320, 240);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto* w = new TestWindow(k.attrs);
        w->SetContentBounds(want);
        EXPECT_EQ(w->GetContentBounds(), want);
        w->ShowWindow();
        settle();
        EXPECT_EQ(w->GetContentBounds(), want);
        EXPECT_EQ(w->GetFrame().width(), 320);
        const Rect s = w->GetStructureBounds();
        EXPECT_LE(s.left, want.left);
        EXPECT_LE(s.top, want.top);
        EXPECT_GE(s.bottom, want.bottom);
        w->DoClose();
        settle();
    }
    bar.RemoveMenu(141);
}
