// The graph window's controls and ways out: the button bar and the variable buttons, the mouse,
// the zoom stacks, the window's commands, export of the graph and printing.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/dialogs/commands.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "results/plot/drawing.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/output_file.h"
#include "app/prefs/prefs.h"
#include "platform/gfx/image.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/application.h"
#include "platform/ui/cursor.h"
#include "platform/ui/services.h"
#include "results/graph_logic.h"
#include "graphs/axis_settings.h"
#include "graphs/batch_dialogs.h"
#include "graphs/batch_runs.h"
#include "graphs/bevel_button.h"
#include "graphs/choose_data.h"
#include "graphs/graph_print.h"
#include "graphs/output_window.h"
#include "graphs/readout.h"
#include "graphs/run_commands.h"
#include "graphs/table_view.h"

namespace tolvane {

namespace {

// Graph preferences that the controls read.
constexpr int pref_large_buttons = 0x400;

// The order of the buttons along the bar.
constexpr int bar_order[gb_count] = {
    gb_run,   gb_lock, gb_overlay, gb_table, gb_fft,     gb_legend,   gb_params,     gb_trigger,
    gb_color, gb_dash, gb_markers, gb_grid,  gb_readout, gb_initcond, gb_nullclines, gb_zoomout};

// What a flag button draws again after its flag changed.
enum class Redraw {
    frame,   // the window as it is (the grid)
    curves,  // the plot, keeping the run-information strip
    view,    // another view of the data: the flag changes the zoom stack in use
};

// The buttons that flip one graph flag and show its state, and nothing else.
struct FlagButton {
    // A gb_ index: the button's bar message is -(button + 1).
    int button;
    // The gf_ bit of flags_ that the button flips and shows.
    unsigned flag;
    Redraw redraw;
};
// press_graph_button searches this table before its switch. A button listed here returns from the
// loop, so gb_trigger, gb_color, gb_dash and gb_grid never reach the switch and need no cases
// there.
constexpr FlagButton flag_buttons[] = {
    {gb_trigger, gf_trigger, Redraw::view},
    {gb_color, gf_color, Redraw::curves},
    {gb_dash, gf_dash, Redraw::curves},
    {gb_grid, gf_grid, Redraw::frame},
};

// The zoom cursor (a magnifying glass), registered once.
constexpr int16_t kZoomCursor = 128;

// Registers the cursor once per run of the program; AdjustMouseSelf calls this every time before
// it sets the zoom cursor.
void register_zoom_cursor() {
    static bool done = false;
    if (done) return;
    done = true;
    static const char* const art[16] = {
        "....####........", "..##....##......", ".#........#.....", ".#........#.....",
        "#....##....#....", "#....##....#....", "#..######..#....", "#..######..#....",
        "#....##....#....", ".#...##...#.....", ".#........#.....", "..##....###.....",
        "....####..###...", "...........###..", "............###.", ".............##."};
    // Each '#' of the art sets a pixel in both the image and the mask. Any other pixel is masked
    // in only when it lies inside the circle. For example, (5, 6) gives 0.25 + 0.25 = 0.5 and is
    // inside, while (0, 0) gives 30.25 + 42.25 = 72.5 and is outside.
    gfx::Bitmap image(16, 16), mask(16, 16);
    for (int v = 0; v < 16; ++v)
        for (int h = 0; h < 16; ++h) {
            const bool ink = art[v][h] == '#';
            image.set(h, v, ink);
            // The lens is filled white so that the glass reads on any background.
            const bool inside = (h - 5.5) * (h - 5.5) + (v - 6.5) * (v - 6.5) <= 30;
            mask.set(h, v, ink || inside);
        }
    // The hot spot (5, 6) is the pixel nearest the lens centre (5.5, 6.5) used by the mask.
    ui::RegisterCursor(kZoomCursor, image, mask, gfx::Point{5, 6});
}

// Large buttons mean large icons, large button text and a 20-pixel button bar instead of 16 (see
// position_ctls).
bool large_buttons() { return (Prefs.graph & pref_large_buttons) != 0; }

// Within 2 pixels on both axes counts as not moved. For example, (10, 10) against (12, 8) is
// close, but (13, 10) is not.
bool points_close(gfx::Point a, gfx::Point b) {
    return std::abs(a.h - b.h) <= 2 && std::abs(a.v - b.v) <= 2;
}

// Clamps p into r's pixels, with the right and bottom edges exclusive. For r with top 0, left 0,
// bottom 100 and right 200, the point (250, -5) becomes (199, 0). The max keeps clamp's upper
// bound from falling below its lower bound when r is empty.
gfx::Point pin(gfx::Point p, const gfx::Rect& r) {
    return gfx::Point{std::clamp(p.h, r.left, std::max(r.left, r.right - 1)),
                      std::clamp(p.v, r.top, std::max(r.top, r.bottom - 1))};
}

const std::string no_memory_copy = "Insufficient memory to copy graph to clipboard";
const std::string no_memory_save = "Insufficient memory to save graph";

}  // namespace

// ---- Buttons

void OutputWindow::build_static_controls() {
    // Lays the bar out left to right in bar_order, reusing built buttons where it can. A button is
    // deleted when a preference hides it, when this window does not offer it, or when it was built
    // with the other icon size. The icon id is base + v, so comparing it with GetIcon shows a size
    // change.
    const int16_t base = large_buttons() ? kLargeIconBase : kSmallIconBase;
    gfx::Point pos{2, 2};
    for (int v : bar_order) {
        // Prefs.hidden_buttons holds one bit per gb_ index, and a set bit leaves that button out.
        bool exists = (Prefs.hidden_buttons & (1 << v)) == 0;
        if (v == gb_fft && is_pplot()) exists = false;
        // Parameter plots never get a trigger button, and neither does a document whose
        // get_itrigger is negative.
        if (v == gb_trigger && (is_pplot() || doc_->get_itrigger() < 0)) exists = false;
        BevelButton*& b = buttons_[static_cast<size_t>(v)];
        if (b != nullptr && (!exists || b->GetIcon() != base + v)) {
            DeleteSubPane(b);
            b = nullptr;
        }
        if (!exists) continue;
        if (b == nullptr) {
            // Run and zoom out act once per press; every other button toggles and shows a state.
            const auto behavior = v == gb_run || v == gb_zoomout ? BevelButton::Behavior::Push
                                                                 : BevelButton::Behavior::Toggle;
            // The message -(v + 1) maps gb_ index 0 to -1, index 1 to -2, and so on;
            // ListenToMessage turns it back into v.
            b = new BevelButton(this, kGraphButtonPane + v, pos, static_cast<int16_t>(base + v),
                                -(v + 1), behavior);
            b->FinishCreate();
        } else {
            b->PlaceInSuperAt(pos.h, pos.v);
        }
        // The next button starts 2 pixels past this one's right edge, so the spacing follows the
        // real button width at either icon size.
        pos.h = b->GetFrame().right + 2;
        // Run and zoom out keep the value 0, because they have no case below.
        int32_t value = 0;
        switch (v) {
        case gb_lock: value = is_lock(); break;
        case gb_overlay: value = is_overlay(); break;
        case gb_table: value = is_table(); break;
        case gb_fft: value = is_fft(); break;
        case gb_legend: value = pobj_[po_legend].visible; break;
        case gb_params: value = pobj_[po_params].visible; break;
        case gb_trigger: value = (flags_ & gf_trigger) != 0; break;
        case gb_markers: value = (flags_ & gf_markers) != 0; break;
        case gb_grid: value = (flags_ & gf_grid) != 0; break;
        case gb_readout: value = (flags_ & gf_readout) != 0; break;
        case gb_initcond: value = (flags_ & gf_initcond) != 0; break;
        case gb_color: value = (flags_ & gf_color) != 0; break;
        case gb_dash: value = (flags_ & gf_dash) != 0; break;
        case gb_nullclines: value = (flags_ & gf_nullclines) != 0; break;
        default: break;
        }
        b->SetValueQuiet(value);
        // Over a table, only buttons whose index is at most gb_fft stay visible; the rest are
        // hidden.
        if (v <= gb_fft || !is_table())
            b->Show();
        else
            b->Hide();
        enable_button(v);
    }
}

// Sets one button's enabled state from the window's current state; a button that was not built is
// ignored.
void OutputWindow::enable_button(int v) {
    BevelButton* b = buttons_[static_cast<size_t>(v)];
    if (b == nullptr) return;
    bool on = true;
    switch (v) {
    // The same condition under which press_graph_button ignores a run press.
    case gb_run: on = !is_lock() && !doc_->is_busy(); break;
    // Trigger is off in the FFT view and in the nullcline view.
    case gb_trigger: on = !is_fft() && !(flags_ & gf_nullclines); break;
    case gb_initcond:
    // readout_->setInitParm(false) decides both buttons. track_readout calls it with true after
    // the readout has been dragged.
    case gb_nullclines: on = readout_->setInitParm(false); break;
    // Zoom out is on only while the current view's own stack holds an entry.
    case gb_zoomout: on = !zoom_[current_view()].empty(); break;
    default: break;
    }
    if (on)
        b->Enable();
    else
        b->Disable();
}

void OutputWindow::enable_initcond() {
    enable_button(gb_initcond);
    enable_button(gb_nullclines);
}

// With rebuild_all, every bar button is deleted first, so build_static_controls creates them all
// anew and the variable buttons are rebuilt too. Otherwise the built buttons are reused and only
// placed again.
void OutputWindow::update_graph_buttons(bool rebuild_all) {
    if (rebuild_all) {
        for (BevelButton*& b : buttons_) {
            if (b != nullptr) DeleteSubPane(b);
            b = nullptr;
        }
        build_static_controls();
        build_output_ctls();
    } else {
        build_static_controls();
        position_ctls();
    }
    Refresh();
}

// Variable buttons exist only while gf_varbuttons is set, one per y variable in yvars_ order.
// Button i sends kVarButtonMessage + i, which ListenToMessage maps back to press_var_button(i).
// They are created at (0, 0) and placed by position_ctls.
void OutputWindow::build_output_ctls() {
    for (BevelButton* b : varbuttons_) DeleteSubPane(b);
    varbuttons_.clear();
    if (flags_ & gf_varbuttons) {
        const int16_t traits = large_buttons() ? kLargeButtonText : kSmallButtonText;
        for (size_t i = 0; i < yvars_.size(); ++i) {
            auto* b = new BevelButton(this, kVarButtonPane + static_cast<int>(i), gfx::Point{0, 0},
                                      doc_->var_name(yvars_[i].id, -1), traits,
                                      kVarButtonMessage + static_cast<int>(i),
                                      BevelButton::Behavior::Toggle);
            b->SetValueQuiet(yvars_[i].visible);
            b->FinishCreate();
            varbuttons_.push_back(b);
        }
    }
    position_ctls();
}

// Puts the variable buttons in a row along the bottom edge, 2 pixels apart. graph_area_ then runs
// from below the button bar down to the top of the tallest variable button, or to the window
// bottom when there are none. For example, in a 300-pixel-high window with 18-pixel buttons, the
// buttons sit at v = 280 and the area spans 16..280 with small buttons.
void OutputWindow::position_ctls() {
    const gfx::Rect f = GetLocalFrame();
    int h = 2, top = f.height();
    for (BevelButton* b : varbuttons_) {
        const gfx::Rect r = b->GetFrame();
        b->PlaceInSuperAt(h, f.height() - 2 - r.height());
        h += r.width() + 2;
        top = std::min(top, f.height() - 2 - r.height());
    }
    graph_area_ =
        gfx::Rect{large_buttons() ? 20 : 16, 0, varbuttons_.empty() ? f.height() : top, f.width()};
    const gfx::Rect t = graph_area_.inset(2, 2);
    // An empty inset area leaves the table where it was.
    if (table_ != nullptr && !t.empty()) {
        table_->PlaceInSuperAt(t.left, t.top);
        table_->ResizeFrameTo(t.width(), t.height());
    }
}

// The readout's pixel mapping depends on the frame, so a resize invalidates it along with moving
// the controls.
void OutputWindow::ResizeFrameBy(int32_t dw, int32_t dh) {
    Window::ResizeFrameBy(dw, dh);
    position_ctls();
    readout_->invalidate();
    Refresh();
}

void OutputWindow::ListenToMessage(ui::MessageT message, void* param) {
    // The modifier keys arrive through param as a uint16_t; a null param counts as no modifiers.
    const uint16_t mods = param != nullptr ? *static_cast<const uint16_t*>(param) : 0;
    // Bar buttons send -1 down to -gb_count, so for example -3 gives button index 2. Variable
    // buttons send a message in the range just after kVarButtonMessage.
    if (message <= -1 && message >= -gb_count) {
        press_graph_button(-message - 1, mods);
    } else if (message >= kVarButtonMessage &&
               message < kVarButtonMessage + static_cast<int>(yvars_.size())) {
        press_var_button(message - kVarButtonMessage, mods);
    }
}

// show_flag only mirrors flags_ on the button, whereas flip_flag also toggles the bit.
void OutputWindow::show_flag(int v, unsigned flag) {
    if (BevelButton* b = buttons_[static_cast<size_t>(v)]) b->SetValueQuiet((flags_ & flag) != 0);
}

void OutputWindow::flip_flag(int v, unsigned flag) {
    flags_ ^= flag;
    show_flag(v, flag);
}

void OutputWindow::press_graph_button(int v, uint16_t mods) {
    for (const FlagButton& f : flag_buttons) {
        if (f.button != v) continue;
        // Before the flag flips, the current scales are pushed onto the old view's stack. After
        // the flip, the new view's stack is popped. Each view therefore gets back the zoom it last
        // had.
        if (f.redraw == Redraw::view) push_zoomscale();
        flip_flag(v, f.flag);
        switch (f.redraw) {
        case Redraw::frame: Refresh(); break;
        case Redraw::curves: redraw_output_window(false); break;
        case Redraw::view:
            pop_zoomscale();
            redraw_output_window(true);
            break;
        }
        // Any flag change marks the document modified.
        doc_->SetModified(true);
        return;
    }
    switch (v) {
    case gb_run:
        // A run press that arrives while the window is locked or the document is busy does
        // nothing.
        if (is_lock() || doc_->is_busy()) return;
        // A normal graph runs through the document's Run command, while a parameter plot first
        // needs recompile to succeed.
        if (!is_pplot()) {
            doc_->ObeyCommand(cmd::Run, nullptr);
        } else if (doc_->recompile(false, false)) {
            // A parameter plot runs its parameter's series; without variables the dialog asks.
            const ParmInfo* p = yvars_.empty() ? ParameterPlot::DoModal(this) : get_ivar();
            if (p != nullptr) do_parameter_plot(*doc_, p);
        }
        // The run path returns without marking the document modified.
        return;
    case gb_lock:
        // Locking changes what the run, initial-condition and nullcline buttons allow, so all
        // three are re-enabled.
        set_lock(!is_lock());
        enable_button(gb_run);
        enable_initcond();
        break;
    case gb_overlay: set_overlay(!is_overlay()); break;
    case gb_table: {
        flip_flag(gb_table, gf_table);
        // From gb_legend up to the last index, every built button hides while the table shows and
        // comes back when the table is hidden.
        for (int k = gb_legend; k < gb_count; ++k)
            if (BevelButton* b = buttons_[static_cast<size_t>(k)]) {
                if (is_table())
                    b->Hide();
                else
                    b->Show();
            }
        if (is_table()) {
            table_->Show();
            // The table becomes the latent sub and, in an active window, the target, so commands
            // reach it (see BeTarget).
            SetLatentSub(table_);
            if (IsWindowActive()) ui::Commander::SwitchTarget(table_);
        } else {
            table_->Hide();
            SetLatentSub(nullptr);
            if (IsWindowActive()) ui::Commander::SwitchTarget(this);
        }
        inval_data(true);
        break;
    }
    case gb_fft: switch_view(gf_fft); break;
    case gb_legend: toggle_pobj(po_legend); break;
    case gb_params: toggle_pobj(po_params); break;
    case gb_markers:
        // Markers and lines never both go: Option flips the lines and keeps the markers.
        if (mods & ui::mod::Option) {
            flags_ ^= gf_lines;
            flags_ |= gf_markers;
        } else {
            flags_ ^= gf_markers;
            flags_ |= gf_lines;
        }
        show_flag(gb_markers, gf_markers);
        redraw_output_window(false);
        break;
    case gb_readout: toggle_readout(gf_readout); break;
    case gb_initcond: toggle_readout(gf_initcond); break;
    case gb_zoomout:
        // Option collapses the stack to its bottom entry, so the pop below returns to the first
        // saved scales. A stack with one entry or none is left as it is.
        if (mods & ui::mod::Option) {
            std::vector<ZoomScale>& s = zoom_[current_view()];
            if (s.size() > 1) s.resize(1);
        }
        pop_zoomscale();
        redraw_output_window(true);
        break;
    case gb_nullclines: switch_view(gf_nullclines); break;
    // Unknown indices return without marking the document modified.
    default: return;
    }
    doc_->SetModified(true);
}

// Same stack swap as the trigger flag: the old view's scales are saved and the new view's are
// restored. Trigger and nullcline availability depend on the view flags, so both are re-enabled
// between the flip and the pop.
void OutputWindow::switch_view(unsigned flag) {
    push_zoomscale();
    flip_flag(flag == gf_fft ? gb_fft : gb_nullclines, flag);
    enable_button(gb_nullclines);
    enable_button(gb_trigger);
    pop_zoomscale();
    redraw_output_window(true);
    update_title();
}

void OutputWindow::press_var_button(int i, uint16_t mods) {
    // Indices outside yvars_ are ignored; a variable without a built button still toggles.
    if (i < 0 || i >= static_cast<int>(yvars_.size())) return;
    // Over a table, modifiers are dropped, so a press only toggles visibility.
    if (is_table()) mods = 0;
    OutVar& v = yvars_[static_cast<size_t>(i)];
    BevelButton* b =
        i < static_cast<int>(varbuttons_.size()) ? varbuttons_[static_cast<size_t>(i)] : nullptr;
    // Shift or Option on a visible variable keeps it visible and sets its button back on; only a
    // plain press, or any press on a hidden variable, toggles.
    if (v.visible && (mods & (ui::mod::Shift | ui::mod::Option))) {
        if (b != nullptr) b->SetValueQuiet(1);
    } else {
        v.visible = !v.visible;
        if (b != nullptr) b->SetValueQuiet(v.visible);
        update_title();
    }
    // Shift also flips the variable's right flag, even when the variable has just been hidden.
    if (mods & ui::mod::Shift) v.right = !v.right;
    redraw_output_window(false);
    if (mods & ui::mod::Option) {
        // The plot is built first so that plot_scalegroup rescales variable i's group from current
        // curves.
        build_plot();
        plot_scalegroup(*plot_, i);
        Refresh();
    }
    doc_->SetModified(true);
}

void OutputWindow::toggle_pobj(int k) {
    PObj& o = pobj_[static_cast<size_t>(k)];
    o.visible = !o.visible;
    // po_legend maps to the legend button, and any other object maps to the parameters button.
    if (BevelButton* b = buttons_[k == po_legend ? gb_legend : gb_params])
        b->SetValueQuiet(o.visible);
    // order_ holds the two boxes in drawing order: order_[1] is drawn last by printPage and
    // hit-tested first by drag_pobj. A box that has just been shown is put on top.
    if (o.visible && order_[1] != k) std::swap(order_[0], order_[1]);
    readout_->invalidate();
    Refresh();
}

void OutputWindow::move_pobj(int k, gfx::Point by) {
    PObj& o = pobj_[static_cast<size_t>(k)];
    const gfx::Rect f = GetLocalFrame();
    // With an empty frame the fractions below would divide by zero, so nothing moves.
    if (f.empty()) return;
    o.rect = o.rect.offset(by.h, by.v);
    // fx and fy hold the box centre as a fraction of the window. For example, left 100 and right
    // 201 in a 400-wide frame give (100 + 201 - 1) / 800 = 0.375.
    o.fx = static_cast<float>((o.rect.left + o.rect.right - 1) / (2.0 * f.width()));
    o.fy = static_cast<float>((o.rect.top + o.rect.bottom - 1) / (2.0 * f.height()));
    // A moved box comes to the top.
    if (order_[1] != k) std::swap(order_[0], order_[1]);
    readout_->invalidate();
    Refresh();
    doc_->SetModified(true);
}

void OutputWindow::toggle_readout(unsigned bit) {
    const bool before = is_readout();
    flip_flag(bit == gf_readout ? gb_readout : gb_initcond, bit);
    // When flipping the bit leaves is_readout() unchanged, only the button state changes and
    // nothing is redrawn.
    if (before == is_readout()) return;
    readout_->invalidate();
    Refresh();
}

// The data rectangle minus each visible box; over a table the boxes are not subtracted. Clicks and
// the cursor use this region to choose between zoom and readout.
gfx::Region OutputWindow::get_zoom_rgn() const {
    gfx::Region r(plot_->data);
    if (!is_table())
        for (const PObj& o : pobj_)
            if (o.visible) r.subtract(o.rect);
    return r;
}

// ---- Zoom stacks

OutputWindow::ZoomView OutputWindow::current_view() const {
    // When several flags are set, FFT wins over nullclines and nullclines win over trigger. Each
    // of the four views has its own stack in zoom_.
    if (flags_ & gf_fft) return zv_fft;
    if (flags_ & gf_nullclines) return zv_nullclines;
    if (flags_ & gf_trigger) return zv_trigger;
    return zv_normal;
}

OutputWindow::ZoomScale OutputWindow::view_zoomscale() {
    ZoomScale z;
    // Indices 0..2 are passed as axes -1..1 to plot_getscale.
    for (int axis = 0; axis < 3; ++axis) {
        // The fixed scales and the log flags are there whether or not the curves are built.
        PlotScale s;
        s.automatic = false;
        plot_getscale(*plot_, axis - 1, s);
        ZoomScale::Axis& a = z.axis[static_cast<size_t>(axis)];
        a.log = s.log;
        // An automatic axis leaves min, max and ndiv as constructed. apply_zoomscale reads ndiv ==
        // 0 as automatic, so only a fixed scale with nonzero divisions comes back fixed.
        if (!s.automatic) {
            a.min = s.min;
            a.max = s.max;
            a.ndiv = s.ndiv;
        }
    }
    return z;
}

void OutputWindow::apply_zoomscale(const ZoomScale& z) {
    for (int axis = 0; axis < 3; ++axis) {
        const ZoomScale::Axis& a = z.axis[static_cast<size_t>(axis)];
        PlotScale s;
        s.log = a.log;
        s.automatic = a.ndiv == 0;
        if (!s.automatic) {
            s.min = a.min;
            s.max = a.max;
            s.ndiv = a.ndiv;
        }
        plot_setscale(*plot_, axis - 1, s);
    }
}

void OutputWindow::push_zoomscale() { zoom_[current_view()].push_back(view_zoomscale()); }

// Popping an empty stack changes no scales but still refreshes the zoom-out button.
void OutputWindow::pop_zoomscale() {
    std::vector<ZoomScale>& stack = zoom_[current_view()];
    if (!stack.empty()) {
        const ZoomScale z = stack.back();
        stack.pop_back();
        apply_zoomscale(z);
    }
    enable_button(gb_zoomout);
}

// Maps the pixel span p1..p2 to values through the axis's current scale and sets them as a fixed
// range. It returns false when the axis has no divisions (ndiv <= 0) or when magnify_limits
// declines.
bool OutputWindow::magnify_axis(int axis, int p1, int p2, bool keep) {
    PlotScale s;
    s.automatic = false;
    get_scale(axis, s);
    if (s.ndiv <= 0) return false;
    const gfx::Rect& d = plot_->data;
    AxisMapping m;
    m.min = s.min;
    m.max = s.max;
    m.log = s.log;
    // x runs left to right over the data rectangle; the other two axes run bottom up, so their
    // p_min is the bottom pixel.
    if (axis == 0) {
        m.p_min = d.left;
        m.p_max = d.right - 1;
    } else {
        m.p_min = d.bottom - 1;
        m.p_max = d.top;
    }
    double lo = 0, hi = 0;
    if (!magnify_limits(m, p1, p2, lo, hi)) return false;
    s.automatic = false;
    s.min = lo;
    s.max = hi;
    // Without keep, ndiv is set to 0 while the range stays fixed.
    if (!keep) s.ndiv = 0;
    set_scale(axis, s);
    return true;
}

// A band narrower than 2 pixels in either direction is ignored. The scales are pushed first so
// that zoom out can return to them; when no axis changed, that entry is popped again so the stack
// gains no empty step.
bool OutputWindow::zoom_to(const gfx::Rect& band, bool keep) {
    if (band.width() < 2 || band.height() < 2) return false;
    push_zoomscale();
    // Both vertical axes take the band's vertical span, bottom pixel first.
    bool changed = magnify_axis(1, band.bottom - 1, band.top, keep);
    // magnify_axis comes before || so every axis is still tried after one has succeeded.
    changed = magnify_axis(0, band.left, band.right - 1, keep) || changed;
    changed = magnify_axis(2, band.bottom - 1, band.top, keep) || changed;
    if (!changed) {
        zoom_[current_view()].pop_back();
        return false;
    }
    enable_button(gb_zoomout);
    redraw_output_window(true);
    doc_->SetModified(true);
    return true;
}

// ---- Mouse

void OutputWindow::ClickSelf(const ui::MouseDown& m) {
    // In table mode only a double click does anything, and it opens the variable chooser.
    if (is_table()) {
        if (m.clickCount >= 2) {
            ui::ResetClickCount();
            ObeyCommand(cmd::ChooseVariables, nullptr);
        }
        return;
    }
    // The legend and parameter boxes take a click before anything else.
    if (drag_pobj(m.where)) return;
    if (m.clickCount >= 2) {
        ui::ResetClickCount();
        double_click(m.where);
        return;
    }
    // The plot is built first so that the zoom region and the area tests use current plot
    // geometry.
    build_plot();
    if (get_zoom_rgn().contains(m.where)) {
        if (is_readout())
            track_readout(m.where);
        else
            track_zoomin(m.where);
        return;
    }
    // Option-click in the inner area sets all three axes back to automatic.
    if ((m.modifiers & ui::mod::Option) && plot_findarea(*plot_, m.where) == area_inner) {
        for (int axis = 0; axis < 3; ++axis) {
            PlotScale s;
            s.automatic = false;
            get_scale(axis, s);
            s.automatic = true;
            set_scale(axis, s);
        }
        redraw_output_window(true);
        doc_->SetModified(true);
        return;
    }
    // Any other click drags the graph out as a picture.
    begin_drag(m.where);
}

// A double click on the data opens the variable chooser. Elsewhere it opens axis settings, on the
// scales panel for the inner area and on the labels panel otherwise.
void OutputWindow::double_click(gfx::Point where) {
    const int area = plot_findarea(*plot_, where);
    if (area == area_data) {
        ObeyCommand(cmd::ChooseVariables, nullptr);
        return;
    }
    AxisSettings::panel =
        area == area_inner ? AxisSettings::scales_panel : AxisSettings::labels_panel;
    ObeyCommand(cmd::AxisSettings, nullptr);
}

void OutputWindow::AdjustMouseSelf(gfx::Point where, uint16_t) {
    // plot_built_ is tested so the cursor check never builds the plot; before the first build the
    // arrow shows.
    if (!is_table() && plot_built_ && get_zoom_rgn().contains(where)) {
        if (is_readout()) {
            ui::SetCursor(ui::CursorShape::Plus);
        } else {
            register_zoom_cursor();
            ui::SetCursor(kZoomCursor);
        }
        return;
    }
    ui::SetCursor(ui::CursorShape::Arrow);
}

void OutputWindow::track_zoomin(gfx::Point start) {
    const gfx::Region region = get_zoom_rgn();
    const gfx::Rect bounds = region.bounds();
    // The mouse may stray up to 4 pixels past the region and still make a band, pinned to the
    // region's bounds. Farther out the band becomes empty, and zoom_to rejects it on release.
    const gfx::Rect wide = bounds.inset(-4, -4);
    gfx::Rect band;
    // XOR framing draws and erases with the same call, so erasing the old band and then drawing
    // the new one keeps at most one band on screen.
    auto xor_band = [&](const gfx::Rect& r) {
        if (r.empty()) return;
        auto port = FocusDraw();
        port->SetClip(region);
        port->PenNormal();
        port->PenPat(gfx::kGrayPat);
        port->PenMode(gfx::mode::patXor);
        port->FrameRect(r);
        UpdatePort();
    };
    // The band starts once the mouse has moved away from where the button went down.
    bool moved = false;
    while (ui::StillDown()) {
        if (!points_close(ui::GetMouse(*this), start)) {
            moved = true;
            break;
        }
    }
    if (!moved) return;
    ui::HideCursor();
    do {
        const gfx::Point p = ui::GetMouse(*this);
        gfx::Rect next;
        if (wide.contains(p)) {
            const gfx::Point q = pin(p, bounds);
            // The band covers start and the pinned point inclusively, hence the +1. For example,
            // start (10, 10) and point (20, 15) give top 10, left 10, bottom 16, right 21.
            next = gfx::Rect{std::min(start.v, q.v), std::min(start.h, q.h),
                             std::max(start.v, q.v) + 1, std::max(start.h, q.h) + 1};
        }
        if (!(next == band)) {
            xor_band(band);
            band = next;
            xor_band(band);
        }
    } while (ui::StillDown());
    // The last band is erased before the zoom redraws the window.
    xor_band(band);
    ui::ShowCursor();
    // Option keeps the divisions, and so does Shift: window managers take Alt-drags to move
    // windows.
    zoom_to(band, (ui::GetCurrentModifiers() & (ui::mod::Option | ui::mod::Shift)) != 0);
}

void OutputWindow::track_readout(gfx::Point start) {
    const gfx::Rect d = plot_->data;
    ui::HideCursor();
    // The readout follows the mouse pinned inside the data rectangle and redraws only when the
    // pinned point changes.
    gfx::Point at = pin(start, d);
    readout_->moveTo(at);
    UpdatePort();
    while (ui::StillDown()) {
        const gfx::Point p = pin(ui::GetMouse(*this), d);
        if (p == at) continue;
        at = p;
        readout_->moveTo(at);
        UpdatePort();
    }
    readout_->endTrack();
    UpdatePort();
    ui::ShowCursor();
    doc_->SetModified(true);
    // With gf_initcond set, a successful setInitParm(true) after the drag runs the model again.
    if ((flags_ & gf_initcond) && readout_->setInitParm(true)) doc_->ObeyCommand(cmd::Run, nullptr);
}

bool OutputWindow::drag_pobj(gfx::Point where) {
    int k = -1;
    // order_[1] is checked first because it is drawn on top.
    for (int i = 1; i >= 0; --i) {
        const PObj& o = pobj_[static_cast<size_t>(order_[static_cast<size_t>(i)])];
        if (o.visible && o.rect.contains(where)) {
            k = order_[static_cast<size_t>(i)];
            break;
        }
    }
    // Any hit returns true even when the box does not move, so ClickSelf stops there.
    if (k < 0) return false;
    const gfx::Rect frame = GetLocalFrame();
    const gfx::Rect outline = pobj_[static_cast<size_t>(k)].rect;
    gfx::Point by{0, 0};
    auto xor_outline = [&](gfx::Point d) {
        auto port = FocusDraw();
        port->ClipRect(frame);
        port->PenNormal();
        port->PenPat(gfx::kGrayPat);
        port->PenMode(gfx::mode::patXor);
        port->FrameRect(outline.offset(d.h, d.v));
        UpdatePort();
    };
    bool shown = false;
    gfx::Point last = where;
    while (ui::StillDown()) {
        const gfx::Point p = ui::GetMouse(*this);
        if (p == last) continue;
        last = p;
        // The previous outline is erased before the outline is drawn at the new offset.
        if (shown) xor_outline(by);
        by = gfx::Point{p.h - where.h, p.v - where.v};
        xor_outline(by);
        shown = true;
    }
    if (shown) xor_outline(by);
    // The move applies only if the mouse was released inside the window and actually moved; an
    // offset of (0, 0) leaves the box alone.
    if (frame.contains(last) && (by.h != 0 || by.v != 0)) move_pobj(k, by);
    return true;
}

void OutputWindow::begin_drag(gfx::Point start) {
    // Without curves there is nothing to drag.
    if (!has_curves()) return;
    const gfx::Rect c = GetContentBounds();
    doDrag(*this, start, ui::DragFlavor::Picture, c);
}

// ---- Export

std::optional<gfx::Picture> OutputWindow::graph_pict() {
    // Records the window's drawing into a picture: the frame is erased in the back colour, then
    // DrawSelf draws onto the recorder. An empty frame yields nullopt, which callers report as a
    // memory failure.
    ui::BusyCursor busy;
    const gfx::Rect frame = GetLocalFrame();
    if (frame.empty()) return std::nullopt;
    gfx::Recorder rec(frame);
    rec.RGBBackColor(GetBackColor());
    rec.EraseRect(frame);
    DrawSelf(rec);
    gfx::Picture p = rec.take();
    // The screen's layout was taken again by this drawing; the readout maps anew.
    readout_->invalidate();
    return p;
}

void OutputWindow::copy_graph() {
    std::optional<gfx::Picture> p = graph_pict();
    if (!p) {
        error_msg(no_memory_copy);
        return;
    }
    try {
        ui::Clipboard::Get().PutPicture(*p);
    } catch (const std::exception& e) {
        // A missing picture and a clipboard exception give the same message.
        error_msg(no_memory_copy, e);
    }
}

void OutputWindow::save_graph() {
    OutputFile f(&doc_->GetDescriptor(), "Graph", kGraphFormats);
    // When f is not ok, nothing is drawn or written.
    if (!f.ok()) return;
    std::optional<gfx::Picture> p = graph_pict();
    if (!p) {
        error_msg(no_memory_save);
        return;
    }
    try {
        const bool png = f.type() == FourCC("PNGf");
        // The second code is PNGf for the PNG entry and PICT for any other.
        auto out = f.open(FourCC("ttxt"), png ? FourCC("PNGf") : FourCC("PICT"));
        if (png) {
            const std::vector<uint8_t> bytes = gfx::Render(*p).EncodePNG();
            out->write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        } else {
            const std::string bytes = gfx::EncodePictureFile(*p);
            out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        out->close();
        // Closing can fail without throwing, so the stream's fail state is checked and turned into
        // an exception that f.report shows.
        if (out->fail()) throw ui::PlatformError(5, "write failed");
    } catch (const std::exception& e) {
        f.report(e);
    }
}

ui::DragData OutputWindow::sendDragData(ui::DragFlavor flavor) {
    // Only the picture flavour is offered; any other flavour throws, as DragSource requires.
    if (flavor != ui::DragFlavor::Picture) throw ui::PlatformError(-1854, "flavour not offered");
    std::optional<gfx::Picture> p = graph_pict();
    if (!p) throw ui::PlatformError(-108, "no memory for the picture");
    ui::DragData d;
    d.picture = std::move(*p);
    return d;
}

// A graph always prints on one page, whatever the rectangle and scale.
int OutputWindow::countPages(const gfx::Rect&, float) const { return 1; }

void OutputWindow::printPage(gfx::Port& port, const gfx::Rect& r, float scale, int) {
    // The plot is built first so the printed curves are current. The grid follows gf_grid, and the
    // boxes are drawn in order_, top box last.
    build_plot();
    gfx::PortState saved(port);
    set_font(port, doc_->get_style());
    plot_draw(*plot_, port, r, scale, (flags_ & gf_grid) != 0);
    for (int k : order_) draw_pobj(k, port, scale, &r, true);
}

// ---- Commands

bool OutputWindow::ObeyCommand(ui::CommandT c, void* param) {
    // Handles the graph's own commands. Most are ignored while the document is busy, yet still
    // return true so they go no further. Commands this window does not claim fall through to
    // Window.
    const bool busy = doc_->is_busy();
    switch (c) {
    case cmd::Print:
    case cmd::PrintPreview:
        if (!busy && has_curves()) {
            c == cmd::Print ? print_view(*this) : preview_view(*this);
            redraw_output_window(true);
        }
        return true;
    case cmd::Copy:
        if (has_curves()) copy_graph();
        return true;
    case cmd::ChooseVariables:
    case cmd::ParameterPlot:
        // ParameterPlot belongs to this window only in a parameter plot; otherwise it falls
        // through to Window.
        if (c == cmd::ParameterPlot && !is_pplot()) break;
        // Both dialogs need a successful recompile first.
        if (busy || !doc_->recompile(false, false)) return true;
        if (!is_pplot()) {
            DialogBox::DoModal(kChooseDataLayout, this);
        } else if (const ParmInfo* p = ParameterPlot::DoModal(this)) {
            do_parameter_plot(*doc_, p);
        }
        return true;
    case cmd::AxisSettings:
        if (!busy) DialogBox::DoModal(kAxisSettingsLayout, this);
        return true;
    case cmd::DiscardLastRun:
    case cmd::DiscardAllRuns:
        if (!busy && runs_exist()) tolvane::discard_runs(*doc_, *this, c == cmd::DiscardAllRuns);
        return true;
    case cmd::VariableButtons:
        // Toggling the variable buttons rebuilds them and redraws, because graph_area_ changes
        // with them.
        flags_ ^= gf_varbuttons;
        build_output_ctls();
        redraw_output_window(false);
        doc_->SetModified(true);
        return true;
    case cmd::CopyGraph:
        if (!busy) clone(false);
        return true;
    case cmd::SaveWindowAs:
        if (!busy && has_curves()) save_graph();
        return true;
    default: break;
    }
    return Window::ObeyCommand(c, param);
}

// Uses the same busy, curves and runs checks as ObeyCommand. A window that is not a parameter plot
// leaves ParameterPlot to Window.
void OutputWindow::FindCommandStatus(ui::CommandT c, ui::CommandStatus& status) {
    const bool busy = doc_->is_busy();
    switch (c) {
    case cmd::Print:
        status.enabled = !busy && has_curves();
        status.name = "Print Graph\xC9";
        return;
    case cmd::PrintPreview: status.enabled = !busy && has_curves(); return;
    case cmd::Copy:
        status.enabled = has_curves();
        status.name = "Copy Graph";
        return;
    case cmd::ChooseVariables:
    case cmd::AxisSettings:
    case cmd::CopyGraph: status.enabled = !busy; return;
    case cmd::DiscardLastRun:
    case cmd::DiscardAllRuns: status.enabled = !busy && runs_exist(); return;
    case cmd::VariableButtons:
        status.enabled = true;
        status.usesMark = true;
        status.marked = (flags_ & gf_varbuttons) != 0;
        return;
    case cmd::SaveWindowAs:
        status.enabled = !busy && has_curves();
        status.name = "Save Graph As\xC9";
        return;
    case cmd::ParameterPlot:
        if (is_pplot()) {
            status.enabled = !busy;
            return;
        }
        break;
    default: break;
    }
    Window::FindCommandStatus(c, status);
}

void OutputWindow::BeTarget() {
    // In table mode the table takes the commands (copy, save and print the table) that would come to
    // the window itself. A window of the table's that takes the target (its print preview) keeps
    // it: the graph window only joins its chain.
    if (IsTarget() && is_table() && table_ != nullptr && table_->IsShownSelf())
        ui::Commander::SwitchTarget(table_);
}

void OutputWindow::AttemptClose() {
    // The window closes only if the document allows removing it.
    if (doc_->AllowSubRemoval(this)) DoClose();
}

void OutputWindow::DoClose() {
    // The document forgets the window only while the window still has a superior commander; the
    // base close runs in either case.
    if (GetSuperCommander() != nullptr) doc_->remove_graph(this);
    Window::DoClose();
}

}  // namespace tolvane
