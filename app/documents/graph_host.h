// What the model document needs from the graph windows: their commands, their questions before a
// window closes, their part of the saved state, and the runs, which end in them. The graph windows
// are built in the graphs library, on top of this one; it implements this interface and installs
// it once at start-up (TolvaneDoc::set_graph_host). Without it a document has no graph windows and
// its run commands do nothing. Every call is made on the main thread.
#pragma once

#include <vector>

#include "results/parameters.h"
#include "storage/model_state.h"
#include "engine/rcptr.h"
#include "platform/ui/commander.h"
#include "results/varname.h"

namespace tolvane {

class OutputWindow;
class RunInfo;
class TolvaneDoc;

namespace ui {
class WindowPane;
}

class GraphHost {
public:
    virtual ~GraphHost() = default;

    // Carries out a document command that belongs to the graphs (Run, New Graph, the batch tools);
    // false when the command is not one of them.
    virtual bool obey_command(TolvaneDoc& doc, ui::CommandT command, void* param) = 0;

    // The graph window that a window is, or null.
    virtual OutputWindow* graph_of(ui::WindowPane* w) = 0;
    virtual bool holds_runs(const OutputWindow& w) = 0;
    // The window's own question before it closes; false keeps it open.
    virtual bool confirm_close(OutputWindow& w) = 0;
    // Draws a window again from its runs (the document's text style changed).
    virtual void redraw(OutputWindow& w) = 0;

    // The compiled model is about to be replaced: windows not in overlay mode drop their runs.
    virtual void model_replaced(TolvaneDoc& doc) = 0;
    // The saved state's graph-window entries of the document's windows, in list order, and their
    // restoring into the open windows and new ones (names resolve against the compiled model).
    virtual std::vector<GraphWindowState> save_graphs(TolvaneDoc& doc) = 0;
    virtual void restore_graphs(TolvaneDoc& doc, const std::vector<GraphWindowState>& entries) = 0;
    // Dataset id changed or went: the windows that show it follow.
    virtual void dataset_changed(TolvaneDoc& doc, int id) = 0;
    // Makes a graph window show the given results (TolvaneDoc::select_output).
    virtual void select_output(TolvaneDoc& doc, const std::vector<VarID>& ids) = 0;

    // The document's run commands, as TolvaneDoc declares them.
    virtual bool prepare_run(TolvaneDoc& doc, const ParmInfo* ivar) = 0;
    virtual void do_single(TolvaneDoc& doc) = 0;
    virtual RCPtr<RunInfo> run_model(TolvaneDoc& doc, bool* retry) = 0;
    virtual void save_run(TolvaneDoc& doc, const RCPtr<RunInfo>& run, bool append, bool front) = 0;
    virtual int calc_irun(const TolvaneDoc& doc, int xsym, bool append) = 0;
    virtual void discard_runs(TolvaneDoc& doc, OutputWindow& w, bool all) = 0;
    virtual OutputWindow* new_output_window(TolvaneDoc& doc) = 0;
    // The tools that run the model several times.
    virtual void do_multiple_runs(TolvaneDoc& doc) = 0;
    virtual void do_separate(TolvaneDoc& doc, const MRunParm& s) = 0;
    virtual void do_mean(TolvaneDoc& doc, const MRunParm& s, bool sd) = 0;
    virtual void do_parameter_plot(TolvaneDoc& doc, const ParmInfo* p) = 0;
    virtual void do_sensitivity(TolvaneDoc& doc) = 0;
    virtual void do_check_dt(TolvaneDoc& doc) = 0;
};

}  // namespace tolvane
