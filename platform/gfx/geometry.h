// Integer rectangles and points in pixels, with the top-left corner included and the bottom-right
// corner excluded.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tolvane::gfx {

struct Point {
    int32_t h = 0;
    int32_t v = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    // Takes left before top, unlike Rect's field order; the braces fill top, left, bottom, right.
    static Rect FromSize(int32_t left, int32_t top, int32_t width, int32_t height) {
        return Rect{top, left, top + height, left + width};
    }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    // Zero or negative width or height is empty, as for {0, 0, 0, 5}.
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const {
        // A 2x2 rectangle at the origin contains (1, 1) but not (2, 0).
        return p.h >= left && p.h < right && p.v >= top && p.v < bottom;
    }
    Rect offset(int32_t dh, int32_t dv) const {
        return Rect{top + dv, left + dh, bottom + dv, right + dh};
    }
    // Positive amounts shrink the rectangle; insetting by more than half its size inverts it, and
    // empty() then reports it.
    Rect inset(int32_t dh, int32_t dv) const {
        return Rect{top + dv, left + dh, bottom - dv, right - dh};
    }
    Rect intersect(const Rect& o) const {
        Rect r{std::max(top, o.top), std::max(left, o.left), std::min(bottom, o.bottom),
               std::min(right, o.right)};
        // Rectangles that do not overlap give the all-zero rectangle, so every empty intersection
        // compares equal.
        return r.empty() ? Rect{} : r;
    }
    Rect unite(const Rect& o) const {
        // An empty side is ignored instead of stretching the result toward its coordinates.
        if (empty()) return o;
        if (o.empty()) return *this;
        return Rect{std::min(top, o.top), std::min(left, o.left), std::max(bottom, o.bottom),
                    std::max(right, o.right)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tolvane::gfx
