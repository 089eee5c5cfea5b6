#include "platform/gfx/picture_io.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <functional>
#include <random>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"

using namespace tolvane::gfx;

namespace {

// A picture that uses every operation, with values at the edges of their fields.
Picture every_operation() {
    const Rect frame = Rect::FromSize(-3, -4, 120, 90);
    Recorder r(frame);
    r.RGBBackColor(RGBColor{0xFFFF, 0xEEEE, 0x0001});
    r.EraseRect(frame);
    PenState pen;
    pen.loc = Point{5, 6};
    pen.size = Point{2, 3};
    pen.mode = mode::patXor;
    pen.pat = kGrayPat;
    r.SetPenState(pen);
    r.MoveTo(-2, 1);
    r.LineTo(100, 70);
    r.RGBForeColor(RGBColor{0x1234, 0x8000, 0xFFFF});
    TextState t;
    t.font = font::geneva;
    t.face = face::bold | face::underline;
    t.size = 14;
    t.mode = mode::grayishTextOr;
    r.SetTextState(t);
    r.MoveTo(10, 30);
    r.DrawString(
        "Gr\xA8"
        "fe");  // a Mac Roman byte above 127
    r.DrawString("");
    Region clip(Rect{0, 0, 50, 60});
    clip.unite(Rect{55, 10, 80, 110});
    r.SetClip(clip);
    r.FrameRect(Rect{1, 2, 30, 40});
    r.PaintRect(Rect{3, 4, 5, 6});
    r.InvertRect(Rect{0, 0, 80, 80});
    r.FillRect(Rect{10, 10, 40, 40}, kLtGrayPat);
    r.FrameOval(Rect{20, 20, 61, 47});
    r.PaintOval(Rect{21, 22, 23, 24});
    r.EraseOval(Rect{0, 0, 9, 9});
    r.InvertOval(Rect{40, 40, 60, 70});
    r.FillOval(Rect{5, 60, 25, 90}, kDkGrayPat);
    r.SetClip(Region());
    Bitmap b(11, 3);  // a width that is not a whole number of bytes
    for (int v = 0; v < 3; ++v)
        for (int h = 0; h < 11; ++h) b.set(h, v, (h * 7 + v) % 3 == 0);
    r.CopyBits(b, Point{12, 13}, mode::srcXor);
    r.CopyBits(Bitmap(), Point{0, 0}, mode::srcOr);
    return r.take();
}

}  // namespace

TEST(PictureBytes, EveryOperationComesBackUnchanged) {
    Picture p = every_operation();
    std::string bytes = EncodePicture(p);
    EXPECT_EQ(bytes.substr(0, 8), "TVPICT01");
    std::optional<Picture> back = DecodePicture(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->frame(), p.frame());
    EXPECT_EQ(back->Describe(), p.Describe());
    // The same bytes again, and the same pixels when replayed.
    EXPECT_EQ(EncodePicture(*back), bytes);
    EXPECT_EQ(Render(*back), Render(p));
    // Bitmaps bit for bit.
    const Picture::Item& copy = back->items()[back->items().size() - 2];
    ASSERT_EQ(copy.op, Picture::Op::CopyBits);
    ASSERT_TRUE(copy.bits);
    for (int v = 0; v < 3; ++v)
        for (int h = 0; h < 11; ++h)
            EXPECT_EQ(copy.bits->get(h, v), (h * 7 + v) % 3 == 0) << h << "," << v;
}

TEST(PictureBytes, FilesHave512ZeroBytesInFront) {
    Picture p = every_operation();
    std::string file = EncodePictureFile(p);
    ASSERT_EQ(file.size(), 512 + EncodePicture(p).size());
    EXPECT_EQ(file.substr(0, 512), std::string(512, '\0'));
    ASSERT_TRUE(DecodePictureFile(file).has_value());
    EXPECT_EQ(DecodePictureFile(file)->Describe(), p.Describe());
    EXPECT_FALSE(DecodePictureFile(file.substr(0, 511)).has_value());
    EXPECT_FALSE(DecodePicture(file).has_value());  // the header is not a picture
}

TEST(PictureBytes, DamagedBytesAreRefusedNeverMisread) {
    const std::string good = EncodePicture(every_operation());
    // Every cut short.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(DecodePicture(good.substr(0, n)).has_value()) << "cut at " << n;
    // Extra bytes at the end.
    EXPECT_FALSE(DecodePicture(good + '\0').has_value());
    struct Case {
        const char* name;
        size_t at;
        char byte;
    } cases[] = {
        {"signature", 0, 'X'},
        {"unknown operation", 8 + 16 + 4, char(0x7F)},
        {"item count far too large", 8 + 16 + 3, char(0x7F)},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        bad[c.at] = c.byte;
        EXPECT_FALSE(DecodePicture(bad).has_value()) << c.name;
    }
    // Random damage: whatever comes back replays without harm.
    std::mt19937 rng(12345);
    for (int i = 0; i < 500; ++i) {
        std::string bad = good;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
        if (std::optional<Picture> p = DecodePicture(bad)) {
            Image im(Rect::FromSize(0, 0, 64, 64));
            auto port = im.port();
            p->Draw(*port, im.bounds());
        }
    }
}

TEST(PictureBytes, HugeSizesInTheBytesAreRefused) {
    Recorder r(Rect::FromSize(0, 0, 10, 10));
    r.CopyBits(Bitmap(2, 2), Point{0, 0}, mode::srcOr);
    std::string bytes = EncodePicture(r.take());
    // The bitmap's width and height follow the operation, the point and the mode.
    const size_t wAt = 8 + 16 + 4 + 1 + 8 + 2;
    std::string wide = bytes;
    wide[wAt + 3] = 0x40;  // width 2^30 + 2
    EXPECT_FALSE(DecodePicture(wide).has_value());
    std::string negative = bytes;
    negative[wAt + 7] = char(0x80);  // negative height
    EXPECT_FALSE(DecodePicture(negative).has_value());
    // Coordinates past 16 bits, pens and text too large to draw in reasonable time.
    struct Case {
        const char* name;
        std::function<void(Recorder&)> draw;
    } cases[] = {
        {"rectangle",
         [](Recorder& p) {
             p.PaintOval(Rect{0, 0, 40000, 10});
         }},
        {"point", [](Recorder& p) { p.MoveTo(-40000, 0); }},
        {"pen", [](Recorder& p) { p.PenSize(300, 1); }},
        {"negative pen", [](Recorder& p) { p.PenSize(1, -1); }},
        {"text size", [](Recorder& p) { p.TextSize(2000); }},
    };
    for (const Case& c : cases) {
        Recorder rec(Rect::FromSize(0, 0, 10, 10));
        c.draw(rec);
        EXPECT_FALSE(DecodePicture(EncodePicture(rec.take())).has_value()) << c.name;
    }
}

namespace {

// A small image of distinct opaque colours, as PNG or JPEG file bytes.
QImage test_image(int w, int h) {
    QImage q(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) q.setPixel(x, y, qRgb(40 * x, 60 * y, 200 - 20 * x));
    return q;
}

std::string file_bytes(const QImage& q, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    q.save(&buffer, format, 100);
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

}  // namespace

TEST(PictureImages, PngAndJpegFilesBecomePicturesThatKeepTheFile) {
    const QImage q = test_image(5, 3);
    for (const char* format : {"PNG", "JPG"}) {
        SCOPED_TRACE(format);
        const std::string file = file_bytes(q, format);
        ASSERT_TRUE(IsImageFile(file));
        std::optional<Picture> p = PictureFromImage(file);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->frame(), (Rect{0, 0, 3, 5}));
        ASSERT_EQ(p->items().size(), 1u);
        EXPECT_EQ(p->Describe(), "Image 0 0 5 3 5x3\n");
        // Stored with the file as it was, and read back to the same pixels.
        const std::string bytes = EncodePicture(*p);
        EXPECT_NE(bytes.find(file), std::string::npos);
        std::optional<Picture> back = DecodePicture(bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(EncodePicture(*back), bytes);
        // Drawn at its natural size, every pixel as the file decodes (PNG: the image itself; JPEG:
        // what its lossy compression left).
        const Image im = Render(*back);
        const QImage decoded =
            std::string(format) == "PNG"
                ? q
                : QImage::fromData(QByteArray(file.data(), qsizetype(file.size())));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(im.pixel(x, y), uint32_t(decoded.pixel(x, y))) << x << "," << y;
    }
}

TEST(PictureImages, OtherFormatsAndDamagedFilesAreRefused) {
    const std::string png = file_bytes(test_image(5, 3), "PNG");
    const std::string gif = file_bytes(test_image(5, 3), "BMP");
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"a format other than PNG or JPEG", gif},
        {"a PNG cut short", png.substr(0, png.size() / 2)},
        {"only the PNG signature", png.substr(0, 8)},
        {"text", "not an image at all"},
    };
    for (const Case& c : cases) EXPECT_FALSE(PictureFromImage(c.file).has_value()) << c.name;
    EXPECT_FALSE(IsImageFile(gif));
    // A stored picture whose image does not decode is refused as a whole.
    std::string bytes = EncodePicture(*PictureFromImage(png));
    const size_t at = bytes.find(png);
    ASSERT_NE(at, std::string::npos);
    bytes[at + png.size() / 2] ^= 0x55;
    bytes[at + png.size() / 2 + 1] ^= 0x55;
    EXPECT_FALSE(DecodePicture(bytes).has_value());
}

TEST(PictureImages, ImagesScaleIntoTheirRectangleAndBlendByAlpha) {
    auto pm = std::make_shared<PixMap>(2, 2);
    pm->pixels()[0] = 0xFFFF0000u;  // red
    pm->pixels()[1] = 0xFF00FF00u;  // green
    pm->pixels()[2] = 0xFF0000FFu;  // blue
    pm->pixels()[3] = 0x80000000u;  // half-transparent black
    Image im(Rect::FromSize(0, 0, 8, 8));
    auto port = im.port();
    // Enlarged twice: each pixel a 2 x 2 block.
    port->DrawPixMap(pm, Rect{0, 0, 4, 4});
    EXPECT_EQ(im.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(im.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(im.pixel(3, 0), 0xFF00FF00u);
    EXPECT_EQ(im.pixel(0, 3), 0xFF0000FFu);
    EXPECT_EQ(im.pixel(3, 3), 0xFF7F7F7Fu);  // half black over white
    EXPECT_EQ(im.pixel(4, 4), 0xFFFFFFFFu);  // nothing outside the rectangle
    // Reduced to one pixel: the average of the four.
    port->DrawPixMap(pm, Rect{6, 6, 7, 7});
    // Each channel averages to 64 and alpha to 223: (64 * 223 + 255 * 32) / 255 over white.
    EXPECT_EQ(im.pixel(6, 6), 0xFF585858u);
    // Clipped.
    port->ClipRect(Rect{0, 5, 8, 6});
    port->DrawPixMap(pm, Rect{4, 4, 8, 8});
    EXPECT_EQ(im.pixel(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(im.pixel(5, 4), 0xFFFF0000u);
    // A recorded image replays scaled with the picture.
    Recorder rec(Rect{0, 0, 2, 2});
    rec.DrawPixMap(pm, Rect{0, 0, 2, 2});
    Image big(Rect::FromSize(0, 0, 6, 6));
    rec.picture().Draw(*big.port(), Rect{0, 0, 6, 6});
    EXPECT_EQ(big.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(big.pixel(3, 2), 0xFF00FF00u);
}
