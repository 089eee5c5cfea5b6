/*
 * Keeps a pixel set as a list of non-overlapping rectangles and changes it in place. Adding and
 * removing area both go through rect_minus, which cuts a rectangle into the pieces that lie
 * outside another. unite adds only the pieces not yet covered, and subtract replaces each
 * rectangle by what is left of it, so the list stays disjoint without ever being merged. The same
 * pixels can be cut into rectangles in many ways, so same_pixels compares coverage by subtracting
 * rather than by comparing lists.
 */
#include "platform/gfx/region.h"

namespace tolvane::gfx {
namespace {

// Appends the parts of a that lie outside b (at most four rectangles).
void rect_minus(const Rect& a, const Rect& b, std::vector<Rect>& out) {
    Rect i = a.intersect(b);
    if (i.empty()) {
        out.push_back(a);
        return;
    }
    // The top and bottom bands take a's full width and the side pieces only the overlap's rows, so
    // no two pieces overlap. Example (top, left, bottom, right): a = {0,0,10,10} and b =
    // {2,3,5,20} give i = {2,3,5,10}, then {0,0,2,10}, {5,0,10,10} and {2,0,5,3}; there is no
    // right piece because i reaches a's right edge.
    if (a.top < i.top) out.push_back(Rect{a.top, a.left, i.top, a.right});
    if (i.bottom < a.bottom) out.push_back(Rect{i.bottom, a.left, a.bottom, a.right});
    if (a.left < i.left) out.push_back(Rect{i.top, a.left, i.bottom, i.left});
    if (i.right < a.right) out.push_back(Rect{i.top, i.right, i.bottom, a.right});
}

}  // namespace

bool Region::contains(Point p) const {
    for (const Rect& r : rects_)
        if (r.contains(p)) return true;
    return false;
}

Rect Region::bounds() const {
    Rect b;
    for (const Rect& r : rects_) b = b.unite(r);
    return b;
}

Region& Region::subtract(const Rect& r) {
    if (r.empty()) return *this;
    std::vector<Rect> out;
    for (const Rect& a : rects_) rect_minus(a, r, out);
    rects_.swap(out);
    return *this;
}

Region& Region::subtract(const Region& o) {
    for (const Rect& r : o.rects_) subtract(r);
    return *this;
}

Region& Region::unite(const Rect& r) {
    if (r.empty()) return *this;
    // Keep the rectangles disjoint: add only the parts of r not yet covered.
    std::vector<Rect> pieces{r};
    for (const Rect& a : rects_) {
        std::vector<Rect> next;
        for (const Rect& p : pieces) rect_minus(p, a, next);
        pieces.swap(next);
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
    return *this;
}

Region& Region::unite(const Region& o) {
    for (const Rect& r : o.rects_) unite(r);
    return *this;
}

Region& Region::intersect(const Rect& r) {
    std::vector<Rect> out;
    for (const Rect& a : rects_) {
        Rect i = a.intersect(r);
        if (!i.empty()) out.push_back(i);
    }
    rects_.swap(out);
    return *this;
}

Region& Region::intersect(const Region& o) {
    std::vector<Rect> out;
    // Both lists are disjoint, so their pairwise overlaps are disjoint too; the work grows with
    // the product of the two counts.
    for (const Rect& a : rects_)
        for (const Rect& b : o.rects_) {
            Rect i = a.intersect(b);
            if (!i.empty()) out.push_back(i);
        }
    rects_.swap(out);
    return *this;
}

Region& Region::offset(int32_t dh, int32_t dv) {
    for (Rect& r : rects_) r = r.offset(dh, dv);
    return *this;
}

bool Region::same_pixels(const Region& o) const {
    // Each difference is empty only when the other region covers every pixel of it, so both
    // together mean equal coverage.
    Region a = *this, b = o;
    a.subtract(o);
    b.subtract(*this);
    return a.empty() && b.empty();
}

}  // namespace tolvane::gfx
