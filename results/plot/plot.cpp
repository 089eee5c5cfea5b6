#include "results/plot/plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "results/plot/drawing.h"
#include "results/numfmt.h"
#include "results/plot/lines.h"
#include "results/report.h"
#include "results/xyblock.h"

namespace tolvane {
namespace {

constexpr size_t max_label = 255;
const gfx::RGBColor grid_color{0x4444, 0x4444, 0x4444};

AXIS& axis_of(PlotObj& p, int axis) {
    return axis == axis_x ? p.x : axis == axis_right ? p.ry : p.ly;
}

// a * b / c rounded to the nearest integer (c > 0).
int muldiv(int a, int b, int c) {
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}

int round_scaled(double v, float s) { return static_cast<int>(std::lround(v * s)); }

// The scale over a range: from the smallest non-zero to the largest magnitude on a log axis.
void scale_range(const Range& r, PlotScale& s, int maxdiv) {
    if (s.log)
        calcscale(r.amin(), r.amax(), s, maxdiv);
    else
        calcscale(r.min(), r.max(), s, maxdiv);
}

// An automatic axis gets its scale once after each change of its data.
void calcaxis(AXIS& a, int maxdiv) {
    if (a.scale.automatic) scale_range(a.range, a.scale, maxdiv);
}

// The data of a curve changed: an automatic scale is recomputed at the next draw.
void areset(AXIS& a) {
    if (a.scale.automatic) a.scale.ndiv = 0;
}

void arange(AXIS& a, const Range& r) {
    a.range.add(r);
    areset(a);
}

// Splits a curve into traces at every point where the trigger turns non-zero after having been
// zero, and gives the curve the x extent of x - x0 over all traces. A failure while reading ends
// the splitting; the points from the last start on form the last trace.
void add_trigger(DATASET& d, const XYDataset& trigger) {
    const XYDataset& data = *d.data;
    const int n = data.getN();
    int start = 0;
    try {
        const int nt = std::min(n, trigger.getN());
        bool armed = false;
        for (int i = 0; i < nt; ++i) {
            if (trigger.getY(i) == 0) {
                armed = true;
            } else if (armed) {
                d.add_trace(data.getX(start), i - start);
                start = i;
                armed = false;
            }
        }
    } catch (const std::exception&) {
    }
    if (n > start) d.add_trace(data.getX(start), n - start);
    Range x;
    int first = 0;
    for (const TRACE& t : d.traces) {
        for (int i = first; i < first + t.n; ++i) x.add(data.getX(i) - t.x0);
        first += t.n;
    }
    d.ranges.x = x;
}

// The pen's style for a curve at scale s.
void set_style(gfx::Port& port, CurvePen& pen, const PlotStyle& st, float s) {
    port.RGBForeColor(st.color);
    const int dash = st.dash < 0 ? -1 : static_cast<int>(st.dash * s);
    pen.l_style(dash, static_cast<int>(st.gap * s));
    pen.p_style(st.marker);
}

// The transform of one axis from data values to pixels: p = origin + (T(v) - lo) * k, with T(v)
// = ln|v| on a log axis.
struct AxisMap {
    bool log;
    double lo, k, origin;
    double t(double v) const { return log ? std::log(std::fabs(v)) : v; }
    // A finite value far outside the scale stays a finite pixel, so that the curve runs to the
    // edge instead of breaking there.
    double pixel(double v) const {
        const double tv = t(v), p = origin + (tv - lo) * k;
        if (std::isinf(p) && std::isfinite(tv)) return std::copysign(1e300, p);
        return p;
    }
};

// Whether a scale can place points: finite, increasing limits, positive on a log axis.
bool usable(const PlotScale& s) {
    if (!(std::isfinite(s.min) && std::isfinite(s.max) && s.min < s.max)) return false;
    return !s.log || s.min > 0;
}

// Whether the range holds values that a drawing without clipping cannot place.
bool needs_clip(const Range& r, const PlotScale& s) {
    if (s.log) return r.abad() || r.amin() < s.min || r.amax() > s.max;
    return r.bad() || r.min() < s.min || r.max() > s.max;
}

// Whether every value of a range falls on a pixel from lo to hi (inclusive) of a linear axis. The
// conversion to pixels keeps the order of values there, so the pixels of the range's ends bound
// those of all its values. A range beyond its scale by less than a pixel (a last time that rounding
// put a little past the scale's end) is drawn without clipping this way. A log axis, whose
// logarithm is not known to keep the order to the last bit, answers false.
bool inside_pixels(const Range& r, const AxisMap& m, int lo, int hi) {
    if (m.log || r.bad() || r.empty()) return false;
    int a = to_pixel(m.pixel(r.min())), b = to_pixel(m.pixel(r.max()));
    if (a > b) std::swap(a, b);
    return a >= lo && b <= hi;
}

// Points read (and, on the clipping path, converted to pixels) at a time: their buffers (24 bytes
// a point) stay in the first-level cache.
constexpr int points_per_block = 512;

// Reads points first .. first + n - 1 of d into x and y: a block at a time where the dataset
// offers it.
void read_points(const XYDataset& d, const XYBlock* block, int first, int n, double* x, double* y) {
    if (block) {
        block->get_points(first, n, x, y);
        return;
    }
    for (int i = 0; i < n; ++i) {
        x[i] = d.getX(first + i);
        y[i] = d.getY(first + i);
    }
}

// The pixel columns of the points lo .. hi of a series against time: the index of the first
// point of each column. Pixel columns rise with the index (dt > 0), each step of the conversion
// being monotonic, so a column's points are found by a search over the index. The curves of a
// run share their time base, and so do the runs of a batch: the columns are found once for all.
class StepColumns {
public:
    // Columns of points lo .. hi of s, x taken less x0: found again only when any of these
    // differs from the last call's.
    void find(const XYSteps& s, int lo, int hi, double x0, const AxisMap& mx) {
        const Key key{s.start, s.dt, x0, mx.lo, mx.k, mx.origin, lo, hi};
        if (valid_ && key == key_) return;
        key_ = key;
        valid_ = true;
        first_.clear();
        h_.clear();
        adjacent_ = true;
        auto col = [&](int i) { return to_pixel(mx.pixel((s.start + i * s.dt) - x0)); };
        for (int i = lo; i <= hi;) {
            const int h = col(i);
            // The first index after i on another column (or hi + 1): doubling, then halving.
            int step = 1, below = i;
            while (below + step <= hi && col(below + step) == h) {
                below += step;
                step *= 2;
            }
            int above = std::min(below + step, hi + 1);
            while (above - below > 1) {
                const int mid = below + (above - below) / 2;
                if (col(mid) == h)
                    below = mid;
                else
                    above = mid;
            }
            adjacent_ = adjacent_ && (h_.empty() || h == h_.back() + 1);
            first_.push_back(i);
            h_.push_back(h);
            i = above;
        }
        first_.push_back(hi + 1);
    }
    int count() const { return static_cast<int>(h_.size()); }
    // Whether each column is the one after the column before it.
    bool adjacent() const { return adjacent_; }
    // Column c holds points first(c) .. first(c + 1) - 1 on pixel column h(c).
    int first(int c) const { return first_[static_cast<size_t>(c)]; }
    int h(int c) const { return h_[static_cast<size_t>(c)]; }

private:
    struct Key {
        double start, dt, x0, lo, k, origin;
        int first, last;
        friend bool operator==(const Key&, const Key&) = default;
    };
    bool valid_ = false;
    bool adjacent_ = true;
    Key key_{};
    std::vector<int> first_, h_;
};

// The rows of values y[0 .. n - 1] on a linear axis for a curve drawn without clipping: every
// value's pixel lies inside the area, within the 16-bit range, so of my.pixel and to_pixel only
// the arithmetic and the rounding apply. Four values at a time, each with the same operations in
// the same order as one alone.
void rows_of(const float* y, int n, const AxisMap& my, int* out) {
    using f4 = float __attribute__((vector_size(16)));
    using d4 = double __attribute__((vector_size(32)));
    using i4 = int __attribute__((vector_size(16)));
    constexpr double round_bias = 6755399441055744.0;  // as in round_to_pixel
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        f4 v;
        std::memcpy(&v, y + i, sizeof v);
        const d4 p = my.origin + (__builtin_convertvector(v, d4) - my.lo) * my.k;
        const i4 r = __builtin_convertvector((p + round_bias) - round_bias, i4);
        std::memcpy(out + i, &r, sizeof r);
    }
    for (; i < n; ++i)
        out[i] = round_to_pixel(my.origin + (static_cast<double>(y[i]) - my.lo) * my.k);
}

// The points of one column, rows v[0 .. n - 1] on column h, thinned for the pen, all of them for a
// ColumnLine.
void column_to(CurvePen& pen, int h, const int* v, int n) {
    // Of up to four points thin_column drops only repeats of a neighbour's row, which the pen
    // ignores.
    if (n <= 4) {
        for (int k = 0; k < n; ++k) pen.l_lineto(h, v[k]);
    } else {
        thin_column(v, n, [&](int k) { pen.l_lineto(h, v[k]); });
    }
}
[[gnu::always_inline]] inline void column_to(ColumnLine& line, int h, const int* v, int n) {
    line.l_column(h, v, n);
}

// The drawing of a thinned curve without clipping on linear axes for a series against time stored
// as floats: thin_column's points of every column. Rows fall as values rise, each step of the
// conversion being monotonic; so in a column of many points the lowest and highest rows are those
// of its largest and smallest value, and only a few of its values are converted. The pixels are
// those of every point (see thin_column); only points of more than four rows on one column may be
// drawn with other vertices. The first point, on column h0, starts the polyline; the columns of
// the points after it are in cols. The polyline is drawn by a CurvePen or, where each column
// follows the one before it, by a ColumnLine, which takes every row of a column of few points
// (column_to).
template <class Line>
void plot_steps(Line& pen, const XYSteps& s, const StepColumns& cols, int lo, int h0,
                const AxisMap& my) {
    auto row_of = [&](double v) { return to_pixel(my.pixel(v)); };
    auto row = [&](int i) {
        int r;
        rows_of(s.y + i, 1, my, &r);
        return r;
    };
    // The rows of points rb .. re - 1, converted a block at a time for the columns of few points.
    constexpr int block = 512;
    int rows[block];
    int rb = 0, re = 0;
    const int end = cols.first(cols.count());
    auto rows_at = [&](int i, int e) {
        if (e > re) {
            rb = i;
            re = std::min(i + block, end);
            rows_of(s.y + rb, re - rb, my, rows);
        }
        return rows + (i - rb);
    };
    // Values known to fall on row r: an interval found from the inverse of the conversion and
    // checked at both ends (rows fall as values rise, so every value between falls on r too);
    // empty when a check fails. It spares converting each value of a flat stretch.
    struct Band {
        double lo = 1, hi = 0;
    };
    auto band = [&](int r) {
        if (my.k == 0) return Band{};
        const double a = my.lo + (r + 0.45 - my.origin) / my.k;
        const double b = my.lo + (r - 0.45 - my.origin) / my.k;
        Band out{std::min(a, b), std::max(a, b)};
        if (!(row_of(out.lo) == r && row_of(out.hi) == r)) return Band{};
        return out;
    };
    auto on_row = [&](int j, int r, const Band& b) {
        const double v = s.y[j];
        return (v >= b.lo && v <= b.hi) || row_of(v) == r;
    };
    pen.l_begin(h0, row(lo));
    // Both pens ignore a vertex equal to the last one.
    auto draw = [&](int h, int v) { pen.l_lineto(h, v); };
    // Columns of up to this many points have each of their values converted.
    constexpr int few = 16;
    for (int c = 0; c < cols.count(); ++c) {
        const int i = cols.first(c), e = cols.first(c + 1), h = cols.h(c);
        if (e - i <= few) {
            column_to(pen, h, rows_at(i, e), e - i);
            continue;
        }
        const int ri = row(i);
        const Band bi = band(ri);
        int sec = i + 1;
        while (sec < e && on_row(sec, ri, bi)) ++sec;
        if (sec == e) {
            draw(h, ri);
            continue;
        }
        const int rl = row(e - 1);
        const Band bl = band(rl);
        int t = e - 2;
        while (t > i && on_row(t, rl, bl)) --t;
        int kept[6] = {i, sec, t, e - 1, sec, sec};
        int nk = 4;
        if (sec + 1 < t) {
            float vlo = s.y[sec + 1], vhi = s.y[sec + 1];
            for (int j = sec + 2; j < t; ++j) {
                vlo = std::min(vlo, s.y[j]);
                vhi = std::max(vhi, s.y[j]);
            }
            int j = sec + 1;
            while (s.y[j] != vlo) ++j;
            kept[nk++] = j;
            j = sec + 1;
            while (s.y[j] != vhi) ++j;
            kept[nk++] = j;
        }
        std::sort(kept, kept + nk);
        for (int k = 0; k < nk; ++k)
            if (k == 0 || kept[k] != kept[k - 1]) draw(h, row(kept[k]));
    }
    pen.l_end();
}

// Draws points first .. first + count - 1 of a curve, x taken less x0. Dense curves put many
// points on each pixel column; where only the pixels of the line count, the pen is given only
// the points that can add pixels (plot_steps, thin_columns).
void plot_xy(CurvePen& pen, StepColumns& cols, const gfx::Rect& area, const XYDataset& d, int first,
             int count, double x0, const XYRange& ranges, const PlotScale& xs,
             const PlotScale& ys) {
    if (count <= 0 || !usable(xs) || !usable(ys)) return;
    AxisMap mx{xs.log, 0, 0, static_cast<double>(area.left)};
    mx.lo = mx.t(xs.min);
    mx.k = (area.right - 1 - area.left) / (mx.t(xs.max) - mx.lo);
    AxisMap my{ys.log, 0, 0, static_cast<double>(area.bottom - 1)};
    my.lo = my.t(ys.min);
    my.k = -(area.bottom - 1 - area.top) / (my.t(ys.max) - my.lo);

    // The clipping path draws a curve whose points all fall inside the area as the plain one does,
    // but for a marker drawn again on a repeated point when markers are so small that they are
    // drawn at every point.
    const bool clip =
        (needs_clip(ranges.x, xs) || needs_clip(ranges.y, ys)) &&
        !(!pen.marks_repeats() && inside_pixels(ranges.x, mx, area.left, area.right - 1) &&
          inside_pixels(ranges.y, my, area.top, area.bottom - 1));

    // Leading points left of the scale and trailing points right of it are skipped, all but the
    // one next to the scale (the curve is taken to run left to right).
    int lo = first, hi = first + count - 1;
    auto x_of = [&](int i) { return mx.t(d.getX(i) - x0); };
    const double xmin = mx.t(xs.min), xmax = mx.t(xs.max);
    if ((xs.log ? ranges.x.amin() : ranges.x.min()) < xs.min)
        while (lo < hi && x_of(lo) < xmin && x_of(lo + 1) < xmin) ++lo;
    if ((xs.log ? ranges.x.amax() : ranges.x.max()) > xs.max)
        while (hi > lo && x_of(hi) > xmax && x_of(hi - 1) > xmax) --hi;

    // A run's time series drawn solid and unclipped on linear axes goes by columns.
    const XYBlock* block = dynamic_cast<const XYBlock*>(&d);
    const bool thin = pen.pixels_only();
    XYSteps steps;
    if (!clip && thin && !xs.log && !ys.log && area.top > -32768 && area.bottom <= 32767 && block &&
        block->get_steps(steps) && steps.dt > 0) {
        cols.find(steps, lo + 1, hi, x0, mx);
        const int h0 = to_pixel(mx.pixel((steps.start + lo * steps.dt) - x0));
        if (cols.adjacent() && (cols.count() == 0 || cols.h(0) <= h0 + 1)) {
            ColumnLine line(pen.port());
            plot_steps(line, steps, cols, lo, h0, my);
        } else {
            plot_steps(pen, steps, cols, lo, h0, my);
        }
        return;
    }
    // Other curves are read a block at a time where the dataset offers it.
    alignas(16) double fx[points_per_block], fy[points_per_block];
    alignas(16) int px[points_per_block], py[points_per_block];
    auto convert = [&](int from, int n) {
        read_points(d, block, from, n, fx, fy);
        for (int i = 0; i < n; ++i) {
            fx[i] = mx.pixel(fx[i] - x0);
            fy[i] = my.pixel(fy[i]);
            px[i] = to_pixel(fx[i]);
            py[i] = to_pixel(fy[i]);
        }
    };

    if (!clip) {
        // Point by point in one pass: dense curves put many points on one pixel, which add nothing
        // to the drawing and cost only their conversion.
        bool first_point = true;
        gfx::Point last{0, 0};
        auto point = [&](double x, double y) {
            const gfx::Point pt{to_pixel(mx.pixel(x - x0)), to_pixel(my.pixel(y))};
            if (first_point) {
                first_point = false;
                last = pt;
                pen.l_begin(pt.h, pt.v);
                pen.p_drawfirst(pt.h, pt.v);
                return;
            }
            if (pt == last) return;
            last = pt;
            pen.l_lineto(pt.h, pt.v);
            pen.p_drawnext(pt.h, pt.v);
        };
        if (!block) {
            for (int i = lo; i <= hi; ++i) point(d.getX(i), d.getY(i));
        } else {
            for (int from = lo; from <= hi; from += points_per_block) {
                const int n = std::min(points_per_block, hi - from + 1);
                block->get_points(from, n, fx, fy);
                for (int i = 0; i < n; ++i) point(fx[i], fy[i]);
            }
        }
        pen.l_end();
        return;
    }

    // With clipping each block is converted to floating-point and rounded pixels. Where only the
    // pixels of the line count, runs of finite points inside the clip rectangle are thinned, each
    // block on its own: a column whose points span two blocks is thinned as two runs, which keeps
    // its pixels as well (each run keeps the steps that join it to its neighbours). Every other
    // point goes to the pen as it is.
    const gfx::Rect inside{area.top, area.left, area.bottom - 1, area.right - 1};
    auto plain = [&](int i) {
        return !thin || !(std::isfinite(fx[i]) && std::isfinite(fy[i])) || px[i] < inside.left ||
               px[i] > inside.right || py[i] < inside.top || py[i] > inside.bottom;
    };
    pen.fl_begin(area);
    for (int from = lo; from <= hi; from += points_per_block) {
        const int n = std::min(points_per_block, hi - from + 1);
        convert(from, n);
        for (int i = 0; i < n;) {
            if (plain(i)) {
                pen.fl_lineto(fx[i], fy[i]);
                ++i;
                continue;
            }
            int e = i + 1;
            while (e < n && !plain(e)) ++e;
            thin_columns(px + i, py + i, e - i,
                         [&](int k) { pen.fl_lineto(fx[i + k], fy[i + k]); });
            i = e;
        }
    }
    pen.fl_end();
}

// The fonts of the axes at scale s.
gfx::TextState title_font(const gfx::TextState& port_font, float s) {
    gfx::TextState t = port_font;
    t.face |= gfx::face::bold;
    t.size = static_cast<int16_t>(std::clamp(round_scaled(port_font.size, s), 1, 32767));
    return t;
}

gfx::TextState label_font(const gfx::TextState& port_font, float s) {
    gfx::TextState t = port_font;
    t.font = gfx::font::helvetica;
    t.face = 0;
    t.size = static_cast<int16_t>(std::clamp(round_scaled(10, s), 1, 32767));
    return t;
}

void draw_text(gfx::Port& port, int h, int v, const std::string& s) {
    port.MoveTo(h, v);
    port.DrawString(s);
}

// Lays out the axes in p.outer, draws titles, ticks, labels and the grid, and keeps the data area.
void plot_drawaxes(PlotObj& p, gfx::Port& port, float s, bool grid) {
    calcaxis(p.x, p.maxdiv);
    calcaxis(p.ly, p.maxdiv);
    calcaxis(p.ry, p.maxdiv);

    const int T = round_scaled(4, s), G = round_scaled(3, s), h = round_scaled(3, s);
    const gfx::TextState base = port.GetTextState();
    const gfx::TextState tfont = title_font(base, s), lfont = label_font(base, s);
    const gfx::FontInfo tf = gfx::FontMetrics(tfont), lf = gfx::FontMetrics(lfont);
    const int At = tf.ascent, Dt = tf.descent, Ht = At + Dt;
    const int Al = lf.ascent, Dl = lf.descent;
    const int w = (Al - Dl + 1) / 2;  // lifts a label's baseline to centre it on a tick

    const bool xtitle = !p.x.label.empty(), ltitle = !p.ly.label.empty(),
               rtitle = !p.ry.label.empty();
    p.inner = p.outer;
    p.inner.top += Al - w;
    if (xtitle) p.inner.bottom -= Ht + T;
    if (ltitle) p.inner.left += T + Ht;
    if (rtitle) p.inner.right -= T + Ht;

    // The x labels take fewer digits until they fit side by side; 1 digit is used regardless.
    const TickLabels yl = ticklabels(p.ly, lfont, 4), yr = ticklabels(p.ry, lfont, 4);
    const int zero = gfx::TextWidth(lfont, "0");
    TickLabels xl;
    int W = 0;
    for (int digits = 4; digits >= 1; --digits) {
        xl = ticklabels(p.x, lfont, digits);
        p.data = p.inner;
        if (xl.widest > 0) p.data.bottom -= Al + h + T + G;
        if (yl.widest > 0)
            p.data.left += G + T + h + yl.widest;
        else if (!ltitle && xl.widest > 0)
            p.data.left += xl.width.front() / 2;
        if (yr.widest > 0)
            p.data.right -= h + T + G + yr.widest;
        else if (!rtitle && xl.widest > 0)
            p.data.right -= (xl.width.back() - 1) / 2;
        W = p.data.right - p.data.left - 1;
        if (static_cast<long long>(xl.widest + zero) * p.x.scale.ndiv <= W) break;
    }
    const int H = p.data.bottom - p.data.top - 1;

    port.RGBForeColor(gfx::kBlack);
    port.PenNormal();

    // Titles.
    port.SetTextState(tfont);
    if (xtitle) {
        const int tw = gfx::TextWidth(tfont, p.x.label);
        draw_text(port, (p.data.left + p.data.right - tw) / 2, p.outer.bottom - Dt, p.x.label);
    }
    if (ltitle) {
        const int tw = gfx::TextWidth(tfont, p.ly.label);
        port.MoveTo(p.outer.left, (p.data.top + p.data.bottom - tw) / 2);
        draw_vstring(port, p.ly.label);
    }
    if (rtitle) {
        const int tw = gfx::TextWidth(tfont, p.ry.label);
        port.MoveTo(p.outer.right - Ht, (p.data.top + p.data.bottom - tw) / 2);
        draw_vstring(port, p.ry.label);
    }

    // Ticks, labels and axis lines.
    port.SetTextState(lfont);
    auto tick_x = [&](int i) { return p.data.left + muldiv(W, i, p.x.scale.ndiv); };
    auto tick_y = [&](const AXIS& a, int i) {
        return p.data.top + muldiv(H, a.scale.ndiv - i, a.scale.ndiv);
    };
    if (p.x.scale.ndiv >= 1) {
        const int y0 = p.data.bottom + G;
        for (int i = 0; i <= p.x.scale.ndiv; ++i) {
            const int px = tick_x(i);
            port.MoveTo(px, y0);
            port.Line(0, T - 1);
            draw_text(port, px - xl.width[static_cast<size_t>(i)] / 2, y0 + T + h + Al,
                      xl.text[static_cast<size_t>(i)]);
        }
        port.MoveTo(p.data.left, y0 - 1);
        port.Line(W, 0);
    }
    if (p.ly.scale.ndiv >= 1) {
        const int x0 = p.data.left - G - 1;
        for (int i = 0; i <= p.ly.scale.ndiv; ++i) {
            const int py = tick_y(p.ly, i);
            port.MoveTo(x0, py);
            port.Line(-(T - 1), 0);
            draw_text(port, x0 - (T - 1) - h - yl.width[static_cast<size_t>(i)], py + w,
                      yl.text[static_cast<size_t>(i)]);
        }
        port.MoveTo(p.data.left - G, p.data.top);
        port.Line(0, H);
    }
    if (p.ry.scale.ndiv >= 1) {
        const int x0 = p.data.right + G;
        for (int i = 0; i <= p.ry.scale.ndiv; ++i) {
            const int py = tick_y(p.ry, i);
            port.MoveTo(x0, py);
            port.Line(T - 1, 0);
            draw_text(port, x0 + T + h, py + w, yr.text[static_cast<size_t>(i)]);
        }
        port.MoveTo(p.data.right + G - 1, p.data.top);
        port.Line(0, H);
    }

    if (grid) {
        port.RGBForeColor(grid_color);
        port.PenPat(gfx::kGrayPat);
        for (int i = 0; p.x.scale.ndiv >= 1 && i <= p.x.scale.ndiv; ++i) {
            port.MoveTo(tick_x(i), p.data.top);
            port.Line(0, H);
        }
        // Horizontal lines follow the left axis unless only the right one holds data.
        const AXIS& ya =
            p.ly.scale.ndiv >= 1 && (!p.ly.range.empty() || p.ry.range.empty()) ? p.ly : p.ry;
        for (int i = 0; ya.scale.ndiv >= 1 && i <= ya.scale.ndiv; ++i) {
            port.MoveTo(p.data.left, tick_y(ya, i));
            port.Line(W, 0);
        }
        port.PenPat(gfx::kBlackPat);
        port.RGBForeColor(gfx::kBlack);
    }
    port.SetTextState(base);
}

}  // namespace

void calcscale(double min, double max, PlotScale& s, int maxdiv) {
    if (!(min <= max) || s.ndiv != 0) return;
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    maxdiv = std::max(maxdiv, 1);
    if (s.log) {
        if (!(min > 0)) return;
        const int lo = static_cast<int>(std::round(std::floor(std::log10(min) + 1e-6)));
        int hi = static_cast<int>(std::round(std::ceil(std::log10(max) - 1e-6)));
        if (hi == lo) ++hi;
        const int g = (hi - lo + maxdiv - 1) / maxdiv;  // decades per division
        if ((hi - lo) % g != 0) hi = lo + ((hi - lo) / g + 1) * g;
        const double smin = std::pow(10.0, lo), smax = std::pow(10.0, hi);
        if (!(smin > 0 && std::isfinite(smax))) return;
        s.min = smin;
        s.max = smax;
        s.ndiv = (hi - lo) / g;
        return;
    }
    if (min == max) {
        if (min < 0) {
            min = 2 * min;
            max = 0;
        } else if (min > 0) {
            min = 0;
            max = 2 * max;
        } else {
            min = -1;
            max = 1;
        }
    }
    const double span = max - min;
    if (!std::isfinite(span)) return;
    const double e = std::pow(10.0, std::floor(std::log10(span)));
    const double a = min / e, b = max / e;
    static const double steps[] = {0.1, 0.2, 0.5, 1, 2};
    double lo = 0, hi = 0, n = 0;
    for (double step : steps) {
        // Outward to multiples of the step; a limit within 0.001 step of a multiple stays on it.
        double d = std::remainder(a, step);
        if (d < -0.001 * step) d += step;
        double c = std::remainder(b, step);
        if (c > 0.001 * step) c -= step;
        lo = a - d;
        hi = b - c;
        n = std::round((hi - lo) / step);
        if (n <= maxdiv) break;
    }
    if (!(n >= 1 && n <= 1e6)) return;
    s.min = lo * e;
    s.max = hi * e;
    s.ndiv = static_cast<int>(n);
}

TickLabels ticklabels(const AXIS& a, const gfx::TextState& font, int digits) {
    TickLabels out;
    const PlotScale& s = a.scale;
    if (s.ndiv < 1) return out;
    const double step = (s.max - s.min) / s.ndiv;
    const double lmin = std::log(s.min), lstep = (std::log(s.max) - lmin) / s.ndiv;
    const double q = std::pow(10.0, std::floor(std::log10(step)) - digits);
    for (int i = 0; i <= s.ndiv; ++i) {
        double v;
        if (s.log) {
            v = std::exp(lmin + i * lstep);
        } else {
            v = s.min + i * step;
            // Rounding errors of the sum would show as digits far below the step.
            if (std::isfinite(q) && q > 0) v -= std::remainder(v, q);
        }
        std::string text;
        catdec(v, digits, text);
        const int width = gfx::TextWidth(font, text);
        out.widest = std::max(out.widest, width);
        out.text.push_back(std::move(text));
        out.width.push_back(width);
    }
    return out;
}

PlotObj* plot_new(int maxdiv) { return new PlotObj(maxdiv); }

void plot_dispose(PlotObj* p) { delete p; }

void plot_clear(PlotObj& p) {
    for (AXIS* a : {&p.x, &p.ly, &p.ry}) {
        a->range = Range();
        a->label.clear();
        areset(*a);
    }
    p.curves.clear();
}

bool plot_data(PlotObj& p, const RCPtr<XYDataset>& data, const XYRange& ranges, bool right,
               const PlotStyle& style, const std::string& name, const XYDataset* trigger,
               int group) {
    if (!data) return true;
    try {
        DATASET d;
        d.data = data;
        d.ranges = ranges;
        d.right = right;
        d.style = style;
        d.name = name;
        d.group = group;
        if (trigger) add_trigger(d, *trigger);
        arange(p.x, d.ranges.x);
        arange(right ? p.ry : p.ly, d.ranges.y);
        p.curves.push_back(std::move(d));
        return true;
    } catch (const std::exception& e) {
        report_error(e.what());
        return false;
    }
}

void plot_label(PlotObj& p, int axis, const std::string& label) {
    axis_of(p, axis).label = label.substr(0, max_label);
}

void plot_draw(PlotObj& p, gfx::Port& port, const gfx::Rect& r, float scale, bool grid) {
    p.outer = r;
    plot_drawaxes(p, port, scale, grid);
    plot_drawdata(p, port, scale, 0);
}

void plot_drawdata(PlotObj& p, gfx::Port& port, float scale, int first) {
    CurvePen pen(port);
    StepColumns cols;
    for (size_t c = static_cast<size_t>(std::max(first, 0)); c < p.curves.size(); ++c) {
        const DATASET& d = p.curves[c];
        const PlotScale& ys = d.right ? p.ry.scale : p.ly.scale;
        set_style(port, pen, d.style, scale);
        if (d.traces.empty()) {
            plot_xy(pen, cols, p.data, *d.data, 0, d.data->getN(), 0, d.ranges, p.x.scale, ys);
            continue;
        }
        int start = 0;
        for (const TRACE& t : d.traces) {
            plot_xy(pen, cols, p.data, *d.data, start, t.n, t.x0, d.ranges, p.x.scale, ys);
            start += t.n;
        }
    }
    port.RGBForeColor(gfx::kBlack);
}

void plot_drawlegend(const PlotObj& p, gfx::Port& port, gfx::Point& at, float scale, bool draw) {
    gfx::TextState font = port.GetTextState();
    font.size = static_cast<int16_t>(std::clamp(static_cast<int>(scale * font.size), 1, 32767));
    const gfx::FontInfo fi = gfx::FontMetrics(font);
    const int A = fi.ascent, D = fi.descent, L = fi.leading;
    const int m = A + D + L;  // line height
    const int g = round_scaled(4, scale), sample = round_scaled(24, scale),
              gap = round_scaled(3, scale);
    static const char* const none = "No legend";

    int width = 0, height = 0;
    if (p.curves.empty()) {
        width = gfx::TextWidth(font, none);
        height = m;
    } else {
        for (const DATASET& d : p.curves) width = std::max(width, gfx::TextWidth(font, d.name));
        width += sample + gap;
        height = m * static_cast<int>(p.curves.size());
    }
    width += 2 * g;
    height += 2 * g;
    if (!draw) {
        at = gfx::Point{width, height};
        return;
    }

    const gfx::TextState saved = port.GetTextState();
    port.SetTextState(font);
    port.RGBForeColor(gfx::kBlack);
    port.PenNormal();
    const gfx::Rect frame = gfx::Rect::FromSize(at.h, at.v, width, height);
    port.FrameRect(frame);
    const int left = frame.left + g;
    int baseline = frame.top + L + g + A;
    if (p.curves.empty()) {
        draw_text(port, left, baseline, none);
    } else {
        CurvePen pen(port);
        for (const DATASET& d : p.curves) {
            const int y = baseline - (A - D + 1) / 2;
            set_style(port, pen, d.style, scale);
            pen.l_begin(left, y);
            pen.l_lineto(left + sample, y);
            pen.l_end();
            pen.p_drawfirst(left + sample / 2, y);
            port.RGBForeColor(gfx::kBlack);
            draw_text(port, left + sample + gap, baseline, d.name);
            baseline += m;
        }
    }
    port.SetTextState(saved);
}

void plot_getscale(PlotObj& p, int axis, PlotScale& s) {
    AXIS& a = axis_of(p, axis);
    if (s.automatic) {
        s.ndiv = 0;
        scale_range(a.range, s, p.maxdiv);
        return;
    }
    calcaxis(a, p.maxdiv);
    s = a.scale;
}

void plot_setscale(PlotObj& p, int axis, const PlotScale& s) {
    AXIS& a = axis_of(p, axis);
    if (!s.automatic && s.ndiv != 0) {
        a.scale = s;
        return;
    }
    a.scale.automatic = s.automatic;
    a.scale.log = s.log;
    a.scale.ndiv = 0;
    if (!s.automatic) calcscale(s.min, s.max, a.scale, p.maxdiv);
}

bool plot_scalegroup(PlotObj& p, int group) {
    bool changed = false;
    for (int axis : {axis_x, axis_left, axis_right}) {
        Range r;
        for (const DATASET& d : p.curves) {
            if (d.group != group) continue;
            if (axis == axis_x)
                r.add(d.ranges.x);
            else if (d.right == (axis == axis_right))
                r.add(d.ranges.y);
        }
        AXIS& a = axis_of(p, axis);
        PlotScale s = a.scale;
        s.automatic = false;
        s.ndiv = 0;
        scale_range(r, s, p.maxdiv);
        if (s.ndiv == 0) continue;
        if (!(s == a.scale)) changed = true;
        a.scale = s;
    }
    return changed;
}

int plot_datasets(const PlotObj& p) { return static_cast<int>(p.curves.size()); }

void plot_trunc(PlotObj& p, int n) {
    if (n >= 0 && static_cast<size_t>(n) < p.curves.size())
        p.curves.erase(p.curves.begin() + n, p.curves.end());
}

int plot_findarea(const PlotObj& p, gfx::Point pt) {
    if (p.data.contains(pt)) return area_data;
    if (p.inner.contains(pt)) return area_inner;
    if (p.outer.contains(pt)) return area_outer;
    return area_none;
}

void plot_getdatarect(const PlotObj& p, gfx::Rect& r) { r = p.data; }

}  // namespace tolvane
