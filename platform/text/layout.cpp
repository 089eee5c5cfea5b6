// Line layout and geometry: where lines break, where each offset lies, which offset a point hits.
//
// A line holds its characters from `start` to the next line's start. It ends after a carriage
// return, or where the next character would cross the destination's width: at the last blank or
// object before that point, or at that character when the line has no such place. Blanks and tabs
// never cross the width (they hang in the margin). Layout after an edit starts one line above the
// edit and stops at the first new line that starts where an old line did, past the edit: from there
// on the old lines stand, shifted.
#include <algorithm>
#include <map>
#include <tuple>

#include "platform/text/engine.h"
#include "platform/text/text_internal.h"

namespace tolvane::text {

bool is_word_byte(uint8_t c) {
    // The table is built once, on first use; each index is a byte.
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = true;
        for (int c = 'A'; c <= 'Z'; ++c)
            t[static_cast<size_t>(c)] = t[static_cast<size_t>(c + 32)] = true;
        t['_'] = true;
        // Mac Roman letters: the accented letters, ligatures and the Greek letters the set holds.
        for (int c = 0x80; c <= 0x9F; ++c) t[static_cast<size_t>(c)] = true;
        for (int c : {0xA7, 0xAE, 0xAF, 0xB5, 0xB9, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC4, 0xCB,
                      0xCC, 0xCD, 0xCE, 0xCF, 0xD8, 0xD9, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE8,
                      0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5})
            t[static_cast<size_t>(c)] = true;
        return t;
    }();
    return table[c];
}

gfx::TextState text_state_of(const Style& s) {
    gfx::TextState t;
    t.font = s.font;
    t.face = s.face;
    // A size below 1 is raised to 1, the same clamp metrics_of uses for its key.
    t.size = std::max<int16_t>(1, s.size);
    t.mode = gfx::mode::srcOr;
    return t;
}

const StyleMetrics& metrics_of(const Style& s) {
    // Keyed by what the font depends on; entries live as long as the program.
    using Key = std::tuple<int16_t, uint8_t, int16_t>;
    // std::map nodes do not move when entries are added, so returned references stay valid.
    static std::map<Key, StyleMetrics> cache;
    Key k{s.font, s.face, std::max<int16_t>(1, s.size)};
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    StyleMetrics m;
    const gfx::TextState t = text_state_of(s);
    m.advance = gfx::CharAdvances(t);
    const gfx::FontInfo fi = gfx::FontMetrics(t);
    m.ascent = fi.ascent;
    m.descent = fi.descent;
    m.leading = fi.leading;
    // The blank width is at least 1 because tab stops divide by it.
    m.blank = std::max(1, m.advance[' ']);
    // Characters that are never drawn take no room.
    m.advance[static_cast<uint8_t>(kReturn)] = 0;
    m.advance[static_cast<uint8_t>(kObjectMark)] = 0;
    m.advance[0] = 0;
    return cache.emplace(k, m).first->second;
}

// ---- Pieces of a line

std::vector<TextEngine::Piece> TextEngine::pieces(int32_t line) {
    // Splits a line into pieces, each a return, tab, object mark or stretch of text, with x
    // counted from the line's start.
    ensure_layout();
    std::vector<Piece> out;
    const Line& L = lines_[static_cast<size_t>(line)];
    const int32_t end = line_end(line);
    int32_t x = 0;
    int32_t ri = run_index(L.start);
    auto obj = std::lower_bound(objects_.begin(), objects_.end(), L.start,
                                [](const auto& o, int32_t off) { return o->offset_ < off; });
    int32_t i = L.start;
    while (i < end) {
        // Moves the run index forward to the run that holds i.
        while (ri + 1 < static_cast<int32_t>(runs_.size()) &&
               runs_[static_cast<size_t>(ri + 1)].start <= i)
            ++ri;
        const int32_t runEnd = ri + 1 < static_cast<int32_t>(runs_.size())
                                   ? runs_[static_cast<size_t>(ri + 1)].start
                                   : GetTextLength();
        const Style& st = styles_[static_cast<size_t>(runs_[static_cast<size_t>(ri)].style)];
        const StyleMetrics& m = metrics_of(st);
        const char c = text_[static_cast<size_t>(i)];
        Piece p;
        p.from = i;
        p.x = x;
        p.run = ri;
        if (c == kReturn) {
            p.kind = Piece::Return;
            p.to = i + 1;
        } else if (c == '\t') {
            // A tab reaches the next multiple of stop: with stop 32 at x 40, its width is
            // 64-40=24.
            const int32_t stop = kTabBlanks * m.blank;
            p.kind = Piece::Tab;
            p.to = i + 1;
            p.width = (x / stop + 1) * stop - x;
        } else if (c == kObjectMark) {
            while (obj != objects_.end() && (*obj)->offset_ < i) ++obj;
            p.kind = Piece::Object;
            p.to = i + 1;
            // An object mark with no matching object keeps a null object and zero width.
            if (obj != objects_.end() && (*obj)->offset_ == i) {
                p.object = obj->get();
                p.width = p.object->size_.h;
            }
        } else {
            p.kind = Piece::Text;
            int32_t j = i;
            int32_t w = 0;
            // A text piece ends at the line's end or its run's end, so one style's advances
            // measure all of it.
            const int32_t stopAt = std::min(end, runEnd);
            while (j < stopAt) {
                const char d = text_[static_cast<size_t>(j)];
                if (d == kReturn || d == '\t' || d == kObjectMark) break;
                w += m.advance[static_cast<uint8_t>(d)];
                ++j;
            }
            p.to = j;
            p.width = w;
        }
        x += p.width;
        out.push_back(p);
        i = p.to;
    }
    return out;
}

int32_t TextEngine::line_end(int32_t line) const {
    // The last line runs to the end of the text.
    return line + 1 < static_cast<int32_t>(lines_.size())
               ? lines_[static_cast<size_t>(line + 1)].start
               : GetTextLength();
}

// ---- Breaking lines

bool TextEngine::has_empty_last_line() const { return text_.empty() || text_.back() == kReturn; }

TextEngine::Line TextEngine::layout_line(int32_t start, int32_t& end) const {
    const int32_t len = GetTextLength();
    // With a width of at least 1, even a zero-width destination places one byte per line.
    const int32_t width = std::max(1, dest_.width());
    int32_t x = 0;
    int32_t i = start;
    int32_t breakAt = -1;  // the line may end here when a later character crosses the width
    int32_t ri = run_index(start);
    auto obj = std::lower_bound(objects_.begin(), objects_.end(), start,
                                [](const auto& o, int32_t off) { return o->offset_ < off; });
    const StyleMetrics* m = nullptr;
    int32_t mRun = -1;
    end = len;
    while (i < len) {
        while (ri + 1 < static_cast<int32_t>(runs_.size()) &&
               runs_[static_cast<size_t>(ri + 1)].start <= i)
            ++ri;
        // Metrics are looked up again only when the run changes.
        if (ri != mRun) {
            m = &metrics_of(styles_[static_cast<size_t>(runs_[static_cast<size_t>(ri)].style)]);
            mRun = ri;
        }
        const char c = text_[static_cast<size_t>(i)];
        if (c == kReturn) {
            end = i + 1;
            break;
        }
        // Blanks and tabs add width without a check, and a line may break after them.
        if (c == '\t' || c == ' ') {
            x += c == ' ' ? m->advance[' ']
                          : ((x / (kTabBlanks * m->blank)) + 1) * (kTabBlanks * m->blank) - x;
            ++i;
            breakAt = i;
            continue;
        }
        int32_t w;
        if (c == kObjectMark) {
            while (obj != objects_.end() && (*obj)->offset_ < i) ++obj;
            w = obj != objects_.end() && (*obj)->offset_ == i ? (*obj)->size_.h : 0;
            if (i > start) breakAt = i;  // a line may break before an object
        } else {
            w = m->advance[static_cast<uint8_t>(c)];
        }
        // The line's first byte always fits, so each line takes at least one byte and layout moves
        // on. With width 100 and bytes 20 wide, "aaa bbb" reaches x 100 after "aaa b"; the next
        // 'b' would cross, so the line ends at the break after the blank, at 4.
        if (x + w > width && i > start) {
            end = breakAt > start ? breakAt : i;
            break;
        }
        x += w;
        ++i;
        if (c == kObjectMark) breakAt = i;  // and after it
    }
    if (i >= len && end == len) end = len;
    // Height: the tallest font and object of the line's characters (an empty line takes the style
    // before it).
    Line L{start, 0, 0, 0};
    int32_t ascent = 0, descent = 0, leading = 0;
    // An empty line, found only at the text end, is measured by the byte before it.
    const int32_t from = start < end ? start : std::max(0, start - 1);
    const int32_t to = start < end ? end : std::min(len, from + 1);
    // With an empty text the first run's style is used, so runs_ must hold at least one run.
    if (from >= to) {
        const StyleMetrics& mm = metrics_of(styles_[static_cast<size_t>(runs_[0].style)]);
        ascent = mm.ascent, descent = mm.descent, leading = mm.leading;
    }
    // The first run is always measured; later runs count while they start before `to`.
    for (int32_t k = run_index(from); k < static_cast<int32_t>(runs_.size()); ++k) {
        const Run& r = runs_[static_cast<size_t>(k)];
        if (r.start >= to && k != run_index(from)) break;
        const StyleMetrics& mm = metrics_of(styles_[static_cast<size_t>(r.style)]);
        ascent = std::max(ascent, mm.ascent);
        descent = std::max(descent, mm.descent);
        leading = std::max(leading, mm.leading);
    }
    if (start < end) {
        // Objects stand on the baseline, so they can only raise the ascent.
        for (auto o = std::lower_bound(objects_.begin(), objects_.end(), start,
                                       [](const auto&x, int32_t off) { return x->offset_ < off; });
             o != objects_.end() && (*o)->offset_ < end; ++o)
            ascent = std::max(ascent, (*o)->size_.v);
    }
    L.ascent = ascent;
    // A height of at least 1 keeps each line's top below the one before, which LineAtHeight's
    // search relies on.
    L.height = std::max(1, ascent + descent + leading);
    return L;
}

void TextEngine::layout_all() {
    // Lines stack down from top 0. An empty last line follows a final return or an empty text, so
    // there is always at least one line.
    lines_.clear();
    const int32_t len = GetTextLength();
    int32_t y = 0, s = 0;
    while (s < len) {
        int32_t e;
        Line L = layout_line(s, e);
        L.top = y;
        y += L.height;
        lines_.push_back(L);
        s = e;
    }
    if (has_empty_last_line()) {
        int32_t e;
        Line L = layout_line(len, e);
        L.top = y;
        lines_.push_back(L);
    }
    layoutDirty_ = false;
}

void TextEngine::ensure_layout() {
    // Lays out again only when marked dirty, as SetDestRect does under InhibitRecalc.
    if (!layoutDirty_) return;
    layout_all();
    invalidate(view_);
}

void TextEngine::CalText() {
    // Lays out everything and redraws, whether or not layout was dirty.
    layout_all();
    invalidate(view_);
}

void TextEngine::relayout(int32_t pos, int32_t oldEnd, int32_t newEnd) {
    // Without usable old lines, the whole text is laid out again.
    if (layoutDirty_ || lines_.empty()) {
        layout_all();
        invalidate(view_);
        return;
    }
    const int32_t delta = newEnd - oldEnd;
    const int32_t len = GetTextLength();
    // The old line that held pos, and the one above it.
    auto it = std::upper_bound(lines_.begin(), lines_.end(), pos,
                               [](int32_t o, const Line& l) { return o < l.start; });
    // This is the old line holding pos; the step up below lets a shortened word join the line
    // above, since wrapping there depends on the text that follows.
    int32_t first = std::max<int32_t>(0, static_cast<int32_t>(it - lines_.begin()) - 1);
    if (first > 0) --first;
    const int32_t oldCount = static_cast<int32_t>(lines_.size());
    // Old lines that may take over again: those that started at or after the old end of the edit
    // (layout from a line's start depends only on the text from there on).
    int32_t j = first + 1;
    while (j < oldCount && lines_[static_cast<size_t>(j)].start < oldEnd) ++j;

    std::vector<Line> fresh;
    int32_t y = lines_[static_cast<size_t>(first)].top;
    int32_t s = lines_[static_cast<size_t>(first)].start;
    bool synced = false;
    while (s < len) {
        int32_t e;
        Line L = layout_line(s, e);
        L.top = y;
        y += L.height;
        fresh.push_back(L);
        s = e;
        while (j < oldCount && lines_[static_cast<size_t>(j)].start + delta < s) ++j;
        // When a new line starts where a shifted old line starts, layout from there would match
        // the old lines, so they are kept.
        if (s < len && j < oldCount && lines_[static_cast<size_t>(j)].start + delta == s) {
            synced = true;
            break;
        }
    }
    // With no match, layout ran to the end: the empty last line is added if needed, and no old
    // line is kept.
    if (!synced && has_empty_last_line()) {
        int32_t e;
        Line L = layout_line(len, e);
        L.top = y;
        fresh.push_back(L);
        y += L.height;
        j = oldCount;
    }
    if (!synced) j = oldCount;
    const int32_t oldTail = j < oldCount ? lines_[static_cast<size_t>(j)].top : 0;
    // The kept lines move by the difference between the new bottom and the old top of the first
    // kept line.
    const int32_t dy = synced ? y - oldTail : 0;
    // When the count, a height or the tail's position changed, everything from the first relaid
    // line down is redrawn; otherwise only the relaid lines are.
    const bool shapeChanged = !synced || dy != 0 || static_cast<int32_t>(fresh.size()) != j - first;
    std::vector<Line> out;
    out.reserve(static_cast<size_t>(first) + fresh.size() + static_cast<size_t>(oldCount - j));
    out.insert(out.end(), lines_.begin(), lines_.begin() + first);
    out.insert(out.end(), fresh.begin(), fresh.end());
    for (int32_t k = j; k < oldCount; ++k) {
        Line L = lines_[static_cast<size_t>(k)];
        L.start += delta;
        L.top += dy;
        out.push_back(L);
    }
    const int32_t lastFresh = first + static_cast<int32_t>(fresh.size()) - 1;
    lines_ = std::move(out);
    if (shapeChanged)
        invalidate_from_line(first, true);
    else
        invalidate(line_rect(first).unite(line_rect(std::max(first, lastFresh))));
}

// ---- Geometry

int32_t TextEngine::line_of(int32_t offset) {
    ensure_layout();
    // The last line whose start is at or before the offset: an offset at a line's start belongs to
    // that line.
    auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                               [](int32_t o, const Line& l) { return o < l.start; });
    return std::max<int32_t>(0, static_cast<int32_t>(it - lines_.begin()) - 1);
}

int32_t TextEngine::CountLines() {
    ensure_layout();
    const int32_t n = static_cast<int32_t>(lines_.size());
    // The empty line after a final return is not counted, but an empty text counts as one line:
    // "ab\r" counts 1.
    return text_.empty() ? 1 : (has_empty_last_line() ? n - 1 : n);
}

Range TextEngine::GetLineRange(int32_t line) {
    line = std::clamp(line, 0, CountLines() - 1);
    return Range{lines_[static_cast<size_t>(line)].start, line_end(line)};
}

int32_t TextEngine::OffsetToLine(int32_t offset) {
    offset = std::clamp(offset, 0, GetTextLength());
    // An offset on the uncounted empty last line maps to the last counted line.
    return std::min(line_of(offset), CountLines() - 1);
}

bool TextEngine::soft_line_end(int32_t line) {
    ensure_layout();
    // True only for a line that ends by wrapping rather than with a return; the last line never
    // does.
    if (line < 0 || line + 1 >= static_cast<int32_t>(lines_.size())) return false;
    const int32_t e = line_end(line);
    return e > lines_[static_cast<size_t>(line)].start &&
           text_[static_cast<size_t>(e - 1)] != kReturn;
}

int32_t TextEngine::x_of(int32_t line, int32_t offset) {
    // An offset at or before a piece's start gives that piece's x; inside a text piece the
    // advances are summed; inside any other piece it gives the piece's left; past all pieces, the
    // line's right end.
    int32_t x = 0;
    for (const Piece& p : pieces(line)) {
        if (offset <= p.from) return p.x;
        if (offset < p.to) {
            if (p.kind != Piece::Text) return p.x;
            const StyleMetrics& m =
                metrics_of(styles_[static_cast<size_t>(runs_[static_cast<size_t>(p.run)].style)]);
            int32_t w = p.x;
            for (int32_t k = p.from; k < offset; ++k)
                w += m.advance[static_cast<uint8_t>(text_[static_cast<size_t>(k)])];
            return w;
        }
        x = p.x + p.width;
    }
    return x;
}

int32_t TextEngine::offset_in_line(int32_t line, int32_t x) {
    const std::vector<Piece> ps = pieces(line);
    // The nearest boundary to x: a byte is chosen while x is left of its middle, odd widths
    // rounding up. A byte at 10, 7 wide, gives threshold 14: x 13 picks it, x 14 the next. A
    // return stops the search before it; past all pieces comes the line's end.
    for (const Piece& p : ps) {
        if (p.kind == Piece::Return) return p.from;
        if (p.kind != Piece::Text) {
            if (x < p.x + p.width / 2) return p.from;
            continue;
        }
        const StyleMetrics& m =
            metrics_of(styles_[static_cast<size_t>(runs_[static_cast<size_t>(p.run)].style)]);
        int32_t w = p.x;
        for (int32_t k = p.from; k < p.to; ++k) {
            const int32_t cw = m.advance[static_cast<uint8_t>(text_[static_cast<size_t>(k)])];
            if (x < w + cw / 2 + (cw & 1)) return k;
            w += cw;
        }
    }
    return line_end(line);
}

CaretPoint TextEngine::caret_point(int32_t offset, bool atLineEnd) {
    ensure_layout();
    offset = std::clamp(offset, 0, GetTextLength());
    int32_t line = line_of(offset);
    // A caret marked at a line end and placed at the start of a line after a wrap is drawn at the
    // end of the line above.
    if (atLineEnd && line > 0 && lines_[static_cast<size_t>(line)].start == offset &&
        soft_line_end(line - 1))
        --line;
    const Line& L = lines_[static_cast<size_t>(line)];
    int32_t x = x_of(line, offset);
    // Blanks that hang in the margin do not take the caret out of the destination.
    x = std::min(x, std::max(0, dest_.width() - 1));
    return CaretPoint{Point{dest_.left + x, dest_.top + L.top}, L.height};
}

CaretPoint TextEngine::GetPoint(int32_t offset) { return caret_point(offset, false); }

int32_t TextEngine::LineAtHeight(int32_t y) {
    ensure_layout();
    // y is relative to the destination's top; above the first line gives 0, below the last gives
    // the last.
    auto it = std::upper_bound(lines_.begin(), lines_.end(), y,
                               [](int32_t v, const Line& l) { return v < l.top; });
    return std::max<int32_t>(0, static_cast<int32_t>(it - lines_.begin()) - 1);
}

int32_t TextEngine::GetOffset(Point p) {
    ensure_layout();
    const int32_t y = p.v - dest_.top;
    if (y < 0) return offset_in_line(0, p.h - dest_.left);
    return offset_in_line(LineAtHeight(y), p.h - dest_.left);
}

int32_t TextEngine::TextHeight() {
    ensure_layout();
    // lines_ is never empty after layout, so back() always has a line.
    const Line& L = lines_.back();
    return L.top + L.height;
}

int32_t TextEngine::LineTop(int32_t line) {
    ensure_layout();
    line = std::clamp(line, 0, static_cast<int32_t>(lines_.size()) - 1);
    return lines_[static_cast<size_t>(line)].top;
}

int32_t TextEngine::LineHeight(int32_t line) {
    ensure_layout();
    line = std::clamp(line, 0, static_cast<int32_t>(lines_.size()) - 1);
    return lines_[static_cast<size_t>(line)].height;
}

Rect TextEngine::line_rect(int32_t line) {
    ensure_layout();
    line = std::clamp(line, 0, static_cast<int32_t>(lines_.size()) - 1);
    const Line& L = lines_[static_cast<size_t>(line)];
    // The rect spans the view's width, so redrawing covers blanks that hang in the margin.
    return Rect{dest_.top + L.top, view_.left, dest_.top + L.top + L.height, view_.right};
}

gfx::Region TextEngine::GetHiliteRgn(int32_t start, int32_t end) {
    ensure_layout();
    const int32_t len = GetTextLength();
    start = std::clamp(start, 0, len);
    end = std::clamp(end, 0, len);
    // Reversed bounds are swapped; each line adds one rectangle.
    if (end < start) std::swap(start, end);
    gfx::Region rgn;
    if (start == end) return rgn;
    const Range sel{start, end};
    for (int32_t line = line_of(start), lb = line_of(end); line <= lb; ++line) {
        int32_t x0, x1;
        if (!hilite_span(line, sel, x0, x1)) continue;
        const Line& L = lines_[static_cast<size_t>(line)];
        rgn.unite(Rect{dest_.top + L.top, dest_.left + x0, dest_.top + L.top + L.height,
                       dest_.left + x1});
    }
    return rgn;
}

bool TextEngine::hilite_span(int32_t line, const Range& sel, int32_t& x0, int32_t& x1) {
    if (sel.empty()) return false;
    const int32_t la = line_of(sel.start), lb = line_of(sel.end);
    if (line < la || line > lb) return false;
    // A selection that goes on past a line covers it to the destination's right edge.
    x0 = line == la ? x_of(line, sel.start) : 0;
    // A selection ending at a line's start gives x1 = 0 there, so that line gets no highlight.
    x1 = line == lb ? x_of(line, sel.end) : std::max(dest_.width(), x_of(line, line_end(line)));
    return x1 > x0;
}

void TextEngine::Scroll(int32_t dh, int32_t dv) {
    if (dh == 0 && dv == 0) return;
    // Lines keep tops relative to dest_, so scrolling needs no relayout.
    dest_ = dest_.offset(dh, dv);
    invalidate(view_);
}

void TextEngine::SelView() {
    const CaretPoint c = caret_point(selFree_, selAtLineEnd_);
    int32_t dv = 0, dh = 0;
    // Scrolls as little as brings the caret into view; when the line is taller than the view, its
    // top wins. View 0 to 100, caret at 120 with height 20: dv = max(-120, -40) = -40.
    if (c.where.v < view_.top)
        dv = view_.top - c.where.v;
    else if (c.where.v + c.lineHeight > view_.bottom)
        dv = std::max(view_.top - c.where.v, view_.bottom - (c.where.v + c.lineHeight));
    if (c.where.h < view_.left)
        dh = view_.left - c.where.h;
    else if (c.where.h >= view_.right)
        dh = view_.right - 1 - c.where.h;
    Scroll(dh, dv);
}

void TextEngine::SetDestRect(const Rect& r) {
    // Only a width change rewraps; a moved rect of the same width keeps its lines because their
    // tops are relative to dest_.
    const bool rewrap = r.width() != dest_.width();
    dest_ = r;
    if (rewrap) {
        if (IsOn(Feature::InhibitRecalc))
            layoutDirty_ = true;
        else
            layout_all();
    }
    invalidate(view_);
}

void TextEngine::SetViewRect(const Rect& r) {
    // The view only clips and drives redraws, so no layout is needed.
    view_ = r;
    invalidate(view_);
}

}  // namespace tolvane::text
