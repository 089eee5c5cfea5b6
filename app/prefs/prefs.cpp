#include "app/prefs/prefs.h"

#include <cstdlib>
#include <ios>

#include "app/dialogs/errors.h"

namespace tolvane {

PREFS Prefs;

std::filesystem::path prefs_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && home[0] != 0 ? home : "/tmp") / ".config";
}

void load_prefs(const std::filesystem::path& folder) {
    try {
        Prefs.load(folder);
    } catch (const std::ios_base::failure&) {
        // A stream cut short (the stream library's failure is also a system error).
        save_prefs(folder);
    } catch (const std::system_error& e) {
        error_msg("Error loading preferences", e);
    } catch (const std::exception&) {
        // A damaged stream: keep what was read and replace the file at once.
        save_prefs(folder);
    }
}

void save_prefs(const std::filesystem::path& folder) {
    try {
        Prefs.save(folder);
    } catch (const std::exception& e) {
        error_msg("Error saving preferences", e);
    }
}

}  // namespace tolvane
