// Code generation shared by every back end, written against the operation set of
// engine/gen/codegen.h.
#include "engine/enode.h"
#include "engine/gen/codegen.h"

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

}  // namespace tolvane
