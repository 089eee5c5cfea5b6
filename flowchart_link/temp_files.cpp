/*
 * Keeps made_ in step with the folder: a number enters only after a successful Write and leaves
 * only after a successful Take, so RemoveMade tries only the files still on record.
 */
#include "flowchart_link/temp_files.h"

namespace tolvane::flowchart {

bool TempFolder::Write(int n, std::string_view bytes, std::string* why) {
    if (!folder_.Write(std::to_string(n), bytes, why)) return false;
    made_.insert(n);
    return true;
}

std::optional<std::string> TempFolder::Take(int n, std::string* why) {
    std::optional<std::string> data = folder_.Take(std::to_string(n), kMaxDataBytes, why);
    if (data) made_.erase(n);
    return data;
}

void TempFolder::RemoveMade() {
    for (int n : made_) folder_.RemoveRegular(std::to_string(n));
    made_.clear();
}

}  // namespace tolvane::flowchart
