/*
 * Serializes pictures to a binary form and reads them back. EncodePicture writes an eight-byte
 * signature, the frame, an item count, then each item as an op byte followed by that op's fields,
 * all integers little-endian through Writer. DecodePicture reads the same layout through Reader,
 * which latches a failure flag instead of throwing. It rejects the whole picture on any bad field,
 * exceeded limit, undecodable image or leftover byte. Images travel as their compressed PNG or
 * JPEG files, decoded with Qt's image reader, and the file variants put a zero-filled header in
 * front.
 */
#include "platform/gfx/picture_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstring>

namespace tolvane::gfx {
namespace {

constexpr char kSignature[8] = {'T', 'V', 'P', 'I', 'C', 'T', '0', '1'};
// Limits that keep a damaged or hostile file from asking for absurd amounts of memory.
constexpr uint32_t kMaxItems = 1u << 22;
constexpr uint32_t kMaxString = 1u << 16;
constexpr uint32_t kMaxClipRects = 1024;
constexpr int32_t kMaxBitmapSide = 1 << 14;
constexpr int32_t kMaxBitmapPixels = 1 << 24;
// Coordinates are 16-bit, as the port's pictures use them; pens and text stay at sizes that draw
// in reasonable time.
constexpr int32_t kMaxCoord = 32767;
constexpr int32_t kMaxPen = 256;
constexpr int16_t kMaxTextSize = 1024;
// Images: their compressed files, and the pixels they may decode to (a 16-megapixel image takes
// 64 MB once decoded).
constexpr uint32_t kMaxImageBytes = 1u << 26;
constexpr int32_t kMaxImageSide = 1 << 14;
constexpr int64_t kMaxImagePixels = 1 << 24;
constexpr uint8_t kLastOp = static_cast<uint8_t>(Picture::Op::Image);

class Writer {
public:
    // Wider values are split into bytes least significant first: u16(0x1234) appends 0x34 then
    // 0x12.
    void u8(uint8_t x) { out_.push_back(static_cast<char>(x)); }
    void u16(uint16_t x) {
        u8(static_cast<uint8_t>(x));
        u8(static_cast<uint8_t>(x >> 8));
    }
    void u32(uint32_t x) {
        u16(static_cast<uint16_t>(x));
        u16(static_cast<uint16_t>(x >> 16));
    }
    // Signed values go out as their two's-complement bit pattern and come back through the
    // matching casts in Reader.
    void i16(int16_t x) { u16(static_cast<uint16_t>(x)); }
    void i32(int32_t x) { u32(static_cast<uint32_t>(x)); }
    void point(Point p) {
        i32(p.h);
        i32(p.v);
    }
    // Order top, left, bottom, right, which Reader::rect reads back in the same order.
    void rect(const Rect& r) {
        i32(r.top);
        i32(r.left);
        i32(r.bottom);
        i32(r.right);
    }
    void color(const RGBColor& c) {
        u16(c.red);
        u16(c.green);
        u16(c.blue);
    }
    void pattern(const Pattern& p) {
        for (uint8_t row : p.rows) u8(row);
    }
    // A 32-bit length, then the raw bytes with no terminator.
    void bytes(std::string_view s) {
        u32(static_cast<uint32_t>(s.size()));
        out_.append(s);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads fields until the bytes run out; after that every read gives zero and ok() is false.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool at_end() const { return pos_ == in_.size(); }
    // Past the end, or after any failure, returns 0 and leaves ok() false.
    uint8_t u8() {
        if (!need(1)) return 0;
        return static_cast<uint8_t>(in_[pos_++]);
    }
    uint16_t u16() {
        // The low byte is read in its own statement first: with two u8() calls in one expression
        // the order of evaluation is unspecified and the bytes could swap.
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int32_t coord() {
        int32_t x = i32();
        // The range is -32768 to 32767; a value outside it still comes back but marks the reader
        // failed, which callers see through ok().
        if (x < -kMaxCoord - 1 || x > kMaxCoord) ok_ = false;
        return x;
    }
    Point point() {
        Point p;
        p.h = coord();
        p.v = coord();
        return p;
    }
    Rect rect() {
        Rect r;
        r.top = coord();
        r.left = coord();
        r.bottom = coord();
        r.right = coord();
        return r;
    }
    RGBColor color() {
        RGBColor c;
        c.red = u16();
        c.green = u16();
        c.blue = u16();
        return c;
    }
    Pattern pattern() {
        Pattern p;
        for (uint8_t& row : p.rows) row = u8();
        return p;
    }
    std::string bytes(uint32_t limit) {
        uint32_t n = u32();
        // A length over limit fails before need is asked, so the copy never runs for it.
        if (n > limit) ok_ = false;
        if (!ok_ || !need(n)) return {};
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    bool need(size_t n) {
        // Compares with the bytes left rather than computing pos_ + n, which could overflow for a
        // huge n.
        if (ok_ && in_.size() - pos_ >= n) return true;
        ok_ = false;
        return false;
    }
    void fail() { ok_ = false; }

private:
    std::string_view in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The image of a PNG or JPEG file; null for other formats, damaged files and images past the
// limits. The file's bytes are kept as the image's source.
std::shared_ptr<const PixMap> decode_image(std::string_view file) {
    // Empty input and files over 64 MiB are refused before Qt sees them.
    if (file.empty() || file.size() > kMaxImageBytes) return nullptr;
    // fromRawData wraps the caller's bytes without copying; they only need to last for this call.
    QByteArray bytes = QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") return nullptr;
    // The size the header reports is checked before decoding, so an oversized image is refused
    // without allocating its pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
        size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
        int64_t(size.width()) * size.height() > kMaxImagePixels)
        return nullptr;
    // Applies the file's orientation, so the decoded image is checked against the limits again
    // rather than trusting the header alone.
    reader.setAutoTransform(true);
    QImage q;
    if (!reader.read(&q) || q.isNull() || q.width() > kMaxImageSide || q.height() > kMaxImageSide ||
        int64_t(q.width()) * q.height() > kMaxImagePixels)
        return nullptr;
    // Four bytes per pixel; rows are copied one at a time into the PixMap's rows of exactly width
    // pixels.
    q = q.convertToFormat(QImage::Format_ARGB32);
    auto pm = std::make_shared<PixMap>(q.width(), q.height());
    for (int y = 0; y < q.height(); ++y)
        std::memcpy(pm->pixels() + static_cast<size_t>(y) * q.width(), q.constScanLine(y),
                    static_cast<size_t>(q.width()) * 4);
    // Kept so image_file writes these exact bytes back instead of re-encoding the pixels.
    pm->source = std::string(file);
    return pm;
}

// The compressed file of an image: its source, or the pixels written as PNG.
std::string image_file(const PixMap& pm) {
    if (!pm.source.empty()) return pm.source;
    // The QImage borrows pm's pixels without copying and lives only for the save.
    QImage q(reinterpret_cast<const uchar*>(pm.pixels()), pm.width(), pm.height(), pm.width() * 4,
             QImage::Format_ARGB32);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    q.save(&buffer, "PNG");
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

void write_item(Writer& w, const Picture::Item& it) {
    using Op = Picture::Op;
    // The op's number comes first; the fields that follow must be in the order read_item reads
    // them.
    w.u8(static_cast<uint8_t>(it.op));
    switch (it.op) {
    case Op::MoveTo:
    case Op::LineTo: w.point(it.p); break;
    case Op::Pen:
        w.point(it.pen.loc);
        w.point(it.pen.size);
        w.i16(it.pen.mode);
        w.pattern(it.pen.pat);
        break;
    case Op::Fore:
    case Op::Back: w.color(it.color); break;
    case Op::Text:
        w.i16(it.text.font);
        w.u8(it.text.face);
        w.i16(it.text.size);
        w.i16(it.text.mode);
        break;
    case Op::DrawString:
        w.point(it.p);
        w.bytes(it.s);
        break;
    case Op::Clip:
        w.u32(static_cast<uint32_t>(it.clip.rects().size()));
        for (const Rect& r : it.clip.rects()) w.rect(r);
        break;
    case Op::FillRect:
    case Op::FillOval:
        w.rect(it.r);
        w.pattern(it.pat);
        break;
    case Op::CopyBits: {
        w.point(it.p);
        w.i16(it.mode);
        // A missing bitmap is written as 0 by 0 with no rows.
        const int32_t bw = it.bits ? it.bits->width() : 0, bh = it.bits ? it.bits->height() : 0;
        w.i32(bw);
        w.i32(bh);
        // Rows of bits, most significant first, each row padded to a whole byte.
        for (int32_t v = 0; v < bh; ++v)
            for (int32_t h0 = 0; h0 < bw; h0 += 8) {
                uint8_t byte = 0;
                // Bit k of each byte is pixel h0 + k: with bw = 10 a row takes two bytes, pixel 9
                // is bit 0x40 of the second, and the bits past bw stay zero.
                for (int32_t k = 0; k < 8 && h0 + k < bw; ++k)
                    if (it.bits->get(h0 + k, v)) byte |= static_cast<uint8_t>(0x80 >> k);
                w.u8(byte);
            }
        break;
    }
    case Op::Image:
        w.rect(it.r);
        w.bytes(it.pixmap ? image_file(*it.pixmap) : std::string());
        break;
    default:  // the other shapes: a rectangle
        w.rect(it.r);
        break;
    }
}

bool read_item(Reader& r, Picture::Item& it) {
    using Op = Picture::Op;
    uint8_t op = r.u8();
    // An op number past Image, or running out of bytes, ends the read.
    if (!r.ok() || op > kLastOp) return false;
    it.op = static_cast<Op>(op);
    switch (it.op) {
    case Op::MoveTo:
    case Op::LineTo: it.p = r.point(); break;
    case Op::Pen:
        it.pen.loc = r.point();
        it.pen.size = r.point();
        it.pen.mode = r.i16();
        it.pen.pat = r.pattern();
        // A pen must be 0 to 256 on each side; its fields are read before the check.
        if (it.pen.size.h < 0 || it.pen.size.v < 0 || it.pen.size.h > kMaxPen ||
            it.pen.size.v > kMaxPen)
            return false;
        break;
    case Op::Fore:
    case Op::Back: it.color = r.color(); break;
    case Op::Text:
        it.text.font = r.i16();
        it.text.face = r.u8();
        it.text.size = r.i16();
        it.text.mode = r.i16();
        // Negative text sizes and sizes over 1024 are refused.
        if (it.text.size < 0 || it.text.size > kMaxTextSize) return false;
        break;
    case Op::DrawString:
        it.p = r.point();
        it.s = r.bytes(kMaxString);
        break;
    case Op::Clip: {
        uint32_t n = r.u32();
        // Each rect is four 32-bit coordinates, 16 bytes, so the whole clip's length is checked
        // before any rect is read; n is capped first, keeping n * 16 small.
        if (n > kMaxClipRects || !r.need(static_cast<size_t>(n) * 16)) return false;
        Region clip;
        for (uint32_t i = 0; i < n; ++i) clip.unite(r.rect());
        it.clip = std::move(clip);
        break;
    }
    case Op::FillRect:
    case Op::FillOval:
        it.r = r.rect();
        it.pat = r.pattern();
        break;
    case Op::CopyBits: {
        it.p = r.point();
        it.mode = r.i16();
        const int32_t bw = r.i32(), bh = r.i32();
        // Sides are checked before the product, so with both at most 16384 the product stays
        // within 2^28 and fits in int32.
        if (!r.ok() || bw < 0 || bh < 0 || bw > kMaxBitmapSide || bh > kMaxBitmapSide ||
            bw * bh > kMaxBitmapPixels)
            return false;
        const size_t rowBytes = (static_cast<size_t>(bw) + 7) / 8;
        // Rows are whole bytes, so a 10-wide, 3-row bitmap needs 2 * 3 = 6 bytes; all must be
        // present before the bitmap is allocated.
        if (!r.need(rowBytes * static_cast<size_t>(bh))) return false;
        auto bits = std::make_shared<Bitmap>(bw, bh);
        for (int32_t v = 0; v < bh; ++v)
            for (int32_t h0 = 0; h0 < bw; h0 += 8) {
                uint8_t byte = r.u8();
                for (int32_t k = 0; k < 8 && h0 + k < bw; ++k)
                    bits->set(h0 + k, v, (byte & (0x80 >> k)) != 0);
            }
        it.bits = std::move(bits);
        break;
    }
    case Op::Image: {
        it.r = r.rect();
        const std::string file = r.bytes(kMaxImageBytes);
        // A truncated or oversized file fails here; one that doesn't decode as PNG or JPEG within
        // the limits fails the whole picture next.
        if (!r.ok()) return false;
        it.pixmap = decode_image(file);
        if (!it.pixmap) return false;
        break;
    }
    default: it.r = r.rect(); break;
    }
    // Catches any out-of-range coordinate or read past the end inside the case above.
    return r.ok();
}

}  // namespace

std::string EncodePicture(const Picture& p) {
    Writer w;
    for (char c : kSignature) w.u8(static_cast<uint8_t>(c));
    w.rect(p.frame());
    w.u32(static_cast<uint32_t>(p.items().size()));
    for (const Picture::Item& it : p.items()) write_item(w, it);
    return w.take();
}

std::optional<Picture> DecodePicture(std::string_view bytes) {
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    // The reader starts after the signature, so its at_end check covers the rest of the input.
    Reader r(bytes.substr(sizeof kSignature));
    Picture pic(r.rect());
    const uint32_t n = r.u32();
    // The item count is capped before the loop; a frame with a bad coordinate fails here too,
    // since ok() covers it.
    if (!r.ok() || n > kMaxItems) return std::nullopt;
    for (uint32_t i = 0; i < n; ++i) {
        Picture::Item it;
        if (!read_item(r, it)) return std::nullopt;
        pic.add(std::move(it));
    }
    // Bytes left after the last item make the input invalid.
    if (!r.at_end()) return std::nullopt;
    return pic;
}

std::optional<Picture> PictureFromImage(std::string_view file) {
    std::shared_ptr<const PixMap> pm = decode_image(file);
    if (!pm) return std::nullopt;
    // Rect takes top, left, bottom, right, so a 640 by 480 image gets the frame 0, 0, 480, 640 and
    // fills all of it.
    const Rect frame{0, 0, pm->height(), pm->width()};
    Picture p(frame);
    Picture::Item it;
    it.op = Picture::Op::Image;
    it.r = frame;
    it.pixmap = std::move(pm);
    p.add(std::move(it));
    return p;
}

bool IsImageFile(std::string_view bytes) {
    // Only the leading bytes are compared, against the standard PNG signature or the start of a
    // JPEG stream; a match doesn't mean the file decodes.
    static constexpr unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr unsigned char jpeg[3] = {0xFF, 0xD8, 0xFF};
    return (bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0) ||
           (bytes.size() >= sizeof jpeg && std::memcmp(bytes.data(), jpeg, sizeof jpeg) == 0);
}

std::string EncodePictureFile(const Picture& p) {
    // kPictureFileHeader zero bytes go in front of the encoded picture.
    return std::string(kPictureFileHeader, '\0') + EncodePicture(p);
}

std::optional<Picture> DecodePictureFile(std::string_view bytes) {
    // The header bytes are skipped without being checked; only the signature after them is.
    if (bytes.size() < kPictureFileHeader) return std::nullopt;
    return DecodePicture(bytes.substr(kPictureFileHeader));
}

}  // namespace tolvane::gfx
