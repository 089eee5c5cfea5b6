// Replacing a file without ever losing it: the new contents go to a temporary file in the same
// folder, which is flushed to the disk and then renamed over the target. A failure at any step
// removes the temporary file and leaves the target as it was.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tolvane::files {

// Writes bytes to `target` through a temporary file and a rename. An existing target keeps its
// permission bits (and a symbolic link keeps pointing at the file it names, which is the one
// replaced); a new file gets 0666 less the process's umask. A target that may not be written (no
// write permission, all its write bits cleared, a read-only file system) is refused with EACCES or
// the system's code, although the rename alone would replace it. Failures throw std::system_error
// with the system's error code.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvane::files
