#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_io.h"
#include "platform/gfx/raster.h"

using namespace tolvane::gfx;

namespace {

constexpr uint32_t kB = 0xFF000000u;  // black
constexpr uint32_t kW = 0xFFFFFFFFu;  // white

std::set<std::pair<int, int>> black_pixels(const Image& im) {
    std::set<std::pair<int, int>> out;
    for (int v = im.bounds().top; v < im.bounds().bottom; ++v)
        for (int h = im.bounds().left; h < im.bounds().right; ++h)
            if (im.pixel(h, v) == kB) out.insert({h, v});
    return out;
}

}  // namespace

TEST(RasterPort, LinesIncludeBothEndsAndThePenHangsBelowRight) {
    struct Case {
        const char* name;
        Point from, to, pen;
        std::set<std::pair<int, int>> want;
    } cases[] = {
        {"horizontal", {1, 1}, {4, 1}, {1, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"vertical up", {2, 3}, {2, 1}, {1, 1}, {{2, 1}, {2, 2}, {2, 3}}},
        {"diagonal", {0, 0}, {2, 2}, {1, 1}, {{0, 0}, {1, 1}, {2, 2}}},
        {"one point", {3, 3}, {3, 3}, {1, 1}, {{3, 3}}},
        {"thick pen", {1, 1}, {2, 1}, {2, 2}, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
        {"no pen", {1, 1}, {4, 1}, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        Image im(Rect::FromSize(0, 0, 8, 8));
        auto port = im.port();
        port->PenSize(c.pen.h, c.pen.v);
        port->MoveTo(c.from.h, c.from.v);
        port->LineTo(c.to.h, c.to.v);
        EXPECT_EQ(black_pixels(im), c.want) << c.name;
        EXPECT_EQ(port->GetPen(), c.to) << c.name;
    }
}

TEST(RasterPort, XorTwiceRestoresAndOverlappingPenPositionsInvertOnce) {
    Image im(Rect::FromSize(0, 0, 16, 16));
    auto port = im.port();
    port->PaintRect(Rect{2, 2, 6, 6});
    Image before = im;
    port->PenMode(mode::patXor);
    port->PenSize(3, 3);
    port->MoveTo(1, 1);
    port->LineTo(10, 7);
    // Where the pen's squares overlap a pixel is inverted once: the line is solid.
    EXPECT_EQ(im.pixel(8, 6), kB);
    EXPECT_EQ(im.pixel(9, 7), kB);
    EXPECT_EQ(im.pixel(3, 3), kW);  // black under the line turned white
    port->MoveTo(1, 1);
    port->LineTo(10, 7);
    EXPECT_TRUE(im == before);
    port->InvertRect(Rect{0, 0, 4, 4});
    EXPECT_EQ(im.pixel(0, 0), kB);
    EXPECT_EQ(im.pixel(2, 2), kW);
}

TEST(RasterPort, FramesAndPatternsAndClipping) {
    Image im(Rect::FromSize(0, 0, 10, 10));
    auto port = im.port();
    port->FrameRect(Rect{1, 1, 5, 6});  // top, left, bottom, right
    EXPECT_EQ(im.pixel(1, 1), kB);
    EXPECT_EQ(im.pixel(5, 4), kB);  // right column is right - 1
    EXPECT_EQ(im.pixel(6, 4), kW);
    EXPECT_EQ(im.pixel(3, 2), kW);  // inside stays
    EXPECT_EQ(im.pixel(3, 4), kB);  // bottom row is bottom - 1

    Image g(Rect::FromSize(0, 0, 8, 8));
    auto gp = g.port();
    gp->FillRect(Rect{0, 0, 8, 8}, kGrayPat);
    for (int v = 0; v < 8; ++v)
        for (int h = 0; h < 8; ++h)
            EXPECT_EQ(g.pixel(h, v), ((h + v) % 2 == 0) ? kB : kW) << h << v;

    Image c(Rect::FromSize(0, 0, 10, 10));
    auto cp = c.port();
    Region clip(Rect{0, 0, 10, 10});
    clip.subtract(Rect{3, 3, 6, 6});
    cp->SetClip(clip);
    cp->PaintRect(Rect{0, 0, 10, 10});
    EXPECT_EQ(c.pixel(4, 4), kW);
    EXPECT_EQ(c.pixel(2, 4), kB);
    EXPECT_EQ(c.pixel(6, 6), kB);
}

// Runs of rows set the pixels that a one-pixel line along each sets (the base port's way), and
// leave the pen where it was: runs inside, across and outside the bounds and a clip rectangle, of
// one row, with the pen's value set directly where the raster takes columns, and drawn as lines
// where it does not (a clip of two rectangles, a patterned pen, an inverting mode).
TEST(RasterPort, ColumnsSetThePixelsOfTheirLines) {
    const Port::ColumnRun runs[] = {{-5, 3},  {2, 2}, {0, 11}, {4, 9},   {10, 20},
                                    {-9, -1}, {7, 8}, {3, 3},  {-2, 12}, {6, 6}};
    constexpr size_t n = std::size(runs);
    struct Setup {
        const char* name;
        bool takes_columns;
        void (*prepare)(Port&);
    } setups[] = {
        {"plain", true, [](Port&) {}},
        {"clip rectangle", true,
         [](Port& p) {
             p.ClipRect(Rect{2, 1, 8, 7});
         }},
        {"pen or", true, [](Port& p) { p.PenMode(mode::patOr); }},
        {"clip of two rectangles", false,
         [](Port& p) {
             Region r(Rect{0, 0, 10, 10});
             r.subtract(Rect{3, 3, 6, 6});
             p.SetClip(r);
         }},
        {"patterned pen", false, [](Port& p) { p.PenPat(kGrayPat); }},
        {"inverting", false, [](Port& p) { p.PenMode(mode::patXor); }},
    };
    for (const Setup& s : setups)
        for (int h0 : {-3, 0, 4}) {
            SCOPED_TRACE(testing::Message() << s.name << ", from column " << h0);
            Image by_columns(Rect::FromSize(0, 0, 10, 10)), by_lines(Rect::FromSize(0, 0, 10, 10));
            auto cp = by_columns.port(), lp = by_lines.port();
            for (auto* p : {cp.get(), lp.get()}) {
                p->FillRect(Rect{0, 0, 5, 10}, kGrayPat);  // something to invert or keep
                s.prepare(*p);
                p->MoveTo(1, 2);
            }
            EXPECT_EQ(cp->TakesColumns(), s.takes_columns);
            cp->Columns(h0, runs, n);
            lp->Port::Columns(h0, runs, n);
            EXPECT_TRUE(by_columns == by_lines);
            EXPECT_EQ(cp->GetPen(), (Point{1, 2}));
            EXPECT_EQ(lp->GetPen(), (Point{1, 2}));
        }
}

TEST(RasterPort, OvalsAreSymmetricInsideTheirRectangleAndFramesAreRings) {
    for (Rect r : {Rect{0, 0, 9, 13}, Rect{2, 3, 12, 13}, Rect{0, 0, 1, 1}, Rect{0, 0, 5, 5}}) {
        auto spans = RasterPort::OvalSpans(r);
        ASSERT_EQ(static_cast<int>(spans.size()), r.height());
        for (size_t i = 0; i < spans.size(); ++i) {
            const auto& s = spans[i];
            const auto& m = spans[spans.size() - 1 - i];
            EXPECT_GE(s.h0, r.left);
            EXPECT_LE(s.h1, r.right);
            EXPECT_LT(s.h0, s.h1);
            EXPECT_EQ(s.h0 - r.left, r.right - s.h1) << "left-right symmetry, row " << s.v;
            EXPECT_EQ(s.h0, m.h0) << "top-bottom symmetry, row " << s.v;
        }
        // The middle row of an oval spans the whole width.
        EXPECT_EQ(spans[spans.size() / 2].h0, r.left);
    }
    Image im(Rect::FromSize(0, 0, 20, 20));
    auto port = im.port();
    port->FrameOval(Rect{0, 0, 20, 20});
    EXPECT_EQ(im.pixel(10, 10), kW);  // hollow
    EXPECT_EQ(im.pixel(0, 10), kB);
    EXPECT_EQ(im.pixel(10, 0), kB);
    EXPECT_EQ(im.pixel(0, 0), kW);  // corners outside
    port->PaintOval(Rect{0, 0, 20, 20});
    EXPECT_EQ(im.pixel(10, 10), kB);
}

TEST(Picture, ReplayGivesThePixelsOfDirectDrawing) {
    auto draw = [](Port& p) {
        p.RGBForeColor(RGBColor{0xC000, 0, 0});
        p.PenSize(2, 1);
        p.MoveTo(3, 4);
        p.LineTo(30, 20);
        p.PenNormal();
        p.PaintOval(Rect{5, 5, 15, 25});
        p.RGBForeColor(kBlack);
        p.TextFont(font::helvetica);
        p.TextSize(10);
        p.MoveTo(2, 30);
        p.DrawString("Hello \xB9");
        p.ClipRect(Rect{0, 0, 20, 20});
        p.PenMode(mode::patXor);
        p.PaintRect(Rect{10, 10, 30, 30});
        p.FillOval(Rect{20, 20, 38, 38}, kLtGrayPat);
    };
    Rect frame = Rect::FromSize(0, 0, 40, 40);
    Image direct(frame);
    draw(*direct.port());
    Recorder rec(frame);
    draw(rec);
    EXPECT_TRUE(Render(rec.picture()) == direct);
    EXPECT_NE(rec.picture().Describe().find("DrawString 2 30 \"Hello \xB9\""), std::string::npos);
    // Replaying into a rectangle twice as big doubles coordinates.
    Recorder r2(frame);
    r2.PaintRect(Rect{1, 2, 3, 4});
    Image big(Rect::FromSize(0, 0, 80, 80));
    auto bp = big.port();
    r2.picture().Draw(*bp, Rect::FromSize(0, 0, 80, 80));
    EXPECT_EQ(big.pixel(4, 2), kB);
    EXPECT_EQ(big.pixel(7, 5), kB);
    EXPECT_EQ(big.pixel(8, 6), kW);
}

// A one-bit image in a picture scales with the picture, as its shapes do: enlarged, every bit
// covers a block of pixels; reduced, a pixel mixes the set and clear bits under it in proportion.
// Replayed into another picture it is kept scaled, as far as the clip shows, and gives the same
// pixels; replayed at its own size it is kept byte for byte.
TEST(Picture, BitsScaleWithTheirPicture) {
    // Columns 0 and 1 set; column 2 set on even rows; column 3 clear.
    Bitmap b(4, 4);
    for (int v = 0; v < 4; ++v)
        for (int h = 0; h < 4; ++h) b.set(h, v, h < 2 || (h == 2 && v % 2 == 0));
    const Rect frame = Rect::FromSize(0, 0, 8, 8);
    Recorder rec(frame);
    rec.CopyBits(b, Point{2, 2}, mode::srcOr);
    const Picture& pic = rec.picture();

    auto replayed = [&](const Rect& dst) {
        Image im(dst);
        pic.Draw(*im.port(), dst);
        return im;
    };
    // Twice the size: the image covers (4, 4)-(12, 12), a bit to every 2 x 2 block.
    const Rect twice = Rect::FromSize(0, 0, 16, 16);
    const Image big = replayed(twice);
    for (int v = 0; v < 16; ++v)
        for (int h = 0; h < 16; ++h) {
            const bool in = h >= 4 && h < 12 && v >= 4 && v < 12;
            const bool ink = in && b.get((h - 4) / 2, (v - 4) / 2);
            ASSERT_EQ(big.pixel(h, v), ink ? kB : kW) << h << "," << v;
        }
    // Half the size: (1, 1)-(3, 3); the left column is all set, the right one has a quarter of
    // its bits set, which puts a quarter of black over white.
    const Image small = replayed(Rect::FromSize(0, 0, 4, 4));
    const uint32_t quarter = 0xFFBFBFBFu;
    for (int v = 0; v < 4; ++v)
        for (int h = 0; h < 4; ++h) {
            const bool in = h >= 1 && h < 3 && v >= 1 && v < 3;
            ASSERT_EQ(small.pixel(h, v), !in ? kW : h == 1 ? kB : quarter) << h << "," << v;
        }

    // Into another picture: scaled, and as far as the clip shows.
    Recorder r2(twice);
    pic.Draw(r2, twice);
    EXPECT_NE(r2.picture().Describe().find("CopyBits 4 4 8x8 mode 1"), std::string::npos);
    EXPECT_TRUE(Render(r2.picture()) == big);
    Recorder clipped(twice);
    clipped.ClipRect(Rect{0, 0, 8, 16});
    pic.Draw(clipped, twice);
    EXPECT_NE(clipped.picture().Describe().find("CopyBits 4 4 8x4 mode 1"), std::string::npos);
    Image top(twice);
    {
        auto p = top.port();
        p->ClipRect(Rect{0, 0, 8, 16});
        pic.Draw(*p, twice);
    }
    EXPECT_TRUE(Render(clipped.picture()) == top);
    // Reduced into a picture, a pixel is set where at least half of the bits under it are.
    Recorder r4(Rect::FromSize(0, 0, 4, 4));
    pic.Draw(r4, Rect::FromSize(0, 0, 4, 4));
    const auto& items = r4.picture().items();
    const auto copy = std::find_if(items.begin(), items.end(), [](const Picture::Item& it) {
        return it.op == Picture::Op::CopyBits;
    });
    ASSERT_NE(copy, items.end());
    const Picture::Item& reduced = *copy;
    EXPECT_EQ(reduced.p, (Point{1, 1}));
    ASSERT_TRUE(reduced.bits);
    ASSERT_EQ(reduced.bits->width(), 2);
    ASSERT_EQ(reduced.bits->height(), 2);
    for (int v = 0; v < 2; ++v) EXPECT_TRUE(reduced.bits->get(0, v) && !reduced.bits->get(1, v));

    // At its own size the image is kept as it was, down to its stored bytes (those after the
    // signature, the frame and the count).
    Recorder same(frame);
    pic.Draw(same, frame);
    const std::string item = EncodePicture(pic).substr(8 + 16 + 4);
    EXPECT_NE(EncodePicture(same.picture()).find(item), std::string::npos);
}

TEST(Text, MetricsAndRenderingAgree) {
    TextState t;
    t.font = font::helvetica;
    t.size = 12;
    FontInfo fi = FontMetrics(t);
    EXPECT_GT(fi.ascent, 6);
    EXPECT_GT(fi.descent, 0);
    int w = TextWidth(t, "Axis");
    EXPECT_GT(w, 10);
    EXPECT_EQ(TextWidth(t, ""), 0);
    Bitmap b = RenderText(t, "Axis");
    EXPECT_EQ(b.width(), w);
    EXPECT_EQ(b.height(), fi.ascent + fi.descent);
    int ink = 0;
    for (int v = 0; v < b.height(); ++v)
        for (int h = 0; h < b.width(); ++h) ink += b.get(h, v);
    EXPECT_GT(ink, 10);
    TextState bold = t;
    bold.face = face::bold;
    EXPECT_GE(TextWidth(bold, "Axis"), w);
    TextState big = t;
    big.size = 24;
    EXPECT_GT(FontMetrics(big).ascent, fi.ascent);
}

TEST(Region, SubtractAndUniteKeepPixelsExact) {
    Region r(Rect{0, 0, 10, 10});
    r.subtract(Rect{2, 2, 4, 4});
    r.unite(Rect{3, 3, 12, 12});
    EXPECT_FALSE(r.contains(Point{2, 2}));
    EXPECT_TRUE(r.contains(Point{3, 3}));
    EXPECT_TRUE(r.contains(Point{11, 11}));
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 12, 12}));
    int count = 0;
    for (int v = 0; v < 12; ++v)
        for (int h = 0; h < 12; ++h) count += r.contains(Point{h, v});
    int area = 0;
    for (const Rect& x : r.rects()) area += x.width() * x.height();
    EXPECT_EQ(count, area);  // the rectangles do not overlap
    EXPECT_EQ(count, 100 - 4 + 81 - 49 + 1);
}
