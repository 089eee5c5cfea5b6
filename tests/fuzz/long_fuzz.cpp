// Long model texts from short inputs. An input is a recipe: three bytes give a count (up to
// 100000), and the rest, split at the first two zero bytes, a head, a fragment and a tail; the
// text is the head, the fragment repeated count times with every '@' replaced by the repetition's
// number and every '$' by the next number, then the tail. So "a@ = a$ + 1 " makes a chain of
// equations and "+ x " a chain of operators, as long as the count says.
//
// The text is built into a model on a thread with a Java thread's stack (more under the
// sanitizers) and, when that succeeds, initialised and run a few steps through the generated
// entry points. Any xerr is an acceptable outcome, and a parse error must point inside the text;
// a crash (a stack overflow among them), a sanitizer report or another exception is a fault.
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
#include "tests/support/long_inputs.h"

using namespace tolvane;

namespace {

using fuzz::check;

// The most bytes of text one input may make, so that every input ends in a second or two under
// the sanitizers.
constexpr size_t max_text = 300000;

std::string expand(const uint8_t* data, size_t size) {
    if (size < 3) return {};
    const long count = 1 + (data[0] | data[1] << 8 | data[2] << 16) % 100000L;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t a = rest.find('\0');
    const size_t b = a == std::string::npos ? a : rest.find('\0', a + 1);
    const std::string head = rest.substr(0, a);
    const std::string fragment = a == std::string::npos ? "" : rest.substr(a + 1, b - a - 1);
    const std::string tail = b == std::string::npos ? "" : rest.substr(b + 1);
    std::string text = head;
    for (long i = 0; i < count && text.size() < max_text; ++i) {
        for (char c : fragment) {
            if (c == '@')
                text += std::to_string(i);
            else if (c == '$')
                text += std::to_string(i + 1);
            else
                text += c;
        }
        if (fragment.empty()) break;
    }
    return text + tail;
}

void run(model& m) {
    const int n = m.init_c();
    check(n >= 1 && n == m.get_nstate());
    std::vector<double> k1(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    m.cflow_c(k1.data());
    for (int i = 0; i < 2; ++i) {
        m.tflow_c(0.01, k1.data(), w.data());
        m.step_c(0.01, w.data(), k1.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    symbol::max_elements = 2048;
    RootFinder::max_starts = 10;  // a solve that fails stays cheap
    static NullModelClient client;
    const std::string text = expand(data, size);
    test::on_small_stack(test::small_stack, [&] {
        try {
            std::istringstream in(text);
            model m(in, client);
            m.set_fast(true);
            run(m);
        } catch (const xerr_parse& e) {
            check(e.get_pos() >= 0 && e.get_len() >= 0 &&
                  e.get_pos() + e.get_len() <= static_cast<int>(text.size()));
        } catch (const xerr&) {
        }
    });
    fpex::reset();
    return 0;
}
