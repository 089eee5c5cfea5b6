// Puts the graph windows and the run commands in place: their window and dialog layouts, alerts
// and message texts, and the graph host through which the model document reaches them. The
// program calls install_graph_windows once at start-up, before any document is made; tests do
// the same.
#pragma once

#include <cstdint>
#include <string>

#include "app/documents/graph_host.h"

namespace tolvane {

// Alerts after a run that ended with a floating-point exception.
constexpr int16_t kAlertHalveDT = 164;        // Halve DT (900), Cancel (901)
constexpr int16_t kAlertFloatingPoint = 165;  // OK (900)
constexpr int16_t kAlertTolerance = 171;      // Divide TOLERANCE by 10 (900), Cancel (901)

namespace graph_text {
extern const std::string floating_point;
extern const std::string retry_dt;
extern const std::string retry_tolerance;
}  // namespace graph_text

void install_graph_windows();

// The graph windows as the document's host. The run commands are in run_commands.cpp, the tools
// that run the model several times in batch_runs.cpp.
class GraphWindows final : public GraphHost {
public:
    // The document commands that belong to the graphs (Run, New Graph, Stack, Tile, the solvers
    // and the batch tools).
    bool obey_command(TolvaneDoc& d, ui::CommandT c, void* param) override;

    OutputWindow* graph_of(ui::WindowPane* w) override;
    bool holds_runs(const OutputWindow& w) override;
    bool confirm_close(OutputWindow& w) override;
    void redraw(OutputWindow& w) override;
    // A locked window keeps its runs: locking is how a user keeps a graph while the model changes.
    void model_replaced(TolvaneDoc& d) override;
    std::vector<GraphWindowState> save_graphs(TolvaneDoc& d) override;
    void restore_graphs(TolvaneDoc& d, const std::vector<GraphWindowState>& entries) override;
    void dataset_changed(TolvaneDoc& d, int id) override;
    void select_output(TolvaneDoc& d, const std::vector<VarID>& ids) override;

    bool prepare_run(TolvaneDoc& d, const ParmInfo* ivar) override;
    void do_single(TolvaneDoc& d) override;
    RCPtr<RunInfo> run_model(TolvaneDoc& d, bool* retry) override;
    void save_run(TolvaneDoc& d, const RCPtr<RunInfo>& run, bool append, bool front) override;
    int calc_irun(const TolvaneDoc& d, int xsym, bool append) override;
    void discard_runs(TolvaneDoc& d, OutputWindow& w, bool all) override;
    OutputWindow* new_output_window(TolvaneDoc& d) override;
    void do_multiple_runs(TolvaneDoc& d) override;
    void do_separate(TolvaneDoc& d, const MRunParm& s) override;
    void do_mean(TolvaneDoc& d, const MRunParm& s, bool sd) override;
    void do_parameter_plot(TolvaneDoc& d, const ParmInfo* p) override;
    void do_sensitivity(TolvaneDoc& d) override;
    void do_check_dt(TolvaneDoc& d) override;

private:
    // The document commands of the tools that run the model several times (batch runs, repeat
    // batch, parameter plot, sensitivity, check DT): true when c was one of them.
    bool obey_batch_command(TolvaneDoc& d, ui::CommandT c);
};

}  // namespace tolvane
