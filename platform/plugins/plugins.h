// Loading plug-ins: shared objects that add built-in functions and integration methods.
//
// A plug-in exports its records as data symbols (engine/plugin.h): plugin_func_list with its
// int32 length plugin_func_count, and plugin_imeth_list with plugin_imeth_count. Each pair is
// optional, but a plug-in must export at least one whole pair. A plug-in is checked whole before
// anything of it is added: when it cannot be loaded, exports a symbol of a pair without its
// partner or as code rather than data, gives a count that its list cannot hold, or holds a record
// the engine would refuse, it is reported, unloaded, and nothing of it is added. A plug-in that
// is taken stays loaded until the program ends.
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
    bool loaded = false;   // the plug-in was taken
    int functions = 0;     // built-in functions added
    int methods = 0;       // integration methods added
    std::string message;   // why it was refused, for the user (empty when taken)
};

// Loads one plug-in file.
load_result load_plugin(const std::filesystem::path& file);

// Loads every plug-in of a folder: the regular files whose names end in ".so", in name order.
// Returns the messages of those refused (none when the folder does not exist).
std::vector<std::string> load_plugins(const std::filesystem::path& folder);

}  // namespace tolvane::plugins
