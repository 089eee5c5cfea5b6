#include "graphs/graph_install.h"

#include "app/dialogs/alerts.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "platform/ui/layout.h"
#include "graphs/axis_settings.h"
#include "graphs/batch_dialogs.h"
#include "graphs/choose_data.h"
#include "graphs/output_state.h"
#include "graphs/output_window.h"
#include "graphs/running.h"
#include "graphs/solver_dialogs.h"
#include "graphs/table_view.h"

namespace tolvane {

namespace graph_text {
const std::string floating_point =
    "The run stopped because of a floating-point error (a division by zero, an overflow or an "
    "invalid operation).";
const std::string retry_dt = floating_point + " Halve DT and run again?";
const std::string retry_tolerance = floating_point + " Divide TOLERANCE by 10 and run again?";
}  // namespace graph_text

OutputWindow* GraphWindows::graph_of(ui::WindowPane* w) { return dynamic_cast<OutputWindow*>(w); }
bool GraphWindows::holds_runs(const OutputWindow& w) { return w.runs_exist(); }
bool GraphWindows::confirm_close(OutputWindow& w) { return w.confirm_close(); }
void GraphWindows::redraw(OutputWindow& w) { w.redraw_output_window(true); }

void GraphWindows::model_replaced(TolvaneDoc& d) {
    const std::vector<OutputWindow*> ws = d.graph_windows();
    for (OutputWindow* w : ws)
        if (!w->is_overlay() && !w->is_lock()) w->clear_runs();
}

std::vector<GraphWindowState> GraphWindows::save_graphs(TolvaneDoc& d) {
    return save_output_windows(d);
}
void GraphWindows::restore_graphs(TolvaneDoc& d, const std::vector<GraphWindowState>& entries) {
    restore_output_windows(d, entries);
}
void GraphWindows::dataset_changed(TolvaneDoc& d, int id) { update_output_datasets(d, id); }
void GraphWindows::select_output(TolvaneDoc& d, const std::vector<VarID>& ids) {
    select_output_window(d, ids);
}

void install_graph_windows() {
    static bool done = false;
    if (done) return;
    done = true;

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
    register_alert_layout(kAlertHalveDT, {{"Halve DT", msg::OK}, {"Cancel", msg::Cancel, true}});
    register_alert_layout(kAlertTolerance,
                          {{"Divide by 10", msg::OK}, {"Cancel", msg::Cancel, true}});
    register_alert_layout(kAlertFloatingPoint, {{"OK", msg::OK}});
    set_string_list(kTableFormats,
                    {"TEXTTab-separated text (*.txt)", "CSV Comma-separated text (*.csv)"});
    set_string_list(kGraphFormats, {"PICTPicture (*.pict)", "PNGfPNG image (*.png)"});

    static GraphWindows host;
    TolvaneDoc::set_graph_host(&host);
}

}  // namespace tolvane
