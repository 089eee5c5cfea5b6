// Drains the tokenizer over arbitrary bytes under each of the 16 flag combinations and two
// locales. Any xerr is an acceptable outcome; anything else (a crash, a sanitizer report, another
// exception, a token outside the input, a token that reads nothing) is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/token.h"
#include "tests/fuzz/check.h"

using tolvane::token;
using tolvane::tokenizer;

namespace {

using tolvane::fuzz::check;

void drain(const std::string& text, int flags, const tokenizer::locale* loc) {
    std::istringstream in(text);
    tokenizer tz(in, flags, loc);
    const int size = static_cast<int>(text.size());
    int last_end = 0;
    try {
        // Each token but the end of input consumes at least one character, so this bounds the loop.
        for (int step = 0; step <= size + 1; ++step) {
            // Look ahead a varying depth before consuming, to exercise the ring.
            const int depth = step % 8;
            const token& t0 = tz[0];
            check(t0.pos >= last_end && t0.len >= 0 && t0.pos + t0.len <= size);
            check(t0.kind == token::eof ? t0.pos == size && t0.len == 0 : t0.len > 0);
            check(t0.kind != token::kw_inf);
            if (t0.kind == token::eof) return;
            last_end = t0.pos + t0.len;
            for (int k = 1; k <= depth; ++k) {
                const token& t = tz[k];
                check(t.pos >= 0 && t.pos + t.len <= size);
                if (t.kind == token::eof) break;
            }
            tz.flush(1);
        }
        check(false);  // never reached the end of input
    } catch (const tolvane::xerr_parse& e) {
        check(e.get_pos() >= 0 && e.get_len() >= 0 && e.get_pos() + e.get_len() <= size);
    } catch (const tolvane::xerr&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const tokenizer::locale comma{',', ';'};
    for (int flags = 0; flags < 16; ++flags) {
        drain(text, flags, nullptr);
        drain(text, flags, &comma);
    }
    return 0;
}
