#include "platform/net/exchange_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

// Opens the folder, making it (and missing parents) when needed. It must be a folder, not a link,
// owned by this user; its mode becomes 0700. Throws ExchangeFolderError with the reason. `folder`
// is made absolute and normal.
UniqueFd OpenPrivateFolder(fs::path& folder) {
    folder = fs::absolute(folder).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw ExchangeFolderError("Can't make the folder " + quoted(folder) + ": " +
                                  std::strerror(errno));
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        throw ExchangeFolderError("Can't use the folder " + quoted(folder) + ": " +
                                  std::strerror(errno));
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid())
        throw ExchangeFolderError("The folder " + quoted(folder) + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0)
        throw ExchangeFolderError("Can't make the folder " + quoted(folder) +
                                  " private: " + std::strerror(errno));
    return dir;
}

}  // namespace

ExchangeFolder::ExchangeFolder(const fs::path& folder) : path_(folder) {
    dir_ = OpenPrivateFolder(path_);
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

// --- the folders of running copies

namespace {

// A copy's folder is "copy-" and six characters; its lock file is "lock" inside it.
constexpr const char* kCopyPrefix = "copy-";
constexpr const char* kLockName = "lock";

// Holds an exclusive lock on a descriptor while it lives (none when the file system has none).
class HeldLock {
public:
    explicit HeldLock(int fd) : fd_(fd) {
        int r;
        do {
            r = ::flock(fd_, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        held_ = r == 0;
    }
    ~HeldLock() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// True when the folder `name` of the parent belongs to a copy that no longer runs: nobody holds
// its lock. Called under the parent's lock, so a folder without its lock file is one whose copy
// ended before making it.
bool abandoned(int parent, const char* name) {
    UniqueFd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return false;
    UniqueFd lock(::openat(dir.get(), kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!lock) return errno == ENOENT;
    return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

void remove_abandoned(int parentFd, const fs::path& parent) {
    std::vector<fs::path> gone;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kCopyPrefix) && abandoned(parentFd, name.c_str()))
            gone.push_back(it->path());
    }
    for (const fs::path& folder : gone) fs::remove_all(folder, ec);
}

}  // namespace

CopyFolder::CopyFolder(const fs::path& parent) {
    fs::path root = parent;
    const UniqueFd rootFd = OpenPrivateFolder(root);
    const HeldLock oneAtATime(rootFd.get());
    if (oneAtATime.held()) remove_abandoned(rootFd.get(), root);
    std::string name = (root / kCopyPrefix).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        throw ExchangeFolderError("Can't make a folder in " + quoted(root) + ": " +
                                  std::strerror(errno));
    path_ = name;
    lock_.reset(::open((path_ / kLockName).c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_) {
        const int err = errno;
        std::error_code ec;
        fs::remove_all(path_, ec);
        throw ExchangeFolderError("Can't make a file in " + quoted(path_) + ": " +
                                  std::strerror(err));
    }
    // Where the file system has no locks, other copies cannot take this folder for an ended copy's
    // either: they remove none.
    ::flock(lock_.get(), LOCK_EX | LOCK_NB);
}

CopyFolder::~CopyFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace tolvane::net
