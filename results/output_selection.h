// Which graph window shows a given set of results (after an import, a fit or a boundary-value
// solve): the document asks, then makes the window show them.
#pragma once

#include <vector>

#include "results/runinfo.h"

namespace tolvane {

// A graph window as the choice sees it, in the document's list order (most recently active
// first).
struct OutputWindowView {
    bool eligible = false;     // plots against time (no x parameter) and is not locked
    std::vector<VarID> shown;  // its y variables
};

struct OutputSelection {
    int window = -1;         // index of the chosen window; -1: a new graph window
    std::vector<VarID> add;  // the ids the window does not show yet, in the order asked, once each
};

// Among the eligible windows, the first that shows the most of `ids` (the search stops at the first
// that shows them all); a new window when none is eligible.
OutputSelection choose_output_window(const std::vector<OutputWindowView>& windows,
                                     const std::vector<VarID>& ids);

}  // namespace tolvane
