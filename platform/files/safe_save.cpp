/*
 * Replaces a file through a uniquely named temporary in the same folder. It checks writability,
 * creates the temporary exclusively, writes it, sets its permissions, syncs and closes it, renames
 * it over the target and syncs the folder. Until renamed is set, TempFile's destructor closes and
 * unlinks the temporary on every exit, so a throw at any step leaves the target as it was.
 */
#include "platform/files/safe_save.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::files {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor and removes the temporary file unless the rename has happened.
struct TempFile {
    int fd = -1;
    std::string path;
    bool renamed = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!renamed && !path.empty()) ::unlink(path.c_str());
    }
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the loop writes the rest, retrying after
        // EINTR.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

mode_t current_umask() {
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

void replace_file(const std::filesystem::path& target_in, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = target_in;
    // A symbolic link is resolved so the rename replaces the file it names, not the link; if
    // resolution fails, the link path itself is used.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // Keeps every permission bit, setuid, setgid and sticky included; a new file gets 0666 less
    // the umask, so 0644 under umask 022.
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    // A read-only file stays as it is. The superuser passes the system's check, but not a file
    // whose write bits are all cleared.
    if (exists && S_ISREG(st.st_mode)) {
        // Only regular files are checked here; any other existing target goes on to the rename.
        if (::access(target.c_str(), W_OK) != 0) fail("the file is read-only");
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            errno = EACCES;
            fail("the file is read-only");
        }
    }

    TempFile tmp;
    const std::string stem = (folder / ("." + target.filename().string() + ".tmp")).string();
    // Names join the process id and an attempt number. On EEXIST the next number is tried, and the
    // call gives up once attempt passes 100.
    for (int attempt = 0; tmp.fd < 0; ++attempt) {
        tmp.path = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (tmp.fd < 0 && (errno != EEXIST || attempt > 100)) {
            // Clearing the path keeps the destructor from unlinking a file this call did not
            // create.
            tmp.path.clear();
            fail("create");
        }
    }
    write_all(tmp.fd, bytes);
    if (::fchmod(tmp.fd, mode) != 0) fail("chmod");
    if (::fsync(tmp.fd) != 0) fail("fsync");
    if (::close(tmp.fd) != 0) {
        // The descriptor is marked closed before throwing so the destructor does not close it
        // again; the temporary is still unlinked.
        tmp.fd = -1;
        fail("close");
    }
    tmp.fd = -1;
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) fail("rename");
    tmp.renamed = true;
    // The rename itself reaches the disk with the folder.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the folder is ignored, since the file has already been replaced.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace tolvane::files
