// Folder and file searches used at start-up. Scans never follow symbolic links, so a link loop
// cannot hang the program; names starting with '.' count as invisible.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// Four-character file types and creators.
using OSType = uint32_t;
constexpr OSType FourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
           (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}

// The sub-folder `name` of a folder; empty when it does not exist or is not a folder.
std::filesystem::path find_folder(const std::filesystem::path& folder, const std::string& name);

// Appends the names (and paths, when `paths` is given) of the visible files of a folder, sorted by
// name, whose type and creator match: each file's type and creator come from its name's extension
// (".tvm" is a model, type 'TVMD' and creator 'TLVN'; ".so" a plug-in, 'shlb' and 'TLVN'); with
// both codes 0 every ".tvm" file matches.
void find_files(const std::filesystem::path& folder, OSType creator, OSType type,
                std::vector<std::string>& names,
                std::vector<std::filesystem::path>* paths = nullptr);

// The visible files of a folder, of any type, sorted by name (links are not followed).
std::vector<std::filesystem::path> find_visible_files(const std::filesystem::path& folder);

// Appends the names of all folders below a folder, at every depth, in a fixed order (a folder's
// sub-folders sorted by name, each followed by its own). The prefix is not compared.
void find_prefixed_folders(const std::filesystem::path& folder, const std::string& prefix,
                           std::vector<std::string>& names);

// The folder chosen for the flowchart editor's icons: the first folder below `iconFolder` (at any
// depth, in the order of find_prefixed_folders) whose display name is `name`; `iconFolder` itself
// when the name is empty or no longer names a folder there. Start-up and the preferences both take
// it from here, so the editor is never given a folder that does not exist. Empty when `iconFolder`
// is empty or not a folder.
std::filesystem::path user_icon_folder(const std::filesystem::path& iconFolder,
                                       const std::string& name);

}  // namespace tolvane

namespace tolvane {

// A file's name as the user interface shows it: the UTF-8 name in Mac Roman (characters without
// a Mac Roman form become '?'; bytes that are not UTF-8 are taken as Latin-1).
std::string display_name(const std::filesystem::path& file);

}  // namespace tolvane
