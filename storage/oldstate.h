// The saved state of model files of older releases (the 'STAT' resource, versions 4 to 10) and its
// conversion into a current model-state string.
//
// The resource is big-endian. Lists are {count, offset} pairs of unsigned 16-bit fields naming
// fixed-size records from the start of the resource; strings live in one table of length-prefixed
// strings. Validation shortens every list that does not fit the resource; the upgrade rewrites an
// older version step by step into version 10, appending new data at the end (so every offset must
// still fit 16 bits); the conversion then writes the model-state string: "@" followed by a root
// tagged stream whose positions count the "@".
#pragma once

#include "storage/qdtypes.h"

#include <functional>
#include <optional>
#include <string>

namespace tolvane {

struct ConvertedState {
    Rect equations_bounds;
    // The rest is present only when the resource carries a state (flag 1).
    std::optional<Rect> parameters_bounds;
    std::string state;  // the model-state string, "" without a state
    bool parameters_open = false;
};

// Turns a stored window rectangle into the bounds a window gets on this screen (the document
// passes a placement through a window of its own); none keeps the rectangle as stored.
using WindowPlacement = std::function<Rect(const Rect&)>;

// Shortens lists and the string table to what the resource holds; false when even the header
// fields it needs are missing.
bool state_validate(std::string& res);
// Upgrades a validated resource to version 10; false for versions outside 4 to 10, damaged
// records, or offsets that no longer fit 16 bits.
bool state_update(std::string& res);
// String n of the table, or none.
std::optional<std::string> string_lookup(const std::string& res, int n);

// Validates, upgrades and converts; none when the resource is invalid or cannot be upgraded.
std::optional<ConvertedState> oldstate_convert(std::string res, const WindowPlacement& place = {});

}  // namespace tolvane
