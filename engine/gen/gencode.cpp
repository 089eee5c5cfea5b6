// Code generation shared by every back end, written against the operation set of
// engine/gen/codegen.h: the arithmetic nodes, and their integer form for array indices.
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
// A hook answers true with its value in loc: a constant, a dimension letter's register, or a
// result computed into ireg::t0. Two computed operands would both be in t0, so such an expression
// answers false and the whole index is computed as a double instead. Integer arithmetic wraps
// modulo 2^32, as the machine's does.

namespace {

std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

OpLoc in_t0() {
    OpLoc l;
    l.constant = false;
    l.reg = ireg::t0;
    return l;
}

OpLoc constant(std::int32_t v) {
    OpLoc l;
    l.constant = true;
    l.value = v;
    return l;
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
    loc = constant(static_cast<std::int32_t>(n));
    return true;
}

bool fnode_index::gen_eval_int(CodeGen&, OpLoc& loc) {
    loc.constant = false;
    loc.reg = dim_index(which_);
    return true;
}

bool fnode_neg::gen_eval_int(CodeGen& g, OpLoc& loc) {
    if (!a_->gen_eval_int(g, loc))
        return false;
    if (loc.constant) {
        loc.value = wrap(0u - u(loc.value));
    } else {
        g.int_neg(ireg::t0, loc.reg);
        loc = in_t0();
    }
    return true;
}

bool fnode_add::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r))
        return false;
    if (loc.constant && r.constant) {
        loc.value = wrap(u(loc.value) + u(r.value));
        return true;
    }
    if (loc.constant)
        std::swap(loc, r);
    if (r.constant) {
        g.int_addi(ireg::t0, loc.reg, r.value);
    } else {
        if (loc.reg == ireg::t0 && r.reg == ireg::t0)
            return false;
        g.int_add(ireg::t0, loc.reg, r.reg);
    }
    loc = in_t0();
    return true;
}

bool fnode_sub::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r))
        return false;
    if (loc.constant && r.constant) {
        loc.value = wrap(u(loc.value) - u(r.value));
        return true;
    }
    if (loc.constant) {
        // c - x = -x + c
        g.int_neg(ireg::t0, r.reg);
        g.int_addi(ireg::t0, ireg::t0, loc.value);
    } else if (r.constant) {
        g.int_addi(ireg::t0, loc.reg, wrap(0u - u(r.value)));
    } else {
        if (loc.reg == ireg::t0 && r.reg == ireg::t0)
            return false;
        g.int_sub(ireg::t0, loc.reg, r.reg);
    }
    loc = in_t0();
    return true;
}

bool fnode_mul::gen_eval_int(CodeGen& g, OpLoc& loc) {
    OpLoc r;
    if (!a_->gen_eval_int(g, loc) || !b_->gen_eval_int(g, r))
        return false;
    if (loc.constant && r.constant) {
        loc.value = wrap(u(loc.value) * u(r.value));
        return true;
    }
    if (loc.constant)
        std::swap(loc, r);
    if (r.constant) {
        g.int_muli(ireg::t0, loc.reg, r.value);
    } else {
        if (loc.reg == ireg::t0 && r.reg == ireg::t0)
            return false;
        g.int_mul(ireg::t0, loc.reg, r.reg);
    }
    loc = in_t0();
    return true;
}

bool fnode_div::gen_eval_int(CodeGen&, OpLoc&) { return false; }

}  // namespace tolvane
