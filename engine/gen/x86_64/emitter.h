// The x86-64 emitter beneath the code generator: an operand stack kept lazily as constants and
// memory references where possible and otherwise in the SSE registers xmm0-xmm7: the register
// values of the stack, counted from its bottom, take xmm0, xmm1, ... in turn, and when a ninth is
// needed the deepest one goes to an 8-byte spill slot (the value at count k lives in xmm(k mod 8)
// or, once spilled, in slot k). Before calls, loops and conditional branches all register values
// are flushed to their slots. There are as many slots as the function needs: the frame is sized
// when the function ends. xmm14 and xmm15 are the emitter's scratch.
//
// Values stored from a register into the data area stay known: xmm8-xmm13 keep copies of the last
// six such stores, and a later read of the same [rbp + disp] takes the copy instead of memory (the
// value written there is a double, so the copy has its bits). What is known ends wherever straight
// code ends (a label, a call, a cut) and at every store that might reach the data area otherwise.
//
// Arithmetic (+, -, *, /, sqrt, abs, negation, min, max) is scalar double arithmetic, which is what
// the interpreter's C++ computes: results, their rounding and their flags are the interpreter's
// over the whole double range, and loads and stores never change a value (a signalling NaN stays
// one). sin, cos, tan, atan, exp, log, log10, floor and round call the C library functions that
// the interpreter calls. Operations on constants fold at generation time with the same functions,
// except when folding would raise invalid, overflow or division by zero: then code is emitted so
// that the run raises the flag where the interpreter does. The x87 unit is not used.
//
// Frame of a generated function (System V AMD64): the prologue pushes the callee-saved registers
// the function uses (all of rbx, rbp, r12-r15 unless the function is lean) and lowers rsp by the
// frame size (both known only when the function ends: the prologue is assembled then into room
// left at the start, right-aligned, and the function is entered where it begins), which leaves rsp
// 16-byte aligned; B below is that stack pointer. A frame of more than a page is made a page at a
// time, each touched as rsp passes it, so that a guard page below a thread's stack stops the
// function where a single step would have passed it. A lean function that addresses no frame memory
// and calls nothing has no frame at all. Below B only the saved accumulators of nested index
// arithmetic and the alignment word of a call are pushed; their size is the frame offset, so every
// frame slot is addressed as [rsp + frame offset + slot].
//
//   B + 0   .. 255   32 spill slots
//   B + 256 .. 303   the function's own integer arguments as they arrived (rdi, rsi, rdx, rcx, r8, r9)
//   B + 304 .. 335   its first four double arguments (xmm0..xmm3)
//   B + 336          an 8-byte scratch word (conversions)
//   B + 344 .. 471   sixteen slots for held values (kept across loops and calls)
//   B + 472 .. 647   twenty-two 8-byte words for the code generator's integer roles kept in memory
//   B + 648 ..       locals (alloc_stk), saved floating-point environments among them
//   then             the late slots: spill slots past the first 32 and held values past the first
//                    16, as the function needs them; their displacements are finished when the
//                    function ends and the size of the locals is known (Mem::late)
//
// Registers of generated code: rbp the data area (data(); a leaf function of the code generator
// keeps it in rdi); rbx and r12-r15 (callee-saved, so they survive calls) for the code generator's
// integer roles and held integers, and r14 for the accumulator of nested index arithmetic; rax,
// rcx, rdx scratch and 64-bit integer index arithmetic; r10 and r11 the emitter's own scratch
// (memory-to-memory copies, 64-bit addresses, array elements, call targets).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/gen/codefrag.h"
#include "engine/gen/codegen.h"
#include "engine/gen/x86_64/asm.h"
#include "engine/numeric.h"

namespace tolvane::x86_64 {

inline constexpr Gp64 reg_acc = r14;
inline constexpr Gp64 reg_copy = r10;
inline constexpr Gp64 reg_addr = r11;
inline constexpr Gp64 int_arg_regs[6] = {rdi, rsi, rdx, rcx, r8, r9};

// Frame slots, byte offsets from B.
inline constexpr int frame_spill = 0;
inline constexpr int spill_slots = 32;  // the spill slots at B; those past them are late slots
inline constexpr int frame_int_args = frame_spill + 8 * spill_slots;  // 256
inline constexpr int frame_dbl_args = frame_int_args + 48;            // 304
inline constexpr int frame_scratch = frame_dbl_args + 32;             // 336
inline constexpr int frame_held = frame_scratch + 8;                  // 344
inline constexpr int held_slots = 16;  // the held slots at B; those past them are late slots
inline constexpr int frame_roles = frame_held + 8 * held_slots;  // 472
inline constexpr int role_words = 22;
inline constexpr int frame_locals = frame_roles + 8 * role_words;  // 648
// Offsets from B at or above this one name the late slots: late slot j at frame_late + 8j.
inline constexpr int frame_late = 1 << 28;
// The callee-saved registers, in push order, and the room the longest prologue takes: their
// pushes (10 bytes), a frame of many pages made a page at a time (29 bytes) and four double
// arguments stored in the frame (9 bytes each).
inline constexpr Gp64 callee_saved[] = {rbx, rbp, r12, r13, r14, r15};
inline constexpr int prologue_room = 10 + 29 + 4 * 9;
// A frame larger than this is made this many bytes at a time, each step touched.
inline constexpr int frame_probe_step = 4096;

// The operand stack's registers, and the emitter's two scratch registers.
inline constexpr int stack_regs = 8;
inline constexpr Xmm scratch_a{14}, scratch_b{15};
// The registers that keep copies of stored data-area values: xmm8 and on.
inline constexpr int known_regs = 6;
inline constexpr int known_first = 8;

class Emitter {
public:
    // One entry of the operand stack.
    struct op {
        enum Kind : uint8_t { reg, imm, abs, rel, idx, frame, elem };
        Kind kind = imm;
        uint64_t bits = 0;    // imm: the double's bits; abs: the address
        uint8_t base = 0;     // rel, idx; elem: the register of the index letter
        uint8_t index = 0;    // idx (a byte offset)
        int32_t disp = 0;     // rel: displacement; frame: offset from B; elem: storage pointer
        int32_t owned = -1;   // frame: the held slot this entry owns (freed when it is popped)
        bool inside = false;  // elem: the index needs no test
        bool based = false;   // elem: disp is the frame offset of a prepared address
        int32_t add = 0;      // elem: the constant added to the letter
        int32_t lowest = 0;   // elem: data-area offsets of the lowest index and the count
        int32_t count = 0;
    };

    struct State {  // an open conditional
        Label skip;
        int join_slot = 0;  // spill slot that receives a branch's value
        int depth = 0;      // operand stack size at the branch
    };
    struct Loop {
        Label top;
        int depth = 0;
        int spilled = 0;
    };

    bool mode = false;  // false: expressions read current values; true: trial values

    Assembler& as() { return a_; }
    const Assembler& as() const { return a_; }

    // Starts a function: resets the generator and leaves room for the prologue. The function's
    // first `ints` integer arguments and first `doubles` double arguments are kept in the frame for
    // arg_r and load_arg. A lean function saves only the callee-saved registers claimed (claim)
    // and has a frame only when it addresses frame memory or calls out; otherwise all six are
    // saved and the frame is always there.
    void entry(int ints = 6, int doubles = 4, bool lean = false);
    // The function changes the callee-saved register r: the prologue saves it.
    void claim(Gp64 r);
    // The register that holds the data area (rbp unless set otherwise after entry).
    Gp64 data() const { return data_; }
    void set_data(Gp64 r) { data_ = r; }
    // The function must not call out (a leaf of the code generator, whose data area is in a
    // register that calls change): call throws CodeGen::leaf_abandoned instead. Until the next
    // entry.
    void bar_calls() { calls_barred_ = true; }
    // Ends the function (the operand stack must be empty) and returns its fragment: the code and
    // its constant pool, written into memory mapped read-write and then made read-execute.
    std::unique_ptr<CodeFrag> exit();
    // Code that jumps here leaves through the epilogue (restoring registers).
    Label exit_label() const { return exit_; }
    // Leaves the function through the epilogue when `c` holds, for instance after a helper reported
    // a failure. No value may be in a register, as after a call.
    void leave_if(CondCode c);
    // The same after a comparison: leaves when outcome bit c equals sense.
    void leave_when(Cond c, bool sense);
    // The finished image without making it executable (for inspection).
    std::vector<uint8_t> image() const { return a_.finish(); }

    // The function's k-th integer argument into r; its k-th double argument as an operand; both
    // read from the frame, where the prologue (or keep_int_arg, keep_dbl_arg) put them.
    void arg_r(Gp64 r, int k);
    void load_arg(int k);
    // Puts the function's k-th integer or double argument, still in its register, in the frame.
    void keep_int_arg(int k);
    void keep_dbl_arg(int k);
    // The same in the prologue, decided later: for an argument used where it arrived and then
    // read again from the frame.
    void keep_dbl_arg_at_entry(int k);

    // Pushes (no code).
    void load_imm(double x);
    void load_snan();
    void load_abs(const double* p);
    void load_rel(Gp64 base, int32_t disp);
    void load_idx(Gp64 base, Gp64 index);
    // An element of a one-dimensional array (CodeGen::elem_ref): the letter's index is in
    // `letter`, the data-area words at rbp. Emits nothing until the operand is used; it reads its
    // element then, through r10 and r11, with the test, the saturation and the signalling NaN of
    // an index outside out of line after the epilogue.
    void load_elem(Gp64 letter, int32_t add, int32_t storage, int32_t lowest, int32_t count,
                   bool inside);
    // The same, read unchecked at the letter's value times 8 from the address prepared in the frame
    // slot at `slot` from B.
    void load_elem_based(Gp64 letter, int32_t slot);
    // The int32 at [base + disp] as a double operand (emits CVTSI2SD).
    void load_int(Gp64 base, int32_t disp);

    // Stores: pop the top into memory. Memory and constant operands are copied bit for bit through
    // r10, register values by MOVSD; a signalling NaN stays signalling.
    void store_rel(Gp64 base, int32_t disp);
    void store_abs(double* p);
    void store_idx(Gp64 base, Gp64 index, int32_t disp = 0);

    // Arithmetic: pop b (top), pop a, push the result.
    void add();
    void sub();
    void mul();
    void div();
    void min();
    void max();
    void neg();
    void abs();
    void sqrt();
    void sin();
    void cos();
    void tan();
    void atan();
    void exp();
    void logn();
    void log10();
    void floor();
    void round();

    // Operand stack.
    int depth() const { return static_cast<int>(stack_.size()); }
    bool is_imm(int n) const;
    double pop_imm();
    void dup(int n);
    // Exchanges the top two entries; values in registers or spill slots change places.
    void swap();
    void eval_stk();
    void free();
    void rflush();

    // Calls. Integer arguments are placed with call_arg after the double arguments have been pushed
    // and before call(); call takes the top `ndouble` operands (the deepest is the first) into
    // xmm0.., and with `result` pushes the returned double.
    void call_arg(int k, uint64_t value);
    void call_arg(int k, Gp64 r);
    void call_arg(int k, const Mem& m);
    void call(const void* fn, int ndouble, bool result);
    void call_1arg(double (*fn)(double));
    void call_2arg(double (*fn)(double, double));

    // Conditionals. cond_if is used right after an instruction that set the flags: the code that
    // follows runs when `skip_when` does not hold. cond_test takes the top operand as the condition:
    // what follows runs only for a number other than 0 (0 and NaN skip it).
    State cond_if(CondCode skip_when);
    State cond_test();
    void cond_else(State& s, bool value);
    void cond_end(const State& s, bool value);

    // Comparisons: cmp pops b and a and compares a with b quietly (only a signalling NaN raises
    // invalid); cmp_int compares unsigned. cond_if runs the code that follows when outcome bit c
    // equals sense; loop_until jumps back to the top until it does.
    void cmp();
    void cmp_int(Gp32 a, Gp32 b);
    void cmp_int(Gp32 a, const Mem& b);
    void cmp_int(Gp32 a, int32_t imm);
    void cmp_ptr(Gp64 a, Gp64 b);
    State cond_if(Cond c, bool sense);

    // Keeps the top, computed, across loops and calls in a slot of its own: hold pops it and
    // returns a handle, load_held pushes it again, release gives the slot back.
    int hold();
    void load_held(int h);
    void release(int h);

    // Loops whose body runs at least once: loop_do marks the top; the body ends with a flag-setting
    // instruction and loop_jcc, which jumps back while `again_when` holds.
    Loop loop_do();
    void loop_jcc(CondCode again_when, const Loop& l);
    void loop_until(Cond c, bool sense, const Loop& l);

    // Locals: alloc_stk returns the offset of `bytes` bytes in the locals area (see local());
    // locals are freed in the reverse order of allocation.
    int alloc_stk(int bytes);
    void free_stk(int bytes);
    // Frame memory: a slot at `off` from B, a local at `k` from the start of the locals.
    Mem frame_ref(int32_t off, Size s = Size::qword) const { return frame_mem(off, s); }
    Mem local(int32_t k, Size s = Size::qword) const { return frame_mem(frame_locals + k, s); }
    // Pushes the double in the frame slot at `off` from B.
    void load_frame(int32_t off);
    // Pushes the function's k-th double argument, still in xmm k, as a register value; only on an
    // empty stack, for argument 0, whose register is the one the first register value takes.
    void load_arg_in_place(int k);
    // Saves the x87 and SSE environments (with their exception flags) in a local and returns it;
    // pop_env restores them. They bracket a call whose exceptions the run must not see.
    int push_env();
    void pop_env(int saved);

    // Pops the top into the memory that `target` returns (called after the value is read, so it
    // may use r11 for the address). Memory and constant operands are copied bit for bit.
    // `outside_data`: the target is known to lie outside the data area (a vector of the caller's),
    // so what is known of the data area stays.
    void store_to(const std::function<Mem()>& target, bool outside_data = false);
    // Pushes the int32 in memory as a double.
    void load_int_mem(const Mem& m);
    // Operands that read memory through one of the registers in `regs` (bit i: register i) are
    // copied now into slots of their own, because those registers are about to change.
    void secure(uint32_t regs);
    // The same for operands that hold one of those registers as a base (an address); operands
    // that use it as an index only, a byte offset, stay as they are.
    void secure_bases(uint32_t regs);
    // Raises invalid, as a conversion of an index outside the int range does, by comparing the
    // pool's signalling NaN with xmm15: it writes no register (a value of the operand stack or
    // the operand that min and max keep in xmm15 may be live), only the condition flags.
    void raise_invalid();
    // Forgets the copies of stored values: for code that writes memory without the emitter; with
    // a range, only those of the doubles at [rbp + disp] that overlap bytes [disp, disp + bytes).
    void forget() {
        for (known& k : known_) k.valid = false;
    }
    void forget(int32_t disp, int bytes) {
        for (known& k : known_)
            if (k.disp < disp + bytes && disp < k.disp + 8) k.valid = false;
    }

    // Converts the top operand to a 32-bit integer in r: rounded in the current rounding mode,
    // 2147483647 above the range, -2147483648 below it and for NaN (raising invalid for both).
    void store_reg(Gp32 r);
    // The accumulator r14 for nested index arithmetic; an outer user's value is saved.
    void alloc_acc();
    void free_acc();

    // Counters, for tests.
    int resident() const { return resident_; }
    int spilled() const { return spilled_; }
    int frame_offset() const { return fo_; }

private:
    // The register of the next register value; with all eight in use the deepest goes to its
    // spill slot first.
    Xmm alloc();
    // Pushes a register value in the register alloc returned.
    void push_reg();
    // The register of the register value at count k.
    static Xmm reg_at(int k) { return xmm(k % stack_regs); }
    op vpop();
    // Pops the top into a register of the stack (its own, or a new one it is loaded into).
    Xmm vload();
    // The top popped as an operand of an SSE instruction: its register (a register value of the
    // stack, which the instruction may overwrite, or the copy of a stored value, which it may only
    // read), or memory (a constant from the pool among them).
    struct src {
        bool in_reg = false;
        bool copy = false;
        Xmm r{};
        op o{};
        bool readable() const { return in_reg || copy; }
    };
    src vsrc();
    // The value of s into d.
    void load_src(Xmm d, const src& s);
    // A register holding the value of s: its own, or xmm14 loaded with it.
    Xmm read_reg(const src& s);
    // UCOMISD of r with 0, through xmm15.
    void compare_with_zero(Xmm r);
    // The copy register of [rbp + disp] when it holds that value, else -1.
    int known_at(const op& o) const;
    // After a store of register r (or of something else, null) to m: a copy is kept when m is a
    // data-area slot; a store that may reach the data area otherwise forgets what is known.
    void stored(const Mem& m, const Xmm* r, bool outside_data);
    Mem mem(const op& o);
    Mem elem_address(const op& o);
    Mem frame_mem(int32_t off, Size s = Size::qword) const {
        frame_used_ = true;
        if (off < frame_late) return ptr(s, rsp, fo_ + off);
        Mem m = ptr(s, rsp, fo_ + off - frame_late);
        m.late = true;
        return m;
    }
    // The frame offsets of spill slot k and of held slot h.
    int spill_off(int k);
    int held_off(int h);
    // The offset of late slot `slots[i]`, taking the next late slot for it when it has none yet.
    int late_off(std::vector<int>& slots, size_t i);
    void drop_owned(const op& o);
    int take_held_slot();
    // Copies the operand's value into a held frame slot and makes the operand that slot.
    void hold_in_frame(op& o);
    bool fold2(double (*f)(double, double));
    bool fold1(double (*f)(double));
    void arith(int which);
    void minmax(bool is_max);
    void sign_op(bool negate);
    void move_top_to_slot(int slot);
    void move_top_to(int frame_off);
    void jump_unless(Cond c, bool sense, Label t);

    Assembler a_;
    std::vector<op> stack_;
    std::vector<std::function<void()>> deferred_;  // out-of-line code, emitted after the epilogue
    Label exit_;
    int resident_ = 0;
    int spilled_ = 0;
    int fo_ = 0;
    int acc_depth_ = 0;
    std::vector<bool> held_used_;
    // The late slots of the spill slots past spill_slots and of the held slots past held_slots, in
    // order, and how many late slots the function has.
    std::vector<int> spill_late_, held_late_;
    int late_slots_ = 0;
    struct known {
        bool valid = false;
        int32_t disp = 0;
        unsigned epoch = 0;
    };
    known known_[known_regs];
    int known_next_ = 0;
    int locals_ = 0;               // bytes of locals in use
    int locals_high_ = 0;          // their high-water mark
    int prologue_end_ = 0;         // end of the room left for the prologue
    int entry_at_ = 0;             // where the finished function is entered
    uint32_t saved_ = 0;           // callee-saved registers the prologue saves (bit per register)
    unsigned entry_dbl_args_ = 0;  // double arguments the prologue stores in the frame
    mutable bool frame_used_ = false;
    bool calls_ = false;
    bool calls_barred_ = false;
    Gp64 data_ = rbp;
    bool last_cmp_float_ = false;
    bool open_ = false;
};

}  // namespace tolvane::x86_64
