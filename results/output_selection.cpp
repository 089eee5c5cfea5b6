/*
 * Chooses, among a document's graph windows, the one that already shows the most of a list of
 * result ids, and lists the ids that window still lacks.
 */
#include "results/output_selection.h"

#include <algorithm>

namespace tolvane {

namespace {

bool shows(const std::vector<VarID>& shown, const VarID& id) {
    return std::find(shown.begin(), shown.end(), id) != shown.end();
}

}  // namespace

OutputSelection choose_output_window(const std::vector<OutputWindowView>& windows,
                                     const std::vector<VarID>& ids) {
    OutputSelection out;
    // Starting below zero lets the first eligible window win even when it shows none of the ids;
    // the strict comparison keeps the earlier window on a tie.
    int best = -1;
    for (int w = 0; w < static_cast<int>(windows.size()); ++w) {
        const OutputWindowView& v = windows[static_cast<std::size_t>(w)];
        if (!v.eligible) continue;
        const int n = static_cast<int>(std::count_if(
            ids.begin(), ids.end(), [&](const VarID& i) { return shows(v.shown, i); }));
        if (n > best) {
            best = n;
            out.window = w;
        }
        if (n == static_cast<int>(ids.size())) break;
    }
    // Without a chosen window every id counts as unshown.
    const std::vector<VarID> none;
    const std::vector<VarID>& shown =
        out.window >= 0 ? windows[static_cast<std::size_t>(out.window)].shown : none;
    for (const VarID& i : ids)
        if (!shows(shown, i) && !shows(out.add, i)) out.add.push_back(i);
    return out;
}

}  // namespace tolvane
