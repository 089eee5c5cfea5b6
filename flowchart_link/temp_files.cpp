#include "flowchart_link/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane::flowchart {

namespace fs = std::filesystem;

namespace {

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

TempFolder::TempFolder(const fs::path& folder) : path_(fs::absolute(folder).lexically_normal()) {
  if (path_.has_relative_path() && !path_.has_filename()) path_ = path_.parent_path();
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST)
    throw TempFolderError("Can't make the folder " + quoted(path_) + ": " + std::strerror(errno));
  dir_.reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_)
    throw TempFolderError("Can't use the folder " + quoted(path_) + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(dir_.get(), &st) != 0 || st.st_uid != ::geteuid())
    throw TempFolderError("The folder " + quoted(path_) + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::fchmod(dir_.get(), 0700) != 0)
    throw TempFolderError("Can't make the folder " + quoted(path_) +
                          " private: " + std::strerror(errno));
}

bool TempFolder::Write(int n, std::string_view bytes, std::string* why) {
  const std::string name = std::to_string(n);
  const std::string temp =
      ".tmp-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
  net::UniqueFd f(::openat(dir_.get(), temp.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!f) {
    set_why(why,
            std::string("can't create a file in ") + quoted(path_) + ": " + std::strerror(errno));
    return false;
  }
  const bool written = write_all(f.get(), bytes);
  const int err = errno;
  const bool closed = ::close(f.release()) == 0;
  if (!written || !closed || ::renameat(dir_.get(), temp.c_str(), dir_.get(), name.c_str()) != 0) {
    set_why(why, "can't write " + quoted(PathOf(n)) + ": " + std::strerror(!written ? err : errno));
    ::unlinkat(dir_.get(), temp.c_str(), 0);
    return false;
  }
  made_.insert(n);
  return true;
}

std::optional<std::string> TempFolder::Take(int n, std::string* why) {
  const std::string name = std::to_string(n);
  const fs::path full = PathOf(n);
  // Non-blocking, so that a named pipe put in the file's place cannot stall the reader.
  net::UniqueFd f(
      ::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!f) {
    set_why(why, "can't open " + quoted(full) + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    set_why(why, quoted(full) + " is not a regular file");
    return std::nullopt;
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxDataBytes) {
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
    if (data.size() > kMaxDataBytes) {
      set_why(why, quoted(full) + " is too large");
      return std::nullopt;
    }
  }
  ::unlinkat(dir_.get(), name.c_str(), 0);
  made_.erase(n);
  return data;
}

void TempFolder::RemoveMade() {
  for (int n : made_) {
    const std::string name = std::to_string(n);
    struct stat st {};
    if (::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dir_.get(), name.c_str(), 0);
  }
  made_.clear();
}

}  // namespace tolvane::flowchart
