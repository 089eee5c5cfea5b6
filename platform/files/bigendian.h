// Big-endian fields of stored bytes: the resource forks and sidecars of older releases, their
// resources, and the exchange records that keep their layout. A reader takes the bytes and the
// offset of the field, which the caller has checked to lie inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::files {

constexpr std::uint16_t be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                      static_cast<unsigned char>(b[at + 1]));
}

constexpr std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(be16(b, at)) << 16 | be16(b, at + 2);
}

constexpr std::uint64_t be64(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(be32(b, at)) << 32 | be32(b, at + 4);
}

// Writes the low 16 bits of v over the two bytes at `at`.
inline void put_be16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>((v >> 8) & 0xff);
    b[at + 1] = static_cast<char>(v & 0xff);
}

// Appends v as four bytes, most significant first.
inline void append_be32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

}  // namespace tolvane::files
