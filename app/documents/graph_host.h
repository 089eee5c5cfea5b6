// What the model document asks of its graph windows. They are built in the graphs library, on top
// of this one, which implements this interface; the application gives it to every document it
// makes (DocumentHosts). A document without one has no graph windows: its graph commands are not
// carried out and its run members do nothing. Every call is made on the main thread.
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

    // Carries out a document command that belongs to the graphs (Run, New Graph, Stack, Tile, the
    // solvers and the batch tools); false when the command is not one of them.
    virtual bool obey_command(TolvaneDoc& doc, ui::CommandT command) = 0;

    // The graph window that a window of the document is, or null.
    virtual OutputWindow* graph_of(ui::WindowPane* w) = 0;
    // The window's own question before it closes; false keeps it open.
    virtual bool confirm_close(OutputWindow& w) = 0;
    // True when one of the document's graph windows holds a run.
    virtual bool runs_exist(const TolvaneDoc& doc) = 0;
    // The document's text style changed: its graph windows draw again from their runs.
    virtual void style_changed(TolvaneDoc& doc) = 0;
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

    // The document's run and tool members of the same names, which it forwards here.
    virtual bool prepare_run(TolvaneDoc& doc, const ParmInfo* ivar) = 0;
    virtual void do_single(TolvaneDoc& doc) = 0;
    virtual void save_run(TolvaneDoc& doc, const RCPtr<RunInfo>& run, bool append, bool front) = 0;
    virtual int calc_irun(const TolvaneDoc& doc, int xsym, bool append) = 0;
    virtual void discard_runs(TolvaneDoc& doc, OutputWindow& w, bool all) = 0;
    virtual OutputWindow* new_output_window(TolvaneDoc& doc) = 0;
    virtual void do_multiple_runs(TolvaneDoc& doc) = 0;
    virtual void do_separate(TolvaneDoc& doc, const MRunParm& s) = 0;
    virtual void do_mean(TolvaneDoc& doc, const MRunParm& s, bool sd) = 0;
    virtual void do_parameter_plot(TolvaneDoc& doc, const ParmInfo* p) = 0;
    virtual void do_sensitivity(TolvaneDoc& doc) = 0;
    virtual void do_check_dt(TolvaneDoc& doc) = 0;
};

}  // namespace tolvane
