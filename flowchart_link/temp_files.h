// The folder through which the link and the flowchart editor pass model data: one file per
// flowchart number, named by the number alone, in a private exchange folder. Clean-up removes
// only the regular files that this link made or asked the editor for.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/net/exchange_folder.h"

namespace tolvane::flowchart {

using TempFolderError = net::ExchangeFolderError;

class TempFolder {
public:
    // The most bytes read back from the editor.
    static constexpr std::size_t kMaxDataBytes = std::size_t{64} << 20;

    // Opens (or makes) the private folder; throws TempFolderError with the reason.
    explicit TempFolder(const std::filesystem::path& folder) : folder_(folder) {}

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path PathOf(int n) const { return path() / std::to_string(n); }

    // Writes file n; on failure nothing changes and `why` gets the reason.
    bool Write(int n, std::string_view bytes, std::string* why = nullptr);
    // Reads file n (a regular file, never through a link, at most kMaxDataBytes) and removes it.
    std::optional<std::string> Take(int n, std::string* why = nullptr);
    // Notes that the editor will write file n at this link's request, so clean-up may remove it.
    void Remember(int n) { made_.insert(n); }
    // Removes every regular file that Write made or Remember noted and that is still there.
    void RemoveMade();

private:
    net::ExchangeFolder folder_;
    std::set<int> made_;
};

}  // namespace tolvane::flowchart
