// The PowerPC back end of the code generator (32-bit, SysV ABI: see abi.h).
//
// Lower half: the assembler, floating-point and integer register allocation, the operand cache
// (which memory doubles sit in which FPRs), the constants table, stack locals, the floating-point
// status around calls, and `exit`, which wraps a body in prologue and epilogue. Upper half: the
// lazy operand stack, folding, calls, conditionals, loops and integer index evaluation.
//
// Operands that must survive a call or a branch wait in preserved FPRs, and once those are all
// taken in spill slots of the frame, as many as the function needs: they lie above the locals,
// so their displacements are finished when the function ends.
#pragma once

#include "engine/gen/codegen.h"
#include "engine/gen/ppc/asm.h"
#include "engine/rcptr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tolvane::ppc {

class CodeGen final : public tolvane::CodeGen {
public:
    CodeGen();
    ~CodeGen() override;

    // ---- The operation set (see engine/gen/codegen.h) ----
    void entry() override;
    std::unique_ptr<CodeFrag> exit() override;
    void int_arg_in(ireg d, int k) override;
    void load_arg(int k) override;
    void alloc_int(ireg role) override;
    ireg alloc_int() override;
    void free_int(ireg r) override;
    int alloc_stk(int bytes) override;
    void free_stk(int bytes) override;
    int push_env() override;
    void pop_env(int saved) override;

    void load_imm(double x) override;
    void load_snan() override;
    void load_abs(const double* p) override;
    void load_rel(ireg base, int disp) override;
    void load_idx(ireg base, ireg index) override;
    void load_int(ireg r) override;
    void store_rel(ireg base, int disp) override;
    void store_abs(double* p) override;
    void store_idx(ireg base, ireg index) override;
    void store_int(ireg r) override;
    bool pop_imm(int n, double* out) override;
    void discard() override;
    void swap() override;
    void eval_stk() override;
    int hold() override;
    void load_held(int h) override;
    void release(int h) override;

    void add() override;
    void sub() override;
    void mul() override;
    void div() override;
    void neg() override;
    void abs() override;
    void min() override;
    void max() override;
    void sqrt() override;
    void sin() override;
    void cos() override;
    void tan() override;
    void atan() override;
    void exp() override;
    void logn() override;
    void log10() override;
    void floor() override;
    void round() override;

    using tolvane::CodeGen::call;
    void call(const void* fn, int n_double, bool result) override;
    void call_1arg(double (*fn)(double)) override;
    void call_2arg(double (*fn)(double, double)) override;

    void cmp() override;
    void cmp_int(ireg a, ireg b) override;
    void cmp_int(ireg a, std::uint32_t imm) override;
    void cmp_ptr(ireg a, ireg b) override;
    State cond_if(Cond c, bool sense) override;
    State cond_test() override;
    void cond_else(State& s, bool value) override;
    void cond_end(const State& s, bool value) override;
    void exit_when(Cond c, bool sense) override;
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

    // ---- PowerPC specifics ----

    // The machine register of a role.
    static gpr reg(ireg r);

    // Direct access for code that must emit PowerPC instructions itself (and for tests).
    Assembler& as() { return as_; }

    // A register request: any register, one preserved across calls, or exactly register n
    // (reg_req{n}, n from 0 to 31).
    enum class reg_req : int { preserved = -2, any = -1 };
    // True when FPR f meets the request.
    static bool satisfies(int f, reg_req want);

    // Register allocation. FPRs: any takes the least recently used volatile one first, then f31
    // down; preserved takes f31 down to f14. GPRs: any takes the highest free of r31..r14;
    // preserved is not a GPR request.
    int alloc_fpr(reg_req want);
    void free_fpr(int f);
    int alloc_gpr(reg_req want);
    void free_gpr(int r);
    int fpr_count(int f) const { return fpr_use_[f]; }

    // The FPR holding the double at disp(base) (base 0: absolute address disp), loading it when it
    // is not cached; the caller owns one use of the result.
    int load_cache(reg_req want, int base, int disp);
    // Pops the top into disp(base) and records the register in the cache.
    void store_cache(int base, int disp);
    // Byte offset of the constant x (by bit pattern) from the constants base.
    int get_cons(double x);

    void load_fpr(int f);         // pushes fn, adding one use
    int store_fpr(reg_req want);  // pops the top into a register (alloc_fpr rules); caller frees
    void nvsave();                // computes every operand that would not survive a call
    int stack_depth() const { return static_cast<int>(stack_.size()); }

    // Spill slots: take_slot hands out a free one; slot_access loads FPR f from slot s or stores
    // it there (two words through r12, whose displacement exit finishes); free_slot gives it back.
    int take_slot();
    void slot_access(bool load, int f, int s);
    void free_slot(int s);

    // The words of the last finished function (prologue, body, epilogue, without its constants),
    // and its frame size.
    const std::vector<std::uint32_t>& last_code() const { return last_code_; }
    int last_frame_size() const { return last_frame_; }

    // Operands of the stack (public so that the operand classes in codegen.cpp can use them).
    struct node;
    using xnode = RCPtr<node>;

    struct bd {
        int base;
        int disp;
        bool operator<(const bd& o) const { return base != o.base ? base < o.base : disp < o.disp; }
    };
    using cache_map = std::map<bd, int>;

    enum class op2 { add, sub, mul, div, min, max };

    // Used by the operand classes.
    void emit_min(int d, int a, int b);
    void emit_max(int d, int a, int b);
    void int_to_double(int d, gpr r);

protected:
    int code_mark() const override;
    void cut_code(int mark) override;
    void clobber(ireg d) override;  // protect(reg(d))
    void wide_begin() override { wide_used_ = 0; }
    void wide_result(ireg want, const OpLoc& l) override;

private:
    void emit_select(int d, int a, int b, crbit b_wins);
    void push(xnode n);
    xnode npop();
    void arith2(op2 op);
    void touch(int f);    // moves a volatile FPR to the front of the recency list
    void protect(gpr r);  // r is about to change: nothing may still depend on it
    void reset();

    bool imm_at(int from_top, double* v) const;

    Assembler as_;
    std::vector<xnode> stack_;
    int fpr_use_[32] = {};
    bool gpr_used_[32] = {};
    cache_map cache_;
    std::vector<int> mru_;  // volatile FPRs, most recently used first
    std::vector<std::uint64_t> cons_;
    int locals_ = 0;
    int locals_high_ = 0;
    std::vector<bool> slot_used_;  // the spill slots the function has, and which are in use
    struct slot_ref {
        int at;  // the addis of the access
        int slot;
    };
    std::vector<slot_ref> slot_refs_;
    int save_fprs_ = 0;       // f31 down
    int save_gprs_ = 0;       // r31 down
    bool called_ = false;     // a call has been emitted in this function
    int wide_used_ = 0;       // wide registers (GPR pairs) taken by an integer form
    std::vector<int> exits_;  // branches to the epilogue, patched by exit()
    std::vector<std::uint32_t> last_code_;
    int last_frame_ = 0;
};

}  // namespace tolvane::ppc
