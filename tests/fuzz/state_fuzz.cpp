// Restores arbitrary bytes as a model-state string (as they are, and behind the "@" mark) into a
// document stand-in with a compiled model and datasets: a restore may fail with a stream error,
// but whatever it leaves saves without error, and that save restores into a fresh model and saves
// again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/state_host.h"

using namespace tolvane;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const char* const kModel =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 1\rDT = 0.1\r"
    "d/dt(x) = -k*x\rINIT x = 1\rk = 2\rr = 0.5\ry = x*r + #d(TIME) + #m(TIME, 1)\rA[1..3] = i*k\r";

struct Host : testing::TestStateHost {
    Host() {
        matrix<float> m(3, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(r + c);
        dsm.import1D(dsm.add("#d"), m, 0, 1);
        dsm.import2D(dsm.add("#m"), m);
        compile(kModel);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    model::set_codegen(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& s : {bytes, "@" + bytes}) {
        Host h;
        try {
            State::restoreModel(s, h);
        } catch (const std::exception&) {
        }
        const std::string saved = State::saveModel(h);
        Host again;
        State::restoreModel(saved, again);
        check(State::saveModel(again) == saved);
    }
    return 0;
}
