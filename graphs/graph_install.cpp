/*
 * Implements the graph host, one object that forwards each document-level request to the graph
 * window code or to the run and batch functions. It also installs the layouts, alerts and format
 * lists those windows need. install_graph_windows keeps the host in a function-local static, so
 * every caller gets the same object, and it registers everything only on its first call. Most host
 * methods are one-line forwards; those that loop walk the document's list of graph windows.
 */
#include "graphs/graph_install.h"

#include <algorithm>

#include "app/dialogs/alerts.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "platform/ui/layout.h"
#include "graphs/axis_settings.h"
#include "graphs/batch_dialogs.h"
#include "graphs/batch_runs.h"
#include "graphs/choose_data.h"
#include "graphs/output_state.h"
#include "graphs/output_window.h"
#include "graphs/run_commands.h"
#include "graphs/running.h"
#include "graphs/solver_dialogs.h"
#include "graphs/table_view.h"

namespace tolvane {

namespace {

// The graph windows as the documents' host: the run commands are in run_commands.cpp, the tools
// that run the model several times in batch_runs.cpp, the saved state in output_state.cpp.
class GraphWindows final : public GraphHost {
public:
    bool obey_command(TolvaneDoc& d, ui::CommandT c) override { return obey_graph_command(d, c); }

    // Yields null when the pane is not an output window, so callers can pass any window pane and
    // test the result.
    OutputWindow* graph_of(ui::WindowPane* w) override { return dynamic_cast<OutputWindow*>(w); }
    bool confirm_close(OutputWindow& w) override { return w.confirm_close(); }
    // True as soon as one graph window of the document holds a run; false when the document has no
    // graph windows.
    bool runs_exist(const TolvaneDoc& d) override {
        const std::vector<OutputWindow*>& ws = d.graph_windows();
        return std::any_of(ws.begin(), ws.end(),
                           [](const OutputWindow* w) { return w->runs_exist(); });
    }
    void style_changed(TolvaneDoc& d) override {
        // Every window gets the full redraw (argument true), the same call the view-changing
        // buttons use.
        for (OutputWindow* w : d.graph_windows()) w->redraw_output_window(true);
    }
    // A locked window keeps its runs: locking is how a user keeps a graph while the model changes.
    void model_replaced(TolvaneDoc& d) override {
        // The loop walks a copy of the list, so it does not rely on the document's list staying
        // unchanged while windows clear their runs. Overlay windows keep their runs as well.
        const std::vector<OutputWindow*> ws = d.graph_windows();
        for (OutputWindow* w : ws)
            if (!w->is_overlay() && !w->is_lock()) w->clear_runs();
    }
    std::vector<GraphWindowState> save_graphs(TolvaneDoc& d) override {
        return save_output_windows(d);
    }
    void restore_graphs(TolvaneDoc& d, const std::vector<GraphWindowState>& entries) override {
        restore_output_windows(d, entries);
    }
    void dataset_changed(TolvaneDoc& d, int id) override { update_output_datasets(d, id); }
    void select_output(TolvaneDoc& d, const std::vector<VarID>& ids) override {
        select_output_window(d, ids);
    }

    // The run and tool functions bear these members' names: they are called by their full names.
    bool prepare_run(TolvaneDoc& d, const ParmInfo* ivar) override {
        return tolvane::prepare_run(d, ivar);
    }
    void do_single(TolvaneDoc& d) override { tolvane::do_single(d); }
    void save_run(TolvaneDoc& d, const RCPtr<RunInfo>& run, bool append, bool front) override {
        tolvane::save_run(d, run, append, front);
    }
    int calc_irun(const TolvaneDoc& d, int xsym, bool append) override {
        return tolvane::calc_irun(d, xsym, append);
    }
    void discard_runs(TolvaneDoc& d, OutputWindow& w, bool all) override {
        tolvane::discard_runs(d, w, all);
    }
    OutputWindow* new_output_window(TolvaneDoc& d) override {
        return tolvane::new_output_window(d);
    }
    void do_multiple_runs(TolvaneDoc& d) override { tolvane::do_multiple_runs(d); }
    void do_separate(TolvaneDoc& d, const MRunParm& s) override { tolvane::do_separate(d, s); }
    void do_mean(TolvaneDoc& d, const MRunParm& s, bool sd) override { tolvane::do_mean(d, s, sd); }
    void do_parameter_plot(TolvaneDoc& d, const ParmInfo* p) override {
        tolvane::do_parameter_plot(d, p);
    }
    void do_sensitivity(TolvaneDoc& d) override { tolvane::do_sensitivity(d); }
    void do_check_dt(TolvaneDoc& d) override { tolvane::do_check_dt(d); }
};

}  // namespace

GraphHost& install_graph_windows() {
    static GraphWindows host;
    static bool done = false;
    // Later calls return the same host without registering the layouts, alerts and lists a second
    // time.
    if (done) return host;
    done = true;

    // The factory builds a graph window only when the superior commander is a TolvaneDoc, and
    // yields null for any other commander. The number of graph windows the document already has
    // sets the default bounds, so the first window gets DefaultBounds(0).
    ui::RegisterWindowLayout(kGraphWindowLayout, [](ui::Commander* super) -> ui::WindowPane* {
        auto* doc = dynamic_cast<TolvaneDoc*>(super);
        if (doc == nullptr) return nullptr;
        return new OutputWindow(
            *doc, OutputWindow::DefaultBounds(static_cast<int>(doc->graph_windows().size())));
    });
    register_solver_layouts();
    register_choose_data_layout();
    register_axis_layouts();
    register_running_layout();
    register_batch_layouts();
    register_alert_layout(kConfirmCloseGraph, {{"Close", msg::OK}, {"Cancel", msg::Cancel, true}});
    set_string_list(kTableFormats,
                    {"TEXTTab-separated text (*.txt)", "CSV Comma-separated text (*.csv)"});
    // The first four characters of each entry are the format's type code, and the rest is the
    // label the user sees; save_graph compares the chosen type with FourCC("PNGf") to choose
    // between PNG and picture output.
    set_string_list(kGraphFormats, {"PICTPicture (*.pict)", "PNGfPNG image (*.png)"});
    return host;
}

}  // namespace tolvane
