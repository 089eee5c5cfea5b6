/*
 * Tracks a cross-hair over the graph window's plot and shows the values under it in the
 * run-information strip. calc_map turns the window's current axis scales into linear
 * pixel-to-value maps, log axes in log space. It also picks the y axis the cursor reads: the first
 * visible left variable, else the first visible right one. The map is built lazily and kept until
 * invalidate. The cross-hair is drawn in XOR, so drawing it again at the same point erases it;
 * drawn_ records whether it is on screen, and each erase must match a draw. paintInfo lays out the
 * strip's fields, update_fields then repaints only the values, and setInitParm can write the
 * cursor's x and y into the document's parameters.
 */
#include "graphs/readout.h"

#include <cmath>

#include "app/documents/document.h"
#include "results/numfmt.h"
#include "graphs/output_window.h"

namespace tolvane {

namespace {

constexpr int value_digits = 4;

// Log axes map in natural-log space; fabs reads a negative value by its magnitude, and zero gives
// -inf, which calc_pt's range check rejects.
double to_axis(double v, bool log) { return log ? std::log(std::fabs(v)) : v; }
double from_axis(double v, bool log) { return log ? std::exp(v) : v; }

}  // namespace

// Example, x axis: left 10, right 111 gives span 100; with min 0 and max 50, slope is 0.5 and
// offset is -5, so pixel 10 reads 0 and pixel 110 reads 50. y spans are negative because values
// grow upwards: top 20, bottom 121, min 0 and max 10 give slope -0.1 and offset 12.
void Readout::calc_map() {
    mapped_ = true;
    xv_ = VarID(w_.get_xvar(), vc_value);
    left_.reset();
    right_.reset();
    for (const OutVar& v : w_.get_yvars()) {
        if (!v.visible) continue;
        if (!v.right && !left_) left_ = v.id;
        if (v.right && !right_) right_ = v.id;
    }
    // 1 reads the left axis, 2 the right, 0 means no cross-hair can be placed.
    yaxis_ = left_ ? 1 : right_ ? 2 : 0;
    const gfx::Rect d = w_.get_plot()->data;
    for (int axis = 0; axis < 3; ++axis) {
        PlotScale s;
        // automatic false makes get_scale return the scale on screen rather than the automatic
        // one.
        s.automatic = false;
        w_.get_scale(axis, s);
        AxisMap& m = map_[static_cast<size_t>(axis)];
        // An axis without divisions is unusable; its values show as "?".
        m.valid = s.ndiv > 0;
        m.log = s.log;
        const double lo = s.log ? std::log(s.min) : s.min, hi = s.log ? std::log(s.max) : s.max;
        if (axis == 0) {
            const int span = d.right - d.left - 1;
            m.slope = span != 0 ? (hi - lo) / span : 0;
            m.offset = lo - d.left * m.slope;
        } else {
            const int span = d.top - d.bottom + 1;
            m.slope = span != 0 ? (hi - lo) / span : 0;
            m.offset = hi - d.top * m.slope;
        }
    }
}

const Readout::AxisMap& Readout::axis_map(int axis) {
    if (!mapped_) calc_map();
    return map_[static_cast<size_t>(axis)];
}

int Readout::y_axis() {
    if (!mapped_) calc_map();
    return yaxis_;
}

bool Readout::calc_pt(gfx::Point& pt) {
    if (!mapped_) calc_map();
    if (!xv_ || yaxis_ == 0) return false;
    const AxisMap& mx = map_[0];
    const AxisMap& my = map_[static_cast<size_t>(yaxis_)];
    if (!mx.valid || !my.valid || !(mx.slope != 0) || !(my.slope != 0)) return false;
    // Inverts the map: with the x example above, x_ = 25 gives (25 + 5) / 0.5 = pixel 60.
    const double h = std::nearbyint((to_axis(x_, mx.log) - mx.offset) / mx.slope);
    const double v = std::nearbyint((to_axis(y_, my.log) - my.offset) / my.slope);
    // Written negated so NaN fails too; the bound also keeps the int conversion in range.
    if (!(std::fabs(h) < 1e6) || !(std::fabs(v) < 1e6)) return false;
    pt = gfx::Point{static_cast<int32_t>(h), static_cast<int32_t>(v)};
    return true;
}

// Clipped to the zoom region, so the XOR marks leave the visible plot objects and everything
// outside the data area untouched.
void Readout::draw_cursor(gfx::Port& port, gfx::Point pt) {
    gfx::PortState saved(port);
    port.SetClip(w_.get_zoom_rgn());
    port.PenNormal();
    port.RGBForeColor(gfx::kBlack);
    port.PenMode(gfx::mode::patXor);
    port.FrameOval(gfx::Rect{pt.v - 5, pt.h - 5, pt.v + 6, pt.h + 6});
    port.MoveTo(pt.h - 9, pt.v);
    port.LineTo(pt.h + 8, pt.v);
    port.MoveTo(pt.h, pt.v - 9);
    port.LineTo(pt.h, pt.v + 8);
}

// Drawing and erasing happen only when drawn_ allows, so the XOR never leaves a stray mark.
void Readout::show(bool on) {
    auto port = w_.FocusDraw();
    if (on) {
        if (!drawn_ && calc_pt(pt_)) {
            draw_cursor(*port, pt_);
            drawn_ = true;
        }
    } else if (drawn_) {
        draw_cursor(*port, pt_);
        drawn_ = false;
    }
}

void Readout::moveTo(gfx::Point pt) {
    auto port = w_.FocusDraw();  // may draw the window first, cross-hair included
    // The old cross-hair is erased before the new one is drawn, then the values are read back from
    // the pixel; an invalid axis keeps its previous value.
    if (drawn_) draw_cursor(*port, pt_);
    draw_cursor(*port, pt);
    drawn_ = true;
    pt_ = pt;
    if (!mapped_) calc_map();
    const AxisMap& mx = map_[0];
    if (mx.valid) x_ = static_cast<float>(from_axis(mx.slope * pt.h + mx.offset, mx.log));
    if (yaxis_ != 0) {
        const AxisMap& my = map_[static_cast<size_t>(yaxis_)];
        if (my.valid) y_ = static_cast<float>(from_axis(my.slope * pt.v + my.offset, my.log));
    }
    update_values();
    update_fields(*port);
}

// Snaps the cross-hair to the pixel the stored values map to, dropping the sub-pixel offset of the
// mouse.
void Readout::endTrack() {
    if (!drawn_) return;
    auto port = w_.FocusDraw();
    // FocusDraw may draw the window, which can change drawn_, so it is checked again.
    if (!drawn_) return;
    draw_cursor(*port, pt_);
    drawn_ = false;
    if (calc_pt(pt_)) {
        draw_cursor(*port, pt_);
        drawn_ = true;
    }
}

// Forgets the cross-hair without erasing it, so it fits only when what was drawn is already gone;
// the map and the field layout are rebuilt on next use.
void Readout::invalidate() {
    drawn_ = false;
    mapped_ = false;
    fields_ready_ = false;
}

void Readout::paint(gfx::Port& port) {
    if (!drawn_ && calc_pt(pt_)) {
        draw_cursor(port, pt_);
        drawn_ = true;
    }
}

std::string Readout::value_text(double v, bool valid) const {
    if (!valid) return "?";
    std::string s;
    catdec(v, value_digits, s);
    return s;
}

// Fields: 0 x, 1 the period 1/x in FFT mode, 2 the left y, 3 the right y.
void Readout::update_values() {
    if (!mapped_) calc_map();
    const AxisMap& mx = map_[0];
    fields_[0].value = value_text(x_, mx.valid);
    fields_[1].value = w_.is_fft() ? value_text(1.0 / x_, mx.valid) : std::string();
    fields_[2].value = left_ ? value_text(y_, map_[1].valid) : std::string();
    if (right_) {
        // y_ holds a left-axis value; it goes to a pixel through the left map and back to a value
        // through the right map.
        if (left_) {
            // The height of the cross-hair read on the right axis.
            const AxisMap& l = map_[1];
            const AxisMap& r = map_[2];
            const bool ok = l.valid && r.valid && l.slope != 0;
            double v = 0;
            if (ok) {
                const double pixel = (to_axis(y_, l.log) - l.offset) / l.slope;
                v = from_axis(r.slope * pixel + r.offset, r.log);
            }
            fields_[3].value = value_text(v, ok);
        } else {
            fields_[3].value = value_text(y_, map_[2].valid);
        }
    } else {
        fields_[3].value.clear();
    }
}

// Fields run left to right from the strip's left edge, each as wide as its label plus the widest
// value it has shown, then a gap of the font's widest character. Since widest only grows, fields
// do not shift when values get shorter.
void Readout::calc_fields(const gfx::TextState& font) {
    TolvaneDoc& doc = w_.doc();
    std::array<std::string, 4> labels;
    if (w_.is_fft()) {
        labels[0] = "Freq";
        labels[1] = "Period";
    } else if (w_.get_xvar() < 0) {
        labels[0] = "[i]";
    } else if (w_.is_pplot()) {
        const ParmInfo* p = w_.get_ivar();
        labels[0] = p != nullptr ? p->name(true) : doc.var_name(VarID(w_.get_xvar(), vc_value), -1);
    } else {
        labels[0] = doc.var_name(VarID(w_.get_xvar(), vc_value), -1);
    }
    if (left_) labels[2] = doc.var_name(*left_, -1);
    if (right_) labels[3] = doc.var_name(*right_, -1);
    const gfx::FontInfo fi = gfx::FontMetrics(font);
    int pos = strip_.left;
    for (size_t i = 0; i < fields_.size(); ++i) {
        Field& f = fields_[i];
        f.label = labels[i].empty() ? std::string() : labels[i] + " = ";
        if (f.label.empty()) continue;
        f.label_x = pos;
        f.value_x = pos + gfx::TextWidth(font, f.label);
        f.widest = std::max(f.widest, gfx::TextWidth(font, f.value));
        pos = f.value_x + f.widest + fi.widMax;
    }
    descent_ = fi.descent;
    font_ = font;
}

void Readout::paint_fields(gfx::Port& port) {
    gfx::PortState saved(port);
    port.SetTextState(font_);
    port.RGBForeColor(gfx::kBlack);
    const int baseline = strip_.bottom - descent_;
    for (const Field& f : fields_) {
        if (f.label.empty()) continue;
        port.MoveTo(f.label_x, baseline);
        port.DrawString(f.label);
        port.MoveTo(f.value_x, baseline);
        port.DrawString(f.value);
    }
}

// Only the value boxes are repainted; when a value outgrows its box the whole strip is laid out
// and painted again. Nothing is drawn before paintInfo has laid out the fields.
void Readout::update_fields(gfx::Port& port) {
    if (!fields_ready_) return;
    gfx::PortState saved(port);
    port.RGBBackColor(w_.GetBackColor());
    bool wider = false;
    for (const Field& f : fields_)
        if (!f.label.empty() && gfx::TextWidth(font_, f.value) > f.widest) wider = true;
    if (wider) {
        calc_fields(font_);
        port.ClipRect(strip_);
        port.EraseRect(strip_);
        paint_fields(port);
        return;
    }
    port.SetTextState(font_);
    port.RGBForeColor(gfx::kBlack);
    for (const Field& f : fields_) {
        if (f.label.empty()) continue;
        const gfx::Rect box{strip_.top, f.value_x, strip_.bottom, f.value_x + f.widest};
        port.ClipRect(box.intersect(strip_));
        port.EraseRect(box);
        port.MoveTo(f.value_x, strip_.bottom - descent_);
        port.DrawString(f.value);
    }
}

void Readout::paintInfo(gfx::Port& port, const gfx::Rect& strip) {
    // A new strip resets the widths, so the layout starts fresh.
    if (!fields_ready_ || !(strip == strip_)) {
        strip_ = strip;
        for (Field& f : fields_) f.widest = 0;
        update_values();
        calc_fields(port.GetTextState());
        fields_ready_ = true;
    }
    paint_fields(port);
}

// With apply false this only tells whether the cursor can set parameters. That needs no FFT, lock
// or parameter plot, and both the x variable and the read y variable must be parameters found by
// the document.
bool Readout::setInitParm(bool apply) {
    if (w_.is_fft() || w_.is_lock() || w_.is_pplot()) return false;
    if (!mapped_) calc_map();
    if (!xv_ || yaxis_ == 0 || !map_[0].valid || !map_[static_cast<size_t>(yaxis_)].valid)
        return false;
    const VarID yv = yaxis_ == 1 ? *left_ : *right_;
    TolvaneDoc& doc = w_.doc();
    if (xv_->sym < 0 || yv.sym < 0) return false;
    const ParmInfo* px = doc.find_parm(xv_->sym);
    const ParmInfo* py = doc.find_parm(yv.sym);
    if (px == nullptr || py == nullptr) return false;
    if (apply) {
        doc.set_parm(*px, x_, false);
        doc.set_parm(*py, y_, true);
    }
    return true;
}

}  // namespace tolvane
