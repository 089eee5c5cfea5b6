/*
 * Checks the data a drag or the clipboard offers. LazyDragData lists its formats from the flavor
 * alone and calls the supplier only when a format's bytes are asked for. One call serves both the
 * program's own picture encoding and a PNG rendering of it. Text leaves as Unicode, and a supplier
 * that throws yields empty data and is not asked again. The clipboard tests cover a picture round
 * trip, text displacing a picture, and another program's PNG read as a picture. PNG bytes that do
 * not decode still count as offered but give no picture.
 */
#include "platform/ui/drag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <stdexcept>

#include "platform/gfx/image.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/drag_mime.h"
#include "platform/ui/services.h"

using namespace tolvane;
using namespace tolvane::ui;

namespace {

// Builds the same picture on every call, so descriptions and renderings of separate calls can be
// compared.
gfx::Picture small_picture() {
    gfx::Recorder r(gfx::Rect::FromSize(0, 0, 20, 10));
    r.EraseRect(r.bounds());
    r.PaintRect(gfx::Rect{2, 3, 8, 12});
    return r.take();
}

}  // namespace

TEST(DragData, PicturesGoOutAsOurOwnAndAsPngMadeOnlyWhenAsked) {
    int asked = 0;
    LazyDragData data(DragFlavor::Picture, [&](DragFlavor f) {
        ++asked;
        EXPECT_EQ(f, DragFlavor::Picture);
        DragData d;
        d.picture = small_picture();
        return d;
    });
    EXPECT_TRUE(data.hasFormat("image/png"));
    EXPECT_TRUE(data.hasFormat(kPictureMimeType));
    EXPECT_FALSE(data.hasFormat("text/plain"));
    EXPECT_EQ(asked, 0);  // offering the formats makes no data

    QByteArray own = data.data(kPictureMimeType);
    auto back =
        gfx::DecodePicture(std::string_view(own.constData(), static_cast<size_t>(own.size())));
    ASSERT_TRUE(back.has_value());
    // Decoding the program's own format gives back a picture with the same description.
    EXPECT_EQ(back->Describe(), small_picture().Describe());

    QImage png = QImage::fromData(data.data("image/png"), "PNG");
    ASSERT_FALSE(png.isNull());
    gfx::Image want = gfx::Render(small_picture());
    ASSERT_EQ(png.width(), want.width());
    ASSERT_EQ(png.height(), want.height());
    // OR-ing in 0xFF000000 forces alpha to opaque, so only the colour of each pixel is compared.
    for (int v = 0; v < want.height(); ++v)
        for (int h = 0; h < want.width(); ++h)
            ASSERT_EQ(png.pixel(h, v) | 0xFF000000u, want.pixel(h, v) | 0xFF000000u)
                << h << "," << v;
    EXPECT_EQ(asked, 1);  // made once for both forms
}

TEST(DragData, TextGoesOutAsUnicode) {
    LazyDragData data(DragFlavor::Text, [](DragFlavor) {
        DragData d;
        d.text =
            "Temp \xA1"
            "C\r1.5";  // Mac Roman degree sign, carriage return
        return d;
    });
    EXPECT_TRUE(data.hasText());
    // The byte 0xA1 becomes U+00B0, and the carriage return is kept.
    EXPECT_EQ(data.text(), QString::fromUtf8("Temp \u00B0C\r1.5"));
    // U+00B0 is the two bytes C2 B0 in UTF-8.
    EXPECT_EQ(data.data("text/plain;charset=utf-8"), QByteArray("Temp \xC2\xB0"
                                                                "C\r1.5"));
    EXPECT_FALSE(data.hasFormat("image/png"));
}

TEST(DragData, ASupplierThatFailsGivesTheReceiverNothing) {
    int asked = 0;
    LazyDragData data(DragFlavor::Picture, [&](DragFlavor) -> DragData {
        ++asked;
        throw std::runtime_error("no memory for the picture");
    });
    // The supplier's exception does not escape data(); each format gives an empty array instead.
    EXPECT_TRUE(data.data("image/png").isEmpty());
    EXPECT_TRUE(data.data(kPictureMimeType).isEmpty());
    EXPECT_EQ(asked, 1);  // not asked again
}

TEST(ClipboardPictures, TravelInTheirStoredFormBesideThePng) {
    Clipboard& c = Clipboard::Get();
    c.PutPicture(small_picture());
    std::optional<gfx::Picture> back = c.GetPicture();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Describe(), small_picture().Describe());
    // Putting text replaces the picture on the clipboard.
    c.PutText("plain");
    EXPECT_FALSE(c.HasPicture());
    EXPECT_FALSE(c.GetPicture().has_value());
    EXPECT_EQ(c.GetText(), "plain");
}

TEST(ClipboardPictures, AnotherProgramsPngImageIsAPictureThatHoldsIt) {
    // A 7×5 image of one colour, saved as PNG into `png` through a QBuffer.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto* data = new QMimeData;
    data->setData(kPngMimeType, png);
    // The clipboard takes ownership of the QMimeData.
    QApplication::clipboard()->setMimeData(data);
    Clipboard& c = Clipboard::Get();
    EXPECT_TRUE(c.HasPicture());
    std::optional<gfx::Picture> p = c.GetPicture();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->frame(), gfx::Rect::FromSize(0, 0, 7, 5));
    gfx::Image shown = gfx::Render(*p);
    // Pixel (3, 2) lies inside the image and must show the fill colour.
    EXPECT_EQ(shown.pixel(3, 2) | 0xFF000000u, qRgb(200, 30, 40) | 0xFF000000u);
    // Bytes under that type that are no image: offered, but no picture.
    auto* junk = new QMimeData;
    junk->setData(kPngMimeType, QByteArray("not an image"));
    QApplication::clipboard()->setMimeData(junk);
    EXPECT_TRUE(c.HasPicture());
    EXPECT_FALSE(c.GetPicture().has_value());
}
