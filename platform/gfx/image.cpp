/*
 * Image keeps its bounds and a row-major vector of 32-bit pixels, one for each point of the
 * bounds. port() lends that vector to a RasterPort, and the PNG functions wrap the same memory as
 * a Qt RGB32 image. Render draws a picture into a new image through such a port.
 */
#include "platform/gfx/image.h"

#include <QBuffer>
#include <QImage>
#include <cstring>

#include "platform/gfx/picture.h"

namespace tolvane::gfx {

Image::Image(const Rect& bounds)
    : bounds_(bounds),
      px_(static_cast<size_t>(std::max(0, bounds.width())) * std::max(0, bounds.height()),
          0xFFFFFFFFu) {}

std::unique_ptr<RasterPort> Image::port() {
    return std::make_unique<RasterPort>(px_.data(), width(), bounds_);
}

namespace {
QImage wrap(const Image& im) {
    // The QImage borrows the pixel memory without copying it, so it must not outlive the image;
    // each row is width * 4 bytes.
    return QImage(reinterpret_cast<const uchar*>(im.pixels()), im.width(), im.height(),
                  im.width() * 4, QImage::Format_RGB32);
}
}  // namespace

bool Image::SavePNG(const std::string& path) const {
    // An image without pixels is not saved and returns false.
    if (width() <= 0 || height() <= 0) return false;
    return wrap(*this).save(QString::fromStdString(path), "PNG");
}

std::vector<uint8_t> Image::EncodePNG() const {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // An empty image encodes to an empty byte vector.
    if (width() > 0 && height() > 0) wrap(*this).save(&buf, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool Image::LoadPNG(const std::string& path, Image& out) {
    QImage q;
    if (!q.load(QString::fromStdString(path))) return false;
    q = q.convertToFormat(QImage::Format_RGB32);
    // A loaded image's bounds always start at (0, 0).
    out = Image(Rect::FromSize(0, 0, q.width(), q.height()));
    for (int y = 0; y < q.height(); ++y)
        std::memcpy(out.pixels() + static_cast<size_t>(y) * q.width(), q.constScanLine(y),
                    static_cast<size_t>(q.width()) * 4);
    // Forces the top byte to 0xFF, as in a new white image, so operator== compares only the
    // colours.
    for (uint32_t& p : out.px_) p |= 0xFF000000u;
    return true;
}

Image Render(const Picture& p) {
    Image im(p.frame());
    auto port = im.port();
    p.Draw(*port, p.frame());
    return im;
}

}  // namespace tolvane::gfx
