// The curves of every graph: dashed polylines and point markers in pixel coordinates, and a front
// end that takes floating-point pixel coordinates, clips them against a rectangle and breaks the
// polyline at non-finite values.
//
// A CurvePen draws on one port and holds one polyline, one marker style and one clip rectangle at
// a time. Polylines are not drawn vertex by vertex: unit steps that form a staircase merge into
// diagonal steps, every step is walked pixel by pixel (Bresenham), and each maximal run of
// identical pixel moves becomes one line call, so a straight run through many vertices is one
// call. The dash pattern counts path pixels and runs on across vertices.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "platform/gfx/port.h"

namespace tolvane {

// The colours and dash patterns that graph windows give their curves in turn (cycled modulo 7).
struct LineStyle {
    short dash;  // pixels inked; 0 solid
    short gap;   // pixels left blank
};
constexpr int style_count = 7;
extern const gfx::RGBColor color_table[style_count];
extern const LineStyle line_table[style_count];

// A pixel coordinate from a value in pixels within the 16-bit range, rounded to nearest (ties to
// even). Adding and taking away 1.5 x 2^52 rounds a value of this size to an integer in the
// current rounding mode, as nearbyint does, without a library call: this runs for every point of
// every curve.
inline int round_to_pixel(double v) noexcept {
    constexpr double round_bias = 6755399441055744.0;
    return static_cast<int>((v + round_bias) - round_bias);
}

// A pixel coordinate from any value in pixels: rounded as round_to_pixel and clamped to the 16-bit
// range; NaN gives 0.
inline int to_pixel(double v) noexcept {
    if (!(v >= -32768.0)) return v != v ? 0 : -32768;
    if (v > 32767.0) return 32767;
    return round_to_pixel(v);
}

// Relative lines, each from the end of the one before, handed to a port a batch at a time.
class LineBatch {
public:
    explicit LineBatch(gfx::Port& port) : port_(port) {}
    void add(int dx, int dy) {
        if (n_ == size) flush();
        lines_[n_++] = gfx::Point{dx, dy};
    }
    // Hands the lines added so far to the port. Called before any other call on the port, so that
    // the port gets the calls in the order they were made.
    void flush();

private:
    gfx::Port& port_;
    static constexpr int size = 128;
    gfx::Point lines_[size];
    int n_ = 0;
};

class CurvePen {
public:
    explicit CurvePen(gfx::Port& port) : port_(port), lines_(port) {}
    ~CurvePen() { lines_.flush(); }
    CurvePen(const CurvePen&) = delete;
    CurvePen& operator=(const CurvePen&) = delete;

    // Polylines. dash >= 2 inks dash pixels and leaves gap pixels blank; dash 0 or 1 is solid;
    // dash < 0 draws no line at all (markers still appear).
    void l_style(int dash, int gap);
    // Starts a polyline at (x, y) with the dash pattern from its beginning.
    void l_begin(int x, int y);
    // Adds a vertex; one equal to the last vertex is ignored.
    void l_lineto(int x, int y) {
        if (on_ == 0 || (x == lx_ && y == ly_)) return;
        const int dx = x - lx_, dy = y - ly_;
        if (pdx_ == 0 && pdy_ == 0) {
            pdx_ = dx;
            pdy_ = dy;
            lx_ = x;
            ly_ = y;
        } else if (pdx_ == 0 && dy == 0) {
            // Vertical then horizontal: two unit steps become one diagonal step.
            if (!(std::abs(pdy_) == 1 && std::abs(dx) == 1)) {
                l_line(0, pdy_);
                pdy_ = 0;
            }
            pdx_ = dx;
            lx_ = x;
        } else if (pdy_ == 0 && dx == 0) {
            if (!(std::abs(pdx_) == 1 && std::abs(dy) == 1)) {
                l_line(pdx_, 0);
                pdx_ = 0;
            }
            pdy_ = dy;
            ly_ = y;
        } else {
            l_line(pdx_, pdy_);
            pdx_ = dx;
            pdy_ = dy;
            lx_ = x;
            ly_ = y;
        }
    }
    // Draws what is still pending of the polyline.
    void l_end();

    // Markers: n > 0 filled circles of n pixels, n < 0 outlined circles of -n pixels, 0 none.
    // Along a curve a marker is drawn only when it lies at least n/2 pixels from the last one.
    void p_style(int n);
    // A marker at (x, y) whatever the spacing.
    void p_drawfirst(int x, int y);
    // A marker at (x, y) when far enough from the last one.
    void p_drawnext(int x, int y);
    // Draws the marker at the remembered position.
    void p_draw();
    // Whether p_drawnext draws a marker again at the point of the last one: markers of one pixel,
    // which are drawn at every point.
    bool marks_repeats() const { return msize_ > 0 && spacing_ == 0; }

    // Clipped polylines in floating-point pixels: the clip rectangle is r (bottom and right
    // excluded). A non-finite point breaks the polyline; a piece that leaves the rectangle ends on
    // its edge and the next piece starts on the edge where the curve comes back, with a marker at
    // its first point inside.
    void fl_begin(const gfx::Rect& r);
    void fl_lineto(double x, double y);
    void fl_end();
    // The crossing of the segment from the outside point (x0, y0) towards (x1, y1) with the clip
    // rectangle, on an edge facing (x0, y0); false when the segment does not cross such an edge
    // inside the rectangle.
    bool intersect(double x0, double y0, double x1, double y1, gfx::Point* out) const;

    // Whether a drawing depends only on the set of pixels its path covers: a solid line, no
    // markers, and a pen mode in which a pixel drawn twice looks as drawn once (not XOR). Only
    // then may thin_column drop points, or a ColumnLine draw in the pen's place.
    bool pixels_only() const;
    // The port drawn on, for a ColumnLine drawing in the pen's place.
    gfx::Port& port() const { return port_; }

private:
    // Steps (dx, dy). A solid step that is straight or exactly diagonal makes the same move every
    // time and reaches no switch of the pen: the run goes on when it runs the same way, else it is
    // drawn and the step starts the next, as the walk would do move by move. Curves are mostly
    // made of such steps.
    void l_line(int dx, int dy) {
        if (dx == 0 && dy == 0) return;
        const int adx = std::abs(dx), ady = std::abs(dy), major = std::max(adx, ady);
        if (down_ && off_ < 1 && (adx == 0 || ady == 0 || adx == ady) && count_ > major) {
            // The run goes on when it has the step's sign on both axes: zero where the step
            // is zero, and no sign bit that differs.
            if ((((ax_ ^ dx) | (ay_ ^ dy)) < 0) | ((ax_ == 0) != (dx == 0)) |
                ((ay_ == 0) != (dy == 0)))
                draw_run();
            ax_ += dx;
            ay_ += dy;
            count_ -= major;
            return;
        }
        l_walk(dx, dy);
    }
    // Walks one step (dx, dy) pixel by pixel, applying the dash pattern.
    void l_walk(int dx, int dy);
    // Draws the accumulated run (the pen is down) and empties it.
    void draw_run() {
        if (ax_ == 0 && ay_ == 0) return;
        lines_.add(ax_, ay_);
        ax_ = ay_ = 0;
    }

    gfx::Port& port_;
    LineBatch lines_;

    // Polyline.
    int lx_ = 0, ly_ = 0;    // last vertex
    int pdx_ = 0, pdy_ = 0;  // pending step, not yet walked
    int ax_ = 0, ay_ = 0;    // run walked but not yet drawn
    int on_ = 32767;         // dash: steps inked; 0 no line
    int off_ = 0;            // dash: steps blank; 0 solid
    int count_ = 0;          // steps to the next switch of the pen
    bool down_ = true;

    // Markers.
    int msize_ = 0;
    bool filled_ = true;
    long long spacing_ = 0;  // squared distance below which no marker is drawn
    int mx_ = 0, my_ = 0;    // last marker

    // Clipping.
    gfx::Rect clip_;          // inclusive: bottom and right are the last rows and columns inside
    double fx_ = 0, fy_ = 0;  // last point
    enum piece_state : short { no_point = -1, was_inside = 0, was_outside = 1 };
    piece_state state_ = no_point;
};

// A solid polyline in which each vertex lies on the column of the one before it or on the next
// column to the right, as the columns of a time series against time follow each other: the pixels
// that a CurvePen with pixels_only() draws for the same vertices, found a column at a time instead
// of a step at a time. Every step inside a column is vertical, and every step to the next column
// is walked as the pen walks it: down (or up) its column to halfway, one diagonal move, on to its
// end. The pen's merging of a vertical and a horizontal unit step into one diagonal move is made
// where the pen makes it. So the path covers one run of rows in each column, drawn from the row
// where the path enters the column to the row where it leaves, by way of both ends of the run
// (at most three vertical lines, crossing rows twice where the path turned back), and joined to
// the next column by a diagonal or horizontal move. Lines that run on the same way are merged.
// Those moves cover, in each column, one run of rows from the lowest to the highest row the path
// reaches there; a port that takes columns (TakesColumns) is given those runs instead.
class ColumnLine {
public:
    explicit ColumnLine(gfx::Port& port) : port_(port), lines_(port) {}
    ~ColumnLine() {
        lines_.flush();
        flush_runs();
    }
    ColumnLine(const ColumnLine&) = delete;
    ColumnLine& operator=(const ColumnLine&) = delete;

    // The same calls as CurvePen's; x of a vertex is the last vertex's or the next.
    void l_begin(int x, int y);
    void l_lineto(int x, int y) {
        Path p = path_;
        lineto(p, x, y);
        path_ = p;
    }
    // Vertices (x, v[0]) .. (x, v[n - 1]), n > 0, as as many l_lineto calls make them: every row
    // of a column costs a comparison or two, so none needs thinning away.
    [[gnu::always_inline]] void l_column(int x, const int* v, int n) {
        // The path is worked on as a local value, which the compiler keeps in registers: the runs
        // and moves written meanwhile cannot change it.
        Path p = path_;
        int k = 0;
        if (x != p.h) next_column(p, v[k++]);
        while (k < n && p.flat) lineto(p, x, v[k++]);
        for (; k < n; ++k) {
            const int y = v[k];
            if (y == p.last) continue;
            p.lo = std::min(p.lo, p.last);
            p.hi = std::max(p.hi, p.last);
            p.unit = std::abs(y - p.last) == 1 ? y - p.last : 0;
            p.last = y;
        }
        path_ = p;
    }
    void l_end();

private:
    // Where the path stands.
    struct Path {
        int h = 0;           // the column
        int entry = 0;       // the row on which the path enters it
        int lo = 0, hi = 0;  // rows it covers up to the vertex before the last one
        int last = 0;        // the last vertex's row
        int unit = 0;        // the step to the last vertex when a vertical unit step, else 0
        bool flat = false;   // the path entered the column by a horizontal step not yet drawn
    };

    [[gnu::always_inline]] void lineto(Path& p, int x, int y) {
        if (y == p.last && x == p.h) return;
        if (x != p.h) {
            next_column(p, y);
            return;
        }
        if (p.flat) {
            p.flat = false;
            if (std::abs(y - p.last) == 1) {
                // The horizontal move into the column and this unit step make one diagonal move:
                // the path enters the column on this vertex's row.
                move(1, y - p.last);
                p.entry = p.lo = p.hi = p.last = y;
                return;
            }
            move(1, 0);
        }
        p.lo = std::min(p.lo, p.last);
        p.hi = std::max(p.hi, p.last);
        p.unit = std::abs(y - p.last) == 1 ? y - p.last : 0;
        p.last = y;
    }
    // A step from the last vertex to row f of the next column.
    [[gnu::always_inline]] void next_column(Path& p, int f) {
        if (p.flat) {
            // The column holds only the vertex the path entered it on.
            move(1, 0);
            p.flat = false;
        }
        ++p.h;
        if (p.unit != 0 && f == p.last) {
            // A vertical unit step followed by a horizontal one: the pen makes them one diagonal
            // move, and the path leaves the column on the row before the last vertex's.
            draw_column(p, p.last - p.unit);
            move(1, p.unit);
            p.entry = p.lo = p.hi = p.last = f;
            p.unit = 0;
            return;
        }
        p.lo = std::min(p.lo, p.last);
        p.hi = std::max(p.hi, p.last);
        const int d = f - p.last;
        p.unit = 0;
        if (d == 0) {
            // The horizontal move waits: a vertical unit step after it makes one diagonal move.
            draw_column(p, p.last);
            p.entry = p.lo = p.hi = p.last = f;
            p.flat = true;
            return;
        }
        // The walk's first diagonal move comes after half the step, rounded up.
        const int s = d > 0 ? 1 : -1, half = (std::abs(d) + 1) / 2;
        const int exit = p.last + s * (half - 1);
        p.lo = std::min(p.lo, exit);
        p.hi = std::max(p.hi, exit);
        draw_column(p, exit);
        move(1, s);
        p.entry = exit + s;
        p.lo = std::min(p.entry, f);
        p.hi = std::max(p.entry, f);
        p.last = f;
    }
    // Draws the path through the column from its entry over rows p.lo .. p.hi to row exit
    // (inside them).
    [[gnu::always_inline]] void draw_column(const Path& p, int exit) {
        if (columns_) {
            add_run(p.lo, p.hi);
            return;
        }
        if (exit >= p.entry) {
            if (p.lo == p.entry && p.hi == exit) {
                // Straight down (or a single row), as in most columns.
                move(0, exit - p.entry);
                return;
            }
            move(0, p.lo - p.entry);
            move(0, p.hi - p.lo);
            move(0, exit - p.hi);
        } else {
            if (p.hi == p.entry && p.lo == exit) {
                move(0, exit - p.entry);
                return;
            }
            move(0, p.hi - p.entry);
            move(0, p.lo - p.hi);
            move(0, exit - p.lo);
        }
    }
    // A vertical move (dx 0), or a horizontal or diagonal one to the next column (dx 1): the run
    // goes on when it runs the same way, else it is drawn and the move starts the next.
    void move(int dx, int dy) {
        if (columns_ || (dx == 0 && dy == 0)) return;
        const bool same = dx == 0 ? rx_ == 0 && (ry_ ^ dy) >= 0 : rx_ != 0 && ry_ == rx_ * dy;
        if (same) {
            rx_ += dx;
            ry_ += dy;
            return;
        }
        draw_run();
        rx_ = dx;
        ry_ = dy;
    }
    // Draws the run (if any) and empties it.
    void draw_run() {
        if (rx_ == 0 && ry_ == 0) return;
        lines_.add(rx_, ry_);
        rx_ = ry_ = 0;
    }
    // The rows covered in the next column, given to the port a batch at a time.
    void add_run(int top, int bottom) {
        if (nruns_ == run_batch) flush_runs();
        runs_[nruns_++] = gfx::Port::ColumnRun{top, bottom};
    }
    void flush_runs();

    gfx::Port& port_;
    LineBatch lines_;
    Path path_;
    int rx_ = 0, ry_ = 0;  // run not yet drawn

    // Columns instead of moves.
    static constexpr int run_batch = 256;
    bool columns_ = false;     // the port takes columns
    bool runs_drawn_ = false;  // runs of this polyline were given to the port
    int runs_h0_ = 0;          // the column of runs_[0]
    int nruns_ = 0;
    gfx::Port::ColumnRun runs_[run_batch];
};

// Thins the points of one pixel column without changing the pixels that a CurvePen with
// pixels_only() draws for them, given their rows v[0 .. n - 1]: calls keep(i), in rising order of i,
// for the points to draw. It keeps the first two and the last two distinct rows, and the first
// lowest and highest row between them. Why the pixels stay the same: every step inside a column is
// vertical, so the pen merges none of them into a diagonal, and its walk from the second row on
// covers the column from the lowest to the highest row of the run whichever way it goes; the first
// and the last step, on which the pen's joins to the neighbouring columns depend, are kept as they
// were. Repeated points may be kept; the pen ignores a vertex equal to the last one. A run of at
// most four distinct rows keeps them all.
template <class Keep>
void thin_column(const int* v, int n, Keep&& keep) {
    int s = 1;  // the second distinct row
    while (s < n && v[s] == v[0]) ++s;
    if (s == n) {
        keep(0);
        return;
    }
    int t = n - 2;  // the last row before the final one that differs from it
    while (t > 0 && v[t] == v[n - 1]) --t;
    // In rising order: t lies before s only on the first row, the lowest and highest rows between
    // them lie after s and before t.
    int kept[6];
    int nk = 0;
    kept[nk++] = 0;
    if (0 < t && t < s) kept[nk++] = t;
    kept[nk++] = s;
    if (s + 1 < t) {
        int lo = v[s + 1], hi = v[s + 1];
        for (int j = s + 2; j < t; ++j) {
            lo = std::min(lo, v[j]);
            hi = std::max(hi, v[j]);
        }
        int jl = s + 1, jh = s + 1;
        while (v[jl] != lo) ++jl;
        while (v[jh] != hi) ++jh;
        kept[nk++] = std::min(jl, jh);
        kept[nk++] = std::max(jl, jh);
    }
    if (t > s) kept[nk++] = t;
    if (n - 1 > std::max(s, t)) kept[nk++] = n - 1;
    for (int k = 0; k < nk; ++k)
        if (k == 0 || kept[k] != kept[k - 1]) keep(kept[k]);
}

// Thins a dense polyline as thin_column does each run of consecutive points on one column, given
// the pen's rounded columns h[] and rows v[] of points 0 .. n - 1: calls keep(i), in rising order
// of i, for the points to draw. The last point is always among them, even on the row of the one
// kept before it: a clipping pen finds where the curve leaves its rectangle from the exact
// position of the last point it was given, not from its pixel.
template <class Keep>
void thin_columns(const int* h, const int* v, int n, Keep&& keep) {
    int i = 0, last = -1;
    while (i < n) {
        int e = i + 1;
        while (e < n && h[e] == h[i]) ++e;
        thin_column(v + i, e - i, [&](int k) {
            last = i + k;
            keep(last);
        });
        i = e;
    }
    if (n > 0 && last != n - 1) keep(n - 1);
}

}  // namespace tolvane
