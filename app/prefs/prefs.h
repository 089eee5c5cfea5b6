// The program's preferences: the one record Prefs, loaded at start-up from the configuration
// folder and saved when the program ends.
#pragma once

#include <filesystem>

#include "storage/prefs_record.h"

namespace tolvane {

extern PREFS Prefs;

// $XDG_CONFIG_HOME, or ~/.config when it is not set (an absolute path is required, as the XDG
// rules say); the preference files live directly in it.
std::filesystem::path prefs_folder();

// Loads Prefs from the folder. A damaged file is replaced at once by a complete one that holds the
// values read before the damage and the defaults for the rest; a file that cannot be opened is
// reported as "Error loading preferences" with the reason and the defaults stay.
void load_prefs(const std::filesystem::path& folder);
// Saves Prefs; a failure is reported as "Error saving preferences" with the reason.
void save_prefs(const std::filesystem::path& folder);

}  // namespace tolvane
