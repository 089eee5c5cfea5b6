// The document's curve-fit, optimise and boundary-value commands: the dialog, then the search with
// its progress dialog, then (for a fit or a boundary-value solve that succeeded) the solved
// variables shown in a graph window and one run.
#pragma once

#include <vector>

#include "storage/settings_records.h"
#include "results/runinfo.h"

namespace tolvane {

class TolvaneDoc;

void do_curve_fit(TolvaneDoc& doc);
void do_optimize(TolvaneDoc& doc);
void do_boundary_value(TolvaneDoc& doc);

// What a successful fit shows: every fitted variable and dataset once, in ascending id order (the
// datasets, with negative ids, first).
std::vector<VarID> fit_output(const CurveFitInfo& info);

}  // namespace tolvane
