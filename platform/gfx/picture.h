// Pictures: recorded display lists of port calls. A Recorder is a port that records instead of
// drawing; a picture replays onto any port (the screen's image, an image file, a printer page).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/port.h"

namespace tolvane::gfx {

class Picture {
public:
    enum class Op : uint8_t {
        MoveTo,
        LineTo,
        Pen,
        Fore,
        Back,
        Text,
        DrawString,
        Clip,
        FrameRect,
        PaintRect,
        EraseRect,
        InvertRect,
        FillRect,
        FrameOval,
        PaintOval,
        EraseOval,
        InvertOval,
        FillOval,
        CopyBits,
        Image,
    };
    struct Item {
        Op op{};
        Rect r;
        Point p;
        PenState pen;
        RGBColor color;
        TextState text;
        Pattern pat;
        int16_t mode = 0;
        std::string s;
        Region clip;
        std::shared_ptr<const Bitmap> bits;
        std::shared_ptr<const PixMap> pixmap;  // Image: drawn into r
    };

    Picture() = default;
    explicit Picture(const Rect& frame) : frame_(frame) {}

    const Rect& frame() const { return frame_; }
    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    // Appends an item; the reference holds until the next add.
    Item& add(Item it) { return items_.emplace_back(std::move(it)); }

    // Replays onto a port, mapping the frame onto dst; the port's state is restored afterwards and
    // the picture's clips never reach outside the port's clip at the start.
    void Draw(Port& port, const Rect& dst) const;

    // One line per call, for tests and debugging ("PaintRect 0 0 10 10", ...).
    std::string Describe() const;

private:
    Rect frame_;
    std::vector<Item> items_;
};

class Recorder : public Port {
public:
    explicit Recorder(const Rect& frame) : Port(frame), pic_(frame) {}

    const Picture& picture() const { return pic_; }
    Picture take() { return std::move(pic_); }

    void MoveTo(int32_t h, int32_t v) override;
    void LineTo(int32_t h, int32_t v) override;
    void SetPenState(const PenState& s) override;
    void RGBForeColor(const RGBColor& c) override;
    void RGBBackColor(const RGBColor& c) override;
    void SetTextState(const TextState& t) override;
    void DrawString(std::string_view macRoman) override;
    void SetClip(const Region& r) override;
    void FrameRect(const Rect& r) override { shape(Picture::Op::FrameRect, r); }
    void PaintRect(const Rect& r) override { shape(Picture::Op::PaintRect, r); }
    void EraseRect(const Rect& r) override { shape(Picture::Op::EraseRect, r); }
    void InvertRect(const Rect& r) override { shape(Picture::Op::InvertRect, r); }
    void FillRect(const Rect& r, const Pattern& p) override { shape(Picture::Op::FillRect, r, &p); }
    void FrameOval(const Rect& r) override { shape(Picture::Op::FrameOval, r); }
    void PaintOval(const Rect& r) override { shape(Picture::Op::PaintOval, r); }
    void EraseOval(const Rect& r) override { shape(Picture::Op::EraseOval, r); }
    void InvertOval(const Rect& r) override { shape(Picture::Op::InvertOval, r); }
    void FillOval(const Rect& r, const Pattern& p) override { shape(Picture::Op::FillOval, r, &p); }
    using Port::CopyBits;
    // A picture keeps images at one bit per pixel: one drawn at another size is kept scaled, as
    // much of it as the clip shows.
    void CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) override;
    void DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) override;

private:
    void shape(Picture::Op op, const Rect& r, const Pattern* p = nullptr);
    // Appends an item of kind op, for the caller to fill in.
    Picture::Item& record(Picture::Op op);
    Picture pic_;
};

}  // namespace tolvane::gfx
