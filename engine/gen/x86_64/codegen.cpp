#include "engine/gen/x86_64/codegen.h"

#include "engine/enode.h"
#include "engine/xerr.h"

namespace tolvane::x86_64 {

namespace {

void need(bool ok, const char* what) {
    if (!ok) throw xerr_codegen(what);
}

int num(ireg r) { return static_cast<int>(r); }

// Integer operations compute in r10 (r11 for a second operand), then store into the role.
constexpr Gp64 w0 = reg_copy;
constexpr Gp64 w1 = reg_addr;

constexpr int role_slots = 12;   // the per-dimension loop words
constexpr int held_ints = 5;     // ireg::held + 0 is r14, the rest frame words

}  // namespace

CodeGen::CodeGen() { entry(); }

CodeGen::Loc CodeGen::where(ireg r) {
    auto in = [](Gp64 g) { return Loc{true, g, 0}; };
    auto at = [](int off) { return Loc{false, rax, off}; };
    switch (r) {
        case ireg::data: return in(reg_data);
        case ireg::vout: return in(reg_out);
        case ireg::eptr: return in(reg_elem);
        case ireg::elem: return in(r12);
        case ireg::vin: return in(r13);
        case ireg::t0: return in(rax);
        case ireg::t1: return in(rcx);
        case ireg::t2: return in(rdx);
        case ireg::t3: return in(rsi);
        case ireg::ret: return in(rax);
        case ireg::frame: break;
        default: {
            const int n = num(r);
            if (n >= num(ireg::arg0) && n <= num(ireg::arg5)) return in(int_arg_regs[n - num(ireg::arg0)]);
            if (n >= num(ireg::dim0_index) && n < num(ireg::dim0_index) + role_slots)
                return at(frame_roles + 8 * (n - num(ireg::dim0_index)));
            if (n == num(ireg::held)) return in(reg_acc);
            if (n > num(ireg::held) && n < num(ireg::held) + held_ints)
                return at(frame_roles + 8 * role_slots + 8 * (n - num(ireg::held) - 1));
        }
    }
    throw xerr_codegen("invalid integer role");
}

// ---- frame ----

void CodeGen::entry() {
    e_.entry();
    loops_.clear();
    taken_ = 0;
    for (bool& h : held_used_) h = false;
}

std::unique_ptr<CodeFrag> CodeGen::exit() {
    need(taken_ == 0, "GPR(s) remain allocated");
    for (bool h : held_used_) need(!h, "GPR(s) remain allocated");
    std::unique_ptr<CodeFrag> f = e_.exit();
    entry();
    return f;
}

void CodeGen::int_arg_in(ireg d, int k) {
    clobber(d);
    const Loc l = where(d);
    if (l.in_reg) {
        e_.arg_r(l.reg, k);
    } else {
        e_.arg_r(w0, k);
        put(d, w0);
    }
}

void CodeGen::load_arg(int k) { e_.load_arg(k); }

// Roles live in callee-saved registers or frame words that the prologue and epilogue already
// keep; taking one only records it, so that exit can check that everything was given back.
void CodeGen::alloc_int(ireg role) {
    need(num(role) < num(ireg::held) && role != ireg::frame, "invalid integer role");
    const uint64_t bit = uint64_t(1) << num(role);
    need(!(taken_ & bit), "GPR not available");
    taken_ |= bit;
}

ireg CodeGen::alloc_int() {
    for (int k = 0; k < held_ints; ++k) {
        if (held_used_[k]) continue;
        held_used_[k] = true;
        return static_cast<ireg>(num(ireg::held) + k);
    }
    throw xerr("expression too complex");
}

void CodeGen::free_int(ireg r) {
    if (num(r) >= num(ireg::held)) {
        const int k = num(r) - num(ireg::held);
        need(k < held_ints && held_used_[k], "GPR not allocated");
        held_used_[k] = false;
        return;
    }
    const uint64_t bit = uint64_t(1) << num(r);
    need(taken_ & bit, "GPR not allocated");
    taken_ &= ~bit;
}

int CodeGen::alloc_stk(int bytes) { return e_.alloc_stk(bytes); }
void CodeGen::free_stk(int bytes) { e_.free_stk(bytes); }
int CodeGen::push_env() { return e_.push_env(); }
void CodeGen::pop_env(int saved) { e_.pop_env(saved); }

// ---- roles ----

Gp64 CodeGen::get(ireg r, Gp64 scratch) {
    if (r == ireg::frame) {
        as().lea(scratch, e_.frame_ref(frame_locals, Size::none));
        return scratch;
    }
    const Loc l = where(r);
    if (l.in_reg) return l.reg;
    as().mov(scratch, e_.frame_ref(l.frame_off));
    return scratch;
}

void CodeGen::put(ireg r, Gp64 v) {
    need(r != ireg::frame, "the frame base cannot be written");
    const Loc l = where(r);
    if (!l.in_reg) as().mov(e_.frame_ref(l.frame_off), v);
    else if (!(l.reg == v)) as().mov(l.reg, v);
}

// Operands that read memory through the role's register are secured before it changes.
void CodeGen::clobber(ireg r) {
    if (r == ireg::frame) return;
    const Loc l = where(r);
    if (l.in_reg) e_.secure(1u << l.reg.id);
}

// ---- operands ----

void CodeGen::load_rel(ireg base, int disp) {
    if (base == ireg::frame) {
        e_.load_frame(frame_locals + disp);
        return;
    }
    const Loc l = where(base);
    if (l.in_reg) {
        e_.load_rel(l.reg, disp);
        return;
    }
    as().mov(w1, e_.frame_ref(l.frame_off));   // a base kept in memory: load the value now
    e_.load_rel(w1, disp);
    e_.eval_stk();
}

void CodeGen::load_idx(ireg base, ireg index) {
    const Loc b = base == ireg::frame ? Loc{false, rax, 0} : where(base);
    const Loc i = where(index);
    if (b.in_reg && i.in_reg && base != ireg::frame) {
        clobber(index);
        as().mov(w32(i.reg), w32(i.reg));   // the byte offset is the low 32 bits, unsigned
        e_.load_idx(b.reg, i.reg);
        return;
    }
    const Gp64 rb = get(base, w1);
    const Gp64 ri = get(index, w0);
    as().mov(w32(w0), w32(ri));
    e_.load_idx(rb, w0);
    e_.eval_stk();
}

void CodeGen::load_int(ireg r) {
    if (r != ireg::frame && !where(r).in_reg) {
        e_.load_int_mem(e_.frame_ref(where(r).frame_off, Size::dword));
        return;
    }
    const Gp64 v = get(r, w0);
    as().mov(e_.frame_ref(frame_scratch, Size::dword), w32(v));
    e_.load_int_mem(e_.frame_ref(frame_scratch, Size::dword));
}

void CodeGen::store_rel(ireg base, int disp) {
    if (base == ireg::frame) {
        e_.store_to([&] { return e_.local(disp); });
        return;
    }
    e_.store_to([&] { return qword_ptr(get(base, w1), disp); });
}

void CodeGen::store_idx(ireg base, ireg index) {
    // The value travels through r10, so an index kept in memory cannot be fetched while storing.
    const Loc i = where(index);
    need(i.in_reg, "index role not in a register");
    clobber(index);
    as().mov(w32(i.reg), w32(i.reg));   // the byte offset is the low 32 bits, unsigned
    e_.store_to([&] { return qword_ptr(get(base, w1), i.reg); });
}

void CodeGen::store_int(ireg r) {
    clobber(r);
    const Loc l = r == ireg::frame ? Loc{false, rax, 0} : where(r);
    if (l.in_reg) {
        e_.store_reg(w32(l.reg));
    } else {
        e_.store_reg(w32(w0));
        put(r, w0);
    }
}

bool CodeGen::pop_imm(int n, double* out) {
    if (!e_.is_imm(n)) return false;
    for (int i = n - 1; i >= 0; --i) out[i] = e_.pop_imm();
    return true;
}

// ---- comparisons and control flow ----

void CodeGen::cmp_int(ireg a, ireg b) {
    const Gp64 va = get(a, w0);
    const Gp64 vb = get(b, w1);
    e_.cmp_int(w32(va), w32(vb));
}

void CodeGen::cmp_int(ireg a, std::uint32_t imm) {
    e_.cmp_int(w32(get(a, w0)), static_cast<int32_t>(imm));
}

void CodeGen::cmp_ptr(ireg a, ireg b) {
    const Gp64 va = get(a, w0);
    const Gp64 vb = get(b, w1);
    e_.cmp_ptr(va, vb);
}

CodeGen::State CodeGen::cond_if(Cond c, bool sense) {
    State s;
    s.saved = e_.cond_if(c, sense);
    return s;
}

CodeGen::State CodeGen::cond_test() {
    State s;
    s.saved = e_.cond_test();
    return s;
}

void CodeGen::cond_else(State& s, bool value) {
    e_.cond_else(std::any_cast<Emitter::State&>(s.saved), value);
}

void CodeGen::cond_end(const State& s, bool value) {
    e_.cond_end(std::any_cast<const Emitter::State&>(s.saved), value);
}

void CodeGen::exit_when(Cond c, bool sense) { e_.leave_when(c, sense); }

int CodeGen::loop_do() {
    loops_.push_back(e_.loop_do());
    return static_cast<int>(loops_.size()) - 1;
}

void CodeGen::loop_until(Cond c, bool sense, int top) {
    need(top >= 0 && top < static_cast<int>(loops_.size()), "invalid loop top");
    e_.loop_until(c, sense, loops_[top]);
}

// ---- integers: 32-bit values, 64-bit pointers ----

void CodeGen::int_imm(ireg d, std::int32_t v) {
    clobber(d);
    const Loc l = where(d);
    if (l.in_reg) as().mov(w32(l.reg), static_cast<uint32_t>(v));
    else as().mov(e_.frame_ref(l.frame_off), v);
}

void CodeGen::ptr_imm(ireg d, const void* p) {
    clobber(d);
    const Loc l = where(d);
    if (l.in_reg) {
        as().mov(l.reg, reinterpret_cast<uint64_t>(p));
    } else {
        as().mov(w0, reinterpret_cast<uint64_t>(p));
        put(d, w0);
    }
}

void CodeGen::int_mov(ireg d, ireg s) {
    clobber(d);
    put(d, get(s, w0));
}

void CodeGen::int_load(ireg d, ireg base, int disp) {
    clobber(d);
    as().mov(w32(w0), dword_ptr(get(base, w1), disp));
    put(d, w0);
}

void CodeGen::int_store(ireg s, ireg base, int disp) {
    const Gp64 v = get(s, w0);
    as().mov(dword_ptr(get(base, w1), disp), w32(v));
}

void CodeGen::ptr_load(ireg d, ireg base, int disp) {
    clobber(d);
    as().mov(w0, qword_ptr(get(base, w1), disp));
    put(d, w0);
}

void CodeGen::ptr_store(ireg s, ireg base, int disp) {
    const Gp64 v = get(s, w0);
    as().mov(qword_ptr(get(base, w1), disp), v);
}

void CodeGen::ptr_load_abs(ireg d, const void* const* p) {
    clobber(d);
    as().mov(w1, reinterpret_cast<uint64_t>(p));
    as().mov(w0, qword_ptr(w1));
    put(d, w0);
}

namespace {
// r10d = the role's value (as 32 bits).
void into_w0(Assembler& a, Gp64 v) {
    if (!(v == w0)) a.mov(w32(w0), w32(v));
}
void into_w0_64(Assembler& a, Gp64 v) {
    if (!(v == w0)) a.mov(w0, v);
}
}  // namespace

// Sums and differences work on all 64 bits, so that they serve pointers as well; for 32-bit
// values the low half is the 32-bit result, and every use of an integer reads only that half
// (indices are zero-extended where they address memory).
void CodeGen::int_add(ireg d, ireg a, ireg b) {
    clobber(d);
    into_w0_64(as(), get(a, w0));
    as().add(w0, get(b, w1));
    put(d, w0);
}

void CodeGen::int_addi(ireg d, ireg a, std::int32_t imm) {
    clobber(d);
    into_w0_64(as(), get(a, w0));
    as().add(w0, imm);
    put(d, w0);
}

void CodeGen::int_sub(ireg d, ireg a, ireg b) {
    clobber(d);
    into_w0_64(as(), get(a, w0));
    as().sub(w0, get(b, w1));
    put(d, w0);
}

void CodeGen::int_neg(ireg d, ireg a) {
    clobber(d);
    into_w0(as(), get(a, w0));
    as().neg(w32(w0));
    put(d, w0);
}

void CodeGen::int_mul(ireg d, ireg a, ireg b) {
    clobber(d);
    into_w0(as(), get(a, w0));
    as().imul(w32(w0), w32(get(b, w1)));
    put(d, w0);
}

void CodeGen::int_muli(ireg d, ireg a, std::int32_t imm) {
    clobber(d);
    into_w0(as(), get(a, w0));
    as().imul(w32(w0), w32(w0), imm);
    put(d, w0);
}

void CodeGen::int_shl(ireg d, ireg a, int n) {
    clobber(d);
    into_w0(as(), get(a, w0));
    as().shl(w32(w0), static_cast<uint8_t>(n));
    put(d, w0);
}

void CodeGen::int_shr(ireg d, ireg a, int n) {
    clobber(d);
    into_w0(as(), get(a, w0));
    as().shr(w32(w0), static_cast<uint8_t>(n));
    put(d, w0);
}

// Pointers are 64 bits; the offset is a signed 32-bit byte count.
void CodeGen::ptr_add(ireg d, ireg p, ireg offset) {
    clobber(d);
    const Gp64 vo = get(offset, w1);
    as().movsxd(w1, w32(vo));
    const Gp64 vp = get(p, w0);
    if (!(vp == w0)) as().mov(w0, vp);
    as().add(w0, w1);
    put(d, w0);
}

void CodeGen::ptr_addi(ireg d, ireg p, std::int32_t offset) {
    clobber(d);
    as().lea(w0, ptr(Size::none, get(p, w0), offset));
    put(d, w0);
}

int CodeGen::code_mark() const { return e_.as().size(); }
void CodeGen::cut_code(int mark) { e_.as().truncate(mark); }

}  // namespace tolvane::x86_64
