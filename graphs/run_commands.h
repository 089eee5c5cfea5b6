// The document's run commands as the graph windows carry them out: choosing the graph window that
// shows a run and marking what the run stores, one run with its progress dialog, numbering a
// finished run and offering it to the graph windows, discarding runs, and making, stacking and
// tiling graph windows. The document's members of the same names come here through its graph
// host; the graph windows and tools call these directly.
#pragma once

#include "app/documents/document.h"

namespace tolvane {

class OutputWindow;

// Chooses the graph window for a run over time (ivar null) and marks the values the run stores;
// false when the run must not start.
bool prepare_run(TolvaneDoc& d, const ParmInfo* ivar);
// The Run command.
void do_single(TolvaneDoc& d);
// Numbers a finished run and offers it to every graph window; with front the windows that took
// it come to the front, in list order.
void save_run(TolvaneDoc& d, const RCPtr<RunInfo>& run, bool append, bool front);
// The number the next run would get: the largest any graph window proposes, 0 without one.
int calc_irun(const TolvaneDoc& d, int xsym, bool append);
// Discards the last run (or all runs) shown in w, from every unlocked window that shows it.
void discard_runs(TolvaneDoc& d, OutputWindow& w, bool all);
// A new graph window at the end of the document's list, not yet shown.
OutputWindow* new_output_window(TolvaneDoc& d);

// The document commands that belong to the graphs (Run, New Graph, Stack, Tile, the solvers and
// the batch tools); false when c is not one of them.
bool obey_graph_command(TolvaneDoc& d, ui::CommandT c);

}  // namespace tolvane
