/*
 * Converts a ModelState to and from a state string: a '@' mark followed by a State tag stream
 * holding the method name, a nested stream of parameter name/value pairs and further items.
 * Decoding puts whatever read_other_items returns into m.other. Encoding writes the tool items in
 * the order of tool_items, each taken from m.other when stored there and otherwise written with
 * its default or skipped. The remaining stored items follow.
 */
#include "app/storage/model_state.h"

#include <algorithm>
#include <sstream>

namespace tolvane {

namespace {

enum : int { it_method = 12, it_parameters = 1 };

// The order of the tools' items, and which of them are always written (with their default).
struct Slot {
    int id;
    int type;  // of the default; 0 for items written only when present
    double value;
};
// Order matters: the tool items are written in this order. Entries with type 0 are written only
// when m.other holds them.
constexpr Slot tool_items[] = {
    {16, TagStream::type_stream, 0}, {5, TagStream::type_stream, 0}, {4, 0, 0},
    {3, TagStream::type_int, 0},     {6, 0, 0},                       {18, 0, 0},
    {19, State::type_bool, 0},       {7, 0, 0},                       {17, 0, 0},
    {9, TagStream::type_double, 0.001}, {20, 0, 0},                   {21, 0, 0},
    {22, TagStream::type_double, 0.001}, {13, TagStream::type_stream, 0},
    {14, TagStream::type_stream, 0}, {15, TagStream::type_double, 0.001},
    {10, TagStream::type_stream, 0}, {11, TagStream::type_stream, 0},
};

}  // namespace

ModelState decode_model_state(const std::string& s) {
    ModelState m;
    // An empty string decodes to a default ModelState rather than an error.
    if (s.empty()) return m;
    if (s[0] != '@') throw TagStream::BadStream("state string without its mark");
    std::istringstream is(s);
    is.seekg(1);
    State::InStream in(is);
    if (in.has(it_method)) m.method = in.readString(it_method);
    {
        State::InStream p(in, it_parameters);
        // Pair k uses id 2k for the name and 2k + 1 for the value (0.0 when missing); reading
        // stops at the first missing name, so ids 0 to 5 give three pairs.
        for (int k = 0; p.has(2 * k); ++k)
            m.parameters.emplace_back(p.readString(2 * k), p.readDouble(2 * k + 1, 0.0));
    }
    m.other = read_other_items(is, in, {it_method, it_parameters});
    return m;
}

std::string encode_model_state(const ModelState& m) {
    std::ostringstream os;
    os << '@';
    State::OutStream out(os);
    if (m.method) out.writeString(it_method, *m.method);
    {
        // The parameter stream is written even when there are no parameters, and closed before the
        // tool items.
        State::OutStream p(out, it_parameters);
        for (std::size_t k = 0; k < m.parameters.size(); ++k) {
            p.writeString(static_cast<int>(2 * k), m.parameters[k].first);
            p.writeDouble(static_cast<int>(2 * k + 1), m.parameters[k].second);
        }
        p.close();
    }
    auto stored = [&](int id) -> const StoredItem* {
        // With duplicate ids, the first stored item wins.
        for (const StoredItem& i : m.other)
            if (i.id == id) return &i;
        return nullptr;
    };
    for (const Slot& slot : tool_items) {
        if (const StoredItem* i = stored(slot.id)) {
            write_stored_item(out, *i);
            continue;
        }
        // A missing tool item gets its default: an empty nested stream, the listed int or double,
        // or false; type 0 writes nothing.
        switch (slot.type) {
            case TagStream::type_stream: {
                State::OutStream empty(out, slot.id);
                empty.close();
                break;
            }
            case TagStream::type_int: out.writeInt(slot.id, static_cast<int>(slot.value)); break;
            case TagStream::type_double: out.writeDouble(slot.id, slot.value); break;
            case State::type_bool: out.writeBool(slot.id, false); break;
            default: break;
        }
    }
    // Stored items outside tool_items are written after all the tool items, in their stored order.
    for (const StoredItem& i : m.other)
        if (std::none_of(std::begin(tool_items), std::end(tool_items), [&](const Slot& s) { return s.id == i.id; }))
            write_stored_item(out, i);
    out.close();
    return os.str();
}

}  // namespace tolvane
