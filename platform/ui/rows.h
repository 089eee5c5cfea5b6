// Rows and columns of fixed-size panes, for laying out dialogs. A column hands out rows from the
// top of an area down (or one row at its bottom), each row `spacing` below the last; a row hands
// out boxes from its left end rightwards, `spacing` apart, or from its right end leftwards. Sizes
// are the panes' own: nothing stretches. A box may stand `dy` below its row's top, so that a label
// lines up with the text of the field beside it.
//
// A column also says where its rows end (Bottom), so that a dialog takes its height from its
// content: the column is opened at the top of the content without a bottom, the rows are laid out,
// the buttons' row last, and the content is as high as the column's bottom and the bottom margin.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/gfx/geometry.h"

namespace tolvane::ui {

class Row {
public:
    // The row from `left` to `right` whose top is `top`.
    Row(int32_t left, int32_t top, int32_t right, int32_t spacing)
        : left_(left), top_(top), right_(right), spacing_(spacing) {}

    // The next box, w × h, from the left; the box after it starts `spacing` to its right.
    gfx::Rect Next(int32_t w, int32_t h, int32_t dy = 0) {
        const gfx::Rect r = gfx::Rect::FromSize(left_, top_ + dy, w, h);
        left_ += w + spacing_;
        return r;
    }
    // The next box, w × h, from the right end; the one after it ends `spacing` to its left.
    gfx::Rect NextFromRight(int32_t w, int32_t h, int32_t dy = 0) {
        right_ -= w;
        const gfx::Rect r = gfx::Rect::FromSize(right_, top_ + dy, w, h);
        right_ -= spacing_;
        return r;
    }
    // What is left of the row between the boxes from the left and those from the right, h high.
    gfx::Rect Rest(int32_t h, int32_t dy = 0) const {
        return gfx::Rect::FromSize(left_, top_ + dy, right_ - left_, h);
    }
    // Leaves dx more before the next box from the left.
    void Space(int32_t dx) { left_ += dx; }

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }

private:
    int32_t left_, top_, right_, spacing_;
};

class Column {
public:
    // Rows inside `area` (the margins already taken off), `spacing` apart.
    Column(const gfx::Rect& area, int32_t spacing)
        : area_(area), top_(area.top), bottom_(area.top), spacing_(spacing) {}
    // Rows from `left` to `right`, the first at `top`, `spacing` apart, as many as the content
    // needs: a column without a bottom, for a content that takes its height from its rows. It has
    // no BottomRow and no Rest.
    Column(int32_t left, int32_t top, int32_t right, int32_t spacing)
        : Column(gfx::Rect{top, left, top, right}, spacing) {}

    // The next row, `height` high, with its boxes `rowSpacing` apart; the row after it starts
    // `spacing` below it.
    Row NextRow(int32_t height, int32_t rowSpacing = 0) {
        const Row r(area_.left, top_, area_.right, rowSpacing);
        bottom_ = std::max(bottom_, top_ + height);
        top_ += height + spacing_;
        return r;
    }
    // A row of its own for one box, w × h, at the left.
    gfx::Rect Next(int32_t w, int32_t h) { return NextRow(h).Next(w, h); }
    // What is left of the area below the rows.
    gfx::Rect Rest() const { return gfx::Rect{top_, area_.left, area_.bottom, area_.right}; }
    // The row `height` high at the bottom of the area, whatever rows came before it.
    Row BottomRow(int32_t height, int32_t rowSpacing = 0) const {
        return Row(area_.left, area_.bottom - height, area_.right, rowSpacing);
    }
    // Leaves dy more before the next row (less when negative).
    void Space(int32_t dy) { top_ += dy; }
    // Panes beside the column reach down to `bottom`: the next row starts `spacing` below them when
    // that is lower than where it would start, and the column's content reaches that far.
    void Below(int32_t bottom) {
        top_ = std::max(top_, bottom + spacing_);
        bottom_ = std::max(bottom_, bottom);
    }

    // Where the next row starts.
    int32_t Top() const { return top_; }
    // Where the lowest row handed out ends (the area's top before the first): the bottom of the
    // column's content. The row at the bottom of the area is not counted.
    int32_t Bottom() const { return bottom_; }
    // The height the rows took, from the area's top down to Bottom().
    int32_t Used() const { return bottom_ - area_.top; }
    const gfx::Rect& Area() const { return area_; }

private:
    gfx::Rect area_;
    int32_t top_, bottom_, spacing_;
};

// The area inside a w × h content with the margins given.
inline gfx::Rect InsideMargins(int32_t w, int32_t h, int32_t left, int32_t top, int32_t right,
                               int32_t bottom) {
    return gfx::Rect{top, left, h - bottom, w - right};
}

}  // namespace tolvane::ui
