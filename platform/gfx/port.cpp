/*
 * The shared behaviour of every port: the pen and text setters copy the current state, change one
 * field and pass it through the virtual SetPenState or SetTextState, so a back end that overrides
 * those sees every change. Lines and Columns fall back to single LineTo calls, and DrawPicture
 * hands the port to the picture to replay.
 */
#include "platform/gfx/port.h"

#include "platform/gfx/picture.h"

namespace tolvane::gfx {

Port::Port(const Rect& bounds) : bounds_(bounds), clip_(bounds) {}
Port::~Port() = default;

void Port::MoveTo(int32_t h, int32_t v) { pen_.loc = Point{h, v}; }
void Port::SetPenState(const PenState& s) { pen_ = s; }

void Port::Lines(const Point* moves, size_t n) {
    // Each move starts where the previous line left the pen, because LineTo moves it.
    for (size_t i = 0; i < n; ++i) Line(moves[i].h, moves[i].v);
}

void Port::Columns(int32_t h0, const ColumnRun* runs, size_t n) {
    // The pen is saved and restored because every run's LineTo moves it.
    const Point at = pen_.loc;
    for (size_t i = 0; i < n; ++i) {
        const int32_t h = h0 + static_cast<int32_t>(i);
        MoveTo(h, runs[i].top);
        LineTo(h, runs[i].bottom);
    }
    MoveTo(at.h, at.v);
}

void Port::PenSize(int32_t width, int32_t height) {
    PenState s = pen_;
    s.size = Point{width, height};
    SetPenState(s);
}
void Port::PenMode(int16_t m) {
    PenState s = pen_;
    s.mode = m;
    SetPenState(s);
}
void Port::PenPat(const Pattern& p) {
    PenState s = pen_;
    s.pat = p;
    SetPenState(s);
}
void Port::PenNormal() {
    // A default PenState gives a 1 x 1 pen, pattern copy and black pattern; only the location is
    // kept.
    PenState s;
    s.loc = pen_.loc;
    SetPenState(s);
}

void Port::RGBForeColor(const RGBColor& c) { fore_ = c; }
void Port::RGBBackColor(const RGBColor& c) { back_ = c; }
void Port::SetTextState(const TextState& t) { text_ = t; }

void Port::TextFont(int16_t f) {
    TextState t = text_;
    t.font = f;
    SetTextState(t);
}
void Port::TextFace(uint8_t f) {
    TextState t = text_;
    t.face = f;
    SetTextState(t);
}
void Port::TextSize(int16_t s) {
    TextState t = text_;
    t.size = s;
    SetTextState(t);
}
void Port::TextMode(int16_t m) {
    TextState t = text_;
    t.mode = m;
    SetTextState(t);
}

void Port::SetClip(const Region& r) { clip_ = r; }

void Port::DrawPicture(const Picture& p, const Rect& dst) { p.Draw(*this, dst); }

}  // namespace tolvane::gfx
