// Flattened expressions: the form in which the interpreter evaluates a linked expression tree.
//
// An eprog is built once from a linked tree and then evaluated many times with the tree's own
// result, floating-point flags, errors and order of observable effects. It is a list of small
// operations over a value stack, in evaluation order: constants, reads of symbols, index letters
// and array elements, arithmetic, comparisons and the functions of one argument run in line; IF,
// AND and OR jump over what the tree skips; every other node (stateful built-ins, graphs,
// datasets, plug-ins, anything unlinked) is one operation that calls the node's own eval(), which
// evaluates its subtree as a tree.
//
// Order of evaluation: the tree evaluates the right operand of a two-operand node first. The flat
// form evaluates the left one first when the order cannot be observed, which keeps the stack of a
// long sum shallow: when either operand is a constant or a read (no effect at all), or when neither
// calls a node (reads and arithmetic cannot throw, and the flags they raise are sticky). Otherwise
// it keeps the tree's order.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

class enode;
class model;

class eprog {
public:
    // Flattens the linked tree e of model m. The tree must outlive the program, and the data-area
    // offsets of its symbols must be final (the data area itself may be laid out later). A tree
    // too deep for the value stack becomes one call of its eval().
    void build(enode* e, model& m);
    bool built() const { return !ops_.empty(); }

    // The tree's value, computed as the tree's eval() computes it. Only for a built program.
    double eval() const;

    // The most values a program holds on its stack at once.
    static constexpr int max_depth = 32;

    enum class opcode : std::uint8_t {
        konst,   // push k
        load,    // push the scalar at at[trial]
        letter,  // push the current index `which`
        elem1,   // push the element of a one-dimensional array at letter `which` (none: -1) + add
        round,   // top = round_int(top), the rounding of an index
        elem,    // pop `which` rounded indices (the first deepest), push that element
        // pop b, then a; push a op b. The _k forms take b from k, the _l forms from a load, the
        // _e forms from an elem1, without pushing it.
        add, sub, mul, div,
        add_k, sub_k, mul_k, div_k,
        add_l, sub_l, mul_l, div_l,
        add_e, sub_e, mul_e, div_e,
        swap,      // exchange the top two values
        neg,       // top = -top
        not_,      // top = top == 0 ? 1 : 0
        min,       // pop x, then v; push x < v ? x : v (quiet)
        max,       // pop x, then v; push x > v ? x : v (quiet)
        call1,     // top = f1(top)
        call2,     // pop b, then a; push f2(a, b)
        and_skip,  // pop a; when a = 0, push 0 and skip `skip` operations
        or_skip,   // pop a; when a != 0 (NaN too), push 1 and skip `skip` operations
        truth,     // top = top != 0 ? 1 : 0
        skip_zero, // pop c; when c = 0, skip `skip` operations
        jump,      // skip `skip` operations
        node,      // push node->eval()
        done,      // the value is the top of the stack
    };

    // One operation. Reads of symbol storage go through data-area offsets, at[0] outside trial
    // mode and at[1] inside it (the same offset for constants and the custom DT): a scalar's
    // value or trial value, an array's values or trial pointer.
    struct op {
        opcode code;
        std::int8_t which = 0;  // letter (0 to 2, or -1 for none) or number of indices
        std::int32_t at[2] = {0, 0};
        std::int32_t block = 0;  // elem1, elem: the data-area offset of the array's block
        union {
            double k;
            std::int64_t add;  // elem1: the constant added to the letter
            std::int32_t skip;
            enode* node;
            double (*f1)(double);
            double (*f2)(double, double);
        };
        explicit op(opcode c) : code(c), k(0) {}
    };

private:
    std::vector<op> ops_;
    model* m_ = nullptr;
};

}  // namespace tolvane
