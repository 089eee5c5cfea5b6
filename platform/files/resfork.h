// The resource map of a resource fork, read-only.
//
// Layout (big-endian): a 16-byte header {data offset, map offset, data length, map length}; each
// resource's data is a 4-byte length and the bytes, at the data offset plus its own offset. The map
// holds, after its 16-byte header copy and 8 reserved bytes, the offsets of the type list and the
// name list (from the start of the map). The type list is a count minus one and 8-byte entries
// {type, count minus one, offset of its reference list from the start of the type list}; a
// reference is 12 bytes {id, name offset, attributes, 24-bit data offset, 4 reserved}.
#pragma once

#include "platform/files/appledouble.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::files {

// A four-character code from its characters, as 'styl'.
constexpr std::uint32_t four_cc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

class ResourceFork {
public:
    // Parses the map; every offset and length is checked against the bytes (FormatError).
    // An empty fork has no resources.
    explicit ResourceFork(std::string bytes);

    // The data of resource (type, id), or none.
    std::optional<std::string> get(std::uint32_t type, std::int16_t id) const;
    std::size_t size() const { return index_.size(); }

private:
    std::string bytes_;
    // (type, id) -> (offset of the data bytes, length)
    std::map<std::pair<std::uint32_t, std::int16_t>, std::pair<std::size_t, std::size_t>> index_;
};

}  // namespace tolvane::files
