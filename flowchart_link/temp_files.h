// The private folder through which the link and the flowchart editor pass model data: one file per
// flowchart number, named by the number alone. The folder is the user's own with mode 0700; files
// are written through a temporary file renamed into place, read without following links, and
// clean-up removes only regular files that this link made or asked the editor for.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/net/descriptor.h"

namespace tolvane::flowchart {

class TempFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TempFolder {
 public:
  // The most bytes read back from the editor.
  static constexpr std::size_t kMaxDataBytes = std::size_t{64} << 20;

  // Opens the folder, making it (and missing parents) when needed. It must be a folder, not a
  // link, owned by this user; its mode becomes 0700. Throws TempFolderError with the reason.
  explicit TempFolder(const std::filesystem::path& folder);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path PathOf(int n) const { return path_ / std::to_string(n); }

  // Writes file n through a temporary file renamed into place. On failure nothing is left behind,
  // an existing file n is unchanged, and `why` gets the reason.
  bool Write(int n, std::string_view bytes, std::string* why = nullptr);
  // Reads file n (a regular file, never through a link, at most kMaxDataBytes) and removes it.
  std::optional<std::string> Take(int n, std::string* why = nullptr);
  // Notes that the editor will write file n at this link's request, so clean-up may remove it.
  void Remember(int n) { made_.insert(n); }
  // Removes every regular file that Write made or Remember noted and that is still there.
  void RemoveMade();

 private:
  std::filesystem::path path_;
  net::UniqueFd dir_;
  std::set<int> made_;
  unsigned serial_ = 0;
};

}  // namespace tolvane::flowchart
