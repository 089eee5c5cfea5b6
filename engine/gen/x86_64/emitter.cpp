#include "engine/gen/x86_64/emitter.h"

#include <math.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "engine/xerr.h"

namespace tolvane::x86_64 {

namespace {

void need(bool ok, const char* what) {
    if (!ok) throw xerr_codegen(what);
}

uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
}

double from_bits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, 8);
    return x;
}

constexpr uint64_t sign_bit = 0x8000000000000000ull;

// Runs f with the exception flags cleared and reports whether it raised invalid, overflow or
// division by zero; the caller's floating-point environment is restored either way. Such an
// operation is not folded: the generated code performs it, so the run raises the flag where the
// interpreter raises it.
template <class F>
bool fold_quietly(F f, double& out) {
    std::fenv_t env;
    std::feholdexcept(&env);
    volatile double r = f();
    const bool raised = std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO) != 0;
    std::fesetenv(&env);
    out = r;
    return !raised;
}

code_memory map_code(std::size_t n) {
    try {
        return code_memory(n);
    } catch (const std::bad_alloc&) {
        throw xerr("code generator out of memory");
    }
}

uint32_t reg_bit(Gp64 r) { return 1u << r.id; }

}  // namespace

// ---- functions ----

void Emitter::entry(int ints, int doubles, bool lean) {
    need(ints >= 0 && ints <= 6 && doubles >= 0 && doubles <= 4, "too many arguments");
    a_ = Assembler();
    stack_.clear();
    resident_ = spilled_ = fo_ = acc_depth_ = 0;
    locals_ = locals_high_ = 0;
    held_used_.assign(held_slots, false);
    spill_late_.clear();
    held_late_.clear();
    late_slots_ = 0;
    forget();
    known_next_ = 0;
    last_cmp_float_ = false;
    deferred_.clear();
    exit_ = a_.new_label();
    open_ = true;
    saved_ = 0;
    if (!lean)
        for (Gp64 r : callee_saved) saved_ |= reg_bit(r);
    frame_used_ = !lean;
    calls_ = false;
    calls_barred_ = false;
    entry_dbl_args_ = 0;
    data_ = rbp;

    a_.pad(prologue_room);
    prologue_end_ = a_.size();
    for (int k = 0; k < ints; ++k) a_.mov(qword_ptr(rsp, frame_int_args + 8 * k), int_arg_regs[k]);
    for (int k = 0; k < doubles; ++k) a_.movsd(qword_ptr(rsp, frame_dbl_args + 8 * k), xmm(k));
}

void Emitter::claim(Gp64 r) {
    for (Gp64 c : callee_saved)
        if (c == r) saved_ |= reg_bit(r);
}

// The prologue pushes the saved registers and makes the frame: locals and all, with rsp 16-byte
// aligned at B (it is 8 past a multiple of 16 on entry, before the pushes); only the alignment
// word when the function calls out but addresses no frame memory; nothing otherwise. Then it
// stores the double arguments kept at entry. It is assembled now and placed so that it ends where
// the body begins; the function is entered at its first instruction. The out-of-line code follows
// the epilogue.
std::unique_ptr<CodeFrag> Emitter::exit() {
    need(open_, "no function started");
    need(stack_.empty(), "item(s) left on operand stack");
    need(resident_ == 0 && spilled_ == 0, "registers remain allocated");
    need(acc_depth_ == 0, "accumulator remains allocated");
    need(fo_ == 0 && locals_ == 0, "local storage remains allocated");
    for (bool used : held_used_) need(!used, "held value not released");
    int pushes = 0;
    for (Gp64 r : callee_saved) pushes += saved_ >> r.id & 1;
    const int late_at = frame_locals + locals_high_;
    int size = frame_used_ ? frame_locals + ((locals_high_ + 8 * late_slots_ + 15) & ~15) : 0;
    if ((frame_used_ || calls_) && (8 + 8 * pushes + size) % 16 != 0) size += 8;

    Assembler pro;
    for (Gp64 r : callee_saved)
        if (saved_ >> r.id & 1) pro.push(r);
    if (size > frame_probe_step) {
        // r11 counts the steps: it carries nothing into a function.
        const Label step = pro.new_label();
        pro.mov(w32(reg_addr), static_cast<uint32_t>(size / frame_probe_step));
        pro.bind(step);
        pro.sub32(rsp, frame_probe_step);
        pro.or_(dword_ptr(rsp), 0);
        pro.dec(w32(reg_addr));
        pro.jcc(CondCode::ne, step);
        if (size % frame_probe_step != 0) pro.sub32(rsp, size % frame_probe_step);
    } else if (size > 0) {
        pro.sub(rsp, size);
    }
    for (int k = 0; k < 4; ++k)
        if (entry_dbl_args_ >> k & 1) pro.movsd(qword_ptr(rsp, frame_dbl_args + 8 * k), xmm(k));
    need(pro.size() <= prologue_room, "prologue too long");
    entry_at_ = prologue_end_ - pro.size();
    a_.patch(entry_at_, pro.code());

    a_.bind(exit_);
    if (size > 0) a_.add(rsp, size);
    for (int i = 5; i >= 0; --i)
        if (saved_ >> callee_saved[i].id & 1) a_.pop(callee_saved[i]);
    a_.ret();
    const bool had_frame = frame_used_;
    for (const auto& d : deferred_) d();
    need(frame_used_ == had_frame, "out-of-line code addresses the frame");
    deferred_.clear();
    a_.complete_late(late_at);
    open_ = false;
    const std::vector<uint8_t> img = a_.finish();
    code_memory block = map_code(img.size());
    std::memcpy(block.bytes().data(), img.data(), img.size());
    block.seal();
    return std::make_unique<CodeFrag>(std::move(block), static_cast<std::size_t>(a_.size()),
                                      static_cast<std::size_t>(entry_at_));
}

void Emitter::leave_if(CondCode c) {
    need(resident_ == 0, "registers in use at an early exit");
    if (fo_ == 0) {
        a_.jcc32(c, exit_);
        return;
    }
    const Label stay = a_.new_label();
    a_.jcc_short(static_cast<CondCode>(static_cast<uint8_t>(c) ^ 1),
                 stay);  // the opposite condition
    a_.lea(rsp, any_ptr(rsp, fo_));
    a_.jmp32(exit_);
    a_.bind(stay);
}

void Emitter::leave_when(Cond c, bool sense) {
    need(resident_ == 0, "registers in use at an early exit");
    if (fo_ == 0) {
        jump_unless(c, !sense, exit_);
        return;
    }
    const Label stay = a_.new_label();
    jump_unless(c, sense, stay);
    a_.lea(rsp, any_ptr(rsp, fo_));
    a_.jmp32(exit_);
    a_.bind(stay);
}

void Emitter::arg_r(Gp64 r, int k) {
    need(k >= 0 && k < 6, "invalid argument number");
    a_.mov(r, frame_mem(frame_int_args + 8 * k));
}

void Emitter::keep_int_arg(int k) {
    need(k >= 0 && k < 6, "invalid argument number");
    a_.mov(frame_mem(frame_int_args + 8 * k), int_arg_regs[k]);
}

void Emitter::keep_dbl_arg(int k) {
    need(k >= 0 && k < 4, "invalid argument number");
    a_.movsd(frame_mem(frame_dbl_args + 8 * k), xmm(k));
}

void Emitter::keep_dbl_arg_at_entry(int k) {
    need(k >= 0 && k < 4, "invalid argument number");
    entry_dbl_args_ |= 1u << k;
    frame_used_ = true;
}

void Emitter::load_arg(int k) {
    need(k >= 0 && k < 4, "invalid argument number");
    op o;
    o.kind = op::frame;
    o.disp = frame_dbl_args + 8 * k;
    stack_.push_back(o);
}

// ---- pushes ----

void Emitter::load_imm(double x) {
    op o;
    o.kind = op::imm;
    o.bits = bits_of(x);
    stack_.push_back(o);
}

void Emitter::load_snan() {
    op o;
    o.kind = op::imm;
    o.bits = snan_bits;
    stack_.push_back(o);
}

void Emitter::load_abs(const double* p) {
    op o;
    o.kind = op::abs;
    o.bits = reinterpret_cast<uint64_t>(p);
    stack_.push_back(o);
}

void Emitter::load_rel(Gp64 base, int32_t disp) {
    op o;
    o.kind = op::rel;
    o.base = base.id;
    o.disp = disp;
    stack_.push_back(o);
}

void Emitter::load_idx(Gp64 base, Gp64 index) {
    need(index != rsp, "invalid index register");
    op o;
    o.kind = op::idx;
    o.base = base.id;
    o.index = index.id;
    stack_.push_back(o);
}

void Emitter::load_elem(Gp64 letter, int32_t add, int32_t storage, int32_t lowest, int32_t count,
                        bool inside) {
    need(letter != reg_copy && letter != reg_addr && letter != rsp, "invalid index register");
    op o;
    o.kind = op::elem;
    o.base = letter.id;
    o.add = add;
    o.disp = storage;
    o.lowest = lowest;
    o.count = count;
    o.inside = inside;
    stack_.push_back(o);
}

void Emitter::load_elem_based(Gp64 letter, int32_t slot) {
    need(letter != reg_copy && letter != reg_addr && letter != rsp, "invalid index register");
    op o;
    o.kind = op::elem;
    o.base = letter.id;
    o.based = true;
    o.disp = slot;
    stack_.push_back(o);
}

// r10 = the letter plus the constant less the lowest index, in 64 bits (exact); unsigned, an
// offset at or past the count is outside, a negative one too. Then r11 = the element's address.
// Out of line, an index outside: when letter plus constant leaves the int range, the interpreter's
// conversion saturates it (raising invalid), and the saturated index may still lie inside; any
// other index outside gives the signalling NaN, by pointing r11 at the pool's copy.
Mem Emitter::elem_address(const op& o) {
    const Gp64 letter{o.base};
    if (o.based) {
        a_.movsxd(reg_copy, w32(letter));
        a_.mov(reg_addr, frame_mem(o.disp));
        return qword_ptr(reg_addr, reg_copy, 8);
    }
    auto offset = [this, letter, o] {
        a_.movsxd(reg_copy, w32(letter));
        if (o.add != 0) a_.add(reg_copy, o.add);
    };
    auto address = [this, o] {
        a_.mov(reg_addr, qword_ptr(data_, o.disp));
        a_.lea(reg_addr, qword_ptr(reg_addr, reg_copy, 8));
    };
    offset();
    a_.movsxd(reg_addr, dword_ptr(data_, o.lowest));
    a_.sub(reg_copy, reg_addr);
    if (o.inside) {
        address();
        return qword_ptr(reg_addr);
    }
    const Label outside = a_.new_label(), join = a_.new_label();
    a_.mov(w32(reg_addr), dword_ptr(data_, o.count));
    a_.cmp(reg_copy, reg_addr);
    a_.jcc32(CondCode::ae, outside);
    address();
    a_.bind(join);
    deferred_.push_back([this, o, offset, address, outside, join] {
        const Label nan = a_.new_label();
        a_.bind(outside);
        offset();
        a_.movsxd(reg_addr, w32(reg_copy));
        a_.cmp(reg_addr, reg_copy);
        a_.jcc(CondCode::e, nan);
        a_.sar(reg_copy, 63);
        a_.xor_(w32(reg_copy), 0x7FFFFFFF);
        a_.movsxd(reg_copy, w32(reg_copy));
        raise_invalid();
        a_.movsxd(reg_addr, dword_ptr(data_, o.lowest));
        a_.sub(reg_copy, reg_addr);
        a_.mov(w32(reg_addr), dword_ptr(data_, o.count));
        a_.cmp(reg_copy, reg_addr);
        a_.jcc(CondCode::ae, nan);
        address();
        a_.jmp32(join);
        a_.bind(nan);
        a_.lea(reg_addr, a_.pool_bits(snan_bits));
        a_.jmp32(join);
    });
    return qword_ptr(reg_addr);
}

void Emitter::load_int(Gp64 base, int32_t disp) { load_int_mem(dword_ptr(base, disp)); }

// ---- the register model ----

Xmm Emitter::alloc() {
    if (resident_ == stack_regs) {
        a_.movsd(frame_mem(spill_off(spilled_)), reg_at(spilled_));
        --resident_;
        ++spilled_;
    }
    return reg_at(spilled_ + resident_);
}

void Emitter::push_reg() {
    need(resident_ < stack_regs, "no register free");
    ++resident_;
    op o;
    o.kind = op::reg;
    stack_.push_back(o);
}

// Removes the top entry. A register value's register is left as it is (the caller uses it at
// once: the next register value takes the same one); a spilled one comes back as its slot.
Emitter::op Emitter::vpop() {
    need(!stack_.empty(), "operand stack underflow");
    op o = stack_.back();
    stack_.pop_back();
    drop_owned(o);  // the value is used right away, before any other slot is taken
    if (o.kind != op::reg) return o;
    if (resident_ > 0) {
        --resident_;
        o.base = reg_at(spilled_ + resident_).id;
        return o;
    }
    need(spilled_ > 0, "register operand without a value");
    --spilled_;
    op m;
    m.kind = op::frame;
    m.disp = spill_off(spilled_);
    return m;
}

// A value popped from memory is loaded after alloc: it is no spill slot that alloc could store
// (a spilled value on top means that no value is in a register).
Xmm Emitter::vload() {
    const src s = vsrc();
    if (s.in_reg) return s.r;
    const Xmm r = alloc();
    load_src(r, s);
    return r;
}

Emitter::src Emitter::vsrc() {
    src s;
    s.o = vpop();
    if (s.o.kind == op::reg) {
        s.in_reg = true;
        s.r = Xmm{s.o.base};
    } else if (const int k = known_at(s.o); k >= 0) {
        s.copy = true;
        s.r = xmm(known_first + k);
    }
    return s;
}

void Emitter::load_src(Xmm d, const src& s) {
    if (!s.readable())
        a_.movsd(d, mem(s.o));
    else if (s.r.id != d.id)
        a_.movapd(d, s.r);
}

Xmm Emitter::read_reg(const src& s) {
    if (s.readable()) return s.r;
    load_src(scratch_a, s);
    return scratch_a;
}

void Emitter::raise_invalid() { a_.ucomisd(scratch_b, a_.pool_bits(snan_bits)); }

void Emitter::compare_with_zero(Xmm r) {
    a_.xorpd(scratch_b, scratch_b);
    a_.ucomisd(r, scratch_b);
}

// ---- values known from stores ----

int Emitter::known_at(const op& o) const {
    if (o.kind != op::rel || o.base != data_.id) return -1;
    for (int k = 0; k < known_regs; ++k) {
        const known& c = known_[k];
        if (c.valid && c.epoch == a_.epoch() && c.disp == o.disp) return k;
    }
    return -1;
}

void Emitter::stored(const Mem& m, const Xmm* r, bool outside_data) {
    if (outside_data || m.base == rsp.id) return;  // the frame is no part of the data area either
    if (m.base != data_.id || m.index >= 0 || m.pool >= 0) {
        forget();
        return;
    }
    for (known& c : known_)
        if (c.disp == m.disp) c.valid = false;
    if (!r) return;
    const int k = known_next_;
    known_next_ = (known_next_ + 1) % known_regs;
    a_.movapd(xmm(known_first + k), *r);
    known_[k] = known{true, m.disp, a_.epoch()};
}

void Emitter::drop_owned(const op& o) {
    if (o.owned >= 0) held_used_[o.owned] = false;
}

int Emitter::take_held_slot() {
    size_t h = 0;
    while (h < held_used_.size() && held_used_[h]) ++h;
    if (h == held_used_.size()) held_used_.push_back(false);
    held_used_[h] = true;
    return static_cast<int>(h);
}

int Emitter::spill_off(int k) {
    if (k < spill_slots) return frame_spill + 8 * k;
    return late_off(spill_late_, static_cast<size_t>(k - spill_slots));
}

int Emitter::held_off(int h) {
    if (h < held_slots) return frame_held + 8 * h;
    return late_off(held_late_, static_cast<size_t>(h - held_slots));
}

int Emitter::late_off(std::vector<int>& slots, size_t i) {
    while (slots.size() <= i) slots.push_back(late_slots_++);
    return frame_late + 8 * slots[i];
}

void Emitter::hold_in_frame(op& o) {
    const int h = take_held_slot();
    a_.mov(reg_copy, mem(o));
    a_.mov(frame_mem(held_off(h)), reg_copy);
    o = op{};
    o.kind = op::frame;
    o.disp = held_off(h);
    o.owned = h;
}

void Emitter::secure(uint32_t regs) {
    for (op& o : stack_) {
        const bool uses = (o.kind == op::rel && (regs >> o.base & 1)) ||
                          (o.kind == op::idx && ((regs >> o.base & 1) || (regs >> o.index & 1))) ||
                          (o.kind == op::elem && ((regs >> o.base & 1) || (regs >> data_.id & 1)));
        if (uses) hold_in_frame(o);
    }
}

void Emitter::secure_bases(uint32_t regs) {
    for (op& o : stack_) {
        const bool uses = ((o.kind == op::rel || o.kind == op::idx) && (regs >> o.base & 1)) ||
                          (o.kind == op::elem && (regs >> o.base & 1));
        if (uses) hold_in_frame(o);
    }
}

void Emitter::load_arg_in_place(int k) {
    need(k == 0 && stack_.empty() && resident_ == 0 && spilled_ == 0, "argument not in place");
    push_reg();
}

void Emitter::load_frame(int32_t off) {
    op o;
    o.kind = op::frame;
    o.disp = off;
    stack_.push_back(o);
}

// The zeroing idiom first: CVTSI2SD writes only the low half of its register, which would make
// it wait for the register's last writer.
void Emitter::load_int_mem(const Mem& m) {
    const Xmm r = alloc();
    a_.xorpd(r, r);
    a_.cvtsi2sd(r, m);
    push_reg();
}

void Emitter::eval_stk() {
    vload();
    push_reg();
}

Mem Emitter::mem(const op& o) {
    switch (o.kind) {
    case op::imm: return a_.pool_bits(o.bits);
    case op::abs: a_.mov(reg_addr, o.bits); return qword_ptr(reg_addr);
    case op::rel: return qword_ptr(Gp64{o.base}, o.disp);
    case op::idx: return qword_ptr(Gp64{o.base}, Gp64{o.index});
    case op::frame: return frame_mem(o.disp);
    case op::elem: return elem_address(o);
    case op::reg: break;
    }
    throw xerr_codegen("register value used as memory operand");
}

bool Emitter::is_imm(int n) const {
    need(n <= depth(), "operand stack underflow");
    for (int i = 0; i < n; ++i)
        if (stack_[stack_.size() - 1 - i].kind != op::imm) return false;
    return true;
}

double Emitter::pop_imm() {
    need(!stack_.empty(), "operand stack underflow");
    need(stack_.back().kind == op::imm, "operand is not a constant");
    const double x = from_bits(stack_.back().bits);
    stack_.pop_back();
    return x;
}

void Emitter::dup(int n) {
    need(n >= 0 && n < depth(), "operand stack underflow");
    const size_t pos = stack_.size() - 1 - n;
    const op e = stack_[pos];
    if (e.kind != op::reg) {
        op copy = e;
        copy.owned = -1;  // the original, deeper, is popped later and frees the slot
        stack_.push_back(copy);
        return;
    }
    int below = 0;  // register entries under this one
    for (size_t i = 0; i < pos; ++i) below += stack_[i].kind == op::reg;
    if (below < spilled_) {
        op m;
        m.kind = op::frame;
        m.disp = spill_off(below);
        stack_.push_back(m);
        return;
    }
    const Xmm r = alloc();
    // Reserving the register may have spilled this very value (the deepest resident one).
    if (below < spilled_)
        a_.movsd(r, frame_mem(spill_off(below)));
    else
        a_.movapd(r, reg_at(below));
    push_reg();
}

// An entry that is no register value changes places as it stands, and so does a register value
// with such an entry: it keeps its count among the register values below it. Two register values,
// at counts k and k + 1, exchange their contents instead (the deeper one may be spilled, or both),
// through xmm14 and xmm15; the bits move unchanged.
void Emitter::swap() {
    need(depth() >= 2, "operand stack underflow");
    op& top = stack_[stack_.size() - 1];
    op& below = stack_[stack_.size() - 2];
    if (top.kind != op::reg || below.kind != op::reg) {
        std::swap(top, below);
        return;
    }
    const int k = spilled_ + resident_ - 2;
    const Mem slot = frame_mem(spill_off(k));
    if (k >= spilled_) {
        a_.movapd(scratch_a, reg_at(k));
        a_.movapd(reg_at(k), reg_at(k + 1));
        a_.movapd(reg_at(k + 1), scratch_a);
    } else if (k + 1 >= spilled_) {
        a_.movapd(scratch_a, reg_at(k + 1));
        a_.movsd(reg_at(k + 1), slot);
        a_.movsd(slot, scratch_a);
    } else {
        const Mem next = frame_mem(spill_off(k + 1));
        a_.movsd(scratch_a, slot);
        a_.movsd(scratch_b, next);
        a_.movsd(slot, scratch_b);
        a_.movsd(next, scratch_a);
    }
}

void Emitter::free() {
    need(!stack_.empty(), "operand stack underflow");
    vpop();
}

// Stores every register value in its spill slot.
void Emitter::rflush() {
    for (int k = spilled_; k < spilled_ + resident_; ++k)
        a_.movsd(frame_mem(spill_off(k)), reg_at(k));
    spilled_ += resident_;
    resident_ = 0;
}

// ---- stores ----

void Emitter::store_to(const std::function<Mem()>& target, bool outside_data) {
    const src v = vsrc();
    if (v.readable()) {
        const Mem t = target();
        a_.movsd(t, v.r);
        stored(t, v.in_reg ? &v.r : nullptr, outside_data);
        return;
    }
    if (v.o.kind == op::imm)
        a_.mov(reg_copy, v.o.bits);
    else
        a_.mov(reg_copy, mem(v.o));
    const Mem t = target();
    a_.mov(t, reg_copy);
    stored(t, nullptr, outside_data);
}

void Emitter::store_rel(Gp64 base, int32_t disp) {
    store_to([&] { return qword_ptr(base, disp); });
}

void Emitter::store_abs(double* p) {
    store_to([&] {
        a_.mov(reg_addr, reinterpret_cast<uint64_t>(p));
        return qword_ptr(reg_addr);
    });
}

void Emitter::store_idx(Gp64 base, Gp64 index, int32_t disp) {
    need(index != rsp, "invalid index register");
    store_to([&] { return qword_ptr(base, index, 1, disp); });
}

// ---- arithmetic ----

bool Emitter::fold2(double (*f)(double, double)) {
    if (!is_imm(2)) return false;
    const double b = from_bits(stack_[stack_.size() - 1].bits);
    const double a = from_bits(stack_[stack_.size() - 2].bits);
    double r;
    if (!fold_quietly([&] { return f(a, b); }, r)) return false;
    stack_.resize(stack_.size() - 2);
    load_imm(r);
    return true;
}

bool Emitter::fold1(double (*f)(double)) {
    if (!is_imm(1)) return false;
    const double x = from_bits(stack_.back().bits);
    double r;
    if (!fold_quietly([&] { return f(x); }, r)) return false;
    stack_.pop_back();
    load_imm(r);
    return true;
}

namespace {
enum Arith { op_add, op_sub, op_mul, op_div };
double f_add(double a, double b) { return a + b; }
double f_sub(double a, double b) { return a - b; }
double f_mul(double a, double b) { return a * b; }
double f_div(double a, double b) { return a / b; }
// The interpreter's running minimum and maximum: the right operand replaces the left only when it
// is strictly smaller (larger); a NaN on the left survives, a NaN on the right is passed over.
double f_min(double a, double b) { return std::isless(b, a) ? b : a; }
double f_max(double a, double b) { return std::isgreater(b, a) ? b : a; }
double f_sqrt(double x) { return ::sqrt(x); }
}  // namespace

// a (deeper) op b (top), into the register of the result, which is a's own when a is a register
// value. When the result's register holds b, a goes through scratch, since b must stay the right
// operand (addition and multiplication simply swap, which changes no value and no flag).
void Emitter::arith(int which) {
    static double (*const folds[])(double, double) = {f_add, f_sub, f_mul, f_div};
    if (fold2(folds[which])) return;
    auto emit = [this, which](Xmm d, auto s) {
        switch (which) {
        case op_add: a_.addsd(d, s); break;
        case op_sub: a_.subsd(d, s); break;
        case op_mul: a_.mulsd(d, s); break;
        case op_div: a_.divsd(d, s); break;
        }
    };
    const src b = vsrc();
    const src a = vsrc();
    auto with_b = [&](Xmm d) {
        if (b.readable())
            emit(d, b.r);
        else
            emit(d, mem(b.o));
    };
    if (a.in_reg) {
        with_b(a.r);
        push_reg();
        return;
    }
    const Xmm r = alloc();  // a is no spill slot that alloc could store (see vload)
    if (b.in_reg && b.r.id == r.id) {
        if (which == op_add || which == op_mul) {
            if (a.copy)
                emit(r, a.r);
            else
                emit(r, mem(a.o));
        } else {
            load_src(scratch_a, a);
            emit(scratch_a, b.r);
            a_.movapd(r, scratch_a);
        }
    } else {
        load_src(r, a);
        with_b(r);
    }
    push_reg();
}

void Emitter::add() { arith(op_add); }
void Emitter::sub() { arith(op_sub); }
void Emitter::mul() { arith(op_mul); }
void Emitter::div() { arith(op_div); }

// The interpreter's choice: b replaces a only when b is strictly smaller (min) or larger (max),
// decided by UCOMISD, which raises invalid only for a signalling NaN, as the interpreter's quiet
// comparison. "Above" holds only for an ordered, strictly greater first operand: min compares a
// with b, max b with a. The chosen operand is moved, never computed, so its bits are kept.
void Emitter::minmax(bool is_max) {
    if (fold2(is_max ? f_max : f_min)) return;
    // b in scratch: a's register, when a is loaded from memory, may be the one b is in.
    const src b = vsrc();
    const Xmm rb = scratch_b;
    load_src(rb, b);
    const Xmm ra = vload();
    if (is_max)
        a_.ucomisd(rb, ra);
    else
        a_.ucomisd(ra, rb);
    const Label keep = a_.new_label();
    a_.jcc_short(CondCode::be, keep);
    a_.movapd(ra, rb);
    a_.bind(keep);
    push_reg();
}

void Emitter::min() { minmax(false); }
void Emitter::max() { minmax(true); }

// Negation and absolute value change only the sign bit, by XORPD or ANDPD with a mask: like the
// interpreter's they raise nothing, even for a signalling NaN.
void Emitter::sign_op(bool negate) {
    need(!stack_.empty(), "operand stack underflow");
    if (stack_.back().kind == op::imm) {
        if (negate)
            stack_.back().bits ^= sign_bit;
        else
            stack_.back().bits &= ~sign_bit;
        return;
    }
    const Xmm r = vload();
    a_.movsd(scratch_b, a_.pool_bits(negate ? sign_bit : ~sign_bit));
    if (negate)
        a_.xorpd(r, scratch_b);
    else
        a_.andpd(r, scratch_b);
    push_reg();
}

void Emitter::neg() { sign_op(true); }
void Emitter::abs() { sign_op(false); }

void Emitter::sqrt() {
    if (fold1(f_sqrt)) return;
    const Xmm r = vload();
    a_.sqrtsd(r, r);
    push_reg();
}

void Emitter::floor() { call_1arg(::floor); }

void Emitter::call_1arg(double (*fn)(double)) {
    if (fold1(fn)) return;
    call(reinterpret_cast<const void*>(fn), 1, true);
}

void Emitter::call_2arg(double (*fn)(double, double)) {
    if (fold2(fn)) return;
    call(reinterpret_cast<const void*>(fn), 2, true);
}

void Emitter::sin() { call_1arg(::sin); }
void Emitter::cos() { call_1arg(::cos); }
void Emitter::tan() { call_1arg(::tan); }
void Emitter::atan() { call_1arg(::atan); }
void Emitter::exp() { call_1arg(::exp); }
void Emitter::logn() { call_1arg(::log); }
void Emitter::log10() { call_1arg(::log10); }
void Emitter::round() { call_1arg(::round); }

// ---- calls ----

void Emitter::call_arg(int k, uint64_t value) {
    need(k >= 0 && k < 6, "too many integer arguments");
    if (value <= 0xFFFFFFFFu)
        a_.mov(w32(int_arg_regs[k]), static_cast<uint32_t>(value));
    else
        a_.mov(int_arg_regs[k], value);
}

void Emitter::call_arg(int k, Gp64 r) {
    need(k >= 0 && k < 6, "too many integer arguments");
    if (r != int_arg_regs[k]) a_.mov(int_arg_regs[k], r);
}

void Emitter::call_arg(int k, const Mem& m) {
    need(k >= 0 && k < 6, "too many integer arguments");
    if (m.size == Size::dword)
        a_.mov(w32(int_arg_regs[k]), m);
    else
        a_.mov(int_arg_regs[k], m);
}

// The System V call: every register value goes to its spill slot (every xmm register is the
// callee's to change), the double arguments are loaded into xmm0.., and rsp is 16-byte aligned at
// the call instruction. The result comes back in xmm0 and is stored into the next spill slot, where
// it stays bit for bit (a signalling NaN stays one).
void Emitter::call(const void* fn, int ndouble, bool result) {
    if (calls_barred_) throw tolvane::CodeGen::leaf_abandoned();
    need(ndouble >= 0 && ndouble <= 8, "too many double arguments");
    need(ndouble <= depth(), "operand stack underflow");
    // What reads memory through a caller-saved register would read something else after the call.
    secure(1u << 0 | 1u << 1 | 1u << 2 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 |
           1u << 11);
    rflush();
    const size_t first = stack_.size() - ndouble;
    int regs_below = 0;
    for (size_t i = 0; i < first; ++i) regs_below += stack_[i].kind == op::reg;
    for (int k = 0; k < ndouble; ++k) {
        const op& o = stack_[first + k];
        if (o.kind == op::reg)
            a_.movsd(xmm(k), frame_mem(spill_off(regs_below++)));
        else
            a_.movsd(xmm(k), mem(o));
    }
    for (int k = 0; k < ndouble; ++k) {
        if (stack_.back().kind == op::reg) --spilled_;
        drop_owned(stack_.back());
        stack_.pop_back();
    }
    calls_ = true;
    const bool pad = fo_ % 16 != 0;
    if (pad) {
        a_.lea(rsp, any_ptr(rsp, -8));
        fo_ += 8;
    }
    a_.mov(reg_addr, reinterpret_cast<uint64_t>(fn));
    a_.call(reg_addr);
    if (pad) {
        a_.lea(rsp, any_ptr(rsp, 8));
        fo_ -= 8;
    }
    if (result) {
        a_.movsd(frame_mem(spill_off(spilled_)), xmm0);
        ++spilled_;
        op o;
        o.kind = op::reg;
        stack_.push_back(o);
    }
}

// ---- comparisons and control flow ----

// a (deeper) compared with b (top) by UCOMISD, quietly: CF for a < b, ZF for a = b, all three of
// ZF, PF and CF when unordered.
void Emitter::cmp() {
    const src b = vsrc();
    const src a = vsrc();
    const Xmm ra = read_reg(a);
    if (b.readable())
        a_.ucomisd(ra, b.r);
    else
        a_.ucomisd(ra, mem(b.o));
    last_cmp_float_ = true;
}

void Emitter::cmp_int(Gp32 a, Gp32 b) {
    a_.cmp(a, b);
    last_cmp_float_ = false;
}

void Emitter::cmp_int(Gp32 a, const Mem& b) {
    a_.cmp(a, b);
    last_cmp_float_ = false;
}

void Emitter::cmp_int(Gp32 a, int32_t imm) {
    a_.cmp(a, imm);
    last_cmp_float_ = false;
}

void Emitter::cmp_ptr(Gp64 a, Gp64 b) {
    a_.cmp(a, b);
    last_cmp_float_ = false;
}

// Jumps to t when outcome bit c of the last comparison differs from sense. After a floating-point
// comparison "less" is CF without PF, "equal" ZF without PF, "greater" neither CF nor ZF, and
// "unordered" PF; after an unsigned integer comparison less is CF, equal ZF, greater neither, and
// unordered never holds.
void Emitter::jump_unless(Cond c, bool sense, Label t) {
    if (!last_cmp_float_) {
        switch (c) {
        case Cond::lt: a_.jcc(sense ? CondCode::ae : CondCode::b, t); break;
        case Cond::gt: a_.jcc(sense ? CondCode::be : CondCode::a, t); break;
        case Cond::eq: a_.jcc(sense ? CondCode::ne : CondCode::e, t); break;
        case Cond::un:
            if (sense) a_.jmp(t);
            break;
        }
        return;
    }
    switch (c) {
    case Cond::lt:
    case Cond::eq: {
        const CondCode ordered_no = c == Cond::lt ? CondCode::ae : CondCode::ne;
        const CondCode ordered_yes = c == Cond::lt ? CondCode::b : CondCode::e;
        if (sense) {
            a_.jcc(ordered_no, t);
            a_.jcc(CondCode::p, t);
        } else {
            const Label stay = a_.new_label();
            a_.jcc_short(CondCode::p, stay);
            a_.jcc(ordered_yes, t);
            a_.bind(stay);
        }
        break;
    }
    case Cond::gt: a_.jcc(sense ? CondCode::be : CondCode::a, t); break;
    case Cond::un: a_.jcc(sense ? CondCode::np : CondCode::p, t); break;
    }
}

Emitter::State Emitter::cond_if(Cond c, bool sense) {
    rflush();  // stores only: the flags of the comparison survive
    State s;
    s.skip = a_.new_label();
    s.join_slot = spilled_;
    s.depth = depth();
    jump_unless(c, sense, s.skip);
    return s;
}

void Emitter::loop_until(Cond c, bool sense, const Loop& l) {
    need(depth() == l.depth && resident_ == 0 && spilled_ == l.spilled,
         "loop body left values behind");
    jump_unless(c, sense, l.top);
}

// ---- held values ----

int Emitter::hold() {
    const int h = take_held_slot();
    move_top_to(held_off(h));
    return h;
}

void Emitter::load_held(int h) {
    need(h >= 0 && h < static_cast<int>(held_used_.size()) && held_used_[h], "value not held");
    op o;
    o.kind = op::frame;
    o.disp = held_off(h);
    stack_.push_back(o);
}

void Emitter::release(int h) {
    need(h >= 0 && h < static_cast<int>(held_used_.size()) && held_used_[h], "value not held");
    held_used_[h] = false;
}

// ---- control flow ----

Emitter::State Emitter::cond_if(CondCode skip_when) {
    rflush();  // stores only: the flags the caller set survive
    State s;
    s.skip = a_.new_label();
    s.join_slot = spilled_;
    s.depth = depth();
    a_.jcc32(skip_when, s.skip);
    return s;
}

// The condition is compared with 0 by UCOMISD, which sets ZF for equal and for unordered: both
// skip (a NaN selects ELSE: the allowed difference "NaN condition", engine/gen/codegen.h).
Emitter::State Emitter::cond_test() {
    compare_with_zero(read_reg(vsrc()));
    return cond_if(CondCode::e);
}

// A branch's value goes to the spill slot reserved at the branch, by MOVSD from a register or by a
// bit-exact copy from memory, so both arms leave it in the same place.
void Emitter::move_top_to_slot(int slot) { move_top_to(spill_off(slot)); }

void Emitter::move_top_to(int frame_off) {
    const op v = vpop();
    const Mem target = frame_mem(frame_off);
    if (v.kind == op::reg) {
        a_.movsd(target, Xmm{v.base});
    } else if (v.kind == op::frame && v.disp == frame_off) {
        // already there
    } else {
        if (v.kind == op::imm)
            a_.mov(reg_copy, v.bits);
        else
            a_.mov(reg_copy, mem(v));
        a_.mov(target, reg_copy);
    }
}

void Emitter::cond_else(State& s, bool value) {
    if (value) move_top_to_slot(s.join_slot);
    need(depth() == s.depth && resident_ == 0 && spilled_ == s.join_slot,
         "conditional branch left values behind");
    const Label end = a_.new_label();
    a_.jmp32(end);
    a_.bind(s.skip);
    s.skip = end;
}

void Emitter::cond_end(const State& s, bool value) {
    if (value) move_top_to_slot(s.join_slot);
    need(depth() == s.depth && resident_ == 0 && spilled_ == s.join_slot,
         "conditional branch left values behind");
    a_.bind(s.skip);
    if (value) {
        ++spilled_;
        op o;
        o.kind = op::reg;
        stack_.push_back(o);
    }
}

Emitter::Loop Emitter::loop_do() {
    rflush();
    Loop l;
    l.top = a_.new_label();
    l.depth = depth();
    l.spilled = spilled_;
    a_.bind(l.top);
    return l;
}

void Emitter::loop_jcc(CondCode again_when, const Loop& l) {
    need(depth() == l.depth && resident_ == 0 && spilled_ == l.spilled,
         "loop body left values behind");
    a_.jcc(again_when, l.top);
}

// ---- locals and environments ----

int Emitter::alloc_stk(int bytes) {
    need(bytes >= 0, "invalid stack size");
    const int k = locals_;
    locals_ += (bytes + 7) & ~7;
    if (locals_ > locals_high_) locals_high_ = locals_;
    return k;
}

void Emitter::free_stk(int bytes) {
    bytes = (bytes + 7) & ~7;
    need(bytes >= 0 && bytes <= locals_, "local storage not allocated");
    locals_ -= bytes;
}

// 28 bytes of x87 environment (control word, status word with the exception flags, tags) and the
// SSE control and status register after them: a callee may raise flags or change the rounding
// mode in either unit.
int Emitter::push_env() {
    rflush();
    const int k = alloc_stk(32);
    a_.fnstenv(local(k, Size::none));
    a_.stmxcsr(local(k + 28, Size::dword));
    return k;
}

void Emitter::pop_env(int saved) {
    need(saved == locals_ - 32, "environment not the last local");
    rflush();
    a_.fldenv(local(saved, Size::none));
    a_.ldmxcsr(local(saved + 28, Size::dword));
    free_stk(32);
}

// ---- conversion to an integer ----

// CVTSD2SI rounds in the current rounding mode and gives 80000000h, raising invalid, for NaN and
// for values outside the int range; a value above the range (ordered and greater than 0) then
// saturates to 7FFFFFFFh.
void Emitter::store_reg(Gp32 r) {
    const Xmm x = read_reg(vsrc());
    a_.cvtsd2si(r, x);
    const Label done = a_.new_label();
    a_.cmp(r, static_cast<int32_t>(0x80000000u));
    a_.jcc_short(CondCode::ne, done);
    compare_with_zero(x);
    a_.jcc_short(CondCode::be, done);
    a_.mov(r, 0x7FFFFFFFu);
    a_.bind(done);
}

void Emitter::alloc_acc() {
    claim(reg_acc);
    if (acc_depth_ > 0) {
        a_.push(reg_acc);
        fo_ += 8;
    }
    ++acc_depth_;
}

void Emitter::free_acc() {
    need(acc_depth_ > 0, "accumulator not allocated");
    --acc_depth_;
    if (acc_depth_ > 0) {
        a_.pop(reg_acc);
        fo_ -= 8;
    }
}

}  // namespace tolvane::x86_64
