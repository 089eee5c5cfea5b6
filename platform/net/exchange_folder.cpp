#include "platform/net/exchange_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane::net {

namespace fs = std::filesystem;

namespace {

// A name between the curly quotes of the program's messages (Mac Roman).
std::string quoted(const fs::path& p) { return "\xD2" + p.string() + "\xD3"; }

void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

ExchangeFolder::ExchangeFolder(const fs::path& folder)
    : path_(fs::absolute(folder).lexically_normal()) {
    if (!path_.has_filename() && path_.has_relative_path()) path_ = path_.parent_path();
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST)
        throw ExchangeFolderError("Can't make the folder " + quoted(path_) + ": " +
                                  std::strerror(errno));
    dir_.reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir_)
        throw ExchangeFolderError("Can't use the folder " + quoted(path_) + ": " +
                                  std::strerror(errno));
    struct stat st {};
    if (::fstat(dir_.get(), &st) != 0 || st.st_uid != ::geteuid())
        throw ExchangeFolderError("The folder " + quoted(path_) + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::fchmod(dir_.get(), 0700) != 0)
        throw ExchangeFolderError("Can't make the folder " + quoted(path_) +
                                  " private: " + std::strerror(errno));
}

bool ExchangeFolder::Write(const std::string& name, std::string_view bytes, std::string* why) {
    const std::string temp =
        ".tmp-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
    UniqueFd f(::openat(dir_.get(), temp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!f) {
        set_why(why, "can't create a file in " + quoted(path_) + ": " + std::strerror(errno));
        return false;
    }
    const bool written = write_all(f.get(), bytes);
    const int err = errno;
    const bool closed = ::close(f.release()) == 0;
    if (!written || !closed ||
        ::renameat(dir_.get(), temp.c_str(), dir_.get(), name.c_str()) != 0) {
        set_why(why, "can't write " + quoted(path_ / name) + ": " +
                         std::strerror(!written ? err : errno));
        ::unlinkat(dir_.get(), temp.c_str(), 0);
        return false;
    }
    return true;
}

std::optional<std::string> ExchangeFolder::Take(const std::string& name, std::size_t maxBytes,
                                                std::string* why) {
    const fs::path full = path_ / name;
    // Non-blocking, so that a named pipe put in the file's place cannot stall the reader.
    UniqueFd f(::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!f) {
        set_why(why, "can't open " + quoted(full) + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        set_why(why, quoted(full) + " is not a regular file");
        return std::nullopt;
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        set_why(why, quoted(full) + " is too large");
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(f.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            set_why(why, "can't read " + quoted(full) + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (got == 0) break;
        data.append(buf, static_cast<std::size_t>(got));
        if (data.size() > maxBytes) {  // it grew while being read
            set_why(why, quoted(full) + " is too large");
            return std::nullopt;
        }
    }
    ::unlinkat(dir_.get(), name.c_str(), 0);
    return data;
}

bool ExchangeFolder::RemoveRegular(const std::string& name) {
    struct stat st {};
    return ::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && ::unlinkat(dir_.get(), name.c_str(), 0) == 0;
}

}  // namespace tolvane::net
