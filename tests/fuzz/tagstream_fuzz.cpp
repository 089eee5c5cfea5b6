// Reads arbitrary bytes as a tagged stream of State items, walking every item with every reader
// and sub-streams to a bounded depth. Any exception is a clean refusal; crashes, hangs, sanitizer
// reports and oversized allocations are faults.
#include "storage/state_stream.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

namespace {

struct CappedMatrix {
    std::vector<float> v;
    int cols = 0;
    void init(int r, int c) {
        cols = c;
        v.assign(static_cast<std::size_t>(r) * c, 0.0f);
    }
    float* operator[](int r) { return v.data() + static_cast<std::size_t>(r) * cols; }
};

template <class F>
void attempt(F f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

void walk(tolvane::State::InStream& in, int depth, int& budget) {
    using namespace tolvane;
    const std::vector<TagStream::In::TOCEntry> toc = in.toc();
    for (const auto& e : toc) {
        if (--budget < 0) return;
        const int id = e.id;
        attempt([&] { in.readInt(id, 0); });
        attempt([&] { in.readFloat(id, 0); });
        attempt([&] { in.readDouble(id, 0); });
        attempt([&] { in.readString(id); });
        attempt([&] { in.readBool(id, false); });
        attempt([&] {
            Rect r;
            in.readRect(id, r);
        });
        attempt([&] {
            RGBColor c;
            in.readRGBColor(id, c);
        });
        attempt([&] {
            CappedMatrix m;
            in.readFloatMatrix(id, m);
        });
        attempt([&] {
            TextStyle s;
            State::readFontInfo(in, id, s);
        });
        if (depth < 6)
            attempt([&] {
                State::InStream sub(in, id);
                walk(sub, depth + 1, budget);
            });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    try {
        tolvane::State::InStream in(is);
        int budget = 2000;
        walk(in, 0, budget);
    } catch (const std::exception&) {
    }
    return 0;
}
