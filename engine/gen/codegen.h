// The code generator's operation set: what expression nodes, symbols and model phases may ask of a
// back end. Both back ends (engine/gen/ppc/, engine/gen/x86_64/) implement this one interface, and
// the node, array, limit and entry-point code is written once against it.
//
// Doubles live on a virtual operand stack. Pushes emit nothing: operands stay symbolic (a constant,
// a memory double, an integer register) until an operation needs them in a register, and an
// operation whose operands are all constants is folded at generation time (engine/gen/fold.h).
// Two-operand operations pop the right operand first (it is on top), then the left one.
//
// Integers (addresses, indices, counts) live in integer registers named by their role (`ireg`).
// Each back end maps a role to a machine register of its own; code written against this interface
// must not assume that two different roles are, or are not, the same machine register (on PowerPC
// t0, arg0 and ret are all r3; on x86-64 they are not).
//
// One generator makes one function at a time: `entry`, the body, `exit`, which returns the
// finished function and leaves the generator empty for the next. Generation failures throw
// xerr_codegen. Code called from generated code never throws (it records the error and returns).
//
// Allowed differences. Generated code gives what the interpreter gives, bit for bit: every value
// (all NaNs count as equal), the invalid, overflow and divide-by-zero flags, every error. These
// differences, and no others, are allowed; code that relies on one names it, and the tests keep a
// table for each (tests/engine/gen/diff_test.cpp):
//   "both operands"   Compiled AND and OR evaluate both operands, where the interpreter skips the
//                     right one once the left one decides. The value is the same; a fault in the
//                     skipped operand raises its flag in compiled code only.
//   "NaN condition"   On x86 a NaN condition (IF, a custom DT's acceptance test) counts as 0 and
//                     selects ELSE (rejects the step); the interpreter and PowerPC code take THEN.
//   "quiet flags"     Inexact and underflow are not kept: an operation folded at generation time
//                     does not raise them at run time, where the interpreter does, and whether
//                     floor raises inexact depends on how the C library's floor is reached.
#pragma once

#include "engine/gen/codefrag.h"
#include "engine/xerr.h"

#include <any>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace tolvane {

// Integer register roles.
enum class ireg : int {
    data,  // base of the model data area, for the whole function
    elem,  // number of the current element of the array equation being evaluated (0 for scalars)
    vin,   // the function's input or increment vector
    vout,  // the function's output vector
    eptr,  // element pointer of array loops
    // Array loops, per dimension letter d = 0, 1, 2 (use the functions below): current index,
    // step (+1 or -1), end index (one past the last), stride in bytes.
    dim0_index,
    dim0_step,
    dim0_end,
    dim0_stride,
    dim1_index,
    dim1_step,
    dim1_end,
    dim1_stride,
    dim2_index,
    dim2_step,
    dim2_end,
    dim2_stride,
    // Scratch registers: any call and any `eval_int` may change them.
    t0,
    t1,
    t2,
    t3,
    // Integer arguments of the next `call`, in order; placed after the call's double arguments are
    // pushed (pushing emits nothing) and before `call`.
    arg0,
    arg1,
    arg2,
    arg3,
    arg4,
    arg5,
    ret,    // integer result of the last call, and the generated function's own integer result
    frame,  // base of the stack slots that `alloc_stk` hands out
    // Registers handed out by `alloc_int()` (preserved across calls) are numbered from here.
    held = 64,
};

constexpr ireg dim_index(int d) {
    return static_cast<ireg>(static_cast<int>(ireg::dim0_index) + 4 * d);
}
constexpr ireg dim_step(int d) {
    return static_cast<ireg>(static_cast<int>(ireg::dim0_step) + 4 * d);
}
constexpr ireg dim_end(int d) {
    return static_cast<ireg>(static_cast<int>(ireg::dim0_end) + 4 * d);
}
constexpr ireg dim_stride(int d) {
    return static_cast<ireg>(static_cast<int>(ireg::dim0_stride) + 4 * d);
}
constexpr ireg int_arg(int k) { return static_cast<ireg>(static_cast<int>(ireg::arg0) + k); }

// Outcome bits of the last comparison (`cmp`, `cmp_int`), the one comparison vocabulary of both
// back ends (each turns them into its machine's condition tests). Integer comparisons are
// unsigned and never set `un`.
enum class Cond { lt = 0, gt = 1, eq = 2, un = 3 };

// Where an integer value lives while an index expression is generated (the nodes' gen_eval_int):
// a constant, or one of the back end's wide (64-bit) integer registers. bound is the largest
// magnitude the value can take: it keeps the integer forms exact (engine/gen/gencode.cpp).
class OpLoc {
public:
    bool constant = true;
    std::int64_t value = 0;  // the constant
    int wide = -1;           // the back end's wide register, numbered from 0
    double bound = 0;
};

class enode;
class symbol;

class CodeGen {
public:
    // What `cond_if` hands back, for `cond_else` and `cond_end` of the same conditional. Lives for
    // the span of one conditional (it may be kept on the heap across a whole function body).
    struct State {
        int branch = -1;  // back end: the jump to patch
        std::any saved;   // back end: what it restores or merges at the join
    };

    virtual ~CodeGen() = default;

    // False: expressions read current values; true: trial values.
    bool mode = false;
    // The symbol whose element loops are being generated (gen_aeval), else null: its own elements
    // indexed by the loop's letters lie inside its storage.
    const symbol* loop_owner = nullptr;

    // ---- Function frame -------------------------------------------------------------------------

    // Starts a function. Nothing is emitted yet.
    virtual void entry() = 0;
    // The next function, which takes at most three integer arguments, may be generated on the
    // assumption that it calls nothing, keeping values in registers that a call would change.
    // Where it would call after all, the back end gives the function up at that call and throws
    // leaf_abandoned: the generator is left in the middle of the body (what the caller set here,
    // loop_owner and elem_bases, among it), and the caller generates the function again from its
    // entry, which the back end does without the assumption. Back ends that gain nothing from it
    // ignore `leaf`.
    virtual void leaf() {}
    class leaf_abandoned : public xerr_codegen {
    public:
        leaf_abandoned() : xerr_codegen("a leaf function calls out") {}
    };
    // Finishes the function: checks that the operand stack is empty and every register, slot and
    // environment is given back, wraps the body in prologue and epilogue and returns the
    // executable function. The generator is then empty.
    virtual std::unique_ptr<CodeFrag> exit() = 0;

    // Copies integer argument k (from 0) of the generated function into d; pushes double argument
    // k of the generated function. Both must come before anything that could change the argument
    // registers (any call, `eval_int`, any other use of a scratch role); copy arguments into
    // preserved roles, since a scratch role may be the register of a later argument.
    virtual void int_arg_in(ireg d, int k) = 0;
    virtual void load_arg(int k) = 0;

    // Takes the register of a role for the rest of the function body (saved and restored when the
    // back end must), or any register preserved across calls with `alloc_int()`. Every register
    // taken must be freed before `exit`.
    virtual void alloc_int(ireg role) = 0;
    virtual ireg alloc_int() = 0;
    virtual void free_int(ireg r) = 0;

    // Stack slots: `alloc_stk` returns a displacement from ireg::frame; slots are freed in the
    // reverse order of allocation.
    virtual int alloc_stk(int bytes) = 0;
    virtual void free_stk(int bytes) = 0;

    // Saves the floating-point status (exception flags and modes) before a call and restores it
    // after, so the callee's exceptions do not reach the run's test.
    virtual int push_env() = 0;
    virtual void pop_env(int saved) = 0;

    // ---- Operand stack --------------------------------------------------------------------------

    virtual void load_imm(double x) = 0;
    virtual void load_snan() = 0;                      // the engine's signalling NaN pattern
    virtual void load_abs(const double* p) = 0;        // the double at a fixed address
    virtual void load_rel(ireg base, int disp) = 0;    // the double at base + disp
    virtual void load_idx(ireg base, ireg index) = 0;  // the double at base + index (bytes)
    virtual void load_int(ireg r) = 0;                 // the signed 32-bit value of r
    // An operand that reads an integer register stays valid when integer operations of this
    // interface later change that register (the back end computes it first), and across calls.

    virtual void store_rel(ireg base, int disp) = 0;
    virtual void store_abs(double* p) = 0;
    virtual void store_idx(ireg base, ireg index) = 0;
    // Pops the top, converted to a 32-bit integer into r: rounded in the current rounding mode,
    // saturated, INT_MIN for NaN; invalid is raised for NaN and out-of-range values.
    virtual void store_int(ireg r) = 0;

    // When the top n operands are all constants: pops them into out (deepest first) and answers
    // true; otherwise the stack is unchanged and the answer is false.
    virtual bool pop_imm(int n, double* out) = 0;
    // Pops the top and throws its value away.
    virtual void discard() = 0;
    // Exchanges the top two operands.
    virtual void swap() = 0;
    // Computes the top now, so that it no longer depends on scratch registers or memory that the
    // following code may change.
    virtual void eval_stk() = 0;

    // Keeps the top, computed, across loops and calls (the limits of a symbol): pops it and returns
    // a handle; `load_held` pushes it again; `release` gives it back.
    virtual int hold() = 0;
    virtual void load_held(int h) = 0;
    virtual void release(int h) = 0;

    // ---- Arithmetic (pop b, pop a, push the result) ---------------------------------------------

    virtual void add() = 0;
    virtual void sub() = 0;
    virtual void mul() = 0;
    virtual void div() = 0;
    virtual void neg() = 0;
    virtual void abs() = 0;
    // The interpreter's running minimum and maximum: b replaces a only when it is strictly smaller
    // (larger); a NaN a stays, a NaN b is passed over, of equal values a stays.
    virtual void min() = 0;
    virtual void max() = 0;
    // The C library's sqrt, sin, cos, tan, atan, exp, log, log10, floor and round of the top.
    virtual void sqrt() = 0;
    virtual void sin() = 0;
    virtual void cos() = 0;
    virtual void tan() = 0;
    virtual void atan() = 0;
    virtual void exp() = 0;
    virtual void logn() = 0;
    virtual void log10() = 0;
    virtual void floor() = 0;
    virtual void round() = 0;

    // ---- Operand order --------------------------------------------------------------------------

    // The operands of a two-operand operation, a (left) below b (right) on the stack, as
    // a.gen_eval; b.gen_eval leave them. Where that order would hold more computed values than the
    // back end has room for (operand_room) and nobody can tell the difference (engine/gen/order.h),
    // b is computed first and `swap` puts the two in place; with `commutes` (+ and *, which give
    // the same value and flags either way, but for which of two NaNs passes, and all NaNs count as
    // equal) they are left the other way round. Where both operands have effects (a plug-in that
    // counts its calls can tell), they are computed in the interpreter's order: b first, as the
    // interpreter takes the operands of arithmetic and comparisons, or a first with `left_first`
    // (AND and OR).
    void gen_pair(enode& a, enode& b, bool commutes, bool left_first = false);
    // The operands of a running combination (min(a, b, c, ...) and the like): args[0], then each
    // further operand followed by combine(), which pops the running value and that operand and
    // pushes what they combine to; each operand may likewise be computed before the running value.
    void gen_fold(enode* const* args, int n, bool commutes, const std::function<void()>& combine);

    // ---- Calls ----------------------------------------------------------------------------------

    // Calls fn with the top n_double operands as its double arguments (the deepest of them is the
    // first argument) and the integer arguments already placed in arg0, arg1, ...; with result
    // true the returned double is pushed. Afterwards every scratch role and ret hold whatever the
    // callee left (ret its integer result). Operands below the arguments survive the call.
    virtual void call(const void* fn, int n_double, bool result) = 0;

    // fn(top), folded when the top is a constant and folding raises nothing.
    virtual void call_1arg(double (*fn)(double)) = 0;
    // fn(a, b) of the top two, folded likewise.
    virtual void call_2arg(double (*fn)(double, double)) = 0;

    // A call whose double-argument count and result come from fn's type: every double parameter is
    // an operand, every other parameter an integer or pointer argument placed beforehand; a double
    // result is pushed, an integer one is in ret.
    template <class R, class... A>
    void call(R (*fn)(A...)) {
        constexpr int n = (0 + ... + (std::is_floating_point_v<A> ? 1 : 0));
        call(reinterpret_cast<const void*>(fn), n, std::is_floating_point_v<R>);
    }

    // ---- Comparisons and control flow -----------------------------------------------------------

    // Pops b, pops a and compares a with b (quietly: only a signalling NaN raises invalid).
    virtual void cmp() = 0;
    // Unsigned integer comparisons.
    virtual void cmp_int(ireg a, ireg b) = 0;
    virtual void cmp_int(ireg a, std::uint32_t imm) = 0;
    // Unsigned comparison of two pointer-sized values (all of their bits).
    virtual void cmp_ptr(ireg a, ireg b) = 0;

    // ---- Array elements -------------------------------------------------------------------------

    // An element of a one-dimensional array read by a dimension letter plus a constant: the
    // storage pointer, the lowest index and the element count are data-area words (offsets from
    // ireg::data). The operand is the element, or the signalling NaN when the index lies outside
    // the array, exactly as the interpreter's index conversion (saturating, raising invalid then),
    // calc_index and element read give it. inside: the index is known to lie inside.
    struct elem_ref {
        int letter;  // 0, 1 or 2
        std::int32_t add;
        int storage, lowest, count;
        bool inside;
        // A stack slot (alloc_stk) that holds storage + (add - lowest) x 8, the address that the
        // letter's value indexes, prepared before the loops because every element they read this
        // way lies inside the array (elem_prepare); -1 when there is none.
        int base = -1;
    };
    // Pushes that element and answers true, or answers false when the back end has no special
    // form for it (the caller then computes the element number and reads it itself).
    virtual bool load_elem(const elem_ref&) { return false; }

    // True when the back end prepares element addresses before an equation's loops.
    virtual bool elem_forms() const { return false; }
    // Before an equation's loops: when the letter plus add lies inside the array for every value
    // the letter takes in them (its dimension's aedim words start at `range` in the data area),
    // puts the base address in e.base's slot; otherwise sets `flag` to 0.
    virtual void elem_prepare(const elem_ref& e, int range, ireg flag) {
        (void)e, (void)range;
        int_imm(flag, 0);
    }
    // While the loops of an equation whose addresses were prepared are generated: the prepared
    // references (array, letter, constant, trial storage) and their slots.
    struct elem_base {
        const symbol* s;
        int letter;
        std::int32_t add;
        bool trial;
        int slot;
    };
    const std::vector<elem_base>* elem_bases = nullptr;

    // ---- Two elements at a time -----------------------------------------------------------------
    // A back end with packed double arithmetic may compute the elements of a loop two at a time
    // where none reads an element the same loop writes before it: each lane's result and flags are
    // those of the scalar operations, bit for bit, so only the flags' union and the order of the
    // stores change, which no one sees.
    //
    // The loop of a one-dimensional equation whose element reads all go through prepared addresses
    // (elem_bases), at most `bases` of them, with an operand stack at most `depth` deep:
    //   State s = pair_begin(index, step, end);   // from the letter's value to end (step +1)
    //   ...the element, stored through ireg::eptr: every operation acts on two elements...
    //   pair_single(s);                           // when one element is left, index and eptr are
    //   ...the element again, one element...      //   at it, and this computes it as usual
    //   pair_else(s);                             // when step is not +1 (or the back end has no
    //   ...the usual loop...                      //   pairs) this runs instead
    //   pair_end(s);
    // Between pair_begin and pair_single only load_imm, load_rel (one value for both lanes),
    // load_elem, add, sub, mul, div, neg and store_rel through ireg::eptr may be used.
    virtual bool pair_forms(int bases, int depth) const {
        (void)bases, (void)depth;
        return false;
    }
    virtual State pair_begin(ireg index, ireg step, ireg end);
    virtual void pair_single(State& s);
    virtual void pair_else(State& s);
    virtual void pair_end(State& s);
    // dst[k] = src[k] + h x vec[k] for k from bytes / 8 - 1 down to 0 (dst, src and vec pointer
    // roles, bytes a multiple of 8 that is not 0, h the double at data + h_disp), in any order the
    // back end likes; bytes ends at 0. False when the back end has no form of its own: the caller
    // writes the loop.
    virtual bool update_pairs(ireg dst, ireg src, ireg vec, ireg bytes, int h_disp) {
        (void)dst, (void)src, (void)vec, (void)bytes, (void)h_disp;
        return false;
    }

    // The code up to `cond_else`/`cond_end` runs when the outcome bit c of the last comparison
    // equals sense. With value true each branch leaves one operand and after `cond_end` the
    // stack holds the chosen one. A conditional without an else-part goes from `cond_if` straight
    // to `cond_end` with value false.
    virtual State cond_if(Cond c, bool sense) = 0;
    // Pops the top; the code that follows runs when it is not 0. A NaN runs it on PowerPC (as the
    // interpreter) and may not on x86 (the allowed difference "NaN condition").
    virtual State cond_test() = 0;
    virtual void cond_else(State& s, bool value) = 0;
    virtual void cond_end(const State& s, bool value) = 0;

    // Leaves the function through its epilogue (registers and modes restored) when outcome bit c of
    // the last comparison equals sense; the code that follows runs otherwise. The way generated
    // code gives up after a helper reported an error: set ret first when the caller reads it.
    virtual void exit_when(Cond c, bool sense) = 0;

    // A loop whose body runs at least once, repeated until outcome bit c of the last comparison
    // equals sense. The operand stack must be empty at both ends.
    virtual int loop_do() = 0;
    virtual void loop_until(Cond c, bool sense, int top) = 0;

    // ---- Integers -------------------------------------------------------------------------------

    virtual void int_imm(ireg d, std::int32_t v) = 0;
    virtual void ptr_imm(ireg d, const void* p) = 0;
    virtual void int_mov(ireg d, ireg s) = 0;
    virtual void int_load(ireg d, ireg base, int disp) = 0;  // 32-bit int
    virtual void int_store(ireg s, ireg base, int disp) = 0;
    virtual void ptr_load(ireg d, ireg base, int disp) = 0;   // pointer-sized
    virtual void ptr_store(ireg s, ireg base, int disp) = 0;  // pointer-sized
    virtual void ptr_load_abs(ireg d, const void* const* p) = 0;
    virtual void int_add(ireg d, ireg a, ireg b) = 0;
    virtual void int_addi(ireg d, ireg a, std::int32_t imm) = 0;
    virtual void int_sub(ireg d, ireg a, ireg b) = 0;
    virtual void int_neg(ireg d, ireg a) = 0;
    virtual void int_mul(ireg d, ireg a, ireg b) = 0;
    virtual void int_muli(ireg d, ireg a, std::int32_t imm) = 0;
    virtual void int_shl(ireg d, ireg a, int n) = 0;
    virtual void int_shr(ireg d, ireg a, int n) = 0;        // logical
    virtual void ptr_add(ireg d, ireg p, ireg offset) = 0;  // pointer plus signed 32-bit bytes
    virtual void ptr_addi(ireg d, ireg p, std::int32_t offset) = 0;

    // Integer value of an index expression into `want`: the node's gen_eval_int is asked first
    // (integer arithmetic over constants, dimension letters, +, -, * and negation, in the wide
    // registers below); when it answers false whatever it emitted is cut away and the node's
    // double value (gen_eval) is converted by `store_int`. Either way `want` receives what the
    // interpreter's round_int of the double value gives, saturation and invalid flag included.
    // Changes the scratch roles. Written once for every back end (engine/gen/gencode.cpp) over
    // the hooks below.
    void eval_int(enode& e, ireg want);

    // ---- Integer forms of index expressions (the nodes' gen_eval_int) ---------------------------
    // 64-bit integer arithmetic in a few wide registers of the back end, taken in order by
    // wide_letter and given back in reverse by wide_op (its right operand is always the register
    // taken last). Each answers false when no register is left, and the index is then computed as
    // a double. They may change the scratch roles.
    enum class wide_kind { add, sub, mul };
    // loc = the current index of dimension letter d (0, 1, 2), sign-extended.
    virtual bool wide_letter(OpLoc& loc, int d) = 0;
    // l = -l (l in a wide register).
    virtual bool wide_neg(OpLoc& l) = 0;
    // l = l op r: l in a wide register, r a constant or the wide register taken after l's, which
    // is given back. Nothing overflows: the shared code bounds the operands.
    virtual bool wide_op(wide_kind op, OpLoc& l, const OpLoc& r) = 0;

protected:
    // ---- Hooks of the shared generator code -----------------------------------------------------

    // How many more computed values fit in the back end's registers now, for gen_pair and
    // gen_fold; keep_order (the default) when the back end takes operands in the order written.
    static constexpr int keep_order = INT_MAX;
    virtual int operand_room() const { return keep_order; }
    // An integer form starts: every wide register is free.
    virtual void wide_begin() = 0;
    // The wide register's value into `want` as a 32-bit integer, saturated to INT_MIN or INT_MAX
    // when it lies outside, with invalid raised then (as the conversion of the double path).
    virtual void wide_result(ireg want, const OpLoc& l) = 0;

    // The position of the code emitted so far, and the cut back to such a position, discarding
    // what was emitted since. Only straight-line integer code is ever cut, so nothing else the back
    // end tracks (operands, caches, labels) needs undoing.
    virtual int code_mark() const = 0;
    virtual void cut_code(int mark) = 0;
    // The register of role r is about to change: operands on the stack that read it are computed
    // first, and whatever the back end remembers about its value is forgotten.
    virtual void clobber(ireg r) = 0;

private:
    // Whether gen_pair computes b first.
    bool right_first(const enode& a, const enode& b, bool left_first);
};

}  // namespace tolvane
