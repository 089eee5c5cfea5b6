#include "storage/offsetmap.h"

#include <climits>
#include <stdexcept>

namespace tolvane {

namespace {

int narrow(long long v) {
    if (v < INT_MIN || v > INT_MAX) throw std::runtime_error("internal error in OffsetMap::insert");
    return static_cast<int>(v);
}

}  // namespace

OffsetMap::OffsetMap() { map_.emplace(0, LD{0x7fffffff, 0}); }

void OffsetMap::insert(int p, int n) {
    if (n == 0) return;
    auto s = map_.upper_bound(p);
    const bool has_s = s != map_.begin();  // false when p lies before the first segment
    if (has_s) --s;
    const long long m = -static_cast<long long>(n);
    long long rest = 0;
    if (n < 0) {
        // The part of S after the removed stretch. A removal that runs past S's end, or starts
        // in a gap (also the one before the first segment), is refused before anything changes.
        if (!has_s) throw std::runtime_error("internal error in OffsetMap::insert");
        rest = static_cast<long long>(s->first) + s->second.length - (p + m);
        if (rest < 0) throw std::runtime_error("internal error in OffsetMap::insert");
    }

    // Segments that begin after p move with the change. Done before S is cut, so that the
    // segment made below (whose delta already includes n) is not moved twice.
    for (auto it = map_.upper_bound(p); it != map_.end(); ++it)
        it->second.delta = narrow(static_cast<long long>(it->second.delta) + n);
    if (!has_s) return;

    const int key = s->first;
    LD& seg = s->second;
    if (n > 0) {
        const long long end = static_cast<long long>(key) + seg.length;
        if (key == p) {
            seg.delta = narrow(static_cast<long long>(seg.delta) + n);
        } else if (end > p) {
            const LD tail{narrow(end - p), narrow(static_cast<long long>(seg.delta) + n)};
            seg.length = p - key;
            map_.emplace(p, tail);
        }
        return;
    }

    const int delta = seg.delta;
    if (p == key)
        map_.erase(s);
    else
        seg.length = p - key;
    if (rest > 0)
        map_.emplace(narrow(p + m), LD{narrow(rest), narrow(static_cast<long long>(delta) + n)});
}

int OffsetMap::operator()(int x, bool atEnd) const {
    auto next = map_.upper_bound(x);
    int key = 0, length = 0, delta = 0;
    if (next != map_.begin()) {
        auto s = std::prev(next);
        key = s->first;
        length = s->second.length;
        delta = s->second.delta;
    }
    const long long end = static_cast<long long>(key) + length;
    long long y = x;
    if (end < x) {
        if (atEnd && next != map_.end())
            return narrow(static_cast<long long>(next->first) + next->second.delta);
        y = end;
    }
    return narrow(y + delta);
}

}  // namespace tolvane
