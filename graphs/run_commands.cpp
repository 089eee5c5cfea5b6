/*
 * Runs over time start here: a graph window is found or made to show the run, and every symbol
 * some window plots is marked to keep its results. A single run then goes under a delayed progress
 * dialog, repeated for as long as the model asks for a retry. The finished run gets a number and
 * is offered to each graph window. Discarding runs, making, stacking and tiling windows, and the
 * dispatch of graph commands also live here.
 */
#include "graphs/run_commands.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/alerts.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "graphs/batch_runs.h"
#include "graphs/busy_scope.h"
#include "graphs/output_window.h"
#include "graphs/running.h"
#include "graphs/solver_commands.h"

namespace tolvane {

namespace {

// Caps how many displayable model variables a default window is given.
constexpr int max_default_vars = 8;

// A y variable with a negative symbol is not a model variable, so a window showing only such
// entries counts as showing none.
bool shows_model_variables(const OutputWindow& w) {
    const auto& v = w.get_yvars();
    return std::any_of(v.begin(), v.end(), [](const OutVar& o) { return o.id.sym >= 0; });
}

}  // namespace

bool prepare_run(TolvaneDoc& d, const ParmInfo* ivar) {
    model* m = d.get_model();
    if (m == nullptr) return false;
    if (ivar == nullptr) {
        // The first unlocked, non-pplot window showing model variables is used as it is; failing
        // that, the first non-pplot window is remembered with whether it shows only datasets.
        OutputWindow* usable = nullptr;
        OutputWindow* remembered = nullptr;
        bool datasets_only = false;
        for (OutputWindow* w : d.graph_windows()) {
            if (w->is_pplot()) continue;
            const bool model_vars = shows_model_variables(*w);
            if (!w->is_lock() && model_vars) {
                usable = w;
                break;
            }
            if (remembered == nullptr) {
                remembered = w;
                datasets_only = !model_vars;
            }
        }
        if (usable == nullptr) {
            OutputWindow* use = nullptr;
            // With no window, or a first window showing only datasets, the first displayable
            // variables from model::nsys on are added, after the window's own entries; a locked
            // window is cloned before it changes.
            if (remembered == nullptr || datasets_only) {
                std::vector<OutVar> vars;
                for (int i = model::nsys;
                     i < m->nsym() && static_cast<int>(vars.size()) < max_default_vars; ++i) {
                    const symbol& s = m->isym(i);
                    if (s.is_variable() && s.is_display()) vars.emplace_back(VarID(i, vc_value));
                }
                if (vars.empty()) {
                    error_msg("Cannot run model because no variables have been defined");
                    return false;
                }
                if (remembered != nullptr) {
                    const std::vector<OutVar>& own = remembered->get_yvars();
                    vars.insert(vars.begin(), own.begin(), own.end());
                    use = remembered->is_lock() ? remembered->clone(true) : remembered;
                } else {
                    use = new_output_window(d);
                    if (use != nullptr) use->Select();
                }
                if (use == nullptr) return false;
                use->set_yvars(vars);
                use->rebuild();
                d.SetModified(true);
            } else {
                // Here the remembered window shows model variables but is locked, so an unlocked
                // clone takes the run.
                use = remembered->clone(true);
                if (use == nullptr) return false;
            }
            d.front_graph(use);
        }
    }

    m->clear_results();
    std::map<int, int>& kinds = d.get_kinds();
    kinds.clear();
    const int n = m->nsym();
    if (ivar == nullptr) {
        // The time symbol is stored when imeth_var holds for the method or get_udt is set; the
        // trigger symbol is stored when its index is in range.
        if (imeth_var(m->get_imethod()) || m->get_udt()) m->isym(model::TIME).set_result();
        const int itrigger = d.get_itrigger();
        if (itrigger >= 0 && itrigger < n) m->isym(itrigger).set_result();
    }
    for (OutputWindow* w : d.graph_windows()) {
        const bool match = ivar == nullptr ? !w->is_pplot() : w->get_ivar() == ivar;
        if (!match || w->is_lock()) continue;
        const int x = w->get_xvar();
        // For runs over time the x variable is stored unless it is time, which is handled above.
        if (ivar == nullptr && x >= 0 && x != model::TIME && x < n) m->isym(x).set_result();
        for (const OutVar& v : w->get_yvars()) {
            if (v.id.sym < 0 || v.id.sym >= n) continue;
            m->isym(v.id.sym).set_result();
            // Each symbol gets one bit per kind it is shown in, besides the plain value; for
            // example kinds 1 and 2 give 2 | 4 = 6.
            if (v.id.kind != vc_value) kinds[v.id.sym] |= 1 << v.id.kind;
        }
    }
    return true;
}

void do_single(TolvaneDoc& d) {
    if (d.is_busy()) return;
    if (!d.recompile(true, true)) return;
    if (!prepare_run(d, nullptr)) return;
    RCPtr<RunInfo> run;
    {
        BusyScope busy(d);
        Running* dialog = Running::Create(&d, 1, true);
        bool retry = false;
        // run_model sets retry when the run must be repeated; the dialog resets its count each
        // time. The busy scope and dialog end before the run is saved.
        run = d.run_model(&retry);
        while (retry) {
            if (dialog != nullptr) dialog->restart();
            run = d.run_model(&retry);
        }
        if (dialog != nullptr) dialog->DoClose();
    }
    if (run) save_run(d, run, false, true);
}

int calc_irun(const TolvaneDoc& d, int xsym, bool append) {
    int n = 0;
    // The largest number any window proposes; 0 when there are no windows.
    for (const OutputWindow* w : d.graph_windows()) n = std::max(n, w->calc_irun(xsym, append));
    return n;
}

void save_run(TolvaneDoc& d, const RCPtr<RunInfo>& run, bool append, bool front) {
    if (!run) return;
    // An irun of 0 means the run has no number yet.
    if (run->irun == 0) run->irun = calc_irun(d, run->xsym, append);
    std::vector<OutputWindow*> took;
    const std::vector<OutputWindow*> windows = d.graph_windows();
    for (OutputWindow* w : windows)
        if (w->save_run(run, append, front)) took.push_back(w);
    // The windows that took the run come to the front together, the first of them in front, with
    // what a search that ended left open in front of it.
    if (!front || took.empty()) return;
    // Selecting in reverse order leaves the first window that took the run in front: for A, B, C
    // the order is C, B, A.
    for (auto it = took.rbegin(); it != took.rend(); ++it) (*it)->Select();
    Running::keep_finished_over(d, *took.front());
}

void discard_runs(TolvaneDoc& d, OutputWindow& w, bool all) {
    if (w.is_lock()) {
        const std::string q = std::string("This window is locked.  Discard ") +
                              (all ? "all runs" : "last run") + " anyway?";
        if (!ask_ok_cancel(q)) return;
    }
    const std::vector<OutputWindow*> windows = d.graph_windows();
    // Other windows drop the run only when unlocked; w itself drops it even when locked, once the
    // user agrees.
    for (OutputWindow* o : windows)
        if (o != &w && !o->is_lock()) o->discard_runs(w, all);
    w.discard_runs(w, all);
    d.SetModified(true);
}

OutputWindow* new_output_window(TolvaneDoc& d) {
    return dynamic_cast<OutputWindow*>(ui::MakeWindowFromLayout(kGraphWindowLayout, &d));
}

namespace {

// Stacks the graph windows from the desktop's top-left corner, the most recently active in front.
void stack_output(TolvaneDoc& d) {
    const std::vector<OutputWindow*> ws = d.graph_windows();
    const int n = static_cast<int>(ws.size());
    if (n == 0) return;
    const gfx::Rect size = OutputWindow::DefaultBounds(0);
    // The rectangle starts at 20n and moves back 20 per window: for n = 3 the places are (40,40),
    // (20,20), (0,0). Each window is 60 pixels taller than the default bounds.
    gfx::Rect r = gfx::Rect::FromSize(20 * n, 20 * n, size.width(), size.height() + 60);
    std::vector<gfx::Rect> places;
    for (int i = 0; i < n; ++i) {
        r = r.offset(-20, -20);
        places.push_back(r);
    }
    // Selecting from the last window to the first leaves window 0 in front.
    for (int i = n - 1; i >= 0; --i) {
        ws[static_cast<size_t>(i)]->SetBounds(places[static_cast<size_t>(i)]);
        ws[static_cast<size_t>(i)]->Select();
    }
}

// Tiles the graph windows over the desktop, about as many columns as rows.
void tile_output(TolvaneDoc& d) {
    const std::vector<OutputWindow*> ws = d.graph_windows();
    const int n = static_cast<int>(ws.size());
    if (n == 0) return;
    const gfx::Rect desk = ui::DesktopBounds();
    // Columns are the rounded square root and rows are rounded up: 5 windows give 2 columns and 3
    // rows.
    const int cols = std::max(1, static_cast<int>(std::lround(std::sqrt(static_cast<double>(n)))));
    const int rows = (n + cols - 1) / cols;
    const int cw = desk.width() / cols, ch = desk.height() / rows;
    std::vector<gfx::Rect> places;
    int x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        // cw is the desk width divided by cols, so a row wraps after exactly cols windows.
        if (x + cw > desk.width()) {
            x = 0;
            y += ch;
        }
        places.push_back(gfx::Rect::FromSize(x, y, cw, ch));
        x += cw;
    }
    for (int i = n - 1; i >= 0; --i) {
        ws[static_cast<size_t>(i)]->SetBounds(places[static_cast<size_t>(i)]);
        ws[static_cast<size_t>(i)]->Select();
    }
}

}  // namespace

bool obey_graph_command(TolvaneDoc& d, ui::CommandT c) {
    switch (c) {
    case cmd::Run: do_single(d); return true;
    case cmd::CurveFit: do_curve_fit(d); return true;
    case cmd::Optimize: do_optimize(d); return true;
    case cmd::BoundaryValue: do_boundary_value(d); return true;
    case cmd::NewGraph: {
        // A failed recompile still returns true, because the command belongs here.
        if (!d.recompile(false, false)) return true;
        if (OutputWindow* w = new_output_window(d)) w->Select();
        d.SetModified(true);
        return true;
    }
    case cmd::StackWindows: stack_output(d); return true;
    case cmd::TileWindows: tile_output(d); return true;
    default: return obey_batch_command(d, c);
    }
}

}  // namespace tolvane
