#include "engine/cstring.h"

#include <algorithm>
#include <cstdint>

namespace tolvane::cstring {

int cmp(std::string_view a, std::string_view b) noexcept {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<int8_t>(lower(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<int8_t>(lower(static_cast<unsigned char>(b[i])));
        if (ca < cb) return -1;
        if (cb < ca) return 1;
    }
    if (a.size() < b.size()) return -1;
    if (a.size() > b.size()) return 1;
    return 0;
}

}  // namespace tolvane::cstring
