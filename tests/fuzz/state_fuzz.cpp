// Restores arbitrary bytes as a model-state string (as they are, and behind the "@" mark) into a
// document stand-in with a compiled model and datasets, whose graph windows read their own state
// against that model as the graph windows do: a restore may fail with a stream error, but whatever
// it leaves saves without error, and that save restores into a fresh model and saves again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "results/graph_state.h"
#include "tests/support/state_host.h"

using namespace tolvane;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const char* const kModel =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 1\rDT = 0.1\r"
    "d/dt(x) = -k*x\rINIT x = 1\rk = 2\rr = 0.5\ry = x*r + #d(TIME) + #m(TIME, 1)\rA[1..3] = i*k\r"
    "trigger = x - 0.5\r";

struct Host : testing::TestStateHost {
    // A graph window as data: the document entry's flags and its own state.
    struct Window {
        std::optional<Rect> bounds;
        const ParmInfo* xparm = nullptr;
        bool locked = false, overlay = false;
        GraphState state;
        GraphStateContext ctx;
    };
    std::vector<Window> windows;

    Host() {
        matrix<float> m(3, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(r + c);
        dsm.import1D(dsm.add("#d"), m, 0, 1);
        dsm.import2D(dsm.add("#m"), m);
        compile(kModel);
    }

    // As a new graph window starts: lines, the normal stack empty, the other views' automatic.
    static GraphState fresh() {
        GraphState g;
        for (int v = zv_fft; v < zv_count; ++v)
            g.zoom[static_cast<std::size_t>(v)].assign(1, ZoomScale{});
        return g;
    }

    std::vector<GraphWindowState> save_graph_windows() const override {
        std::vector<GraphWindowState> out;
        for (const Window& w : windows) {
            GraphWindowState e;
            e.bounds = w.bounds;
            if (w.xparm != nullptr) e.xparm = w.xparm->name(false);
            e.locked = w.locked;
            e.overlay = w.overlay;
            e.windows.push_back(capture_stream(
                0, [&](State::OutStream& s) { write_graph_state(s, *this, w.state, w.ctx); }));
            out.push_back(std::move(e));
        }
        return out;
    }

    // Every window item of every entry becomes a window; a damaged state keeps what was read.
    void restore_graph_windows(const std::vector<GraphWindowState>& entries) override {
        windows.clear();
        for (const GraphWindowState& e : entries)
            for (const StoredItem& item : e.windows) {
                Window w;
                w.bounds = e.bounds;
                w.xparm = e.xparm ? find_parm(*e.xparm) : nullptr;
                w.locked = e.locked.value_or(false);
                w.overlay = e.overlay.value_or(false);
                w.state = fresh();
                w.ctx = GraphStateContext{w.xparm != nullptr, m->find("trigger") >= 0};
                StoredStreamReader r(item);
                try {
                    read_graph_state(r.in(), *this, w.ctx, w.state);
                } catch (...) {
                    windows.push_back(w);
                    throw;
                }
                windows.push_back(w);
            }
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
        check(again.windows.size() == h.windows.size());
        check(State::saveModel(again) == saved);
    }
    return 0;
}
