#include "results/plot/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tolvane {

const gfx::RGBColor color_table[style_count] = {
    {0x0000, 0x0000, 0x0000}, {0xC000, 0x0000, 0x0000}, {0x0000, 0xA000, 0x0000},
    {0x0000, 0x0000, 0xC000}, {0xC000, 0xA000, 0x0000}, {0xC000, 0x0000, 0xC000},
    {0x0000, 0xA000, 0xC000},
};

const LineStyle line_table[style_count] = {
    {0, 0}, {2, 2}, {4, 2}, {4, 4}, {8, 4}, {8, 8}, {16, 8},
};

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Rounded to nearest in the current rounding mode, kept as a double so that no conversion can
// overflow.
double round_pixel(double v) { return std::nearbyint(v); }

// The other coordinate where the segment from (a0, b0) to (a1, b1) crosses a = e. It is
// interpolated from the end nearer to e and written as a weighted mean, so that a far end many
// orders of magnitude away neither swamps the near one nor overflows.
double crossing(double a0, double b0, double a1, double b1, double e) {
    if (std::fabs(e - a1) < std::fabs(e - a0)) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const double s = (e - a0) / (a1 - a0);
    return (1 - s) * b0 + s * b1;
}

}  // namespace

void CurvePen::l_style(int dash, int gap) {
    if (dash < 0) {
        on_ = 0;
    } else if (dash < 2) {
        on_ = 32767;
        off_ = 0;
    } else {
        on_ = dash - 1;
        off_ = gap + 1;
    }
}

void CurvePen::l_begin(int x, int y) {
    if (on_ == 0) return;
    lx_ = x;
    ly_ = y;
    lines_.flush();
    port_.MoveTo(x, y);
    pdx_ = pdy_ = 0;
    ax_ = ay_ = 0;
    count_ = on_;
    down_ = true;
}

void CurvePen::l_end() {
    if (on_ == 0) return;
    l_line(pdx_, pdy_);
    pdx_ = pdy_ = 0;
    if (down_) draw_run();
    ax_ = ay_ = 0;
    lines_.flush();
}

void LineBatch::flush() {
    if (n_ == 0) return;
    port_.Lines(lines_, static_cast<size_t>(n_));
    n_ = 0;
}

void CurvePen::l_walk(int dx, int dy) {
    const int sx = sign(dx), sy = sign(dy);
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool ymajor = adx < ady;
    const int major = ymajor ? ady : adx;
    const int minor = ymajor ? adx : ady;

    // The run left by earlier steps continues into this one only when it runs along the major
    // axis in the same direction and does not turn back on the minor axis. With the pen up the
    // run is a pen movement still to make, so it is never dropped.
    if (down_) {
        const bool continues =
            ymajor ? ay_ != 0 && sign(ay_) == sy && !(ax_ != 0 && dx != 0 && sign(ax_) != sx)
                   : ax_ != 0 && sign(ax_) == sx && !(ay_ != 0 && dy != 0 && sign(ay_) != sy);
        if (!continues) draw_run();
    }

    int err = major / 2;
    if (down_ && off_ < 1 && count_ > major) {
        // A solid step that reaches no switch of the pen: the walk below, taken a run of straight
        // moves at a time. Move k is diagonal when err, having grown by minor at each move, reaches
        // major; so the straight moves before each diagonal one are counted by a division.
        int& along = ymajor ? ay_ : ax_;
        int& across = ymajor ? ax_ : ay_;
        const int sa = ymajor ? sy : sx, sc = ymajor ? sx : sy;
        auto straight = [&](int n) {
            if (across != 0) draw_run();
            along += sa * n;
        };
        for (int left = major; left > 0;) {
            const int j = minor == 0 ? left + 1 : (major - err + minor - 1) / minor;
            if (j > left) {
                straight(left);
                break;
            }
            if (j > 1) straight(j - 1);
            if (across == 0 && along != 0) draw_run();
            along += sa;
            across += sc;
            err += j * minor - major;
            left -= j;
        }
        count_ -= major;
        return;
    }
    for (int k = 0; k < major; ++k) {
        err += minor;
        const bool diagonal = err >= major;
        if (diagonal) err -= major;
        if (down_) {
            // A run is either straight along the major axis or diagonal; a move of the other
            // kind ends it.
            const int along = ymajor ? ay_ : ax_, across = ymajor ? ax_ : ay_;
            if (diagonal ? (across == 0 && along != 0) : across != 0) draw_run();
        }
        if (ymajor) {
            ay_ += sy;
            if (diagonal) ax_ += sx;
        } else {
            ax_ += sx;
            if (diagonal) ay_ += sy;
        }
        if (--count_ == 0) {
            if (!down_) {
                lines_.flush();
                port_.Move(ax_, ay_);
                ax_ = ay_ = 0;
                count_ = on_;
                down_ = true;
            } else if (off_ < 1) {
                count_ = on_;
            } else {
                draw_run();
                count_ = off_;
                down_ = false;
            }
        }
    }
}

void ColumnLine::l_begin(int x, int y) {
    lines_.flush();
    flush_runs();
    port_.MoveTo(x, y);
    columns_ = port_.TakesColumns();
    runs_drawn_ = false;
    runs_h0_ = x;
    rx_ = ry_ = 0;
    path_ = Path{x, y, y, y, y, 0, false};
}

void ColumnLine::l_end() {
    Path& p = path_;
    if (p.flat) {
        // The last column holds only the end of the horizontal move into it.
        if (columns_) add_run(p.last, p.last);
        move(1, 0);
        p.flat = false;
    } else {
        p.lo = std::min(p.lo, p.last);
        p.hi = std::max(p.hi, p.last);
        draw_column(p, p.last);
    }
    draw_run();
    lines_.flush();
    if (columns_) {
        // A polyline that never left its first pixel makes no move and draws nothing.
        if (!runs_drawn_ && nruns_ == 1 && runs_[0].top == runs_[0].bottom) nruns_ = 0;
        flush_runs();
        // Where the moves would have left the pen: the last vertex.
        port_.MoveTo(p.h, p.last);
    }
}

void ColumnLine::flush_runs() {
    if (nruns_ == 0) return;
    port_.Columns(runs_h0_, runs_, static_cast<size_t>(nruns_));
    runs_h0_ += nruns_;
    nruns_ = 0;
    runs_drawn_ = true;
}

bool CurvePen::pixels_only() const {
    return on_ == 32767 && off_ == 0 && msize_ == 0 &&
           (port_.GetPenState().mode & 3) != (gfx::mode::patXor & 3);
}

void CurvePen::p_style(int n) {
    filled_ = n >= 0;
    msize_ = std::abs(n);
    spacing_ = static_cast<long long>(n) * n / 4;
}

void CurvePen::p_drawfirst(int x, int y) {
    if (msize_ <= 0) return;
    mx_ = x;
    my_ = y;
    p_draw();
}

void CurvePen::p_drawnext(int x, int y) {
    if (msize_ <= 0) return;
    const long long dx = static_cast<long long>(x) - mx_, dy = static_cast<long long>(y) - my_;
    if (dx * dx + dy * dy < spacing_) return;
    mx_ = x;
    my_ = y;
    p_draw();
}

void CurvePen::p_draw() {
    lines_.flush();
    const int c = (msize_ - 1) / 2;
    const gfx::Rect r = gfx::Rect::FromSize(mx_ - c, my_ - c, msize_, msize_);
    if (filled_)
        port_.PaintOval(r);
    else
        port_.FrameOval(r);
}

void CurvePen::fl_begin(const gfx::Rect& r) {
    clip_ = gfx::Rect{r.top, r.left, r.bottom - 1, r.right - 1};
    state_ = no_point;
}

void CurvePen::fl_end() {
    if (state_ == was_inside) l_end();
    state_ = no_point;
}

void CurvePen::fl_lineto(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        fl_end();
        return;
    }
    const piece_state before = state_;
    if (before == was_outside) {
        gfx::Point entry;
        if (!intersect(fx_, fy_, x, y, &entry)) {
            fx_ = x;
            fy_ = y;
            return;
        }
        l_begin(entry.h, entry.v);
    }
    const int px = to_pixel(x), py = to_pixel(y);
    const bool outside = px < clip_.left || px > clip_.right || py < clip_.top || py > clip_.bottom;
    state_ = outside ? was_outside : was_inside;
    if (outside) {
        if (before != no_point) {
            gfx::Point exit;
            if (!intersect(x, y, fx_, fy_, &exit)) exit = gfx::Point{px, py};
            l_lineto(exit.h, exit.v);
            l_end();
        }
    } else {
        if (before == no_point)
            l_begin(px, py);
        else
            l_lineto(px, py);
        if (before == was_inside)
            p_drawnext(px, py);
        else
            p_drawfirst(px, py);
    }
    fx_ = x;
    fy_ = y;
}

bool CurvePen::intersect(double x0, double y0, double x1, double y1, gfx::Point* out) const {
    const double left = clip_.left, right = clip_.right, top = clip_.top, bottom = clip_.bottom;
    const double X0 = round_pixel(x0), X1 = round_pixel(x1);
    double e = 0;
    bool edge = false;
    if (X0 < left && X1 >= left) {
        e = left;
        edge = true;
    } else if (X0 > right && X1 <= right) {
        e = right;
        edge = true;
    }
    if (edge) {
        const double y = round_pixel(crossing(x0, y0, x1, y1, e));
        if (top <= y && y <= bottom) {
            *out = gfx::Point{static_cast<int>(e), static_cast<int>(y)};
            return true;
        }
    }
    const double Y0 = round_pixel(y0), Y1 = round_pixel(y1);
    edge = false;
    if (Y0 < top && Y1 >= top) {
        e = top;
        edge = true;
    } else if (Y0 > bottom && Y1 <= bottom) {
        e = bottom;
        edge = true;
    }
    if (edge) {
        const double x = round_pixel(crossing(y0, x0, y1, x1, e));
        if (left <= x && x <= right) {
            *out = gfx::Point{static_cast<int>(x), static_cast<int>(e)};
            return true;
        }
    }
    return false;
}

}  // namespace tolvane
