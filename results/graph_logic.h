// The parts of the graph and table windows that need no user interface: the texts built from run
// numbers and variable names, the quoting of table columns, and the mapping between an axis's
// values and pixels that zooming and the readout share.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// The run numbers of a window: "Run 3" for one run; for several "Runs " + the first number, then
// "-" when each number follows the one before, "," for exactly two runs that do not, "\xC9" (the
// ellipsis) for more than two that do not, then the last number. Empty for none.
std::string run_numbers_text(const std::vector<int>& irun);

// Appends names to a title, joined with ", ". When a name would make the title longer than 61
// characters, only its first (63 - current length) characters are added (after the separator),
// then the ellipsis, and no further names.
void append_cut_names(std::string& title, const std::vector<std::string>& names);

// A column name as written to a table file: with the comma separator a name that holds a comma, a
// double quote or a line end is quoted and its quotes doubled (so "A[2,1]" stays one column);
// with tabs, and names without those characters, it is written as it stands.
std::string table_field(const std::string& name, char separator);

// One axis between values and pixels: the pixel p_min shows the value min and p_max shows max
// (p_max may lie below p_min, as on a y axis); a logarithmic axis interpolates the logarithms.
struct AxisMapping {
    double min = 0, max = 1;
    int p_min = 0, p_max = 1;
    bool log = false;

    // The value at pixel p (any real pixel position).
    double value(double p) const;
    // The pixel position of value v (not rounded); NaN when v cannot be shown (not positive on a
    // logarithmic axis, or a degenerate axis).
    double pixel(double v) const;
};

// The limits a zoom band [p1, p2] (pixels, p1 the end nearer min) gives on an axis: false unless
// the new maximum lies above the new minimum.
bool magnify_limits(const AxisMapping& axis, int p1, int p2, double& new_min, double& new_max);

// The progress bar's value for runs_done whole runs and progress (0 to 1) of the next, at scale
// 1000 / n for n runs: round(scale x (runs_done + progress)) in the current rounding mode.
int progress_value(double scale, int runs_done, double progress);

}  // namespace tolvane
