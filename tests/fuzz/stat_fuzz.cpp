// Converts arbitrary bytes as an old 'STAT' resource, then reads the state string it produced.
#include "storage/oldstate.h"
#include "storage/state_stream.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    std::string res(reinterpret_cast<const char*>(data), size);
    string_lookup(res, static_cast<int>(size % 7));
    const auto c = oldstate_convert(res);
    if (c && !c->state.empty()) {
        // The converter's own output must always read back.
        std::istringstream is(c->state);
        is.get();
        State::InStream in(is);
        State::InStream wins(in, 11);
        for (int i = 0; i < wins.count(); ++i) {
            State::InStream e(wins, i);
            Rect r;
            e.readRect(0, r);
            State::InStream h(e, 4);
            State::InStream st(h, 0);
            State::InStream ys(st, 1);
        }
    }
    return 0;
}
