// Code of the comparison, logic and power nodes: each is a call of the same function that the
// interpreter applies, folded at generation time when its operands are constants. AND and OR
// evaluate both operands in compiled code (the allowed difference "both operands",
// engine/gen/codegen.h): their value is the interpreter's, which skips the right operand once the
// left one decides.
#include "engine/enode.h"
#include "engine/gen/codegen.h"
#include "engine/gen/order.h"

namespace tolvane {

void fnode_pow::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_eq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_neq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_lt::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_lteq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_gt::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_gteq::gen_eval(CodeGen& g) { gen_call(g, fn); }

// The interpreter takes the left operand of AND and OR first, so where both have effects the code
// does too.
void fnode_and::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, false, true);
    g.call_2arg(fn);
}

void fnode_or::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, false, true);
    g.call_2arg(fn);
}

void fnode_not::gen_eval(CodeGen& g) { gen_call(g, fn); }

order_info fnode_pow::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_eq::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_neq::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_lt::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_lteq::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_gt::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_gteq::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_and::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_or::gen_order() const { return gen::combined(*a_, *b_); }
order_info fnode_not::gen_order() const { return gen::nested({a_.get()}); }

}  // namespace tolvane
