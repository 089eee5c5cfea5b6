// A private folder through which this program and a peer on the same machine exchange files. The
// folder is the user's own with mode 0700 and is used through a descriptor of its own, so a link
// put in its place later changes nothing. Files are written through a temporary file renamed into
// place (a reader never sees half a file, and a link in the file's place is replaced, not
// followed), read without following links or blocking on special files, and removed only when
// they are regular files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/net/descriptor.h"

namespace tolvane::net {

class ExchangeFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExchangeFolder {
public:
    // Opens the folder, making it (and missing parents) when needed. It must be a folder, not a
    // link, owned by this user; its mode becomes 0700. Throws ExchangeFolderError with the reason.
    // path() is the folder made absolute and normal.
    explicit ExchangeFolder(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return path_; }

    // Writes the file. On failure nothing is left behind, an existing file of that name is
    // unchanged, and `why` gets the reason.
    bool Write(const std::string& name, std::string_view bytes, std::string* why = nullptr);
    // Reads the file (a regular file of at most maxBytes) and removes it.
    std::optional<std::string> Take(const std::string& name, std::size_t maxBytes,
                                    std::string* why = nullptr);
    // Removes the file when it is a regular file; true when it did.
    bool RemoveRegular(const std::string& name);

private:
    std::filesystem::path path_;
    UniqueFd dir_;
    unsigned serial_ = 0;
};

// This running copy's own folder of exchanged files inside a parent folder that every copy of the
// program shares. The folder is private (0700) from the start and marked in use by a lock that the
// copy holds on a file inside it for as long as it runs; the system lets the lock go when the copy
// ends, however it ends. Making one first removes the folders whose lock nobody holds: those of
// copies that no longer run (a process number would not tell, since numbers are reused). Nothing
// else in the parent is touched. Copies make and remove folders one at a time, under a lock on
// the parent; where the file system has no locks, no folder is removed.
class CopyFolder {
public:
    // Makes the parent (private) when needed, removes the folders of copies that no longer run and
    // makes this copy's. Throws ExchangeFolderError with the reason.
    explicit CopyFolder(const std::filesystem::path& parent);
    ~CopyFolder();  // removes the folder with everything in it
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    UniqueFd lock_;
};

}  // namespace tolvane::net
