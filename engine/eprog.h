// Flattened expressions: the form in which the interpreter evaluates linked expression trees.
//
// An eprog is built once from linked trees and then run many times, with the trees' own results,
// floating-point flags, errors and order of observable effects (where two NaNs meet in one
// operation, which of them it passes on is the compiler's choice of operand order, in the trees'
// code as in this one's). It is a list of small operations over a value stack, in evaluation
// order: constants, reads of symbols, index letters and array elements, arithmetic, comparisons
// and the functions of one argument run in line; IF, AND and OR jump over what the tree skips;
// every other node (stateful built-ins, graphs, datasets, plug-ins, anything unlinked) is one
// operation that calls the node's own eval(), which evaluates its subtree as a tree.
//
// A program holds either one expression (build, then eval or eval_row), or a list of statements
// that store their values in the data area or an output vector (begin, the statements, finish,
// then run): the interpreter's entry points run whole lists of scalar symbols so.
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
    // One expression: the linked tree e of model m. The tree must outlive the program, and the
    // data-area offsets of its symbols must be final (the data area itself may be laid out later).
    // A subtree too tall to flatten, or a tree too deep for the value stack, is evaluated as a
    // tree, by one call of its eval().
    void build(enode* e, model& m);
    bool built() const { return !ops_.empty(); }

    // The expression's value, computed as the tree's eval() computes it.
    double eval() const { return exec(nullptr, nullptr); }

    // The expression at each element of a row: n elements whose index letter `letter` runs from
    // first in steps of dir, each stored at out, after which out moves by step bytes and the run
    // data's element counter by one (as the interpreter's element walk does, element by element).
    void eval_row(int letter, std::int32_t first, std::int32_t dir, std::uint32_t n, double*& out,
                  std::int32_t step) const;

    // A list of statements of model m, each evaluated and stored in turn; offsets are data-area
    // offsets of a scalar's value or trial value.
    void begin(model& m);
    // *at = the value of e.
    void store(enode* e, int at);
    // out[index] = the value of e (out as given to run).
    void output(enode* e, int index);
    // *target = *value + h x deriv[state offset / 8], from the run data's h and derivative vector,
    // for the scalar reservoir whose block is at `block`.
    void integrate(int value, int target, int block);
    // *target = *from, bit for bit.
    void copy(int from, int target);
    // The limits of a scalar applied to *at: the lower one (when not null) raises it, then the
    // upper one lowers it; a NaN stays.
    void limit(enode* lower, enode* upper, int at);
    void finish();
    // Runs the statements.
    void run(double* out) const { exec(out, nullptr); }

    // The most values one statement holds on the stack at once.
    static constexpr int max_depth = 32;

    enum class opcode : std::uint8_t {
        konst,   // push k
        load,    // push the scalar at at[trial]
        letter,  // push the current index `which`
        elem1,   // push the element of a one-dimensional array at letter `which` (none: -1) + add
        round,   // top = round_int(top), the rounding of an index
        elem,    // pop `which` rounded indices (the first deepest), push that element
        // pop b, then a; push a op b. The _k forms take b from k, the _l forms from a load, the
        // _e forms from an elem1, without pushing it; the _ll forms push a op b of two loads, a
        // at at, b at at2.
        add,
        sub,
        mul,
        div,
        add_k,
        sub_k,
        mul_k,
        div_k,
        add_l,
        sub_l,
        mul_l,
        div_l,
        add_e,
        sub_e,
        mul_e,
        div_e,
        add_ll,
        sub_ll,
        mul_ll,
        div_ll,
        swap,       // exchange the top two values
        neg,        // top = -top
        not_,       // top = top == 0 ? 1 : 0
        min,        // pop x, then v; push x < v ? x : v (quiet)
        max,        // pop x, then v; push x > v ? x : v (quiet)
        call1,      // top = f1(top)
        call2,      // pop b, then a; push f2(a, b)
        and_skip,   // pop a; when a = 0, push 0 and skip `skip` operations
        or_skip,    // pop a; when a != 0 (NaN too), push 1 and skip `skip` operations
        truth,      // top = top != 0 ? 1 : 0
        skip_zero,  // pop c; when c = 0, skip `skip` operations
        jump,       // skip `skip` operations
        node,       // push node->eval()
        // Statements; the stack is empty after each.
        store,      // pop into the scalar at at[0]
        output,     // pop into out[at[0]]
        integrate,  // see integrate(): value at[0], target at[1], reservoir block `block`
        copy,       // the scalar at at[0] into the one at at[1]
        raise_to,   // pop lo; the scalar at at[0] = lo when it is below lo
        lower_to,   // pop hi; the scalar at at[0] = hi when it is above hi
        done,       // the end: the value (of an expression) is the top of the stack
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
            std::int32_t at2[2];
            enode* node;
            double (*f1)(double);
            double (*f2)(double, double);
        };
        explicit op(opcode c) : code(c), k(0) {}
    };

private:
    // The elements of a row still to be evaluated (eval_row).
    struct row {
        int letter;
        std::uint32_t index;
        std::uint32_t dir;
        std::uint32_t n;
        double* out;
        std::int32_t step;
    };

    void add_statement(enode* e, op last);
    // Runs the operations to done and returns the value left on the stack (an expression's).
    // With a row, done stores the value and starts again at the next element until the row is
    // done.
    double exec(double* out, row* r) const;

    std::vector<op> ops_;
    model* m_ = nullptr;
};

}  // namespace tolvane
