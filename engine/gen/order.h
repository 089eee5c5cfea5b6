// The order in which the operands of a running combination are computed (CodeGen::gen_pair and
// gen_fold): a + b, min(a, b), f(a, b), sum(a, b, c, ...) and the like, where the running value of
// the operands before each one and that operand are combined in turn.
//
// Computed in the order written, the operands of a right-nested expression such as
// x*2 - (x*3 - (x*4 - ...)) pile up: each left operand waits on the operand stack while everything
// to its right is computed. Computing the operand that needs more of the stack first (as register
// allocators have done since Sethi and Ullman) keeps such chains to a few live values. The order
// changes only where nobody can tell: both sides are inert (order_info, engine/enode.h), so each
// computes the same value and raises the same sticky flags whichever comes first, and the
// combination still takes its operands as written, so -, /, min, max and calls compute exactly
// what they did.
//
// What each tree holds of the stack and whether it is inert is its node's answer (gen_order,
// beside its gen_eval), made from its subtrees' with the forms below and kept in the node.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/enode.h"

namespace tolvane::gen {

// ---- The forms of the nodes' code -----------------------------------------------------------------

// A running combination of a and b, or of the arguments in order.
order_info combined(const enode& a, const enode& b);
order_info combined(const std::vector<exptr>& args);
// One computed value after the subtrees, each computed and used before the next (an operation or
// a call on one operand, IF); an element at computed indices, inert only when `resolved`.
order_info nested(std::initializer_list<const enode*> kids);
order_info indexed(bool resolved, const std::vector<exptr>& indices);
// The subtrees pushed in order, all waiting for the node's call.
order_info pushed(std::initializer_list<const enode*> kids);

// ---- The order --------------------------------------------------------------------------------------

// Whether b, the right operand of a running combination whose left is a, is computed first:
// only where the order written would hold more computed values than `room` (how many more
// fit in the back end's registers now) and the other order holds fewer.
bool right_first(const enode& a, const enode& b, int room);
// The same for a running combination of args[0..n): first[k] (k >= 1) is set when args[k]
// is computed before the running value of args[0..k).
void plan(enode* const* args, int n, int room, std::vector<bool>& first);

}  // namespace tolvane::gen
