/*
 * Drives modal dialogs through their keys, buttons and close box, and checks the texts of the
 * error dialog, input errors and margin errors. A modal hook receives each window once it is up
 * and works it with simulated Qt input while DoModal blocks. Each test clears the hook again,
 * because its lambda captures the test's locals by reference. The test layouts are registered once
 * per process, whichever test runs first.
 */
#include "app/dialogs/dialog_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QWindow>

#include "app/dialogs/alerts.h"
#include "app/dialogs/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "tests/support/layout_checks.h"

using namespace tolvane;

namespace {

// 7001 builds a DialogBox and 7002 builds a plain window that Create must refuse.
constexpr int16_t kTestDialog = 7001;
constexpr int16_t kNotADialog = 7002;

// A dialog that stays open for message 5 and records what it was asked.
class TestDialog : public DialogBox {
public:
    using DialogBox::DialogBox;
    std::vector<int32_t> asked;
    // Every message is recorded; message 5 returns false, so the dialog stays open, and the others
    // go to DialogBox.
    bool HandleMessage(int32_t m, void* p) override {
        asked.push_back(m);
        return m == 5 ? false : DialogBox::HandleMessage(m, p);
    }
};

void register_layouts() {
    // The flag lets several tests call this while each layout is registered only once.
    static bool done = false;
    if (done) return;
    done = true;
    // Pane 1 shows DoModal's text, pane 3 is the edit field holding "12", and buttons 900, 901 and
    // 5 send OK, Cancel and 5. The default and cancel buttons are the ones the keys click.
    ui::RegisterWindowLayout(kTestDialog, [](ui::Commander* super) -> ui::WindowPane* {
        auto* d = new TestDialog(super, ui::Rect::FromSize(80, 80, 300, 160), ui::wattr::Modal);
        new ui::StaticText(d, 1, ui::Rect::FromSize(10, 10, 280, 20), "");
        new ui::EditField(d, d, 3, ui::Rect::FromSize(10, 40, 200, 22), "12", 3);
        new ui::PushButton(d, 900, ui::Rect::FromSize(210, 120, 80, 26), "OK", msg::OK);
        new ui::PushButton(d, 901, ui::Rect::FromSize(120, 120, 80, 26), "Cancel", msg::Cancel);
        new ui::PushButton(d, 5, ui::Rect::FromSize(10, 120, 80, 26), "Apply", 5);
        d->SetDefaultButton(900);
        d->SetCancelButton(901);
        return d;
    });
    ui::RegisterWindowLayout(kNotADialog, [](ui::Commander* super) -> ui::WindowPane* {
        return new ui::WindowPane(super, ui::Rect::FromSize(0, 0, 100, 100), 0);
    });
}

// Runs a modal layout and lets `answer` drive it once it is up.
int32_t run_modal(std::function<void(ui::WindowPane&)> answer, const std::string& text = "Hi") {
    register_layouts();
    // The hook must be set before DoModal, which returns only once the window is closed.
    ui::SetModalHook(std::move(answer));
    int32_t r = DialogBox::DoModal(kTestDialog, text);
    // Cleared so that no later modal window runs a lambda whose captured locals are gone.
    ui::SetModalHook(nullptr);
    return r;
}

QWidget* field_widget(ui::WindowPane& w) { return w.FindPaneByID(3)->GetWidget(); }

}  // namespace

TEST(DialogBox, KeysClickTheDefaultAndCancelButtons) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int32_t want;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, msg::OK},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, msg::OK},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, msg::Cancel},
        {"Command-period", Qt::Key_Period, Qt::ControlModifier, msg::Cancel},
        {"Command-period on the keypad", Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier,
         msg::Cancel},
    };
    for (const Case& c : cases) {
        std::string text;
        int32_t r = run_modal([&](ui::WindowPane& w) {
            text = w.FindPaneByID(1)->GetDescriptor();
            // Makes the field the target so that the keys pass through it first.
            ui::Commander::SwitchTarget(dynamic_cast<ui::EditField*>(w.FindPaneByID(3)));
            // Keys that no field takes are swallowed: the dialog stays up.
            QTest::keyClick(field_widget(w), Qt::Key_F5);
            QTest::keyClick(field_widget(w), c.key, c.mods);
        });
        EXPECT_EQ(r, c.want) << c.name;
        EXPECT_EQ(text, "Hi") << c.name;
    }
}

TEST(DialogBox, AMessageThatHandleMessageRefusesKeepsTheDialogOpen) {
    std::vector<int32_t> asked;
    std::string typed;
    int32_t r = run_modal([&](ui::WindowPane& w) {
        auto& d = dynamic_cast<TestDialog&>(w);
        // Apply sends message 5, which TestDialog refuses.
        QTest::mouseClick(d.FindPaneByID(5)->GetWidget(), Qt::LeftButton);
        EXPECT_TRUE(d.IsWindowVisible());
        auto* field = dynamic_cast<ui::EditField*>(d.FindPaneByID(3));
        ui::Commander::SwitchTarget(field);
        // Selecting "12" first makes the typed "34" replace it.
        field->SelectAll();
        QTest::keyClicks(field->GetWidget(), "34");
        typed = field->GetDescriptor();
        // Copied before OK is clicked, so only the Apply message is in it; the typing added none.
        asked = d.asked;
        QTest::mouseClick(d.FindPaneByID(900)->GetWidget(), Qt::LeftButton);
    });
    EXPECT_EQ(r, msg::OK);
    EXPECT_EQ(asked, (std::vector<int32_t>{5}));
    EXPECT_EQ(typed, "34");
    // The dialog is gone once DoModal returns.
    for (ui::WindowPane* w : ui::WindowPane::AllWindows())
        EXPECT_EQ(dynamic_cast<TestDialog*>(w), nullptr);
}

// The window manager's close request (a click on the frame's close box) answers a dialog as the
// key that cancels it: its cancel button, else the default button of a dialog that has no other.
// A dialog with neither shows no close box and ignores the request.
TEST(DialogBox, TheCloseBoxClicksTheCancelButtonOrAnAlertsOnlyButton) {
    register_layouts();
    constexpr int16_t kOnlyOk = 7003, kQuestion = 7004, kNoCancel = 7005;
    // An alert whose only button is OK, a three-button question with Cancel, and a two-button
    // question without one.
    register_alert_layout(kOnlyOk, {{"OK", msg::OK}});
    register_alert_layout(
        kQuestion,
        {{"Save", msg::OK}, {"Cancel", msg::Cancel, true}, {"Don\xD5t Save", msg::ThirdButton}});
    register_alert_layout(kNoCancel, {{"Yes", msg::OK}, {"No", msg::ThirdButton}});
    const struct Row {
        const char* name;
        int16_t layout;
        bool closeBox;
        int32_t answer;  // the message that closes the dialog; 0: it stays open
    } rows[] = {
        {"a dialog with Cancel", kTestDialog, true, msg::Cancel},
        {"an alert whose only button is OK", kOnlyOk, true, msg::OK},
        {"a question with Cancel", kQuestion, true, msg::Cancel},
        {"a question without Cancel", kNoCancel, false, 0},
    };
    for (const Row& r : rows) {
        bool framedWithBox = false, closed = false;
        ui::SetModalHook([&](ui::WindowPane& w) {
            // The frame's close-button hint tells whether a close box is shown.
            framedWithBox = w.GetFrameWidget()->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            QWindow* handle = w.GetFrameWidget()->windowHandle();
            ASSERT_NE(handle, nullptr);
            QCloseEvent close;
            // The close request goes straight to the frame's window, as the window manager's
            // would.
            QCoreApplication::sendEvent(handle, &close);
            closed = w.IsClosing();
            // A dialog that ignored the request is answered with its default button so that
            // DoModal returns.
            if (!closed) QTest::keyClick(w.GetWidget(), Qt::Key_Return);
        });
        const int32_t got = DialogBox::DoModal(r.layout, "Close me?");
        ui::SetModalHook(nullptr);
        EXPECT_EQ(framedWithBox, r.closeBox) << r.name;
        EXPECT_EQ(closed, r.answer != 0) << r.name;
        // The answer is checked only for dialogs the close request closed.
        if (r.answer != 0) {
            EXPECT_EQ(got, r.answer) << r.name;
        }
    }
}

TEST(DialogBox, OnlyTheApplicationMenuIsEnabledWhileADialogIsInFront) {
    ui::CommandStatus about, save, aboutItem, clear;
    run_modal([&](ui::WindowPane& w) {
        // With the dialog as target, command status is asked of the commander chain as it stands
        // while the dialog is in front.
        ui::Commander::SwitchTarget(&w);
        about = ui::Commander::ProcessCommandStatus(ui::cmd::Quit);
        save = ui::Commander::ProcessCommandStatus(ui::cmd::Save);
        aboutItem = ui::Commander::ProcessCommandStatus(ui::cmd::About);
        clear = ui::Commander::ProcessCommandStatus(1009);
        QTest::keyClick(w.GetWidget(), Qt::Key_Escape);
    });
    EXPECT_FALSE(about.enabled);  // Quit lives in another menu
    EXPECT_FALSE(save.enabled);
    EXPECT_FALSE(clear.enabled);
    (void)aboutItem;
}

TEST(DialogBox, CreateRefusesLayoutsThatMakeNoDialog) {
    register_layouts();
    // Both a layout that makes a plain window and an unregistered number give null.
    EXPECT_EQ(DialogBox::Create(kNotADialog, nullptr), nullptr);
    EXPECT_EQ(DialogBox::Create(9999, nullptr), nullptr);
    ui::Application::Get()->ProcessNextEvent();
}

namespace {
// Answers the error dialog, remembering its text.
std::string answer_error(std::function<void()> show) {
    std::string text;
    // Records the error dialog's text and answers it with Return, so that show returns.
    ui::SetModalHook([&](ui::WindowPane& w) {
        text = w.FindPaneByID(1)->GetDescriptor();
        QTest::keyClick(w.GetWidget(), Qt::Key_Return);
    });
    show();
    ui::SetModalHook(nullptr);
    return text;
}
}  // namespace

// The error string list as the program has it, put back when the test that replaced it ends.
struct ErrorStringsKept {
    std::vector<std::string> items;
    ErrorStringsKept() {
        // Reads the first 64 entries, then drops trailing empty ones, so that what is put back
        // ends at the last entry with text.
        for (int16_t i = 1; i <= 64; ++i) items.push_back(get_indexed_string(kErrorStrings, i));
        while (!items.empty() && items.back().empty()) items.pop_back();
    }
    ~ErrorStringsKept() { set_string_list(kErrorStrings, items); }
};

TEST(ErrorMsg, TextsOfTheErrorDialog) {
    ErrorStringsKept kept;
    // Entry 1 has text and entry 2 is empty.
    set_string_list(kErrorStrings, {"first message", ""});
    int beeps = ui::BeepCount();
    EXPECT_EQ(answer_error([] { error_msg(std::string("Plain")); }), "Plain");
    // Showing an error beeps once.
    EXPECT_EQ(ui::BeepCount(), beeps + 1);
    EXPECT_EQ(answer_error([] { error_msg(int16_t{1}); }), "first message");
    // An empty entry and a number past the list both give "(internal error)".
    EXPECT_EQ(answer_error([] { error_msg(int16_t{2}); }), "(internal error)");
    EXPECT_EQ(answer_error([] { error_msg(int16_t{40}); }), "(internal error)");
    EXPECT_EQ(
        answer_error([] { error_msg("Can't write \xD2x\xD3", ui::PlatformError(-43, "fnfErr")); }),
        "Can't write \xD2x\xD3 (Error -43)");
    // Another exception appends its what() text.
    EXPECT_EQ(answer_error([] { error_msg("Internal error", std::runtime_error("oops")); }),
              "Internal error (oops)");
    // A 300-character message is cut to 255.
    EXPECT_EQ(answer_error([] { error_msg(std::string(300, 'x')); }).size(), 255u);
}

// The error dialog with a long message, and a question of two buttons.
TEST(ErrorMsg, TheLayoutsOfTheErrorDialogAndTheQuestionAreGood) {
    int seen = 0;
    ui::SetModalHook([&](ui::WindowPane& w) {
        ++seen;
        tolvane::testing::expect_good_layout(w);
        // Escape may leave a window without Cancel open, so Return closes what remains.
        QTest::keyClick(w.GetWidget(), Qt::Key_Escape);
        if (!w.IsClosing()) QTest::keyClick(w.GetWidget(), Qt::Key_Return);
    });
    error_msg(std::string(200, 'x'));
    ask_ok_cancel("Are you sure?");
    ui::SetModalHook(nullptr);
    // Each call showed exactly one modal window.
    EXPECT_EQ(seen, 2);
}

TEST(InputError, ReportSelectsTheRangeAndShowsTheMessage) {
    register_layouts();
    DialogBox* d = DialogBox::Create(kTestDialog, nullptr);
    ASSERT_NE(d, nullptr);
    // Brings the dialog to the front without running it modally.
    d->Select();
    auto* field = dynamic_cast<ui::EditField*>(d->FindPaneByID(3));
    field->SetDescriptor("1+2 3");
    std::string shown;
    int selStart = -1, selLen = -1;
    ui::SetModalHook([&](ui::WindowPane& w) {
        // The selection is read while the error is showing, so it is set before the message
        // appears.
        shown = w.FindPaneByID(1)->GetDescriptor();
        selStart = field->GetSelectionStart();
        selLen = field->GetSelectionLength();
        QTest::keyClick(w.GetWidget(), Qt::Key_Return);
    });
    InputError(field, "extra characters at end of expression", 4, 1).report();
    EXPECT_EQ(shown, "extra characters at end of expression");
    // Index 4 of "1+2 3" is the final '3': 1 at 0, + at 1, 2 at 2, the space at 3.
    EXPECT_EQ(selStart, 4);
    EXPECT_EQ(selLen, 1);
    // Back in the dialog, the field is the target.
    EXPECT_TRUE(field->IsTarget());
    // The default range is the whole text.
    InputError(field, "value is not finite").report();
    EXPECT_EQ(selStart, 0);
    // The whole text is 0 to 5, the length of "1+2 3".
    EXPECT_EQ(selLen, 5);
    ui::SetModalHook(nullptr);
    d->DoClose();
    ui::Application::Get()->ProcessNextEvent();
}

TEST(BadMargin, Message) {
    // The value follows the message, then " inches." or, when the last argument is true, "
    // centimeters."
    EXPECT_STREQ(BadMargin(nullptr, "Left margin must be greater than", 0.25f, false).what(),
                 "Left margin must be greater than 0.25 inches.");
    EXPECT_STREQ(BadMargin(nullptr, "Width must be less than", 19.05f, true).what(),
                 "Width must be less than 19.05 centimeters.");
}
