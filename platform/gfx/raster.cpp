#include "platform/gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace tolvane::gfx {
namespace {

// Collects the pixels of a shape as merged runs per row, so that overlapping pen positions are
// drawn once (which matters in XOR mode).
class Coverage {
public:
    void add(int32_t v, int32_t h0, int32_t h1) {
        if (h1 > h0) rows_[v].push_back({h0, h1});
    }
    void add(const Rect& r) {
        for (int32_t v = r.top; v < r.bottom; ++v) add(v, r.left, r.right);
    }
    std::vector<RasterPort::Span> spans() {
        std::vector<RasterPort::Span> out;
        for (auto& [v, runs] : rows_) {
            std::sort(runs.begin(), runs.end());
            int32_t a = runs[0].first, b = runs[0].second;
            for (size_t i = 1; i < runs.size(); ++i) {
                if (runs[i].first <= b) {
                    b = std::max(b, runs[i].second);
                } else {
                    out.push_back({v, a, b});
                    a = runs[i].first;
                    b = runs[i].second;
                }
            }
            out.push_back({v, a, b});
        }
        return out;
    }

private:
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> rows_;
};

int32_t round_half_up(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

std::vector<RasterPort::Span> rect_spans(const Rect& r) {
    std::vector<RasterPort::Span> out;
    if (r.empty()) return out;
    for (int32_t v = r.top; v < r.bottom; ++v) out.push_back({v, r.left, r.right});
    return out;
}

uint32_t blend_gray(uint32_t a, uint32_t b) {
    // Halfway between two colours: the dimmed text of an inactive or disabled pane.
    uint32_t r = (((a >> 16) & 0xFF) + ((b >> 16) & 0xFF)) / 2;
    uint32_t g = (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2;
    uint32_t bl = ((a & 0xFF) + (b & 0xFF)) / 2;
    return 0xFF000000u | (r << 16) | (g << 8) | bl;
}

// Narrows k0 .. k1 to the steps k at which a + s * k (s is -1, 0 or 1) lies in lo .. hi - 1.
inline void clip_steps(int32_t a, int32_t s, int32_t lo, int32_t hi, int32_t& k0, int32_t& k1) {
    if (s > 0) {
        k0 = std::max(k0, lo - a);
        k1 = std::min(k1, hi - 1 - a);
    } else if (s < 0) {
        k0 = std::max(k0, a - (hi - 1));
        k1 = std::min(k1, a - lo);
    } else if (a < lo || a >= hi) {
        k1 = k0 - 1;
    }
}

// Bresenham's walk from `from` to `to`, both ends included: visit(x, y) once for each pixel.
template <class Visit>
inline void walk(Point from, Point to, Visit&& visit) {
    int32_t x = from.h, y = from.v;
    const int32_t dx = std::abs(to.h - x), dy = -std::abs(to.v - y);
    const int32_t sx = x < to.h ? 1 : -1, sy = y < to.v ? 1 : -1;
    int32_t err = dx + dy;
    for (;;) {
        visit(x, y);
        if (x == to.h && y == to.v) break;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

RasterPort::RasterPort(uint32_t* pixels, int32_t stride, const Rect& bounds)
    : Port(bounds), px_(pixels), stride_(stride) {}

uint32_t RasterPort::pixel(int32_t h, int32_t v) const {
    if (!bounds_.contains(Point{h, v})) return 0;
    return px_[static_cast<size_t>(v - bounds_.top) * stride_ + (h - bounds_.left)];
}

uint32_t RasterPort::combine(uint32_t d, bool bit, int16_t m) const {
    if (m == mode::grayishTextOr) return bit ? blend_gray(ToPixel(fore_), ToPixel(back_)) : d;
    switch (m & 3) {
    case 0:  // copy
        return bit ? ToPixel(fore_) : ToPixel(back_);
    case 1:  // or
        return bit ? ToPixel(fore_) : d;
    case 2:  // xor
        return bit ? d ^ 0x00FFFFFFu : d;
    default:  // bic
        return bit ? ToPixel(back_) : d;
    }
}

void RasterPort::apply(int32_t h, int32_t v, bool bit, int16_t m) {
    uint32_t& d = px_[static_cast<size_t>(v - bounds_.top) * stride_ + (h - bounds_.left)];
    d = combine(d, bit, m);
}

RasterPort::Fill RasterPort::fill_of(const Pattern& pat, int16_t m) const {
    Fill f;
    const bool ones = pat == kBlackPat;
    if (!ones && !(pat == kWhitePat)) return f;
    // Every pixel gets the same bit: the result is either one value whatever the pixel below, or
    // the pixel below unchanged.
    const uint32_t a = combine(0, ones, m), b = combine(0xFFFFFFFFu, ones, m);
    if (a == b) {
        f.kind = Fill::Kind::value;
        f.value = a;
    } else if (a == 0 && b == 0xFFFFFFFFu) {
        f.kind = Fill::Kind::none;
    }
    return f;
}

void RasterPort::paint_spans(const std::vector<Span>& spans, const Pattern& pat, int16_t m) {
    Region visible = clip_;
    visible.intersect(bounds_);
    const Fill f = fill_of(pat, m);
    if (f.kind == Fill::Kind::none) return;
    for (const Span& s : spans) {
        for (const Rect& c : visible.rects()) {
            if (s.v < c.top || s.v >= c.bottom) continue;
            int32_t a = std::max(s.h0, c.left), b = std::min(s.h1, c.right);
            if (a >= b) continue;
            if (f.kind == Fill::Kind::value) {
                uint32_t* row =
                    px_ + static_cast<size_t>(s.v - bounds_.top) * stride_ - bounds_.left;
                std::fill(row + a, row + b, f.value);
                continue;
            }
            for (int32_t h = a; h < b; ++h) apply(h, s.v, pat.bit(h, s.v), m);
        }
    }
}

void RasterPort::LineTo(int32_t h, int32_t v) {
    Point from = pen_.loc;
    pen_.loc = Point{h, v};
    if (pen_.size.h <= 0 || pen_.size.v <= 0) return;
    if (pen_.size.h == 1 && pen_.size.v == 1) {
        // A one-pixel pen: the walk meets each pixel once (curves are drawn with thousands of these
        // lines). Within one visible rectangle and a pattern that gives every pixel the same value,
        // the walk sets the pixels itself.
        Rect c;
        Fill f;
        if (one_pixel_clip(c, f)) {
            if (f.kind == Fill::Kind::none || c.empty()) return;
            if (f.kind == Fill::Kind::value) {
                walk_line(from, Point{h, v}, c, f.value);
                return;
            }
        }
        // Otherwise a row's pixels are adjacent, so the spans come straight from the walk.
        static thread_local std::vector<Span> spans;
        spans.clear();
        walk(from, Point{h, v}, [](int32_t x, int32_t y) {
            if (!spans.empty() && spans.back().v == y && spans.back().h1 == x)
                ++spans.back().h1;
            else if (!spans.empty() && spans.back().v == y && spans.back().h0 == x + 1)
                --spans.back().h0;
            else
                spans.push_back(Span{y, x, x + 1});
        });
        paint_spans(spans, pen_.pat, pen_.mode);
        return;
    }
    // The pen's rectangle hangs below and right of every point of the walk.
    Coverage cov;
    walk(from, Point{h, v}, [&](int32_t x, int32_t y) {
        cov.add(Rect{y, x, y + pen_.size.v, x + pen_.size.h});
    });
    paint_spans(cov.spans(), pen_.pat, pen_.mode);
}

void RasterPort::Lines(const Point* moves, size_t n) {
    // A one-pixel pen within one visible rectangle and a pattern that gives every pixel the same
    // value, as most curves are drawn: what LineTo finds out for each line is found once.
    if (n == 0) return;
    Rect c;
    Fill f;
    if (one_pixel_clip(c, f)) {
        const bool draws = f.kind == Fill::Kind::value && !c.empty();
        if (draws || f.kind == Fill::Kind::none || c.empty()) {
            Point at = pen_.loc;
            if (draws) {
                // Lines whose ends all lie inside c, as a curve's inside its plot area: every line's
                // pixels are set without checking them against c.
                Point lo = at, hi = at, to = at;
                for (size_t i = 0; i < n; ++i) {
                    to.h += moves[i].h;
                    to.v += moves[i].v;
                    lo = Point{std::min(lo.h, to.h), std::min(lo.v, to.v)};
                    hi = Point{std::max(hi.h, to.h), std::max(hi.v, to.v)};
                }
                if (c.contains(lo) && c.contains(hi)) {
                    uint32_t* p = px_ + static_cast<ptrdiff_t>(at.v - bounds_.top) * stride_ +
                                  (at.h - bounds_.left);
                    for (size_t i = 0; i < n; ++i) {
                        const Point d = moves[i];
                        const int32_t ax = std::abs(d.h), ay = std::abs(d.v);
                        if (ax == 0 || ay == 0 || ax == ay) {
                            const ptrdiff_t step =
                                static_cast<ptrdiff_t>((d.v > 0) - (d.v < 0)) * stride_ +
                                ((d.h > 0) - (d.h < 0));
                            for (int32_t k = std::max(ax, ay); k > 0; --k, p += step) *p = f.value;
                            *p = f.value;
                        } else {
                            walk_line(at, Point{at.h + d.h, at.v + d.v}, c, f.value);
                            p += static_cast<ptrdiff_t>(d.v) * stride_ + d.h;
                        }
                        at.h += d.h;
                        at.v += d.v;
                    }
                    pen_.loc = at;
                    return;
                }
            }
            for (size_t i = 0; i < n; ++i) {
                const Point d = moves[i], to{at.h + d.h, at.v + d.v};
                if (draws) {
                    // Straight and diagonal lines, which curves are made of, are the same move repeated:
                    // each pixel checked against c and set, without the walk.
                    const int32_t ax = std::abs(d.h), ay = std::abs(d.v);
                    if (ax == 0 || ay == 0 || ax == ay) {
                        // Pixels at + k * (sx, sy) for k from 0 to n; those inside c are k0 .. k1, all of
                        // them when both ends are inside.
                        const int32_t sx = (d.h > 0) - (d.h < 0), sy = (d.v > 0) - (d.v < 0);
                        int32_t k0 = 0, k1 = std::max(ax, ay);
                        if (!(c.contains(at) && c.contains(to))) {
                            clip_steps(at.h, sx, c.left, c.right, k0, k1);
                            clip_steps(at.v, sy, c.top, c.bottom, k0, k1);
                        }
                        uint32_t* p =
                            px_ + static_cast<ptrdiff_t>(at.v + sy * k0 - bounds_.top) * stride_ +
                            (at.h + sx * k0 - bounds_.left);
                        const ptrdiff_t step = static_cast<ptrdiff_t>(sy) * stride_ + sx;
                        for (int32_t k = k0; k <= k1; ++k, p += step) *p = f.value;
                    } else {
                        walk_line(at, to, c, f.value);
                    }
                }
                at = to;
            }
            pen_.loc = at;
            return;
        }
    }
    Port::Lines(moves, n);
}

bool RasterPort::one_pixel_clip(Rect& c, Fill& f) const {
    if (pen_.size.h != 1 || pen_.size.v != 1 || clip_.rects().size() != 1) return false;
    c = clip_.rects()[0].intersect(bounds_);
    f = fill_of(pen_.pat, pen_.mode);
    return true;
}

bool RasterPort::TakesColumns() const {
    Rect c;
    Fill f;
    return one_pixel_clip(c, f) && f.kind != Fill::Kind::per_pixel;
}

void RasterPort::Columns(int32_t h0, const ColumnRun* runs, size_t n) {
    Rect c;
    Fill f;
    if (!one_pixel_clip(c, f) || f.kind == Fill::Kind::per_pixel) {
        Port::Columns(h0, runs, n);
        return;
    }
    if (f.kind == Fill::Kind::none || c.empty()) return;
    // The runs of the columns inside c, each cut to c's rows.
    const int64_t first = std::max<int64_t>(c.left, h0) - h0;
    const int64_t end = std::min<int64_t>(c.right, int64_t{h0} + static_cast<int64_t>(n)) - h0;
    for (int64_t i = first; i < end; ++i) {
        const int32_t top = std::max(runs[i].top, c.top);
        const int32_t bottom = std::min(runs[i].bottom, c.bottom - 1);
        uint32_t* p = px_ + static_cast<ptrdiff_t>(top - bounds_.top) * stride_ +
                      (h0 + static_cast<int32_t>(i) - bounds_.left);
        for (int32_t v = top; v <= bottom; ++v, p += stride_) *p = f.value;
    }
}

void RasterPort::walk_line(Point from, Point to, const Rect& c, uint32_t value) {
    // Straight lines are one run of pixels: the walk's pixels without the walk.
    if (from.h == to.h || from.v == to.v) {
        const int32_t h0 = std::max(std::min(from.h, to.h), c.left);
        const int32_t h1 = std::min(std::max(from.h, to.h) + 1, c.right);
        const int32_t v0 = std::max(std::min(from.v, to.v), c.top);
        const int32_t v1 = std::min(std::max(from.v, to.v) + 1, c.bottom);
        if (h0 >= h1) return;
        uint32_t* p =
            px_ + static_cast<ptrdiff_t>(v0 - bounds_.top) * stride_ + (h0 - bounds_.left);
        if (v1 - v0 == 1) {
            std::fill(p, p + (h1 - h0), value);
            return;
        }
        for (int32_t y = v0; y < v1; ++y, p += stride_) *p = value;  // vertical: one column
        return;
    }
    // A diagonal sets one pixel a row: the steps that stay inside c are found before the loop.
    const int32_t n = std::abs(to.h - from.h);
    if (n == std::abs(to.v - from.v)) {
        const int32_t sx = from.h < to.h ? 1 : -1, sy = from.v < to.v ? 1 : -1;
        int32_t k0 = 0, k1 = n;
        clip_steps(from.h, sx, c.left, c.right, k0, k1);
        clip_steps(from.v, sy, c.top, c.bottom, k0, k1);
        if (k0 > k1) return;
        uint32_t* p = px_ + static_cast<ptrdiff_t>(from.v + sy * k0 - bounds_.top) * stride_ +
                      (from.h + sx * k0 - bounds_.left);
        const ptrdiff_t step = static_cast<ptrdiff_t>(sy) * stride_ + sx;
        for (int32_t k = k0; k <= k1; ++k, p += step) *p = value;
        return;
    }
    walk(from, to, [&](int32_t x, int32_t y) {
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom)
            px_[static_cast<size_t>(y - bounds_.top) * stride_ + (x - bounds_.left)] = value;
    });
}

void RasterPort::FrameRect(const Rect& r) {
    if (r.empty()) return;
    Coverage cov;
    int32_t pw = pen_.size.h, ph = pen_.size.v;
    if (pw <= 0 || ph <= 0) return;
    if (2 * pw >= r.width() || 2 * ph >= r.height()) {
        cov.add(r);
    } else {
        cov.add(Rect{r.top, r.left, r.top + ph, r.right});
        cov.add(Rect{r.bottom - ph, r.left, r.bottom, r.right});
        cov.add(Rect{r.top + ph, r.left, r.bottom - ph, r.left + pw});
        cov.add(Rect{r.top + ph, r.right - pw, r.bottom - ph, r.right});
    }
    paint_spans(cov.spans(), pen_.pat, pen_.mode);
}

void RasterPort::PaintRect(const Rect& r) { paint_spans(rect_spans(r), pen_.pat, pen_.mode); }
void RasterPort::EraseRect(const Rect& r) { paint_spans(rect_spans(r), kWhitePat, mode::patCopy); }
void RasterPort::InvertRect(const Rect& r) { paint_spans(rect_spans(r), kBlackPat, mode::patXor); }
void RasterPort::FillRect(const Rect& r, const Pattern& p) {
    paint_spans(rect_spans(r), p, mode::patCopy);
}

std::vector<RasterPort::Span> RasterPort::OvalSpans(const Rect& r) {
    std::vector<Span> out;
    if (r.empty()) return out;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rx = r.width() / 2.0, ry = r.height() / 2.0;
    for (int32_t v = r.top; v < r.bottom; ++v) {
        double y = (v + 0.5 - cy) / ry;
        double dx = rx * std::sqrt(std::max(0.0, 1.0 - y * y));
        int32_t h0 = std::max(r.left, round_half_up(cx - dx));
        int32_t h1 = std::min(r.right, round_half_up(cx + dx));
        if (h1 <= h0) {  // a row that the curve only grazes keeps its middle pixel
            h0 = static_cast<int32_t>(std::floor(cx - 0.5));
            h0 = std::clamp(h0, r.left, r.right - 1);
            h1 = h0 + 1;
        }
        out.push_back({v, h0, h1});
    }
    return out;
}

std::vector<RasterPort::Span> RasterPort::FrameOvalSpans(const Rect& r, Point pen) {
    std::vector<Span> outer = OvalSpans(r);
    Rect in = r.inset(pen.h, pen.v);
    std::vector<Span> inner = (pen.h > 0 && pen.v > 0) ? OvalSpans(in) : std::vector<Span>{};
    std::map<int32_t, Span> innerRow;
    for (const Span& s : inner) innerRow[s.v] = s;
    std::vector<Span> out;
    for (const Span& s : outer) {
        auto it = innerRow.find(s.v);
        if (it == innerRow.end()) {
            out.push_back(s);
            continue;
        }
        if (it->second.h0 > s.h0) out.push_back({s.v, s.h0, it->second.h0});
        if (s.h1 > it->second.h1) out.push_back({s.v, it->second.h1, s.h1});
    }
    return out;
}

void RasterPort::FrameOval(const Rect& r) {
    paint_spans(FrameOvalSpans(r, pen_.size), pen_.pat, pen_.mode);
}
void RasterPort::PaintOval(const Rect& r) { paint_spans(OvalSpans(r), pen_.pat, pen_.mode); }
void RasterPort::EraseOval(const Rect& r) { paint_spans(OvalSpans(r), kWhitePat, mode::patCopy); }
void RasterPort::InvertOval(const Rect& r) { paint_spans(OvalSpans(r), kBlackPat, mode::patXor); }
void RasterPort::FillOval(const Rect& r, const Pattern& p) {
    paint_spans(OvalSpans(r), p, mode::patCopy);
}

void RasterPort::DrawString(std::string_view macRoman) {
    if (macRoman.empty()) return;
    FontInfo fi = GetFontInfo();
    Bitmap b = RenderText(text_, macRoman);
    int16_t m = text_.mode == mode::srcCopy ? mode::srcCopy : text_.mode;
    CopyBits(b, Point{pen_.loc.h, pen_.loc.v - fi.ascent}, m);
    pen_.loc.h += b.width();
}

}  // namespace tolvane::gfx

namespace tolvane::gfx {

namespace {

// The source span [first, last) that destination pixel i of n covers in a source of `size`
// pixels: a box when the image is reduced, one pixel when it is enlarged.
void source_span(int64_t i, int64_t n, int64_t size, int32_t& first, int32_t& last) {
    first = static_cast<int32_t>(i * size / n);
    last = static_cast<int32_t>(((i + 1) * size + n - 1) / n);
    if (last <= first) last = first + 1;
    if (last > size) last = static_cast<int32_t>(size);
}

uint32_t blend(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 0xFF) return src | 0xFF000000u;
    if (a == 0) return dst;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// The bits of a one-bit image b under pixel (h, v) of b scaled into dst: how many, and how many
// of them are set.
struct coverage {
    int64_t area, set;
};
coverage covered(const Bitmap& b, const Rect& dst, int32_t h, int32_t v) {
    int32_t x0, x1, y0, y1;
    source_span(h - dst.left, dst.width(), b.width(), x0, x1);
    source_span(v - dst.top, dst.height(), b.height(), y0, y1);
    coverage c{int64_t(x1 - x0) * (y1 - y0), 0};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) c.set += b.get(x, y);
    return c;
}

}  // namespace

Bitmap ScaleBits(const Bitmap& b, const Rect& dst, const Rect& part) {
    if (b.width() <= 0 || b.height() <= 0 || part.empty()) return Bitmap();
    Bitmap out(part.width(), part.height());
    for (int32_t v = part.top; v < part.bottom; ++v)
        for (int32_t h = part.left; h < part.right; ++h) {
            const coverage c = covered(b, dst, h, v);
            out.set(h - part.left, v - part.top, 2 * c.set >= c.area);
        }
    return out;
}

void RasterPort::CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) {
    if (b.width() <= 0 || b.height() <= 0 || dst.empty()) return;
    Region visible = clip_;
    visible.intersect(bounds_);
    visible.intersect(dst);
    if (dst.width() == b.width() && dst.height() == b.height()) {
        // At its own size (text, turned text): bit for pixel.
        for (const Rect& r : visible.rects())
            for (int32_t v = r.top; v < r.bottom; ++v)
                for (int32_t h = r.left; h < r.right; ++h) {
                    const bool bit = b.get(h - dst.left, v - dst.top);
                    // Copy mode paints clear bits in the back colour; the others leave them alone.
                    if (bit || (srcMode & 3) == 0) apply(h, v, bit, srcMode);
                }
        return;
    }
    for (const Rect& r : visible.rects())
        for (int32_t v = r.top; v < r.bottom; ++v) {
            uint32_t* row = px_ + static_cast<size_t>(v - bounds_.top) * stride_ - bounds_.left;
            for (int32_t h = r.left; h < r.right; ++h) {
                const auto [area, set] = covered(b, dst, h, v);
                uint32_t& d = row[h];
                if (set == 0 || set == area) {
                    d = combine(d, set != 0, srcMode);
                } else {
                    // Part set, part clear: the two outcomes mixed, as reduced images are.
                    const auto alpha = static_cast<uint32_t>((set * 255 + area / 2) / area);
                    d = blend((combine(d, true, srcMode) & 0x00FFFFFFu) | (alpha << 24),
                              combine(d, false, srcMode));
                }
            }
        }
}

void RasterPort::DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) {
    if (!pm || pm->width() <= 0 || pm->height() <= 0 || dst.empty()) return;
    Region visible = clip_;
    visible.intersect(bounds_);
    visible.intersect(dst);
    const int64_t dw = dst.width(), dh = dst.height();
    for (const Rect& r : visible.rects())
        for (int32_t v = r.top; v < r.bottom; ++v) {
            int32_t y0, y1;
            source_span(v - dst.top, dh, pm->height(), y0, y1);
            uint32_t* row = px_ + static_cast<size_t>(v - bounds_.top) * stride_;
            for (int32_t h = r.left; h < r.right; ++h) {
                int32_t x0, x1;
                source_span(h - dst.left, dw, pm->width(), x0, x1);
                uint32_t px;
                if (x1 - x0 == 1 && y1 - y0 == 1) {
                    px = pm->pixel(x0, y0);
                } else {
                    // The average of the box, each channel and alpha alike.
                    uint64_t sum[4] = {0, 0, 0, 0};
                    for (int32_t y = y0; y < y1; ++y)
                        for (int32_t x = x0; x < x1; ++x) {
                            const uint32_t p = pm->pixel(x, y);
                            for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                        }
                    const uint64_t n =
                        static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
                    px = 0;
                    for (int c = 0; c < 4; ++c)
                        px |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
                }
                uint32_t& d = row[h - bounds_.left];
                d = blend(px, d);
            }
        }
}

}  // namespace tolvane::gfx
