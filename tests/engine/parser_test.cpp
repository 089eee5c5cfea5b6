/*
 * Tests for the model parser, run through a tokenizer over a string stream. Parsed trees are
 * rendered by show as prefix expressions and equations as "kind name@pos:len[dims] = rhs", so the
 * expectations fix structure, kind and source position as text. The cases cover equation forms,
 * operator precedence and associativity, node spans, evaluation, error messages with their
 * positions, the nesting bound and a locale with other separators. A random generator then builds
 * expressions whose values it computes by the grammar's own rules, and the parsed trees must agree
 * with it.
 */
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/fnode_math.h"
#include "engine/xerr.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

// A rendering of a tree that names each node class: constants, references, operators and the
// stateless built-ins by what they are; any other node as "call@begin:length".
std::string show(const enode* n);

// Each item gets a leading space, so "(min" followed by this list gives "(min 1 a 3)".
std::string show_list(const std::vector<exptr>& v) {
    std::string s;
    for (const exptr& e : v) s += " " + show(e.get());
    return s;
}

// True when n's dynamic type is T or a class derived from it.
template <class T>
bool is(const enode* n) {
    return dynamic_cast<const T*>(n) != nullptr;
}

std::string show(const enode* n) {
    if (!n) return "null";
    // Constants are streamed with the default stream format, so 1.5 prints as "1.5" and infinity
    // as "inf".
    if (auto c = dynamic_cast<const cnode*>(n)) {
        std::ostringstream o;
        o << c->value();
        return o.str();
    }
    if (auto r = dynamic_cast<const isnode*>(n)) return r->getname();
    if (auto r = dynamic_cast<const ivnode*>(n)) return r->getname() + "[*]";
    // Indices are joined by commas with no spaces, as in "x[1,2,3]".
    if (auto r = dynamic_cast<const ixnode*>(n)) {
        std::string s = r->getname() + "[";
        for (size_t i = 0; i < r->indices().size(); ++i)
            s += (i ? "," : "") + show(r->indices()[i].get());
        return s + "]";
    }
    // In the expected strings the index letters i, j, k of an array equation appear as #0, #1, #2.
    if (auto x = dynamic_cast<const fnode_index*>(n)) return "#" + std::to_string(x->which());
    if (auto f = dynamic_cast<const fnode_cond*>(n))
        return "(if " + show(f->getarg1()) + " " + show(f->getarg2()) + " " + show(f->getarg3()) +
               ")";
    if (auto f = dynamic_cast<const f2node*>(n)) {
        const char* op = is<fnode_add>(n)    ? "+"
                         : is<fnode_sub>(n)  ? "-"
                         : is<fnode_mul>(n)  ? "*"
                         : is<fnode_div>(n)  ? "/"
                         : is<fnode_pow>(n)  ? "^"
                         : is<fnode_eq>(n)   ? "="
                         : is<fnode_neq>(n)  ? "<>"
                         : is<fnode_lt>(n)   ? "<"
                         : is<fnode_lteq>(n) ? "<="
                         : is<fnode_gt>(n)   ? ">"
                         : is<fnode_gteq>(n) ? ">="
                         : is<fnode_and>(n)  ? "and"
                         : is<fnode_or>(n)   ? "or"
                         : is<fnode_mod>(n)  ? "mod"
                                             : nullptr;
        // A two-operand node of any other class falls through to the later checks and, unless one
        // of them matches, ends up as call@.
        if (op) return std::string("(") + op + " " + show(f->left()) + " " + show(f->right()) + ")";
    }
    if (auto f = dynamic_cast<const fnode_neg*>(n)) return "(neg " + show(f->arg()) + ")";
    if (auto f = dynamic_cast<const fnode_not*>(n)) return "(not " + show(f->arg()) + ")";
    // The negation and NOT checks come first, so for a node that matches both the more specific
    // rendering wins.
    if (auto f = dynamic_cast<const fnode_1arg*>(n)) return "(fn " + show(f->arg()) + ")";
    if (auto f = dynamic_cast<const fnode_min*>(n)) return "(min" + show_list(f->args()) + ")";
    if (auto f = dynamic_cast<const fnode_max*>(n)) return "(max" + show_list(f->args()) + ")";
    if (auto f = dynamic_cast<const fnode_sum*>(n)) return "(sum" + show_list(f->args()) + ")";
    if (auto f = dynamic_cast<const fnode_mean*>(n)) return "(mean" + show_list(f->args()) + ")";
    if (auto f = dynamic_cast<const fnode_plugin*>(n))
        return "(plugin" + show_list(f->args()) + ")";
    if (is<fnode_pi>(n)) return "pi";
    // Any unnamed node is identified only by its source span, so the span itself is what the
    // expectation checks.
    return "call@" + std::to_string(n->begin()) + ":" + std::to_string(n->length());
}

// The name of an equation kind, as the enumerator.
const char* kind_name(equation::type_t t) {
    switch (t) {
    case equation::regular: return "regular";
    case equation::init: return "init";
    case equation::flow: return "flow";
    case equation::next: return "next";
    case equation::guess: return "guess";
    case equation::rooti: return "rooti";
    case equation::roots: return "roots";
    case equation::limit_lo: return "limit_lo";
    case equation::limit_hi: return "limit_hi";
    case equation::display: return "display";
    case equation::method: return "method";
    case equation::rename: return "rename";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// "kind name@pos:len[dims] = rhs"
std::string show(const equation& e) {
    std::string s = std::string(kind_name(e.type)) + " " + e.variable.name + "@" +
                    std::to_string(e.variable.pos) + ":" + std::to_string(e.variable.len);
    // Each dimension prints as lo, or lo..hi when an upper bound exists; the right-hand side is
    // omitted for equations with no expression, such as DISPLAY and METHOD.
    if (!e.variable.dims.empty()) {
        s += "[";
        for (size_t i = 0; i < e.variable.dims.size(); ++i) {
            const equation::Dim& d = e.variable.dims[i];
            s += (i ? "," : "") + show(d.lo.get());
            if (d.hi) s += ".." + show(d.hi.get());
        }
        s += "]";
    }
    if (e.expr) s += " = " + show(e.expr.get());
    return s;
}

// parse_eqn consumes one equation per call until the current token t[0] is eof, so empty text or a
// comment alone yields no lines. A parse error propagates as xerr_parse, and loc selects the
// tokenizer's separators.
std::vector<std::string> parse_all(const std::string& text,
                                   const tokenizer::locale* loc = nullptr) {
    std::istringstream in(text);
    tokenizer t(in, 0, loc);
    parser p(t);
    std::vector<std::string> out;
    while (t[0].kind != token::eof) {
        equation e;
        p.parse_eqn(e);
        out.push_back(show(e));
    }
    return out;
}

// parse_expr reads one expression; the check records a failure when tokens remain but still
// returns the tree.
exptr parse_one(const std::string& text) {
    std::istringstream in(text);
    tokenizer t(in, 0);
    parser p(t);
    exptr e = p.parse_expr();
    EXPECT_EQ(t[0].kind, token::eof) << text;
    return e;
}

using lines = std::vector<std::string>;

// Positions are those of the variable's name: in "INIT x = 5" x is at 5, and in "init (x) = 5" at
// 6. The Euler form x = x + dt*(e) and the integrator form x(t) = x(t - dt) + (e)*dt both become
// flow equations whose right-hand side is e alone. Index letters become #n only up to the number
// of dimensions, so in "x[1, 2..3] = i + j + k" the k stays a symbol. In the comment case braces
// nest, \r ends a line and ';' comments out the rest of the line, which puts b at 25 and c at 39.
TEST(Parser, ValidModels) {
    struct Case {
        const char* name;
        const char* text;
        lines want;
    };
    const Case cases[] = {
        {"regular", "x = 1", {"regular x@0:1 = 1"}},
        {"init keyword", "INIT x = 5", {"init x@5:1 = 5"}},
        {"init in parentheses", "init (x) = 5", {"init x@6:1 = 5"}},
        {"init at starttime", "x(STARTTIME) = 5", {"init x@0:1 = 5"}},
        {"init at starttime any case", "x(startTime)=5", {"init x@0:1 = 5"}},
        {"flow keyword", "FLOW x = 1", {"flow x@5:1 = 1"}},
        {"flow d/dt", "d/dt(x) = 1", {"flow x@5:1 = 1"}},
        {"flow D/DT", "D/DT(X) = 1", {"flow X@5:1 = 1"}},
        {"flow euler", "x = x + dt*(1)", {"flow x@0:1 = 1"}},
        {"flow euler any case", "x = X + DT * (a + 1)", {"flow x@0:1 = (+ a 1)"}},
        {"flow integrator", "x(t) = x(t - dt) + (1)*dt", {"flow x@0:1 = 1"}},
        {"flow integrator any case", "x(T) = X(T-DT)+(y*2)*Dt", {"flow x@0:1 = (* y 2)"}},
        {"next keyword", "NEXT x = y", {"next x@5:1 = y"}},
        {"next at t+dt", "x(t+dt) = y", {"next x@0:1 = y"}},
        {"guess", "GUESS x = 1", {"guess x@6:1 = 1"}},
        {"rooti", "ROOTI x = x^2 - 2", {"rooti x@6:1 = (- (^ x 2) 2)"}},
        {"roots", "roots x = y - a", {"roots x@6:1 = (- y a)"}},
        {"limit lower", "LIMIT x >= 0", {"limit_lo x@6:1 = 0"}},
        {"limit upper", "LIMIT x <= i", {"limit_hi x@6:1 = i"}},
        {"display list",
         "DISPLAY a, b c = 1",
         {"display a@8:1", "display b@11:1", "regular c@13:1 = 1"}},
        {"display one", "display a", {"display a@8:1"}},
        {"method", "METHOD rk4", {"method rk4@7:3"}},
        {"rename", "RENAME TIME = t", {"rename TIME@7:4 = t"}},
        {"prime", "x' = -x", {"regular x'@0:2 = (neg x)"}},
        {"double prime", "x'' = -x", {"regular x''@0:3 = (neg x)"}},
        {"array range with index letter", "x[1..3] = i*10", {"regular x@0:1[1..3] = (* #0 10)"}},
        {"letters as far as the indices go",
         "x[1, 2..3] = i + j + k",
         {"regular x@0:1[1,2..3] = (+ (+ #0 #1) k)"}},
        {"letters any case", "x[1,2,3] = I*J*K", {"regular x@0:1[1,2,3] = (* (* #0 #1) #2)"}},
        {"letter outside array equation", "y = i", {"regular y@0:1 = i"}},
        {"indexed letter is a symbol", "x[1..3] = i[2]", {"regular x@0:1[1..3] = i[2]"}},
        {"array next", "x[1..3](t+dt) = x[i] + 1", {"next x@0:1[1..3] = (+ x[#0] 1)"}},
        {"array flow keyword", "FLOW x[1..2] = -x[i]", {"flow x@5:1[1..2] = (neg x[#0])"}},
        {"array init", "INIT x[1..2, 1] = 0", {"init x@5:1[1..2,1] = 0"}},
        {"array d/dt", "d/dt(x[1..2]) = i", {"flow x@5:1[1..2] = #0"}},
        {"array euler", "x[1] = x + dt*(i)", {"flow x@0:1[1] = #0"}},
        {"array integrator", "x[1](t) = x(t - dt) + (i)*dt", {"flow x@0:1[1] = #0"}},
        {"array starttime", "x[2](starttime) = i", {"init x@0:1[2] = #0"}},
        {"index expressions", "x[a+1..b*2] = 0", {"regular x@0:1[(+ a 1)..(* b 2)] = 0"}},
        {"several on a line", "a = 1 b = 2", {"regular a@0:1 = 1", "regular b@6:1 = 2"}},
        {"across lines and comments",
         "a =\n 1 { note {nested} }\rb = 2 ; tail\r\nc = 3",
         {"regular a@0:1 = 1", "regular b@25:1 = 2", "regular c@39:1 = 3"}},
        {"display list ending in a separator", "DISPLAY a,", {"display a@8:1"}},
        {"keywords any case", "Flow x = 1 nExT y = 2", {"flow x@5:1 = 1", "next y@16:1 = 2"}},
        {"euler ends at the parenthesis",
         "x = x + dt*(1) y = 2",
         {"flow x@0:1 = 1", "regular y@15:1 = 2"}},
        {"empty text", "", {}},
        {"comment only", "{ nothing }", {}},
    };
    // Errors are caught per case, so one bad case is reported and the loop goes on.
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(parse_all(c.text), c.want) << c.name;
        } catch (const xerr_parse& e) {
            ADD_FAILURE() << c.name << ": " << e.what() << " at " << e.get_pos();
        }
    }
}

// Unary minus and NOT bind to the primary alone, so "-2^2" is (^ (neg 2) 2) and "NOT a = b"
// compares (not a). Power is right-associative, every other binary operator left-associative, and
// OR binds looser than AND. IF is accepted where a whole expression begins: in parentheses, as an
// argument or as an index. switch renders as >, while init, random, stepsize, # datasets and GRAPH
// render by span; "1 + (GRAPH(x) (0,0) (1,1))" gives 5:20, which runs from GRAPH to the closing
// parenthesis of (1,1).
TEST(Parser, Expressions) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"-2^2", "(^ (neg 2) 2)"},
        {"-x^2", "(^ (neg x) 2)"},
        {"2^3^2", "(^ 2 (^ 3 2))"},
        {"2^-1", "(^ 2 (neg 1))"},
        {"2*-3", "(* 2 (neg 3))"},
        {"+5", "5"},
        {"a - b - c", "(- (- a b) c)"},
        {"a / b * c", "(* (/ a b) c)"},
        {"a + b * c", "(+ a (* b c))"},
        {"a < b < c", "(< (< a b) c)"},
        {"a = b <> c", "(<> (= a b) c)"},
        {"a <= b >= c > d", "(> (>= (<= a b) c) d)"},
        {"a OR b AND c", "(or a (and b c))"},
        {"a AND b OR c", "(or (and a b) c)"},
        {"a OR b OR c", "(or (or a b) c)"},
        {"NOT a = b", "(= (not a) b)"},
        {"NOT (a = b)", "(not (= a b))"},
        {"a + 1 < b AND c", "(and (< (+ a 1) b) c)"},
        {"IF a THEN b ELSE c", "(if a b c)"},
        {"IF a THEN IF b THEN 1 ELSE 2 ELSE 3", "(if a (if b 1 2) 3)"},
        {"IF a < 1 THEN b + 1 ELSE c OR d", "(if (< a 1) (+ b 1) (or c d))"},
        {"1 + (IF a THEN 1 ELSE 2)", "(+ 1 (if a 1 2))"},
        {"sin(IF a THEN 1 ELSE 2)", "(fn (if a 1 2))"},
        {"x[IF a THEN 1 ELSE 2]", "x[(if a 1 2)]"},
        {"1 + (GRAPH(x) (0,0) (1,1))", "(+ 1 call@5:20)"},
        {"GRAPH(IF a THEN 1 ELSE 2)(0,0)(1,1)", "call@0:35"},
        {"x[(GRAPH(a)(0,0)(1,1)), 2]", "x[call@3:18,2]"},
        {"x[1, 2, 3]", "x[1,2,3]"},
        {"x[*]", "x[*]"},
        {"arraysum(x[*])", "(plugin x[*])"},
        {"pi", "pi"},
        {"PI * 2", "(* pi 2)"},
        {"Sqrt(4)", "(fn 4)"},
        {"min(1, a, 3)", "(min 1 a 3)"},
        {"max(a)", "(max a)"},
        {"sum(1, 2)", "(sum 1 2)"},
        {"mean(1, 2)", "(mean 1 2)"},
        {"mod(a, 2)", "(mod a 2)"},
        {"switch(a, b)", "(> a b)"},
        {"init(x)", "call@0:7"},
        {"INIT(x)", "call@0:7"},
        {"random(0, 1)", "call@0:12"},
        {"stepsize", "call@0:8"},
        {"#rain(t)", "call@0:8"},
        {"#grid(1, 2)", "call@0:11"},
        {"#2004(t)", "call@0:8"},
        {"GRAPH(x) (0,0) (1,1), (2,4)", "call@0:27"},
        {"GRAPH(x)(-1,+2)(1e3,-0.5)", "call@0:25"},
        {"inf", "inf"},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(show(parse_one(c.text).get()), c.want) << c.text;
        } catch (const xerr_parse& e) {
            ADD_FAILURE() << c.text << ": " << e.what() << " at " << e.get_pos();
        }
    }
}

// A span skips surrounding blanks and the parentheses that enclose the whole node, so "(a)" is
// 1:1. A binary node runs from its left operand's start to its right operand's end, so "(a + b) *
// c" starts at 1 and covers the 10 characters up to c.
TEST(Parser, NodeSpans) {
    struct Case {
        const char* text;
        int begin, length;
    };
    const Case cases[] = {
        {"  a + b*c ", 2, 7},
        {"sin(x)", 0, 6},
        {"pi", 0, 2},
        {"-x", 0, 2},
        {"NOT a", 0, 5},
        {"IF a THEN b ELSE c", 0, 18},
        {"a[1, 2]", 0, 7},
        {"x[*]", 0, 4},
        {"GRAPH(x)(0,0)(1,1)", 0, 18},
        {"#d(1)", 0, 5},
        {"#d(1, 2)", 0, 8},
        {"(a)", 1, 1},
        {"(a + b) * c", 1, 10},
        {"2^3^4", 0, 5},
        {"12.5", 0, 4},
        {"max(1, 2, 3)", 0, 12},
        {"arraysum(x[*])", 0, 14},
        {"a OR b", 0, 6},
    };
    for (const Case& c : cases) {
        exptr e = parse_one(c.text);
        EXPECT_EQ(e->begin(), c.begin) << c.text;
        EXPECT_EQ(e->length(), c.length) << c.text;
    }
}

TEST(Parser, ReferencesKeepTheirNames) {
    exptr e = parse_one("a + bb[1]*sin(ccc) - DT");
    std::vector<const inode*> names;
    // ilist collects the reference nodes in source order; DT is not among them, so three are
    // expected.
    e->ilist(names);
    ASSERT_EQ(names.size(), 3u);
    struct Want {
        const char* name;
        int begin, name_length;
    };
    // name_length counts the name alone: for bb[1] it is 2, even though the node reaches past the
    // index.
    const Want want[] = {{"a", 0, 1}, {"bb", 4, 2}, {"ccc", 14, 3}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i]->getname(), want[i].name);
        EXPECT_EQ(names[i]->begin(), want[i].begin) << want[i].name;
        EXPECT_EQ(names[i]->name_length(), want[i].name_length) << want[i].name;
    }
}

TEST(Parser, ExpressionLeavesTheRestUnread) {
    std::istringstream in("a b");
    tokenizer t(in, 0);
    parser p(t);
    // Parsing stops at the first token that cannot continue the expression and leaves that token,
    // b at position 2, as the current one.
    EXPECT_EQ(show(p.parse_expr().get()), "a");
    EXPECT_EQ(t[0].kind, token::ident);
    EXPECT_EQ(t[0].pos, 2);
}

TEST(Parser, Evaluation) {
    struct Case {
        const char* text;
        double want;  // NaN: any NaN
    };
    const double nan_q = std::nan("");
    // "-2^2" is 4 because the sign binds first, and "NOT 0 + 1" is 2. A NaN condition counts as
    // true. min and max keep a NaN only in the first place: "min(3, 0/0, 1)" is 1 but "min(0/0,
    // 1)" is NaN. mod takes the dividend's sign (-7 mod 3 is -1), round ties to even (2 + -2), and
    // int rounds down (-1.5 gives -2).
    const Case cases[] = {
        {"-2^2", 4},
        {"2^3^2", 512},
        {"2^3 + sqrt(16)", 12},
        {"5 - 3 - 1", 1},
        {"12 / 3 / 2", 2},
        {"1 < 2 < 3", 1},
        {"3 > 2 > 1", 0},
        {"NOT 0 + 1", 2},
        {"2^-1", 0.5},
        {"IF 0/0 THEN 1 ELSE 2", 1},
        {"IF 1 < 0 THEN 1 ELSE IF 2 > 1 THEN 3 ELSE 4", 3},
        {"0 AND 1/0", 0},
        {"1 OR 1/0", 1},
        {"min(3, 0/0, 1)", 1},
        {"min(0/0, 1)", nan_q},
        {"max(1, 0/0)", 1},
        {"mod(-7, 3)", -1},
        {"switch(1, 1)", 0},
        {"round(2.5) + round(-2.5)", 0},
        {"int(-1.5)", -2},
        {"mean(1, 2, 6)", 3},
        {"pi", 3.141592653589793},
        {"2 * Pi", 6.283185307179586},
        {"1 = 1 AND 2 <> 3", 1},
        {"inf > 1e308", 1},
        {"arctan(1) * 4", 3.141592653589793},
    };
    for (const Case& c : cases) {
        double got = parse_one(c.text)->eval();
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.text;
        else
            EXPECT_EQ(got, c.want) << c.text;
    }
    // Both zeros compare equal, so signbit is what checks that "-0" evaluates to negative zero.
    double z = parse_one("-0")->eval();
    EXPECT_EQ(z, 0);
    EXPECT_TRUE(std::signbit(z));
}

// The right operand is skipped when the left one decides, so 1/0 never runs and the divide-by-zero
// flag stays clear.
TEST(Parser, ShortCircuitInParsedTrees) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(parse_one("0 AND 1/0")->eval(), 0);
    EXPECT_EQ(parse_one("1 OR 1/0")->eval(), 1);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
    // Evaluated, the right operand does raise it.
    EXPECT_EQ(parse_one("1 AND 1/0")->eval(), 1);
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
}

TEST(Parser, Errors) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
        int pos, len;
    };
    // Each case gives the message and the position and length of the token where it is reported;
    // length 0 means the end of the text, as for "y = " at 4. In "x = x + dt*(1) + 2" the Euler
    // form ends at ')', so the '+' at 15 is where the next equation's name should be. IF, GRAPH
    // and a second sign are refused as operands of an operator or sign. A graph needs at least two
    // points with strictly increasing x: (2,5) at 32 after (2,4) is out of order. A dataset takes
    // at most two arguments, so the second comma is refused.
    const Case cases[] = {
        // Equations
        {"no equals", "x 1", "expect '='", 2, 1},
        {"no name", "= 1", "expect 'identifier'", 0, 1},
        {"number first", "1 = x", "expect 'identifier'", 0, 1},
        {"euler tail", "x = x + dt*(1) + 2", "expect 'identifier'", 15, 1},
        {"euler unclosed", "x = x + dt*(1", "expect ')'", 13, 0},
        {"integrator other name", "x(t) = y(t - dt) + (1)*dt", "invalid integrator syntax", 0, 9},
        {"integrator other sign", "x(t) = x(t - dt) - (1)*dt", "invalid integrator syntax", 0, 18},
        {"integrator without t", "x(t) = x + (1)*dt", "invalid integrator syntax", 0, 10},
        {"integrator no equals", "x(t) x", "expect '='", 5, 1},
        {"integrator no close", "x(t) = x(t - dt) + (1 * dt", "expect ')'", 26, 0},
        {"integrator no times", "x(t) = x(t - dt) + (1) dt", "expect '*'", 23, 2},
        {"integrator no dt", "x(t) = x(t - dt) + (1)* t", "expect 'dt'", 24, 1},
        {"time form other name", "x(s) = 1", "expect 't, t+dt, or starttime'", 2, 1},
        {"time form t times", "x(t * 2) = 1", "expect ')'", 4, 1},
        {"time form t plus other", "x(t+y) = 1", "expect ')'", 3, 1},
        {"next unclosed", "x(t+dt = 1", "expect ')'", 7, 1},
        {"starttime unclosed", "x(starttime = 1", "expect ')'", 12, 1},
        {"d/dt without parenthesis", "d/dt x = 1", "expect '('", 5, 1},
        {"d/dt unclosed", "d/dt(x = 1", "expect ')'", 7, 1},
        {"init unclosed", "INIT (x = 1", "expect ')'", 8, 1},
        {"init without name", "INIT = 1", "expect 'identifier'", 5, 1},
        {"flow without equals", "FLOW x 1", "expect '='", 7, 1},
        {"index unclosed", "x[1 2", "expect ']'", 4, 1},
        {"limit without name", "LIMIT 1 >= 0", "expect 'identifier'", 6, 1},
        {"limit without relation", "LIMIT x = 0", "expect '>= or <='", 8, 1},
        {"limit with index", "LIMIT x[1] >= 0", "expect '>= or <='", 7, 1},
        {"method without name", "METHOD 3", "expect 'identifier'", 7, 1},
        {"rename without name", "RENAME 1 = x", "expect 'identifier'", 7, 1},
        {"rename without equals", "RENAME a b", "expect '='", 9, 1},
        {"rename to a number", "RENAME a = 2", "expect 'identifier'", 11, 1},
        {"display number", "DISPLAY 1", "expect 'identifier'", 8, 1},
        {"display list number", "DISPLAY a, 1", "expect 'identifier'", 11, 1},
        // Expressions
        {"missing expression", "y = ", "expect 'identifier'", 4, 0},
        {"dangling operator", "y = 1 +", "expect 'identifier'", 7, 0},
        {"double minus", "y = --x", "expect 'identifier'", 5, 1},
        {"minus not", "y = -NOT x", "expect 'identifier'", 5, 3},
        {"if after plus", "y = 1 + IF a THEN 1 ELSE 2", "expect 'identifier'", 8, 2},
        {"if after and", "y = a AND IF b THEN 1 ELSE 2", "expect 'identifier'", 10, 2},
        {"if after minus", "y = -IF a THEN 1 ELSE 2", "expect 'identifier'", 5, 2},
        {"graph after times", "y = 2 * GRAPH(x)(0,0)(1,1)", "expect 'identifier'", 8, 5},
        {"if without then", "y = IF a b", "expect 'then'", 9, 1},
        {"if without else", "y = IF a THEN b c", "expect 'else'", 16, 1},
        {"unclosed parenthesis", "y = (1", "expect ')'", 6, 0},
        {"unclosed index", "y = a[1", "expect ']'", 7, 0},
        {"unclosed index list", "y = a[1, 2 3]", "expect ']'", 11, 1},
        {"unknown function", "y = foo(1)", "builtin does not exist", 4, 3},
        {"index letter called", "x[1] = i(1)", "builtin does not exist", 7, 1},
        {"function without arguments", "y = sin", "invalid # of arguments", 4, 3},
        {"too many arguments", "y = sin(1, 2)", "invalid # of arguments", 4, 9},
        {"too few arguments", "y = random(1)", "invalid # of arguments", 4, 9},
        {"pi with argument", "y = pi(1)", "invalid # of arguments", 4, 5},
        {"empty argument list", "y = pi()", "expect 'identifier'", 7, 1},
        {"unclosed call", "y = sin(1", "expect ')'", 9, 0},
        {"call separator at end", "y = max(1,)", "expect 'identifier'", 10, 1},
        {"dataset without parenthesis", "y = #ds 1", "expect '('", 8, 1},
        {"dataset unclosed", "y = #ds(1", "expect ')'", 9, 0},
        {"dataset three arguments", "y = #ds(1, 2, 3)", "expect ')'", 12, 1},
        {"keyword as operand", "y = THEN", "expect 'identifier'", 4, 4},
        // Graphs
        {"graph without parenthesis", "y = GRAPH x", "expect '('", 10, 1},
        {"graph argument unclosed", "y = GRAPH(x 1)", "expect ')'", 12, 1},
        {"graph argument is a call", "y = GRAPH(x (0,0)(1,1)", "builtin does not exist", 10, 1},
        {"graph argument is a graph", "y = GRAPH(GRAPH(x)(0,0)(1,1))(0,0)(1,1)",
         "expect 'identifier'", 10, 5},
        // A separator after the last point must begin another point, even in a list.
        {"graph in an index list", "y = x[GRAPH(a)(0,0)(1,1), 2]", "expect '('", 26, 1},
        {"graph without points", "y = GRAPH(x) x", "expect '('", 13, 1},
        {"graph one point", "y = GRAPH(x) (0,0)", "graph has less than two points", 4, 14},
        {"graph one point then more", "y = GRAPH(x) (0,0) z = 1", "graph has less than two points",
         4, 14},
        {"graph out of order", "y = GRAPH(x) (0,0) (1,1), (2,4) (2,5)", "point out of order", 32,
         5},
        {"graph backwards", "y = GRAPH(x) (0,0) (-1,1)", "point out of order", 19, 6},
        {"graph point without separator", "y = GRAPH(x) (0 0)", "expect ','", 16, 1},
        {"graph point not a number", "y = GRAPH(x) (a,0)", "expect 'constant'", 14, 1},
        {"graph point two signs", "y = GRAPH(x) (--1,0)", "expect 'constant'", 15, 1},
        {"graph point unclosed", "y = GRAPH(x) (0,0 (1,1)", "expect ')'", 18, 1},
        {"graph separator without point", "y = GRAPH(x) (0,0), 1", "expect '('", 20, 1},
        // The tokenizer's own errors pass through.
        {"invalid character", "y = 1 ? 2", "invalid character", 6, 1},
        {"unterminated comment", "y = 1 { open", "unterminated comment", 6, 6},
    };
    // parse_all must throw; reaching the failure means the text was accepted.
    for (const Case& c : cases) {
        try {
            parse_all(c.text);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.get_pos(), c.pos) << c.name;
            EXPECT_EQ(e.get_len(), c.len) << c.name;
        }
    }
}

TEST(Parser, NestingIsBounded) {
    // Deep but reasonable nesting is read; beyond the bound the text is refused at the token where
    // the next level would begin.
    std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(parse_one(ok)->eval(), 1);
    std::string powers = "2";
    for (int i = 0; i < 200; ++i) powers += "^1";
    EXPECT_EQ(parse_one(powers)->eval(), 2);
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text nests through a different recursive route: parentheses, call arguments,
    // right-associative powers and IF branches. The texts stop before any closers or operands, so
    // the depth error must come before the parser reaches the end and reports a missing token.
    const Case cases[] = {
        {"parentheses", "y = " + std::string(100000, '(') + "1"},
        {"arguments",
         [] {
             std::string s = "y = ";
             for (int i = 0; i < 5000; ++i) s += "sin(";
             return s;
         }()},
        {"powers",
         [] {
             std::string s = "y = 2";
             for (int i = 0; i < 5000; ++i) s += "^2";
             return s;
         }()},
        {"conditions",
         [] {
             std::string s = "y = ";
             for (int i = 0; i < 5000; ++i) s += "IF 1 THEN ";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        try {
            parse_all(c.text);
            ADD_FAILURE() << c.name;
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), "expression too deeply nested") << c.name;
        }
    }
}

TEST(Parser, LocaleListSeparator) {
    // With this locale the test shows ',' read as the decimal mark and ';' as the list separator,
    // in arguments, in the DISPLAY list and both inside and between graph points.
    const tokenizer::locale semi{',', ';'};
    EXPECT_EQ(parse_all("y = max(1,5; 2) DISPLAY a; b", &semi),
              (lines{"regular y@0:1 = (max 1.5 2)", "display a@24:1", "display b@27:1"}));
    EXPECT_EQ(parse_all("y = GRAPH(x) (0;0); (1,5;1)", &semi),
              (lines{"regular y@0:1 = call@4:23"}));
    try {
        // "0,5" is read as one number, so the space at 18 is where the ';' between coordinates is
        // missing.
        parse_all("y = GRAPH(x) (0,5 0)", &semi);
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "expect ';'");
        EXPECT_EQ(e.get_pos(), 18);
    }
}

TEST(Parser, VariableErrorsNameTheVariable) {
    equation::var v;
    v.name = "x'";
    v.pos = 12;
    v.len = 2;
    // The message is prefixed with the variable's name, and the position and length come from the
    // var.
    xerr_parse e = var_error(v, "is not a valid definition");
    EXPECT_STREQ(e.what(), "x' is not a valid definition");
    EXPECT_EQ(e.get_pos(), 12);
    EXPECT_EQ(e.get_len(), 2);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Random expressions written without redundant parentheses, each with its value computed here by
// the grammar's rules (precedence, left-associative operators, right-associative power, a unary
// sign binding to the primary alone). The parsed tree must give the same value, bit for bit.
class expr_gen {
public:
    // The same seed always yields the same expression and value, so any failure can be rerun.
    explicit expr_gen(unsigned seed) : state_(seed) {}

    struct out {
        std::string text;
        double value;
    };

    // Starts at the loosest level, OR; each level draws its operands from the next tighter level.
    out any(int depth) { return or_level(depth); }

private:
    // A linear congruential step. The low 8 bits are dropped because the low bits of this kind of
    // generator repeat with short periods. n must be positive. For seed 1 the state becomes
    // 1015568748, the shift gives 3967065, and next(3) returns 0.
    unsigned next(unsigned n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

    template <class Sub, class Apply>
    out chain(int depth, std::initializer_list<const char*> ops, Sub sub, Apply apply) {
        out l = sub(depth);
        int n = budget_ > 0 ? static_cast<int>(next(3)) : 0;
        budget_ -= n;
        for (int i = 0; i < n; ++i) {
            const char* op = ops.begin()[next(static_cast<unsigned>(ops.size()))];
            out r = sub(depth);
            l.value = apply(op, l.value, r.value);
            l.text += std::string(" ") + op + " " + r.text;
        }
        return l;
    }

    out or_level(int d) {
        return chain(
            d, {"OR"}, [&](int dd) { return and_level(dd); },
            [](const char*, double a, double b) { return (a != 0 || b != 0) ? 1.0 : 0.0; });
    }
    out and_level(int d) {
        return chain(
            d, {"AND"}, [&](int dd) { return rel_level(dd); },
            [](const char*, double a, double b) { return (a != 0 && b != 0) ? 1.0 : 0.0; });
    }
    out rel_level(int d) {
        return chain(
            d, {"=", "<>", "<", "<=", ">", ">="}, [&](int dd) { return add_level(dd); },
            [](const char* op, double a, double b) {
                std::string o = op;
                // isless and its relatives return false on NaN without raising invalid, and <> is
                // the negation of =, so NaN <> NaN gives 1.
                bool r = o == "="    ? a == b
                         : o == "<>" ? !(a == b)
                         : o == "<"  ? std::isless(a, b)
                         : o == "<=" ? std::islessequal(a, b)
                         : o == ">"  ? std::isgreater(a, b)
                                     : std::isgreaterequal(a, b);
                return r ? 1.0 : 0.0;
            });
    }
    out add_level(int d) {
        return chain(
            d, {"+", "-"}, [&](int dd) { return mul_level(dd); },
            [](const char* op, double a, double b) { return *op == '+' ? a + b : a - b; });
    }
    out mul_level(int d) {
        return chain(
            d, {"*", "/"}, [&](int dd) { return pow_level(dd); },
            [](const char* op, double a, double b) { return *op == '*' ? a * b : a / b; });
    }
    out pow_level(int d) {
        out l = unary(d);
        // Continues with probability one in four while budget remains; recursing on the right
        // makes the power right-associative, so "2 ^ 3 ^ 2" is pow(2, 9).
        if (budget_ <= 0 || next(4) != 0) return l;
        --budget_;
        out r = pow_level(d);
        return {l.text + " ^ " + r.text, std::pow(l.value, r.value)};
    }
    out unary(int d) {
        // A sign or NOT applies to the primary alone, so "-2 ^ 2" has the value pow(-2, 2).
        switch (next(6)) {
        case 0: {
            out p = primary(d);
            return {"-" + p.text, -p.value};
        }
        case 1: {
            out p = primary(d);
            return {"NOT " + p.text, p.value == 0 ? 1.0 : 0.0};
        }
        default: return primary(d);
        }
    }
    out primary(int d) {
        // At depth 0 or with the budget spent, k is 0 and a literal is written; each nested form
        // costs 3 from the budget.
        unsigned k = d > 0 && budget_ > 0 ? next(6) : 0;
        if (k == 1 || k == 2 || k == 3) budget_ -= 3;
        switch (k) {
        case 1: {
            out e = any(d - 1);
            return {"(" + e.text + ")", e.value};
        }
        case 2: {
            out c = any(d - 1), a = any(d - 1), b = any(d - 1);
            // IF is always wrapped in parentheses because a bare IF is refused after an operator
            // or sign.
            return {"(IF " + c.text + " THEN " + a.text + " ELSE " + b.text + ")",
                    c.value != 0 ? a.value : b.value};
        }
        case 3: {
            out a = any(d - 1), b = any(d - 1);
            double v = a.value;
            // b replaces a only when it is greater, so a NaN in b is ignored and a NaN in a is
            // kept, as the parsed max does.
            if (std::isgreater(b.value, v)) v = b.value;
            return {"max(" + a.text + ", " + b.text + ")", v};
        }
        default: {
            // "inf" is one of the literals, and it evaluates to HUGE_VAL.
            static const char* const nums[] = {"0", "1", "2", "3", "0.5", "10", "1e3", "inf"};
            static const double vals[] = {0, 1, 2, 3, 0.5, 10, 1e3, HUGE_VAL};
            unsigned i = next(8);
            return {nums[i], vals[i]};
        }
        }
    }

    unsigned state_;
    // Caps the size of each expression, since depth alone bounds only the nesting.
    int budget_ = 30;  // operators and nested expressions left to write
};

TEST(Parser, RandomExpressionsAgreeWithTheGrammar) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        expr_gen g(seed);
        // Depth 3 allows up to three nested levels of parentheses, IF or max; the message prints
        // the text so a failing case can be replayed.
        expr_gen::out e = g.any(3);
        double got = parse_one(e.text)->eval();
        EXPECT_TRUE(test::same(got, e.value)) << e.text << " gave " << got << ", want " << e.value;
    }
}

}  // namespace
}  // namespace tolvane
