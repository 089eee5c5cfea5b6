// The pixel back end: every shape, line, oval and text is rasterised here, so that the screen, an
// image file and a replayed picture give the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/port.h"

namespace tolvane::gfx {

class RasterPort : public Port {
public:
    // Draws into 32-bit pixels 0xAARRGGBB; (bounds.left, bounds.top) is pixels[0]; `stride` counts
    // pixels per row. The memory belongs to the caller.
    RasterPort(uint32_t* pixels, int32_t stride, const Rect& bounds);

    void LineTo(int32_t h, int32_t v) override;
    void Lines(const Point* moves, size_t n) override;
    // A one-pixel pen inside one clip rectangle, in a pattern that gives every pixel one value.
    bool TakesColumns() const override;
    void Columns(int32_t h0, const ColumnRun* runs, size_t n) override;
    void DrawString(std::string_view macRoman) override;
    void FrameRect(const Rect& r) override;
    void PaintRect(const Rect& r) override;
    void EraseRect(const Rect& r) override;
    void InvertRect(const Rect& r) override;
    void FillRect(const Rect& r, const Pattern& p) override;
    void FrameOval(const Rect& r) override;
    void PaintOval(const Rect& r) override;
    void EraseOval(const Rect& r) override;
    void InvertOval(const Rect& r) override;
    void FillOval(const Rect& r, const Pattern& p) override;
    using Port::CopyBits;
    // Reduced, a pixel takes the set and the clear bits under it in proportion.
    void CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) override;
    void DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) override;

    uint32_t pixel(int32_t h, int32_t v) const;

    // Horizontal runs [h0, h1) per row; the pixels of a shape, each counted once.
    struct Span {
        int32_t v, h0, h1;
    };
    static std::vector<Span> OvalSpans(const Rect& r);
    static std::vector<Span> FrameOvalSpans(const Rect& r, Point pen);

private:
    // What a pattern and mode do to every pixel alike: set one value, leave it, or neither (each
    // pixel by its own bit and value).
    struct Fill {
        enum class Kind { per_pixel, value, none } kind = Kind::per_pixel;
        uint32_t value = 0;
    };
    Fill fill_of(const Pattern& pat, int16_t mode) const;
    // A one-pixel pen within one visible rectangle, as curves are drawn: that rectangle (inside
    // the bounds) and what the pen's pattern and mode do to its pixels; false for other pens and
    // clips. Where every pixel gets one value (or none changes), lines and runs are set directly.
    bool one_pixel_clip(Rect& c, Fill& f) const;
    void paint_spans(const std::vector<Span>& spans, const Pattern& pat, int16_t mode);
    // Sets the pixels of the one-pixel line from `from` to `to` that lie in c (inside the bounds).
    void walk_line(Point from, Point to, const Rect& c, uint32_t value);
    // A pixel d drawn with pattern bit `bit` in mode m.
    uint32_t combine(uint32_t d, bool bit, int16_t mode) const;
    void apply(int32_t h, int32_t v, bool bit, int16_t mode);

    uint32_t* px_;
    int32_t stride_;
};

// The part `part` of dst (inside it) of a one-bit image scaled into dst, one bit per pixel: a bit
// is set where at least half of the source bits under its pixel are; an enlarged bit covers whole
// pixels.
Bitmap ScaleBits(const Bitmap& b, const Rect& dst, const Rect& part);

// Pixel value of a colour.
inline uint32_t ToPixel(const RGBColor& c) {
    return 0xFF000000u | (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) |
           (c.blue >> 8);
}

}  // namespace tolvane::gfx
