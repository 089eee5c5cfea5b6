// What the user does: keys, clicks, the clipboard, and dragging text out and dropping it in.
#include <algorithm>

#include "platform/text/engine.h"
#include "platform/text/text_internal.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"

namespace tolvane::text {

namespace {

// The drag that is going on, when it started in one of our instances: a drop into the same
// instance moves the text instead of copying it.
struct OwnDrag {
    // The instance the drag started in; null when no drag of ours is in progress. start_drag sets
    // it only for the duration of TrackDrag, and Drop compares it with `this` to tell a move from
    // a copy.
    const TextEngine* source = nullptr;
    // The selection at the moment the drag started, which is the text that a move removes.
    Range range;
} g_drag;

// Only blank and tab count: a carriage return is not a space here, so word_at treats a return
// separately from a run of blanks.
bool is_space(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---- Words, paragraphs, intelligent cut and paste

int32_t TextEngine::word_start(int32_t offset) const {
    // Skips any non-word bytes to the left, then the word before them. In "ab  cd" from offset 4
    // (just before 'c'), the first loop steps back over the two blanks to 2, and the second steps
    // over "ab" to 0.
    int32_t i = std::clamp(offset, 0, GetTextLength());
    while (i > 0 && !is_word_byte(GetChar(i - 1))) --i;
    while (i > 0 && is_word_byte(GetChar(i - 1))) --i;
    return i;
}

// Mirrors word_start to the right. In "ab  cd" from offset 2, the first loop skips the blanks to
// 4, and the second skips "cd" to 6.
int32_t TextEngine::word_end(int32_t offset) const {
    const int32_t len = GetTextLength();
    int32_t i = std::clamp(offset, 0, len);
    while (i < len && !is_word_byte(GetChar(i))) ++i;
    while (i < len && is_word_byte(GetChar(i))) ++i;
    return i;
}

// Returns the run of word bytes around the offset, or the run of blanks and tabs, or the single
// other byte that sits there.
Range TextEngine::word_at(int32_t offset) const {
    const int32_t len = GetTextLength();
    // In "cat\rdog" at offset 3 (the return), the byte before is 't', so the offset moves back to
    // 2 and the result is {0,3}, the word "cat".
    offset = std::clamp(offset, 0, len);
    // Past the end of a line's last word, the word before.
    if ((offset == len || GetChar(offset) == kReturn) && offset > 0 &&
        is_word_byte(GetChar(offset - 1)))
        --offset;
    // Reached with an empty text, or at the end after a non-word byte: the result is an empty
    // range at the end.
    if (offset >= len) return Range{len, len};
    const uint8_t c = GetChar(offset);
    // The range starts as the one byte at the offset, so punctuation, and a return at offset 0,
    // select just that byte.
    int32_t a = offset, b = offset + 1;
    if (is_word_byte(c)) {
        while (a > 0 && is_word_byte(GetChar(a - 1))) --a;
        while (b < len && is_word_byte(GetChar(b))) ++b;
    } else if (is_space(c)) {
        while (a > 0 && is_space(GetChar(a - 1))) --a;
        while (b < len && is_space(GetChar(b))) ++b;
    } else if (c == kReturn && offset > 0) {
        // A click past the end of a paragraph selects nothing.
        return Range{offset, offset};
    }
    return Range{a, b};
}

// Scans back to just after the previous return, and forward through the next return. In "ab\rcd",
// offset 1 gives {0,3} and offset 4 gives {3,5}.
Range TextEngine::paragraph_at(int32_t offset) const {
    const int32_t len = GetTextLength();
    offset = std::clamp(offset, 0, len);
    int32_t a = offset;
    while (a > 0 && GetChar(a - 1) != kReturn) --a;
    int32_t b = offset;
    while (b < len && GetChar(b) != kReturn) ++b;
    // The paragraph's own return is included, so removing a triple-click selection takes the whole
    // paragraph and its break.
    if (b < len) ++b;
    return Range{a, b};
}

// Widens a range by one blank when it covers whole words, so cutting them leaves single spacing.
// The range must lie within the text.
Range TextEngine::smart_cut_range(Range r) const {
    const int32_t len = GetTextLength();
    // Empty ranges, and ranges that start or end with a blank or tab, are returned unchanged.
    if (r.empty() || is_space(GetChar(r.start)) || is_space(GetChar(r.end - 1))) return r;
    const bool wordStart = r.start == 0 || !is_word_byte(GetChar(r.start - 1));
    const bool wordEnd = r.end == len || !is_word_byte(GetChar(r.end));
    // Both ends must sit on word boundaries; a range that splits a word is left as it is.
    if (!wordStart || !wordEnd) return r;
    const bool blankBefore = r.start > 0 && GetChar(r.start - 1) == ' ';
    const bool blankAfter = r.end < len && GetChar(r.end) == ' ';
    // The blank after is taken at the text start, after a blank or after a return; otherwise the
    // blank before is taken. In "the big dog", {4,7} ("big") becomes {4,8}, leaving "the dog";
    // {8,11} ("dog") has no blank after, so it becomes {7,11}, leaving "the big".
    if (blankAfter && (r.start == 0 || blankBefore || GetChar(r.start - 1) == kReturn))
        ++r.end;
    else if (blankBefore)
        --r.start;
    return r;
}

// Puts a blank before the scrap when its first byte is a word byte that would join a word byte
// before `a`, and a blank after when its last byte would join a word byte at `b`. Pasting "dog" at
// 3 in "catfish" gives " dog ".
Scrap TextEngine::smart_spaced(const Scrap& in, int32_t a, int32_t b) const {
    // An empty scrap goes back unchanged, which also keeps front() and back() below valid.
    if (in.empty()) return in;
    Scrap s = in;
    s.Normalize();
    const int32_t len = GetTextLength();
    if (is_word_byte(static_cast<uint8_t>(s.text.front())) && a > 0 &&
        is_word_byte(GetChar(a - 1))) {
        Scrap blank;
        blank.text = " ";
        // The leading blank gets a copy of the scrap's first run, so it takes that run's style.
        if (!s.runs.empty()) blank.runs.push_back(s.runs.front());
        blank.Append(s);
        s = std::move(blank);
    }
    if (is_word_byte(static_cast<uint8_t>(s.text.back())) && b < len && is_word_byte(GetChar(b))) {
        Scrap blank;
        blank.text = " ";
        // The trailing blank takes the style of the scrap's last run.
        if (!s.runs.empty()) blank.runs.push_back(Scrap::Run{0, s.runs.back().style});
        s.Append(blank);
    }
    return s;
}

// ---- Keys

void TextEngine::move_caret(int32_t to, bool extend, bool atLineEnd) {
    // Every caret move ends a typing run, so the next typed character opens a new undo action
    // instead of merging into the old one. With `extend`, selAnchor_ stays put and only the free
    // end moves.
    typingOpen_ = false;
    if (extend)
        set_sel(selAnchor_, to, atLineEnd);
    else
        set_sel(to, to, atLineEnd);
    caretOn_ = active_;
    caretReset_ = true;
    invalidate_caret();
    if (IsOn(Feature::AutoScroll)) SelView();
}

// Returns the offset `by` lines away at the goal column, and sets atLineEnd when that offset is
// the end of a wrapped line, so the caret is drawn there and not at the start of the next line.
int32_t TextEngine::vertical_move(int32_t by, bool& atLineEnd) {
    ensure_layout();
    const Range sel = GetSelection();
    // Without extending, a selection moves from its start (up) or its end (down).
    int32_t from = selFree_;
    bool fromEnd = selAtLineEnd_;
    // goalX_ below zero means no vertical move is under way. The first Up or Down fixes the goal
    // from the caret's x, relative to dest_.left so that scrolling does not change it, and Key's
    // keep_goal carries it through later moves.
    if (!sel.empty() && goalX_ < 0) {
        from = by < 0 ? sel.start : sel.end;
        fromEnd = false;
    }
    const CaretPoint c = caret_point(from, fromEnd);
    if (goalX_ < 0) goalX_ = c.where.h - dest_.left;
    const int32_t line = LineAtHeight(c.where.v - dest_.top);
    const int32_t target = line + by;
    atLineEnd = false;
    // Moving above the first line goes to offset 0; moving past the last line goes to the end of
    // the text.
    if (target < 0) return 0;
    if (target >= static_cast<int32_t>(lines_.size())) return GetTextLength();
    const int32_t off = offset_in_line(target, goalX_);
    atLineEnd = off == line_end(target) && soft_line_end(target);
    return off;
}

// Returns true when the key was handled; false leaves the key to the caller.
bool TextEngine::Key(const ui::KeyPress& k) {
    const bool shift = (k.modifiers & ui::mod::Shift) != 0;
    const bool command = (k.modifiers & ui::mod::Command) != 0;
    const bool option = (k.modifiers & ui::mod::Option) != 0;
    const Range sel = GetSelection();
    const int32_t len = GetTextLength();
    // Saves goalX_ around the call and puts it back, so the column fixed by vertical_move outlives
    // anything the call changes.
    auto keep_goal = [&](auto f) {
        int32_t goal = goalX_;
        f();
        goalX_ = goal;
    };
    switch (k.keyCode) {
    case ui::key::Left:
        // Horizontal moves drop the goal column. Command or Option moves by words; without Shift,
        // a selection collapses to its start; otherwise the caret moves one byte, never below 0.
        goalX_ = -1;
        if (command || option)
            move_caret(word_start(selFree_), shift);
        else if (!shift && !sel.empty())
            move_caret(sel.start, false);
        else
            move_caret(std::max(0, selFree_ - 1), shift);
        return true;
    case ui::key::Right:
        goalX_ = -1;
        if (command || option)
            move_caret(word_end(selFree_), shift);
        else if (!shift && !sel.empty())
            move_caret(sel.end, false);
        else
            move_caret(std::min(len, selFree_ + 1), shift);
        return true;
    case ui::key::Up:
    case ui::key::Down: {
        const int32_t by = k.keyCode == ui::key::Up ? -1 : 1;
        if (command) {
            goalX_ = -1;
            move_caret(by < 0 ? 0 : len, shift);
            return true;
        }
        bool atEnd;
        const int32_t to = vertical_move(by, atEnd);
        keep_goal([&] { move_caret(to, shift, atEnd); });
        return true;
    }
    case ui::key::PageUp:
    case ui::key::PageDown: {
        // By as many lines as the view shows, less one.
        ensure_layout();
        const int32_t shown =
            LineAtHeight(view_.bottom - dest_.top) - LineAtHeight(view_.top - dest_.top);
        const int32_t by = std::max(1, shown - 1) * (k.keyCode == ui::key::PageUp ? -1 : 1);
        bool atEnd;
        const int32_t to = vertical_move(by, atEnd);
        keep_goal([&] { move_caret(to, shift, atEnd); });
        return true;
    }
    case ui::key::Home:
    case ui::key::End: {
        goalX_ = -1;
        const bool home = k.keyCode == ui::key::Home;
        if (command) {
            move_caret(home ? 0 : len, shift);
            return true;
        }
        // Home and End act on the line the caret is drawn on, so a caret at the end of a wrapped
        // line counts as on the upper line.
        const CaretPoint c = caret_point(selFree_, selAtLineEnd_);
        const int32_t line = LineAtHeight(c.where.v - dest_.top);
        const Range r{lines_[static_cast<size_t>(line)].start, line_end(line)};
        if (home) {
            move_caret(r.start, shift);
        } else if (r.end > r.start && GetChar(r.end - 1) == kReturn) {
            move_caret(r.end - 1, shift);
        } else {
            move_caret(r.end, shift, soft_line_end(line));
        }
        return true;
    }
    case ui::key::Backspace:
    case ui::key::ForwardDelete:
        // Command and Option deletions are not handled here.
        if (command || option) return false;
        goalX_ = -1;
        delete_char(k.keyCode == ui::key::ForwardDelete);
        return true;
    default: break;
    }
    // Anything left is typed text; Command, Option or Control makes it unhandled.
    if (command || option || (k.modifiers & ui::mod::Control)) return false;
    uint8_t c = k.charCode;
    if (c == 3) c = kReturn;  // Enter
    // Control bytes other than return and tab are refused.
    if (c != kReturn && c != '\t' && (c < 0x20 || c == 0x7F)) return false;
    goalX_ = -1;
    type_char(c);
    return true;
}

void TextEngine::type_char(uint8_t c) {
    if (IsOn(Feature::ReadOnly)) {
        ui::Beep();
        return;
    }
    const Range sel = GetSelection();
    Scrap s;
    s.text.assign(1, static_cast<char>(c));
    s.runs.push_back(Scrap::Run{0, insertion_style()});
    // A key merges into the latest undo edit only when undo is on, that action is an unfinished
    // typing action, no group is open, the selection is empty and the caret is where the last
    // keystroke left it.
    const bool merge = typingOpen_ && sel.empty() && sel.start == typingCaret_ && undo_ &&
                       undo_->kind == action::typing && !undo_->undone && groupDepth_ == 0 &&
                       IsOn(Feature::Undo) && !undo_->edits.empty();
    Action* act = nullptr;
    // A merged keystroke adds to the recorded inserted text, and act stays null.
    if (merge)
        undo_->edits.back().inserted.Append(s);
    else
        act = open_action(action::typing);
    replace(sel.start, sel.end, s, act, false);
    // The caret goes just after the new character.
    set_sel(sel.start + 1, sel.start + 1);
    typing_done(act);
}

void TextEngine::typing_done(Action* act) {
    // typingCaret_ records where the next key must land to merge. The action's selection and
    // version after the edit are updated on each keystroke, so undoing and redoing restore the
    // state after the latest one.
    finish_action(act);
    typingOpen_ = true;
    typingCaret_ = selFree_;
    if (undo_ && undo_->kind == action::typing && groupDepth_ == 0) {
        undo_->selAfter = GetSelection();
        undo_->versionAfter = version_;
    }
    caretOn_ = active_;
    caretReset_ = true;
    if (IsOn(Feature::AutoScroll)) SelView();
}

void TextEngine::delete_char(bool forward) {
    if (IsOn(Feature::ReadOnly)) {
        ui::Beep();
        return;
    }
    const Range sel = GetSelection();
    const int32_t len = GetTextLength();
    Range r = sel;
    if (r.empty()) {
        // At the start (Backspace) or end (Forward Delete) of the text, nothing happens.
        if (forward ? r.end >= len : r.start <= 0) return;
        if (forward)
            ++r.end;
        else
            --r.start;
    }
    const bool merge = typingOpen_ && sel.empty() && sel.start == typingCaret_ && undo_ &&
                       undo_->kind == action::typing && !undo_->undone && groupDepth_ == 0 &&
                       IsOn(Feature::Undo) && !undo_->edits.empty();
    Action* act = nullptr;
    // Forward delete appends to the edit's removed text. Backspace right after typing takes the
    // last typed byte off the inserted text. Otherwise the deleted byte goes in front of the
    // removed text and the edit's start moves back: after typing "ab", three Backspaces give "a",
    // then "", then one removed byte.
    if (merge) {
        Edit& e = undo_->edits.back();
        if (forward) {
            e.removed.Append(CopyRange(r.start, r.end));
        } else if (e.inserted.length() > 0) {
            e.inserted.Truncate(e.inserted.length() - 1);
        } else {
            Scrap before = CopyRange(r.start, r.end);
            before.Append(e.removed);
            e.removed = std::move(before);
            e.at = r.start;
        }
    } else {
        act = open_action(action::typing);
    }
    replace(r.start, r.end, Scrap{}, act, false);
    // Every deletion leaves an empty selection at the start of the removed range.
    set_sel(r.start, r.start);
    typing_done(act);
}

// ---- Clicks

EmbeddedObject* TextEngine::object_at_point(Point p, int32_t* offset) {
    // Returns the object whose box holds the point and writes its offset; boxes rise from the
    // line's baseline by the object's height.
    ensure_layout();
    const int32_t line = LineAtHeight(p.v - dest_.top);
    const Line& L = lines_[static_cast<size_t>(line)];
    // LineAtHeight clamps to a line, so points above or below that line's band hit nothing.
    if (p.v < dest_.top + L.top || p.v >= dest_.top + L.top + L.height) return nullptr;
    for (const Piece& piece : pieces(line)) {
        if (piece.kind != Piece::Object || piece.object == nullptr) continue;
        const int32_t baseline = dest_.top + L.top + L.ascent;
        // With a baseline at 50 and an object 20 high and 30 wide at piece x 10, dest left 0, the
        // box is top 50-20=30, left 10, bottom 50, right 10+30=40.
        const Rect box{baseline - piece.object->size_.v, dest_.left + piece.x, baseline,
                       dest_.left + piece.x + piece.object->size_.h};
        if (box.contains(p)) {
            *offset = piece.from;
            return piece.object;
        }
    }
    return nullptr;
}

void TextEngine::Click(Point where, uint16_t modifiers, int clickCount, uint32_t when) {
    // The order matters: an object under the point first, then a drag of the current selection,
    // then ordinary selection tracking.
    ensure_layout();
    typingOpen_ = false;
    goalX_ = -1;
    const bool shift = (modifiers & ui::mod::Shift) != 0;
    caretOn_ = active_;
    caretReset_ = true;

    int32_t objOffset = -1;
    if (!shift) {
        if (EmbeddedObject* obj = object_at_point(where, &objOffset)) {
            // A click on an object selects its one-byte mark before the handler runs.
            set_sel(objOffset, objOffset + 1);
            if (auto* f = handler(obj->type(), &ObjectHandlers::click)) {
                const uint16_t mods =
                    static_cast<uint16_t>(modifiers | (clickCount == 2 ? kDoubleClickModifier : 0));
                if ((*f)(where, mods, when, *obj)) return;
            }
            // A single click followed by a mouse move drags the object; otherwise the object stays
            // selected.
            if (clickCount == 1 && host_ != nullptr && IsOn(Feature::DragAndDrop) &&
                host_->WaitMouseMoved(where)) {
                start_drag(where);
                return;
            }
            return;
        }
    }
    const Range sel = GetSelection();
    // A single click inside the highlight may start a drag; WaitMouseMoved decides whether the
    // mouse moved before release.
    if (clickCount == 1 && !shift && !sel.empty() && IsOn(Feature::DragAndDrop) &&
        host_ != nullptr && GetHiliteRgn(sel.start, sel.end).contains(where)) {
        if (host_->WaitMouseMoved(where)) {
            start_drag(where);
            return;
        }
        // Released without moving: a plain click.
        const int32_t off = GetOffset(where);
        const int32_t line = LineAtHeight(where.v - dest_.top);
        move_caret(off, false, off == line_end(line) && soft_line_end(line));
        return;
    }
    track_selection(where, modifiers, clickCount);
}

void TextEngine::track_selection(Point start, uint16_t modifiers, int clickCount) {
    const bool shift = (modifiers & ui::mod::Shift) != 0;
    // One click tracks by bytes, two by words, three by paragraphs; more clicks count as three.
    const int unit = std::clamp(clickCount, 1, 3);
    auto hit = [&](Point p, bool& atEnd) {
        const int32_t off = GetOffset(p);
        const int32_t line = LineAtHeight(p.v - dest_.top);
        // Points above the destination never set atEnd.
        atEnd = off == line_end(line) && soft_line_end(line) && p.v >= dest_.top;
        return off;
    };
    // Words and lines: those of the character under the point.
    auto unit_range_at = [&](Point p, int32_t off) {
        if (unit == 1) return Range{off, off};
        const int32_t line = LineAtHeight(p.v - dest_.top);
        int32_t under = off;
        // GetOffset gives the nearest boundary, which may lie right of the point; then the byte
        // under the point is the one before. With bytes 6 wide, a click at x 10 in "dog" gives
        // offset 2, x_of 12 > 10, so the byte under it is 'o' at 1.
        if (under > lines_[static_cast<size_t>(line)].start && dest_.left + x_of(line, under) > p.h)
            --under;
        return unit == 2 ? word_at(under) : paragraph_at(under);
    };
    auto unit_range = [&](int32_t off) {
        if (unit == 2) return word_at(off);
        if (unit == 3) return paragraph_at(off);
        return Range{off, off};
    };
    bool atEnd;
    const int32_t off = hit(start, atEnd);
    // The part that stays selected while the mouse moves.
    Range anchor = unit_range_at(start, off);
    if (shift) {
        // Shift extends the selection from its anchor end.
        anchor = unit == 1 ? Range{selAnchor_, selAnchor_} : unit_range(selAnchor_);
    }
    auto select_to = [&](Point p, int32_t to, bool toEnd) {
        const Range r = unit_range_at(p, to);
        // Going before the anchor, the selection is anchored at the anchor's end with its free end
        // at the earlier start; going after, it is anchored at the anchor's start; inside, it is
        // the anchor itself.
        if (to < anchor.start || (r.start < anchor.start))
            set_sel(anchor.end, std::min(r.start, anchor.start));
        else if (r.end > anchor.end || to > anchor.end)
            set_sel(anchor.start, std::max(r.end, anchor.end), unit == 1 && toEnd);
        else
            set_sel(anchor.start, anchor.end, unit == 1 && toEnd);
    };
    if (shift)
        select_to(start, off, atEnd);
    else
        set_sel(anchor.start, anchor.end, unit == 1 && atEnd);
    // Without a host there is no mouse to follow, so the first selection stands.
    if (host_ == nullptr) return;
    Point p = start;
    for (;;) {
        const bool down = host_->TrackMouse(p);
        // A click loop that returns false stops tracking while the button is still down.
        if (down && clickLoop_ && !clickLoop_()) break;
        // A release at the start point ends tracking without hitting again; otherwise the release
        // point is applied before leaving.
        if (p == start && !down) break;
        const int32_t to = hit(p, atEnd);
        select_to(p, to, atEnd);
        if (!down) break;
    }
}

// ---- Clipboard

std::string TextEngine::plain_text(const Scrap& s) const {
    std::string out;
    // Returns become '\n', and each object mark becomes the plain text its handler gives, or
    // nothing. The index k only moves forward, so the walk relies on s.objects being in offset
    // order.
    out.reserve(s.text.size());
    size_t k = 0;
    for (int32_t i = 0; i < s.length(); ++i) {
        const char c = s.text[static_cast<size_t>(i)];
        if (c == kReturn) {
            out.push_back('\n');
        } else if (c == kObjectMark) {
            while (k < s.objects.size() && s.objects[k].offset < i) ++k;
            if (k < s.objects.size() && s.objects[k].offset == i) {
                const Scrap::Object& o = s.objects[k];
                if (auto* f = handler(o.type, &ObjectHandlers::plainText)) {
                    // A temporary object wraps the scrap's data so the handler can read it.
                    EmbeddedObject tmp(const_cast<TextEngine*>(this), o.type, o.data, o.size, i);
                    out += (*f)(tmp);
                }
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool TextEngine::Copy() {
    const Range sel = GetSelection();
    // An empty selection leaves the clipboard as it was.
    if (sel.empty()) return false;
    const Scrap s = CopyRange(sel.start, sel.end);
    ui::Clipboard::Get().PutTextAndData(plain_text(s), ui::kStyledTextMimeType, s.Encode());
    return true;
}

bool TextEngine::Cut() {
    Range sel = GetSelection();
    if (sel.empty() || IsOn(Feature::ReadOnly)) return false;
    // The clipboard gets the selection as selected, before any widening, so it never holds the
    // extra blank.
    Copy();
    if (IsOn(Feature::IntelligentCutPaste)) sel = smart_cut_range(sel);
    Action* act = open_action(action::cut);
    replace(sel.start, sel.end, Scrap{}, act, false);
    set_sel(sel.start, sel.start);
    finish_action(act);
    if (IsOn(Feature::AutoScroll)) SelView();
    return true;
}

bool TextEngine::Clear() {
    if (GetSelection().empty() || IsOn(Feature::ReadOnly)) return false;
    Delete();
    if (IsOn(Feature::AutoScroll)) SelView();
    return true;
}

bool TextEngine::TakesPictures() const {
    // Pictures are taken only when a draw handler is registered for them.
    return handler(kPictureObject, &ObjectHandlers::draw) != nullptr;
}

bool TextEngine::CanPaste() const {
    if (IsOn(Feature::ReadOnly)) return false;
    ui::Clipboard& cb = ui::Clipboard::Get();
    // Checks the same three sources that Paste tries, in the same order.
    return cb.GetData(ui::kStyledTextMimeType).has_value() || cb.GetText().has_value() ||
           (TakesPictures() && cb.HasPicture());
}

bool TextEngine::Paste() {
    if (IsOn(Feature::ReadOnly)) return false;
    ui::Clipboard& cb = ui::Clipboard::Get();
    std::optional<Scrap> s;
    // Styled data comes first, then plain text, then a picture.
    if (auto data = cb.GetData(ui::kStyledTextMimeType)) s = Scrap::Decode(*data);
    if (!s)
        if (auto text = cb.GetText()) s = Scrap::FromPlainText(*text);
    if (!s && TakesPictures() && cb.HasPicture()) {
        std::optional<gfx::Picture> p = cb.GetPicture();
        if (!p) {
            // Offered, but damaged or past the image limits.
            ui::Beep();
            return false;
        }
        s = Scrap::FromPicture(*p);
    }
    if (!s) return false;
    s->Normalize();
    screen_objects(*s);
    const Range sel = GetSelection();
    Scrap ins = IsOn(Feature::IntelligentCutPaste) ? smart_spaced(*s, sel.start, sel.end) : *s;
    Action* act = open_action(action::paste);
    replace(sel.start, sel.end, ins, act, false);
    // The caret goes after all the inserted text, including blanks that smart_spaced added.
    set_sel(sel.start + ins.length(), sel.start + ins.length());
    finish_action(act);
    if (IsOn(Feature::AutoScroll)) SelView();
    return true;
}

// ---- Drag and drop

bool TextEngine::start_drag(Point /*where*/) {
    // The supplier captures its own copies of the scrap and plain text, so what is dragged does
    // not follow later changes to the selection.
    const Range sel = GetSelection();
    if (sel.empty()) return false;
    const Scrap s = CopyRange(sel.start, sel.end);
    const Rect outline = GetHiliteRgn(sel.start, sel.end).bounds();
    const std::string plain = plain_text(s);
    g_drag = OwnDrag{this, sel};
    ui::DragSupplier supply = [s, plain](ui::DragFlavor) {
        ui::DragData d;
        d.text = plain;
        d.styled = s.Encode();
        return d;
    };
    // Both callers in Click reach this only with host_ set.
    const int result = host_->TrackDrag(outline, supply);
    g_drag = OwnDrag{};
    return result == ui::kDragDropped;
}

bool TextEngine::DragOver(Point where) {
    if (IsOn(Feature::ReadOnly) || !IsOn(Feature::DragAndDrop)) return false;
    const int32_t off = GetOffset(where);
    // dropOffset_ of -1 means no drop marker is shown; lines are redrawn only when the offset
    // changes, the old line first.
    if (off != dropOffset_) {
        if (dropOffset_ >= 0) invalidate(line_rect(line_of(dropOffset_)));
        dropOffset_ = off;
        invalidate(line_rect(line_of(dropOffset_)));
    }
    return true;
}

void TextEngine::DragLeave() {
    if (dropOffset_ < 0) return;
    invalidate(line_rect(line_of(dropOffset_)));
    dropOffset_ = -1;
}

bool TextEngine::Drop(Point where, const Scrap& scrap, bool copy) {
    // The drop marker is cleared first, even when the drop is refused.
    DragLeave();
    if (IsOn(Feature::ReadOnly) || !IsOn(Feature::DragAndDrop)) return false;
    int32_t off = GetOffset(where);
    const bool fromSelf = g_drag.source == this;
    Scrap moved = scrap;
    moved.Normalize();
    screen_objects(moved);
    // A drag from this instance takes its text from the engine's own range rather than from the
    // given scrap.
    if (fromSelf) {
        const Range src = g_drag.range;
        // Dropped back onto itself: nothing changes.
        if (off >= src.start && off <= src.end) return false;
        moved = CopyRange(src.start, src.end);
    }
    if (moved.empty()) return false;
    Action* act = open_action(action::drag);
    if (fromSelf && !copy) {
        Range del =
            IsOn(Feature::IntelligentCutPaste) ? smart_cut_range(g_drag.range) : g_drag.range;
        replace(del.start, del.end, Scrap{}, act, false);
        // Removing text before the drop point shifts that point left: a source widened to {2,6}
        // with a drop at 10 moves the drop to 6.
        if (off > del.start) off -= del.length();
        // The source is gone: a second drop of the same drag copies.
        g_drag.source = nullptr;
    }
    Scrap ins = IsOn(Feature::IntelligentCutPaste) ? smart_spaced(moved, off, off) : moved;
    // lead is 1 when smart_spaced put a blank in front, so the new selection covers only the moved
    // text: "dog" inserted at 4 as " dog " is selected as {5,8}.
    const int32_t lead = ins.length() > moved.length() && ins.text.front() == ' ' &&
                                 (moved.empty() || moved.text.front() != ' ')
                             ? 1
                             : 0;
    replace(off, off, ins, act, false);
    set_sel(off + lead, off + lead + moved.length());
    finish_action(act);
    if (IsOn(Feature::AutoScroll)) SelView();
    return true;
}

}  // namespace tolvane::text
