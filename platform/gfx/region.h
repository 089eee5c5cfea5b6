// A set of pixels made of rectangles: clip regions and the areas windows exclude from drawing.
#pragma once

#include <vector>

#include "platform/gfx/geometry.h"

namespace tolvane::gfx {

class Region {
public:
    Region() = default;
    explicit Region(const Rect& r) {
        if (!r.empty()) rects_.push_back(r);
    }

    bool empty() const { return rects_.empty(); }
    bool contains(Point p) const;
    Rect bounds() const;
    // Disjoint rectangles that together make the region.
    const std::vector<Rect>& rects() const { return rects_; }

    Region& unite(const Rect& r);
    Region& unite(const Region& o);
    Region& subtract(const Rect& r);
    Region& subtract(const Region& o);
    Region& intersect(const Rect& r);
    Region& intersect(const Region& o);
    Region& offset(int32_t dh, int32_t dv);

    // The same pixels, whatever the rectangles.
    bool same_pixels(const Region& o) const;

private:
    std::vector<Rect> rects_;
};

}  // namespace tolvane::gfx
