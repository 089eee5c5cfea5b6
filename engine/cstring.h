// Case-insensitive comparison of names: symbols, keywords, built-ins, integration methods, datasets
// and substances are all looked up with it.
//
// Bytes are lower-cased with an ASCII table (only A-Z change, whatever the locale) and then compared
// as signed 8-bit values, so names that begin with a byte from 128 to 255 sort before every ASCII
// name on every target. Sorted tables and maps depend on this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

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

// A hash of the name that names comparing equal share.
std::uint32_t hash(std::string_view s) noexcept;

// A hash table from names (compared as above) to the numbers under which their owner files them.
// It keeps only each name's hash and number, and asks the owner for a name by its number, so that
// a look-up in a large table touches little memory: open addressing in one array of small slots.
class name_table {
public:
    // name_of(n) gives the name filed under n; it must stay the same while n is in the table.
    explicit name_table(std::function<std::string_view(int)> name_of)
        : name_of_(std::move(name_of)) {}

    // The number filed for the name, or -1.
    int find(std::string_view name) const;
    // Files n (>= 0), whose name is name_of(n), unless the name is there already; returns the
    // number the table then holds for it.
    int insert(int n);
    // Removes the name; false when it was not there.
    bool erase(std::string_view name);

private:
    static constexpr int empty = -1, erased = -2;
    struct slot {
        std::uint32_t hash = 0;
        int n = empty;
    };
    // The slot holding the name, or the empty slot where probing for it ended.
    std::size_t probe(std::string_view name, std::uint32_t h) const;
    void grow();

    std::function<std::string_view(int)> name_of_;
    std::vector<slot> slots_;  // a power of two in size, never more than half used
    std::size_t used_ = 0;     // slots not empty (erased ones included)
};

}  // namespace tolvane::cstring
