/*
 * Finds the shared data folder from an environment override or from where the running program
 * lies, looks up named folders inside it, and makes the per-user working folder on demand.
 */
#include "app/prefs/share.h"

#include <cstdlib>

#include "app/dialogs/folders.h"

namespace tolvane {

namespace fs = std::filesystem;

fs::path share_folder() {
    std::error_code ec;
    // A set override that is not a directory gives an empty path; the program's own location is
    // not tried then.
    if (const char* env = std::getenv("TOLVANE_SHARE_DIR"); env != nullptr && env[0] != 0)
        return fs::is_directory(env, ec) ? fs::path(env) : fs::path();
    // The program's path comes from /proc/self/exe; if that link cannot be read the result is
    // empty.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path share = exe.parent_path().parent_path() / "share" / "tolvane";
    return fs::is_directory(share, ec) ? share : fs::path();
}

fs::path share_subfolder(const std::string& name) {
    const fs::path s = share_folder();
    return s.empty() ? fs::path() : find_folder(s, name);
}

fs::path work_folder() {
    fs::path base;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/')
        base = c;
    else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != 0)
        base = fs::path(h) / ".cache";
    else
        base = "/tmp";
    const fs::path w = base / "tolvane";
    std::error_code ec;
    // Mode 0700 is applied only when the folder is new, and errors from making it are ignored, so
    // the path is returned even if it could not be made.
    if (!fs::exists(w, ec)) {
        fs::create_directories(w, ec);
        fs::permissions(w, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return w;
}

}  // namespace tolvane
