#include "engine/gen/x86_64/codegen.h"

#include <cstring>
#include <optional>

#include "engine/dataarea.h"
#include "engine/gen/fold.h"
#include "engine/enode.h"
#include "engine/xerr.h"

namespace tolvane::x86_64 {

namespace {

void need(bool ok, const char* what) {
    if (!ok) throw xerr_codegen(what);
}

// The function's input and output vectors are the caller's own, never the model's data area.
bool outside_data(ireg base) { return base == ireg::vout || base == ireg::vin; }

int num(ireg r) { return static_cast<int>(r); }

// Integer operations compute in r10 (r11 for a second operand), then store into the role.
constexpr Gp64 w0 = reg_copy;
constexpr Gp64 w1 = reg_addr;

// Frame words of the roles that have no register: the per-dimension loop words, the held integers,
// then the phase roles.
constexpr int role_slots = 12;
constexpr int held_ints = 5;
constexpr int held_word = role_slots;
constexpr int vout_word = held_word + held_ints;
constexpr int vin_word = vout_word + 1;
constexpr int elem_word = vin_word + 1;
constexpr int eptr_word = elem_word + 1;
static_assert(eptr_word < role_words);
// The callee-saved registers handed to roles and held integers as they are taken, in this order.
constexpr Gp64 pool_regs[] = {rbx, r12, r13, r14, r15};

}  // namespace

CodeGen::CodeGen() { entry(); }

// A role taken with alloc_int lives in the register it was given, if any; the data area is rbp;
// the scratch roles, the call arguments and ret are fixed caller-saved registers; everything else
// in its frame word. A callee-saved register handed out here is claimed for the prologue to save.
CodeGen::Loc CodeGen::where(ireg r) {
    auto in = [this](Gp64 g) {
        e_.claim(g);
        return Loc{true, g, 0};
    };
    auto at = [](int word) { return Loc{false, rax, frame_roles + 8 * word}; };
    const int n = num(r);
    if (n < num(ireg::held) && assigned_[n] >= 0)
        return in(Gp64{static_cast<uint8_t>(assigned_[n])});
    if (n >= num(ireg::held) && n < num(ireg::held) + held_ints) {
        const int k = n - num(ireg::held);
        if (held_reg_[k] >= 0) return in(Gp64{static_cast<uint8_t>(held_reg_[k])});
        return at(held_word + k);
    }
    switch (r) {
    case ireg::data: return in(e_.data());
    case ireg::vout: return at(vout_word);
    case ireg::eptr: return at(eptr_word);
    case ireg::elem: return at(elem_word);
    case ireg::vin: return at(vin_word);
    case ireg::t0: return in(rax);
    case ireg::t1: return in(rcx);
    case ireg::t2: return in(leaf_ ? r9 : rdx);
    case ireg::t3: return in(leaf_ ? r8 : rsi);
    case ireg::ret: return in(rax);
    case ireg::frame: break;
    default:
        if (n >= num(ireg::arg0) && n <= num(ireg::arg5))
            return in(int_arg_regs[n - num(ireg::arg0)]);
        if (n >= num(ireg::dim0_index) && n < num(ireg::dim0_index) + role_slots)
            return at(n - num(ireg::dim0_index));
    }
    throw xerr_codegen("invalid integer role");
}

// A free register of the pool, or -1.
int CodeGen::take_pool_reg() {
    for (Gp64 g : pool_regs) {
        if (pool_taken_ >> g.id & 1) continue;
        pool_taken_ |= 1u << g.id;
        return g.id;
    }
    return -1;
}

void CodeGen::give_pool_reg(int id) {
    if (id >= 0) pool_taken_ &= ~(1u << id);
}

// ---- frame ----

// The arguments stay in their registers: int_arg_in and load_arg read them there (the contract
// puts them before anything else), and an argument register is copied to the frame only when
// something is about to overwrite it before its argument was read.
void CodeGen::entry() {
    e_.entry(0, 0, true);
    leaf_ = leaf_next_;
    leaf_next_ = false;
    if (leaf_) {
        e_.set_data(rdi);
        e_.bar_calls();
    }
    int_args_kept_ = dbl_args_kept_ = 0;
    arg0_in_place_ = false;
    loops_.clear();
    taken_ = 0;
    zext_ = 0;
    for (bool& h : held_used_) h = false;
    for (int8_t& a : assigned_) a = -1;
    for (int8_t& h : held_reg_) h = -1;
    pool_taken_ = 0;
}

std::unique_ptr<CodeFrag> CodeGen::exit() {
    need(taken_ == 0, "GPR(s) remain allocated");
    for (bool h : held_used_) need(!h, "GPR(s) remain allocated");
    std::unique_ptr<CodeFrag> f = e_.exit();
    entry();
    return f;
}

void CodeGen::int_arg_in(ireg d, int k) {
    need(k >= 0 && k < 6, "invalid argument number");
    clobber(d);
    const Loc l = where(d);
    const Gp64 target = l.in_reg ? l.reg : w0;
    for (int j = 0; j < 6; ++j) {
        if (j == k || !(target == int_arg_regs[j]) || (int_args_kept_ >> j & 1)) continue;
        e_.keep_int_arg(j);
        int_args_kept_ |= 1u << j;
    }
    if (int_args_kept_ >> k & 1)
        e_.arg_r(target, k);
    else if (!(target == int_arg_regs[k]))
        as().mov(target, int_arg_regs[k]);
    if (!l.in_reg) put(d, w0);
}

// A double argument is kept in the frame when it is first read, for later reads. Read first on an
// empty stack, argument 0 is taken where it arrived, in xmm0; if it is read again, the prologue
// keeps it (xmm0 is unchanged up to the first read).
void CodeGen::load_arg(int k) {
    need(k >= 0 && k < 4, "invalid argument number");
    if (!(dbl_args_kept_ >> k & 1)) {
        dbl_args_kept_ |= 1u << k;
        if (k == 0 && e_.depth() == 0 && e_.resident() == 0 && e_.spilled() == 0) {
            arg0_in_place_ = true;
            e_.load_arg_in_place(0);
            return;
        }
        e_.keep_dbl_arg(k);
    } else if (k == 0 && arg0_in_place_) {
        e_.keep_dbl_arg_at_entry(0);
        arg0_in_place_ = false;
    }
    e_.load_arg(k);
}

// Roles that array loops and vector phases read all the time get a callee-saved register of the
// pool while one is free (so they survive calls, and the prologue saves the register); the others,
// and those that find the pool empty, live in their frame words. Taking a role only records it
// and its place: nothing is emitted.
bool CodeGen::wants_register(ireg role) {
    if (role == ireg::vin || role == ireg::vout || role == ireg::eptr) return true;
    const int n = num(role);
    return n >= num(ireg::dim0_index) && n < num(ireg::dim0_index) + role_slots;
}

void CodeGen::alloc_int(ireg role) {
    need(num(role) < num(ireg::held) && role != ireg::frame, "invalid integer role");
    const uint64_t bit = uint64_t(1) << num(role);
    need(!(taken_ & bit), "GPR not available");
    taken_ |= bit;
    if (leaf_ && (role == ireg::vin || role == ireg::vout))
        assigned_[num(role)] = static_cast<int8_t>((role == ireg::vin ? rsi : rdx).id);
    else if (wants_register(role))
        assigned_[num(role)] = static_cast<int8_t>(take_pool_reg());
}

ireg CodeGen::alloc_int() {
    for (int k = 0; k < held_ints; ++k) {
        if (held_used_[k]) continue;
        held_used_[k] = true;
        const ireg r = static_cast<ireg>(num(ireg::held) + k);
        held_reg_[k] = static_cast<int8_t>(take_pool_reg());
        return r;
    }
    throw xerr("expression too complex");
}

void CodeGen::free_int(ireg r) {
    if (num(r) >= num(ireg::held)) {
        const int k = num(r) - num(ireg::held);
        need(k < held_ints && held_used_[k], "GPR not allocated");
        held_used_[k] = false;
        give_pool_reg(held_reg_[k]);
        held_reg_[k] = -1;
        return;
    }
    const uint64_t bit = uint64_t(1) << num(r);
    need(taken_ & bit, "GPR not allocated");
    taken_ &= ~bit;
    give_pool_reg(assigned_[num(r)]);
    assigned_[num(r)] = -1;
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
    if (!l.in_reg)
        as().mov(e_.frame_ref(l.frame_off), v);
    else if (!(l.reg == v))
        as().mov(l.reg, v);
}

// Operands that read memory through the role's register are secured before it changes.
void CodeGen::clobber(ireg r) {
    if (r == ireg::frame) return;
    const Loc l = where(r);
    if (!l.in_reg) return;
    e_.secure(1u << l.reg.id);
    zext_ &= ~(1u << l.reg.id);
}

// The byte offset in r as its low 32 bits, unsigned. Other operands that use the register as an
// offset want it so too; only one that takes it for an address must be read first.
void CodeGen::zero_extend(Gp64 r) {
    if (zext_ >> r.id & 1) return;
    e_.secure_bases(1u << r.id);
    as().mov(w32(r), w32(r));
    zext_ |= 1u << r.id;
}

// ---- operands ----

void CodeGen::load_rel(ireg base, int disp) {
    if (pairs_) {
        // A scalar of the data area, the same in both lanes: broadcast once before the loop
        // into xmm8-xmm13 while they last, else at each use.
        need(base == ireg::data, "pairs read scalars of the data area only");
        for (const auto& [d, x] : pscalars_) {
            if (d != disp) continue;
            pair_push({false, 0, x, false});
            return;
        }
        if (pscalars_.size() < 6) {
            const int x = known_first + static_cast<int>(pscalars_.size());
            pscalars_.push_back({disp, x});
            pair_push({false, 0, x, false});
            return;
        }
        const Xmm t = pair_temp();
        as().movsd(t, qword_ptr(e_.data(), disp));
        as().unpcklpd(t, t);
        pair_push({false, 0, t.id, true});
        return;
    }
    if (base == ireg::frame) {
        e_.load_frame(frame_locals + disp);
        return;
    }
    const Loc l = where(base);
    if (l.in_reg) {
        e_.load_rel(l.reg, disp);
        return;
    }
    as().mov(w1, e_.frame_ref(l.frame_off));  // a base kept in memory: load the value now
    e_.load_rel(w1, disp);
    e_.eval_stk();
}

void CodeGen::load_idx(ireg base, ireg index) {
    const Loc b = base == ireg::frame ? Loc{false, rax, 0} : where(base);
    const Loc i = where(index);
    if (b.in_reg && i.in_reg && base != ireg::frame) {
        zero_extend(i.reg);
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
    if (pairs_) {
        need(base == ireg::eptr && disp == 0 && where(base).in_reg, "pairs store through eptr");
        const pair_op v = pair_pop();
        const Xmm x = v.constant ? scratch_a : Xmm{static_cast<uint8_t>(v.xmm)};
        if (v.constant) as().movapd(x, as().pool_pair(v.bits));
        as().movupd(oword_ptr(where(base).reg), x);
        pair_drop(v);
        return;
    }
    if (base == ireg::frame) {
        e_.store_to([&] { return e_.local(disp); });
        return;
    }
    e_.store_to([&] { return qword_ptr(get(base, w1), disp); }, outside_data(base));
}

void CodeGen::store_idx(ireg base, ireg index) {
    // The value travels through r10, so an index kept in memory cannot be fetched while storing.
    const Loc i = where(index);
    need(i.in_reg, "index role not in a register");
    zero_extend(i.reg);
    e_.store_to([&] { return qword_ptr(get(base, w1), i.reg); }, outside_data(base));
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

// Pairs take their operands in the order written (operand_room), so never swap them.
void CodeGen::swap() {
    need(!pairs_, "pairs keep their operands in order");
    e_.swap();
}

// Values in registers or spill slots: the emitter's registers less those in use. Pairs keep their
// operands in the order written (their depth is checked before the loop).
int CodeGen::operand_room() const {
    if (pairs_) return keep_order;
    return stack_regs - (e_.resident() + e_.spilled());
}

bool CodeGen::pop_imm(int n, double* out) {
    if (!e_.is_imm(n)) return false;
    for (int i = n - 1; i >= 0; --i) out[i] = e_.pop_imm();
    return true;
}

// ---- comparisons and control flow ----

void CodeGen::cmp_int(ireg a, ireg b) {
    const Gp64 va = get(a, w0);
    const Loc lb = where(b);
    if (!lb.in_reg && b != ireg::frame) {
        e_.cmp_int(w32(va), e_.frame_ref(lb.frame_off, Size::dword));
        return;
    }
    const Gp64 vb = get(b, w1);
    e_.cmp_int(w32(va), w32(vb));
}

void CodeGen::cmp_int(ireg a, std::uint32_t imm) {
    e_.cmp_int(w32(get(a, w0)), static_cast<int32_t>(imm));
}

bool CodeGen::load_elem(const elem_ref& e) {
    need(e.letter >= 0 && e.letter < 3, "invalid dimension letter");
    if (pairs_) {
        // The element at the loop's index and the next one: r11 holds the index.
        need(e.letter == 0 && e.base >= 0, "pairs read prepared elements only");
        Gp64 b = rax;
        bool found = false;
        for (const auto& [slot, r] : pbases_)
            if (slot == e.base) b = r, found = true;
        need(found, "element base not prepared");
        const Xmm t = pair_temp();
        as().movupd(t, oword_ptr(b, w1, 8));
        pair_push({false, 0, t.id, true});
        return true;
    }
    const Loc l = where(dim_index(e.letter));
    if (!l.in_reg) return false;
    if (e.base >= 0)
        e_.load_elem_based(l.reg, frame_locals + e.base);
    else
        e_.load_elem(l.reg, e.add, e.storage, e.lowest, e.count, e.inside);
    return true;
}

// The letter's first and last values (the range's exclusive end less its step; a single index is
// both) plus the constant, less the lowest index, in 64 bits, each below the count (unsigned, so
// a negative offset fails too): then every value between reads inside the array, and the base is
// storage + (add - lowest) x 8.
void CodeGen::elem_prepare(const elem_ref& e, int range, ireg flag) {
    using namespace data_layout;
    Assembler& a = as();
    const Label outside = a.new_label(), done = a.new_label();
    auto check = [&] {
        if (e.add != 0) a.add(w0, e.add);
        a.movsxd(w1, dword_ptr(e_.data(), e.lowest));
        a.sub(w0, w1);
        a.mov(w32(w1), dword_ptr(e_.data(), e.count));
        a.cmp(w0, w1);
        a.jcc(CondCode::ae, outside);
    };
    a.movsxd(w0, dword_ptr(e_.data(), range + aedim_lo));
    check();
    a.mov(w32(w0), dword_ptr(e_.data(), range + aedim_hi));
    a.sub(w32(w0), dword_ptr(e_.data(), range + aedim_dir));
    a.movsxd(w0, w32(w0));
    check();
    a.movsxd(w0, dword_ptr(e_.data(), e.lowest));
    a.neg(w0);
    if (e.add != 0) a.add(w0, e.add);
    a.mov(w1, qword_ptr(e_.data(), e.storage));
    a.lea(w1, qword_ptr(w1, w0, 8));
    a.mov(e_.local(e.base), w1);
    a.jmp(done);
    a.bind(outside);
    int_imm(flag, 0);
    a.bind(done);
}

void CodeGen::cmp_ptr(ireg a, ireg b) {
    const Gp64 va = get(a, w0);
    const Gp64 vb = get(b, w1);
    e_.cmp_ptr(va, vb);
}

CodeGen::State CodeGen::cond_if(Cond c, bool sense) {
    zext_ = 0;
    State s;
    s.saved = e_.cond_if(c, sense);
    return s;
}

CodeGen::State CodeGen::cond_test() {
    zext_ = 0;
    State s;
    s.saved = e_.cond_test();
    return s;
}

void CodeGen::cond_else(State& s, bool value) {
    zext_ = 0;
    e_.cond_else(std::any_cast<Emitter::State&>(s.saved), value);
}

void CodeGen::cond_end(const State& s, bool value) {
    zext_ = 0;
    e_.cond_end(std::any_cast<const Emitter::State&>(s.saved), value);
}

void CodeGen::exit_when(Cond c, bool sense) { e_.leave_when(c, sense); }

int CodeGen::loop_do() {
    zext_ = 0;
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
    if (l.in_reg)
        as().mov(w32(l.reg), static_cast<uint32_t>(v));
    else
        as().mov(e_.frame_ref(l.frame_off), v);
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
    stored_int(base, disp, 4);
}

// An integer or pointer written at [base + disp]: the copies of data-area doubles it may overlap
// are forgotten (all of them when base may point anywhere into the data area).
void CodeGen::stored_int(ireg base, int disp, int bytes) {
    if (base == ireg::data)
        e_.forget(disp, bytes);
    else if (base != ireg::frame && !outside_data(base))
        e_.forget();
}

void CodeGen::ptr_load(ireg d, ireg base, int disp) {
    clobber(d);
    as().mov(w0, qword_ptr(get(base, w1), disp));
    put(d, w0);
}

void CodeGen::ptr_store(ireg s, ireg base, int disp) {
    const Gp64 v = get(s, w0);
    as().mov(qword_ptr(get(base, w1), disp), v);
    stored_int(base, disp, 8);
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
    const Loc ld = d == ireg::frame ? Loc{false, rax, 0} : where(d);
    if (d == a && ld.in_reg) {
        // A loop index stepping in its own register.
        const Loc lb = b == ireg::frame ? Loc{true, rax, 0} : where(b);
        if (lb.in_reg)
            as().add(ld.reg, get(b, w1));
        else
            as().add(w32(ld.reg), e_.frame_ref(lb.frame_off, Size::dword));
        return;
    }
    into_w0_64(as(), get(a, w0));
    as().add(w0, get(b, w1));
    put(d, w0);
}

void CodeGen::int_addi(ireg d, ireg a, std::int32_t imm) {
    clobber(d);
    const Loc ld = d == ireg::frame ? Loc{true, rax, 0} : where(d);
    if (d == a && d != ireg::frame) {
        if (ld.in_reg)
            as().add(ld.reg, imm);
        else
            as().add(e_.frame_ref(ld.frame_off), imm);
        return;
    }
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
    const Loc ld = d == ireg::frame ? Loc{false, rax, 0} : where(d);
    if (d == p && ld.in_reg) {
        // An element pointer stepping by a dimension's stride.
        const Loc lo = offset == ireg::frame ? Loc{true, rax, 0} : where(offset);
        if (lo.in_reg)
            as().movsxd(w1, w32(get(offset, w1)));
        else
            as().movsxd(w1, e_.frame_ref(lo.frame_off, Size::dword));
        as().add(ld.reg, w1);
        return;
    }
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

// ---- two elements at a time ----

// The loop of pair_begin: element index k (64 bits) in r11, the last index at which a pair can
// start in r10, the prepared bases in rax, rcx, t2 and t3 (none of them holds anything the loop
// needs), the element pointer in its role's register.
struct CodeGen::pair_loop {
    ireg index;
    Label top, pre, single, other, done;
};

constexpr Gp64 pair_k = w1;     // r11
constexpr Gp64 pair_last = w0;  // r10

Gp64 CodeGen::pair_base_reg(int k) {
    switch (k) {
    case 0: return rax;
    case 1: return rcx;
    case 2: return where(ireg::t2).reg;
    default: return where(ireg::t3).reg;
    }
}

bool CodeGen::pair_forms(int bases, int depth) const {
    return bases <= 4 && depth <= 8 && assigned_[num(ireg::eptr)] >= 0 && elem_bases;
}

// When step is +1: the pairs from the index up to the one that ends at or before end - 1. The
// scalars broadcast before the loop are loaded at pre, which the code jumps to first and which
// jumps back to the top: the loop's code decides which they are.
CodeGen::State CodeGen::pair_begin(ireg index, ireg step, ireg end) {
    need(e_.depth() == 0 && e_.resident() == 0 && e_.spilled() == 0 && !pairs_,
         "pairs begin on an empty stack");
    need(elem_bases != nullptr && elem_bases->size() <= 4, "too many element bases");
    Assembler& a = as();
    pair_loop p{index, a.new_label(), a.new_label(), a.new_label(), a.new_label(), a.new_label()};
    zext_ = 0;
    const Loc ls = where(step);
    if (ls.in_reg)
        a.cmp(w32(ls.reg), 1);
    else
        a.cmp(e_.frame_ref(ls.frame_off, Size::dword), 1);
    a.jcc(CondCode::ne, p.other);
    // The element count, end - index in 32 bits (the end may have wrapped past INT_MAX), fixes
    // the last index in 64.
    const Loc li = where(index), le = where(end);
    if (li.in_reg)
        a.movsxd(pair_k, w32(li.reg));
    else
        a.movsxd(pair_k, e_.frame_ref(li.frame_off, Size::dword));
    if (le.in_reg)
        a.mov(w32(pair_last), w32(le.reg));
    else
        a.mov(w32(pair_last), e_.frame_ref(le.frame_off, Size::dword));
    a.sub(w32(pair_last), w32(pair_k));
    a.add(pair_last, pair_k);
    a.sub(pair_last, 1);
    a.cmp(pair_k, pair_last);
    a.jcc(CondCode::ge, p.single);
    pbases_.clear();
    for (size_t k = 0; k < elem_bases->size(); ++k) {
        const int slot = (*elem_bases)[k].slot;
        const Gp64 r = pair_base_reg(static_cast<int>(k));
        a.mov(r, e_.local(slot));
        pbases_.push_back({slot, r});
    }
    pscalars_.clear();
    ptemps_ = 0;
    pstack_.clear();
    a.jmp(p.pre);
    a.bind(p.top);
    pairs_ = true;
    State s;
    s.saved = p;
    return s;
}

void CodeGen::pair_single(State& s) {
    need(pairs_ && pstack_.empty() && ptemps_ == 0, "pairs left values behind");
    pairs_ = false;
    pair_loop& p = std::any_cast<pair_loop&>(s.saved);
    Assembler& a = as();
    const Gp64 eptr = where(ireg::eptr).reg;
    a.add(pair_k, 2);
    a.add(eptr, 16);
    a.cmp(pair_k, pair_last);
    a.jcc(CondCode::l, p.top);
    a.jmp(p.single);
    a.bind(p.pre);
    for (const auto& [disp, x] : pscalars_) {
        a.movsd(xmm(x), qword_ptr(e_.data(), disp));
        a.unpcklpd(xmm(x), xmm(x));
    }
    a.jmp(p.top);
    // One element left when k is the last index at which a pair could have started.
    a.bind(p.single);
    a.cmp(pair_k, pair_last);
    a.jcc(CondCode::ne, p.done);
    clobber(p.index);
    put(p.index, pair_k);
    e_.forget();
}

void CodeGen::pair_else(State& s) {
    need(e_.depth() == 0 && e_.resident() == 0 && e_.spilled() == 0, "element left values behind");
    pair_loop& p = std::any_cast<pair_loop&>(s.saved);
    as().jmp(p.done);
    as().bind(p.other);
    zext_ = 0;
}

void CodeGen::pair_end(State& s) {
    pair_loop& p = std::any_cast<pair_loop&>(s.saved);
    as().bind(p.done);
    zext_ = 0;
    e_.forget();
}

CodeGen::pair_op CodeGen::pair_pop() {
    need(!pstack_.empty(), "operand stack underflow");
    const pair_op o = pstack_.back();
    pstack_.pop_back();
    return o;
}

Xmm CodeGen::pair_temp() {
    for (int x = 0; x < 8; ++x) {
        if (ptemps_ >> x & 1) continue;
        ptemps_ |= 1u << x;
        return xmm(x);
    }
    throw xerr_codegen("pairs too deep");
}

void CodeGen::pair_drop(const pair_op& o) {
    if (o.temp) ptemps_ &= ~(1u << o.xmm);
}

// The pair in a temporary of its own, which an operation may overwrite.
Xmm CodeGen::pair_into_temp(const pair_op& a) {
    if (a.temp) return xmm(a.xmm);
    const Xmm t = pair_temp();
    if (a.constant)
        as().movapd(t, as().pool_pair(a.bits));
    else
        as().movapd(t, xmm(a.xmm));
    return t;
}

void CodeGen::pair_imm(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    pair_push({true, b, 0, false});
}

// a (deeper) op b, lane by lane, into a's temporary; constants fold as in the scalar code.
void CodeGen::pair_arith(pair_arith_op op) {
    const pair_op b = pair_pop();
    const pair_op a = pair_pop();
    if (a.constant && b.constant) {
        static constexpr gen::arith ops[] = {gen::arith::add, gen::arith::sub, gen::arith::mul,
                                             gen::arith::div};
        double x, y;
        std::memcpy(&x, &a.bits, 8);
        std::memcpy(&y, &b.bits, 8);
        if (const std::optional<double> r = gen::fold(ops[op], x, y)) return pair_imm(*r);
    }
    // As in the scalar code, a sum or product goes into the right operand's temporary when only
    // that one is a temporary: the operands swap, which changes no value and no flag.
    if ((op == pair_add || op == pair_mul) && !a.temp && b.temp) {
        const Xmm d = xmm(b.xmm);
        if (a.constant) {
            if (op == pair_add)
                as().addpd(d, as().pool_pair(a.bits));
            else
                as().mulpd(d, as().pool_pair(a.bits));
        } else {
            if (op == pair_add)
                as().addpd(d, xmm(a.xmm));
            else
                as().mulpd(d, xmm(a.xmm));
        }
        pair_push(b);
        return;
    }
    const Xmm d = pair_into_temp(a);
    Assembler& as_ = as();
    auto emit = [&](auto src) {
        switch (op) {
        case pair_add: as_.addpd(d, src); break;
        case pair_sub: as_.subpd(d, src); break;
        case pair_mul: as_.mulpd(d, src); break;
        case pair_div: as_.divpd(d, src); break;
        }
    };
    if (b.constant)
        emit(as_.pool_pair(b.bits));
    else
        emit(xmm(b.xmm));
    pair_drop(b);
    pair_push({false, 0, d.id, true});
}

// The sign bits flipped, as the scalar XORPD: nothing is raised, not even by a signalling NaN.
void CodeGen::pair_neg() {
    const pair_op a = pair_pop();
    if (a.constant) {
        pair_push({true, a.bits ^ 0x8000000000000000ull, 0, false});
        return;
    }
    const Xmm d = pair_into_temp(a);
    as().xorpd(d, as().pool_pair(0x8000000000000000ull));
    pair_push({false, 0, d.id, true});
}

// dst[k] = src[k] + (vec[k] x h), two elements at a time from the last pair down, then the first
// element alone when the count is odd. The product takes its operands in the other order than
// the scalar loop: the same value, and a NaN the same NaN but for its payload.
bool CodeGen::update_pairs(ireg dst, ireg src, ireg vec, ireg bytes, int h_disp) {
    need(e_.depth() == 0 && e_.resident() == 0 && e_.spilled() == 0, "stack not empty");
    const Loc ld = where(dst), ls = where(src), lv = where(vec), lb = where(bytes);
    if (!ld.in_reg || !ls.in_reg || !lv.in_reg || !lb.in_reg) return false;
    Assembler& a = as();
    const Gp64 b = lb.reg;
    zero_extend(b);
    const Xmm h = scratch_a, x = xmm0, y = xmm1;
    a.movsd(h, qword_ptr(e_.data(), h_disp));
    a.unpcklpd(h, h);
    const Label pairs = a.new_label(), single = a.new_label(), done = a.new_label();
    a.cmp(w32(b), 16);
    a.jcc(CondCode::b, single);
    a.bind(pairs);
    a.sub(b, 16);
    a.movupd(x, oword_ptr(lv.reg, b));
    a.mulpd(x, h);
    a.movupd(y, oword_ptr(ls.reg, b));
    a.addpd(y, x);
    a.movupd(oword_ptr(ld.reg, b), y);
    a.cmp(w32(b), 16);
    a.jcc(CondCode::ae, pairs);
    a.bind(single);
    a.cmp(w32(b), 0);
    a.jcc(CondCode::e, done);
    a.sub(b, 8);
    a.movsd(x, qword_ptr(lv.reg, b));
    a.mulsd(x, h);
    a.movsd(y, qword_ptr(ls.reg, b));
    a.addsd(y, x);
    a.movsd(qword_ptr(ld.reg, b), y);
    a.bind(done);
    zext_ = 0;
    e_.forget();
    return true;
}

// ---- integer forms: 64-bit values in rax, rcx and rdx (the scratch roles t0, t1, t2) ----

// rdx is the output vector in a leaf function, where r9 is t2.
Gp64 CodeGen::wide_reg(int k) const {
    static constexpr Gp64 regs[] = {rax, rcx, rdx};
    return k == 2 && leaf_ ? r9 : regs[k];
}

namespace {
constexpr int wide_regs = 3;
bool fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
}  // namespace

bool CodeGen::wide_letter(OpLoc& loc, int d) {
    if (wide_used_ == wide_regs) return false;
    const Gp64 r = wide_reg(wide_used_);
    const Loc l = where(dim_index(d));
    if (l.in_reg)
        as().movsxd(r, w32(l.reg));
    else
        as().movsxd(r, e_.frame_ref(l.frame_off, Size::dword));
    loc.constant = false;
    loc.wide = wide_used_++;
    return true;
}

bool CodeGen::wide_neg(OpLoc& l) {
    need(!l.constant, "integer operand missing");
    as().neg(wide_reg(l.wide));
    return true;
}

bool CodeGen::wide_op(wide_kind op, OpLoc& l, const OpLoc& r) {
    need(!l.constant, "integer operand missing");
    const Gp64 d = wide_reg(l.wide);
    if (r.constant && fits32(r.value)) {
        const auto imm = static_cast<std::int32_t>(r.value);
        switch (op) {
        case wide_kind::add: as().add(d, imm); break;
        case wide_kind::sub: as().sub(d, imm); break;
        case wide_kind::mul: as().imul(d, d, imm); break;
        }
        return true;
    }
    Gp64 s = w1;
    if (r.constant) {
        as().mov(w1, static_cast<uint64_t>(r.value));
    } else {
        need(r.wide == wide_used_ - 1 && r.wide > l.wide, "integer register order");
        s = wide_reg(r.wide);
        --wide_used_;
    }
    switch (op) {
    case wide_kind::add: as().add(d, s); break;
    case wide_kind::sub: as().sub(d, s); break;
    case wide_kind::mul: as().imul(d, s); break;
    }
    return true;
}

// The value is the sign extension of its low half when it fits 32 bits; otherwise the high bits'
// sign picks 2147483647 or -2147483648, and invalid is raised, as the conversion does. No operand
// register is written: values of the operand stack may be live in any of them.
void CodeGen::wide_result(ireg want, const OpLoc& l) {
    need(!l.constant && l.wide == 0 && wide_used_ == 1, "integer result not in rax");
    const Gp64 v = wide_reg(0);
    const Label done = as().new_label();
    as().movsxd(w1, w32(v));
    as().cmp(w1, v);
    as().jcc_short(CondCode::e, done);
    as().sar(v, 63);
    as().xor_(w32(v), 0x7FFFFFFF);
    e_.raise_invalid();
    as().bind(done);
    put(want, v);
    wide_used_ = 0;
}

int CodeGen::code_mark() const { return e_.as().size(); }
void CodeGen::cut_code(int mark) { e_.as().truncate(mark); }

}  // namespace tolvane::x86_64
