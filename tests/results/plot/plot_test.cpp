// The plot engine: scales, tick labels, layout with the digit fallback, a recorded drawing of a
// small plot, scale settings, triggered traces, the legend, and a rendering through the pixel port.
#include "results/plot/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "results/plot/lines.h"
#include "results/report.h"
#include "results/xyblock.h"
#include "tests/engine/test_model.h"

namespace tolvane {
namespace {

using test::points;

const double nan = std::numeric_limits<double>::quiet_NaN();

RCPtr<XYDataset> data(std::vector<double> x, std::vector<double> y) {
    return RCPtr<XYDataset>(new points(std::move(x), std::move(y)));
}

// A curve of f over n points from x0 to x1.
template <class F>
RCPtr<XYDataset> curve(int n, double x0, double x1, F f) {
    std::vector<double> x, y;
    for (int i = 0; i < n; ++i) {
        const double t = x0 + (x1 - x0) * i / (n - 1);
        x.push_back(t);
        y.push_back(f(t));
    }
    return data(x, y);
}

void add(PlotObj& p, const RCPtr<XYDataset>& d, const PlotStyle& st, const std::string& name,
         bool right = false, int group = 0) {
    ASSERT_TRUE(plot_data(p, d, XYRange(*d), right, st, name, nullptr, group));
}

PlotStyle style(int i, short marker = 0) {
    return PlotStyle{color_table[i], line_table[i].dash, line_table[i].gap, marker};
}

// The texts drawn, in order.
std::vector<std::string> strings(const gfx::Picture& pic) {
    std::vector<std::string> out;
    for (const auto& it : pic.items())
        if (it.op == gfx::Picture::Op::DrawString) out.push_back(it.s);
    return out;
}

TEST(CalcScale, WorkedExamples) {
    struct Case {
        const char* name;
        double min, max;
        bool log;
        int maxdiv;
        double smin, smax;
        int ndiv;
    };
    const Case cases[] = {
        {"0.3 .. 97", 0.3, 97, false, 10, 0, 100, 10},
        {"-3.2 .. 7.9", -3.2, 7.9, false, 10, -4, 8, 6},
        {"0 .. 1", 0, 1, false, 10, 0, 1, 10},
        {"constant 5", 5, 5, false, 10, 0, 10, 10},
        {"constant -2", -2, -2, false, 10, -4, 0, 8},
        {"constant 0", 0, 0, false, 10, -1, 1, 10},
        {"a limit on a multiple stays", 0, 2.0000000000001, false, 10, 0, 2, 10},
        {"negative decade", -0.0031, -0.0002, false, 10, -0.0035, 0, 7},
        {"step 2 whatever the count", 0, 9.9, false, 1, 0, 10, 5},
        {"log 0.5 .. 2000", 0.5, 2000, true, 10, 0.1, 10000, 5},
        {"log 1 .. 1", 1, 1, true, 10, 1, 10, 1},
        {"log 0.001 .. 1e30", 0.001, 1e30, true, 10, 0.001, 1e33, 9},
        {"log exact decades", 0.01, 100, true, 10, 0.01, 100, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotScale s;
        s.log = c.log;
        calcscale(c.min, c.max, s, c.maxdiv);
        EXPECT_NEAR(s.min, c.smin, 1e-12 * std::max(1.0, std::fabs(c.smin)));
        EXPECT_NEAR(s.max, c.smax, 1e-12 * std::max(1.0, std::fabs(c.smax)));
        EXPECT_EQ(s.ndiv, c.ndiv);
    }
}

TEST(CalcScale, LeavesTheScaleAlone) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double min, max;
        bool log;
        int ndiv;
    };
    const Case cases[] = {
        {"no data", inf, -inf, false, 0},
        {"already computed", 0, 5, false, 3},
        {"log of zero", 0, 5, true, 0},
        {"log of a negative", -1, 5, true, 0},
        {"NaN", nan, 5, false, 0},
        {"infinite", -inf, 5, false, 0},
        {"span overflows", -1e308, 1e308, false, 0},
    };
    for (const Case& c : cases) {
        PlotScale s{7, 9, c.ndiv, true, c.log};
        calcscale(c.min, c.max, s, 10);
        EXPECT_EQ(s, (PlotScale{7, 9, c.ndiv, true, c.log})) << c.name;
    }
}

TEST(TickLabels, ValuesAndDigits) {
    const gfx::TextState font{gfx::font::helvetica, 0, 10, gfx::mode::srcOr};
    struct Case {
        const char* name;
        PlotScale s;
        int digits;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"tenths",
         {0, 1, 10, false, false},
         4,
         {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}},
        {"negative to positive",
         {-4, 8, 6, false, false},
         4,
         {"-4", "-2", "0", "2", "4", "6", "8"}},
        {"large, 4 digits",
         {10000, 12000, 4, false, false},
         4,
         {"1e+4", "1.05e+4", "1.1e+4", "1.15e+4", "1.2e+4"}},
        {"large, 2 digits",
         {10000, 12000, 4, false, false},
         2,
         {"1e+4", "1e+4", "1.1e+4", "1.2e+4", "1.2e+4"}},
        {"fine, 4 digits", {0.12345, 0.12355, 2, false, false}, 4, {"0.1235", "0.1235", "0.1236"}},
        {"fine, 3 digits", {0.12345, 0.12355, 2, false, false}, 3, {"0.123", "0.123", "0.124"}},
        {"fine, 1 digit", {0.12345, 0.12355, 2, false, false}, 1, {"0.1", "0.1", "0.1"}},
        {"decades", {0.1, 10000, 5, false, true}, 4, {"0.1", "1", "10", "100", "1000", "1e+4"}},
        {"four decades a division",
         {0.001, 1e33, 9, false, true},
         4,
         {"0.001", "10", "1e+5", "1e+9", "1e+13", "1e+17", "1e+21", "1e+25", "1e+29", "1e+33"}},
        {"no divisions", {0, 1, 0, true, false}, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AXIS a;
        a.scale = c.s;
        const TickLabels t = ticklabels(a, font, c.digits);
        EXPECT_EQ(t.text, c.labels);
        int widest = 0;
        for (size_t i = 0; i < t.text.size(); ++i) {
            EXPECT_EQ(t.width[i], gfx::TextWidth(font, t.text[i]));
            widest = std::max(widest, t.width[i]);
        }
        EXPECT_EQ(t.widest, widest);
    }
}

// The x labels take 4 significant digits where they fit side by side, else 3, 2, and finally 1
// even when they overlap.
TEST(Layout, XLabelDigitsFallBack) {
    struct Case {
        int width;
        const char* first;
    };
    for (Case c : {Case{560, "0.1235"}, Case{420, "0.123"}, Case{330, "0.12"}, Case{260, "0.1"},
                   Case{80, "0.1"}}) {
        SCOPED_TRACE(c.width);
        PlotObj p(10);
        add(p, curve(11, 0.12345, 0.12355, [](double t) { return t * 1000; }), style(0), "y");
        gfx::Recorder rec(gfx::Rect{0, 0, 200, 600});
        plot_draw(p, rec, gfx::Rect{0, 0, 200, c.width}, 1, false);
        EXPECT_EQ(p.x.scale.ndiv, 10);
        EXPECT_EQ(strings(rec.picture()).front(), c.first);
    }
}

// A small plot recorded call for call: titles, ticks, labels, axis lines, a curve broken at a NaN,
// a dashed curve with markers on the right axis, and the legend.
TEST(Drawing, SmallPlotCallForCall) {
    PlotObj p(4);
    add(p, data({0, 1, 2, 3, 4}, {0, 0, nan, 1, 0.5}), style(0), "x");
    add(p, data({0, 2, 4}, {15, 15, 15}), style(4, -3), "y", true);
    plot_label(p, axis_x, "TIME");
    plot_label(p, axis_left, "x");
    plot_label(p, axis_right, "y");
    gfx::Recorder rec(gfx::Rect{0, 0, 120, 200});
    rec.SetTextState(gfx::TextState{gfx::font::times, 0, 12, gfx::mode::srcOr});
    plot_draw(p, rec, gfx::Rect{0, 0, 120, 200}, 1, false);
    gfx::Point size;
    plot_drawlegend(p, rec, size, 1, false);
    gfx::Point at{100, 10};
    plot_drawlegend(p, rec, at, 1, true);
    const std::string got = rec.picture().Describe();
    // Layout: title band 14 (Times bold 12), tick 4, gaps 3, labels Helvetica 10 (ascent 9,
    // descent 2); the left labels are 19 wide ("0.5"), the right ones 12 ("30").
    const char* const want = R"(Text font 20 face 0 size 12 mode 1
Fore 0 0 0
Pen size 1 1 mode 8
Text font 20 face 1 size 12 mode 1
MoveTo 83 117
DrawString 83 117 "TIME"
MoveTo 0 40
CopyBits 0 40 14x7 mode 1
MoveTo 186 40
CopyBits 186 40 14x7 mode 1
Text font 21 face 0 size 10 mode 1
MoveTo 43 86
LineTo 43 89
MoveTo 40 102
DrawString 40 102 "0"
MoveTo 72 86
LineTo 72 89
MoveTo 69 102
DrawString 69 102 "1"
MoveTo 101 86
LineTo 101 89
MoveTo 98 102
DrawString 98 102 "2"
MoveTo 130 86
LineTo 130 89
MoveTo 127 102
DrawString 127 102 "3"
MoveTo 159 86
LineTo 159 89
MoveTo 156 102
DrawString 156 102 "4"
MoveTo 43 85
LineTo 159 85
MoveTo 39 82
LineTo 36 82
MoveTo 27 86
DrawString 27 86 "0"
MoveTo 39 44
LineTo 36 44
MoveTo 18 48
DrawString 18 48 "0.5"
MoveTo 39 5
LineTo 36 5
MoveTo 27 9
DrawString 27 9 "1"
MoveTo 40 5
LineTo 40 82
MoveTo 163 82
LineTo 166 82
MoveTo 170 86
DrawString 170 86 "0"
MoveTo 163 56
LineTo 166 56
MoveTo 170 60
DrawString 170 60 "10"
MoveTo 163 31
LineTo 166 31
MoveTo 170 35
DrawString 170 35 "20"
MoveTo 163 5
LineTo 166 5
MoveTo 170 9
DrawString 170 9 "30"
MoveTo 162 5
LineTo 162 82
Text font 20 face 0 size 12 mode 1
Fore 0 0 0
MoveTo 43 82
LineTo 72 82
MoveTo 130 5
LineTo 131 6
LineTo 131 7
LineTo 134 10
LineTo 134 11
LineTo 137 14
LineTo 137 15
LineTo 140 18
LineTo 140 19
LineTo 143 22
LineTo 143 23
LineTo 146 26
LineTo 146 27
LineTo 149 30
LineTo 149 31
LineTo 152 34
LineTo 152 35
LineTo 155 38
LineTo 155 39
LineTo 158 42
LineTo 158 43
LineTo 159 44
Fore c000 a000 0
MoveTo 43 44
FrameOval 42 43 45 46
FrameOval 100 43 103 46
LineTo 50 44
MoveTo 55 44
LineTo 62 44
MoveTo 67 44
LineTo 74 44
MoveTo 79 44
LineTo 86 44
MoveTo 91 44
LineTo 98 44
FrameOval 158 43 161 46
MoveTo 103 44
LineTo 110 44
MoveTo 115 44
LineTo 122 44
MoveTo 127 44
LineTo 134 44
MoveTo 139 44
LineTo 146 44
MoveTo 151 44
LineTo 158 44
Fore 0 0 0
Text font 20 face 0 size 12 mode 1
Fore 0 0 0
Pen size 1 1 mode 8
FrameRect 100 10 142 46
Fore 0 0 0
MoveTo 104 21
LineTo 128 21
Fore 0 0 0
MoveTo 131 25
DrawString 131 25 "x"
Fore c000 a000 0
MoveTo 104 35
LineTo 111 35
MoveTo 116 35
LineTo 123 35
MoveTo 128 35
FrameOval 115 34 118 37
Fore 0 0 0
MoveTo 131 39
DrawString 131 39 "y"
Text font 20 face 0 size 12 mode 1
)";
    EXPECT_EQ(got, want);
    EXPECT_EQ(p.data, (gfx::Rect{5, 43, 83, 160}));
    EXPECT_EQ(p.inner, (gfx::Rect{5, 18, 102, 182}));
    EXPECT_EQ(plot_findarea(p, gfx::Point{100, 50}), area_data);
    EXPECT_EQ(plot_findarea(p, gfx::Point{30, 50}), area_inner);
    EXPECT_EQ(plot_findarea(p, gfx::Point{5, 50}), area_outer);
    EXPECT_EQ(plot_findarea(p, gfx::Point{205, 50}), area_none);
    EXPECT_EQ(size, (gfx::Point{42, 36}));
}

// A recorded plot drawn at another size scales its turned axis title as it scales its tick labels:
// the box of the title's ink and that of a tick label's grow and shrink alike, at half, twice and
// the printer's 300 / 72 times the size the plot was recorded at.
TEST(Drawing, TheTurnedTitleScalesWithItsPictureAsTheTickLabelsDo) {
    PlotObj p(4);
    add(p, curve(21, 0, 20, [](double t) { return t * t; }), style(0), "x");
    plot_label(p, axis_left, "x, y");
    const gfx::Rect frame = gfx::Rect::FromSize(0, 0, 300, 200);
    gfx::Recorder rec(frame);
    rec.SetTextState(gfx::TextState{gfx::font::times, 0, 12, gfx::mode::srcOr});
    plot_draw(p, rec, frame, 1, false);
    const gfx::Picture& pic = rec.picture();

    // The picture with only the title (the turned text) or only the first y tick label drawn:
    // every item that sets the port's state, and of the drawing items only the one asked for.
    using Op = gfx::Picture::Op;
    auto only = [&](Op kind, const std::string& text) {
        gfx::Picture out(frame);
        bool found = false;
        for (const auto& it : pic.items()) {
            const bool state = it.op == Op::MoveTo || it.op == Op::Pen || it.op == Op::Fore ||
                               it.op == Op::Back || it.op == Op::Text || it.op == Op::Clip;
            const bool wanted = !found && it.op == kind && (kind != Op::DrawString || it.s == text);
            if (state || wanted) out.add(it);
            found = found || wanted;
        }
        EXPECT_TRUE(found) << text;
        return out;
    };
    const gfx::Picture title = only(Op::CopyBits, "");
    const gfx::Picture label = only(Op::DrawString, "400");
    // The ink's width and height when the picture is drawn k times its size.
    auto ink = [&](const gfx::Picture& part, double k) {
        const gfx::Rect dst = gfx::Rect::FromSize(0, 0, static_cast<int32_t>(std::lround(300 * k)),
                                                  static_cast<int32_t>(std::lround(200 * k)));
        gfx::Image im(dst);
        part.Draw(*im.port(), dst);
        gfx::Rect box;
        for (int v = 0; v < dst.bottom; ++v)
            for (int h = 0; h < dst.right; ++h)
                if (im.pixel(h, v) != 0xFFFFFFFFu) box = box.unite(gfx::Rect{v, h, v + 1, h + 1});
        return std::pair<double, double>(box.width(), box.height());
    };
    const auto title1 = ink(title, 1), label1 = ink(label, 1);
    ASSERT_GT(title1.first, 0);
    ASSERT_GT(label1.first, 0);
    // Turned, the title is taller than wide.
    EXPECT_GT(title1.second, title1.first);
    for (double k : {0.5, 2.0, 300.0 / 72.0}) {
        SCOPED_TRACE(k);
        const auto t = ink(title, k), l = ink(label, k);
        // Text drawn at another size is not exactly a scaled copy of itself: a fifth either way.
        EXPECT_NEAR(t.first / title1.first, k, 0.2 * k);
        EXPECT_NEAR(t.second / title1.second, k, 0.2 * k);
        EXPECT_NEAR(l.first / label1.first, k, 0.2 * k);
        EXPECT_NEAR(l.second / label1.second, k, 0.2 * k);
    }
}

TEST(Scales, SetGetAndGroup) {
    PlotObj p(10);
    add(p, data({0.5, 2000}, {1, 2}), style(0), "a", false, 1);
    add(p, data({0, 10}, {-3.2, 7.9}), style(1), "b", false, 2);
    add(p, data({0, 10}, {5, 5}), style(2), "c", true, 2);

    // The automatic scale of the data for a chosen log flag; the axis itself is not changed.
    PlotScale s;
    s.automatic = true;
    s.log = true;
    plot_getscale(p, axis_x, s);
    EXPECT_EQ(s, (PlotScale{0.1, 10000, 5, true, true}));
    EXPECT_EQ(p.x.scale.ndiv, 0);
    // The current scale, computed first since the axis is automatic.
    PlotScale cur;
    cur.automatic = false;
    plot_getscale(p, axis_left, cur);
    EXPECT_EQ(cur, (PlotScale{-4, 8, 6, true, false}));

    // A fixed scale with divisions is taken exactly; without divisions it is rounded outward.
    plot_setscale(p, axis_left, PlotScale{-1, 1.5, 5, false, false});
    EXPECT_EQ(p.ly.scale, (PlotScale{-1, 1.5, 5, false, false}));
    plot_setscale(p, axis_right, PlotScale{0.3, 97, 0, false, false});
    EXPECT_EQ(p.ry.scale, (PlotScale{0, 100, 10, false, false}));
    // Automatic again, logarithmic: computed at the next draw.
    plot_setscale(p, axis_x, PlotScale{1, 2, 3, true, true});
    EXPECT_EQ(p.x.scale.ndiv, 0);
    EXPECT_TRUE(p.x.scale.log);
    gfx::Recorder rec(gfx::Rect{0, 0, 300, 400});
    plot_draw(p, rec, gfx::Rect{0, 0, 300, 400}, 1, false);
    EXPECT_EQ(p.x.scale, (PlotScale{0.1, 10000, 5, true, true}));  // the zero of b is not drawable
    EXPECT_EQ(p.ly.scale, (PlotScale{-1, 1.5, 5, false, false}));

    // Zoom to group 2: the x axis and both y axes take its extent.
    plot_setscale(p, axis_x, PlotScale{0, 1, 0, true, false});
    EXPECT_TRUE(plot_scalegroup(p, 2));
    EXPECT_EQ(p.x.scale, (PlotScale{0, 10, 10, false, false}));
    EXPECT_EQ(p.ly.scale, (PlotScale{-4, 8, 6, false, false}));
    EXPECT_EQ(p.ry.scale, (PlotScale{0, 10, 10, false, false}));
    EXPECT_FALSE(plot_scalegroup(p, 2));
    // Group 1 has nothing on the right axis: it keeps its scale.
    EXPECT_TRUE(plot_scalegroup(p, 1));
    EXPECT_EQ(p.ly.scale, (PlotScale{1, 2, 10, false, false}));
    EXPECT_EQ(p.ry.scale, (PlotScale{0, 10, 10, false, false}));
    EXPECT_FALSE(plot_scalegroup(p, 7));
}

TEST(Scales, AxesWithoutDataHaveNoTicks) {
    PlotObj p(10);
    add(p, data({0, 1}, {0, 1}), style(0), "a");
    gfx::Recorder rec(gfx::Rect{0, 0, 200, 300});
    plot_draw(p, rec, gfx::Rect{0, 0, 200, 300}, 1, true);
    EXPECT_EQ(p.ry.scale.ndiv, 0);
    EXPECT_EQ(strings(rec.picture()).size(), 22u);  // 11 x labels, 11 left labels

    // Cleared: no data, no titles, no curves; the automatic scales keep their limits.
    plot_label(p, axis_x, "TIME");
    plot_clear(p);
    EXPECT_EQ(plot_datasets(p), 0);
    EXPECT_EQ(p.x.label, "");
    gfx::Recorder empty(gfx::Rect{0, 0, 200, 300});
    plot_draw(p, empty, gfx::Rect{0, 0, 200, 300}, 1, true);
    EXPECT_TRUE(strings(empty.picture()).empty());
    EXPECT_EQ(p.x.scale, (PlotScale{0, 1, 0, true, false}));
    EXPECT_EQ(p.data, p.inner);
}

TEST(Curves, TruncAndCount) {
    PlotObj p(10);
    for (int i = 0; i < 4; ++i) add(p, data({0, 1}, {0, double(i)}), style(i), std::to_string(i));
    plot_trunc(p, -1);
    plot_trunc(p, 4);
    EXPECT_EQ(plot_datasets(p), 4);
    plot_trunc(p, 1);
    EXPECT_EQ(plot_datasets(p), 1);
    EXPECT_EQ(p.curves[0].name, "0");
    EXPECT_TRUE(plot_data(p, RCPtr<XYDataset>(), XYRange(), false, style(0), "none", nullptr, 0));
    EXPECT_EQ(plot_datasets(p), 1);
    plot_label(p, axis_right, std::string(300, 'L'));
    EXPECT_EQ(p.ry.label.size(), 255u);
}

// A log axis cannot place zero: the curve breaks there.
TEST(Curves, ZeroOnALogAxisBreaksTheCurve) {
    PlotObj p(10);
    add(p, data({1, 2, 3, 4, 5}, {1, 10, 0, 100, 1000}), style(0), "a");
    plot_setscale(p, axis_left, PlotScale{0, 1, 0, true, true});
    gfx::Recorder rec(gfx::Rect{0, 0, 200, 300});
    plot_draw(p, rec, gfx::Rect{0, 0, 200, 300}, 1, false);
    EXPECT_EQ(p.ly.scale, (PlotScale{1, 1000, 3, true, true}));
    const auto labels = strings(rec.picture());
    EXPECT_EQ(std::vector<std::string>(labels.end() - 4, labels.end()),
              (std::vector<std::string>{"1", "10", "100", "1000"}));
    // Curve calls after the last label: two pieces.
    const auto& items = rec.picture().items();
    int moves = 0;
    for (size_t i = items.size(); i-- > 0 && items[i].op != gfx::Picture::Op::DrawString;)
        if (items[i].op == gfx::Picture::Op::MoveTo) ++moves;
    EXPECT_EQ(moves, 3);  // the left axis line, then one per piece
}

// Triggered curves: a trace starts where the trigger turns non-zero after being zero.
TEST(Curves, TriggerSplitsIntoTraces) {
    std::vector<double> x, y;
    for (int i = 0; i < 40; ++i) {
        x.push_back(i);
        y.push_back(i * 0.5);
    }
    auto d = data(x, y);
    auto trig = [](std::vector<int> on) {
        std::vector<double> t(on.begin(), on.end());
        return points(std::vector<double>(t.size(), 0), t);
    };
    std::vector<int> pattern(40, 0);
    for (int i = 10; i < 20; ++i) pattern[static_cast<size_t>(i)] = 1;
    for (int i = 30; i < 40; ++i) pattern[static_cast<size_t>(i)] = 1;
    struct Case {
        const char* name;
        points trigger;
        std::vector<std::pair<double, int>> traces;
        double xmax;
    };
    const Case cases[] = {
        {"on, off, on", trig(pattern), {{0, 10}, {10, 20}, {30, 10}}, 19},
        {"never zero", trig(std::vector<int>(40, 1)), {{0, 40}}, 39},
        {"stays on after turning on", trig({0, 0, 0, 1, 1, 1}), {{0, 3}, {3, 37}}, 36},
        {"shorter trigger", trig({0, 1}), {{0, 1}, {1, 39}}, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotObj p(10);
        ASSERT_TRUE(plot_data(p, d, XYRange(*d), false, style(0), "t", &c.trigger, 0));
        const DATASET& cv = p.curves[0];
        ASSERT_EQ(cv.traces.size(), c.traces.size());
        for (size_t i = 0; i < c.traces.size(); ++i) {
            EXPECT_EQ(cv.traces[i].x0, c.traces[i].first);
            EXPECT_EQ(cv.traces[i].n, c.traces[i].second);
        }
        EXPECT_EQ(cv.ranges.x.min(), 0);
        EXPECT_EQ(cv.ranges.x.max(), c.xmax);
        EXPECT_EQ(cv.ranges.y.max(), 19.5);
        EXPECT_EQ(p.x.range.max(), c.xmax);
    }
    // Each trace is drawn from the left of the data area.
    PlotObj p(10);
    ASSERT_TRUE(plot_data(p, d, XYRange(*d), false, style(0), "t", &cases[0].trigger, 0));
    gfx::Recorder rec(gfx::Rect{0, 0, 200, 300});
    plot_draw(p, rec, gfx::Rect{0, 0, 200, 300}, 1, false);
    int starts = 0;
    for (const auto& it : rec.picture().items())
        if (it.op == gfx::Picture::Op::MoveTo && it.p.h == p.data.left && it.p.v < p.data.bottom)
            ++starts;
    EXPECT_EQ(starts, 3);
}

TEST(Legend, WithoutCurves) {
    PlotObj p(10);
    gfx::Recorder rec(gfx::Rect{0, 0, 200, 300});
    rec.SetTextState(gfx::TextState{gfx::font::helvetica, 0, 9, gfx::mode::srcOr});
    const gfx::TextState font = rec.GetTextState();
    const gfx::FontInfo fi = gfx::FontMetrics(font);
    gfx::Point size;
    plot_drawlegend(p, rec, size, 1, false);
    EXPECT_EQ(size, (gfx::Point{gfx::TextWidth(font, "No legend") + 8,
                                fi.ascent + fi.descent + fi.leading + 8}));
    gfx::Point at{10, 20};
    plot_drawlegend(p, rec, at, 1, true);
    EXPECT_EQ(strings(rec.picture()), std::vector<std::string>{"No legend"});
    bool framed = false;
    for (const auto& it : rec.picture().items())
        if (it.op == gfx::Picture::Op::FrameRect)
            framed = it.r == gfx::Rect::FromSize(10, 20, size.h, size.v);
    EXPECT_TRUE(framed);
    EXPECT_EQ(rec.GetTextState(), font);
}

// A series against time stored as floats, as a run's column views keep it: drawn through its
// block interface.
class stored_series : public XYDataset, public XYBlock {
public:
    stored_series(double start, double dt, std::vector<float> y)
        : start_(start), dt_(dt), y_(std::move(y)) {}
    int getN() const override { return static_cast<int>(y_.size()); }
    double getX(int i) const override { return start_ + i * dt_; }
    double getY(int i) const override { return y_[static_cast<size_t>(i)]; }
    void get_points(int first, int n, double* x, double* y) const override {
        for (int i = 0; i < n; ++i) {
            x[i] = getX(first + i);
            y[i] = getY(first + i);
        }
    }
    bool get_steps(XYSteps& s) const override {
        s = XYSteps{start_, dt_, y_.data()};
        return true;
    }

private:
    double start_, dt_;
    std::vector<float> y_;
};

// The same points as a plain dataset, read point by point.
RCPtr<XYDataset> plain_copy(const XYDataset& d) {
    std::vector<double> x, y;
    for (int i = 0; i < d.getN(); ++i) {
        x.push_back(d.getX(i));
        y.push_back(d.getY(i));
    }
    return data(x, y);
}

struct Drawn {
    std::vector<uint32_t> pixels;
    std::string calls;
};

// One curve drawn alone, solid, on the given axes (following the data, or on the given scales),
// into pixels and into a recording.
Drawn draw_curve(const RCPtr<XYDataset>& d, bool xlog, bool ylog, const PlotScale* x = nullptr,
                 const PlotScale* y = nullptr) {
    PlotObj p(10);
    add(p, d, style(0), "c");
    PlotScale xs = x != nullptr ? *x : PlotScale{}, ys = y != nullptr ? *y : PlotScale{};
    xs.log = xlog;
    ys.log = ylog;
    plot_setscale(p, axis_x, xs);
    plot_setscale(p, axis_left, ys);
    Drawn out;
    gfx::Image img(gfx::Rect{0, 0, 240, 320});
    auto port = img.port();
    plot_draw(p, *port, gfx::Rect{0, 0, 240, 320}, 1, false);
    out.pixels.assign(img.pixels(), img.pixels() + 240 * 320);
    gfx::Recorder rec(gfx::Rect{0, 0, 240, 320});
    plot_draw(p, rec, gfx::Rect{0, 0, 240, 320}, 1, false);
    out.calls = rec.picture().Describe();
    return out;
}

// A stored series against time is drawn from the columns it falls on, reading only the points
// that can add pixels: the same pixels as every point read one by one, and the same calls where
// no column holds more than four rows.
TEST(Curves, StoredSeriesDrawnByColumns) {
    auto series = [](int n, double dt, auto f) {
        std::vector<float> y;
        for (int i = 0; i < n; ++i) y.push_back(static_cast<float>(f(i * dt)));
        return RCPtr<XYDataset>(new stored_series(0, dt, std::move(y)));
    };
    struct Case {
        const char* name;
        RCPtr<XYDataset> d;
        bool xlog, ylog, same_calls;
    };
    const Case cases[] = {
        {"dense oscillation",
         series(100001, 0.01, [](double t) { return std::exp(-0.002 * t) * std::cos(2 * t); }),
         false, false, false},
        {"dense noise on a slope",
         series(20000, 0.5, [](double t) { return t + 300 * std::sin(t * t); }), false, false,
         false},
        {"constant", series(5000, 1, [](double) { return 2.5; }), false, false, true},
        {"sparse, steep and flat",
         series(60, 1,
                [](double t) {
                    return t < 20 ? 0.0 : t < 21 ? 100.0 : t < 40 ? 100.0 - t : 3 * t;
                }),
         false, false, true},
        {"fewer points than columns", series(150, 0.1, [](double t) { return std::sin(t); }), false,
         false, true},
        {"log y axis",
         series(30000, 0.01, [](double t) { return 1 + std::exp(t / 100) + std::sin(40 * t); }),
         false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn by_columns = draw_curve(c.d, c.xlog, c.ylog);
        const Drawn every_point = draw_curve(plain_copy(*c.d), c.xlog, c.ylog);
        EXPECT_EQ(by_columns.pixels, every_point.pixels);
        if (c.same_calls) {
            EXPECT_EQ(by_columns.calls, every_point.calls);
        }
    }
}

// The same points with one more at the last time whose value is not a number: a curve whose
// range is bad is drawn through the clipping front end, as every curve that passed its scale at
// all was drawn before the faster paths; the last point only ends the polyline.
RCPtr<XYDataset> through_clipping(const XYDataset& d) {
    std::vector<double> x, y;
    for (int i = 0; i < d.getN(); ++i) {
        x.push_back(d.getX(i));
        y.push_back(d.getY(i));
    }
    x.push_back(x.back());
    y.push_back(nan);
    return data(x, y);
}

// A stored series drawn by its fastest path (by columns; without clipping when it passes its scale
// by less than a pixel) paints exactly the pixels of the clipping front end fed every point: a
// curve that stays inside its scales, ones that pass them by less than a pixel (a quarter of a
// pixel here, the plot being about 200 pixels wide and 250 high), and ones that clip.
TEST(Curves, FastPathsPaintTheClippedPixels) {
    std::vector<float> y;
    for (int i = 0; i < 3000; ++i) y.push_back(static_cast<float>(std::sin(i * 0.01) * 0.9));
    const float top = *std::max_element(y.begin(), y.end()),
                bottom = *std::min_element(y.begin(), y.end());
    const RCPtr<XYDataset> d(new stored_series(0, 0.01, y));
    const double end = 0.01 * 2999;
    auto scale = [](double lo, double hi) { return PlotScale{lo, hi, 4, false, false}; };
    struct Case {
        const char* name;
        PlotScale xs, ys;
    };
    const Case cases[] = {
        {"inside", scale(0, 30), scale(-1, 1)},
        {"past the top by less than a pixel", scale(0, 30), scale(-1, top - 0.002)},
        {"past the bottom and the end by less than a pixel", scale(0, end - 0.03),
         scale(bottom + 0.002, 1)},
        {"past the start by less than a pixel", scale(0.03, 30), scale(-1, 1)},
        {"clipped at top and bottom", scale(0, 30), scale(-0.5, 0.6)},
        {"clipped at both ends", scale(4, 21), scale(-1, 1)},
        {"past the top by a little more than a pixel", scale(0, 30), scale(-1, top - 0.012)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn fast = draw_curve(d, false, false, &c.xs, &c.ys);
        const Drawn clipped = draw_curve(through_clipping(*d), false, false, &c.xs, &c.ys);
        EXPECT_EQ(fast.pixels, clipped.pixels);
    }
}

// The pixels of a curve given to a pen point by point through the clipping front end, with the
// plot engine's map from values to pixels and its skipping of the points beyond either end of the
// x scale but the one next to it: what the plot engine's drawing of a clipped curve paints.
void draw_every_point(gfx::Port& port, const PlotObj& p, const XYDataset& d) {
    const gfx::Rect& a = p.data;
    const PlotScale &xs = p.x.scale, &ys = p.ly.scale;
    const double kx = (a.right - 1 - a.left) / (xs.max - xs.min);
    const double ky = -(a.bottom - 1 - a.top) / (ys.max - ys.min);
    int lo = 0, hi = d.getN() - 1;
    while (lo < hi && d.getX(lo) < xs.min && d.getX(lo + 1) < xs.min) ++lo;
    while (hi > lo && d.getX(hi) > xs.max && d.getX(hi - 1) > xs.max) --hi;
    CurvePen pen(port);
    pen.fl_begin(a);
    for (int i = lo; i <= hi; ++i)
        pen.fl_lineto(a.left + (d.getX(i) - xs.min) * kx, a.bottom - 1 + (d.getY(i) - ys.min) * ky);
    pen.fl_end();
}

// A dense series zoomed into, so that it leaves and enters the data area many times with many
// points on each pixel column, paints what a pen given every point paints: thinning the points
// inside the area keeps the pixels and every crossing of its edges. Random series and zooms, each
// drawn solid from its stored floats and from a plain copy.
TEST(Curves, ClippedDenseSeriesPaintsEveryPointsPixels) {
    std::mt19937 gen(20261215);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 500 + static_cast<int>(u(gen) * 5000);
        std::vector<float> y;
        double v = 0, w = u(gen) * 0.5;
        for (int i = 0; i < n; ++i) {
            v += (u(gen) - 0.5) * (u(gen) < 0.05 ? 20 : 0.3);
            y.push_back(static_cast<float>(v + std::sin(i * w)));
        }
        const RCPtr<XYDataset> stored(new stored_series(0, 0.1, y));
        const double end = 0.1 * (n - 1);
        const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
        const double x0 = u(gen) * end * 0.8, x1 = x0 + (end - x0) * (0.02 + u(gen) * 0.98);
        const double y0 = *ylo + (*yhi - *ylo) * u(gen) * 0.8;
        const double y1 = y0 + (*yhi - y0) * (0.02 + u(gen) * 0.98);
        const RCPtr<XYDataset> plain = plain_copy(*stored);
        for (const RCPtr<XYDataset>& d : {stored, plain}) {
            PlotObj p(10);
            add(p, d, style(0), "c");
            plot_setscale(p, axis_x, PlotScale{x0, x1, 4, false, false});
            plot_setscale(p, axis_left, PlotScale{y0, y1, 4, false, false});
            const gfx::Rect r{0, 0, 240, 320};
            gfx::Image drawn(r), reference(r);
            plot_draw(p, *drawn.port(), r, 1, false);
            plot_trunc(p, 0);
            auto port = reference.port();
            plot_draw(p, *port, r, 1, false);
            draw_every_point(*port, p, *d);
            EXPECT_TRUE(std::equal(drawn.pixels(), drawn.pixels() + 240 * 320, reference.pixels()))
                << "trial " << trial << (d == stored ? ", stored floats" : ", plain copy");
        }
    }
}

// A plot as the screen shows it: three curves, one on the right axis, with grid and legend,
// rendered through the pixel port. Set TOLVANE_PLOT_PNG to a file name to keep the picture.
TEST(Rendering, ScreenPort) {
    PlotObj p(10);
    add(p, curve(2001, 0, 20, [](double t) { return 4 * std::exp(-0.1 * t) * std::sin(1.3 * t); }),
        style(0), "x");
    add(p, curve(201, 0, 20, [](double t) { return 3 * std::cos(0.5 * t); }), style(1), "y");
    add(p, curve(21, 0, 20, [](double t) { return 100 * std::exp(-0.15 * t); }), style(3, -5), "z",
        true);
    plot_label(p, axis_x, "TIME");
    plot_label(p, axis_left, "x, y");
    plot_label(p, axis_right, "z");

    gfx::Image img(gfx::Rect{0, 0, 420, 640});
    auto port = img.port();
    port->SetTextState(gfx::TextState{gfx::font::helvetica, 0, 12, gfx::mode::srcOr});
    plot_draw(p, *port, gfx::Rect{4, 4, 416, 636}, 1, true);
    port->TextSize(9);
    gfx::Point size;
    plot_drawlegend(p, *port, size, 1, false);
    gfx::Point at{p.data.right - size.h - 8, p.data.top + 8};
    port->RGBBackColor(gfx::RGBColor{0xEEEE, 0xEEEE, 0xFFFF});
    port->EraseRect(gfx::Rect::FromSize(at.h, at.v, size.h, size.v));
    plot_drawlegend(p, *port, at, 1, true);
    if (const char* path = std::getenv("TOLVANE_PLOT_PNG")) {
        ASSERT_TRUE(img.SavePNG(path));
    }

    EXPECT_EQ(p.x.scale, (PlotScale{0, 20, 10, true, false}));
    EXPECT_EQ(p.ly.scale, (PlotScale{-3, 4, 7, true, false}));
    EXPECT_EQ(p.ry.scale, (PlotScale{0, 100, 10, true, false}));
    // Axis lines are black; the first point of the z curve is in its colour.
    const uint32_t black = gfx::ToPixel(gfx::kBlack);
    EXPECT_EQ(img.pixel(p.data.left - 3, (p.data.top + p.data.bottom) / 2), black);
    EXPECT_EQ(img.pixel((p.data.left + p.data.right) / 2, p.data.bottom + 2), black);
    EXPECT_EQ(img.pixel(p.data.right + 2, p.data.top + 1), black);
    EXPECT_EQ(img.pixel(p.data.left, p.data.top), gfx::ToPixel(color_table[3]));
}

}  // namespace
}  // namespace tolvane
