#include "app/windows/parameter_window.h"

#include <QTest>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/dialogs/commands.h"
#include "app/text/text_windows.h"
#include "tests/app/doc_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/window_input.h"

using namespace tolvane;
using namespace tolvane::doc_testing;

namespace {

struct Clip : ui::Clipboard {
    std::string text;
    bool fail = false;
    void PutText(const std::string& s) override {
        if (fail) throw std::runtime_error("no clipboard");
        text = s;
    }
    void PutPicture(const gfx::Picture&) override {}
    std::optional<std::string> GetText() override { return text; }
    std::optional<gfx::Picture> GetPicture() override { return std::nullopt; }
    Clip() { ui::Clipboard::Set(this); }
    ~Clip() override { ui::Clipboard::Set(nullptr); }
};

void settle() {
    for (int i = 0; i < 3; ++i) ui::Application::Get()->ProcessNextEvent();
}

// The document with its parameters window open.
ParameterWindow& open_parameters(TolvaneDoc& d) {
    d.ViewParameters();
    EXPECT_NE(d.parameter_window(), nullptr);
    settle();
    return *tolvane::testing::parameter_window(d);
}

// The strings a list row draws, left to right, with their left edges.
std::vector<std::pair<int, std::string>> row_strings(ParameterList& list, int row) {
    const gfx::Picture p = list.RecordDrawing();
    const int top = (row - 1) * list.GetRowHeight(), bottom = top + list.GetRowHeight();
    std::vector<std::pair<int, std::string>> out;
    gfx::Point pen;
    for (const gfx::Picture::Item& it : p.items()) {
        if (it.op == gfx::Picture::Op::MoveTo) pen = it.p;
        if (it.op == gfx::Picture::Op::DrawString && pen.v > top && pen.v <= bottom)
            out.emplace_back(pen.h, it.s);
    }
    return out;
}

TEST(ParameterWindow, ListTextUnderAFixedStepAndTheAutomaticMethod) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    EXPECT_EQ(parameter_list_text(*d),
              "STARTTIME\t 0\rSTOPTIME\t 10\rDT\t 0.1\rDTOUT\t 0\rINIT x\t 1\rk\t 2\r");
    d->set_imethod(model::iml.find("auto"), true);
    d->set_parm(*d->find_parm("k"), -1234567, false);
    d->set_parm(*d->find_parm("x"), 0.000123456, false);
    // DTMIN, DTMAX and TOLERANCE come in, DT goes; large and small values take the exponent form.
    EXPECT_EQ(parameter_list_text(*d),
              "STARTTIME\t 0\rSTOPTIME\t 10\rDTMIN\t1e-6\rDTMAX\t 1\rDTOUT\t 0\rTOLERANCE\t 0.01\r"
              "INIT x\t1.23456e-4\rk\t-1.23457e+6\r");
    close_all();
}

TEST(ParameterWindow, TheLayoutIsGood) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    tolvane::testing::expect_good_layout(open_parameters(*d));
    close_all();
}

TEST(ParameterWindow, ModifiedComparesBits) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    ParmInfo p = *d->find_parm("STARTTIME");
    p.poke(0.0);
    EXPECT_FALSE(p.modified());
    p.poke(-0.0);
    EXPECT_TRUE(p.modified());  // -0 against 0 is a change
    double nan1 = std::nan(""), nan2 = std::nan("7");
    p.def = nan1;
    p.poke(nan1);
    EXPECT_FALSE(p.modified());  // the same NaN is no change
    p.poke(nan2);
    EXPECT_TRUE(p.modified());
    p.poke(0.0);
    close_all();
}

TEST(ParameterWindow, RowsMarkChangedValuesAndTheFieldEditsTheSelected) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ParameterWindow& w = open_parameters(*d);
    ParameterList& list = w.list();
    ASSERT_EQ(list.CountRows(), 6);
    EXPECT_FALSE(w.field().IsEnabled());
    EXPECT_FALSE(w.reset_button().IsEnabled());

    list.SelectRow(6);  // k
    EXPECT_TRUE(w.field().IsEnabled());
    EXPECT_EQ(w.field().GetDescriptor(), "2");
    EXPECT_FALSE(w.reset_button().IsEnabled());
    EXPECT_FALSE(d->IsModified());

    // Typing an expression sets the value; the row gets its "*" and Reset is enabled.
    w.field().SetDescriptor("2*pi");
    EXPECT_EQ(d->find_parm("k")->value(), 2 * M_PI);
    EXPECT_TRUE(d->IsModified());
    EXPECT_TRUE(w.reset_button().IsEnabled());
    EXPECT_EQ(w.field().GetDescriptor(), "2*pi");  // the field keeps what was typed
    const auto strings = row_strings(list, 6);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0], (std::pair<int, std::string>{2, "k"}));
    EXPECT_EQ(strings[1], (std::pair<int, std::string>{list.mark_left(), "*"}));
    EXPECT_EQ(strings[2], (std::pair<int, std::string>{list.value_left(), " 6.28319"}));

    // Text that does not give a finite number changes nothing.
    for (const char* bad : {"2*", "1/0", "k", "pi pi"}) {
        w.field().SetDescriptor(bad);
        EXPECT_EQ(d->find_parm("k")->value(), 2 * M_PI) << bad;
    }

    // Reset: back to the equations' value, no mark, Reset disabled, the field shows the value.
    d->SetModified(false);
    ScriptedModals::click(w, parm_pane::reset);
    EXPECT_EQ(d->find_parm("k")->value(), 2);
    EXPECT_TRUE(d->IsModified());
    EXPECT_FALSE(w.reset_button().IsEnabled());
    EXPECT_EQ(w.field().GetDescriptor(), "2");
    EXPECT_EQ(row_strings(list, 6).size(), 2u);

    // A value typed equal to the default shows no mark either.
    w.field().SetDescriptor("3");
    w.field().SetDescriptor("2");
    EXPECT_FALSE(d->find_parm("k")->modified());
    EXPECT_FALSE(w.reset_button().IsEnabled());
    close_all();
}

TEST(ParameterWindow, OptionDoubleClickResetsTheRow) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ParameterWindow& w = open_parameters(*d);
    d->set_parm(*d->find_parm("STOPTIME"), 50, true);
    ParameterList& list = w.list();
    const QPoint row2(20, list.GetRowHeight() + list.GetRowHeight() / 2);
    QTest::mouseDClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, row2);
    settle();
    EXPECT_EQ(list.GetSelectedRow(), 2);
    EXPECT_EQ(d->find_parm("STOPTIME")->value(), 50);  // a plain double-click edits
    QTest::mouseDClick(list.GetWidget(), Qt::LeftButton, Qt::AltModifier, row2);
    settle();
    EXPECT_EQ(d->find_parm("STOPTIME")->value(), 10);
    close_all();
}

TEST(ParameterWindow, ArrowKeysMoveTheSelection) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ParameterWindow& w = open_parameters(*d);
    auto press = [&](uint8_t code) {
        ui::KeyPress k;
        k.keyCode = code;
        ui::Commander* target = ui::Commander::GetTarget();
        ASSERT_NE(target, nullptr);
        target->HandleKeyPress(k);
    };
    press(ui::key::Down);
    EXPECT_EQ(w.list().GetSelectedRow(), 1);
    EXPECT_TRUE(w.field().IsTarget());
    for (int i = 0; i < 9; ++i) press(ui::key::Down);
    EXPECT_EQ(w.list().GetSelectedRow(), 6);  // stops at the last row
    EXPECT_EQ(w.field().GetDescriptor(), "2");
    EXPECT_EQ(w.field().GetSelectionLength(), 1);  // typing replaces it
    press(ui::key::Up);
    EXPECT_EQ(w.list().get_parm()->name(true), "INIT x");
    close_all();
}

// Choosing the row already selected, by a click on it or by an arrow key that goes no further (k
// is the last row), chooses it again: the field shows the value afresh, all of it selected, and
// what is typed next replaces it rather than joining what was typed before. The clicks and keys go
// through the toolkit's delivery to the window.
TEST(ParameterWindow, ChoosingTheSelectedRowAgainLetsTypingReplaceItsValue) {
    for (bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "Down at the last row" : "a click on the row");
        TempFolder t;
        TolvaneDoc* d = open_text(kDecay, t.path);
        ParameterWindow& w = open_parameters(*d);
        ParameterList& list = w.list();
        const ui::Point k_row{20, 5 * list.GetRowHeight() + list.GetRowHeight() / 2};
        for (const char* typed : {"3", "4", "5"}) {
            SCOPED_TRACE(typed);
            if (by_key) {
                // Down once at least, and on to the last row.
                for (int i = 0; i <= list.CountRows(); ++i) {
                    tolvane::testing::key_in_window(w, Qt::Key_Down);
                    if (list.GetSelectedRow() == list.CountRows()) break;
                }
            } else {
                tolvane::testing::click_in_window(list, k_row);
            }
            settle();
            ASSERT_EQ(list.get_parm()->name(true), "k");
            tolvane::testing::type_in_window(w, typed);
            EXPECT_EQ(w.field().GetDescriptor(), typed);
            EXPECT_EQ(d->find_parm("k")->value(), std::atof(typed));
        }
        close_all();
    }
}

TEST(ParameterWindow, MethodPopupFollowsTheModel) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ParameterWindow& w = open_parameters(*d);
    ui::PopupMenu& popup = w.methods();
    ASSERT_EQ(popup.CountItems(), model::iml.size());
    EXPECT_EQ(popup.GetValue(), model::iml.find("rk4") + 1);
    EXPECT_EQ(popup.GetItemText(model::iml.find("auto") + 1), "Auto-stepsize");
    for (int i = 1; i <= popup.CountItems(); ++i) EXPECT_TRUE(popup.IsItemEnabled(i)) << i;

    // Choosing a method sets it and rebuilds the list; the selected parameter stays selected.
    w.list().select_parm(d->get_model()->find("k"));
    d->SetModified(false);
    popup.SetValue(model::iml.find("auto") + 1);
    EXPECT_EQ(d->get_model()->get_imethod(), model::iml.find("auto"));
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(w.list().CountRows(), 8);
    ASSERT_NE(w.list().get_parm(), nullptr);
    EXPECT_EQ(w.list().get_parm()->name(true), "k");

    // A model with its own DT: the methods without a fixed step are disabled.
    close_all();
    d = open_text(
        "METHOD RK4\rd/dt(x) = -x\rINIT x = 1\rINIT DT = 0.1\rNEXT DT = IF x > 0 THEN 0.1 ELSE 0.05\r",
        t.path);
    ParameterWindow& u = open_parameters(*d);
    for (int i = 0; i < model::iml.size(); ++i)
        EXPECT_EQ(u.methods().IsItemEnabled(i + 1), model::imeth_get(i)->fixed_step != nullptr)
            << i;
    close_all();
}

TEST(ParameterWindow, RefreshIsSafeWithoutACompiledModelAndAfterARecompile) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_EQ(d->get_model(), nullptr);
    auto* w = new ParameterWindow(*d);
    w->FinishCreate();
    w->refresh();
    w->update_parms({3, 99});
    EXPECT_EQ(w->list().CountRows(), 0);
    EXPECT_FALSE(w->methods().IsEnabled());
    EXPECT_FALSE(w->field().IsEnabled());
    EXPECT_EQ(parameter_list_text(*d), "");
    w->list().RecordDrawing();
    w->DoClose();
    settle();

    // A recompile to fewer parameters while the last row is selected.
    ParameterWindow& pw = open_parameters(*d);
    pw.list().SelectRow(6);
    d->equations_window()->LoadStorage([] {
        TWStorage s;
        s.setText("METHOD RK4\rd/dt(x) = -x\rINIT x = 1\r");
        return s;
    }());
    ASSERT_TRUE(d->compile_model(false));
    EXPECT_EQ(pw.list().CountRows(), 5);
    EXPECT_EQ(pw.list().get_parm(), nullptr);
    pw.list().RecordDrawing();
    close_all();
}

TEST(ParameterWindow, CopyAndSaveTheList) {
    TempFolder t;
    Clip clip;
    FileAnswers files;
    ScriptedModals modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ParameterWindow& w = open_parameters(*d);
    const std::string text =
        "STARTTIME\t 0\rSTOPTIME\t 10\rDT\t 0.1\rDTOUT\t 0\rINIT x\t 1\rk\t 2\r";

    ui::CommandStatus s;
    w.FindCommandStatus(cmd::Copy, s);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.name, "Copy Parameters");
    EXPECT_TRUE(ui::Commander::ProcessCommand(cmd::Copy));
    EXPECT_EQ(clip.text, text);
    // With text selected in the field, Copy copies that text.
    w.list().SelectRow(6);
    w.field().SelectAll();
    EXPECT_TRUE(ui::Commander::ProcessCommand(cmd::Copy));
    EXPECT_EQ(clip.text, text);  // the toolkit's own clipboard took it, not ours

    clip.fail = true;
    w.ObeyCommand(cmd::Copy, nullptr);
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].text, "could not copy parameters to clipboard (no clipboard)");

    w.FindCommandStatus(cmd::SaveWindowAs, s);
    EXPECT_EQ(s.name, "Save Parameters As\xC9");
    files.save = (t.path / "parms.txt").string();
    w.ObeyCommand(cmd::SaveWindowAs, nullptr);
    EXPECT_EQ(files.titles.back(), "Save Parameters As");
    EXPECT_EQ(slurp(t.path / "parms.txt"), text);
    // Cancelled: nothing written.
    files.save.clear();
    fs::remove(t.path / "parms.txt");
    w.ObeyCommand(cmd::SaveWindowAs, nullptr);
    EXPECT_FALSE(fs::exists(t.path / "parms.txt"));
    close_all();
}

TEST(ParameterWindow, ChangesArriveAtIdleAndTheWindowComesBackWithTheFile) {
    TempFolder t;
    FileAnswers files;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ParameterWindow& w = open_parameters(*d);
    w.list().SelectRow(6);
    for (int i = 1; i <= 10; ++i) d->set_parm(*d->find_parm("k"), i, false);
    EXPECT_EQ(d->pending_parms().size(), 1u);
    EXPECT_EQ(w.field().GetDescriptor(), "2");  // not yet shown
    d->SpendTime();
    EXPECT_TRUE(d->pending_parms().empty());
    EXPECT_EQ(w.field().GetDescriptor(), "10");

    ui::Rect placed = ui::Rect::FromSize(300, 200, 280, 360);
    w.SetBounds(placed);
    ui::Rect b;
    w.GetBounds(b);
    files.save = (t.path / "saved.tvm").string();
    ASSERT_TRUE(d->AskSaveAs());
    close_all();

    TolvaneDoc* back = new TolvaneDoc(ui::Commander::GetTopCommander(),
                                      tolvane::testing::window_hosts(), t.path / "saved.tvm");
    ASSERT_NE(back->parameter_window(), nullptr);
    ASSERT_NE(back->get_model(), nullptr);
    EXPECT_EQ(back->find_parm("k")->value(), 10);
    ui::Rect again;
    back->parameter_window()->GetBounds(again);
    EXPECT_EQ(again, b);
    // Closing the parameters window keeps its place for the next time.
    back->parameter_window()->AttemptClose();
    settle();
    EXPECT_EQ(back->parameter_window(), nullptr);
    back->ViewParameters();
    back->parameter_window()->GetBounds(again);
    EXPECT_EQ(again, b);
    close_all();
}

}  // namespace
