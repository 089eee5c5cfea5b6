// Code generation shared by every back end, written against the operation set of
// engine/gen/codegen.h: the arithmetic nodes, their integer form for array indices, and the
// generator's integer evaluation of an index (CodeGen::eval_int).
#include "engine/enode.h"
#include "engine/gen/codegen.h"
#include "engine/gen/order.h"
#include "engine/xerr.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

// The operand, then fn of it: folded at generation time when the operand is a constant and the
// call raises no fault, else a call with the operand as its one double argument.
void f1node::gen_call(CodeGen& g, double (*fn)(double)) {
    a_->gen_eval(g);
    g.call_1arg(fn);
}

// Both operands, then fn(a, b), folded likewise when both are constants.
void f2node::gen_call(CodeGen& g, double (*fn)(double, double)) {
    g.gen_pair(*a_, *b_, false);
    g.call_2arg(fn);
}

void cnode::gen_eval(CodeGen& g) { g.load_imm(value_); }
order_info cnode::gen_order() const { return {0, true, false}; }

void fnode_index::gen_eval(CodeGen& g) { g.load_int(dim_index(which_)); }
order_info fnode_index::gen_order() const { return {1, true, false}; }

void fnode_neg::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    g.neg();
}
order_info fnode_neg::gen_order() const { return gen::nested({a_.get()}); }

void fnode_add::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, true);
    g.add();
}
order_info fnode_add::gen_order() const { return gen::combined(*a_, *b_); }

void fnode_sub::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, false);
    g.sub();
}
order_info fnode_sub::gen_order() const { return gen::combined(*a_, *b_); }

void fnode_mul::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, true);
    g.mul();
}
order_info fnode_mul::gen_order() const { return gen::combined(*a_, *b_); }

void fnode_div::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, false);
    g.div();
}
order_info fnode_div::gen_order() const { return gen::combined(*a_, *b_); }

// ---- Integer forms ------------------------------------------------------------------------------
//
// An index is converted to an integer as the interpreter converts it: the double value of the
// expression, rounded with round_int (which saturates and raises invalid out of the int range).
// The integer form computes the same number exactly, in 64-bit registers, and saturates it alike at
// the end (wide_result). It is exact where the double computation is: every operand of every
// operation has a magnitude of at most 2^53, so the interpreter's doubles hold it exactly, and the
// last result stays below 2^62, within 64 bits; a last result beyond 2^53 rounds as a double, but
// it lies far outside the int range, so both saturate alike. A letter's magnitude is at most 2^31.
// Anything else answers false and is computed as a double.

namespace {

constexpr double exact_limit = 9007199254740992.0;    // 2^53
constexpr double wide_limit = 4611686018427387904.0;  // 2^62
constexpr double letter_bound = 2147483648.0;         // 2^31

OpLoc constant(std::int64_t v) {
    OpLoc l;
    l.constant = true;
    l.value = v;
    l.bound = std::fabs(static_cast<double>(v));
    return l;
}

// l = l op r, folded when both are constants; r - l and the like put the register on the left.
bool int_form(CodeGen& g, CodeGen::wide_kind op, OpLoc& l, OpLoc r) {
    if (l.bound > exact_limit || r.bound > exact_limit) return false;
    const double bound = op == CodeGen::wide_kind::mul ? l.bound * r.bound : l.bound + r.bound;
    if (bound > wide_limit) return false;
    if (l.constant && r.constant) {
        const std::int64_t a = l.value, b = r.value;
        l = constant(op == CodeGen::wide_kind::add   ? a + b
                     : op == CodeGen::wide_kind::sub ? a - b
                                                     : a * b);
        return true;
    }
    if (l.constant) {
        // c + x and c * x as x + c and x * c; c - x as -x + c.
        std::swap(l, r);
        if (op == CodeGen::wide_kind::sub) {
            if (!g.wide_neg(l)) return false;
            op = CodeGen::wide_kind::add;
        }
    }
    if (!g.wide_op(op, l, r)) return false;
    l.bound = bound;
    return true;
}

}  // namespace

// An integral constant that a double holds exactly (a NaN or a fraction has no integer form).
// Tested without raising any flag.
bool cnode::gen_eval_int(CodeGen&, OpLoc& loc) {
    if (!std::islessequal(std::fabs(value_), exact_limit)) return false;
    const double n = std::nearbyint(value_);
    if (n != value_) return false;
    loc = constant(static_cast<std::int64_t>(n));
    return true;
}

bool fnode_index::gen_eval_int(CodeGen& g, OpLoc& loc) {
    if (!g.wide_letter(loc, which_)) return false;
    loc.bound = letter_bound;
    return true;
}

// -0 as a double is 0 as an integer: the same either way.
bool fnode_neg::gen_eval_int(CodeGen& g, OpLoc& loc) {
    if (!a_->gen_eval_int(g, loc)) return false;
    if (loc.constant) {
        loc.value = -loc.value;
        return true;
    }
    return g.wide_neg(loc);
}

bool fnode_add::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r)) return false;
    return int_form(g, CodeGen::wide_kind::add, loc, r);
}

bool fnode_sub::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r)) return false;
    return int_form(g, CodeGen::wide_kind::sub, loc, r);
}

bool fnode_mul::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r)) return false;
    return int_form(g, CodeGen::wide_kind::mul, loc, r);
}

bool fnode_div::gen_eval_int(CodeGen&, OpLoc&) { return false; }

// The integer form when the tree has one, else the double value converted as the interpreter
// converts it. The attempt may be cut back, so nothing on the stack may be left depending on a
// register that the attempt could change: those operands are computed first. A constant outside
// the int range takes the double path, whose conversion saturates and raises invalid at run time.
void CodeGen::eval_int(enode& e, ireg want) {
    for (ireg r : {ireg::t0, ireg::t1, ireg::t2, ireg::t3, want}) clobber(r);
    const int mark = code_mark();
    wide_begin();
    OpLoc loc;
    if (e.gen_eval_int(*this, loc)) {
        if (!loc.constant) {
            wide_result(want, loc);
            return;
        }
        if (loc.value >= INT32_MIN && loc.value <= INT32_MAX) {
            int_imm(want, static_cast<std::int32_t>(loc.value));
            return;
        }
    }
    cut_code(mark);
    e.gen_eval(*this);
    store_int(want);
}

// Trees thousands of levels tall recurse through here, so its frame holds nothing more: which
// operand goes first is right_first's answer, from what each node keeps of its own tree
// (enode::order).
void CodeGen::gen_pair(enode& a, enode& b, bool commutes, bool left_first) {
    if (!right_first(a, b, left_first)) {
        a.gen_eval(*this);
        b.gen_eval(*this);
        return;
    }
    b.gen_eval(*this);
    a.gen_eval(*this);
    if (!commutes) swap();
}

// Operands that both have effects are computed in the interpreter's order whatever the room;
// elsewhere the order is the back end's choice where nobody can tell.
bool CodeGen::right_first(const enode& a, const enode& b, bool left_first) {
    if (a.order().effect && b.order().effect) return !left_first;
    const int room = operand_room();
    return room != keep_order && gen::right_first(a, b, room);
}

// Operands that go first are computed from the last down, each before the running value of those
// before it; then, from the second up, each waiting operand is swapped into place, or computed
// where it stands, and combined.
void CodeGen::gen_fold(enode* const* args, int n, bool commutes,
                       const std::function<void()>& combine) {
    std::vector<bool> first(static_cast<size_t>(n), false);
    const int room = n > 1 ? operand_room() : keep_order;
    if (room != keep_order) gen::plan(args, n, room, first);
    for (int k = n - 1; k >= 1; --k)
        if (first[static_cast<size_t>(k)]) args[k]->gen_eval(*this);
    args[0]->gen_eval(*this);
    for (int k = 1; k < n; ++k) {
        if (!first[static_cast<size_t>(k)])
            args[k]->gen_eval(*this);
        else if (!commutes)
            swap();
        combine();
    }
}

// A back end without pairs answers false to pair_forms, and these are never asked for.
CodeGen::State CodeGen::pair_begin(ireg, ireg, ireg) { throw xerr_codegen("no pairs"); }
void CodeGen::pair_single(State&) { throw xerr_codegen("no pairs"); }
void CodeGen::pair_else(State&) { throw xerr_codegen("no pairs"); }
void CodeGen::pair_end(State&) { throw xerr_codegen("no pairs"); }

}  // namespace tolvane
