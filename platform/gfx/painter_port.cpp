/*
 * Carries out port drawing with a QPainter. Each shape becomes a path that is filled once for each
 * ink from inks(): one or two brushes built from the pattern, the transfer mode and the fore and
 * back colours. Lines from a square pen are gathered in lines_ and dots_, and Flush strokes them,
 * so a connected run of segments is drawn as one path. Every other drawing call, and every change
 * to the pen, the colours or the clip, flushes first, so the gathered lines keep their order and
 * the settings they were drawn with. The constructor saves the painter's state; the destructor
 * flushes and restores it.
 */
#include "platform/gfx/painter_port.h"

#include <QBitmap>
#include <QImage>
#include <QRegion>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/gfx/qt_text.h"

namespace tolvane::gfx {
namespace {

// fromRgba64 takes 16-bit channels, matching RGBColor's; alpha stays opaque.
QColor qcolor(const RGBColor& c) { return QColor::fromRgba64(c.red, c.green, c.blue); }

// The sums are taken in int, so two 0xFFFF channels give 0xFFFF instead of wrapping.
QColor halfway(const RGBColor& a, const RGBColor& b) {
    return QColor::fromRgba64(static_cast<uint16_t>((a.red + b.red) / 2),
                              static_cast<uint16_t>((a.green + b.green) / 2),
                              static_cast<uint16_t>((a.blue + b.blue) / 2));
}

QRectF qrect(const Rect& r) { return QRectF(r.left, r.top, r.width(), r.height()); }

QPainterPath rect_path(const Rect& r) {
    QPainterPath p;
    if (!r.empty()) p.addRect(qrect(r));
    return p;
}

QPainterPath oval_path(const Rect& r) {
    QPainterPath p;
    if (!r.empty()) p.addEllipse(qrect(r));
    return p;
}

// The area a pen of `size` covers moving from a to b: the convex hull of its rectangle at both ends.
QPainterPath swept_pen(Point a, Point b, Point size) {
    // The eight corners are the pen's rectangle at a and at b, each corner offset by 0 or by the
    // pen's size.
    std::array<QPointF, 8> pts;
    int n = 0;
    for (Point p : {a, b})
        for (int dx : {0, 1})
            for (int dy : {0, 1})
                pts[static_cast<size_t>(n++)] = QPointF(p.h + dx * size.h, p.v + dy * size.v);
    // The monotone chain needs the points sorted by x, then by y.
    std::sort(pts.begin(), pts.end(), [](const QPointF& x, const QPointF& y) {
        return x.x() < y.x() || (x.x() == y.x() && x.y() < y.y());
    });
    auto cross = [](const QPointF& o, const QPointF& x, const QPointF& y) {
        return (x.x() - o.x()) * (y.y() - o.y()) - (x.y() - o.y()) * (y.x() - o.x());
    };
    // Andrew's monotone chain: the lower hull, then the upper.
    std::vector<QPointF> hull;
    // Example: a 2x1 pen from (0,0) to (4,0) has corners spanning x 0..6 and y 0..1, and the hull
    // is the rectangle (0,0), (6,0), (6,1), (0,1).
    for (int pass = 0; pass < 2; ++pass) {
        const size_t base = hull.size();
        for (int i = 0; i < 8; ++i) {
            const QPointF& q = pts[static_cast<size_t>(pass == 0 ? i : 7 - i)];
            // A cross product of zero or less is no left turn, so collinear points are dropped as
            // well.
            while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), q) <= 0)
                hull.pop_back();
            hull.push_back(q);
        }
        // Each pass's last point is the other pass's first, so it is removed to avoid a duplicate.
        hull.pop_back();
    }
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(hull.begin(), hull.end())));
    p.closeSubpath();
    return p;
}

}  // namespace

PainterPort::PainterPort(QPainter& painter, const Rect& bounds) : Port(bounds), p_(painter) {
    p_.save();
    // With antialiasing off, shapes cover whole pixels.
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setClipRect(qrect(bounds));
}

PainterPort::~PainterPort() {
    Flush();
    p_.restore();
}

std::vector<PainterPort::Ink> PainterPort::inks(const Pattern& pat, int16_t m) const {
    // Only the all-black and all-white patterns count as solid and clear.
    const bool solid = pat == kBlackPat, clear = pat == kWhitePat;
    std::vector<Ink> out;
    // Grayish text uses the colour halfway between fore and back, through the pattern's set bits.
    if (m == mode::grayishTextOr) {
        if (!clear) out.push_back({halfway(fore_, back_), true});
        return out;
    }
    // The low two bits choose copy, or, xor or bic. Example: mode 1 with a grey pattern gives a
    // single fore-colour ink on the set bits only.
    switch (m & 3) {
    case 0:  // copy: clear bits in the back colour, set bits in the fore colour
        if (!solid) out.push_back({qcolor(back_), false});
        if (!clear) out.push_back({qcolor(fore_), true});
        break;
    case 1:  // or
    case 2:  // xor, which paper cannot show
        if (!clear) out.push_back({qcolor(fore_), true});
        break;
    default:  // bic: set bits in the back colour
        if (!clear) out.push_back({qcolor(back_), true});
        break;
    }
    return out;
}

QBrush PainterPort::brush(const Pattern& pat, const Ink& ink) const {
    uchar rows[8];
    bool all = true;
    for (int i = 0; i < 8; ++i) {
        // An ink for clear bits uses the inverted rows, so its set bits are the pattern's clear
        // bits.
        rows[i] = ink.setBitsOnly ? pat.rows[static_cast<size_t>(i)]
                                  : static_cast<uchar>(~pat.rows[static_cast<size_t>(i)]);
        all = all && rows[i] == 0xFF;
    }
    // A mask of all ones becomes a plain solid brush with no texture.
    if (all) return QBrush(ink.color);
    QBrush b(ink.color);
    // Bit 7 of a row is its leftmost pixel; the pattern is aligned to the port's origin, which is
    // the painter's.
    b.setTexture(QBitmap::fromData(QSize(8, 8), rows, QImage::Format_Mono));
    return b;
}

void PainterPort::fill(const QPainterPath& area, const Pattern& pat, int16_t m) {
    // Gathered lines are drawn before this shape, so they stay beneath it.
    Flush();
    if (area.isEmpty()) return;
    for (const Ink& ink : inks(pat, m)) p_.fillPath(area, brush(pat, ink));
}

void PainterPort::Flush() {
    if (lines_.isEmpty() && dots_.isEmpty()) return;
    // The paths are taken out and reset, so the next LineTo starts a fresh path.
    const QPainterPath lines = std::exchange(lines_, QPainterPath());
    const QPainterPath dots = std::exchange(dots_, QPainterPath());
    lineOpen_ = false;
    for (const Ink& ink : inks(pen_.pat, pen_.mode)) {
        const QBrush b = brush(pen_.pat, ink);
        if (!lines.isEmpty())
            p_.strokePath(lines, QPen(b, pen_.size.h, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        if (!dots.isEmpty()) p_.fillPath(dots, b);
    }
}

void PainterPort::LineTo(int32_t h, int32_t v) {
    const Point from = pen_.loc, to{h, v};
    pen_.loc = to;
    const Point size = pen_.size;
    // A pen with no width or height moves but draws nothing.
    if (size.h <= 0 || size.v <= 0) return;
    if (size.h != size.v) {
        // A pen that is not square is filled at once as its swept hull and is not gathered.
        fill(swept_pen(from, to, size), pen_.pat, pen_.mode);
        return;
    }
    // A square pen hangs below and right of the path: its centre follows the path shifted by half
    // its size, and a square-capped stroke as wide as the pen covers what it sweeps.
    const bool continues = lineOpen_ && lineEnd_ == from;
    if (from == to) {
        // A stroke of no length shows nothing; the pen's square does (within a path it is covered).
        if (!continues) dots_.addRect(QRectF(from.h, from.v, size.h, size.v));
        return;
    }
    const double half = size.h / 2.0;
    // A segment that starts where the last one ended continues the same subpath. Example: a
    // 2-pixel pen from (10,10) to (20,10) strokes (11,11) to (21,11), which covers x 10..22 and y
    // 10..12.
    if (!continues) lines_.moveTo(from.h + half, from.v + half);
    lines_.lineTo(to.h + half, to.v + half);
    lineOpen_ = true;
    lineEnd_ = to;
}

void PainterPort::SetPenState(const PenState& s) {
    PenState a = s, b = pen_;
    // With both locations zeroed, the comparison tests only the other fields.
    a.loc = b.loc = Point{};
    // Moving the pen keeps the lines going; anything else draws them first.
    if (!(a == b)) Flush();
    Port::SetPenState(s);
}

void PainterPort::RGBForeColor(const RGBColor& c) {
    // An unchanged colour leaves the gathered lines open.
    if (!(c == fore_)) Flush();
    Port::RGBForeColor(c);
}

void PainterPort::RGBBackColor(const RGBColor& c) {
    if (!(c == back_)) Flush();
    Port::RGBBackColor(c);
}

void PainterPort::SetClip(const Region& r) {
    Flush();
    Port::SetClip(r);
    QRegion q;
    // Each rectangle of the region is cut to the port's bounds before being added to the painter's
    // clip.
    for (const Rect& c : r.rects()) {
        const Rect in = c.intersect(bounds_);
        if (!in.empty()) q += QRect(in.left, in.top, in.width(), in.height());
    }
    p_.setClipRegion(q);
}

void PainterPort::DrawString(std::string_view macRoman) {
    Flush();
    if (macRoman.empty()) return;
    const int32_t width = TextWidth(text_, macRoman);
    const FontInfo fi = GetFontInfo();
    // In copy mode the text's box, from the ascent above the baseline to the descent below it, is
    // first painted in the back colour.
    if ((text_.mode & 3) == mode::srcCopy)
        p_.fillRect(QRectF(pen_.loc.h, pen_.loc.v - fi.ascent, width, fi.ascent + fi.descent),
                    qcolor(back_));
    // Text takes the last ink's colour, so bic draws in the back colour and grayish text in the
    // halfway colour.
    const std::vector<Ink> ink = inks(kBlackPat, text_.mode);
    if (!ink.empty()) {
        p_.setFont(ToQFont(text_));
        p_.setPen(ink.back().color);
        p_.drawText(QPointF(pen_.loc.h, pen_.loc.v), MacRomanToQString(macRoman));
    }
    // The pen advances by the text's width even when no ink is drawn.
    pen_.loc.h += width;
}

void PainterPort::FrameRect(const Rect& r) {
    const int32_t pw = pen_.size.h, ph = pen_.size.v;
    if (r.empty() || pw <= 0 || ph <= 0) return;
    QPainterPath area = rect_path(r);
    // The hollow is cut only when both walls fit with room between them; a 4x4 rectangle with a
    // 2-pixel pen fails 2 * 2 < 4 and is painted solid.
    if (2 * pw < r.width() && 2 * ph < r.height())
        area = area.subtracted(rect_path(r.inset(pw, ph)));
    fill(area, pen_.pat, pen_.mode);
}

void PainterPort::PaintRect(const Rect& r) { fill(rect_path(r), pen_.pat, pen_.mode); }
// The white pattern in copy mode gives one ink, the back colour.
void PainterPort::EraseRect(const Rect& r) { fill(rect_path(r), kWhitePat, mode::patCopy); }
// Inversion draws nothing here; it only draws the gathered lines.
void PainterPort::InvertRect(const Rect&) { Flush(); }
void PainterPort::FillRect(const Rect& r, const Pattern& p) {
    fill(rect_path(r), p, mode::patCopy);
}

void PainterPort::FrameOval(const Rect& r) {
    const int32_t pw = pen_.size.h, ph = pen_.size.v;
    if (r.empty() || pw <= 0 || ph <= 0) return;
    QPainterPath area = oval_path(r);
    const Rect in = r.inset(pw, ph);
    // A pen thicker than half the oval leaves an empty inset, and the whole oval is filled.
    if (!in.empty()) area = area.subtracted(oval_path(in));
    fill(area, pen_.pat, pen_.mode);
}

void PainterPort::PaintOval(const Rect& r) { fill(oval_path(r), pen_.pat, pen_.mode); }
void PainterPort::EraseOval(const Rect& r) { fill(oval_path(r), kWhitePat, mode::patCopy); }
void PainterPort::InvertOval(const Rect&) { Flush(); }
void PainterPort::FillOval(const Rect& r, const Pattern& p) {
    fill(oval_path(r), p, mode::patCopy);
}

void PainterPort::CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) {
    Flush();
    if (b.width() <= 0 || b.height() <= 0 || dst.empty()) return;
    const std::vector<Ink> ink = inks(kBlackPat, srcMode);
    // With no ink, set bits become 0, which is fully transparent.
    const QRgb set = ink.empty() ? 0 : ink.back().color.rgba();
    // Copy mode paints the clear bits in the back colour; the others leave them alone.
    const QRgb unset = (srcMode & 3) == mode::srcCopy ? qcolor(back_).rgba() : 0;
    // ARGB32 lets transparent pixels leave what is beneath them.
    QImage img(b.width(), b.height(), QImage::Format_ARGB32);
    for (int32_t y = 0; y < b.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int32_t x = 0; x < b.width(); ++x) row[x] = b.get(x, y) ? set : unset;
    }
    // drawImage scales the bitmap to dst when the sizes differ.
    p_.drawImage(qrect(dst), img);
}

void PainterPort::DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) {
    Flush();
    if (!pm || pm->width() <= 0 || pm->height() <= 0 || dst.empty()) return;
    // The QImage borrows the pixmap's memory, which pm keeps alive during the draw.
    const QImage img(reinterpret_cast<const uchar*>(pm->pixels()), pm->width(), pm->height(),
                     pm->width() * 4, QImage::Format_ARGB32);
    p_.drawImage(qrect(dst), img);
}

}  // namespace tolvane::gfx
