// Code generation shared by every back end, written against the operation set of
// engine/gen/codegen.h: the arithmetic nodes, their integer form for array indices, and the
// generator's integer evaluation of an index (CodeGen::eval_int).
#include "engine/enode.h"
#include "engine/gen/codegen.h"

#include <cmath>
#include <cstdint>

namespace tolvane {

// The operand, then fn of it: folded at generation time when the operand is a constant and the
// call raises no fault, else a call with the operand as its one double argument.
void f1node::gen_call(CodeGen& g, double (*fn)(double)) {
    a_->gen_eval(g);
    g.call_1arg(fn);
}

// Both operands in order, then fn(a, b), folded likewise when both are constants.
void f2node::gen_call(CodeGen& g, double (*fn)(double, double)) {
    a_->gen_eval(g);
    b_->gen_eval(g);
    g.call_2arg(fn);
}

void cnode::gen_eval(CodeGen& g) { g.load_imm(value_); }
void fnode_index::gen_eval(CodeGen& g) { g.load_int(dim_index(which_)); }

void fnode_neg::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    g.neg();
}

void fnode_add::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    b_->gen_eval(g);
    g.add();
}

void fnode_sub::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    b_->gen_eval(g);
    g.sub();
}

void fnode_mul::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    b_->gen_eval(g);
    g.mul();
}

void fnode_div::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    b_->gen_eval(g);
    g.div();
}

// ---- Integer forms ------------------------------------------------------------------------------
//
// An index is converted to an integer as the interpreter converts it: the double value of the
// expression, rounded with round_int (which saturates and raises invalid out of range). The
// integer form is a shortcut that must give the same integer and raise nothing, so it is taken only
// where no intermediate can leave the 32-bit range: a constant, a dimension letter, and arithmetic
// over constants whose exact result fits. Arithmetic that involves a letter could wrap where the
// double computation saturates (i * 100000 for a large i), so it answers false and the whole index
// is computed as a double.

namespace {

OpLoc constant(std::int64_t v) {
    OpLoc l;
    l.constant = true;
    l.value = static_cast<std::int32_t>(v);
    return l;
}

bool fits(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Folds a constant operation when the exact result is a 32-bit integer.
template <class Op>
bool fold_int(OpLoc& loc, const OpLoc& r, Op op) {
    if (!loc.constant || !r.constant)
        return false;
    const std::int64_t v = op(std::int64_t{loc.value}, std::int64_t{r.value});
    if (!fits(v))
        return false;
    loc = constant(v);
    return true;
}

}  // namespace

// A constant with an exact 32-bit integer value (a NaN, a fraction or a value out of range has
// none). Tested without raising any flag.
bool cnode::gen_eval_int(CodeGen&, OpLoc& loc) {
    if (!std::islessequal(std::fabs(value_), 2147483647.0) && value_ != -2147483648.0)
        return false;
    double n = std::nearbyint(value_);
    if (n != value_)
        return false;
    loc = constant(static_cast<std::int64_t>(n));
    return true;
}

bool fnode_index::gen_eval_int(CodeGen&, OpLoc& loc) {
    loc.constant = false;
    loc.reg = dim_index(which_);
    return true;
}

bool fnode_neg::gen_eval_int(CodeGen& g, OpLoc& loc) {
    if (!a_->gen_eval_int(g, loc) || !loc.constant)
        return false;
    // -0 as a double is 0 as an integer: the same either way.
    const std::int64_t v = -std::int64_t{loc.value};
    if (!fits(v))
        return false;
    loc = constant(v);
    return true;
}

bool fnode_add::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r))
        return false;
    return fold_int(loc, r, [](std::int64_t a, std::int64_t b) { return a + b; });
}

bool fnode_sub::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r))
        return false;
    return fold_int(loc, r, [](std::int64_t a, std::int64_t b) { return a - b; });
}

bool fnode_mul::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r))
        return false;
    return fold_int(loc, r, [](std::int64_t a, std::int64_t b) { return a * b; });
}

bool fnode_div::gen_eval_int(CodeGen&, OpLoc&) { return false; }

// The integer form when the tree has one, else the double value converted as the interpreter
// converts it. The attempt may be cut back, so nothing on the stack may be left depending on a
// register that the attempt could change: those operands are computed first. A register result is
// an exact 32-bit value (the forms above never leave that range); integer forms that compute wider
// would saturate their result here, as store_int saturates the double path's.
void CodeGen::eval_int(enode& e, ireg want) {
    for (ireg r : {ireg::t0, ireg::t1, ireg::t2, ireg::t3, want}) clobber(r);
    const int mark = code_mark();
    OpLoc loc;
    if (!e.gen_eval_int(*this, loc)) {
        cut_code(mark);
        e.gen_eval(*this);
        store_int(want);
    } else if (loc.constant) {
        int_imm(want, loc.value);
    } else {
        int_mov(want, loc.reg);
    }
}

}  // namespace tolvane
