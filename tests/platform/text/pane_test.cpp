// The pane that hosts the engine in a window: whole-line scrolling with the least movement, keys
// and commands, drops, and its drawing (the image on screen against the recorded drawing).
#include <gtest/gtest.h>

#include "platform/gfx/image.h"
#include "platform/text/text_pane.h"
#include "platform/ui/window.h"
#include "text_fixture.h"

namespace tolvane::text {
namespace {

using namespace testing;

struct PaneWindow {
    explicit PaneWindow(std::string_view text, int32_t height = 200) {
        w = new ui::WindowPane(ui::Application::Get(), Rect::FromSize(50, 50, 320, height + 20),
                               ui::wattr::CloseBox);
        pane = new TextPane(w, w, 1, Rect::FromSize(10, 10, 300, height));
        w->FinishCreate();
        w->Select();
        ui::Commander::SwitchTarget(pane);
        pane->Engine().Insert(text);
        pane->Engine().ClearUndo();
        pane->Engine().SetSelection(0, 0);
        pane->UpdateScrollRange();
    }
    ~PaneWindow() { delete w; }
    ui::WindowPane* w;
    TextPane* pane;
};

std::string NumberedLines(int n, bool finalReturn) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "line " + std::to_string(i);
        if (i + 1 < n || finalReturn) s += '\r';
    }
    return s;
}

TEST(TextPane, ScrollsByWholeLinesWithTheLeastMovement) {
    PaneWindow pw(NumberedLines(50, false));
    TextPane& p = *pw.pane;
    TextEngine& e = p.Engine();
    const int32_t lineH = e.LineHeight(0);
    const int32_t shown = p.TextRect().height() / lineH;  // whole lines in view
    EXPECT_EQ(p.TopLine(), 0);
    EXPECT_EQ(p.LastTopLine(), 50 - shown);
    EXPECT_EQ(p.GetScrollBar().GetMaxValue(), 50 - shown);
    // Selecting line 30 brings it to the bottom; the text's top then lies on a line's top.
    e.SetSelection(e.GetLineRange(30).start, e.GetLineRange(30).start);
    p.ScrollSelectionIntoView(false);
    EXPECT_EQ(p.TopLine(), 30 - shown + 1);
    EXPECT_EQ(e.GetDestRect().top, p.TextRect().top - e.LineTop(p.TopLine()));
    // Line 5, above: it comes to the top.
    e.SetSelection(e.GetLineRange(5).start, e.GetLineRange(5).start);
    p.ScrollSelectionIntoView(false);
    EXPECT_EQ(p.TopLine(), 5);
    // A line already in view: no movement.
    e.SetSelection(e.GetLineRange(8).start, e.GetLineRange(8).start);
    p.ScrollSelectionIntoView(false);
    EXPECT_EQ(p.TopLine(), 5);
    // A selection taller than the view scrolls so that its start is at the top.
    e.SetSelection(e.GetLineRange(20).start, e.GetLineRange(45).start);
    p.ScrollSelectionIntoView(true);
    EXPECT_EQ(p.TopLine(), 20);
    // An end right after a return counts on the line that the return ends.
    p.ScrollToLine(0);
    e.SetSelection(e.GetLineRange(2).start, e.GetLineRange(shown).start);
    p.ScrollSelectionIntoView(true);
    EXPECT_EQ(p.TopLine(), 0);
    // The wheel and the scroll bar's arrows move whole lines, within the range.
    p.WheelSelf(Point{20, 20}, -3, 0);
    EXPECT_EQ(p.TopLine(), 3);
    p.GetScrollBar().SimulateHotSpotClick(ui::ScrollBar::kUpArrow);
    EXPECT_EQ(p.TopLine(), 2);
    p.WheelSelf(Point{20, 20}, -1000, 0);
    EXPECT_EQ(p.TopLine(), p.LastTopLine());
    // A page down puts the last whole line at the top; a page up brings the top line to the bottom.
    p.ScrollToLine(0);
    p.GetScrollBar().SimulateHotSpotClick(ui::ScrollBar::kPageDown);
    EXPECT_EQ(p.TopLine(), shown - 1);
    p.GetScrollBar().SimulateHotSpotClick(ui::ScrollBar::kPageUp);
    EXPECT_EQ(p.TopLine(), 0);
}

TEST(TextPane, TheEmptyLastLineCanBeScrolledTo) {
    PaneWindow pw(NumberedLines(30, true));
    TextPane& p = *pw.pane;
    TextEngine& e = p.Engine();
    EXPECT_EQ(p.LastLine(), 30);
    EXPECT_EQ(p.LineOfOffset(e.GetTextLength()), 30);
    e.SetSelection(kTextEnd, kTextEnd);
    p.ScrollSelectionIntoView(false);
    const CaretPoint c = e.GetPoint(e.GetTextLength());
    EXPECT_LE(c.where.v + c.lineHeight, p.TextRect().bottom);
    EXPECT_GE(c.where.v, p.TextRect().top);
    EXPECT_EQ(p.TopLine(), p.LastTopLine());
}

TEST(TextPane, KeysCommandsAndTheTarget) {
    PaneWindow pw(NumberedLines(40, false));
    TextPane& p = *pw.pane;
    TextEngine& e = p.Engine();
    ASSERT_TRUE(p.IsTarget());
    EXPECT_TRUE(e.IsActive());
    // Typing at the end scrolls the caret into view.
    e.SetSelection(kTextEnd, kTextEnd);
    EXPECT_TRUE(p.HandleKeyPress(Char('!')));
    EXPECT_EQ(e.GetText().back(), '!');
    EXPECT_EQ(p.TopLine(), p.LastTopLine());
    // Command keys go on up the chain; command with an arrow stays in the text.
    const std::string before = e.GetText();
    p.HandleKeyPress(Char('z', ui::mod::Command));
    EXPECT_EQ(e.GetText(), before);
    EXPECT_TRUE(p.HandleKeyPress(KeyCode(ui::key::Up, ui::mod::Command)));
    EXPECT_EQ(e.GetSelection(), (Range{0, 0}));
    EXPECT_EQ(p.TopLine(), 0);
    // The Undo item names the action, and Redo after an undo.
    ui::CommandStatus st;
    p.FindCommandStatus(ui::cmd::Undo, st);
    EXPECT_TRUE(st.enabled);
    EXPECT_EQ(st.name, "Undo Typing");
    p.ObeyCommand(ui::cmd::Undo, nullptr);
    ui::CommandStatus st2;
    p.FindCommandStatus(ui::cmd::Undo, st2);
    EXPECT_EQ(st2.name, "Redo Typing");
    EXPECT_EQ(e.GetText().back(), '9');
    // Cut and Clear need a selection; Select All selects everything.
    ui::CommandStatus cut;
    p.FindCommandStatus(ui::cmd::Cut, cut);
    EXPECT_FALSE(cut.enabled);
    p.ObeyCommand(ui::cmd::SelectAll, nullptr);
    EXPECT_EQ(e.GetSelection().length(), e.GetTextLength());
    ui::CommandStatus cut2;
    p.FindCommandStatus(ui::cmd::Cut, cut2);
    EXPECT_TRUE(cut2.enabled);
    e.FeatureFlag(Feature::ReadOnly, FlagAction::On);
    ui::CommandStatus cut3;
    p.FindCommandStatus(ui::cmd::Cut, cut3);
    EXPECT_FALSE(cut3.enabled);
}

class Offer : public ui::DropOffer {
public:
    std::optional<std::string> text, styled;
    bool HasText() const override { return text.has_value(); }
    std::optional<std::string> Text() const override { return text; }
    bool HasData(const std::string& t) const override {
        return t == ui::kStyledTextMimeType && styled;
    }
    std::optional<std::string> Data(const std::string& t) const override {
        return HasData(t) ? styled : std::nullopt;
    }
};

TEST(TextPane, DropsAndReadOnly) {
    PaneWindow pw("one two");
    TextPane& p = *pw.pane;
    TextEngine& e = p.Engine();
    Offer o;
    Scrap s = Scrap::FromPlainText("BOLD");
    s.runs.push_back(Scrap::Run{0, Style{1, gfx::face::bold, 12, gfx::kBlack}});
    o.styled = s.Encode();
    o.text = "plain";
    const CaretPoint c = e.GetPoint(3);
    o.where = Point{c.where.h + 1, c.where.v + 2};
    EXPECT_TRUE(p.DragOverSelf(o));
    EXPECT_TRUE(p.DropSelf(o));
    // The styled form wins over the text; the pane keeps blanks between words.
    EXPECT_EQ(e.GetText(), "one BOLD two");
    EXPECT_EQ(e.GetRunInfo(5).style.face, gfx::face::bold);
    // Without the styled form, the text.
    Offer plain;
    plain.text = "x\ny";
    plain.where = o.where;
    EXPECT_TRUE(p.DropSelf(plain));
    EXPECT_EQ(e.GetText(), "one x\ry BOLD two");
    // A read-only pane takes no drop.
    e.FeatureFlag(Feature::ReadOnly, FlagAction::On);
    EXPECT_FALSE(p.DragOverSelf(plain));
    EXPECT_FALSE(p.DropSelf(plain));
    EXPECT_EQ(e.GetText(), "one x\ry BOLD two");
}

TEST(TextPane, ImageEqualsTheRecordedDrawing) {
    PaneWindow pw("Equations\rrate = k1 * A\rA' = -rate\r", 120);
    TextPane& p = *pw.pane;
    p.Engine().SetSelection(10, 14);
    p.Engine().SetStyle(style_mode::face, Style{1, gfx::face::bold, 12, gfx::kBlack});
    const gfx::Image* shown = p.GetImage();
    ASSERT_NE(shown, nullptr);
    gfx::Image replay = gfx::Render(p.RecordDrawing());
    EXPECT_TRUE(replay == *shown);
}

}  // namespace
}  // namespace tolvane::text
