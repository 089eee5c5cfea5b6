// The document's graph windows in its saved state, and the document operations that change what
// graph windows show: the entry points that install_graph_windows gives the document.
#pragma once

#include <vector>

#include "storage/model_state.h"
#include "results/runinfo.h"

namespace tolvane {

class TolvaneDoc;

// One entry per graph window in the document's list order: its bounds, x parameter, lock and
// overlay flags and its own state.
std::vector<GraphWindowState> save_output_windows(TolvaneDoc& d);

// Walks the open graph windows in list order alongside the entries: each window item of an entry
// restores into the next open window, or into a new one placed at the entry's bounds. New windows
// are shown with the first in front. A stream error stops the walk and propagates, after the
// windows made so far are shown.
void restore_output_windows(TolvaneDoc& d, const std::vector<GraphWindowState>& entries);

// Every graph window that shows dataset id follows its change or removal.
void update_output_datasets(TolvaneDoc& d, int id);

// The graph window that shows ids: among the unlocked windows over TIME without an x parameter,
// the first (in list order) that shows the most of them; a new one when there is none. It gets
// the ids it lacks as new visible variables on the left axis and comes to the front.
void select_output_window(TolvaneDoc& d, const std::vector<VarID>& ids);

}  // namespace tolvane
