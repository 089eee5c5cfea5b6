/*
 * Compares and hashes names without regard to ASCII case, and keeps an open-addressing table of
 * name numbers. cmp and hash both go through lower, so names that compare equal hash equal; the
 * table relies on this when it checks the stored hash before asking name_of_ for a name. insert
 * grows the table before it passes half full, so probing always meets an empty slot, and erase
 * leaves a marker that grow drops.
 */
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
    // When one name is a prefix of the other, the shorter sorts first.
    if (a.size() < b.size()) return -1;
    if (a.size() > b.size()) return 1;
    return 0;
}

// FNV-1a over the lower-cased bytes.
std::uint32_t hash(std::string_view s) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : s) {
        h ^= lower(static_cast<unsigned char>(c));
        h *= 16777619u;
    }
    return h;
}

// Linear probing; an erased slot keeps the chain through it whole.
std::size_t name_table::probe(std::string_view name, std::uint32_t h) const {
    // The size is a power of two, so the mask wraps the index. The loop ends because insert keeps
    // at least half the slots empty, counting erased slots as used.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = h & mask;; k = (k + 1) & mask) {
        const slot& s = slots_[k];
        if (s.n == empty) return k;
        // The stored hash is compared first, so name_of_ is asked only for likely matches.
        if (s.n != erased && s.hash == h && equal(name_of_(s.n), name)) return k;
    }
}

int name_table::find(std::string_view name) const {
    if (slots_.empty()) return -1;
    // A miss lands on an empty slot, whose n (-1) is itself the not-found result.
    return slots_[probe(name, hash(name))].n;
}

int name_table::insert(int n) {
    // Example: 16 slots hold up to 8 names, and the 9th insert (2 * 9 > 16) doubles the table. An
    // empty table grows to 16 slots on the first insert.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::string_view name = name_of_(n);
    const std::uint32_t h = hash(name);
    slot& s = slots_[probe(name, h)];
    // A name already present keeps its number. Erased slots are not reused here, since probe
    // returns only a match or an empty slot.
    if (s.n >= 0) return s.n;
    s = slot{h, n};
    ++used_;
    return n;
}

bool name_table::erase(std::string_view name) {
    if (slots_.empty()) return false;
    slot& s = slots_[probe(name, hash(name))];
    if (s.n < 0) return false;
    // The marker lets later probes walk past. used_ is unchanged, so erased slots still count
    // toward growth.
    s.n = erased;
    return true;
}

// Doubles the table (erased slots are dropped on the way).
void name_table::grow() {
    std::vector<slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    used_ = 0;
    const std::size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
        // Empty and erased slots are both negative. Rehashing uses the stored hash, so name_of_ is
        // not called.
        if (s.n < 0) continue;
        std::size_t k = s.hash & mask;
        while (slots_[k].n != empty) k = (k + 1) & mask;
        slots_[k] = s;
        ++used_;
    }
}

}  // namespace tolvane::cstring
