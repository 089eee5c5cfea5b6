/*
 * Records pictures and replays them. Recorder overrides the port's drawing calls and appends one
 * Item per call to its Picture. It also keeps pen, colours, text state and clip on the base Port,
 * so later calls such as DrawString and CopyBits see them. Picture::Draw walks the items in order
 * and reissues each call on a target port, mapping every coordinate from the picture's frame onto
 * the destination through Mapper. Describe prints the items as text through op_name.
 */
#include "platform/gfx/picture.h"

#include <sstream>

#include "platform/gfx/raster.h"

namespace tolvane::gfx {
namespace {

// Maps picture coordinates onto the destination rectangle.
struct Mapper {
    // from is the picture's frame and to the destination; a frame of zero width or height falls
    // back to plain translation on that axis instead of dividing by zero.
    Rect from, to;
    bool identity() const { return from == to; }
    int32_t h(int32_t x) const {
        if (from.width() == 0) return to.left + (x - from.left);
        // The product is taken in 64 bits so it cannot overflow, then truncated toward zero:
        // mapping 0..100 onto 50..250, x = 25 gives 50 + 25*200/100 = 100.
        return to.left + static_cast<int32_t>(int64_t(x - from.left) * to.width() / from.width());
    }
    int32_t v(int32_t y) const {
        if (from.height() == 0) return to.top + (y - from.top);
        return to.top + static_cast<int32_t>(int64_t(y - from.top) * to.height() / from.height());
    }
    Point pt(Point p) const { return Point{h(p.h), v(p.v)}; }
    // Rect's fields are top, left, bottom, right, so each edge is mapped on its own axis; both
    // edges are truncated separately, so the mapped width can differ by one from the scaled width.
    Rect rect(const Rect& r) const { return Rect{v(r.top), h(r.left), v(r.bottom), h(r.right)}; }
    // Text sizes follow the vertical scale only: drawn at twice the frame's height, 12-point text
    // becomes 24.
    int16_t size(int16_t s) const {
        if (from.height() == 0) return s;
        return static_cast<int16_t>(int64_t(s) * to.height() / from.height());
    }
};

// Names used by Describe; a value outside the enumeration gives "?".
const char* op_name(Picture::Op op) {
    switch (op) {
    case Picture::Op::MoveTo: return "MoveTo";
    case Picture::Op::LineTo: return "LineTo";
    case Picture::Op::Pen: return "Pen";
    case Picture::Op::Fore: return "Fore";
    case Picture::Op::Back: return "Back";
    case Picture::Op::Text: return "Text";
    case Picture::Op::DrawString: return "DrawString";
    case Picture::Op::Clip: return "Clip";
    case Picture::Op::FrameRect: return "FrameRect";
    case Picture::Op::PaintRect: return "PaintRect";
    case Picture::Op::EraseRect: return "EraseRect";
    case Picture::Op::InvertRect: return "InvertRect";
    case Picture::Op::FillRect: return "FillRect";
    case Picture::Op::FrameOval: return "FrameOval";
    case Picture::Op::PaintOval: return "PaintOval";
    case Picture::Op::EraseOval: return "EraseOval";
    case Picture::Op::InvertOval: return "InvertOval";
    case Picture::Op::FillOval: return "FillOval";
    case Picture::Op::CopyBits: return "CopyBits";
    case Picture::Op::Image: return "Image";
    }
    return "?";
}

}  // namespace

void Picture::Draw(Port& port, const Rect& dst) const {
    // Restores the port's pen, colours, text and clip when Draw returns, so the items' settings
    // don't reach the caller.
    PortState saved(port);
    // The clip at the start, kept so each recorded clip can be cut down to it.
    const Region outer = port.GetClip();
    Mapper m{frame_, dst};
    for (const Item& it : items_) {
        switch (it.op) {
        case Op::MoveTo: {
            Point p = m.pt(it.p);
            port.MoveTo(p.h, p.v);
            break;
        }
        case Op::LineTo: {
            Point p = m.pt(it.p);
            port.LineTo(p.h, p.v);
            break;
        }
        case Op::Pen: {
            // Only the pen's location is mapped; its size replays unscaled.
            PenState s = it.pen;
            s.loc = m.pt(s.loc);
            port.SetPenState(s);
            break;
        }
        case Op::Fore: port.RGBForeColor(it.color); break;
        case Op::Back: port.RGBBackColor(it.color); break;
        case Op::Text: {
            TextState t = it.text;
            t.size = m.size(t.size);
            port.SetTextState(t);
            break;
        }
        case Op::DrawString: {
            // The string's position was recorded with it, so the pen moves there before drawing.
            Point p = m.pt(it.p);
            port.MoveTo(p.h, p.v);
            port.DrawString(it.s);
            break;
        }
        case Op::Clip: {
            Region r;
            // Each rectangle of the recorded region is mapped and the results united, then
            // intersected with outer so a picture can only narrow the caller's clip.
            for (const Rect& x : it.clip.rects()) r.unite(m.rect(x));
            r.intersect(outer);
            port.SetClip(r);
            break;
        }
        case Op::FrameRect: port.FrameRect(m.rect(it.r)); break;
        case Op::PaintRect: port.PaintRect(m.rect(it.r)); break;
        case Op::EraseRect: port.EraseRect(m.rect(it.r)); break;
        case Op::InvertRect: port.InvertRect(m.rect(it.r)); break;
        case Op::FillRect: port.FillRect(m.rect(it.r), it.pat); break;
        case Op::FrameOval: port.FrameOval(m.rect(it.r)); break;
        case Op::PaintOval: port.PaintOval(m.rect(it.r)); break;
        case Op::EraseOval: port.EraseOval(m.rect(it.r)); break;
        case Op::InvertOval: port.InvertOval(m.rect(it.r)); break;
        case Op::FillOval: port.FillOval(m.rect(it.r), it.pat); break;
        case Op::CopyBits:
            // The destination is rebuilt from the stored top-left point and the kept bitmap's own
            // size, then mapped; items without bits are skipped.
            if (it.bits)
                port.CopyBits(
                    *it.bits,
                    m.rect(Rect::FromSize(it.p.h, it.p.v, it.bits->width(), it.bits->height())),
                    it.mode);
            break;
        case Op::Image:
            if (it.pixmap) port.DrawPixMap(it.pixmap, m.rect(it.r));
            break;
        }
    }
}

std::string Picture::Describe() const {
    std::ostringstream o;
    for (const Item& it : items_) {
        o << op_name(it.op);
        switch (it.op) {
        case Op::MoveTo:
        case Op::LineTo: o << ' ' << it.p.h << ' ' << it.p.v; break;
        case Op::Pen:
            o << " size " << it.pen.size.h << ' ' << it.pen.size.v << " mode " << it.pen.mode;
            break;
        case Op::Fore:
        case Op::Back:
            // Channels print in hex, and the stream goes back to decimal so later numbers don't.
            o << std::hex << ' ' << it.color.red << ' ' << it.color.green << ' ' << it.color.blue
              << std::dec;
            break;
        case Op::Text:
            o << " font " << it.text.font << " face " << int(it.text.face) << " size "
              << it.text.size << " mode " << it.text.mode;
            break;
        case Op::DrawString: o << ' ' << it.p.h << ' ' << it.p.v << " \"" << it.s << '"'; break;
        case Op::Clip: o << ' ' << it.clip.rects().size(); break;
        case Op::CopyBits:
            o << ' ' << it.p.h << ' ' << it.p.v << ' ' << (it.bits ? it.bits->width() : 0) << 'x'
              << (it.bits ? it.bits->height() : 0) << " mode " << it.mode;
            break;
        case Op::Image:
            o << ' ' << it.r.left << ' ' << it.r.top << ' ' << it.r.right << ' ' << it.r.bottom
              << ' ' << (it.pixmap ? it.pixmap->width() : 0) << 'x'
              << (it.pixmap ? it.pixmap->height() : 0);
            break;
        // The remaining ops are the rectangle and oval shapes, described by their rectangle; a
        // fill's pattern isn't printed.
        default:
            o << ' ' << it.r.left << ' ' << it.r.top << ' ' << it.r.right << ' ' << it.r.bottom;
            break;
        }
        o << '\n';
    }
    return o.str();
}

void Recorder::MoveTo(int32_t h, int32_t v) {
    Port::MoveTo(h, v);
    record(Picture::Op::MoveTo).p = Point{h, v};
}

void Recorder::LineTo(int32_t h, int32_t v) {
    // Only the recorder's pen moves to the end point; nothing is drawn, the line lives in the
    // recorded item.
    Port::MoveTo(h, v);
    record(Picture::Op::LineTo).p = Point{h, v};
}

void Recorder::SetPenState(const PenState& s) {
    Port::SetPenState(s);
    record(Picture::Op::Pen).pen = s;
}

void Recorder::RGBForeColor(const RGBColor& c) {
    Port::RGBForeColor(c);
    record(Picture::Op::Fore).color = c;
}

void Recorder::RGBBackColor(const RGBColor& c) {
    Port::RGBBackColor(c);
    record(Picture::Op::Back).color = c;
}

void Recorder::SetTextState(const TextState& t) {
    Port::SetTextState(t);
    record(Picture::Op::Text).text = t;
}

void Recorder::DrawString(std::string_view macRoman) {
    // The start is the current pen location; the pen then advances by the string's width, so a
    // following string recorded without MoveTo starts after this one.
    Picture::Item& it = record(Picture::Op::DrawString);
    it.p = pen_.loc;
    it.s = std::string(macRoman);
    pen_.loc.h += StringWidth(macRoman);
}

void Recorder::SetClip(const Region& r) {
    Port::SetClip(r);
    record(Picture::Op::Clip).clip = r;
}

void Recorder::CopyBits(const Bitmap& b, const Rect& dst, int16_t srcMode) {
    Rect at = dst;
    std::shared_ptr<const Bitmap> bits;
    // At its own size the bitmap is kept whole at dst, without clipping.
    if (dst.width() == b.width() && dst.height() == b.height()) {
        bits = std::make_shared<const Bitmap>(b);
    } else {
        // Otherwise only the part inside the clip's bounding box, the port's bounds and dst is
        // kept, scaled from dst onto that part; an empty overlap or source records nothing.
        at = clip_.bounds().intersect(bounds_).intersect(dst);
        if (at.empty() || b.width() <= 0 || b.height() <= 0) return;  // nothing shows
        bits = std::make_shared<const Bitmap>(ScaleBits(b, dst, at));
    }
    Picture::Item& it = record(Picture::Op::CopyBits);
    // Only the top-left corner is stored; Draw takes the size from the kept bitmap.
    it.p = Point{at.left, at.top};
    it.mode = srcMode;
    it.bits = std::move(bits);
}

void Recorder::DrawPixMap(const std::shared_ptr<const PixMap>& pm, const Rect& dst) {
    if (!pm || pm->width() <= 0 || pm->height() <= 0) return;  // draws nothing, so nothing to keep
    Picture::Item& it = record(Picture::Op::Image);
    it.r = dst;
    it.pixmap = pm;
}

void Recorder::shape(Picture::Op op, const Rect& r, const Pattern* p) {
    Picture::Item& it = record(op);
    it.r = r;
    // Only the fill calls pass a pattern; other shapes keep the item's default.
    if (p != nullptr) it.pat = *p;
}

Picture::Item& Recorder::record(Picture::Op op) {
    // add's reference holds only until the next add, so callers fill in the returned item before
    // recording again.
    Picture::Item it;
    it.op = op;
    return pic_.add(std::move(it));
}

}  // namespace tolvane::gfx
