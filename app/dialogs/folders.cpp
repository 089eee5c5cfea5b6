/*
 * Scans folders for the start-up searches, taking each folder's entries sorted by filename and
 * skipping symbolic links and names that start with '.'. File types and creators come from
 * extensions, not from the file system, and find_files filters by them. The folder searches
 * recurse depth-first in that same sorted order, and display_name converts a UTF-8 file name into
 * the Mac Roman text the interface draws.
 */
#include "app/dialogs/folders.h"

#include <algorithm>
#include <system_error>

namespace tolvane {
namespace fs = std::filesystem;

namespace {

bool invisible(const fs::path& p) {
    std::string n = p.filename().string();
    return !n.empty() && n[0] == '.';
}

// Type and creator of a file from its extension.
void signature(const fs::path& p, OSType& type, OSType& creator) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        // Only ASCII letters are lowered, so ".TVM" matches ".tvm" while the bytes of UTF-8 names
        // stay as they are.
        return c < 128 ? static_cast<char>(std::tolower(c)) : c;
    });
    type = creator = 0;
    if (ext == ".tvm") {
        type = FourCC("TVMD");
        creator = FourCC("TLVN");
    } else if (ext == ".so") {
        type = FourCC("shlb");
        creator = FourCC("TLVN");
    } else if (ext == ".txt") {
        type = FourCC("TEXT");
        creator = FourCC("ttxt");
    }
}

// Entries of one folder sorted by name; links are reported as what they are, not followed.
std::vector<fs::directory_entry> entries(const fs::path& folder) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    // An error from opening or stepping the iterator ends the scan without a report: an unreadable
    // folder yields no entries, a failing step keeps those read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(*it);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return out;
}

bool is_real_dir(const fs::directory_entry& e) {
    std::error_code ec;
    // The link test comes first, so a link to a folder does not count as a folder here.
    return !e.is_symlink(ec) && e.is_directory(ec);
}

bool is_real_file(const fs::directory_entry& e) {
    std::error_code ec;
    return !e.is_symlink(ec) && e.is_regular_file(ec);
}

}  // namespace

fs::path find_folder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    fs::path p = folder / name;
    // symlink_status looks at the entry itself, so a link called name is not returned even when it
    // points at a folder.
    if (fs::is_directory(fs::symlink_status(p, ec))) return p;
    return {};
}

void find_files(const fs::path& folder, OSType creator, OSType type,
                std::vector<std::string>& names, std::vector<fs::path>* paths) {
    for (const auto& e : entries(folder)) {
        if (!is_real_file(e) || invisible(e.path())) continue;
        OSType t, c;
        signature(e.path(), t, c);
        // Without codes every model file matches, its extension in any case as names compare.
        bool match =
            (creator == 0 && type == 0) ? t == FourCC("TVMD") : (t == type && c == creator);
        if (!match) continue;
        names.push_back(e.path().filename().string());
        if (paths != nullptr) paths->push_back(e.path());
    }
}

std::vector<fs::path> find_visible_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : entries(folder))
        if (is_real_file(e) && !invisible(e.path())) files.push_back(e.path());
    return files;
}

void find_prefixed_folders(const fs::path& folder, const std::string& prefix,
                           std::vector<std::string>& names) {
    for (const auto& e : entries(folder)) {
        if (!is_real_dir(e)) continue;
        names.push_back(e.path().filename().string());
        // Each folder's own sub-folders follow it directly, before its next sibling.
        find_prefixed_folders(e.path(), prefix, names);
    }
}

namespace {

fs::path find_named_folder(const fs::path& folder, const std::string& name) {
    for (const auto& e : entries(folder)) {
        if (!is_real_dir(e)) continue;
        if (display_name(e.path()) == name) return e.path();
        // Depth-first, so a match deep inside an earlier folder wins over one in a later sibling.
        if (fs::path p = find_named_folder(e.path(), name); !p.empty()) return p;
    }
    return {};
}

}  // namespace

fs::path user_icon_folder(const fs::path& iconFolder, const std::string& name) {
    std::error_code ec;
    if (iconFolder.empty() || !fs::is_directory(iconFolder, ec)) return {};
    if (name.empty()) return iconFolder;
    fs::path p = find_named_folder(iconFolder, name);
    // A name no longer found falls back to the top folder rather than to an empty path.
    return p.empty() ? iconFolder : p;
}

}  // namespace tolvane

#include "platform/gfx/macroman.h"

namespace tolvane {

std::string display_name(const std::filesystem::path& file) {
    const std::string s = file.filename().string();
    std::u16string u;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces; -1 marks a byte that
        // cannot start a UTF-8 sequence.
        int n = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        // For a multi-byte sequence all n continuation bytes must lie within the string; a single
        // ASCII byte always passes.
        bool ok = n >= 0 && i + static_cast<std::size_t>(n) < s.size() + (n == 0 ? 1 : 0);
        for (int k = 1; ok && k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            // For example C3 A9: n is 1, cp starts as 0x03 and becomes 0x03 << 6 | 0x29, which is
            // 0xE9.
            cp = cp << 6 | (cc & 0x3F);
        }
        if (!ok) {
            u.push_back(c);  // Latin-1
            ++i;
            continue;
        }
        // Code points above 0xFFFF do not fit one UTF-16 unit and become '?'.
        u.push_back(cp > 0xFFFF ? u'?' : static_cast<char16_t>(cp));
        i += static_cast<std::size_t>(n) + 1;
    }
    return gfx::utf16_to_macroman(u);
}

}  // namespace tolvane
