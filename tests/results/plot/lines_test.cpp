// The line stepper, markers and the clipping front end, as the port calls they make.
#include "results/plot/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"

namespace tolvane {
namespace {

struct Pt {
    int x, y;
};

// The calls of one polyline drawn with a style.
std::string stroke(int dash, int gap, const std::vector<Pt>& pts) {
    gfx::Recorder rec(gfx::Rect{0, 0, 100, 100});
    CurvePen pen(rec);
    pen.l_style(dash, gap);
    pen.l_begin(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) pen.l_lineto(pts[i].x, pts[i].y);
    pen.l_end();
    return rec.picture().Describe();
}

TEST(LineStepper, CallsPerPath) {
    struct Case {
        const char* name;
        int dash, gap;
        std::vector<Pt> pts;
        const char* calls;
    };
    const Case cases[] = {
        {"collinear vertices merge",
         0,
         0,
         {{0, 0}, {3, 0}, {7, 0}, {10, 0}},
         "MoveTo 0 0\nLineTo 10 0\n"},
        {"vertical run", 0, 0, {{0, 0}, {0, 3}, {0, 7}}, "MoveTo 0 0\nLineTo 0 7\n"},
        {"repeated vertex ignored",
         0,
         0,
         {{2, 2}, {2, 2}, {5, 2}, {5, 2}},
         "MoveTo 2 2\nLineTo 5 2\n"},
        {"unit step down then right is one diagonal step",
         0,
         0,
         {{0, 0}, {0, 1}, {1, 1}},
         "MoveTo 0 0\nLineTo 1 1\n"},
        {"staircase of unit steps is one diagonal",
         0,
         0,
         {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}},
         "MoveTo 0 0\nLineTo 3 3\n"},
        {"longer steps do not merge",
         0,
         0,
         {{0, 0}, {0, 2}, {3, 2}},
         "MoveTo 0 0\nLineTo 0 2\nLineTo 3 2\n"},
        {"shallow slope in runs",
         0,
         0,
         {{0, 0}, {5, 2}},
         "MoveTo 0 0\nLineTo 1 0\nLineTo 2 1\nLineTo 3 1\nLineTo 4 2\nLineTo 5 2\n"},
        {"steep slope",
         0,
         0,
         {{0, 0}, {1, -3}},
         "MoveTo 0 0\nLineTo 0 -1\nLineTo 1 -2\nLineTo 1 -3\n"},
        {"turning back", 0, 0, {{0, 0}, {5, 0}, {2, 0}}, "MoveTo 0 0\nLineTo 5 0\nLineTo 2 0\n"},
        {"diagonal continues across a vertex",
         0,
         0,
         {{0, 0}, {2, 2}, {4, 4}},
         "MoveTo 0 0\nLineTo 4 4\n"},
        {"dash 1 is solid", 1, 5, {{0, 0}, {6, 0}}, "MoveTo 0 0\nLineTo 6 0\n"},
        {"dash 2 gap 2",
         2,
         2,
         {{0, 0}, {10, 0}},
         "MoveTo 0 0\nLineTo 1 0\nMoveTo 4 0\nLineTo 5 0\nMoveTo 8 0\nLineTo 9 0\n"},
        {"dashes continue across vertices",
         2,
         2,
         {{0, 0}, {5, 0}, {10, 0}},
         "MoveTo 0 0\nLineTo 1 0\nMoveTo 4 0\nLineTo 5 0\nMoveTo 8 0\nLineTo 9 0\n"},
        {"pen position survives a pen-up run round a corner",
         2,
         2,
         {{0, 0}, {3, 0}, {3, 3}},
         "MoveTo 0 0\nLineTo 1 0\nMoveTo 3 1\nLineTo 3 2\n"},
        {"dash 4 gap 2 on a diagonal",
         4,
         2,
         {{0, 0}, {8, 8}},
         "MoveTo 0 0\nLineTo 3 3\nMoveTo 6 6\nLineTo 8 8\n"},
        {"no line", -1, 0, {{0, 0}, {10, 0}, {10, 10}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stroke(c.dash, c.gap, c.pts), c.calls) << c.name;
}

// Solid polylines as the pen draws them fast (a straight or diagonal step, or a run of straight
// moves of a longer step, added at once; lines handed to the port in batches; the pixel port
// setting a straight or diagonal line's pixels without the walk) and as the walk pixel by pixel
// draws them: a dash longer than the path walks every pixel and never lifts the pen, and its
// recording replayed hands the port one line at a time. The same calls and the same pixels,
// with the port's clip rectangle crossing some of the lines.
TEST(LineStepper, SolidRunsAsTheWalk) {
    std::vector<Pt> random_walk{{50, 50}};
    uint32_t seed = 12345;
    auto next = [&](int span) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(2 * span + 1)) - span;
    };
    for (int i = 0; i < 600; ++i) {
        const int span = i % 3 == 0 ? 2 : i % 3 == 1 ? 9 : 40;
        random_walk.push_back(
            {random_walk.back().x + next(span) / 3, random_walk.back().y + next(span)});
    }
    struct Case {
        const char* name;
        std::vector<Pt> pts;
    };
    const Case cases[] = {
        {"steep steps from column to column",
         {{20, 30}, {21, 70}, {22, 25}, {23, 26}, {24, 80}, {25, 79}, {26, 12}}},
        {"shallow and mixed slopes", {{0, 50}, {47, 53}, {90, 44}, {91, 60}, {60, 61}, {62, 90}}},
        {"zigzag in one column then on",
         {{40, 40}, {40, 60}, {40, 45}, {40, 58}, {41, 52}, {42, 51}, {43, 51}, {43, 52}}},
        {"unit staircase and diagonals",
         {{30, 30},
          {30, 31},
          {31, 31},
          {31, 32},
          {32, 32},
          {40, 40},
          {45, 35},
          {46, 35},
          {46, 36}}},
        {"crossing the clip rectangle",
         {{-20, -20}, {120, 120}, {50, -30}, {50, 130}, {-5, 50}, {105, 50}, {95, 3}, {97, 9}}},
        {"a random walk", random_walk},
    };
    const gfx::Rect frame{0, 0, 100, 100}, clip{8, 12, 93, 88};
    auto draw = [&](gfx::Port& port, int dash, const std::vector<Pt>& pts) {
        CurvePen pen(port);
        pen.l_style(dash, 1);
        pen.l_begin(pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) pen.l_lineto(pts[i].x, pts[i].y);
        pen.l_end();
    };
    constexpr int walked = 32767;  // a dash longer than any path here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Recorder fast_calls(frame), walk_calls(frame);
        draw(fast_calls, 0, c.pts);
        draw(walk_calls, walked, c.pts);
        EXPECT_EQ(fast_calls.picture().Describe(), walk_calls.picture().Describe());

        gfx::Image fast(frame), walk(frame);
        auto fast_port = fast.port(), walk_port = walk.port();
        fast_port->ClipRect(clip);
        walk_port->ClipRect(clip);
        draw(*fast_port, 0, c.pts);
        walk_calls.picture().Draw(*walk_port, frame);
        const std::vector<uint32_t> a(fast.pixels(), fast.pixels() + 100 * 100),
            b(walk.pixels(), walk.pixels() + 100 * 100);
        EXPECT_EQ(a, b);
        EXPECT_NE(std::count(a.begin(), a.end(), 0xFFFFFFFFu), 100 * 100);
    }
}

// A polyline from column to column drawn by a ColumnLine sets the pixels that the pen sets: unit
// steps that the pen merges into diagonal moves on entering and on leaving a column (and at the
// first and the last vertex), flat stretches, returns inside a column, long steps to the next
// column of either parity, single vertices and columns; and random walks of each kind, with and
// without a clip rectangle crossing them. Vertices given one by one or a column's rows at once;
// drawn as runs of rows on a raster, and as moves on a port that takes no columns (a recording,
// replayed).
TEST(ColumnLine, SamePixelsAsThePen) {
    struct Case {
        const char* name;
        std::vector<Pt> pts;
    };
    std::vector<Case> cases = {
        {"one vertex", {{50, 50}}},
        {"one vertex repeated", {{50, 50}, {50, 50}, {50, 50}}},
        {"unit step then flat", {{10, 20}, {10, 21}, {11, 21}, {12, 21}}},
        {"flat then unit step", {{10, 20}, {11, 20}, {11, 21}, {11, 30}}},
        {"unit step, flat, unit step",
         {{10, 20}, {10, 21}, {11, 21}, {11, 22}, {12, 22}, {12, 21}, {13, 21}}},
        {"unit step back onto a covered row then flat",
         {{10, 20}, {10, 25}, {10, 24}, {10, 25}, {11, 25}, {12, 25}}},
        {"flat, unit step back into the column",
         {{10, 20}, {11, 20}, {11, 19}, {11, 20}, {11, 21}, {12, 21}}},
        {"long steps of both parities",
         {{10, 50}, {11, 40}, {12, 71}, {12, 70}, {13, 60}, {13, 61}, {14, 61}, {15, 30}}},
        {"returns inside columns",
         {{20, 40}, {20, 60}, {20, 45}, {20, 58}, {21, 52}, {21, 30}, {21, 70}, {21, 50}}},
        {"ends on a flat step", {{30, 30}, {30, 35}, {31, 35}}},
        {"ends on a merged unit step", {{30, 30}, {31, 30}, {31, 31}}},
        {"diagonal staircase", {{5, 5}, {6, 6}, {7, 7}, {7, 8}, {8, 8}, {8, 9}, {9, 10}}},
    };
    uint32_t seed = 2024;
    auto next = [&](int span) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(2 * span + 1)) - span;
    };
    for (int span : {1, 2, 6, 30}) {
        std::vector<Pt> walk{{2, 50}};
        while (walk.back().x < 97) {
            const Pt& p = walk.back();
            const bool on = next(2) > 0;
            walk.push_back({p.x + (on ? 1 : 0), std::clamp(p.y + next(span), 1, 98)});
        }
        cases.push_back({"a random walk", walk});
    }
    const gfx::Rect frame{0, 0, 100, 100}, clip{8, 12, 93, 88};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool clipped : {false, true}) {
            gfx::Image by_pen(frame), by_vertices(frame), by_columns(frame), by_moves(frame);
            auto pen_port = by_pen.port(), vertex_port = by_vertices.port(),
                 column_port = by_columns.port(), move_port = by_moves.port();
            if (clipped) {
                pen_port->ClipRect(clip);
                vertex_port->ClipRect(clip);
                column_port->ClipRect(clip);
                move_port->ClipRect(clip);
            }
            gfx::Recorder moves_made(frame);
            {
                CurvePen pen(*pen_port);
                ColumnLine line(*vertex_port), columns(*column_port), moves(moves_made);
                pen.l_begin(c.pts[0].x, c.pts[0].y);
                line.l_begin(c.pts[0].x, c.pts[0].y);
                columns.l_begin(c.pts[0].x, c.pts[0].y);
                moves.l_begin(c.pts[0].x, c.pts[0].y);
                for (size_t i = 1; i < c.pts.size(); ++i) {
                    pen.l_lineto(c.pts[i].x, c.pts[i].y);
                    line.l_lineto(c.pts[i].x, c.pts[i].y);
                }
                // The rows of each column at once.
                for (size_t i = 1; i < c.pts.size();) {
                    std::vector<int> rows;
                    size_t e = i;
                    for (; e < c.pts.size() && c.pts[e].x == c.pts[i].x; ++e)
                        rows.push_back(c.pts[e].y);
                    columns.l_column(c.pts[i].x, rows.data(), static_cast<int>(rows.size()));
                    moves.l_column(c.pts[i].x, rows.data(), static_cast<int>(rows.size()));
                    i = e;
                }
                pen.l_end();
                line.l_end();
                columns.l_end();
                moves.l_end();
            }
            moves_made.picture().Draw(*move_port, frame);
            // Both end with the pen on the last vertex.
            EXPECT_EQ(vertex_port->GetPen(), pen_port->GetPen());
            EXPECT_EQ(column_port->GetPen(), pen_port->GetPen());
            auto pixels = [](const gfx::Image& im) {
                return std::vector<uint32_t>(im.pixels(), im.pixels() + 100 * 100);
            };
            EXPECT_EQ(pixels(by_pen), pixels(by_vertices)) << (clipped ? "clipped" : "");
            EXPECT_EQ(pixels(by_pen), pixels(by_columns))
                << (clipped ? "clipped, by columns" : "by columns");
            EXPECT_EQ(pixels(by_pen), pixels(by_moves))
                << (clipped ? "clipped, by moves" : "by moves");
        }
    }
}

TEST(Markers, SizeKindAndSpacing) {
    gfx::Recorder rec(gfx::Rect{0, 0, 100, 100});
    CurvePen pen(rec);
    pen.p_style(-5);  // outlined, 5 pixels, at least 2 apart (squared 6)
    pen.p_drawfirst(10, 10);
    pen.p_drawnext(11, 11);  // squared 2
    pen.p_drawnext(12, 12);  // squared 8 from (10, 10)
    pen.p_drawnext(14, 12);  // squared 4 from (12, 12)
    pen.p_style(4);          // filled, 4 pixels, squared spacing 4
    pen.p_drawnext(14, 12);  // squared 4 from (12, 12)
    pen.p_style(0);
    pen.p_drawfirst(50, 50);
    pen.p_drawnext(90, 90);
    EXPECT_EQ(rec.picture().Describe(),
              "FrameOval 8 8 13 13\n"
              "FrameOval 10 10 15 15\n"
              "PaintOval 13 11 17 15\n");
}

// Points in floating-point pixels, clipped to (0, 0) .. (100, 100), with markers of 3.
std::string clipped(const std::vector<std::pair<double, double>>& pts, int marker = 0) {
    gfx::Recorder rec(gfx::Rect{0, 0, 200, 200});
    CurvePen pen(rec);
    pen.l_style(0, 0);
    pen.p_style(marker);
    pen.fl_begin(gfx::Rect{0, 0, 100, 100});
    for (auto [x, y] : pts) pen.fl_lineto(x, y);
    pen.fl_end();
    return rec.picture().Describe();
}

TEST(Clipping, PiecesGapsAndEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> pts;
        int marker;
        const char* calls;
    };
    const Case cases[] = {
        {"inside, rounded to pixels",
         {{10.4, 10.6}, {20.5, 11.4}, {30.5, 11.4}},
         0,
         "MoveTo 10 11\nLineTo 30 11\n"},
        {"NaN leaves a gap",
         {{10, 10}, {20, 10}, {nan, 5}, {30, 10}, {40, 10}},
         0,
         "MoveTo 10 10\nLineTo 20 10\nMoveTo 30 10\nLineTo 40 10\n"},
        {"infinity leaves a gap",
         {{10, 10}, {20, 10}, {25, inf}, {30, 10}, {40, 10}},
         0,
         "MoveTo 10 10\nLineTo 20 10\nMoveTo 30 10\nLineTo 40 10\n"},
        {"only non-finite points", {{nan, 1}, {inf, 2}, {3, -inf}}, 3, ""},
        {"leaves and comes back through the right edge",
         {{50, 50}, {150, 50}, {150, 60}, {50, 60}},
         0,
         "MoveTo 50 50\nLineTo 99 50\nMoveTo 99 60\nLineTo 50 60\n"},
        {"through the rectangle between two outside points",
         {{-50, 50}, {150, 50}},
         0,
         "MoveTo 0 50\nLineTo 99 50\n"},
        {"through a corner region", {{-20, -10}, {30, 40}}, 0, "MoveTo 0 10\nLineTo 30 40\n"},
        {"missing the rectangle", {{-50, -50}, {150, -50}, {150, 150}}, 3, ""},
        {"bottom edge", {{20, 20}, {20, 300}}, 0, "MoveTo 20 20\nLineTo 20 99\n"},
        {"huge values stay on the edge",
         {{50, 50}, {1e30, 1e30}, {1e300, -1e300}},
         0,
         "MoveTo 50 50\nLineTo 99 99\n"},
        {"markers: first inside after re-entry regardless of spacing",
         {{90, 10}, {99, 10}, {120, 10}, {99, 11}, {98, 11}},
         3,
         "MoveTo 90 10\nPaintOval 89 9 92 12\nPaintOval 98 9 101 12\nLineTo 99 10\n"
         "MoveTo 99 11\nPaintOval 98 10 101 13\nLineTo 98 11\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(clipped(c.pts, c.marker), c.calls) << c.name;
}

TEST(Clipping, Intersect) {
    gfx::Recorder rec(gfx::Rect{0, 0, 10, 10});
    CurvePen pen(rec);
    pen.fl_begin(gfx::Rect{10, 10, 20, 30});  // inclusive: x 10..29, y 10..19
    struct Case {
        double x0, y0, x1, y1;
        bool found;
        int h, v;
    };
    const Case cases[] = {
        {0, 15, 20, 15, true, 10, 15},   // left edge
        {40, 12, 20, 18, true, 29, 15},  // right edge
        {20, 0, 20, 15, true, 20, 10},   // top edge
        {15, 30, 24, 10, true, 20, 19},  // bottom edge
        {0, 0, 5, 5, false, 0, 0},       // falls short
        {0, 0, 40, 2, false, 0, 0},      // passes above
        {5, 5, 15, 15, true, 10, 10},    // through the corner
        {9.6, 15, 20, 15, false, 0, 0},  // rounds onto the edge: not outside
        {-1e308, 15, 1e308, 15, true, 10, 15},
    };
    for (const Case& c : cases) {
        gfx::Point p{-1, -1};
        EXPECT_EQ(pen.intersect(c.x0, c.y0, c.x1, c.y1, &p), c.found) << c.x0 << "," << c.y0;
        if (c.found) {
            EXPECT_EQ(p, (gfx::Point{c.h, c.v})) << c.x0 << "," << c.y0;
        }
    }
}

TEST(Pixels, RoundedAndClamped) {
    EXPECT_EQ(to_pixel(2.5), 2);
    EXPECT_EQ(to_pixel(3.5), 4);
    EXPECT_EQ(to_pixel(-2.6), -3);
    EXPECT_EQ(to_pixel(1e300), 32767);
    EXPECT_EQ(to_pixel(-std::numeric_limits<double>::infinity()), -32768);
    EXPECT_EQ(to_pixel(std::numeric_limits<double>::quiet_NaN()), 0);
}

// A polyline in floating-point pixels drawn through the clipping front end into a 60 x 60 image,
// every point or only those thin_columns keeps (in runs of finite points inside the clip
// rectangle, as the plot engine does).
std::vector<uint32_t> render(const std::vector<std::pair<double, double>>& pts, bool thin,
                             int16_t pen_mode = gfx::mode::patCopy) {
    const gfx::Rect area{5, 5, 55, 55};
    gfx::Image img(gfx::Rect{0, 0, 60, 60});
    auto port = img.port();
    port->PenMode(pen_mode);
    CurvePen pen(*port);
    pen.l_style(0, 0);
    pen.p_style(0);
    EXPECT_EQ(pen.pixels_only(), pen_mode != gfx::mode::patXor);
    const int n = static_cast<int>(pts.size());
    std::vector<int> h(n), v(n);
    auto plain = [&](int i) {
        return !std::isfinite(pts[i].first) || !std::isfinite(pts[i].second) || h[i] < 5 ||
               h[i] > 54 || v[i] < 5 || v[i] > 54;
    };
    for (int i = 0; i < n; ++i) {
        h[i] = to_pixel(pts[i].first);
        v[i] = to_pixel(pts[i].second);
    }
    pen.fl_begin(area);
    for (int i = 0; i < n;) {
        if (!thin || plain(i)) {
            pen.fl_lineto(pts[i].first, pts[i].second);
            ++i;
            continue;
        }
        int e = i + 1;
        while (e < n && !plain(e)) ++e;
        thin_columns(h.data() + i, v.data() + i, e - i,
                     [&](int k) { pen.fl_lineto(pts[i + k].first, pts[i + k].second); });
        i = e;
    }
    pen.fl_end();
    return std::vector<uint32_t>(img.pixels(), img.pixels() + 60 * 60);
}

// Dense curves thinned to a few points per pixel column draw exactly the pixels of the full
// curve: zigzags inside one column, unit staircases whose corners the pen cuts, steep and flat
// segments, runs that go back in x, gaps and edges of the clip rectangle.
TEST(Thinning, SamePixelsAsEveryPoint) {
    using Pts = std::vector<std::pair<double, double>>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto wave = [](int n, double x0, double x1, double amp, double cycles, double mid) {
        Pts p;
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / (n - 1);
            p.push_back({x0 + (x1 - x0) * t, mid + amp * std::sin(6.283185307179586 * cycles * t)});
        }
        return p;
    };
    struct Case {
        const char* name;
        Pts pts;
    };
    std::vector<Case> cases = {
        {"dense oscillation", wave(5000, 6, 53, 20, 37, 30)},
        {"oscillation beyond the edges", wave(5000, 0, 60, 40, 23, 30)},
        {"flat noise of one row", wave(2000, 6, 50, 0.6, 400, 30.2)},
        {"steep then flat",
         {{10, 10},
          {10.2, 50},
          {10.3, 12},
          {10.4, 11},
          {10.45, 11},
          {11, 11},
          {30, 11.4},
          {30.1, 40},
          {30.2, 20},
          {30.3, 39},
          {30.4, 21},
          {31, 21}}},
        {"unit staircase with a column of returns",
         {{10, 10},
          {10, 11},
          {10, 10},
          {10, 11},
          {10, 12},
          {10, 11},
          {11, 11},
          {11, 12},
          {12, 12},
          {12, 13},
          {12, 12},
          {12, 13},
          {12, 14},
          {12, 13},
          {13, 13}}},
        {"back and forth in x",
         {{20, 20},
          {20, 30},
          {20, 22},
          {20, 28},
          {20, 25},
          {21, 25},
          {20, 26},
          {20, 10},
          {20, 40},
          {20, 27},
          {19, 27}}},
        {"gaps",
         [&]() {
             Pts p = wave(3000, 6, 53, 15, 29, 30);
             p[700] = {nan, 3};
             p[1500] = {20, nan};
             p[1501] = {nan, nan};
             return p;
         }()},
        {"leaves at the top and comes back",
         {{10, 30},
          {10, 20},
          {10, 35},
          {10, 0},
          {10, 31},
          {10, 25},
          {10, 33},
          {11, 33},
          {11, -40},
          {12, 30},
          {12, 44},
          {12, 31},
          {12, 40},
          {12, 32},
          {13, 32}}},
        {"leaves from a column of one row, far to the side",
         {{38.2, 31}, {39.6, 30.1}, {40, 30.2}, {40.4, 30.3}, {200, -100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> all = render(c.pts, false), thinned = render(c.pts, true);
        EXPECT_EQ(all, thinned);
        // Something was drawn.
        EXPECT_NE(std::count(all.begin(), all.end(), 0xFFFFFFFFu), 60 * 60);
    }
}

// What thin_columns keeps of one column: all of a run of four distinct rows, and of a longer one
// its first two, its extremes and its last two.
TEST(Thinning, KeptPoints) {
    auto kept = [](std::vector<int> h, std::vector<int> v) {
        std::vector<int> out;
        thin_columns(h.data(), v.data(), static_cast<int>(h.size()),
                     [&](int i) { out.push_back(i); });
        return out;
    };
    EXPECT_EQ(kept({1, 1, 1, 1}, {5, 7, 5, 7}), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(kept({1, 1, 1, 1, 1, 1, 1, 1}, {5, 7, 3, 6, 9, 4, 8, 6}),
              (std::vector<int>{0, 1, 2, 4, 6, 7}));
    // The last point is kept even on the row of the one before it: the exit from a clip
    // rectangle is found from it.
    EXPECT_EQ(kept({1, 1, 1, 2, 2}, {5, 5, 5, 6, 6}), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(kept({3, 2, 3}, {1, 2, 3}), (std::vector<int>{0, 1, 2}));
}

// In XOR a pixel drawn twice is cleared again, so a pen in XOR mode never thins.
TEST(Thinning, NotInXor) { render({{10, 10}, {10, 20}}, false, gfx::mode::patXor); }

TEST(StyleTables, SevenColoursAndPatterns) {
    EXPECT_EQ(color_table[0], gfx::kBlack);
    EXPECT_EQ(color_table[1], (gfx::RGBColor{0xC000, 0, 0}));
    EXPECT_EQ(color_table[4], (gfx::RGBColor{0xC000, 0xA000, 0}));
    EXPECT_EQ(color_table[6], (gfx::RGBColor{0, 0xA000, 0xC000}));
    const short want[7][2] = {{0, 0}, {2, 2}, {4, 2}, {4, 4}, {8, 4}, {8, 8}, {16, 8}};
    for (int i = 0; i < style_count; ++i) {
        EXPECT_EQ(line_table[i].dash, want[i][0]) << i;
        EXPECT_EQ(line_table[i].gap, want[i][1]) << i;
    }
}

}  // namespace
}  // namespace tolvane
