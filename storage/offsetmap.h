// A map between positions of two versions of a text that differ by inserted and removed stretches.
//
// Keys are positions in the source text; each segment [key, key + length] maps by adding its
// delta. Positions in a stretch that was removed from the source fall into a gap between segments.
// A new map is the identity.
#pragma once

#include <map>

namespace tolvane {

class OffsetMap {
public:
    struct LD {
        int length;
        int delta;
    };

    OffsetMap();

    // Records that n characters were inserted (n > 0) or removed (n < 0) at source position p.
    // Removing past the end of the segment that holds p throws std::runtime_error
    // "internal error in OffsetMap::insert".
    void insert(int p, int n);

    // The mapped position of x. A position in a gap maps to the start of the next segment when
    // atEnd is set (and there is one), otherwise to the end of the segment before it.
    int operator()(int x, bool atEnd) const;

    const std::map<int, LD>& segments() const { return map_; }

private:
    std::map<int, LD> map_;
};

}  // namespace tolvane
