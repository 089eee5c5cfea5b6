// Code of the comparison, logic and power nodes: each is a call of the same function that the
// interpreter applies, folded at generation time when its operands are constants. AND and OR
// evaluate both operands in compiled code (the allowed difference "both operands",
// engine/gen/codegen.h): their value is the interpreter's, which skips the right operand once the
// left one decides.
#include "engine/enode.h"
#include "engine/gen/codegen.h"

namespace tolvane {

void fnode_pow::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_eq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_neq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_lt::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_lteq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_gt::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_gteq::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_and::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_or::gen_eval(CodeGen& g) { gen_call(g, fn); }
void fnode_not::gen_eval(CodeGen& g) { gen_call(g, fn); }

}  // namespace tolvane
