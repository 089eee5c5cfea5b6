// Parses arbitrary text as a model (every equation in turn) and as one expression, then copies and
// evaluates the expression without a model. Any xerr is an acceptable outcome, and a parse error
// must point inside the text; anything else (a crash, a sanitizer report, another exception) is a
// fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/parser.h"
#include "tests/fuzz/check.h"

using tolvane::equation;
using tolvane::parser;
using tolvane::token;
using tolvane::tokenizer;

namespace {

using tolvane::fuzz::check;

void check_place(const tolvane::xerr_parse& e, int size) {
    check(e.get_pos() >= 0 && e.get_len() >= 0 && e.get_pos() + e.get_len() <= size);
}

void parse_model(const std::string& text, const tokenizer::locale* loc) {
    std::istringstream in(text);
    tokenizer t(in, 0, loc);
    parser p(t);
    const int size = static_cast<int>(text.size());
    try {
        // Every equation consumes at least one token, so this bounds the loop.
        for (int n = 0; n <= size; ++n) {
            if (t[0].kind == token::eof) return;
            equation e;
            p.parse_eqn(e);
            check(e.type >= equation::regular && e.type <= equation::rename);
            check(e.variable.pos >= 0 && e.variable.pos + e.variable.len <= size);
        }
        check(false);
    } catch (const tolvane::xerr_parse& e) {
        check_place(e, size);
    } catch (const tolvane::xerr&) {
    }
}

void parse_expression(const std::string& text) {
    std::istringstream in(text);
    tokenizer t(in, 0);
    parser p(t);
    const int size = static_cast<int>(text.size());
    try {
        tolvane::exptr e = p.parse_expr();
        check(e->begin() >= 0 && e->end() <= size);
        tolvane::exptr copy = e->clone();
        e.reset();
        copy->eval();
    } catch (const tolvane::xerr_parse& e) {
        check_place(e, size);
    } catch (const tolvane::xerr&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const tokenizer::locale comma{',', ';'};
    parse_model(text, nullptr);
    parse_model(text, &comma);
    parse_expression(text);
    return 0;
}
