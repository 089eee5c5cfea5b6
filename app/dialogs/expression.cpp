/*
 * Turns typed text into an engine expression: a tokenizer without comment recognition feeds the
 * parser, which must consume the whole text, and the tree is then linked against the given model
 * or against none. is_svar and imeth_var answer two lookups, on a model's symbols and integration
 * methods.
 */
#include "app/dialogs/expression.h"

#include <sstream>

#include "engine/model.h"
#include "engine/parser.h"
#include "engine/token.h"
#include "engine/xerr.h"

namespace tolvane {

exptr parse_expression(const std::string& text, model* m) {
    std::istringstream in(text);
    tokenizer t(in, tokenizer::f_no_comments);
    parser p(t);
    exptr e = p.parse_expr();
    if (t[0].kind != token::eof) throw xerr_parse("extra characters at end of expression", t[0]);
    e->ilink(m, nullptr, nullptr, nullptr);
    return e;
}

double eval_string(const std::string& text) { return parse_expression(text, nullptr)->eval(); }

bool is_svar(const model& m, int i) {
    if (i < 0 || i >= m.nsym()) return false;
    const symbol& s = m.isym(i);
    return s.is_variable() && s.get_ndim() == 0 && s.is_display();
}

bool imeth_var(int i) {
    const PLUGIN_IMETH* r = model::imeth_get(i);
    return r != nullptr && r->fixed_step == nullptr;
}

}  // namespace tolvane
