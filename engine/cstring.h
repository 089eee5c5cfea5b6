// Case-insensitive comparison of names: symbols, keywords, built-ins, integration methods, datasets
// and substances are all looked up with it.
//
// Bytes are lower-cased with an ASCII table (only A-Z change, whatever the locale) and then compared
// as signed 8-bit values, so names that begin with a byte from 128 to 255 sort before every ASCII
// name on every target. Sorted tables and maps depend on this order.
#pragma once

#include <string_view>

namespace tolvane::cstring {

// -1, 0 or 1.
int cmp(std::string_view a, std::string_view b) noexcept;

inline bool equal(std::string_view a, std::string_view b) noexcept { return cmp(a, b) == 0; }

struct Less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return cmp(a, b) < 0; }
};

// The ASCII lower case of one byte.
inline unsigned char lower(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace tolvane::cstring
