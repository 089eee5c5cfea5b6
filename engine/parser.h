// The parser of the equation language.
//
// Reads equations one at a time from a tokenizer and builds, for each, an equation record: what
// kind of equation it is, the variable it defines (name, place in the text, index ranges) and the
// expression tree of its right-hand side. It also reads stand-alone expressions. It knows nothing
// of symbols: the model files each equation under its symbol and applies the language's rules.
// Every syntax error is an xerr_parse at the offending token.
#pragma once

#include <string>
#include <vector>

#include "engine/enode.h"
#include "engine/token.h"
#include "engine/xerr.h"

namespace tolvane {

class builtin;

struct equation {
    enum type_t {
        regular = 1,   // x = e
        init = 2,      // INIT x = e; INIT (x) = e; x(STARTTIME) = e
        flow = 3,      // FLOW x = e; d/dt(x) = e; x = x + dt*(e); x(t) = x(t - dt) + (e)*dt
        next = 4,      // NEXT x = e; x(t+dt) = e
        guess = 5,     // GUESS x = e
        rooti = 6,     // ROOTI x = e
        roots = 7,     // ROOTS x = e
        limit_lo = 8,  // LIMIT x >= e
        limit_hi = 9,  // LIMIT x <= e
        display = 10,  // DISPLAY a, b, ... (one equation per name)
        method = 11,   // METHOD name
        rename = 12,   // RENAME old = new
    };

    // One index of a left-hand side: x[e] gives lo = e and no hi; x[a..b] gives lo = a, hi = b.
    struct Dim {
        exptr lo, hi;
    };

    // The variable an equation defines.
    struct var {
        std::string name;  // as written, apostrophes included
        int pos = 0, len = 0;
        std::vector<Dim> dims;
    };

    type_t type = regular;
    var variable;
    // The right-hand side; null for DISPLAY and METHOD; for RENAME a reference to the new name.
    exptr expr;
};

// An error about an equation's variable: its name, a blank, then text, at the name.
xerr_parse var_error(const equation::var& v, const std::string& text);

class parser {
public:
    explicit parser(tokenizer& t) : t_(t) {}

    // Parses the next equation into e. The caller stops when the next token is the end of input.
    void parse_eqn(equation& e);

    // One expression; what follows it is left unread.
    exptr parse_expr();

    // The tallest expression tree the parser builds (see set_height).
    static constexpr int max_height = 4000;

private:
    void parse_display(equation& e);
    void parse_var(equation::var& v);
    exptr parse_rhs(const equation::var& v, bool demand_eq);
    void parse_integrator(equation& e);
    exptr graph_expr();
    double gvalue();
    exptr if_expr();
    exptr or_expr();
    exptr and_expr();
    exptr rel_expr();
    exptr add_expr();
    exptr mul_expr();
    exptr pow_expr();
    exptr uny_expr();
    exptr pri_expr();
    exptr call_expr(const builtin& b);
    exptr name_expr();

    // Demands a token of kind k at t0 (else the expect message for what) and consumes it.
    void demand(token::kind_t k, const char* what);
    [[noreturn]] static void expect(const char* what, const token& t);

    // Nesting of expressions being read (parentheses, arguments, indices, IF parts, powers). Past
    // max_depth the text is refused, so that no input can exhaust the stack.
    class nest;
    static constexpr int max_depth = 256;

    // The height of the tree an expression function returned last: 1 for a leaf, one more than
    // its tallest operand for any other node. A chain such as a + b + ... is read by a loop, not
    // by nesting, but makes a tree as tall as it is long; every later walk of the tree (linking,
    // evaluation, code generation, deletion) recurses that deep. Past max_height the expression
    // is refused as too complex at the operator that would make it taller.
    struct place {
        int pos, len;
    };
    static place place_of(const token& t) { return {t.pos, t.len}; }
    void set_height(int h, const place& at);

    tokenizer& t_;
    int depth_ = 0;
    int height_ = 0;
    bool in_display_ = false;
    int nindex_ = 0;  // index letters allowed: the number of the left-hand side's indices
};

}  // namespace tolvane
