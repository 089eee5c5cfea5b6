/*
 * Reads any item of a tagged stream in full, whatever its type, and writes it back, so that items
 * a form does not interpret can still be kept and saved again. A read seeks the byte stream to the
 * item's TOC position and reads the type code. It then reads the payload through the reader,
 * descending into sub-streams with a child reader. One Budget is shared by every item of a
 * top-level call and bounds the item count, the string and matrix bytes, and the nesting depth.
 * The writer mirrors the reader type by type.
 */
#include "storage/stored_item.h"

#include <algorithm>
#include <istream>

namespace tolvane {

namespace {

// Created once per top-level read and passed down the recursion, so the limits apply to the whole
// tree. `items` counts every item at any depth; `bytes` sums string lengths and matrix payloads.
struct Budget {
    const StoredItemLimits& limits;
    long items = 0;
    long long bytes = 0;
    void spend(long long n) {
        bytes += n;
        if (bytes > limits.max_bytes) throw TagStream::BadStream("too much data");
    }
};

// Reads item id of `in` (present in its TOC) with its contents. `is` is the byte stream under
// `in`: the item's type code is read there before the payload is read through `in`.
void read_item(std::istream& is, State::InStream& in, int id, StoredItem& out, Budget& b,
               int depth) {
    // Counted before anything is read, so a top-level item and each member of each sub-stream all
    // count.
    if (++b.items > b.limits.max_items) throw TagStream::BadStream("too many items");
    // The comparison uses only the id, so the 0 position is irrelevant. The id must be in the TOC:
    // both callers take it from the TOC or check has() first.
    auto e = std::lower_bound(in.toc().begin(), in.toc().end(), TagStream::In::TOCEntry{id, 0});
    // Seeks directly rather than through findItem, because the type is not known until it is read.
    is.seekg(e->position);
    out.id = id;
    // The type code sits at the item's position; each case below leaves the stream after the
    // payload.
    out.type = in.getInt();
    switch (out.type) {
    case TagStream::type_int:
    // A bool is stored as a packed int, so it shares the int path.
    case State::type_bool: out.ints[0] = in.getInt(); break;
    case TagStream::type_float: out.f = in.getFloat(); break;
    case TagStream::type_double: out.d = in.getDouble(); break;
    case TagStream::type_string:
        // readString finds the item again and checks its type, which matches because it was just
        // read.
        out.s = in.readString(id);
        // A string that the writer stored once and shared by several ids counts once per id that
        // reads it.
        b.spend(static_cast<long long>(out.s.size()));
        break;
    case State::type_rect:
        for (int i = 0; i < 4; ++i) out.ints[i] = in.getInt();
        break;
    case State::type_color:
        for (int i = 0; i < 3; ++i) out.ints[i] = in.getInt();
        break;
    case State::type_float_matrix: {
        out.rows = in.getInt();
        out.cols = in.getInt();
        // Negative sizes are rejected before the cell count is formed.
        if (out.rows < 0 || out.cols < 0) throw TagStream::BadStream("matrix size");
        // Both sizes are packed 29-bit values, so the 64-bit product cannot overflow; for example,
        // 3 rows by 4 columns gives 12 cells.
        const std::int64_t cells = std::int64_t{out.rows} * out.cols;
        // Each cell is a 4-byte float, so 12 cells need at least 48 bytes before the end of the
        // item area.
        if (cells * 4 > in.remaining()) throw TagStream::BadStream("matrix size");
        b.spend(cells * 4);
        out.cells.resize(static_cast<std::size_t>(cells));
        for (float& c : out.cells) c = in.getFloat();
        break;
    }
    case TagStream::type_stream: {
        // Depth is 0 for a top-level item, so sub-streams may nest max_depth levels.
        if (depth >= b.limits.max_depth) throw TagStream::BadStream("sub-streams nested too deep");
        // Reopens the item as a sub-stream and reads its TOC.
        State::InStream sub(in, id);
        for (const auto& entry : sub.toc()) {
            StoredItem item;
            // Members come in TOC order, which is ascending id order.
            read_item(is, sub, entry.id, item, b, depth + 1);
            out.items.push_back(std::move(item));
        }
        break;
    }
    // An unknown code aborts the whole read, since its payload length cannot be known.
    default: throw TagStream::BadStream("unknown item type");
    }
}

}  // namespace

// Returns false only for an absent id; damage throws instead.
bool read_stored_item(std::istream& is, State::InStream& s, int id, StoredItem& out,
                      const StoredItemLimits& limits) {
    if (!s.has(id)) return false;
    Budget b{limits};
    read_item(is, s, id, out, b, 0);
    return true;
}

// The budget covers all items together, not each item separately.
std::vector<StoredItem> read_other_items(std::istream& is, State::InStream& s,
                                         const std::vector<int>& known,
                                         const StoredItemLimits& limits) {
    std::vector<StoredItem> out;
    Budget b{limits};
    for (const auto& e : s.toc()) {
        // A linear search of `known` for each TOC entry.
        if (std::find(known.begin(), known.end(), e.id) != known.end()) continue;
        StoredItem item;
        read_item(is, s, e.id, item, b, 0);
        out.push_back(std::move(item));
    }
    return out;
}

// Int, float, double and string go through the base writer, so equal strings are stored once. The
// State types write their own type code with addItem, followed by the payload. An item of any
// other type writes nothing.
void write_stored_item(State::OutStream& s, const StoredItem& item) {
    switch (item.type) {
    case TagStream::type_int: s.writeInt(item.id, item.ints[0]); break;
    case State::type_bool:
        s.addItem(item.id, State::type_bool);
        s.putInt(item.ints[0]);
        break;
    case TagStream::type_float: s.writeFloat(item.id, item.f); break;
    case TagStream::type_double: s.writeDouble(item.id, item.d); break;
    case TagStream::type_string: s.writeString(item.id, item.s); break;
    case State::type_rect:
        s.addItem(item.id, State::type_rect);
        for (int i = 0; i < 4; ++i) s.putInt(item.ints[i]);
        break;
    case State::type_color:
        s.addItem(item.id, State::type_color);
        for (int i = 0; i < 3; ++i) s.putInt(item.ints[i]);
        break;
    case State::type_float_matrix:
        s.addItem(item.id, State::type_float_matrix);
        s.putInt(item.rows);
        s.putInt(item.cols);
        // The reader expects rows * cols cells here.
        for (float c : item.cells) s.putFloat(c);
        break;
    case TagStream::type_stream: {
        State::OutStream sub(s, item.id);
        for (const StoredItem& i : item.items) write_stored_item(sub, i);
        // The sub-stream is closed before returning, which its parent's close() requires.
        sub.close();
        break;
    }
    default: break;
    }
}

}  // namespace tolvane
