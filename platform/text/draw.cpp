// Drawing: each line is erased, its part of the selection painted, its text and objects drawn; the
// caret and a drop caret go on top. Nothing is drawn by inverting, so a line drawn alone looks
// exactly as the same line drawn with all the others.
#include <algorithm>

#include "platform/text/engine.h"
#include "platform/text/text_internal.h"

namespace tolvane::text {

namespace {

constexpr RGBColor kHilite{0xB5B5, 0xD5D5, 0xFFFF};
constexpr RGBColor kInactiveHilite{0xDCDC, 0xDCDC, 0xDCDC};
constexpr RGBColor kDropCaret{0x7070, 0x7070, 0x7070};
constexpr RGBColor kObjectFrame{0x9999, 0x9999, 0x9999};

}  // namespace

// Clipped to the view; with no host or with redraw inhibited nothing is queued.
void TextEngine::invalidate(const Rect& r) {
    if (host_ == nullptr || IsOn(Feature::InhibitRedraw)) return;
    Rect v = r.intersect(view_);
    if (!v.empty()) host_->InvalidateText(v);
}

void TextEngine::invalidate_from_line(int32_t line, bool toBottom) {
    Rect r = line_rect(line);
    // Used when a change moves every later line, so the area below the line down to the view's
    // bottom is redrawn too.
    if (toBottom) r.bottom = std::max(r.bottom, view_.bottom);
    invalidate(r);
}

void TextEngine::invalidate_caret() {
    if (host_ == nullptr || IsOn(Feature::InhibitRedraw)) return;
    // While lines wait to be laid out the caret's position cannot be computed, so the whole view
    // is redrawn.
    if (layoutDirty_) {
        invalidate(view_);
        return;
    }
    const CaretPoint c = caret_point(selFree_, selAtLineEnd_);
    // The full width of the view over the caret's line height, wide enough for a caret that moved
    // within the line.
    invalidate(Rect{c.where.v, view_.left, c.where.v + c.lineHeight, view_.right});
}

void TextEngine::Update(gfx::Port& port, const gfx::Region* area) {
    if (IsOn(Feature::InhibitRedraw)) return;
    ensure_layout();
    gfx::PortState saved(port);
    // The area drawn is the view, within the requested area when one is given, within the port's
    // own clip.
    gfx::Region clip(view_);
    if (area != nullptr) clip.intersect(*area);
    clip.intersect(port.GetClip());
    if (clip.empty()) return;
    port.SetClip(clip);
    const Rect bounds = clip.bounds();
    const Range sel = GetSelection();
    // A selection is painted only for an active engine, or for an inactive one when OutlineHilite
    // is on.
    const bool hilite = !sel.empty() && (active_ || IsOn(Feature::OutlineHilite));

    // Above the first line and below the last, the background.
    if (dest_.top > bounds.top)
        port.EraseRect(
            Rect{bounds.top, view_.left, std::min(dest_.top, bounds.bottom), view_.right});
    // Heights are measured from dest_.top; bottom - 1 because a rectangle's bottom edge lies
    // outside it.
    const int32_t first = LineAtHeight(bounds.top - dest_.top);
    const int32_t last = LineAtHeight(bounds.bottom - 1 - dest_.top);
    for (int32_t line = first; line <= last; ++line) draw_line(port, line, sel, hilite);
    const int32_t textBottom = dest_.top + TextHeight();
    if (textBottom < bounds.bottom)
        port.EraseRect(
            Rect{std::max(textBottom, bounds.top), view_.left, bounds.bottom, view_.right});

    port.PenNormal();
    // The caret is one pixel wide and shows only for a collapsed selection in its blink's on
    // phase.
    if (active_ && caretOn_ && sel.empty()) {
        const CaretPoint c = caret_point(selFree_, selAtLineEnd_);
        port.RGBForeColor(gfx::kBlack);
        port.PaintRect(Rect{c.where.v, c.where.h, c.where.v + c.lineHeight, c.where.h + 1});
    }
    // A negative dropOffset_ means no drop caret; it is drawn two pixels wide whether or not the
    // engine is active.
    if (dropOffset_ >= 0) {
        const CaretPoint c = caret_point(dropOffset_, false);
        port.RGBForeColor(kDropCaret);
        port.PaintRect(Rect{c.where.v, c.where.h, c.where.v + c.lineHeight, c.where.h + 2});
    }
}

void TextEngine::draw_line(gfx::Port& port, int32_t line, const Range& sel, bool hilite) {
    const Line L = lines_[static_cast<size_t>(line)];
    const Rect band{dest_.top + L.top, view_.left, dest_.top + L.top + L.height, view_.right};
    // Erasing first lets the highlight paint over plain background, so a line redrawn alone looks
    // the same as in a full redraw.
    port.EraseRect(band);
    int32_t x0, x1;
    if (hilite && hilite_span(line, sel, x0, x1)) {
        port.PenNormal();
        port.RGBForeColor(active_ ? kHilite : kInactiveHilite);
        port.PaintRect(Rect{band.top, dest_.left + x0, band.bottom, dest_.left + x1});
    }
    const int32_t baseline = band.top + L.ascent;
    const Rect clipBounds = port.GetClip().bounds();
    int32_t shownRun = -1;
    for (const Piece& p : pieces(line)) {
        const int32_t left = dest_.left + p.x;
        // The loop stops at the first piece starting past the clip's right edge, treating later
        // pieces as lying further right.
        if (left >= clipBounds.right) break;
        if (left + p.width <= clipBounds.left) continue;
        if (p.kind == Piece::Text) {
            // Text state and colour are set only when the run changes between pieces.
            if (p.run != shownRun) {
                const Style& st =
                    styles_[static_cast<size_t>(runs_[static_cast<size_t>(p.run)].style)];
                port.SetTextState(text_state_of(st));
                port.RGBForeColor(st.color);
                shownRun = p.run;
            }
            port.MoveTo(left, baseline);
            port.DrawString(std::string_view(text_).substr(static_cast<size_t>(p.from),
                                                           static_cast<size_t>(p.to - p.from)));
        } else if (p.kind == Piece::Object && p.object != nullptr) {
            EmbeddedObject& o = *p.object;
            // The object's box stands on the baseline.
            const Rect box{baseline - o.size_.v, left, baseline, left + o.size_.h};
            gfx::PortState objState(port);
            port.PenNormal();
            port.MoveTo(box.left, box.top);
            if (auto* f = handler(o.type(), &ObjectHandlers::draw)) {
                (*f)(port, box, o);
            } else {
                port.RGBForeColor(kObjectFrame);
                port.FrameRect(box);
            }
            // A handler may have changed the port's text state, so the next text piece sets its
            // style again.
            shownRun = -1;
        }
    }
}

void TextEngine::Idle(uint32_t now) {
    if (!active_ || !GetSelection().empty()) return;
    // After a selection change or activation the caret shows at once and its blink timer restarts.
    if (caretReset_) {
        caretReset_ = false;
        caretTick_ = now;
        if (!caretOn_) {
            caretOn_ = true;
            invalidate_caret();
        }
        return;
    }
    // Unsigned subtraction gives the right interval even when the tick counter wraps.
    if (now - caretTick_ < kCaretTicks) return;
    caretTick_ = now;
    caretOn_ = !caretOn_;
    invalidate_caret();
}

void TextEngine::Activate() {
    if (active_) return;
    active_ = true;
    caretOn_ = true;
    caretReset_ = true;
    invalidate(view_);
}

void TextEngine::Deactivate() {
    if (!active_) return;
    active_ = false;
    caretOn_ = false;
    typingOpen_ = false;
    invalidate(view_);
}

}  // namespace tolvane::text
