// The graph window's saved state and the document's graph windows in the model-state string;
// the choice of the window that shows a set of results, and the refresh after a dataset changed.
#include "graphs/output_state.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "app/documents/document.h"
#include "results/output_selection.h"
#include "graphs/output_window.h"
#include "graphs/readout.h"
#include "graphs/run_commands.h"
#include "graphs/table_view.h"

namespace tolvane {

namespace {

// Stored rectangles are 16-bit; the layer's are 32-bit.
Rect to_stored(const gfx::Rect& r) {
    auto c = [](int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    return Rect{c(r.top), c(r.left), c(r.bottom), c(r.right)};
}

gfx::Rect from_stored(const Rect& r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }

}  // namespace

// ---- One window

GraphState OutputWindow::get_state() {
    GraphState g;
    g.flags = flags_;
    g.readout_x = readout_->getX();
    g.readout_y = readout_->getY();
    for (size_t k = 0; k < pobj_.size(); ++k)
        g.pobj[k] = GraphState::Place{pobj_[k].visible, pobj_[k].fx, pobj_[k].fy};
    g.xvar = xvar_;
    for (const OutVar& v : yvars_)
        g.yvars.push_back(State::OutVarRecord{v.id, false, v.visible, v.right});
    g.labels = labels_;
    g.zoom = zoom_;
    g.view = view_zoomscale();
    return g;
}

void OutputWindow::set_state(const GraphState& g) {
    flags_ = g.flags;
    readout_->setXY(g.readout_x, g.readout_y);
    for (size_t k = 0; k < pobj_.size(); ++k) {
        pobj_[k].visible = g.pobj[k].visible;
        pobj_[k].fx = g.pobj[k].fx;
        pobj_[k].fy = g.pobj[k].fy;
    }
    // A parameter plot's x is its parameter.
    if (!is_pplot()) xvar_ = g.xvar;
    yvars_.clear();
    for (const State::OutVarRecord& r : g.yvars) {
        OutVar v(r.var);
        v.visible = r.visible;
        v.right = r.right;
        yvars_.push_back(v);
    }
    labels_ = g.labels;
    zoom_ = g.zoom;
    inc_mark_ = -1;
    apply_zoomscale(g.view);
    build_static_controls();
    build_output_ctls();
    update_title();
    if (is_table()) {
        table_->Show();
        SetLatentSub(table_);
    } else {
        table_->Hide();
        SetLatentSub(nullptr);
    }
    readout_->invalidate();
    redraw_output_window(true);
}

void OutputWindow::save_state(State::OutStream& s) {
    const GraphStateContext ctx{is_pplot(), doc_->get_itrigger() >= 0};
    write_graph_state(s, doc_->state_host(), get_state(), ctx);
}

void OutputWindow::restore_state(State::InStream& s) {
    const GraphStateContext ctx{is_pplot(), doc_->get_itrigger() >= 0};
    GraphState g = get_state();
    try {
        read_graph_state(s, doc_->state_host(), ctx, g);
    } catch (...) {
        set_state(g);
        throw;
    }
    set_state(g);
}

// ---- The document's windows

std::vector<GraphWindowState> save_output_windows(TolvaneDoc& d) {
    std::vector<GraphWindowState> out;
    for (OutputWindow* w : std::vector<OutputWindow*>(d.graph_windows())) {
        GraphWindowState e;
        ui::Rect b;
        w->GetBounds(b);
        e.bounds = to_stored(b);
        if (const ParmInfo* p = w->get_ivar()) e.xparm = p->name(false);
        e.locked = w->is_lock();
        e.overlay = w->is_overlay();
        e.windows.push_back(capture_stream(0, [w](State::OutStream& s) { w->save_state(s); }));
        out.push_back(std::move(e));
    }
    return out;
}

void restore_output_windows(TolvaneDoc& d, const std::vector<GraphWindowState>& entries) {
    const std::vector<OutputWindow*> open = d.graph_windows();
    size_t next = 0;
    struct Made {
        OutputWindow* w;
        std::optional<Rect> bounds;
    };
    std::vector<Made> made;
    std::vector<OutputWindow*> restored;
    // New windows come up with the first entry in front and keep the entries' order in the list;
    // each is placed before it is shown, so that it comes up where it was.
    auto show_new = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (it->bounds) it->w->SetBounds(from_stored(*it->bounds));
            it->w->Select();
        }
        // The list follows the entries; open windows without an entry stay behind them.
        for (auto it = restored.rbegin(); it != restored.rend(); ++it) d.front_graph(*it);
    };
    try {
        for (const GraphWindowState& e : entries) {
            for (const StoredItem& item : e.windows) {
                OutputWindow* w = nullptr;
                if (next < open.size()) {
                    w = open[next++];
                } else {
                    w = new_output_window(d);
                    if (w == nullptr) break;
                    made.push_back(Made{w, e.bounds});
                }
                restored.push_back(w);
                w->set_ivar(e.xparm ? d.find_parm(*e.xparm) : nullptr);
                w->set_lock(e.locked.value_or(w->is_lock()));
                w->set_overlay(e.overlay.value_or(w->is_overlay()));
                StoredStreamReader r(item);
                w->restore_state(r.in());
            }
        }
    } catch (...) {
        show_new();
        throw;
    }
    show_new();
}

void update_output_datasets(TolvaneDoc& d, int id) {
    for (OutputWindow* w : std::vector<OutputWindow*>(d.graph_windows())) w->rebuild_dataset(id);
}

void select_output_window(TolvaneDoc& d, const std::vector<VarID>& ids) {
    const std::vector<OutputWindow*> ws = d.graph_windows();
    std::vector<OutputWindowView> views;
    for (const OutputWindow* w : ws) {
        OutputWindowView v;
        // Datasets are drawn only against TIME: a phase plot would take them without showing them.
        v.eligible = !w->is_pplot() && !w->is_lock() && w->get_xvar() == model::TIME;
        for (const OutVar& o : w->get_yvars()) v.shown.push_back(o.id);
        views.push_back(std::move(v));
    }
    const OutputSelection sel = choose_output_window(views, ids);
    OutputWindow* w = sel.window >= 0 ? ws[static_cast<size_t>(sel.window)] : new_output_window(d);
    if (w == nullptr) return;
    if (sel.window < 0 || !sel.add.empty()) {
        std::vector<OutVar> vars = w->get_yvars();
        for (const VarID& id : sel.add) vars.emplace_back(id);
        w->set_yvars(vars);
        w->rebuild();
        d.SetModified(true);
    }
    w->Select();
    d.front_graph(w);
}

}  // namespace tolvane
