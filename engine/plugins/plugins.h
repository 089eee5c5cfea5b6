// Loading plug-ins: shared objects that add built-in functions and integration methods.
//
// A plug-in exports its records as data symbols (engine/plugin.h): plugin_func_list with its
// int32 length plugin_func_count, and plugin_imeth_list with plugin_imeth_count. Each pair is
// optional. A pair whose symbols are bad (one without its partner, code rather than data, a count
// that its list cannot hold) is skipped and the other pair is still taken; a plug-in left without
// a good pair is refused. The records of the pairs taken are checked before anything is added:
// when one of them is a record the engine would refuse, or the file cannot be loaded, the plug-in
// is reported, unloaded, and nothing of it is added. A plug-in that is taken stays loaded until
// the program ends.
//
// Plug-ins are loaded during start-up, before any model is built; the engine's tables are not
// locked. Integration methods may call the helper functions of engine/imc.h, which the program
// exports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::plugins {

// What loading one file gave.
struct load_result {
    bool loaded = false;  // the plug-in was taken
    int functions = 0;    // built-in functions added
    int methods = 0;      // integration methods added
    std::string message;  // for the user: why it was refused, or which pair was skipped
};

// Loads one plug-in file.
load_result load_plugin(const std::filesystem::path& file);

// Loads every plug-in of a folder: the regular files whose names end in ".so", in name order.
// Returns the messages of those refused or taken without a pair (none when the folder does not
// exist).
std::vector<std::string> load_plugins(const std::filesystem::path& folder);

}  // namespace tolvane::plugins
