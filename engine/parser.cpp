/*
 * Parses one equation of a model, or one expression, from the token stream t_ into an equation
 * record and an expression tree, by recursive descent. t_[k] peeks k tokens ahead and flush(n)
 * consumes n, so each form is recognised by looking ahead first and consuming only once it
 * matches. Expression levels run from graph_expr (loosest) down to pri_expr, and each leaves the
 * height of the subtree it built in height_, which its caller reads to compute its own. depth_
 * counts open levels through nest, and nindex_ tells name_expr how many single-letter index names
 * are in scope. in_display_ carries a DISPLAY list over from one parse_eqn call to the next.
 */
#include "engine/parser.h"

#include <algorithm>

#include "engine/builtin.h"
#include "engine/cstring.h"

namespace tolvane {

namespace {

bool is_name(const token& t, const char* name) {
    return t.kind == token::ident && cstring::equal(t.text, name);
}

// The offset just past the token, used as the end of a node's source span.
int token_end(const token& t) { return t.pos + t.len; }

// Resets the parser's per-equation state however the parse ends.
class state_guard {
public:
    // Holds references to the parser's flags; the destructor also runs when a parse throws, so an
    // error never leaves a DISPLAY list open or index names in scope.
    state_guard(bool& display, int& nindex) : display_(display), nindex_(nindex) {}
    // Called only when a DISPLAY name was parsed, so that in_display_ survives into the next
    // equation.
    void keep() { keep_ = true; }
    ~state_guard() {
        if (!keep_) display_ = false;
        nindex_ = 0;
    }

private:
    bool& display_;
    int& nindex_;
    bool keep_ = false;
};

}  // namespace

class parser::nest {
public:
    // The counter is decremented before throwing because a destructor does not run for a
    // constructor that throws; without it, depth_ would stay one too high after the error.
    explicit nest(parser& p) : p_(p) {
        if (++p_.depth_ > max_depth) {
            --p_.depth_;
            const token& t = p_.t_[0];
            throw xerr_parse("expression too deeply nested", t.pos, t.len);
        }
    }
    ~nest() { --p_.depth_; }
    nest(const nest&) = delete;
    nest& operator=(const nest&) = delete;

private:
    parser& p_;
};

// Builds an error whose message starts with the variable's name and whose span is the variable's
// own.
xerr_parse var_error(const equation::var& v, const std::string& text) {
    return xerr_parse(v.name + " " + text, v.pos, v.len);
}

// height_ is the height of the subtree just built; anything over max_height is rejected at the
// operator or name that would exceed it.
void parser::set_height(int h, const place& at) {
    if (h > max_height) throw xerr_parse("expression too complex", at.pos, at.len);
    height_ = h;
}

void parser::expect(const char* what, const token& t) {
    // The empty error is filled in by expect from the wanted text and the token actually found.
    xerr_parse e("", 0, 0);
    e.expect(what, t);
    throw e;
}

// On a match, the token is consumed; otherwise expect throws and nothing is consumed.
void parser::demand(token::kind_t k, const char* what) {
    if (t_[0].kind != k) expect(what, t_[0]);
    t_.flush(1);
}

// Equations

void parser::parse_eqn(equation& e) {
    // e is cleared first so that no field from an earlier equation survives a form that does not
    // set it.
    state_guard guard(in_display_, nindex_);
    e.variable = equation::var();
    e.expr.reset();

    // While a DISPLAY list is open, each call takes the next name without a keyword.
    if (in_display_ || t_[0].kind == token::kw_display) {
        if (!in_display_) {
            t_.flush(1);
            in_display_ = true;
        }
        parse_display(e);
        guard.keep();
        return;
    }

    switch (t_[0].kind) {
    case token::kw_limit: {
        // LIMIT name >= e or LIMIT name <= e; the expression follows directly, with no '='.
        if (t_[1].kind != token::ident) expect("identifier", t_[1]);
        token::kind_t rel = t_[2].kind;
        if (rel == token::ge)
            e.type = equation::limit_lo;
        else if (rel == token::le)
            e.type = equation::limit_hi;
        else
            expect(">= or <=", t_[2]);
        const token& name = t_[1];
        e.variable.name = name.text;
        e.variable.pos = name.pos;
        e.variable.len = name.len;
        t_.flush(3);
        e.expr = graph_expr();
        return;
    }
    // METHOD name carries no expression; e.expr stays empty.
    case token::kw_method: {
        if (t_[1].kind != token::ident) expect("identifier", t_[1]);
        const token& name = t_[1];
        e.type = equation::method;
        e.variable.name = name.text;
        e.variable.pos = name.pos;
        e.variable.len = name.len;
        t_.flush(2);
        return;
    }
    // RENAME old = new stores the new name as a name node in e.expr.
    case token::kw_rename: {
        if (t_[1].kind != token::ident) expect("identifier", t_[1]);
        if (t_[2].kind != token::eq) expect("=", t_[2]);
        if (t_[3].kind != token::ident) expect("identifier", t_[3]);
        const token& old_name = t_[1];
        e.type = equation::rename;
        e.variable.name = old_name.text;
        e.variable.pos = old_name.pos;
        e.variable.len = old_name.len;
        const token& new_name = t_[3];
        e.expr = std::make_unique<isnode>(new_name.text, new_name.pos, new_name.len);
        t_.flush(4);
        return;
    }
    case token::kw_init:
    case token::kw_flow:
    case token::kw_next:
    case token::kw_guess:
    case token::kw_rooti:
    case token::kw_roots: {
        static constexpr equation::type_t types[] = {equation::init,  equation::flow,
                                                     equation::next,  equation::guess,
                                                     equation::rooti, equation::roots};
        token::kind_t kw = t_[0].kind;
        // Indexes by keyword offset, so kw_init, kw_flow, kw_next, kw_guess, kw_rooti and kw_roots
        // must be consecutive token kinds in the order of types.
        e.type = types[kw - token::kw_init];
        t_.flush(1);
        // Only INIT accepts its variable in parentheses, as in INIT(x) = e.
        if (kw == token::kw_init && t_[0].kind == token::lparen) {
            t_.flush(1);
            parse_var(e.variable);
            demand(token::rparen, ")");
        } else {
            parse_var(e.variable);
        }
        e.expr = parse_rhs(e.variable, true);
        return;
    }
    default: break;
    }

    if (t_[0].kind != token::ident) expect("identifier", t_[0]);

    // d/dt(x) = e
    if (is_name(t_[0], "d") && t_[1].kind == token::divide && is_name(t_[2], "dt")) {
        if (t_[3].kind != token::lparen) expect("(", t_[3]);
        t_.flush(4);
        parse_var(e.variable);
        demand(token::rparen, ")");
        e.type = equation::flow;
        e.expr = parse_rhs(e.variable, true);
        return;
    }

    parse_var(e.variable);

    // The time forms: x(STARTTIME) = e, x(t+dt) = e, x(t) = x(t - dt) + (e)*dt
    if (t_[0].kind == token::lparen && t_[1].kind == token::ident) {
        // x(STARTTIME) = e defines the initial value.
        if (is_name(t_[1], "starttime")) {
            if (t_[2].kind != token::rparen) expect(")", t_[2]);
            t_.flush(3);
            e.type = equation::init;
            e.expr = parse_rhs(e.variable, true);
            return;
        }
        if (!is_name(t_[1], "t")) expect("t, t+dt, or starttime", t_[1]);
        // x(t+dt) = e defines the next value directly.
        if (t_[2].kind == token::plus && is_name(t_[3], "dt")) {
            if (t_[4].kind != token::rparen) expect(")", t_[4]);
            t_.flush(5);
            e.type = equation::next;
            e.expr = parse_rhs(e.variable, true);
            return;
        }
        // Only x(t) is left; the rest of the integrator form is checked by parse_integrator.
        if (t_[2].kind != token::rparen) expect(")", t_[2]);
        parse_integrator(e);
        return;
    }

    // x = x + dt*(e)
    if (t_[0].kind == token::eq && t_[1].kind == token::ident &&
        cstring::equal(t_[1].text, e.variable.name) && t_[2].kind == token::plus &&
        is_name(t_[3], "dt") && t_[4].kind == token::times && t_[5].kind == token::lparen) {
        t_.flush(6);
        e.type = equation::flow;
        e.expr = parse_rhs(e.variable, false);
        demand(token::rparen, ")");
        return;
    }

    // Anything else is an ordinary equation name = e.
    e.type = equation::regular;
    e.expr = parse_rhs(e.variable, true);
}

// One name of a DISPLAY list; the list goes on while a separator follows the name.
void parser::parse_display(equation& e) {
    const token& name = t_[0];
    if (name.kind != token::ident) expect("identifier", name);
    e.type = equation::display;
    e.variable.name = name.text;
    e.variable.pos = name.pos;
    e.variable.len = name.len;
    // The separator is consumed with the name; without one the list ends here.
    if (t_[1].kind == token::listsep) {
        t_.flush(2);
    } else {
        t_.flush(1);
        in_display_ = false;
    }
}

// x(t) = x(t - dt) + (e)*dt, with t0 at the '(' after the defined variable.
void parser::parse_integrator(equation& e) {
    // Entered with t_[0] to t_[2] still holding '(' t ')', so '=' is the fourth token.
    if (t_[3].kind != token::eq) expect("=", t_[3]);
    t_.flush(4);
    equation::var second;
    parse_var(second);
    bool ok = cstring::equal(second.name, e.variable.name) && t_[0].kind == token::lparen &&
              is_name(t_[1], "t") && t_[2].kind == token::minus && is_name(t_[3], "dt") &&
              t_[4].kind == token::rparen && t_[5].kind == token::plus &&
              t_[6].kind == token::lparen;
    // The error covers everything from the defined variable up to the current token.
    if (!ok) {
        int pos = e.variable.pos;
        throw xerr_parse("invalid integrator syntax", pos, t_.get_pos() - pos);
    }
    // Consumes '(' t - dt ')' + '(' so that the right side starts at e; afterwards ')' * dt must
    // close the form.
    t_.flush(7);
    e.type = equation::flow;
    e.expr = parse_rhs(e.variable, false);
    if (t_[0].kind != token::rparen) expect(")", t_[0]);
    if (t_[1].kind != token::times) expect("*", t_[1]);
    if (!is_name(t_[2], "dt")) expect("dt", t_[2]);
    t_.flush(3);
}

void parser::parse_var(equation::var& v) {
    const token& name = t_[0];
    if (name.kind != token::ident) expect("identifier", name);
    v.name = name.text;
    v.pos = name.pos;
    v.len = name.len;
    // Dimensions from any earlier parse into the same var are discarded.
    v.dims.clear();
    t_.flush(1);
    if (t_[0].kind != token::lbracket) return;
    // Each dimension is lo or lo..hi, and dimensions are separated by the list separator.
    do {
        t_.flush(1);  // '[' or the separator
        equation::Dim d;
        d.lo = graph_expr();
        if (t_[0].kind == token::range) {
            t_.flush(1);
            d.hi = graph_expr();
        }
        v.dims.push_back(std::move(d));
    } while (t_[0].kind == token::listsep);
    demand(token::rbracket, "]");
}

exptr parser::parse_rhs(const equation::var& v, bool demand_eq) {
    if (demand_eq) demand(token::eq, "=");
    // Up to three index names (i, j, k) are in scope for the right side, one per dimension, e.g.
    // two for x[1..3, 1..4]; the count is reset afterwards.
    nindex_ = static_cast<int>(std::min<size_t>(v.dims.size(), 3));
    exptr e = graph_expr();
    nindex_ = 0;
    return e;
}

// Expressions, from the loosest level to the tightest

exptr parser::parse_expr() { return graph_expr(); }

exptr parser::graph_expr() {
    // The nest guard counts this level toward max_depth for the whole expression below it.
    nest level(*this);
    if (t_[0].kind != token::kw_graph) return if_expr();
    const place keyword = place_of(t_[0]);
    int begin = keyword.pos;
    t_.flush(1);
    demand(token::lparen, "(");
    exptr x = if_expr();
    // The input's height is kept because parsing the points does not touch height_.
    const int hx = height_;
    demand(token::rparen, ")");

    // The separator character is configurable, so the message for a missing one is built from the
    // current one.
    const std::string sep(1, t_.get_listsep());
    std::vector<graph_point> points;
    int end = 0;
    // The first point must start with '('; after that a separator or another '(' continues the
    // list, and any other token ends it.
    for (;;) {
        if (!points.empty()) {
            if (t_[0].kind == token::listsep)
                t_.flush(1);
            else if (t_[0].kind != token::lparen)
                break;
        }
        if (t_[0].kind != token::lparen) expect("(", t_[0]);
        int open = t_[0].pos;
        t_.flush(1);
        graph_point p;
        p.x = gvalue();
        if (t_[0].kind != token::listsep) expect(sep.c_str(), t_[0]);
        t_.flush(1);
        p.y = gvalue();
        if (t_[0].kind != token::rparen) expect(")", t_[0]);
        end = token_end(t_[0]);
        t_.flush(1);
        // x must rise strictly, e.g. (0,1),(0,2) fails because 0 is not greater than 0.
        if (!points.empty() && !(p.x > points.back().x))
            throw xerr_parse("point out of order", open, end - open);
        points.push_back(p);
    }
    // The loop parses at least one point or throws, so this is reached with exactly one point.
    if (points.size() < 2) throw xerr_parse("graph has less than two points", begin, end - begin);
    // The graph adds one level above its input; the points are constants, not nodes.
    set_height(hx + 1, keyword);
    return new_gnode(begin, std::move(x), std::move(points), end);
}

// A number, optionally preceded by one sign.
double parser::gvalue() {
    double sign = 1;
    if (t_[0].kind == token::plus || t_[0].kind == token::minus) {
        if (t_[0].kind == token::minus) sign = -1;
        t_.flush(1);
    }
    // Only a literal may appear, so a point cannot be an expression.
    if (t_[0].kind != token::number) expect("constant", t_[0]);
    double v = sign * t_[0].value;
    t_.flush(1);
    return v;
}

exptr parser::if_expr() {
    if (t_[0].kind != token::kw_if) return or_expr();
    const place keyword = place_of(t_[0]);
    int begin = keyword.pos;
    t_.flush(1);
    // Each branch is a full expression, so IF may nest inside a condition or a branch without
    // parentheses.
    exptr c = graph_expr();
    int h = height_;
    demand(token::kw_then, "then");
    exptr a = graph_expr();
    h = std::max(h, height_);
    demand(token::kw_else, "else");
    exptr b = graph_expr();
    // The node sits one level above its tallest branch.
    set_height(std::max(h, height_) + 1, keyword);
    int end = b->end();
    return std::make_unique<fnode_cond>(begin, end, std::move(c), std::move(a), std::move(b));
}

namespace {

template <class T>
exptr join(exptr l, exptr r) {
    int begin = l->begin(), end = r->end();
    return std::make_unique<T>(begin, end, std::move(l), std::move(r));
}

}  // namespace

exptr parser::or_expr() {
    exptr l = and_expr();
    // Operators of one level fold to the left: a OR b OR c is (a OR b) OR c.
    while (t_[0].kind == token::kw_or) {
        const place op = place_of(t_[0]);
        const int hl = height_;
        t_.flush(1);
        exptr r = and_expr();
        set_height(std::max(hl, height_) + 1, op);
        l = join<fnode_or>(std::move(l), std::move(r));
    }
    return l;
}

exptr parser::and_expr() {
    exptr l = rel_expr();
    while (t_[0].kind == token::kw_and) {
        const place op = place_of(t_[0]);
        const int hl = height_;
        t_.flush(1);
        exptr r = rel_expr();
        set_height(std::max(hl, height_) + 1, op);
        l = join<fnode_and>(std::move(l), std::move(r));
    }
    return l;
}

// Comparisons also fold left, so a < b < c compares the result of a < b with c.
exptr parser::rel_expr() {
    exptr l = add_expr();
    for (;;) {
        token::kind_t k = t_[0].kind;
        if (k != token::eq && k != token::ne && k != token::lt && k != token::le &&
            k != token::gt && k != token::ge)
            return l;
        const place op = place_of(t_[0]);
        const int hl = height_;
        t_.flush(1);
        exptr r = add_expr();
        set_height(std::max(hl, height_) + 1, op);
        switch (k) {
        case token::eq: l = join<fnode_eq>(std::move(l), std::move(r)); break;
        case token::ne: l = join<fnode_neq>(std::move(l), std::move(r)); break;
        case token::lt: l = join<fnode_lt>(std::move(l), std::move(r)); break;
        case token::le: l = join<fnode_lteq>(std::move(l), std::move(r)); break;
        case token::gt: l = join<fnode_gt>(std::move(l), std::move(r)); break;
        default: l = join<fnode_gteq>(std::move(l), std::move(r)); break;
        }
    }
}

exptr parser::add_expr() {
    exptr l = mul_expr();
    for (;;) {
        token::kind_t k = t_[0].kind;
        if (k != token::plus && k != token::minus) return l;
        const place op = place_of(t_[0]);
        const int hl = height_;
        t_.flush(1);
        exptr r = mul_expr();
        set_height(std::max(hl, height_) + 1, op);
        if (k == token::plus)
            l = join<fnode_add>(std::move(l), std::move(r));
        else
            l = join<fnode_sub>(std::move(l), std::move(r));
    }
}

exptr parser::mul_expr() {
    exptr l = pow_expr();
    for (;;) {
        token::kind_t k = t_[0].kind;
        if (k != token::times && k != token::divide) return l;
        const place op = place_of(t_[0]);
        const int hl = height_;
        t_.flush(1);
        exptr r = pow_expr();
        set_height(std::max(hl, height_) + 1, op);
        if (k == token::times)
            l = join<fnode_mul>(std::move(l), std::move(r));
        else
            l = join<fnode_div>(std::move(l), std::move(r));
    }
}

// Right-associative: a^b^c is a^(b^c).
exptr parser::pow_expr() {
    exptr l = uny_expr();
    if (t_[0].kind != token::power) return l;
    nest level(*this);
    const place op = place_of(t_[0]);
    const int hl = height_;
    t_.flush(1);
    exptr r = pow_expr();
    set_height(std::max(hl, height_) + 1, op);
    return join<fnode_pow>(std::move(l), std::move(r));
}

// At most one sign or NOT, binding to the primary alone: -x^2 is (-x)^2.
exptr parser::uny_expr() {
    token::kind_t k = t_[0].kind;
    if (k == token::plus) {
        // A unary plus builds no node and adds no height.
        t_.flush(1);
        return pri_expr();
    }
    if (k != token::minus && k != token::kw_not) return pri_expr();
    const place op = place_of(t_[0]);
    int begin = op.pos;
    t_.flush(1);
    exptr p = pri_expr();
    set_height(height_ + 1, op);
    int end = p->end();
    if (k == token::minus) return std::make_unique<fnode_neg>(begin, end, std::move(p));
    return std::make_unique<fnode_not>(begin, end, std::move(p));
}

exptr parser::pri_expr() {
    const token& t = t_[0];
    switch (t.kind) {
    case token::number: {
        exptr c = std::make_unique<cnode>(t.value, t.pos, t.len);
        // A literal is a leaf of height 1.
        height_ = 1;
        t_.flush(1);
        return c;
    }
    case token::lparen: {
        // Parentheses build no node of their own; height_ stays that of the inner expression.
        t_.flush(1);
        exptr e = graph_expr();
        demand(token::rparen, ")");
        return e;
    }
    // A dsname takes one or two arguments and yields a dnode or a d2node accordingly.
    case token::dsname: {
        const place name_token = place_of(t);
        std::string name = t.text;
        int begin = t.pos;
        t_.flush(1);
        demand(token::lparen, "(");
        exptr x = graph_expr();
        int h = height_;
        exptr y;
        if (t_[0].kind == token::listsep) {
            t_.flush(1);
            y = graph_expr();
            h = std::max(h, height_);
        }
        set_height(h + 1, name_token);
        if (t_[0].kind != token::rparen) expect(")", t_[0]);
        int end = token_end(t_[0]);
        t_.flush(1);
        if (y) return new_d2node(std::move(name), std::move(x), std::move(y), begin, end);
        return new_dnode(std::move(name), std::move(x), begin, end);
    }
    case token::ident:
    case token::kw_init: {
        // INIT is a keyword token, so it is looked up under the name init rather than by its text.
        const builtin* b = bftable().find(t.kind == token::kw_init ? std::string("init") : t.text);
        if (b) return call_expr(*b);
        return name_expr();
    }
    default: expect("identifier", t);
    }
}

// A built-in call, with t0 at its name: the name alone (pi) or the name and an argument list.
exptr parser::call_expr(const builtin& b) {
    const place name = place_of(t_[0]);
    int begin = name.pos;
    int end = name.pos + name.len;
    t_.flush(1);
    std::vector<exptr> args;
    // A built-in's node may put a node of its own between itself and an argument.
    int h = 1;
    if (t_[0].kind == token::lparen) {
        do {
            t_.flush(1);  // '(' or the separator
            args.push_back(graph_expr());
            h = std::max(h, height_ + 2);
        } while (t_[0].kind == token::listsep);
        if (t_[0].kind != token::rparen) expect(")", t_[0]);
        end = token_end(t_[0]);
        t_.flush(1);
    }
    // The argument count is checked against the built-in before the height, so a call with the
    // wrong count reports that error first.
    if (!b.check_arg_count(static_cast<int>(args.size())))
        throw xerr_parse("invalid # of arguments", begin, end - begin);
    set_height(h, name);
    return b.new_fnode(std::move(args), begin, end);
}

// A name that is not a built-in, with t0 at it.
exptr parser::name_expr() {
    std::string name = t_[0].text;
    int begin = t_[0].pos;
    int len = t_[0].len;
    token::kind_t next = t_[1].kind;
    // Built-in calls were handled before, so a name followed by '(' is not a known built-in.
    if (next == token::lparen) throw xerr_parse("builtin does not exist", begin, len);
    // name[*] stands for the whole array.
    if (next == token::lbracket && t_[2].kind == token::times && t_[3].kind == token::rbracket) {
        int end = token_end(t_[3]);
        height_ = 1;
        t_.flush(4);
        return std::make_unique<ivnode>(std::move(name), len, begin, end - begin);
    }
    if (next == token::lbracket) {
        const place name_token = place_of(t_[0]);
        t_.flush(1);
        std::vector<exptr> indices;
        // The indexed name sits one level above its tallest index.
        int h = 0;
        do {
            t_.flush(1);  // '[' or the separator
            indices.push_back(graph_expr());
            h = std::max(h, height_);
        } while (t_[0].kind == token::listsep);
        set_height(h + 1, name_token);
        if (t_[0].kind != token::rbracket) expect("]", t_[0]);
        int end = token_end(t_[0]);
        t_.flush(1);
        return std::make_unique<ixnode>(std::move(name), len, std::move(indices), begin,
                                        end - begin);
    }
    t_.flush(1);
    height_ = 1;
    // A one-letter name counts from i, case-insensitively, e.g. j gives 1 and is an index only
    // when at least two dimensions are in scope; otherwise it is an ordinary name.
    if (name.size() == 1) {
        int which = cstring::lower(static_cast<unsigned char>(name[0])) - 'i';
        if (which >= 0 && which < nindex_)
            return std::make_unique<fnode_index>(which, begin, begin + len);
    }
    return std::make_unique<isnode>(std::move(name), begin, len);
}

}  // namespace tolvane
