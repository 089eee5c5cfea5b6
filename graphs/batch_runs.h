// The tools that run the model several times: batch runs over a series of parameter values
// (every run, or their mean and standard deviation), the parameter plot, sensitivity runs and the
// step-size check. Each gives the parameters it changes their values back, except a DT or
// TOLERANCE change the user accepted after a floating-point failure. The document's members of the
// same names come here through its graph host; the graph windows call these directly.
#pragma once

#include "app/documents/document.h"

namespace tolvane {

// The batch over the current series in the current mode.
void do_multiple_runs(TolvaneDoc& d);
// Every run of the series, each shown as it finishes and labelled with the parameter's value.
void do_separate(TolvaneDoc& d, const MRunParm& s);
// The pointwise mean of the series' runs, with sd also the mean minus and plus one standard
// deviation.
void do_mean(TolvaneDoc& d, const MRunParm& s, bool sd);
// One run per value of p's series, reduced to a row of statistics, plotted against p.
void do_parameter_plot(TolvaneDoc& d, const ParmInfo* p);
// For each sensitivity parameter, the change of every stored value per unit change of it.
void do_sensitivity(TolvaneDoc& d);
// A run at the current DT (or TOLERANCE) and one at a tenth of it, with the report of their
// differences.
void do_check_dt(TolvaneDoc& d);

// The document commands of these tools (Batch Runs, Repeat Batch, Parameter Plot, Sensitivity,
// Check DT), each after the recompile gate: true when c was one of them.
bool obey_batch_command(TolvaneDoc& d, ui::CommandT c);

}  // namespace tolvane
