// The x86-64 back end of the code generator operation set (engine/gen/codegen.h), built on the
// emitter of emitter.h: operands in SSE registers with spill slots, System V calls.
//
// Integer roles live in caller-saved registers where they are scratch (t0 rax, t1 rcx, t2 rdx, t3
// rsi; the call arguments rdi, rsi, rdx, rcx, r8, r9; ret rax); the data area in rbp; the roles
// read all the time (the input and output vectors, the element pointer and the per-dimension loop
// words, in the order they are taken) and the held integers in the callee-saved registers rbx and
// r12-r15 while those last, and in frame words otherwise (the element number always, which only
// stateful nodes read). Functions are lean: the prologue saves only the registers handed out.
// A leaf function (CodeGen::leaf) keeps the data area, the input and the output vector where they
// arrive (rdi, rsi, rdx), and t2, t3 in r9, r8; it saves nothing unless its array loops need
// registers of the pool. One that would call is given up at that call (which would change those
// registers, and every operand waiting to be read through them would need a slot of the frame).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gen/codegen.h"
#include "engine/gen/x86_64/emitter.h"

namespace tolvane::x86_64 {

class CodeGen final : public tolvane::CodeGen {
public:
    CodeGen();

    void entry() override;
    std::unique_ptr<CodeFrag> exit() override;
    void leaf() override { leaf_next_ = true; }
    void int_arg_in(ireg d, int k) override;
    void load_arg(int k) override;
    void alloc_int(ireg role) override;
    ireg alloc_int() override;
    void free_int(ireg r) override;
    int alloc_stk(int bytes) override;
    void free_stk(int bytes) override;
    int push_env() override;
    void pop_env(int saved) override;

    void load_imm(double x) override {
        if (pairs_)
            pair_imm(x);
        else
            e_.load_imm(x);
    }
    void load_snan() override { e_.load_snan(); }
    void load_abs(const double* p) override { e_.load_abs(p); }
    void load_rel(ireg base, int disp) override;
    void load_idx(ireg base, ireg index) override;
    void load_int(ireg r) override;
    void store_rel(ireg base, int disp) override;
    void store_abs(double* p) override { e_.store_abs(p); }
    void store_idx(ireg base, ireg index) override;
    void store_int(ireg r) override;
    bool pop_imm(int n, double* out) override;
    void discard() override { e_.free(); }
    void swap() override;
    void eval_stk() override { e_.eval_stk(); }
    int hold() override { return e_.hold(); }
    void load_held(int h) override { e_.load_held(h); }
    void release(int h) override { e_.release(h); }

    void add() override {
        if (pairs_)
            pair_arith(pair_add);
        else
            e_.add();
    }
    void sub() override {
        if (pairs_)
            pair_arith(pair_sub);
        else
            e_.sub();
    }
    void mul() override {
        if (pairs_)
            pair_arith(pair_mul);
        else
            e_.mul();
    }
    void div() override {
        if (pairs_)
            pair_arith(pair_div);
        else
            e_.div();
    }
    void neg() override {
        if (pairs_)
            pair_neg();
        else
            e_.neg();
    }
    void abs() override { e_.abs(); }
    void min() override { e_.min(); }
    void max() override { e_.max(); }
    void sqrt() override { e_.sqrt(); }
    void sin() override { e_.sin(); }
    void cos() override { e_.cos(); }
    void tan() override { e_.tan(); }
    void atan() override { e_.atan(); }
    void exp() override { e_.exp(); }
    void logn() override { e_.logn(); }
    void log10() override { e_.log10(); }
    void floor() override { e_.floor(); }
    void round() override { e_.round(); }

    using tolvane::CodeGen::call;
    void call(const void* fn, int n_double, bool result) override {
        e_.call(fn, n_double, result);
        zext_ = 0;
    }
    void call_1arg(double (*fn)(double)) override { e_.call_1arg(fn); }
    void call_2arg(double (*fn)(double, double)) override { e_.call_2arg(fn); }

    void cmp() override { e_.cmp(); }
    void cmp_int(ireg a, ireg b) override;
    void cmp_int(ireg a, std::uint32_t imm) override;
    void cmp_ptr(ireg a, ireg b) override;
    bool load_elem(const elem_ref& e) override;
    bool elem_forms() const override { return true; }
    void elem_prepare(const elem_ref& e, int range, ireg flag) override;
    State cond_if(Cond c, bool sense) override;
    State cond_test() override;
    void cond_else(State& s, bool value) override;
    void cond_end(const State& s, bool value) override;
    void exit_when(Cond c, bool sense) override;
    bool pair_forms(int bases, int depth) const override;
    State pair_begin(ireg index, ireg step, ireg end) override;
    void pair_single(State& s) override;
    void pair_else(State& s) override;
    void pair_end(State& s) override;
    bool update_pairs(ireg dst, ireg src, ireg vec, ireg bytes, int h_disp) override;
    int loop_do() override;
    void loop_until(Cond c, bool sense, int top) override;

    void int_imm(ireg d, std::int32_t v) override;
    void ptr_imm(ireg d, const void* p) override;
    void int_mov(ireg d, ireg s) override;
    void int_load(ireg d, ireg base, int disp) override;
    void int_store(ireg s, ireg base, int disp) override;
    void ptr_load(ireg d, ireg base, int disp) override;
    void ptr_store(ireg s, ireg base, int disp) override;
    void ptr_load_abs(ireg d, const void* const* p) override;
    void int_add(ireg d, ireg a, ireg b) override;
    void int_addi(ireg d, ireg a, std::int32_t imm) override;
    void int_sub(ireg d, ireg a, ireg b) override;
    void int_neg(ireg d, ireg a) override;
    void int_mul(ireg d, ireg a, ireg b) override;
    void int_muli(ireg d, ireg a, std::int32_t imm) override;
    void int_shl(ireg d, ireg a, int n) override;
    void int_shr(ireg d, ireg a, int n) override;
    void ptr_add(ireg d, ireg p, ireg offset) override;
    void ptr_addi(ireg d, ireg p, std::int32_t offset) override;

    bool wide_letter(OpLoc& loc, int d) override;
    bool wide_neg(OpLoc& l) override;
    bool wide_op(wide_kind op, OpLoc& l, const OpLoc& r) override;

    // x86-64 specifics: the emitter underneath (assembler, operand stack, frame), for code that
    // must emit instructions itself and for tests.
    Emitter& emitter() { return e_; }
    Assembler& as() { return e_.as(); }

    // Where a role lives now: a register, or a frame slot (offset from the frame base).
    struct Loc {
        bool in_reg = true;
        Gp64 reg = rax;
        int frame_off = 0;
    };
    Loc where(ireg r);

protected:
    int code_mark() const override;
    void cut_code(int mark) override;
    void clobber(ireg r) override;
    void wide_begin() override { wide_used_ = 0; }
    void wide_result(ireg want, const OpLoc& l) override;
    int operand_room() const override;

private:
    Gp64 get(ireg r, Gp64 scratch);  // the role's 64-bit value in a register
    void put(ireg r, Gp64 v);        // stores a register into the role
    Gp64 base_reg(ireg r);           // a register usable as a memory base for the role
    void stored_int(ireg base, int disp, int bytes);

    Emitter e_;
    std::vector<Emitter::Loop> loops_;
    uint64_t taken_ = 0;          // roles taken with alloc_int (bit per role below ireg::held)
    unsigned int_args_kept_ = 0;  // the integer arguments put in the frame (bit per argument)
    unsigned dbl_args_kept_ = 0;  // the double arguments put in the frame
    bool arg0_in_place_ = false;  // argument 0 was read where it arrived, and not kept
    bool leaf_next_ = false;      // leaf() was asked for the next function
    bool leaf_ = false;           // this function is generated as a leaf
    Gp64 wide_reg(int k) const;

    // Pairs (pair_begin to pair_single): the operand stack of pairs, each in xmm0-xmm7 (owned, a
    // temporary), in xmm8-xmm13 (a scalar of the data area broadcast before the loop), or a pair
    // of constants in the pool.
    enum pair_arith_op { pair_add, pair_sub, pair_mul, pair_div };
    struct pair_op {
        bool constant = false;
        uint64_t bits = 0;  // the constant
        int xmm = 0;        // else the register
        bool temp = false;  // xmm0-xmm7, given back when popped
    };
    struct pair_loop;
    bool pairs_ = false;
    std::vector<pair_op> pstack_;
    unsigned ptemps_ = 0;                        // xmm0-xmm7 in use (bit per register)
    std::vector<std::pair<int, int>> pscalars_;  // data-area displacement, its register
    std::vector<std::pair<int, Gp64>> pbases_;   // frame slot of a prepared base, its register
    void pair_imm(double x);
    void pair_arith(pair_arith_op op);
    void pair_neg();
    Xmm pair_temp();
    Xmm pair_into_temp(const pair_op& a);
    void pair_drop(const pair_op& o);
    void pair_push(const pair_op& o) { pstack_.push_back(o); }
    pair_op pair_pop();
    Gp64 pair_base_reg(int k);
    bool held_used_[5] = {};    // ireg::held + k
    int8_t held_reg_[5] = {};   // its register, or -1 (its frame word)
    int8_t assigned_[64] = {};  // the register of each role taken, or -1
    uint32_t pool_taken_ = 0;   // callee-saved registers handed out (bit per register)
    int take_pool_reg();
    void give_pool_reg(int id);
    static bool wants_register(ireg role);
    int wide_used_ = 0;  // wide registers taken: rax, rcx, rdx in that order
    // Registers (bit per register) whose upper halves are known to be 0 at this point of the
    // straight-line code: byte offsets already zero-extended for addressing. Forgotten when a role
    // in one changes, at calls, and where control flow joins.
    uint32_t zext_ = 0;
    void zero_extend(Gp64 r);
};

}  // namespace tolvane::x86_64
