/*
 * Lays out a plain text in lines and pages for printing, then draws one page at a time. countPages
 * splits the text at each carriage return or line feed and wraps every paragraph with wrap. It
 * then asks page_tops for the page breaks and caches the lines, the page tops, the line height and
 * the ascent. printPage reads only that cache, so countPages must run first with the same area and
 * scale; printCleanup drops the cache.
 */
#include "app/plain_text_pages.h"

#include <algorithm>

#include "app/numfmt.h"
#include "app/printout.h"

namespace tolvane {

namespace {

// The lines of one paragraph [from, to) of `s` that fit `width` pixels.
void wrap(const std::string& s, std::size_t from, std::size_t to, int32_t width, const gfx::TextState& t,
          std::vector<PlainTextPages::Line>& out) {
    // An empty paragraph still makes one empty line, so blank lines keep their height and every
    // text yields at least one line.
    if (from == to) {
        out.push_back({from, to});
        return;
    }
    auto fits = [&](std::size_t a, std::size_t b) {
        while (b > a && s[b - 1] == ' ') --b;  // blanks at a line's end take no room
        return gfx::TextWidth(t, std::string_view(s).substr(a, b - a)) <= width;
    };
    std::size_t start = from;
    while (start < to) {
        // The longest run of whole words from start that fits.
        std::size_t end = start, next = start;
        while (next < to) {
            std::size_t word = next;
            while (word < to && s[word] == ' ') ++word;
            while (word < to && s[word] != ' ') ++word;
            if (!fits(start, word)) break;
            end = next = word;
        }
        // Taking at least one character makes the loop always advance; for example, a word wider
        // than the page is split into chunks that each fit, or into single characters.
        if (end == start) {
            // Not even one word fits: as many characters as fit, at least one.
            end = start + 1;
            while (end < to && s[end] != ' ' && fits(start, end + 1)) ++end;
        }
        while (end < to && s[end] == ' ') ++end;  // the blanks after a line stay on it
        out.push_back({start, end});
        start = end;
    }
}

}  // namespace

void PlainTextPages::set_text(std::string macRoman, int16_t font, int16_t size) {
    std::replace(macRoman.begin(), macRoman.end(), '\t', ' ');
    text_ = std::move(macRoman);
    font_ = font;
    size_ = size;
}

gfx::TextState PlainTextPages::text_state(float scale) const {
    gfx::TextState t;
    t.font = font_;
    // The point size is scaled and never drops below 1; for example, 12 points at scale 0.5 gives
    // 6.
    t.size = std::max<int16_t>(1, fx2s(size_ * double(scale)));
    return t;
}

int PlainTextPages::countPages(const gfx::Rect& area, float scale) const {
    lines_.clear();
    tops_.clear();
    const gfx::TextState t = text_state(scale);
    const gfx::FontInfo fi = gfx::FontMetrics(t);
    ascent_ = fi.ascent;
    lineHeight_ = std::max(1, fi.ascent + fi.descent + fi.leading);
    std::size_t from = 0;
    for (;;) {
        // A carriage-return and line-feed pair counts as two breaks, so it leaves an empty line
        // between them.
        std::size_t to = text_.find_first_of("\r\n", from);
        if (to == std::string::npos) to = text_.size();
        wrap(text_, from, to, std::max(1, area.width()), t, lines_);
        if (to == text_.size()) break;
        from = to + 1;
    }
    const auto n = static_cast<int32_t>(lines_.size());
    const int32_t h = lineHeight_;
    // page_tops asks for the line under y. Line i starts i*h below the top, and the clamp puts any
    // y past the text on the last line; n is at least 1 because wrap always adds a line.
    tops_ = page_tops(area.top, area.bottom, [&](int32_t y) {
        const int32_t i = std::clamp((y - area.top) / h, 0, n - 1);
        return LineSpan{area.top + i * h, h};
    });
    // The tops hold one entry more than there are pages, because each page ends at the next page's
    // top.
    return static_cast<int>(tops_.size()) - 1;
}

void PlainTextPages::printPage(gfx::Port& port, const gfx::Rect& area, float scale, int page) {
    if (page < 0 || page + 1 >= static_cast<int>(tops_.size())) return;
    const int32_t top = tops_[static_cast<std::size_t>(page)];
    const int32_t bottom = tops_[static_cast<std::size_t>(page) + 1];
    gfx::PortState saved(port);
    // The clip is as tall as the page, so a line that starts above the page's bottom but reaches
    // past it is cut off.
    gfx::Region clip(gfx::Rect{area.top, area.left, area.top + (bottom - top), area.right});
    clip.intersect(port.GetClip());
    port.SetClip(clip);
    port.SetTextState(text_state(scale));
    port.RGBForeColor(gfx::kBlack);
    const std::size_t first = static_cast<std::size_t>(std::max(0, (top - area.top) / lineHeight_));
    for (std::size_t i = first; i < lines_.size(); ++i) {
        const int32_t y = area.top + static_cast<int32_t>(i) * lineHeight_;
        if (y >= bottom) break;
        std::string_view s = std::string_view(text_).substr(lines_[i].start, lines_[i].end - lines_[i].start);
        // Each page's lines are shifted up by the page top's distance, so every page begins at
        // area.top, with the baseline one ascent below the line's top.
        port.MoveTo(area.left, area.top + (y - top) + ascent_);
        port.DrawString(s);
    }
}

void PlainTextPages::printCleanup() {
    lines_.clear();
    tops_.clear();
}

}  // namespace tolvane
