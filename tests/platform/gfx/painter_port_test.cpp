#include "platform/gfx/painter_port.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPdfWriter>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/gfx/image.h"
#include "tests/support/temp_folder.h"

using namespace tolvane::gfx;

namespace {

using Pixels = std::set<std::pair<int, int>>;
using Drawing = std::function<void(Port&)>;

constexpr Rect kPage = Rect{0, 0, 60, 80};

// The pixels that are not white when the drawing goes through the pixel back end.
Pixels raster_ink(const Drawing& draw) {
    Image im(kPage);
    {
        auto port = im.port();
        draw(*port);
    }
    Pixels out;
    for (int v = kPage.top; v < kPage.bottom; ++v)
        for (int h = kPage.left; h < kPage.right; ++h)
            if (im.pixel(h, v) != 0xFFFFFFFFu) out.insert({h, v});
    return out;
}

// The same through the vector back end, painted by the toolkit into an image.
Pixels painter_ink(const Drawing& draw) {
    QImage im(kPage.width(), kPage.height(), QImage::Format_ARGB32);
    im.fill(Qt::white);
    {
        QPainter painter(&im);
        PainterPort port(painter, kPage);
        draw(port);
    }
    Pixels out;
    for (int v = kPage.top; v < kPage.bottom; ++v)
        for (int h = kPage.left; h < kPage.right; ++h)
            if (im.pixel(h, v) != 0xFFFFFFFFu) out.insert({h, v});
    return out;
}

// Pixels of `a` farther than `reach` pixels from every pixel of `b`.
int strays(const Pixels& a, const Pixels& b, int reach) {
    int n = 0;
    for (auto [h, v] : a) {
        bool near = false;
        for (int dv = -reach; dv <= reach && !near; ++dv)
            for (int dh = -reach; dh <= reach && !near; ++dh) near = b.count({h + dh, v + dv}) != 0;
        n += near ? 0 : 1;
    }
    return n;
}

}  // namespace

// Shapes drawn as paths cover the pixels the pixel back end sets: exactly for rectangles and lines
// along the axes, to within a pixel for slanted lines and ovals, whose edges the two rasterise
// differently.
TEST(PainterPort, ShapesCoverThePixelsOfThePixelBackEnd) {
    const Pattern stripes{{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}};
    struct Case {
        const char* name;
        bool exact;
        Drawing draw;
    } cases[] = {
        {"paint and frame", true,
         [](Port& p) {
             p.PaintRect(Rect{2, 3, 9, 20});
             p.FrameRect(Rect{12, 3, 30, 40});
             p.PenSize(3, 2);
             p.FrameRect(Rect{34, 3, 50, 30});
         }},
        {"erase and patterns", true,
         [&](Port& p) {
             p.PaintRect(Rect{2, 2, 40, 50});
             p.EraseRect(Rect{10, 10, 20, 30});
             p.FillRect(Rect{44, 2, 60, 50}, stripes);
             p.PenPat(kGrayPat);
             p.PaintRect(Rect{60, 4, 76, 30});
         }},
        {"lines along the axes", true,
         [](Port& p) {
             p.MoveTo(2, 2);
             p.LineTo(40, 2);
             p.LineTo(40, 30);
             p.LineTo(2, 30);
             p.MoveTo(50, 5);
             p.LineTo(50, 5);
             p.PenSize(3, 3);
             p.MoveTo(10, 40);
             p.LineTo(10, 60);
         }},
        {"clipped to two rectangles", true,
         [](Port& p) {
             Region r(Rect{0, 0, 20, 20});
             r.unite(Rect{30, 30, 60, 50});
             p.SetClip(r);
             p.PaintRect(Rect{10, 10, 40, 40});
         }},
        {"copied bits", true,
         [](Port& p) {
             Bitmap b(5, 3);
             for (int x = 0; x < 5; ++x) b.set(x, x % 3, true);
             p.CopyBits(b, Point{7, 9}, mode::srcOr);
         }},
        {"copied bits enlarged", true,
         [](Port& p) {
             Bitmap b(5, 3);
             for (int x = 0; x < 5; ++x) b.set(x, x % 3, true);
             p.CopyBits(b, Rect::FromSize(7, 9, 15, 9), mode::srcOr);
         }},
        {"slanted lines", false,
         [](Port& p) {
             p.MoveTo(2, 2);
             p.LineTo(50, 20);
             p.LineTo(10, 70);
             p.PenSize(2, 4);
             p.MoveTo(30, 40);
             p.LineTo(55, 75);
         }},
        {"ovals", false,
         [](Port& p) {
             p.PaintOval(Rect{2, 2, 30, 40});
             p.PenSize(2, 2);
             p.FrameOval(Rect{35, 5, 75, 55});
         }},
    };
    for (const Case& c : cases) {
        const Pixels want = raster_ink(c.draw), got = painter_ink(c.draw);
        ASSERT_FALSE(want.empty()) << c.name;
        if (c.exact) {
            EXPECT_EQ(got, want) << c.name;

        } else {
            EXPECT_EQ(strays(got, want, 1), 0) << c.name;
            EXPECT_EQ(strays(want, got, 1), 0) << c.name;
        }
    }
}

// Text is placed where the pixel back end places it, and the pen moves on by the same width.
TEST(PainterPort, TextStandsWhereThePixelBackEndPutsIt) {
    Point rasterPen, painterPen;
    auto text = [](Point& pen) {
        return [&pen](Port& p) {
            p.TextSize(14);
            p.MoveTo(5, 30);
            p.DrawString("Prey = 10");
            pen = p.GetPen();
        };
    };
    const Pixels want = raster_ink(text(rasterPen)), got = painter_ink(text(painterPen));
    EXPECT_EQ(painterPen, rasterPen);
    EXPECT_EQ(strays(got, want, 2), 0);
    EXPECT_EQ(strays(want, got, 2), 0);
}

// A page of text and curves written to a PDF file holds text in an embedded font and paths, no
// image, and stays small.
TEST(PainterPort, APdfPageHoldsTextAndPathsAndNoImage) {
    tolvane::testing::TempFolder t;
    const std::string path = (t.path / "page.pdf").string();
    {
        QPdfWriter pdf(QString::fromStdString(path));
        pdf.setResolution(300);
        QPainter painter(&pdf);
        PainterPort port(painter, Rect{0, 0, 3300, 2550});
        port.TextSize(50);
        for (int i = 0; i < 40; ++i) {
            port.MoveTo(300, 300 + 60 * i);
            port.DrawString("d/dt(prey) = a*prey - b*prey*predator");
        }
        port.MoveTo(300, 2000);
        for (int i = 0; i < 4000; ++i) port.LineTo(300 + i / 2, 2000 + (i * 37) % 200);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string pdf = bytes.str();
    EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
    EXPECT_EQ(pdf.find("/Subtype /Image"), std::string::npos);
    EXPECT_LT(pdf.size(), 60000u);
}
