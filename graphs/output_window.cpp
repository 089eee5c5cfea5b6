// The graph window's runs, curves, labels, title, run-information strip, legend and parameter box,
// and its drawing.
#include "graphs/output_window.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "results/plot/drawing.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "results/numfmt.h"
#include "app/prefs/prefs.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "results/graph_logic.h"
#include "results/plot/lines.h"
#include "results/varname.h"
#include "graphs/bevel_button.h"
#include "graphs/readout.h"
#include "graphs/run_commands.h"
#include "graphs/running.h"
#include "graphs/table_view.h"

namespace tolvane {

namespace {

// Graph preferences (the check boxes of the graph-window preferences).
constexpr int pref_legend = 0x1;
// Each bit is tested against Prefs.graph in the constructor. Most of them turn on a window's
// starting flag, while pref_legend and pref_params set whether the two plot objects start visible.
constexpr int pref_params = 0x2;
constexpr int pref_markers = 0x4;
constexpr int pref_color = 0x8;
constexpr int pref_dash = 0x10;
constexpr int pref_dataset_markers = 0x40;  // datasets: hollow markers, no line
constexpr int pref_grid = 0x80;
constexpr int pref_varbuttons = 0x100;
constexpr int pref_table = 0x200;

// curve_style uses this as a filled marker size when gf_markers is on, and as its negative (-5)
// for the hollow dataset markers.
constexpr int marker_size = 5;
// The marker size for nullcline curves when gf_markers is off, so that those curves still show as
// dots with no line.
constexpr int nullcline_dot = 2;

// The backgrounds that draw_pobj erases behind the legend and the parameter box before their
// contents are drawn.
const gfx::RGBColor legend_back{0xEEEE, 0xEEEE, 0xFFFF};
const gfx::RGBColor params_back{0xFFFF, 0xFFFF, 0xCCCC};

// confirm_close appends this to the run numbers that only this window holds, to make the dialog
// text.
const std::string discard_suffix = ", will be discarded if this window is closed.";

// The size is clamped to 1..32767 so a scaled size always fits the int16 field and is never zero.
// For example, draw_params at scale 0.05 gets lround(0.45) = 0, which becomes 1.
gfx::TextState helvetica(int size) {
    gfx::TextState t;
    t.font = gfx::font::helvetica;
    t.face = 0;
    t.size = static_cast<int16_t>(std::clamp(size, 1, 32767));
    return t;
}

}  // namespace

// Windows cascade by 20 pixels per window, restarting every 8, and are pulled left to stay on the
// desktop. For a 1024x768 desktop at origin with n = 3: w = 620, h = 440, step = 60, left =
// max(20, 364) + 60 = 424, then min(424, max(0, 404)) = 404, and top = 130.
gfx::Rect OutputWindow::DefaultBounds(int n) {
    const gfx::Rect d = ui::DesktopBounds();
    const int w = std::min(620, std::max(320, d.width() - 80));
    const int h = std::min(440, std::max(240, d.height() - 140));
    const int step = 20 * (n % 8);
    const int left = std::max(d.left + 20, d.right - w - 40) + step;
    const int top = d.top + 70 + step;
    return gfx::Rect::FromSize(std::min(left, std::max(d.left, d.right - w)), top, w, h);
}

OutputWindow::OutputWindow(TolvaneDoc& doc, const gfx::Rect& bounds)
    : Window(&doc, bounds, ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::Resizable),
      doc_(&doc),
      plot_(plot_new(10)),
      readout_(std::make_unique<Readout>(*this)) {
    SetMinSize(260, 180);
    // gf_lines is always on at first; every other starting flag comes from a preference bit.
    const int g = Prefs.graph;
    flags_ = gf_lines;
    if (g & pref_markers) flags_ |= gf_markers;
    if (g & pref_grid) flags_ |= gf_grid;
    if (g & pref_varbuttons) flags_ |= gf_varbuttons;
    if (g & pref_table) flags_ |= gf_table;
    if (g & pref_color) flags_ |= gf_color;
    if (g & pref_dash) flags_ |= gf_dash;
    // fx and fy are fractions of the drawing area at which draw_pobj centres the object, so the
    // parameter box starts a third of the way across and the legend two thirds, both at
    // mid-height.
    pobj_[po_params] = PObj{1.0f / 3, 0.5f, {}, (g & pref_params) != 0, params_back};
    pobj_[po_legend] = PObj{2.0f / 3, 0.5f, {}, (g & pref_legend) != 0, legend_back};
    SetBackColor(ToPortColor(Prefs.graph_back));
    // The graph looks the same in front and behind: a window coming forward or going back (a
    // progress dialog opening over it) does not draw its curves again.
    drawnByActivation_ = false;
    for (auto& stack : zoom_) stack.assign(1, ZoomScale{});
    // The view on screen is the normal stack's entry, so that stack starts empty.
    pop_zoomscale();
    // The table view is made hidden. FinishCreateSelf or set_state shows it only when the window
    // is in table mode.
    table_ = new TableView(this, kTablePane, GetLocalFrame());
    table_->Hide();
    // The document's list of graph windows now holds this window; the destructor takes it out
    // again.
    doc.add_graph(this);
}

OutputWindow::~OutputWindow() {
    // The document may have gone first (then the window lost its super-commander).
    if (GetSuperCommander() != nullptr) doc_->remove_graph(this);
}

// The pane's window is used, or the pane itself when it has no window, and it must be a Commander.
// The super-commander chain is then climbed to the first OutputWindow. A null pane, a
// non-commander, or a chain with no OutputWindow throws runtime_error.
OutputWindow& OutputWindow::GetOutW(const ui::Pane* pane) {
    ui::Commander* c = nullptr;
    if (pane != nullptr) {
        const ui::Pane* w = pane->GetWindow();
        if (w == nullptr) w = pane;
        c = dynamic_cast<ui::Commander*>(const_cast<ui::Pane*>(w));
    }
    if (c == nullptr) throw std::runtime_error("GetOutW: LCommander not found");
    for (; c != nullptr; c = c->GetSuperCommander())
        if (auto* o = dynamic_cast<OutputWindow*>(c)) return *o;
    throw std::runtime_error("GetOutW: OutputWindow not found");
}

// The controls and the title are built before the first drawing. inval_data then builds the plot
// or the table, whichever is shown, and refreshes the frame.
void OutputWindow::FinishCreateSelf() {
    build_static_controls();
    build_output_ctls();
    update_title();
    if (is_table()) table_->Show();
    inval_data(false);
}

// The x parameter is kept by name and looked up on each call. A name the document no longer has
// gives null while the name itself stays stored.
const ParmInfo* OutputWindow::get_ivar() const {
    return ivar_name_.empty() ? nullptr : doc_->find_parm(ivar_name_);
}

// A null parameter clears the stored name and puts the x axis back on TIME.
void OutputWindow::set_ivar(const ParmInfo* p) {
    ivar_name_ = p != nullptr ? p->name(false) : std::string();
    xvar_ = p != nullptr ? p->idx : model::TIME;
    build_static_controls();
}

// The button is null until the controls are built; when it exists it is set to match the flag.
void OutputWindow::set_overlay(bool on) {
    flags_ = on ? flags_ | gf_overlay : flags_ & ~gf_overlay;
    if (BevelButton* b = buttons_[gb_overlay]) b->SetValueQuiet(on);
}

// Locking changes whether the run button and the initial-condition controls apply, so both are
// enabled again or disabled after the flag changes.
void OutputWindow::set_lock(bool on) {
    flags_ = on ? flags_ | gf_lock : flags_ & ~gf_lock;
    if (BevelButton* b = buttons_[gb_lock]) b->SetValueQuiet(on);
    enable_button(gb_run);
    enable_initcond();
}

void OutputWindow::clear_runs() {
    runs_.clear();
    inc_mark_ = -1;
    redraw_output_window(true);
    update_title();
}

// The window's axis number is shifted down by one for the plot layer. The plot is built first so
// the scale reflects the curves held now.
void OutputWindow::get_scale(int axis, PlotScale& s) {
    build_plot();
    plot_getscale(*plot_, axis - 1, s);
}

void OutputWindow::set_scale(int axis, const PlotScale& s) {
    build_plot();
    plot_setscale(*plot_, axis - 1, s);
}

// ---- Runs

bool OutputWindow::save_run(const RCPtr<RunInfo>& run, bool keep, bool redraw) {
    // A locked window takes no new runs. The run's x symbol must match the window's: TIME for a
    // time plot, the parameter's index for a parameter plot, and -1 when that parameter is gone.
    if (!run || is_lock()) return false;
    int x = model::TIME;
    if (is_pplot()) {
        const ParmInfo* p = get_ivar();
        x = p != nullptr ? p->idx : -1;
    }
    if (run->xsym != x) return false;
    // Without keep or overlay, the new run replaces every run held.
    if (!keep && !is_overlay()) runs_.clear();
    try {
        runs_.push_back(run);
    } catch (const std::exception& e) {
        error_msg(e.what());
    }
    // incremental_save passes false here because it draws only what changed.
    if (redraw) {
        redraw_output_window(true);
        update_title();
    }
    return true;
}

// This gives the number for the next run. Empty gives 1. When the new run will be added to what is
// held (overlay asked for or set, window locked, or a different x), it gives the last run's irun +
// 1, so after run 4 the next is 5. Otherwise save_run would replace the runs, so numbering
// restarts at 1.
int OutputWindow::calc_irun(int x, bool overlay) const {
    if (runs_.empty()) return 1;
    int wx = model::TIME;
    if (is_pplot()) {
        const ParmInfo* p = get_ivar();
        wx = p != nullptr ? p->idx : -1;
    }
    if (overlay || is_overlay() || is_lock() || x != wx) return runs_.back()->irun + 1;
    return 1;
}

// Only the first entry equal to run is removed.
bool OutputWindow::discard_run(const RCPtr<RunInfo>& run) {
    auto it = std::find(runs_.begin(), runs_.end(), run);
    if (it == runs_.end()) return false;
    runs_.erase(it);
    return true;
}

// When all is false, only the source's last run is dropped, if this window holds it. When all is
// true, the same window drops everything, and another window's runs are each removed from this
// one. Nothing is redrawn unless a run was removed.
void OutputWindow::discard_runs(const OutputWindow& source, bool all) {
    bool any = false;
    if (!all) {
        if (!source.runs_.empty()) {
            const RCPtr<RunInfo> last = source.runs_.back();
            any = discard_run(last);
        }
    } else if (&source == this) {
        any = !runs_.empty();
        runs_.clear();
    } else {
        const std::vector<RCPtr<RunInfo>> theirs = source.runs_;
        for (const RCPtr<RunInfo>& r : theirs) any = discard_run(r) || any;
    }
    if (!any) return;
    inc_mark_ = -1;
    redraw_output_window(true);
    update_title();
}

// The first run of a batch (inc_mark_ < 0) records where the batch starts, in runs_ and in the
// plot's curve count, so incremental_clear can cut back to it. It then refreshes the whole window.
void OutputWindow::incremental_save(const RCPtr<RunInfo>& run) {
    if (inc_mark_ < 0) {
        build_plot();
        if (!save_run(run, false, false)) return;
        inc_mark_ = static_cast<int>(runs_.size()) - 1;
        if (!is_overlay()) {
            // save_run has just replaced the old runs, so the old curves go too and the colour and
            // dash cycles start again.
            plot_trunc(*plot_, 0);
            color_ = style_ = 0;
        }
        inc_curves_ = plot_datasets(*plot_);
        // If the run cannot be plotted, its partly added curves are cut off again.
        if (!add_run(*run)) plot_trunc(*plot_, inc_curves_);
        table_built_ = false;
        update_title();
        Refresh();
        UpdatePort();
        inc_drawn_at_ = Running::now();
        return;
    }
    // Later runs of the batch are appended with keep set, so the batch's runs stay together after
    // inc_mark_.
    build_plot();
    if (!save_run(run, true, false)) return;
    const int before = plot_datasets(*plot_);
    if (!add_run(*run)) plot_trunc(*plot_, before);
    table_built_ = false;
    // Runs that finish faster than the screen can follow are not drawn one by one: within
    // kIncrementalTicks of the last one drawn, a run's curves and strip wait for the drawing of
    // the whole plot that ends the batch (or for any repaint before), and the title shown waits
    // with them (each title counts every run held, so making it for every run would take the
    // square of their number). Slower runs show as each finishes.
    title_stale_ = true;
    // The subtraction is unsigned, so elapsed ticks stay right even when the counter wraps.
    const uint32_t now = Running::now();
    if (now - inc_drawn_at_ < kIncrementalTicks) return;
    inc_drawn_at_ = now;
    update_title();
    // Only what the run changed is drawn: its curves, and the strip, which names the last run.
    auto port = FocusDraw();
    if (!is_table() && plot_datasets(*plot_) > before) {
        gfx::PortState saved(*port);
        port->ClipRect(plot_->data);
        plot_drawdata(*plot_, *port, 1, before);
    }
    draw_run_info(*port);
    UpdatePort();
}

// This undoes a batch: the plot goes back to the curve count it had before the batch, and the
// batch's runs are erased. The size check covers runs discarded while the batch was running.
void OutputWindow::incremental_clear(bool redraw) {
    if (inc_mark_ < 0) return;
    if (plot_built_) plot_trunc(*plot_, inc_curves_);
    if (static_cast<size_t>(inc_mark_) < runs_.size())
        runs_.erase(runs_.begin() + inc_mark_, runs_.end());
    inc_mark_ = -1;
    table_built_ = false;
    update_title();
    if (redraw) {
        Refresh();
        UpdatePort();
    }
}

// With only_unshared, only runs whose pointer count is 1 are listed, those held by this window
// alone. It returns false and leaves text unchanged when none qualify.
bool OutputWindow::get_run_numbers(bool only_unshared, std::string& text) const {
    std::vector<int> numbers;
    numbers.reserve(runs_.size());
    for (const RCPtr<RunInfo>& r : runs_)
        if (!only_unshared || r.refs() == 1) numbers.push_back(r->irun);
    if (numbers.empty()) return false;
    text = run_numbers_text(numbers);
    return true;
}

// When no run is held by this window alone, it closes without asking.
bool OutputWindow::confirm_close() {
    std::string runs;
    if (!get_run_numbers(true, runs)) return true;
    return DialogBox::DoModal(kConfirmCloseGraph, runs + discard_suffix) == msg::OK;
}

void OutputWindow::rebuild() {
    build_output_ctls();
    redraw_output_window(true);
    update_title();
}

// A dataset is kept in yvars_ with sym = ~id, so id 3 is sym -4. Only the first matching variable
// is checked. It is removed when the dataset no longer exists or is now 2D; otherwise it stays and
// the window is rebuilt to show the changed data.
void OutputWindow::rebuild_dataset(int id) {
    const int sym = ~id;
    auto it = std::find_if(yvars_.begin(), yvars_.end(),
                           [&](const OutVar& v) { return v.id.sym == sym; });
    if (it == yvars_.end()) return;
    const DatasetManager& dsm = doc_->get_dsm();
    if (!(dsm.exists(id) && !dsm.is2D(id))) yvars_.erase(it);
    rebuild();
}

// ---- Labels and title

std::string OutputWindow::x_name() const {
    // A negative xvar_ means final array values plotted against their index.
    if (is_fft()) return "FREQ";
    if (xvar_ < 0) return "[i]";
    return doc_->var_name(VarID(xvar_, vc_value), -1);
}

// Axis 0 is x, 1 is the left axis and 2 is the right. A stored label wins unless default_only is
// set. A y default joins the visible variables on that axis with ", ", so it is empty when none
// are visible.
std::string OutputWindow::get_label(int axis, bool default_only) const {
    if (axis < 0 || axis > 2) return {};
    if (!default_only && labels_[static_cast<size_t>(axis)])
        return *labels_[static_cast<size_t>(axis)];
    if (axis == 0) {
        if (is_fft()) return "FREQ";
        if (is_pplot()) {
            const ParmInfo* p = get_ivar();
            return p != nullptr ? p->name(true) : ivar_name_;
        }
        if (xvar_ < 0) return "[i]";
        // In trigger mode the curves are drawn against time, so the label says TIME whatever xvar_
        // holds.
        const int x = (flags_ & gf_trigger) ? model::TIME : xvar_;
        return doc_->var_name(VarID(x, vc_value), -1);
    }
    std::string s;
    for (const OutVar& v : yvars_) {
        if (!v.visible || v.right != (axis == 2)) continue;
        if (!s.empty()) s += ", ";
        s += doc_->var_name(v.id, -1);
    }
    return s;
}

// Labels are cut to 255 characters. set_label_default resets the optional so get_label builds the
// default again.
void OutputWindow::set_label(int axis, const std::string& s) {
    if (axis >= 0 && axis <= 2) labels_[static_cast<size_t>(axis)] = s.substr(0, 255);
}

void OutputWindow::set_label_default(int axis) {
    if (axis >= 0 && axis <= 2) labels_[static_cast<size_t>(axis)].reset();
}

// The title has the form "<run numbers>: <visible names> vs. <x name>". The run part is left out
// when there are no runs, "?" stands in when no variable is visible, and append_cut_names may
// shorten the names.
std::string OutputWindow::make_title() const {
    std::string t;
    if (get_run_numbers(false, t)) t += ": ";
    std::vector<std::string> names;
    for (const OutVar& v : yvars_)
        if (v.visible) names.push_back(doc_->var_name(v.id, -1));
    if (names.empty())
        t += "?";
    else
        append_cut_names(t, names);
    return t + " vs. " + x_name();
}

// The title is made again here only when incremental_save marked it stale, so a batch of fast runs
// builds it once, at the next repaint.
const std::string* OutputWindow::ContentName() const {
    if (title_stale_) {
        title_ = make_title();
        title_stale_ = false;
    }
    return &title_;
}

void OutputWindow::update_title() {
    title_ = make_title();
    title_stale_ = false;
    UpdateTitle();
}

// ---- Building the plot and the table

PlotStyle OutputWindow::curve_style(bool dataset) const {
    // The colour comes from the current cycle position. A dataset with the dataset-markers
    // preference gets no line and hollow markers (negative size). Otherwise dashes come from the
    // current line style, or no line at all without gf_lines.
    PlotStyle s;
    s.color = color_table[color_];
    const bool lines = (flags_ & gf_lines) != 0;
    if (dataset && (Prefs.graph & pref_dataset_markers)) {
        s.dash = -1;
        s.marker = -marker_size;
        return s;
    }
    if (lines) {
        s.dash = line_table[style_].dash;
        s.gap = line_table[style_].gap;
    } else {
        s.dash = -1;
    }
    s.marker = (flags_ & gf_markers) ? marker_size : 0;
    return s;
}

// Each cycle moves on only when its flag is set, wrapping at style_count. The dash cycle also
// needs lines, since dashes mean nothing without them.
void OutputWindow::advance_styles(bool lines) {
    if (flags_ & gf_color) color_ = (color_ + 1) % style_count;
    if ((flags_ & gf_dash) && lines) style_ = (style_ + 1) % style_count;
}

void OutputWindow::set_axis_labels() {
    plot_label(*plot_, axis_x, get_label(0, false));
    plot_label(*plot_, axis_left, get_label(1, false));
    plot_label(*plot_, axis_right, get_label(2, false));
}

// The plot is built once and reused until redraw_output_window clears plot_built_. Datasets come
// first, and only on a TIME or FFT x axis; then each run adds its curves.
void OutputWindow::build_plot() {
    if (plot_built_) return;
    plot_built_ = true;
    plot_clear(*plot_);
    set_axis_labels();
    color_ = style_ = 0;
    const bool fft = is_fft();
    const bool dataset_lines = (flags_ & gf_lines) && !(Prefs.graph & pref_dataset_markers);
    if (xvar_ == model::TIME || fft) {
        for (size_t i = 0; i < yvars_.size(); ++i) {
            const OutVar& v = yvars_[i];
            // Model variables have sym >= 0; datasets are stored as negative complements.
            if (v.id.sym >= 0) continue;
            if (v.visible) {
                const PlotStyle style = curve_style(true);
                try {
                    const int id = ~v.id.sym;
                    RCPtr<XYDataset> d = doc_->get_dsm().getDataset(id);
                    if (d && d->getN() > 0) {
                        if (fft) {
                            RCPtr<XYDataset> f(new DSFFT(d));
                            plot_data(*plot_, f, XYRange(*f), v.right, style,
                                      doc_->get_dsm().getName(id), nullptr, static_cast<int>(i));
                        } else {
                            plot_data(*plot_, d, XYRange(*d), v.right, style,
                                      doc_->get_dsm().getName(id), nullptr, static_cast<int>(i));
                        }
                    }
                } catch (const std::exception& e) {
                    error_msg(e.what());
                }
            }
            // The cycles move on for each dataset, shown or hidden, so a dataset keeps its colour
            // when another is hidden.
            advance_styles(dataset_lines);
        }
    }
    for (const RCPtr<RunInfo>& r : runs_) {
        // One run that cannot be plotted empties the whole plot, datasets included, and stops the
        // loop.
        if (!add_run(*r)) {
            plot_trunc(*plot_, 0);
            error_msg(error_item::runs_not_plotted);
            break;
        }
    }
}

bool OutputWindow::has_curves() {
    build_plot();
    return plot_datasets(*plot_) > 0;
}

// There are three cases. With x < 0 and no FFT, final array values are plotted against their
// index. With trigger mode or a TIME x, curves are drawn against the run's time. Otherwise they
// are drawn against the result of the x variable. A false return means plot_data refused a curve.
bool OutputWindow::add_run(const RunInfo& run) {
    const bool lines = (flags_ & gf_lines) != 0;
    const bool fft = is_fft();
    const std::string suffix = run.get_suffix();
    model* m = doc_->get_model();

    // Final values of arrays against their index.
    if (!fft && xvar_ < 0) {
        for (size_t i = 0; i < yvars_.size(); ++i) {
            const OutVar& v = yvars_[i];
            if (v.id.sym < 0) continue;
            const int r = find_result(run, v.id.sym, v.id.kind);
            // Results without array dimensions are skipped without moving the cycles.
            if (r < 0 || run.get_adim(r).empty()) continue;
            if (v.visible) {
                RCPtr<XYDataset> d = run.get_vfinal(r);
                if (d &&
                    !plot_data(*plot_, d, XYRange(*d), v.right, curve_style(false),
                               run_var_name(run, r, -1) + suffix, nullptr, static_cast<int>(i)))
                    return false;
            }
            advance_styles(lines);
        }
        return true;
    }

    const bool trigger = (flags_ & gf_trigger) != 0;
    const bool nullclines = (flags_ & gf_nullclines) != 0 && !fft;
    int xi;
    // A run without a TIME result still plots against time built from its start and output step,
    // except with nullclines, which need a real x result. The run then adds nothing and still
    // counts as plotted.
    if (trigger || xvar_ == model::TIME) {
        xi = find_result(run, model::TIME);
        if (xi < 0) {
            if (nullclines) return true;
            xi = -1;  // time from the run's start and output step
        }
    } else {
        xi = find_result(run, xvar_);
        // A run without the x variable adds nothing but is not a failure.
        if (xi < 0) return true;
    }
    const Range xrange = run.get_data_range(xi);
    RCPtr<XYDataset> trig;
    // Only when a trigger variable is set and found does plot_data receive its data.
    if (trigger && !fft && doc_->get_itrigger() >= 0) {
        const int ti = find_result(run, doc_->get_itrigger());
        if (ti >= 0) trig = run.get_data(-1, ti, 0);
    }

    for (size_t i = 0; i < yvars_.size(); ++i) {
        const OutVar& v = yvars_[i];
        if (v.id.sym < 0) continue;
        const int r = find_result(run, v.id.sym, v.id.kind);
        if (r < 0 || !v.visible) continue;
        XYRange ranges;
        // All of a variable's curves share one x range and one y range, widened by the nullcline
        // range when nullclines are on, so elements and nullclines are drawn to the same scale.
        if (fft) {
            ranges = run.get_fft_range(r);
        } else {
            ranges.x = xrange;
            ranges.y = run.get_data_range(r);
            if (nullclines && m != nullptr && xi >= 0)
                ranges.add(run.get_nullcline_range(*m, xi, r));
        }
        // The group is the variable's place in yvars_, shared by each of its elements and their
        // nullclines.
        const int group = static_cast<int>(i);
        for (int el = 0; el < run.get_nel(r); ++el) {
            const std::string name = run_var_name(run, r, el);
            RCPtr<XYDataset> d = fft ? run.get_fft(r, el) : run.get_data(xi, r, el);
            if (d && !plot_data(*plot_, d, ranges, v.right, curve_style(false), name + suffix,
                                trig.get(), group))
                return false;
            advance_styles(lines);
            if (!nullclines) continue;
            // Each element gets an x and a y nullcline. The cycles move on for both even when one
            // is not built, so colours stay in step across elements.
            for (int which = 0; which < 2; ++which) {
                RCPtr<XYDataset> n;
                if (m != nullptr && xi >= 0)
                    n = which == 0 ? run.get_xnullcline(*m, xi, r, el)
                                   : run.get_ynullcline(*m, xi, r, el);
                if (n) {
                    PlotStyle st = curve_style(false);
                    st.dash = -1;
                    st.gap = 0;
                    st.marker = (flags_ & gf_markers) ? marker_size : nullcline_dot;
                    if (!plot_data(*plot_, n, ranges, v.right, st,
                                   name + (which == 0 ? "[x]" : "[y]") + suffix, nullptr, group))
                        return false;
                }
                advance_styles(lines);
            }
        }
    }
    return true;
}

// Results are matched by the symbol's name, not its index. Negative (dataset) syms, syms out of
// range and a missing model give -1.
int OutputWindow::find_result(const RunInfo& run, int sym, VarClass kind) const {
    const model* m = doc_->get_model();
    if (m == nullptr || sym < 0 || sym >= m->nsym()) return -1;
    return run.find(m->isym(sym).get_name(), kind);
}

// Datasets are listed except in a parameter plot. A run variable missing from a run still gets an
// empty column under its name and run suffix.
void OutputWindow::build_table() {
    if (table_built_) return;
    table_built_ = true;
    table_->clear();
    const bool fft = is_fft();
    const DatasetManager& dsm = doc_->get_dsm();
    if (!is_pplot()) {
        for (const OutVar& v : yvars_) {
            if (v.id.sym >= 0 || !v.visible) continue;
            try {
                const int id = ~v.id.sym;
                RCPtr<XYDataset> d = dsm.getDataset(id);
                if (fft && d && d->getN() > 0) d = RCPtr<XYDataset>(new DSFFT(d));
                table_->add_data(d, dsm.getName(id));
            } catch (const std::exception& e) {
                error_msg(e.what());
            }
        }
    }
    const ParmInfo* p = get_ivar();
    for (const RCPtr<RunInfo>& run : runs_) {
        const std::string suffix = run->get_suffix();
        int xi = -1;
        if (is_pplot())
            xi = p != nullptr ? find_result(*run, p->idx) : -1;
        else
            xi = find_result(*run, model::TIME);
        for (const OutVar& v : yvars_) {
            if (v.id.sym < 0 || !v.visible) continue;
            const int r = find_result(*run, v.id.sym, v.id.kind);
            if (r < 0) {
                table_->add_data(RCPtr<XYDataset>(), doc_->var_name(v.id, -1) + suffix);
                continue;
            }
            for (int el = 0; el < run->get_nel(r); ++el)
                table_->add_data(fft ? run->get_fft(r, el) : run->get_data(xi, r, el),
                                 run_var_name(*run, r, el) + suffix);
        }
    }
    // This title heads the table's x column; build_plot uses its own labels.
    std::string xtitle;
    if (fft)
        xtitle = "FREQ";
    else if (is_pplot())
        xtitle = p != nullptr ? p->name(true) : ivar_name_;
    else
        xtitle = doc_->var_name(VarID(model::TIME, vc_value), -1);
    table_->rebuild(xtitle, doc_->get_style());
}

// Both views are emptied and marked unbuilt. inval_data then builds only the one shown; the other
// is built when it is next needed.
void OutputWindow::redraw_output_window(bool info) {
    plot_clear(*plot_);
    table_->clear();
    plot_built_ = table_built_ = false;
    inval_data(info || is_readout());
}

// The table's background follows the table preference, not c.
void OutputWindow::set_graph_background(const gfx::RGBColor& c) {
    SetBackColor(c);
    table_->SetBackColor(ToPortColor(Prefs.table_back));
    redraw_output_window(true);
}

void OutputWindow::inval_data(bool) {
    if (is_table()) {
        build_table();
    } else {
        build_plot();
        readout_->invalidate();
        enable_initcond();
    }
    // The whole frame is drawn again: plot objects and the strip follow.
    Refresh();
}

// ---- Drawing

gfx::Rect OutputWindow::run_info_rect() const {
    // The strip runs from y 2 down to the lowest shown button (at least 14), and from 2 pixels
    // right of the rightmost shown button to 2 pixels from the right edge. With buttons ending at
    // right 60 and bottom 20, it is {top 2, left 62, bottom 20, right width - 2}.
    const gfx::Rect f = GetLocalFrame();
    int left = 2, bottom = 14;
    for (BevelButton* b : buttons_) {
        if (b == nullptr || !b->IsShownSelf()) continue;
        left = std::max(left, b->GetFrame().right + 2);
        bottom = std::max(bottom, b->GetFrame().bottom);
    }
    return gfx::Rect{2, left, bottom, f.width() - 2};
}

void OutputWindow::draw_run_info(gfx::Port& port) {
    const gfx::Rect strip = run_info_rect();
    if (strip.empty()) return;
    gfx::PortState saved(port);
    gfx::Region clip(strip);
    // Visible plot objects are cut out of the clip so the strip never paints over the legend or
    // parameter box. In table mode the objects are not shown, so nothing is cut out.
    for (const PObj& o : pobj_)
        if (o.visible && !is_table()) clip.subtract(o.rect);
    port.SetClip(clip);
    // The strip covers what it showed before, so that it can be drawn again on its own.
    port.RGBBackColor(GetBackColor());
    port.EraseRect(strip);
    port.RGBForeColor(gfx::kBlack);
    // In readout mode the strip shows the readout's information in the document font instead of
    // the run line.
    if (is_readout() && !is_table()) {
        gfx::TextState t;
        t.font = doc_->get_style().font;
        t.size = 9;
        port.SetTextState(t);
        readout_->paintInfo(port, strip);
        return;
    }
    std::string text = "No runs";
    if (!runs_.empty()) {
        const RunInfo& r = *runs_.back();
        // The run line describes the last run. Its time is ticks divided by 60, so 90 ticks give
        // 1.5 seconds.
        text = "Run " + std::to_string(r.irun) + ": " + std::to_string(r.nsteps) + " steps in ";
        catdec(r.ticks / 60.0, 3, text);
        text += " seconds";
    }
    const gfx::TextState t = helvetica(9);
    port.SetTextState(t);
    const int w = gfx::TextWidth(t, text);
    // The text is right-aligned, but starts at the strip's left edge when it is too wide to fit.
    port.MoveTo(std::max(strip.left, strip.right - w), strip.bottom - gfx::FontMetrics(t).descent);
    port.DrawString(text);
}

// With draw false nothing is drawn and at receives the content's width and height; with draw true
// at is the top-left corner.
void OutputWindow::draw_pobj_content(int k, gfx::Port& port, gfx::Point& at, float scale,
                                     bool draw) {
    gfx::PortState saved(port);
    if (k == po_legend) {
        port.SetTextState(helvetica(9));
        build_plot();
        plot_drawlegend(*plot_, port, at, scale, draw);
    } else {
        draw_params(port, at, scale, draw);
    }
}

// Each document parameter shows the lowest and highest value that any run recorded for it, as
// "lo...hi" when they differ. The x parameter is left out, and so are the step controls unless a
// run used a variable-step method.
void OutputWindow::draw_params(gfx::Port& port, gfx::Point& at, float scale, bool draw) {
    const gfx::TextState font = helvetica(static_cast<int>(std::lround(9 * scale)));
    const gfx::FontInfo fi = gfx::FontMetrics(font);
    const int h = static_cast<int>(std::lround(4 * scale));
    const int line = fi.ascent + fi.descent + fi.leading;
    const std::string eq = " = ";

    struct Row {
        std::string name, value;
    };
    std::vector<Row> rows;
    try {
        bool variable_step = false;
        for (const RCPtr<RunInfo>& r : runs_)
            if (imeth_var(r->imethod)) variable_step = true;
        const ParmInfo* x = get_ivar();
        // With no runs the loop does nothing, so the box says "No parameters".
        for (int i = 0; !runs_.empty() && i < doc_->count_parm(); ++i) {
            const ParmInfo& p = doc_->get_parm(i);
            if (x != nullptr && p.idx == x->idx) continue;
            if ((p.idx == model::DTMAX || p.idx == model::TOLERANCE) && !variable_step) continue;
            // Each run's snapshot is read by name: a run kept across a recompile may not have it.
            const std::string name = p.sym->get_name();
            double lo = 0, hi = 0;
            bool seen = false;
            for (const RCPtr<RunInfo>& r : runs_) {
                const int k = r->find_parm(name);
                if (k < 0) continue;
                const double v = r->get_parm(k);
                if (!seen) {
                    lo = hi = v;
                    seen = true;
                } else {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            if (!seen) continue;
            Row row{p.name(true), {}};
            catdec(lo, 6, row.value);
            if (hi != lo) {
                row.value += "...";
                catdec(hi, 6, row.value);
            }
            rows.push_back(std::move(row));
        }
    } catch (const std::bad_alloc&) {
        rows.clear();
        error_msg(error_item::parameters_no_memory);
    }

    int wname = 0, wvalue = 0;
    for (const Row& r : rows) {
        wname = std::max(wname, gfx::TextWidth(font, r.name));
        wvalue = std::max(wvalue, gfx::TextWidth(font, r.value));
    }
    const std::string none = "No parameters";
    const int weq = gfx::TextWidth(font, eq);
    // The margin h is 4 scaled; the width is the name column plus " = " plus the value column plus
    // two margins. The height holds at least one line.
    const int width =
        rows.empty() ? 2 * h + gfx::TextWidth(font, none) : wname + wvalue + 2 * h + weq;
    const int height = 2 * h + line * std::max<int>(1, static_cast<int>(rows.size()));
    if (!draw) {
        at = gfx::Point{width, height};
        return;
    }
    gfx::PortState saved(port);
    port.SetTextState(font);
    port.RGBForeColor(gfx::kBlack);
    port.PenNormal();
    port.FrameRect(gfx::Rect::FromSize(at.h, at.v, width, height));
    int baseline = at.v + h + fi.leading + fi.ascent;
    if (rows.empty()) {
        port.MoveTo(at.h + h, baseline);
        port.DrawString(none);
        return;
    }
    for (const Row& r : rows) {
        port.MoveTo(at.h + h, baseline);
        port.DrawString(r.name);
        port.MoveTo(at.h + h + wname, baseline);
        port.DrawString(eq);
        port.DrawString(r.value);
        baseline += line;
    }
}

// The object's centre is placed at fx, fy of the area and then clamped. With a 400-wide area at 0,
// fx 0.5 and w 101, left is lround(200 - 50) = 150. A box pushed far off ends between in.left - w
// and in.right - 1, so it stays at the edge of the area inset by 4.
void OutputWindow::draw_pobj(int k, gfx::Port& port, float scale, const gfx::Rect* area,
                             bool draw) {
    PObj& o = pobj_[static_cast<size_t>(k)];
    if (!o.visible) return;
    const gfx::Rect a = area != nullptr ? *area : GetLocalFrame();
    gfx::Point size;
    draw_pobj_content(k, port, size, scale, false);
    const int w = size.h, h = size.v;
    int left = static_cast<int>(std::lround(o.fx * a.width() + a.left - (w - 1) / 2.0));
    int top = static_cast<int>(std::lround(o.fy * a.height() + a.top - (h - 1) / 2.0));
    const gfx::Rect in = a.inset(4, 4);
    left = std::clamp(left, in.left - w, std::max(in.left - w, in.right - 1));
    top = std::clamp(top, in.top - h, std::max(in.top - h, in.bottom - 1));
    const gfx::Rect r = gfx::Rect::FromSize(left, top, w, h);
    // The rectangle is stored only for the window's own frame: draw_run_info uses it, and drawing
    // into another area must not move it.
    if (area == nullptr) o.rect = r;
    if (!draw) return;
    gfx::PortState saved(port);
    port.RGBForeColor(gfx::kBlack);
    port.RGBBackColor(o.back);
    port.EraseRect(r);
    gfx::Point at{left, top};
    draw_pobj_content(k, port, at, scale, true);
}

// The plot is drawn clipped to its rectangle. The objects are then measured so their rectangles
// are current before the readout paints, and finally they are drawn over the whole frame.
void OutputWindow::paint_graph(gfx::Port& port) {
    build_plot();
    {
        gfx::PortState saved(port);
        port.ClipRect(plot_rect());
        set_font(port, doc_->get_style());
        plot_draw(*plot_, port, plot_rect(), 1, (flags_ & gf_grid) != 0);
    }
    readout_->invalidate();
    // The cross-hair keeps off the plot objects: they are placed before it is drawn.
    for (int k : order_) draw_pobj(k, port, 1, nullptr, false);
    if (is_readout()) readout_->paint(port);
    gfx::PortState saved(port);
    port.ClipRect(GetLocalFrame());
    for (int k : order_) draw_pobj(k, port, 1, nullptr, true);
}

// In table mode, or with an empty graph area, only the strip is drawn.
void OutputWindow::DrawSelf(gfx::Port& port) {
    if (!is_table() && !graph_area_.empty()) paint_graph(port);
    draw_run_info(port);
}

// ---- Copy

OutputWindow* OutputWindow::clone(bool unlock) {
    // The copy opens 20 pixels down and right and is selected. It shares the runs' pointers, so
    // those runs no longer count as held by one window for confirm_close. With unlock the copy is
    // not locked. The document becomes modified as soon as the window exists.
    OutputWindow* w = new_output_window(*doc_);
    if (w == nullptr) return nullptr;
    doc_->SetModified(true);
    const gfx::Rect b = GetContentBounds();
    w->SetContentBounds(b.offset(20, 20));
    w->runs_ = runs_;
    w->ivar_name_ = ivar_name_;
    w->xvar_ = xvar_;
    w->yvars_ = yvars_;
    w->flags_ = unlock ? flags_ & ~gf_lock : flags_;
    for (size_t k = 0; k < pobj_.size(); ++k) {
        w->pobj_[k].visible = pobj_[k].visible;
        w->pobj_[k].fx = pobj_[k].fx;
        w->pobj_[k].fy = pobj_[k].fy;
    }
    w->order_ = order_;
    w->labels_ = labels_;
    for (int axis = 0; axis < 3; ++axis) {
        PlotScale s;
        s.automatic = false;
        get_scale(axis, s);
        w->set_scale(axis, s);
    }
    w->readout_->setXY(readout_->getX(), readout_->getY());
    w->zoom_ = zoom_;
    w->build_static_controls();
    w->build_output_ctls();
    w->update_title();
    if (w->is_table())
        w->table_->Show();
    else
        w->table_->Hide();
    w->redraw_output_window(true);
    w->Select();
    return w;
}

}  // namespace tolvane
