// The model-state string: "@" followed by a root tagged stream (positions count the "@"), which
// keeps what belongs to a compiled model besides its text: the integration method, the changed
// parameters, and the settings of the tools (sliders, batch series, fit, optimisation, boundary
// value, sensitivity, graph windows). This release reads and writes the method and the
// parameters; every other item is carried through unchanged for the tools that own it.
#pragma once

#include "app/storage/stored_item.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

struct ModelState {
    std::optional<std::string> method;                       // item 12
    std::vector<std::pair<std::string, double>> parameters;  // item 1: name, value
    std::vector<StoredItem> other;                           // the tools' items, as stored
};

// Reads a state string; "" gives an empty state. Damaged strings throw the stream errors.
ModelState decode_model_state(const std::string& s);
// Writes the items in their order (12, 1, 16, 5, 4, 3, 6, 18, 19, 7, 17, 9, 20, 21, 22, 13, 14,
// 15, 10, 11, then any others); items that are always written get their defaults when the state
// has none.
std::string encode_model_state(const ModelState& m);

}  // namespace tolvane
