// The permission bits of a file system entry, as the tests of private folders check them.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace tolvane::testing {

// The mode bits (permissions, set-id and sticky) of p itself, a link not followed; 0 when p does
// not exist.
inline mode_t Mode(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace tolvane::testing
