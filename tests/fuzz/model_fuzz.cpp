// Builds a model from arbitrary text and, when that succeeds, runs it briefly through the
// interpreted entry points: initialisation, current and trial flows, and a few steps. Any xerr is an
// acceptable outcome, and a parse error must point inside the text; anything else (a crash, a
// sanitizer report, another exception) is a fault. Arrays are capped at a few thousand elements so
// that a legitimately huge model is refused rather than reported.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"
#include "tests/fuzz/check.h"

using namespace tolvane;

namespace {

using fuzz::check;

void run(model& m) {
    const int n = m.init_i();
    check(n >= 1 && n == m.get_nstate());
    std::vector<double> k1(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    m.cflow_i(k1.data());
    m.checkstop();
    for (int i = 0; i < 2; ++i) {
        m.tflow_i(0.01, k1.data(), w.data());
        m.tflow_i(0.01, w.data(), w.data());
        m.step_i(0.01, w.data(), k1.data());
        check(!m.trial_mode());
    }
    for (int i = 0; i < m.nsym(); ++i) {
        const symbol& s = m.isym(i);
        if (s.is_resv()) s.netflow(nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    symbol::max_elements = 2048;
    RootFinder::max_starts = 10;  // a solve that fails stays cheap
    static NullModelClient client;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    try {
        model m(in, client);
        run(m);
    } catch (const xerr_parse& e) {
        check(e.get_pos() >= 0 && e.get_len() >= 0 &&
              e.get_pos() + e.get_len() <= static_cast<int>(size));
    } catch (const xerr&) {
    }
    fpex::reset();
    return 0;
}
