// One item of a tagged stream with its whole contents, whatever its type: how stored forms carry
// the items they do not know (written by a later release) through an open and a save unchanged.
#pragma once

#include "storage/state_stream.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace tolvane {

struct StoredItem {
    int id = 0;
    int type = 0;      // TagStream or State type code
    int ints[4] = {};  // int and bool: [0]; rectangle: left, top, right, bottom; colour: r, g, b
    float f = 0;       // float
    double d = 0;      // double
    std::string s;     // string
    int rows = 0, cols = 0;         // float matrix
    std::vector<float> cells;       // float matrix, row by row
    std::vector<StoredItem> items;  // sub-stream, in id order
};

// Limits of what one read may hold, so that a damaged stream whose sub-streams point back at
// themselves (or share sub-streams and strings many times over) cannot recurse without end or grow
// without bound. Going past them throws TagStream::BadStream.
struct StoredItemLimits {
    int max_depth = 32;
    long max_items = 1L << 20;
    long long max_bytes = 1LL << 26;  // of strings and matrices, counted each time they are read
};

// Item id of s with its contents; sub-streams are read to the end. False when s has no item id.
// `is` is the byte stream that s reads.
bool read_stored_item(std::istream& is, State::InStream& s, int id, StoredItem& out,
                      const StoredItemLimits& limits = {});
// Every item of s whose id is not in `known`, in id order.
std::vector<StoredItem> read_other_items(std::istream& is, State::InStream& s,
                                         const std::vector<int>& known,
                                         const StoredItemLimits& limits = {});
// Writes the item (and its sub-streams) under its id.
void write_stored_item(State::OutStream& s, const StoredItem& item);

}  // namespace tolvane
