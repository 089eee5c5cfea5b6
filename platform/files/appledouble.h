// The AppleDouble sidecar that carries a file's resource fork and Finder information on file
// systems without forks: for "dir/name" it is "dir/._name".
//
// Layout (all numbers big-endian): magic 0x00051607, version (1 or 2), 16 filler bytes, a 16-bit
// entry count, then 12-byte entry descriptors {id, offset, length}. Entry 2 is the resource fork,
// entry 9 the Finder information (32 bytes; the Finder flags are the 16 bits at offset 8).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane::files {

// A sidecar, a resource fork or a resource whose bytes contradict their own layout.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& what) : std::runtime_error(what) {}
};

struct AppleDouble {
    std::optional<std::string> resource_fork;
    std::optional<std::string> finder_info;
};

// Parses a sidecar; entries that do not lie inside the bytes throw FormatError.
AppleDouble parse_apple_double(std::string_view bytes);

// The Finder flags of a Finder information entry, 0 when it is shorter than 10 bytes.
std::uint16_t finder_flags(std::string_view finder_info);
inline constexpr std::uint16_t finder_flag_stationery = 0x0800;

// "dir/._name" for "dir/name".
std::filesystem::path sidecar_path(const std::filesystem::path& file);

// The whole content of a regular file of at most max_bytes, or none when it does not exist or
// cannot be read; a larger file throws FormatError.
std::optional<std::string> read_file(const std::filesystem::path& file,
                                     std::uintmax_t max_bytes = 64u << 20);

// The sidecar of file, parsed; none when there is no sidecar.
std::optional<AppleDouble> read_sidecar(const std::filesystem::path& file);

// Empties the resource fork in file's sidecar, keeping its other entries (the Finder information)
// byte for byte; nothing when there is no sidecar or its fork is already empty. A damaged sidecar
// throws FormatError, a failed write std::system_error.
void empty_resource_fork(const std::filesystem::path& file);

}  // namespace tolvane::files
