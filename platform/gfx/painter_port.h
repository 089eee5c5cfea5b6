// The vector back end: a port that draws through a toolkit painter, so that a PDF file or a printer
// gets shapes as paths and text as text (selectable, in embedded fonts) instead of pixels. Port
// coordinates are the painter's. What paper cannot show is left out: exclusive-or drawing (the
// inverted shapes and the xor modes) paints like or.
#pragma once

#include <QPainter>
#include <QPainterPath>

#include "platform/gfx/port.h"

namespace tolvane::gfx {

class PainterPort : public Port {
public:
    // Draws onto `painter` (active for the port's whole life) within `bounds`.
    PainterPort(QPainter& painter, const Rect& bounds);
    ~PainterPort() override;

    void LineTo(int32_t h, int32_t v) override;
    void SetPenState(const PenState& s) override;
    void RGBForeColor(const RGBColor& c) override;
    void RGBBackColor(const RGBColor& c) override;
    void SetClip(const Region& r) override;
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
    void CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) override;
    void DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) override;

    // Draws the lines collected so far (consecutive lines of a square pen go out as one path).
    void Flush();

private:
    // Paints `area` with a pattern in a mode.
    void fill(const QPainterPath& area, const Pattern& pat, int16_t mode);
    // The colours a pattern paints with in a mode, in order, each with its set bits only or solid.
    struct Ink {
        QColor color;
        bool setBitsOnly;  // the pattern's set bits; otherwise its clear bits (or all when solid)
    };
    std::vector<Ink> inks(const Pattern& pat, int16_t mode) const;
    QBrush brush(const Pattern& pat, const Ink& ink) const;

    QPainter& p_;
    QPainterPath lines_;  // the lines of a square pen not yet drawn
    QPainterPath dots_;   // lines of such a pen that start and end at one point: the pen's square
    bool lineOpen_ = false;
    Point lineEnd_;
};

}  // namespace tolvane::gfx
