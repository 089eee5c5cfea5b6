// The pages of a plain text in one font and size, for the text windows until the styled editor
// prints itself: paragraphs end at carriage returns and wrap at blanks to the page width (a word
// wider than the page is cut), and pages break between lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/printable.h"

namespace tolvane {

class PlainTextPages : public Printable {
public:
    // The text (Mac Roman), its font family and size in points.
    void set_text(std::string macRoman, int16_t font, int16_t size);

    int countPages(const gfx::Rect& pageArea, float scale) const override;
    void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) override;
    void printCleanup() override;

    // The layout of the last countPages: lines as [start, end) of the text, and the page tops.
    struct Line {
        std::size_t start, end;
    };
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<int32_t>& tops() const { return tops_; }
    int32_t line_height() const { return lineHeight_; }

private:
    gfx::TextState text_state(float scale) const;

    std::string text_;
    int16_t font_ = 0, size_ = 12;
    // Laid out by countPages (a cache of the layout, hence mutable).
    mutable std::vector<Line> lines_;
    mutable std::vector<int32_t> tops_;
    mutable int32_t lineHeight_ = 0, ascent_ = 0;
};

}  // namespace tolvane
