/*
 * Hosts a TextEngine in a framed pane with a vertical scroll bar, scrolls only by whole lines, and
 * passes keys, commands, clicks, drags and drops on to the engine. topLine_ is the line at the top
 * of the text rect, and lastTop_ is the highest top line that still shows the last line.
 * apply_top_line moves the engine's destination rect so topLine_ sits at the text top, and
 * UpdateScrollRange recomputes both after any change of text or size. Every user edit ends in
 * AfterUserEdit, which updates the range and then scrolls the caret into view. The engine is
 * active and idling only while the pane is both active and the target.
 */
#include "platform/text/text_pane.h"

#include <algorithm>

#include "platform/ui/cursor.h"
#include "platform/ui/drag.h"
#include "platform/ui/window.h"

namespace tolvane::text {

namespace {

// The scroll bar's value message (the pane hears no other broadcaster).
constexpr ui::MessageT kScrollValue = 1;
// Colour of the one-pixel frame while the pane is active; the lighter one below is used otherwise.
constexpr RGBColor kFrameColor{0x9999, 0x9999, 0x9999};
constexpr RGBColor kInactiveFrameColor{0xC8C8, 0xC8C8, 0xC8C8};

// Each name starts with a space so it can follow "Undo" or "Redo", as in "Redo Cut"; an unknown
// kind leaves the bare verb.
const char* action_name(ActionKind k) {
    switch (k) {
    case action::typing: return " Typing";
    case action::cut: return " Cut";
    case action::paste: return " Paste";
    case action::clear: return " Clear";
    case action::drag: return " Drag";
    case action::style_change: return " Style Change";
    default: return "";
    }
}

}  // namespace

// The engine's view and destination rects both start as the text rect. UpdateScrollRange runs last
// because it reads the engine's lines and sets the scroll bar, so both must exist.
TextPane::TextPane(ui::View* super, ui::Commander* superCommander, ui::PaneIDT id,
                   const Rect& frame, uint32_t features)
    : ui::View(super, id, frame), ui::Commander(superCommander) {
    drawsSelf_ = true;
    SetBackColor(gfx::kWhite);
    const Rect text = TextRect();
    engine_ = std::make_unique<TextEngine>(text, text, features);
    engine_->SetHost(this);
    engine_->SetRefCon(this);
    engine_->SetClickLoop([this] { return click_loop(); });
    scrollBar_ = new ui::ScrollBar(this, 0, ScrollBarRect(), kScrollValue, 0, 0, 0, true);
    scrollBar_->AddListener(this);
    SetAcceptsDrops(true);
    UpdateScrollRange();
}

TextPane::~TextPane() {
    // The engine's objects are released while the pane is still whole.
    engine_.reset();
}

// Inset by kMargin on top, left and bottom; on the right the text stops kMargin - 1 pixels short
// of the scroll bar's left edge, f.right - 1 - kScrollBarWidth.
Rect TextPane::TextRect() const {
    const Rect f = GetLocalFrame();
    return Rect{f.top + kMargin, f.left + kMargin, f.bottom - kMargin,
                f.right - 1 - kScrollBarWidth - (kMargin - 1)};
}

// Lies inside the one-pixel frame on the top, bottom and right sides.
Rect TextPane::ScrollBarRect() const {
    const Rect f = GetLocalFrame();
    return Rect{f.top + 1, f.right - 1 - kScrollBarWidth, f.bottom - 1, f.right - 1};
}

void TextPane::place_parts() {
    const Rect sb = ScrollBarRect();
    scrollBar_->PlaceInSuperAt(sb.left, sb.top);
    scrollBar_->ResizeFrameTo(sb.width(), sb.height());
    const Rect text = TextRect();
    engine_->SetViewRect(text);
    // The destination keeps its top, and with it the current scroll, while its left, right and
    // height follow the new text rect.
    Rect dest = engine_->GetDestRect();
    engine_->SetDestRect(Rect{dest.top, text.left, dest.top + text.height(), text.right});
}

void TextPane::ResizeFrameBy(int32_t dw, int32_t dh) {
    // Parts are placed before the range is recomputed, so the range is measured with the new text
    // rect.
    ui::View::ResizeFrameBy(dw, dh);
    place_parts();
    UpdateScrollRange();
    Refresh();
}

// ---- Whole-line scrolling

int32_t TextPane::LastLine() {
    const TextEngine& e = *engine_;
    const int32_t n = engine_->CountLines();
    // Text ending in a return has an empty line after it where the caret can stand; this pane
    // numbers it n, one past the engine's n lines.
    return e.GetTextLength() > 0 && e.GetText().back() == kReturn ? n : n - 1;
}

int32_t TextPane::LineOfOffset(int32_t offset) {
    TextEngine& e = *engine_;
    // The end of a text that ends in a return lies on that empty last line, numbered CountLines()
    // here.
    if (offset >= e.GetTextLength() && e.GetTextLength() > 0 && e.GetText().back() == kReturn)
        return e.CountLines();
    return e.OffsetToLine(offset);
}

int32_t TextPane::TopLineShowingAtBottom(int32_t line) {
    TextEngine& e = *engine_;
    const int32_t y = e.LineTop(line) + e.LineHeight(line) - TextRect().height();
    if (y <= 0) return 0;
    int32_t t = e.LineAtHeight(y);
    if (e.LineTop(t) < y) ++t;
    // A line taller than the rect yields itself, so at least its top shows.
    return std::min(t, line);
}

void TextPane::apply_top_line() {
    TextEngine& e = *engine_;
    const Rect text = TextRect();
    // Line tops are measured from the destination top, so this destination top puts topLine_'s top
    // on the text rect's top.
    const int32_t wantTop = text.top - e.LineTop(topLine_);
    const Rect dest = e.GetDestRect();
    if (dest.top != wantTop || dest.left != text.left)
        e.Scroll(text.left - dest.left, wantTop - dest.top);
    scrollBar_->SetValueQuietly(topLine_);
}

void TextPane::UpdateScrollRange() {
    const int32_t last = LastLine();
    // The text may have shrunk below the current top.
    if (topLine_ > last) topLine_ = last;
    lastTop_ = TopLineShowingAtBottom(last);
    scrollBar_->SetMinValue(0);
    // The maximum also covers topLine_, so a top past lastTop_ stays put instead of jumping.
    scrollBar_->SetMaxValue(std::max(lastTop_, topLine_));
    // A page is the number of lines from the top to the line at the bottom edge, at least 1.
    scrollBar_->SetPageSize(std::max(
        1, engine_->LineAtHeight(engine_->LineTop(topLine_) + TextRect().height()) - topLine_));
    apply_top_line();
}

void TextPane::ScrollToLine(int32_t line) {
    // A negative lastTop_ clamps to 0; asking for the current top changes nothing and draws
    // nothing.
    line = std::clamp(line, 0, std::max(lastTop_, 0));
    if (line == topLine_) return;
    topLine_ = line;
    apply_top_line();
    Refresh();
}

void TextPane::ScrollSelectionIntoView(bool whole) {
    TextEngine& e = *engine_;
    const Range sel = e.GetSelection();
    int32_t s, last;
    // With whole, both the start line and the line of the end must show; otherwise only the line
    // of GetSelFree's offset is considered.
    if (whole) {
        s = LineOfOffset(sel.start);
        // An end right after a return belongs to the line that the return ends.
        int32_t end = sel.end;
        if (end > sel.start && e.GetChar(end - 1) == kReturn) --end;
        last = LineOfOffset(end);
    } else {
        s = last = LineOfOffset(e.GetSelFree());
    }
    const int32_t c = s - topLine_;  // how far the start lies below the top
    const int32_t d =
        TopLineShowingAtBottom(last) - topLine_;  // the scroll that shows the end at the bottom
    // The shift never goes farther than bringing the start to the top or the end to the bottom.
    // Start above the top: c of -1 and d of -4 bring the start to the top, while c of -5 and d of
    // -2 only bring the end to the bottom. Start below: scroll down only if the end is below (d >
    // 0). A selection past both edges stays put.
    int32_t shift = 0;
    if (c < 0)
        shift = d >= 0 ? 0 : std::max(c, d);
    else if (c > 0)
        shift = d <= 0 ? 0 : std::min(c, d);
    if (shift != 0) {
        topLine_ += shift;
        // The bar's range is widened in case the new top lies past lastTop_.
        scrollBar_->SetMaxValue(std::max(lastTop_, topLine_));
        apply_top_line();
        Refresh();
    }
}

void TextPane::ListenToMessage(ui::MessageT message, void* param) {
    if (message == ui::msg::ScrollAction) {
        auto* a = static_cast<ui::ScrollAction*>(param);
        switch (a->part) {
        case ui::ScrollBar::kUpArrow: ScrollToLine(topLine_ - 1); break;
        case ui::ScrollBar::kDownArrow: ScrollToLine(topLine_ + 1); break;
        // A page: the top line comes to the bottom, or the last whole line to the top.
        case ui::ScrollBar::kPageUp: ScrollToLine(TopLineShowingAtBottom(topLine_)); break;
        case ui::ScrollBar::kPageDown: {
            const int32_t bottom =
                engine_->LineAtHeight(engine_->LineTop(topLine_) + TextRect().height()) - 1;
            // Taking at least topLine_ + 1 keeps paging moving when one line fills the whole view.
            ScrollToLine(std::max(topLine_ + 1, bottom));
            break;
        }
        default: break;
        }
    } else if (message == kScrollValue && param != nullptr) {
        // The thumb was moved; param points at the new value, a line number.
        ScrollToLine(*static_cast<int32_t*>(param));
    }
}

bool TextPane::WheelSelf(Point, int32_t lines, uint16_t) {
    // A positive count moves toward the start of the text; the wheel event is always taken.
    ScrollToLine(topLine_ - lines);
    return true;
}

// ---- Drawing and activity

void TextPane::DrawSelf(gfx::Port& port) {
    const Rect f = GetLocalFrame();
    // The pane is erased and framed first, then the engine draws its text over that background.
    port.EraseRect(f);
    port.PenNormal();
    port.RGBForeColor(IsActive() ? kFrameColor : kInactiveFrameColor);
    port.FrameRect(f);
    engine_->Update(port);
}

// The whole pane is refreshed, whatever part of the text changed.
void TextPane::InvalidateText(const Rect&) { Refresh(); }

void TextPane::update_activity() {
    // Being active without being the target, or the reverse, turns the engine off and stops
    // idling; each of the four hooks below reruns this check.
    const bool on = IsActive() && IsOnDuty();
    if (on) {
        engine_->Activate();
        StartIdling();
    } else {
        engine_->Deactivate();
        StopIdling();
    }
}

void TextPane::ActivateSelf() { update_activity(); }
void TextPane::DeactivateSelf() { update_activity(); }
void TextPane::BeTarget() { update_activity(); }
void TextPane::DontBeTarget() { update_activity(); }

void TextPane::SpendTime() {
    // Idling stops once the engine is inactive, whatever made it so.
    if (!engine_->IsActive()) {
        StopIdling();
        return;
    }
    engine_->Idle(ui::TickCount());
}

// ---- Keys and commands

void TextPane::AfterUserEdit() {
    UpdateScrollRange();
    ScrollSelectionIntoView(false);
}

bool TextPane::HandleKeyPress(const ui::KeyPress& k) {
    const bool command = (k.modifiers & ui::mod::Command) != 0;
    const bool movement = k.keyCode == ui::key::Left || k.keyCode == ui::key::Right ||
                          k.keyCode == ui::key::Up || k.keyCode == ui::key::Down ||
                          k.keyCode == ui::key::Home || k.keyCode == ui::key::End;
    // Command with an arrow, Home or End goes to the engine as movement; other Command keys go up
    // the commander chain, as do keys the engine does not take.
    if (command && !movement) return ui::Commander::HandleKeyPress(k);
    if (engine_->Key(k)) {
        AfterUserEdit();
        return true;
    }
    return ui::Commander::HandleKeyPress(k);
}

bool TextPane::ObeyCommand(ui::CommandT command, void* param) {
    TextEngine& e = *engine_;
    bool done = true;
    switch (command) {
    case ui::cmd::Undo: e.Undo(); break;
    case ui::cmd::Cut: e.Cut(); break;
    case ui::cmd::Copy: e.Copy(); break;
    case ui::cmd::Paste: e.Paste(); break;
    case ui::cmd::Clear: e.Clear(); break;
    // kTextEnd as the end selects through the end of the text.
    case ui::cmd::SelectAll: e.SetSelection(0, kTextEnd); break;
    default: done = false; break;
    }
    if (!done) return ui::Commander::ObeyCommand(command, param);
    // Copy changes neither text nor selection, so no scrolling follows it.
    if (command != ui::cmd::Copy) AfterUserEdit();
    return true;
}

void TextPane::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    TextEngine& e = *engine_;
    // Copying stays enabled in a read-only text; cutting and clearing do not.
    const bool readOnly = e.IsOn(Feature::ReadOnly);
    const bool hasSel = !e.GetSelection().empty();
    switch (command) {
    case ui::cmd::Undo: {
        bool redo = false;
        const ActionKind k = e.GetUndoInfo(redo);
        status.enabled = k != action::none;
        // Gives names such as "Undo Typing" or "Redo Paste"; with nothing to undo the item reads
        // just "Undo" and is disabled.
        status.name = std::string(redo ? "Redo" : "Undo") + action_name(k);
        return;
    }
    case ui::cmd::Cut:
    case ui::cmd::Clear: status.enabled = hasSel && !readOnly; return;
    case ui::cmd::Copy: status.enabled = hasSel; return;
    case ui::cmd::Paste: status.enabled = e.CanPaste(); return;
    case ui::cmd::SelectAll: status.enabled = e.GetTextLength() > 0; return;
    default: ui::Commander::FindCommandStatus(command, status);
    }
}

// ---- Mouse

void TextPane::ClickSelf(const ui::MouseDown& m) {
    // A click first makes the pane the target.
    if (!IsOnDuty()) SwitchTarget(this);
    const Rect text = TextRect();
    // Clicks in the margins go to the nearest text.
    if (m.where.h >= ScrollBarRect().left) return;
    // Clicks from the scroll bar's left edge rightward are ignored here; only the horizontal
    // position is clamped into the text's columns, and the vertical one goes to the engine
    // unchanged.
    Point p{std::clamp(m.where.h, text.left, text.right - 1), m.where.v};
    engine_->Click(p, m.modifiers, m.clickCount, ui::TickCount());
    // A click can move the selection, so the scroll range and caret visibility are updated.
    AfterUserEdit();
}

// Installed as the engine's click loop: while the mouse is held above or below the text rect, each
// call scrolls one line, so a drag selection can reach past what is shown. It always returns true.
bool TextPane::click_loop() {
    const Point p = ui::GetMouse(*this);
    const Rect text = TextRect();
    if (p.v < text.top)
        ScrollToLine(topLine_ - 1);
    else if (p.v >= text.bottom)
        ScrollToLine(topLine_ + 1);
    return true;
}

bool TextPane::TrackMouse(Point& where) {
    // where is updated even when the button is already up, so the caller still gets the release
    // point.
    const bool down = ui::StillDown();
    where = ui::GetMouse(*this);
    return down;
}

bool TextPane::WaitMouseMoved(Point start) {
    return ui::DragService::Get().WaitMouseMoved(*this, start);
}

int TextPane::TrackDrag(const Rect& outline, ui::DragSupplier supply) {
    // Converts the outline from pane coordinates by the window's content origin and the pane's
    // place in the window; with no window it is passed unchanged.
    Rect global = outline;
    if (ui::WindowPane* w = GetWindow()) {
        const Rect content = w->GetContentBounds();
        const Rect inWindow = GetFrameInWindow();
        global = outline.offset(content.left + inWindow.left, content.top + inWindow.top);
    }
    return ui::DragService::Get().TrackDrag(*this, ui::DragFlavor::StyledText, global,
                                            std::move(supply));
}

void TextPane::AdjustMouseSelf(Point where, uint16_t) {
    if (!TextRect().contains(where)) {
        ui::SetCursor(ui::CursorShape::Arrow);
        return;
    }
    const Range sel = engine_->GetSelection();
    // Over a selection that can be dragged the cursor is an arrow, elsewhere in the text an
    // I-beam.
    const bool overSelection = !sel.empty() && engine_->IsOn(Feature::DragAndDrop) &&
                               engine_->GetHiliteRgn(sel.start, sel.end).contains(where);
    ui::SetCursor(overSelection ? ui::CursorShape::Arrow : ui::CursorShape::IBeam);
}

bool TextPane::DragOverSelf(const ui::DropOffer& offer) {
    // An offer is refused outright unless it holds plain text, this program's styled form, or a
    // picture the engine takes; otherwise the engine judges the spot.
    if (!offer.HasText() && !offer.HasData(ui::kStyledTextMimeType) &&
        !(engine_->TakesPictures() && offer.HasPicture()))
        return false;
    return engine_->DragOver(offer.where);
}

void TextPane::DragLeaveSelf() { engine_->DragLeave(); }

bool TextPane::DropSelf(const ui::DropOffer& offer) {
    // What is taken, as Paste takes it: our styled text, plain text, a picture.
    std::optional<Scrap> s;
    // Styled data that fails to decode falls back to the offer's plain text, then to a picture.
    if (auto data = offer.Data(ui::kStyledTextMimeType)) s = Scrap::Decode(*data);
    if (!s)
        if (auto text = offer.Text()) s = Scrap::FromPlainText(*text);
    if (!s && engine_->TakesPictures())
        if (std::optional<gfx::Picture> p = offer.GetPicture()) s = Scrap::FromPicture(*p);
    if (!s) {
        // Nothing usable was offered, so the engine's drop feedback is cleared.
        engine_->DragLeave();
        return false;
    }
    // Holding Option or Command asks Drop to copy.
    const bool copy = (offer.modifiers & (ui::mod::Option | ui::mod::Command)) != 0;
    const bool changed = engine_->Drop(offer.where, *s, copy);
    if (changed) {
        // A drop that changed the text selects its window and makes the pane the target, so the
        // result can be edited at once.
        if (ui::WindowPane* w = GetWindow()) w->Select();
        SwitchTarget(this);
        AfterUserEdit();
    }
    return changed;
}

}  // namespace tolvane::text
