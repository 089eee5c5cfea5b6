// A drawing port in immediate mode: a pen with a location, size, pattern and transfer mode, fore
// and back colours, a text font, face, size and mode, and a clip region. Drawing calls take effect
// at once. Back ends: RasterPort (pixels, over an image) and Recorder (a display list, Picture).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/region.h"

namespace tolvane::gfx {

struct RGBColor {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// An 8 x 8 one-bit pattern, aligned to the port's origin; a set bit draws the fore colour.
struct Pattern {
    std::array<uint8_t, 8> rows{};
    bool bit(int32_t h, int32_t v) const { return (rows[v & 7] >> (7 - (h & 7))) & 1; }
    friend bool operator==(const Pattern&, const Pattern&) = default;
};
constexpr Pattern kBlackPat{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kWhitePat{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kGrayPat{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
constexpr Pattern kLtGrayPat{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
constexpr Pattern kDkGrayPat{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};

// Transfer modes: how a set source or pattern bit combines with the pixel below.
namespace mode {
constexpr int16_t srcCopy = 0;
constexpr int16_t srcOr = 1;
constexpr int16_t srcXor = 2;
constexpr int16_t srcBic = 3;
constexpr int16_t patCopy = 8;
constexpr int16_t patOr = 9;
constexpr int16_t patXor = 10;
constexpr int16_t patBic = 11;
constexpr int16_t grayishTextOr = 49;
}  // namespace mode

// Face bits of text.
namespace face {
constexpr uint8_t bold = 1;
constexpr uint8_t italic = 2;
constexpr uint8_t underline = 4;
}  // namespace face

// Font family numbers the program names.
namespace font {
constexpr int16_t system = 0;
constexpr int16_t application = 1;
constexpr int16_t geneva = 3;
constexpr int16_t monaco = 4;
constexpr int16_t times = 20;
constexpr int16_t helvetica = 21;
constexpr int16_t courier = 22;
}  // namespace font

struct FontInfo {
    int16_t ascent = 0;
    int16_t descent = 0;
    int16_t widMax = 0;
    int16_t leading = 0;
    friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

struct PenState {
    Point loc;
    Point size{1, 1};
    int16_t mode = mode::patCopy;
    Pattern pat = kBlackPat;
    friend bool operator==(const PenState&, const PenState&) = default;
};

struct TextState {
    int16_t font = font::application;
    uint8_t face = 0;
    int16_t size = 12;
    int16_t mode = mode::srcOr;
    friend bool operator==(const TextState&, const TextState&) = default;
};

// A one-bit image (set bits are ink), as used for turned text.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int32_t width, int32_t height)
        : w_(width), h_(height), bits_(static_cast<size_t>(width) * height) {}
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    bool get(int32_t h, int32_t v) const { return bits_[static_cast<size_t>(v) * w_ + h] != 0; }
    void set(int32_t h, int32_t v, bool on) { bits_[static_cast<size_t>(v) * w_ + h] = on; }

private:
    int32_t w_ = 0, h_ = 0;
    std::vector<uint8_t> bits_;
};

// A colour image: pixels 0xAARRGGBB row by row from the top-left corner. `source` holds the
// compressed image file (PNG or JPEG) the pixels were decoded from, when there is one, so that
// storing the image again neither grows it nor loses anything.
class PixMap {
public:
    PixMap() = default;
    PixMap(int32_t width, int32_t height)
        : w_(width), h_(height), px_(static_cast<size_t>(width) * height, 0xFFFFFFFFu) {}
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    uint32_t* pixels() { return px_.data(); }
    const uint32_t* pixels() const { return px_.data(); }
    uint32_t pixel(int32_t h, int32_t v) const { return px_[static_cast<size_t>(v) * w_ + h]; }
    std::string source;

private:
    int32_t w_ = 0, h_ = 0;
    std::vector<uint32_t> px_;
};

// Text metrics and one-bit text rendering, the same for every back end.
FontInfo FontMetrics(const TextState& t);
int32_t TextWidth(const TextState& t, std::string_view macRoman);
// The advance of each Mac Roman byte alone. Text is drawn without ligatures or kerning, so the width
// of a string is the sum of its bytes' advances.
std::array<int32_t, 256> CharAdvances(const TextState& t);
// The text drawn into a bitmap TextWidth wide and ascent + descent high, baseline at the ascent.
Bitmap RenderText(const TextState& t, std::string_view macRoman);

class Picture;

class Port {
public:
    explicit Port(const Rect& bounds);
    virtual ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    const Rect& bounds() const { return bounds_; }

    // Pen.
    virtual void MoveTo(int32_t h, int32_t v);
    void Move(int32_t dh, int32_t dv) { MoveTo(pen_.loc.h + dh, pen_.loc.v + dv); }
    // Draws from the pen location to (h, v) with the pen hanging below and right of the path; the
    // pen ends at (h, v).
    virtual void LineTo(int32_t h, int32_t v) = 0;
    void Line(int32_t dh, int32_t dv) { LineTo(pen_.loc.h + dh, pen_.loc.v + dv); }
    // Lines one after another, each from the pen location by moves[i]: the same as n calls of
    // Line, which is what a back end that does not take them at once makes of them.
    virtual void Lines(const Point* moves, size_t n);
    // A vertical run of pixels: rows top to bottom (top <= bottom), both included.
    struct ColumnRun {
        int32_t top, bottom;
    };
    // Whether Columns can set pixels directly with the pen, pattern, mode and clip as they stand:
    // a back end that records or scales lines takes them as lines.
    virtual bool TakesColumns() const { return false; }
    // The pixels a one-pixel pen sets along runs[i] in column h0 + i, for each i below n; the pen
    // location is left as it was. Meant for where TakesColumns(); elsewhere each run is drawn as
    // a line.
    virtual void Columns(int32_t h0, const ColumnRun* runs, size_t n);
    Point GetPen() const { return pen_.loc; }
    virtual void SetPenState(const PenState& s);
    const PenState& GetPenState() const { return pen_; }
    void PenSize(int32_t width, int32_t height);
    void PenMode(int16_t m);
    void PenPat(const Pattern& p);
    void PenNormal();

    // Colours.
    virtual void RGBForeColor(const RGBColor& c);
    virtual void RGBBackColor(const RGBColor& c);
    const RGBColor& GetForeColor() const { return fore_; }
    const RGBColor& GetBackColor() const { return back_; }

    // Text.
    virtual void SetTextState(const TextState& t);
    const TextState& GetTextState() const { return text_; }
    void TextFont(int16_t f);
    void TextFace(uint8_t f);
    void TextSize(int16_t s);
    void TextMode(int16_t m);
    // Draws at the pen location (the baseline's left end) and advances the pen by the width.
    virtual void DrawString(std::string_view macRoman) = 0;
    int32_t StringWidth(std::string_view macRoman) const { return TextWidth(text_, macRoman); }
    FontInfo GetFontInfo() const { return FontMetrics(text_); }

    // Clipping. A new port clips to its bounds.
    virtual void SetClip(const Region& r);
    void ClipRect(const Rect& r) { SetClip(Region(r)); }
    const Region& GetClip() const { return clip_; }

    // Shapes, in the pen's pattern and mode (Paint, Frame), the back colour (Erase), inverted
    // (Invert) or in a given pattern with pattern copy (Fill).
    virtual void FrameRect(const Rect& r) = 0;
    virtual void PaintRect(const Rect& r) = 0;
    virtual void EraseRect(const Rect& r) = 0;
    virtual void InvertRect(const Rect& r) = 0;
    virtual void FillRect(const Rect& r, const Pattern& p) = 0;
    virtual void FrameOval(const Rect& r) = 0;
    virtual void PaintOval(const Rect& r) = 0;
    virtual void EraseOval(const Rect& r) = 0;
    virtual void InvertOval(const Rect& r) = 0;
    virtual void FillOval(const Rect& r, const Pattern& p) = 0;

    // Copies a one-bit image scaled into dst; set bits are drawn in the fore colour with the given
    // source mode (copy mode paints the clear bits in the back colour). An empty image or
    // destination draws nothing.
    virtual void CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) = 0;
    // The same at one pixel per bit, with the image's top-left corner at `at`.
    void CopyBits(const Bitmap& b, Point at, int16_t srcMode) {
        CopyBits(b, Rect::FromSize(at.h, at.v, b.width(), b.height()), srcMode);
    }
    // Draws a colour image scaled into dst (clipped), blended over what is there by its alpha. An
    // empty image or destination draws nothing.
    virtual void DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) = 0;

    // Replays a picture scaled from its frame into dst.
    void DrawPicture(const Picture& p, const Rect& dst);

protected:
    Rect bounds_;
    PenState pen_;
    RGBColor fore_ = kBlack;
    RGBColor back_ = kWhite;
    TextState text_;
    Region clip_;
};

// Saves the pen, colours, text state and clip of a port and restores them when it goes.
class PortState {
public:
    explicit PortState(Port& p)
        : p_(p),
          pen_(p.GetPenState()),
          fore_(p.GetForeColor()),
          back_(p.GetBackColor()),
          text_(p.GetTextState()),
          clip_(p.GetClip()) {}
    ~PortState() {
        p_.SetPenState(pen_);
        p_.RGBForeColor(fore_);
        p_.RGBBackColor(back_);
        p_.SetTextState(text_);
        p_.SetClip(clip_);
    }
    PortState(const PortState&) = delete;
    PortState& operator=(const PortState&) = delete;

private:
    Port& p_;
    PenState pen_;
    RGBColor fore_, back_;
    TextState text_;
    Region clip_;
};

}  // namespace tolvane::gfx
