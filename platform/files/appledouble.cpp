/*
 * Reads and rewrites AppleDouble sidecars. parse_apple_double checks the header, the version and
 * that every descriptor and entry lies inside the bytes, then copies out the first resource fork
 * (id 2) and Finder information (id 9). read_file and sidecar_path supply the bytes for
 * read_sidecar and empty_resource_fork. empty_resource_fork parses first, so its rebuild loop can
 * index the bytes without checking them again, and it writes the result through replace_file.
 */
#include "platform/files/appledouble.h"

#include "platform/files/bigendian.h"
#include "platform/files/safe_save.h"

#include <fstream>
#include <system_error>

namespace tolvane::files {

namespace {

constexpr std::uint32_t magic = 0x00051607;
constexpr std::size_t header_size = 26;
constexpr std::size_t descriptor_size = 12;

}  // namespace

AppleDouble parse_apple_double(std::string_view bytes) {
    if (bytes.size() < header_size) throw FormatError("AppleDouble header too short");
    if (be32(bytes, 0) != magic) throw FormatError("not an AppleDouble file");
    const std::uint32_t version = be32(bytes, 4);
    if (version != 0x00010000 && version != 0x00020000)
        throw FormatError("unknown AppleDouble version");
    // The count is the 16-bit field at offset 24, after the magic, the version and 16 filler
    // bytes; n * 12 stays small because n is at most 65535.
    const std::size_t n = be16(bytes, 24);
    if (header_size + n * descriptor_size > bytes.size())
        throw FormatError("AppleDouble entries past the end");
    AppleDouble out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t d = header_size + i * descriptor_size;
        const std::uint32_t id = be32(bytes, d);
        // Offsets and lengths are widened to 64 bits so offset + length cannot wrap: offset
        // 0xFFFFFFF0 with length 0x20 exceeds the size and throws instead of summing to 0x10.
        const std::uint64_t offset = be32(bytes, d + 4);
        const std::uint64_t length = be32(bytes, d + 8);
        if (offset + length > bytes.size()) throw FormatError("AppleDouble entry past the end");
        const std::string entry(bytes.substr(offset, length));
        // Only the first entry of each id is kept; later duplicates are still bounds-checked but
        // otherwise ignored.
        if (id == 2 && !out.resource_fork) out.resource_fork = entry;
        if (id == 9 && !out.finder_info) out.finder_info = entry;
    }
    return out;
}

std::uint16_t finder_flags(std::string_view finder_info) {
    // The flags are bytes 8 and 9, so ten bytes are needed; a shorter entry reports no flags.
    return finder_info.size() < 10 ? 0 : be16(finder_info, 8);
}

std::filesystem::path sidecar_path(const std::filesystem::path& file) {
    return file.parent_path() / ("._" + file.filename().string());
}

std::optional<std::string> read_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
    std::error_code ec;
    // A missing file, a directory or a failed status gives none rather than an error; only a size
    // over the limit throws.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    if (size > max_bytes) throw FormatError("file too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // The string is cut to what was actually read, so a file that shrinks between file_size and
    // read yields its shorter content.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<AppleDouble> read_sidecar(const std::filesystem::path& file) {
    const std::optional<std::string> bytes = read_file(sidecar_path(file));
    if (!bytes) return std::nullopt;
    return parse_apple_double(*bytes);
}

void empty_resource_fork(const std::filesystem::path& file) {
    const std::filesystem::path side = sidecar_path(file);
    const std::optional<std::string> bytes = read_file(side);
    if (!bytes) return;
    const AppleDouble ad = parse_apple_double(*bytes);  // checks every entry's place
    // An absent or already empty fork leaves the sidecar without being rewritten.
    if (!ad.resource_fork || ad.resource_fork->empty()) return;
    // The same header and entries in the same order, their data packed after the descriptors,
    // every resource fork entry empty.
    const std::string_view b = *bytes;
    const std::size_t n = be16(b, 24);
    std::string out(b.substr(0, header_size));
    std::string data;
    // Data begins right after the descriptors. Example: with two entries it starts at 26 + 2 * 12
    // = 50, so a 32-byte Finder entry sits at 50 and the next entry at 82.
    std::uint32_t at = static_cast<std::uint32_t>(header_size + n * descriptor_size);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t d = header_size + i * descriptor_size;
        const std::uint32_t id = be32(b, d);
        // Every id 2 entry, duplicates included, becomes zero length; other entries keep their
        // bytes, whose bounds parse_apple_double already checked.
        const std::string_view entry =
            id == 2 ? std::string_view() : b.substr(be32(b, d + 4), be32(b, d + 8));
        append_be32(out, id);
        append_be32(out, at);
        append_be32(out, static_cast<std::uint32_t>(entry.size()));
        data += entry;
        at += static_cast<std::uint32_t>(entry.size());
    }
    // The header, including version and filler, is copied unchanged; only the descriptors and the
    // data are rebuilt.
    replace_file(side, out + data);
}

}  // namespace tolvane::files
