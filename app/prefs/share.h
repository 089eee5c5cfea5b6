// Where the program finds what ships with it: the model folders "Examples", "How Do I" and
// "User Library", and later help text and icons.
#pragma once

#include <filesystem>
#include <string>

namespace tolvane {

// The shared folder: $TOLVANE_SHARE_DIR when set, else "share/tolvane" beside the program's folder
// (<prefix>/bin/tolvane finds <prefix>/share/tolvane; in a build tree <build>/program/tolvane finds
// <build>/share/tolvane, where the build puts the example models it makes). Empty when none
// exists.
std::filesystem::path share_folder();

// A folder inside the shared folder; empty when it does not exist.
std::filesystem::path share_subfolder(const std::string& name);

// The private per-user folder for working files ($XDG_CACHE_HOME/tolvane, else ~/.cache/tolvane),
// made with mode 0700 when missing.
std::filesystem::path work_folder();

}  // namespace tolvane
