// The order in which the operands of a running combination are computed (CodeGen::gen_pair and
// gen_fold): a + b, min(a, b), f(a, b), sum(a, b, c, ...) and the like, where the running value of
// the operands before each one and that operand are combined in turn.
//
// Computed in the order written, the operands of a right-nested expression such as
// x*2 - (x*3 - (x*4 - ...)) pile up: each left operand waits on the operand stack while everything
// to its right is computed. Computing the operand that needs more of the stack first (as register
// allocators have done since Sethi and Ullman) keeps such chains to a few live values. The order
// changes only where nobody can tell: both sides are inert (below), so each computes the same value
// and raises the same sticky flags whichever comes first, and the combination still takes its
// operands as written, so -, /, min, max and calls compute exactly what they did.
#pragma once

#include <unordered_map>
#include <vector>

namespace tolvane {
class enode;
}

namespace tolvane::gen {

class operand_order {
public:
    struct info {
        // The most computed values the tree holds on the operand stack at once, its own result
        // included, in the best order: 0 for a tree that stays a constant or a memory operand.
        int need = 0;
        // Computing the tree has no effect besides sticky floating-point flags, fails nowhere
        // and reads nothing that computing another operand could change: constants, symbols and
        // array elements, arithmetic, comparisons, IF and the stateless built-ins over them.
        // Stateful built-ins, graphs, datasets and plug-ins are not inert: they keep their order.
        bool inert = false;
    };

    // What is known of the tree e. Found without deep recursion (trees may be thousands of levels
    // tall); what is found of tall trees is kept for the trees of the function being generated.
    info of(const enode* e);

    // Whether b, the right operand of a running combination whose left is a, is computed first:
    // only where the order written would hold more computed values than `room` (how many more
    // fit in the back end's registers now) and the other order holds fewer.
    bool right_first(const enode* a, const enode* b, int room);
    // The same for a running combination of args[0..n): first[k] (k >= 1) is set when args[k]
    // is computed before the running value of args[0..k).
    void plan(enode* const* args, int n, int room, std::vector<bool>& first);

    // The trees of the next function may be new ones at old addresses.
    void forget() { known_.clear(); }

private:
    info near(const enode* e, int level);
    info tall(const enode* e);

    std::unordered_map<const enode*, info> known_;
};

}  // namespace tolvane::gen
