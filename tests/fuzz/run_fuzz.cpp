// Builds a model from arbitrary text and runs it with every integration method (or the one its
// METHOD names), with and without the floating-point stop. An observer ends each run after a few
// dozen polls, so a run that would be long is cut short rather than reported; arrays are capped
// small so that the stiff method's matrices stay small, and root finders make few starts, so that
// a solve that fails at every step and stage stays cheap. Any xerr is an acceptable outcome; the
// rows stored must match the polls; anything else (a crash, a sanitizer report, another exception,
// a run that never polls again) is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/dataset.h"
#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"
#include "tests/fuzz/check.h"

using namespace tolvane;

namespace {

using fuzz::check;

class limit_polls : public model::notify {
public:
    bool operator()() override { return ++polls >= 40; }
    int polls = 0;
};

void run_once(model& m, int method, bool xstop) {
    m.set_imethod(method);
    m.set_xstop(xstop);
    limit_polls obs;
    m.set_notify(&obs);
    matrix<result_t> results;
    model::run_info info;
    try {
        const bool done = m.run(results, info, false);
        check(results.nrows() >= 1 && results.nrows() <= obs.polls + 1);
        check(info.steps <= obs.polls);
        check(done || obs.polls > 0 || info.fpex);
        check(results.ncols() == m.results_columns());
    } catch (const xerr&) {
    }
    m.set_notify(nullptr);
    fpex::reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    symbol::max_elements = 64;
    RootFinder::max_starts = 10;
    static NullModelClient client;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    try {
        model m(in, client);
        for (int i = 0; i < m.nsym(); ++i) m.isym(i).set_result();
        const int own = m.get_imethod();
        const bool named =
            text.find("METHOD") != std::string::npos || text.find("method") != std::string::npos;
        for (int method = 0; method < model::iml.size(); ++method) {
            if (named && method != own) continue;
            run_once(m, method, true);
            run_once(m, method, false);
        }
    } catch (const xerr&) {
    }
    fpex::reset();
    return 0;
}
