/*
 * Generates PowerPC code from a virtual operand stack whose entries are lazy nodes: immediates,
 * memory and register operands, spill slots and trees of unary and binary operations. A node emits
 * instructions only when it is materialised into an FPR, which happens when it is stored,
 * compared, passed to a call or must survive a call. Alongside the stack the generator tracks FPR
 * use counts, which GPRs are taken, and a cache of which FPR holds the value at a base and
 * displacement; branches, calls and register writes prune that cache. Constants, locals and spill
 * slots are only sized by the time exit() runs. exit() then lays out the frame, patches pending
 * displacements and branches, and copies prologue, body, epilogue and the constant pool into one
 * sealed block. entry() must precede generation, and exit() requires every stack entry, register
 * and local to have been given back.
 */
#include "engine/gen/ppc/codegen.h"

#include "engine/gen/fold.h"
#include "engine/enode.h"
#include "engine/gen/ppc/abi.h"
#include "engine/numeric.h"
#include "engine/xerr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <math.h>
#include <utility>

namespace tolvane::ppc {

namespace {

// Registers whose contents a call may change (r0, r3..r12), as operand bases; r0 as a base means
// an absolute address and the constants base r11 is reloaded after every call.
bool volatile_base(int r) { return r >= 3 && r <= 12 && r != num(abi::cons_base); }
// Unlike volatile_base, r0 counts here: the value is read from the register itself rather than
// used as an address base, and r11 is included.
bool volatile_gpr(int r) { return r == 0 || (r >= 3 && r <= 12); }

// An address as generated code sees it. On the 32-bit target this is exact; on a 64-bit host,
// where generated PowerPC code is only inspected, never run, it is the low half.
std::int32_t addr32(const void* p) {
    // The last cast gives addresses at or above 2^31 as negative numbers, which then serve as
    // signed displacements from r0, a base that reads as 0.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
}

// One fixed pointer per routine serves both as the address a call branches to and as the function
// handed to gen::fold_call when the argument is a constant.
double (*const lib_sqrt)(double) = ::sqrt;
double (*const lib_sin)(double) = ::sin;
double (*const lib_cos)(double) = ::cos;
double (*const lib_tan)(double) = ::tan;
double (*const lib_atan)(double) = ::atan;
double (*const lib_exp)(double) = ::exp;
double (*const lib_log)(double) = ::log;
double (*const lib_log10)(double) = ::log10;
double (*const lib_floor)(double) = ::floor;
double (*const lib_round)(double) = ::round;

}  // namespace

// ---- Operands ---------------------------------------------------------------------------------

struct CodeGen::node : RCObj {
    virtual ~node() = default;
    // Materialises the operand into an FPR chosen by alloc_fpr(want) rules; the caller owns one
    // use of the result.
    virtual int gen(CodeGen& g, reg_req want) = 0;
    // True when the operand would not survive a call as it stands.
    virtual bool is_volatile() const { return false; }
    // Height of the operation tree (for the order of evaluation).
    virtual int depth() const { return 0; }
    // Non-null only for a constant known at generation time; arith2, neg, abs and the call helpers
    // fold on it.
    virtual const double* is_imm() const { return nullptr; }
    // True when computing the operand reads integer register r.
    virtual bool depends_on(int r) const {
        (void)r;
        return false;
    }
};

namespace {

using node = CodeGen::node;
using xnode = CodeGen::xnode;
using reg_req = CodeGen::reg_req;

// A constant that lives in the pool addressed by abi::cons_base, so each use goes through the load
// cache and repeated uses of one value can share an FPR.
struct op_imm final : node {
    double value;
    explicit op_imm(double v) : value(v) {}
    int gen(CodeGen& g, reg_req want) override {
        return g.load_cache(want, num(abi::cons_base), g.get_cons(value));
    }
    const double* is_imm() const override { return &value; }
};

// Base 0 means disp is an absolute address, so reading this operand reads no register, which is
// why depends_on excludes r0.
struct op_rel final : node {
    int base, disp;
    op_rel(int b, int d) : base(b), disp(d) {}
    int gen(CodeGen& g, reg_req want) override { return g.load_cache(want, base, disp); }
    bool is_volatile() const override { return volatile_base(base); }
    bool depends_on(int r) const override { return r != 0 && r == base; }
};

// Indexed operands are loaded with lfdx on each materialisation and are never entered in the
// cache.
struct op_idx final : node {
    int base, index;
    op_idx(int b, int i) : base(b), index(i) {}
    int gen(CodeGen& g, reg_req want) override {
        int f = g.alloc_fpr(want);
        g.as().lfdx(fpr_of(f), gpr_of(base), gpr_of(index));
        return f;
    }
    bool is_volatile() const override { return volatile_base(base) || volatile_base(index); }
    bool depends_on(int r) const override { return r == base || r == index; }
};

// Converted from integer to double only when materialised, so the GPR must still hold the value at
// that point; protect() forces the conversion before the GPR is overwritten.
struct op_gpr final : node {
    int reg;
    explicit op_gpr(int r) : reg(r) {}
    int gen(CodeGen& g, reg_req want) override {
        int d = g.alloc_fpr(want);
        g.int_to_double(d, gpr_of(reg));
        return d;
    }
    bool is_volatile() const override { return volatile_gpr(reg); }
    bool depends_on(int r) const override { return r == reg; }
};

// Owns exactly one use count of reg, taken by load_fpr or by whoever built the node.
struct op_fpr final : node {
    int reg;
    explicit op_fpr(int f) : reg(f) {}
    int gen(CodeGen& g, reg_req want) override {
        // Hands its use count over to the caller unchanged.
        if (CodeGen::satisfies(reg, want)) return reg;
        // Freeing first drops this node's use; alloc_fpr cannot return reg, because reg fails
        // `want`, so the fmr still reads the live value.
        g.free_fpr(reg);
        int d = g.alloc_fpr(want);
        g.as().fmr(fpr_of(d), fpr_of(reg));
        return d;
    }
    bool is_volatile() const override { return reg < abi::first_saved_fpr; }
};

// A value waiting in a spill slot; loading it gives the slot back.
struct op_slot final : node {
    // Index of a slot in slot_used_; the node owns it until gen or discard gives it back.
    int slot;
    explicit op_slot(int s) : slot(s) {}
    int gen(CodeGen& g, reg_req want) override {
        int f = g.alloc_fpr(want);
        g.slot_access(true, f, slot);
        g.free_slot(slot);
        return f;
    }
};

enum class op1 { neg, abs };

struct fn_1arg final : node {
    xnode operand;
    op1 op;
    fn_1arg(xnode a, op1 o) : operand(std::move(a)), op(o) {}
    int gen(CodeGen& g, reg_req want) override {
        int s = operand->gen(g, reg_req::any);
        // Freeing the source before allocating lets d reuse s; fneg and fabs read the source
        // before writing the result.
        g.free_fpr(s);
        int d = g.alloc_fpr(want);
        if (op == op1::neg)
            g.as().fneg(fpr_of(d), fpr_of(s));
        else
            g.as().fabs(fpr_of(d), fpr_of(s));
        return d;
    }
    bool is_volatile() const override { return operand->is_volatile(); }
    int depth() const override { return operand->depth() + 1; }
    bool depends_on(int r) const override { return operand->depends_on(r); }
};

}  // namespace

namespace {

struct fn_2arg final : node {
    xnode left, right;
    CodeGen::op2 op;
    fn_2arg(xnode l, xnode r, CodeGen::op2 o) : left(std::move(l)), right(std::move(r)), op(o) {}
    // Each operand comes back with its own use count; freeing both before the allocation lets the
    // result take one of their registers.
    int gen(CodeGen& g, reg_req want) override {
        // The deeper subtree first keeps fewer registers live.
        int l, r;
        // Ties go right first; either order still yields l and r in their places for the
        // non-commutative sub and div.
        if (left->depth() > right->depth()) {
            l = left->gen(g, reg_req::any);
            r = right->gen(g, reg_req::any);
        } else {
            r = right->gen(g, reg_req::any);
            l = left->gen(g, reg_req::any);
        }
        g.free_fpr(l);
        g.free_fpr(r);
        int d = g.alloc_fpr(want);
        fpr fd = fpr_of(d), fl = fpr_of(l), fr = fpr_of(r);
        switch (op) {
        case CodeGen::op2::add: g.as().fadd(fd, fl, fr); break;
        case CodeGen::op2::sub: g.as().fsub(fd, fl, fr); break;
        case CodeGen::op2::mul: g.as().fmul(fd, fl, fr); break;
        case CodeGen::op2::div: g.as().fdiv(fd, fl, fr); break;
        // emit_min and emit_max cope with d equal to l or r.
        case CodeGen::op2::min: g.emit_min(d, l, r); break;
        case CodeGen::op2::max: g.emit_max(d, l, r); break;
        }
        return d;
    }
    bool is_volatile() const override { return left->is_volatile() || right->is_volatile(); }
    int depth() const override { return std::max(left->depth(), right->depth()) + 1; }
    bool depends_on(int r) const override { return left->depends_on(r) || right->depends_on(r); }
};

}  // namespace

// ---- Registers of the roles -------------------------------------------------------------------

gpr CodeGen::reg(ireg r) {
    // Roles at or above ireg::held carry the GPR number n - held, as returned by alloc_int().
    int n = static_cast<int>(r);
    if (n >= static_cast<int>(ireg::held)) return gpr_of(n - static_cast<int>(ireg::held));
    switch (r) {
    case ireg::data: return gpr::r31;
    case ireg::elem: return gpr::r30;
    case ireg::vin: return gpr::r29;
    case ireg::vout: return gpr::r28;
    case ireg::eptr: return gpr::r27;
    case ireg::t0: return gpr::r3;
    case ireg::t1: return gpr::r4;
    case ireg::t2: return gpr::r5;
    case ireg::t3: return gpr::r6;
    case ireg::ret: return abi::int_result;
    case ireg::frame: return abi::sp;
    default: break;
    }
    if (r >= ireg::dim0_index && r <= ireg::dim2_stride) {
        // Dimension d: index r(23-4d), step r(24-4d), end r(25-4d), stride r(26-4d).
        int k = n - static_cast<int>(ireg::dim0_index);
        // Example: k = 5 gives dimension 1, fourth-of-group 1, so 23 - 4 + 1 = r20, the step
        // register of dimension 1.
        return gpr_of(23 - 4 * (k / 4) + k % 4);
    }
    if (r >= ireg::arg0 && r <= ireg::arg5)
        return gpr_of(num(abi::first_int_arg) + n - static_cast<int>(ireg::arg0));
    throw xerr_codegen("invalid GPR");
}

// ---- Life cycle -------------------------------------------------------------------------------

CodeGen::CodeGen() {
    // mru_ lists only the volatile FPRs 0..volatile_fprs-1; touch moves an entry to the front and
    // alloc_fpr scans from the back, so the least recently touched free register is taken first.
    for (int f = 0; f < abi::volatile_fprs; ++f) mru_.push_back(f);
}

CodeGen::~CodeGen() = default;

// Starts afresh, also after a generation that failed half way.
void CodeGen::entry() {
    // reset() leaves the stack, the use counts and locals_ alone, so exit() can check them;
    // clearing them here recovers from a generation that threw.
    reset();
    stack_.clear();
    std::fill(std::begin(fpr_use_), std::end(fpr_use_), 0);
    std::fill(std::begin(gpr_used_), std::end(gpr_used_), false);
    locals_ = 0;
}

// Clears the per-function state that exit() has consumed: body, constants, cache, frame sizing,
// slots, saves and pending exits.
void CodeGen::reset() {
    as_.clear();
    cons_.clear();
    cache_.clear();
    locals_high_ = 0;
    slot_used_.clear();
    slot_refs_.clear();
    save_fprs_ = 0;
    save_gprs_ = 0;
    called_ = false;
    exits_.clear();
}

std::unique_ptr<CodeFrag> CodeGen::exit() {
    if (!stack_.empty()) throw xerr_codegen("item(s) left on virtual stack");
    for (int c : fpr_use_)
        if (c != 0) throw xerr_codegen("FPR(s) remain allocated");
    for (bool u : gpr_used_)
        if (u) throw xerr_codegen("GPR(s) remain allocated");
    if (locals_ != 0) throw xerr_codegen("local storage remains allocated");

    // Pending exit branches target the current end of the body, where the epilogue is appended
    // directly.
    for (int at : exits_) as_.patch_to_here(at);  // the epilogue follows the body directly

    // The spill slots lie above the locals.
    const int slots_at = abi::locals_base + (locals_high_ + 7) / 8 * 8;
    const int slots = static_cast<int>(slot_used_.size());
    // Each slot access was emitted as addis scratch,sp,0 plus an access with 0 displacement;
    // patch_disp now sets the real offset from sp, which may exceed 16 bits.
    for (const slot_ref& r : slot_refs_) as_.patch_disp(r.at, slots_at + 8 * r.slot);

    const int F = save_fprs_, G = save_gprs_;
    // F and G are the counts of the highest FPRs and GPRs to save, e.g. G = 3 saves r29..r31.
    const int S = abi::frame_size(slots_at - abi::locals_base + 8 * slots, G, F);
    if (S > abi::max_frame) throw xerr_codegen("stack frame too large");
    const bool has_cons = !cons_.empty();
    // A frame beyond the reach of a 16-bit displacement is made by stwux and left by reloading the
    // back chain, so that the stack pointer moves in one instruction either way; the saves and the
    // link register's word are then reached through r12.
    const bool large = S > 32768;
    // Built twice: first with a dummy constants address to learn the size, then with the real one;
    // the lis/ori pair keeps both builds the same length.
    auto prologue = [&](Assembler& out, std::uint32_t cons) {
        out.mflr(abi::scratch0);
        out.stw(abi::scratch0, abi::sp, abi::lr_save);
        if (large) {
            // stwux stores the old stack pointer at the new top (the back chain) and moves sp by
            // -S in the same instruction.
            out.li32(abi::scratch, static_cast<std::uint32_t>(-S));
            out.stwux(abi::sp, abi::sp, abi::scratch);
        } else {
            out.stwu(abi::sp, abi::sp, -S);
        }
        for (int k = 0; k < F; ++k) out.stfd(fpr_of(31 - k), abi::sp, abi::fpr_save(S, k));
        for (int k = 0; k < G; ++k) out.stw(gpr_of(31 - k), abi::sp, abi::gpr_save(S, F, k));
        if (has_cons) {
            // Always two words, so that the layout is known before the address is.
            out.lis(abi::cons_base, static_cast<int>(cons >> 16));
            out.ori(abi::cons_base, abi::cons_base, cons & 0xFFFF);
        }
    };
    Assembler epilogue;
    for (int k = 0; k < F; ++k) epilogue.lfd(fpr_of(31 - k), abi::sp, abi::fpr_save(S, k));
    for (int k = 0; k < G; ++k) epilogue.lwz(gpr_of(31 - k), abi::sp, abi::gpr_save(S, F, k));
    // The link register was saved before sp moved, so it now lies S bytes higher.
    epilogue.lwz(abi::scratch0, abi::sp, S + abi::lr_save);
    epilogue.mtlr(abi::scratch0);
    if (large)
        epilogue.lwz(abi::sp, abi::sp, 0);
    else
        epilogue.addi(abi::sp, abi::sp, S);
    epilogue.blr();

    Assembler out;
    prologue(out, 0);
    const int words = out.size() + as_.size() + epilogue.size();
    // The pool starts at the first 8-byte boundary after the code: 13 words are 52 bytes, giving
    // cons_at = 56.
    const std::size_t cons_at = (static_cast<std::size_t>(words) * 4 + 7) / 8 * 8;
    code_memory block(cons_at + cons_.size() * 8);
    auto* base = block.bytes().data();

    out.clear();
    prologue(out, static_cast<std::uint32_t>(addr32(base + cons_at)));
    for (std::uint32_t w : as_.words()) out.emit(w);
    for (std::uint32_t w : epilogue.words()) out.emit(w);
    // Guards the assumption that the second prologue build is exactly as long as the first.
    if (out.size() != words) throw xerr_codegen("prologue size");

    std::memcpy(base, out.words().data(), static_cast<std::size_t>(words) * 4);
    if (has_cons) std::memcpy(base + cons_at, cons_.data(), cons_.size() * 8);
    block.seal();

    // Copied before reset() so the final words and frame size remain available afterwards.
    last_code_ = out.words();
    last_frame_ = S;
    reset();
    // The fragment's length counts the code bytes only, not the constant pool after them.
    return std::make_unique<CodeFrag>(std::move(block), static_cast<std::size_t>(words) * 4);
}

// ---- Registers --------------------------------------------------------------------------------

void CodeGen::touch(int f) {
    // Preserved FPRs are not in the MRU list and are allocated by number.
    if (f >= abi::volatile_fprs) return;
    auto it = std::find(mru_.begin(), mru_.end(), f);
    if (it == mru_.end()) throw xerr_codegen("MRU bug");
    mru_.erase(it);
    mru_.insert(mru_.begin(), f);
}

// `want` is either any, preserved or a specific register number 0..31; preserved is met by any
// register at or above first_saved_fpr.
bool CodeGen::satisfies(int f, reg_req want) {
    return want == reg_req::any || static_cast<int>(want) == f ||
           (want == reg_req::preserved && f >= abi::first_saved_fpr);
}

int CodeGen::alloc_fpr(reg_req want) {
    const int n = static_cast<int>(want);
    // reg_req::preserved is the lowest allowed value, so every negative request other than
    // preserved and any is refused.
    if (n < static_cast<int>(reg_req::preserved) || n > 31) throw xerr_codegen("invalid FPR");
    int f = -1;
    if (want == reg_req::any) {
        for (auto it = mru_.rbegin(); it != mru_.rend(); ++it) {
            if (*it < 0 || *it >= abi::volatile_fprs) throw xerr_codegen("MRU bug");
            if (fpr_use_[*it] == 0) {
                f = *it;
                break;
            }
        }
    }
    // Reached by preserved and by any once no volatile FPR is free; the search runs from f31 down
    // so the preserved registers in use stay at the top and fewer need saving.
    if (n < 0 && f < 0) {
        for (int k = 31; k >= abi::first_saved_fpr; --k)
            if (fpr_use_[k] == 0) {
                f = k;
                break;
            }
        if (f < 0) throw xerr_codegen("no FPRs available");
    }
    if (n >= 0) f = n;
    // A specific register is granted only when nothing holds it; there is no eviction.
    if (fpr_use_[f] != 0) throw xerr_codegen("specific FPR not available");
    fpr_use_[f] = 1;
    // Whatever the register held is about to be overwritten, so cache entries naming it stop being
    // true.
    for (auto it = cache_.begin(); it != cache_.end();)
        it = it->second == f ? cache_.erase(it) : std::next(it);
    // Example: taking f28 makes save_fprs_ at least 4, so f28..f31 are saved and restored.
    if (f >= abi::first_saved_fpr) save_fprs_ = std::max(save_fprs_, 32 - f);
    return f;
}

void CodeGen::free_fpr(int f) {
    if (f < 0 || f > 31) throw xerr_codegen("invalid FPR");
    if (fpr_use_[f] == 0) throw xerr_codegen("FPR not allocated");
    --fpr_use_[f];
}

// GPRs are handed out only from the preserved range, highest first, so they survive calls and set
// save_gprs_ the same way FPRs set save_fprs_.
int CodeGen::alloc_gpr(reg_req want) {
    int r = -1;
    if (want == reg_req::any) {
        for (int n = 31; n >= abi::first_saved_gpr; --n)
            if (!gpr_used_[n]) {
                r = n;
                break;
            }
        if (r < 0) throw xerr_codegen("GPR not available");
    } else {
        r = static_cast<int>(want);
        if (r < abi::first_saved_gpr || r > 31) throw xerr_codegen("invalid GPR");
        if (gpr_used_[r]) throw xerr_codegen("GPR not available");
    }
    gpr_used_[r] = true;
    save_gprs_ = std::max(save_gprs_, 32 - r);
    return r;
}

void CodeGen::free_gpr(int r) {
    if (r < abi::first_saved_gpr || r > 31) throw xerr_codegen("invalid GPR");
    if (!gpr_used_[r]) throw xerr_codegen("GPR not allocated");
    gpr_used_[r] = false;
}

// The role's fixed register must lie in the preserved range, or alloc_gpr throws.
void CodeGen::alloc_int(ireg role) { alloc_gpr(reg_req{num(reg(role))}); }

ireg CodeGen::alloc_int() {
    return static_cast<ireg>(static_cast<int>(ireg::held) + alloc_gpr(reg_req::any));
}

void CodeGen::free_int(ireg r) { free_gpr(num(reg(r))); }

// ---- Cache, constants, locals ------------------------------------------------------------------

int CodeGen::load_cache(reg_req want, int base, int disp) {
    // On a hit the cached register is shared by raising its use count, or copied when it fails
    // `want`; the cache entry keeps pointing at the original.
    auto it = cache_.find(bd{base, disp});
    if (it != cache_.end()) {
        int c = it->second;
        touch(c);
        if (satisfies(c, want)) {
            ++fpr_use_[c];
            return c;
        }
        int d = alloc_fpr(want);
        as_.fmr(fpr_of(d), fpr_of(c));
        return d;
    }
    int d = alloc_fpr(want);
    as_.lfd(fpr_of(d), gpr_of(base), disp);
    // The lookup above missed, so the insertion can only fail if the map is inconsistent.
    if (!cache_.emplace(bd{base, disp}, d).second) throw xerr_codegen("cache error");
    touch(d);
    return d;
}

void CodeGen::store_cache(int base, int disp) {
    // The stored value stays cached in c after free_fpr: a count of 0 means c is reusable, and
    // alloc_fpr drops the entry when it reuses it.
    xnode top = npop();
    int c = top->gen(*this, reg_req::any);
    as_.stfd(fpr_of(c), gpr_of(base), disp);
    free_fpr(c);
    cache_[bd{base, disp}] = c;
    touch(c);
}

int CodeGen::get_cons(double x) {
    // Constants are matched on their bit pattern, so 0.0 and -0.0 get separate entries while equal
    // NaN patterns share one.
    auto bits = std::bit_cast<std::uint64_t>(x);
    auto it = std::find(cons_.begin(), cons_.end(), bits);
    if (it == cons_.end()) {
        cons_.push_back(bits);
        it = cons_.end() - 1;
    }
    auto offset = (it - cons_.begin()) * 8;
    // The offset has to fit the 16-bit displacement from cons_base, which allows 4096 constants:
    // index 4095 is at 32760 and index 4096 would be at 32768.
    if (offset > 32767) throw xerr_codegen("too many constants");
    return static_cast<int>(offset);
}

// A bump allocator: free_stk gives back the most recent bytes, and locals_high_ records the peak
// that sizes the frame.
int CodeGen::alloc_stk(int bytes) {
    if (bytes < 0) throw xerr_codegen("invalid displacement");
    int at = abi::locals_base + locals_;
    locals_ += bytes;
    locals_high_ = std::max(locals_high_, locals_);
    return at;
}

void CodeGen::free_stk(int bytes) {
    if (bytes < 0 || bytes > locals_) throw xerr_codegen("local storage not allocated");
    locals_ -= bytes;
}

// The FPR only carries FPSCR to memory inside this sequence, so it is returned at once; nothing is
// allocated between the free and the mffs that would reuse it.
int CodeGen::push_env() {
    int a = alloc_stk(8);
    int f = alloc_fpr(reg_req::any);
    free_fpr(f);
    as_.mffs(fpr_of(f));
    as_.stfd(fpr_of(f), abi::sp, a);
    return a;
}

// Restores all eight FPSCR fields from the word push_env saved; the 8 bytes must be the latest
// local allocation, since free_stk releases from the top.
void CodeGen::pop_env(int saved) {
    int f = alloc_fpr(reg_req::any);
    free_fpr(f);
    as_.lfd(fpr_of(f), abi::sp, saved);
    as_.mtfsf(0xFF, fpr_of(f));
    free_stk(8);
}

// ---- Operand stack ----------------------------------------------------------------------------

void CodeGen::push(xnode n) { stack_.push_back(std::move(n)); }

CodeGen::xnode CodeGen::npop() {
    if (stack_.empty()) throw xerr_codegen("stack underflow");
    xnode n = std::move(stack_.back());
    stack_.pop_back();
    return n;
}

// from_top 0 is the top entry; callers make sure the stack holds more than from_top entries.
bool CodeGen::imm_at(int from_top, double* v) const {
    const double* p = stack_[stack_.size() - 1 - static_cast<std::size_t>(from_top)]->is_imm();
    if (p && v) *v = *p;
    return p != nullptr;
}

void CodeGen::load_imm(double x) { push(xnode(new op_imm(x))); }

void CodeGen::load_snan() {
    // An op_rel rather than an op_imm, so is_imm stays null and no folding is ever applied to the
    // signalling NaN.
    push(xnode(new op_rel(num(abi::cons_base), get_cons(std::bit_cast<double>(snan_bits)))));
}

void CodeGen::load_abs(const double* p) { push(xnode(new op_rel(0, addr32(p)))); }
void CodeGen::load_rel(ireg base, int disp) { push(xnode(new op_rel(num(reg(base)), disp))); }
void CodeGen::load_idx(ireg base, ireg index) {
    push(xnode(new op_idx(num(reg(base)), num(reg(index)))));
}
void CodeGen::load_int(ireg r) { push(xnode(new op_gpr(num(reg(r))))); }

void CodeGen::load_fpr(int f) {
    if (f < 0 || f > 31) throw xerr_codegen("invalid FPR");
    // The new node takes one more use of f; any use the caller already holds stays with the
    // caller.
    ++fpr_use_[f];
    push(xnode(new op_fpr(f)));
}

void CodeGen::load_arg(int k) {
    // A call overwrites the argument registers, so arguments are only readable before the first
    // call.
    if (called_) throw xerr_codegen("argument read after a call");
    if (k < 0 || k >= abi::double_arg_count) throw xerr_codegen("invalid FPR");
    int f = num(abi::double_result) + k;
    // load_fpr does not go through alloc_fpr, which is what normally drops stale cache entries for
    // a register, so this is done by hand when nothing holds f.
    if (fpr_use_[f] == 0)
        for (auto it = cache_.begin(); it != cache_.end();)
            it = it->second == f ? cache_.erase(it) : std::next(it);
    load_fpr(f);
}

void CodeGen::int_arg_in(ireg d, int k) {
    if (called_) throw xerr_codegen("argument read after a call");
    if (k < 0 || k >= abi::int_arg_count) throw xerr_codegen("invalid GPR");
    clobber(d);
    gpr s = gpr_of(num(abi::first_int_arg) + k);
    // clobber comes first so that stack operands reading d are evaluated before d changes.
    if (reg(d) != s) as_.mr(reg(d), s);
}

int CodeGen::store_fpr(reg_req want) { return npop()->gen(*this, want); }

void CodeGen::store_rel(ireg base, int disp) { store_cache(num(reg(base)), disp); }
void CodeGen::store_abs(double* p) { store_cache(0, addr32(p)); }

void CodeGen::store_idx(ireg base, ireg index) {
    int f = store_fpr(reg_req::any);
    as_.stfdx(fpr_of(f), reg(base), reg(index));
    free_fpr(f);
}

// fctiw converts using the current FPSCR rounding mode and leaves the 32-bit result in the low
// word of the double; on this big-endian layout that word is at conv_scratch + 4.
void CodeGen::store_int(ireg r) {
    int f = store_fpr(reg_req::any);
    // The value is materialised before d is clobbered, so an operand reading r still sees its old
    // value.
    clobber(r);
    free_fpr(f);
    // t may be the register f just freed; fctiw reads its source before writing.
    int t = alloc_fpr(reg_req::any);
    free_fpr(t);
    as_.fctiw(fpr_of(t), fpr_of(f));
    as_.stfd(fpr_of(t), abi::sp, abi::conv_scratch);
    as_.lwz(reg(r), abi::sp, abi::conv_scratch + 4);
}

// All or nothing: nothing is popped unless the top n entries are all immediates. out is filled in
// push order, so a stack ending 3, 5 with n = 2 gives out = {3, 5}.
bool CodeGen::pop_imm(int n, double* out) {
    if (n < 0 || static_cast<std::size_t>(n) > stack_.size()) throw xerr_codegen("stack underflow");
    for (int k = 0; k < n; ++k)
        if (!imm_at(k, nullptr)) return false;
    for (int k = n - 1; k >= 0; --k) imm_at(k, &out[n - 1 - k]);
    stack_.resize(stack_.size() - static_cast<std::size_t>(n));
    return true;
}

void CodeGen::discard() {
    xnode n = npop();
    // A value already in a register or a slot gives it back; a lazy one costs nothing.
    if (auto* f = dynamic_cast<op_fpr*>(n.get()))
        free_fpr(f->reg);
    else if (auto* s = dynamic_cast<op_slot*>(n.get()))
        free_slot(s->slot);
    else if (!n->is_imm() && !dynamic_cast<op_rel*>(n.get()) && !dynamic_cast<op_idx*>(n.get()) &&
             !dynamic_cast<op_gpr*>(n.get()))
        free_fpr(n->gen(*this, reg_req::any));
}

void CodeGen::swap() {
    if (stack_.size() < 2) throw xerr_codegen("stack underflow");
    std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]);
}

// Forces the top entry into an FPR so that later uses reuse the register rather than repeating the
// computation.
void CodeGen::eval_stk() { push(xnode(new op_fpr(store_fpr(reg_req::any)))); }

// A preserved FPR survives calls; the caller gives it back with release().
int CodeGen::hold() { return store_fpr(reg_req::preserved); }
void CodeGen::load_held(int h) { load_fpr(h); }
void CodeGen::release(int h) { free_fpr(h); }

// Each operand that would not survive a call is computed into a preserved FPR, or into a spill
// slot once they are all taken.
void CodeGen::nvsave() {
    for (auto& n : stack_) {
        if (!n->is_volatile()) continue;
        // Recounted for each entry, since every materialisation into a preserved register uses one
        // up.
        if (std::count(fpr_use_ + abi::first_saved_fpr, std::end(fpr_use_), 0) > 0) {
            n = xnode(new op_fpr(n->gen(*this, reg_req::preserved)));
            continue;
        }
        const int f = n->gen(*this, reg_req::any);
        const int s = take_slot();
        slot_access(false, f, s);
        free_fpr(f);
        n = xnode(new op_slot(s));
    }
}

// Reuses the lowest free slot and grows the list when all are in use.
int CodeGen::take_slot() {
    std::size_t s = 0;
    while (s < slot_used_.size() && slot_used_[s]) ++s;
    if (s == slot_used_.size()) slot_used_.push_back(false);
    slot_used_[s] = true;
    return static_cast<int>(s);
}

void CodeGen::free_slot(int s) {
    if (s < 0 || static_cast<std::size_t>(s) >= slot_used_.size() || !slot_used_[s])
        throw xerr_codegen("spill slot not in use");
    slot_used_[s] = false;
}

void CodeGen::slot_access(bool load, int f, int s) {
    // Records the index of the addis so exit() can patch both words once the slot area's offset is
    // known.
    slot_refs_.push_back({as_.size(), s});
    as_.addis(abi::scratch, abi::sp, 0);
    if (load)
        as_.lfd(fpr_of(f), abi::scratch, 0);
    else
        as_.stfd(fpr_of(f), abi::scratch, 0);
}

// Run before r is overwritten: nodes that would read r are computed now from its old value, and
// cache entries based on r are dropped because their addresses move.
void CodeGen::protect(gpr r) {
    int n = num(r);
    for (auto& x : stack_)
        if (x->depends_on(n)) x = xnode(new op_fpr(x->gen(*this, reg_req::any)));
    // Base 0 in the cache means an absolute address rather than register r0, so those entries
    // stay.
    if (n != 0)
        for (auto it = cache_.begin(); it != cache_.end();)
            it = it->first.base == n ? cache_.erase(it) : std::next(it);
}

void CodeGen::clobber(ireg d) { protect(reg(d)); }

// ---- Arithmetic -------------------------------------------------------------------------------

void CodeGen::arith2(op2 op) {
    if (stack_.size() < 2) throw xerr_codegen("stack underflow");
    double a, b;
    // Both operands are constants: the result is folded when gen::fold gives a value; otherwise a
    // tree node is pushed and emits nothing until materialised.
    if (imm_at(1, &a) && imm_at(0, &b)) {
        std::optional<double> r;
        switch (op) {
        case op2::add: r = gen::fold(gen::arith::add, a, b); break;
        case op2::sub: r = gen::fold(gen::arith::sub, a, b); break;
        case op2::mul: r = gen::fold(gen::arith::mul, a, b); break;
        case op2::div: r = gen::fold(gen::arith::div, a, b); break;
        case op2::min: r = gen::fold_min(a, b); break;
        case op2::max: r = gen::fold_max(a, b); break;
        }
        if (r) {
            stack_.resize(stack_.size() - 2);
            load_imm(*r);
            return;
        }
    }
    xnode right = npop();
    xnode left = npop();
    push(xnode(new fn_2arg(std::move(left), std::move(right), op)));
}

void CodeGen::add() { arith2(op2::add); }
void CodeGen::sub() { arith2(op2::sub); }
void CodeGen::mul() { arith2(op2::mul); }
void CodeGen::div() { arith2(op2::div); }
void CodeGen::min() { arith2(op2::min); }
void CodeGen::max() { arith2(op2::max); }

void CodeGen::neg() {
    xnode a = npop();
    if (const double* v = a->is_imm())
        load_imm(gen::fold_neg(*v));
    else
        push(xnode(new fn_1arg(std::move(a), op1::neg)));
}

void CodeGen::abs() {
    xnode a = npop();
    if (const double* v = a->is_imm())
        load_imm(gen::fold_abs(*v));
    else
        push(xnode(new fn_1arg(std::move(a), op1::abs)));
}

// min: b replaces a only when a > b; max: only when a < b. Unordered (a NaN) and equal keep a.
// When d already holds b the test is reversed, so the result never depends on the registers.
void CodeGen::emit_min(int d, int a, int b) { emit_select(d, a, b, crbit::gt); }
void CodeGen::emit_max(int d, int a, int b) { emit_select(d, a, b, crbit::lt); }

// d = b when the comparison of a with b sets `b_wins`, else d = a.
void CodeGen::emit_select(int d, int a, int b, crbit b_wins) {
    fpr fd = fpr_of(d), fa = fpr_of(a), fb = fpr_of(b);
    // Example for min: a = 3, b = 1 sets gt, so d = 1; with a NaN, gt is clear and d keeps a.
    if (a == b) {
        if (d != a) as_.fmr(fd, fa);
        return;
    }
    if (d == b) {
        as_.fcmpu(abi::minmax_field, fa, fb);
        // The displacement 2 counts from the bc itself, so it skips exactly the single fmr that
        // follows.
        as_.bc(true, abi::minmax_field, b_wins, 2);  // b wins: keep b
        as_.fmr(fd, fa);
        return;
    }
    // When d differs from a and b, the copy before fcmpu leaves both compared registers intact.
    if (d != a) as_.fmr(fd, fa);
    as_.fcmpu(abi::minmax_field, fa, fb);
    as_.bc(false, abi::minmax_field, b_wins, 2);  // b does not win: keep a
    as_.fmr(fd, fb);
}

// The signed 32-bit value of r as a double, exactly: 2^52 + (r xor 2^31) minus 2^52 + 2^31,
// both built in the conversion scratch of the frame.
void CodeGen::int_to_double(int d, gpr r) {
    // t is allocated while the caller still holds d, so the two differ.
    int t = alloc_fpr(reg_req::any);
    const int lo = abi::conv_scratch + 4;
    // Trace for r = -5: d = 2^52 + 2^31; the low word becomes r xor 0x80000000 = 2^31 - 5, so t =
    // 2^52 + 2^31 - 5 and t - d = -5.
    as_.lis(abi::scratch0, 0x4330);
    as_.lis(abi::scratch, 0x8000);
    as_.stw(abi::scratch0, abi::sp, abi::conv_scratch);
    as_.stw(abi::scratch, abi::sp, lo);
    as_.lfd(fpr_of(d), abi::sp, abi::conv_scratch);
    as_.xor_(abi::scratch, r, abi::scratch);
    as_.stw(abi::scratch, abi::sp, lo);
    as_.lfd(fpr_of(t), abi::sp, abi::conv_scratch);
    as_.fsub(fpr_of(d), fpr_of(t), fpr_of(d));
    free_fpr(t);
}

void CodeGen::sqrt() { call_1arg(lib_sqrt); }
void CodeGen::sin() { call_1arg(lib_sin); }
void CodeGen::cos() { call_1arg(lib_cos); }
void CodeGen::tan() { call_1arg(lib_tan); }
void CodeGen::atan() { call_1arg(lib_atan); }
void CodeGen::exp() { call_1arg(lib_exp); }
void CodeGen::logn() { call_1arg(lib_log); }
void CodeGen::log10() { call_1arg(lib_log10); }
void CodeGen::floor() { call_1arg(lib_floor); }
void CodeGen::round() { call_1arg(lib_round); }

// ---- Calls ------------------------------------------------------------------------------------

void CodeGen::call(const void* fn, int n_double, bool result) {
    // n_double arguments come from the top of the stack, the topmost being the last argument.
    if (n_double < 0 || n_double > abi::double_arg_count) throw xerr_codegen("too many arguments");
    if (static_cast<std::size_t>(n_double) > stack_.size()) throw xerr_codegen("stack underflow");
    // Afterwards no stack entry depends on a volatile register, so the volatile FPRs are free to
    // take the arguments.
    nvsave();
    // Argument k goes into FPR k; the specific allocation throws if that register is still held.
    for (int k = n_double; k >= 1; --k) npop()->gen(*this, reg_req{k});
    // The callee consumes the arguments, so their registers are given back right away.
    for (int k = 1; k <= n_double; ++k) free_fpr(k);
    as_.stw(abi::cons_base, abi::sp, abi::cons_save);
    // Calling through CTR reaches any 32-bit address, unlike the 26-bit displacement of bl.
    as_.li32(abi::scratch, static_cast<std::uint32_t>(addr32(fn)));
    as_.mtctr(abi::scratch);
    as_.bctrl();
    as_.lwz(abi::cons_base, abi::sp, abi::cons_save);
    // The callee may change memory and the volatile FPRs, so no cached value can be trusted
    // afterwards.
    cache_.clear();
    called_ = true;
    // The result FPR is allocated so the pushed node owns a use of it.
    if (result) push(xnode(new op_fpr(alloc_fpr(reg_req{num(abi::double_result)}))));
}

void CodeGen::call_1arg(double (*fn)(double)) {
    double x;
    if (!stack_.empty() && imm_at(0, &x)) {
        if (auto r = gen::fold_call(fn, x)) {
            stack_.pop_back();
            load_imm(*r);
            return;
        }
    }
    call(reinterpret_cast<const void*>(fn), 1, true);
}

void CodeGen::call_2arg(double (*fn)(double, double)) {
    double a, b;
    if (stack_.size() >= 2 && imm_at(1, &a) && imm_at(0, &b)) {
        if (auto r = gen::fold_call(fn, a, b)) {
            stack_.resize(stack_.size() - 2);
            load_imm(*r);
            return;
        }
    }
    call(reinterpret_cast<const void*>(fn), 2, true);
}

// ---- Comparisons and control flow ---------------------------------------------------------------

void CodeGen::cmp() {
    // The top of the stack is the right-hand operand, so it is popped first.
    int r = store_fpr(reg_req::any);
    int l = store_fpr(reg_req::any);
    free_fpr(r);
    free_fpr(l);
    as_.fcmpu(abi::cmp_field, fpr_of(l), fpr_of(r));
}

// cmplw compares unsigned; cmp_ptr relies on the same compare for 32-bit pointers.
void CodeGen::cmp_int(ireg a, ireg b) { as_.cmplw(abi::cmp_field, reg(a), reg(b)); }

// Pointers are 32 bits wide here.
void CodeGen::cmp_ptr(ireg a, ireg b) { cmp_int(a, b); }

void CodeGen::cmp_int(ireg a, std::uint32_t imm) {
    // Values up to 0xFFFF fit cmplwi's unsigned field; larger ones go through scratch0.
    if (imm <= 0xFFFF) {
        as_.cmplwi(abi::cmp_field, reg(a), imm);
    } else {
        as_.li32(abi::scratch0, imm);
        as_.cmplw(abi::cmp_field, reg(a), abi::scratch0);
    }
}

namespace {

// Cond values are used as crbit numbers, lt, gt, eq and un, unchanged.
crbit bit_of(Cond c) { return static_cast<crbit>(static_cast<int>(c)); }

}  // namespace

CodeGen::State CodeGen::cond_if(Cond c, bool sense) {
    nvsave();
    State s;
    // The branch is taken when the condition does not hold and skips the then-part; the nop beside
    // it leaves room to reach a far else or end.
    s.branch = as_.bc_forward_far(!sense, abi::cmp_field, bit_of(c));
    // The cache at the branch is what the else-part, or the code after a missing else, starts
    // with.
    s.saved = cache_;
    return s;
}

CodeGen::State CodeGen::cond_test() {
    // Tests the top of the stack against 0.0; the then-part runs when the value is not equal to
    // zero.
    load_imm(0.0);
    cmp();
    return cond_if(Cond::eq, false);
}

void CodeGen::cond_else(State& s, bool value) {
    // Each path of a conditional that yields a value leaves it in the double-result FPR; the
    // then-part's use is given back here, and the else-part produces its own.
    if (value) free_fpr(store_fpr(reg_req{num(abi::double_result)}));
    int b = as_.b_forward();
    // The skipping bc now lands at the start of the else-part, and the b emitted above will jump
    // from the end of the then-part past the else.
    as_.patch_to_here(s.branch);
    s.branch = b;
    auto* saved = std::any_cast<cache_map>(&s.saved);
    if (!saved) throw xerr_codegen("cache error");
    // The else-part starts from the cache of the branch point, and saved now holds the then-part's
    // ending cache for cond_end to compare.
    std::swap(cache_, *saved);
}

void CodeGen::cond_end(const State& s, bool value) {
    if (value) push(xnode(new op_fpr(store_fpr(reg_req{num(abi::double_result)}))));
    as_.patch_to_here(s.branch);
    const auto* other = std::any_cast<cache_map>(&s.saved);
    if (!other) throw xerr_codegen("cache error");
    // Only entries identical on both incoming paths stay, since either path may have been taken.
    for (auto it = cache_.begin(); it != cache_.end();) {
        auto o = other->find(it->first);
        it = (o == other->end() || o->second != it->second) ? cache_.erase(it) : std::next(it);
    }
}

void CodeGen::exit_when(Cond c, bool sense) {
    // A conditional branch reaches only 32 KB: it skips an unconditional one, which reaches any
    // epilogue.
    as_.bc(!sense, abi::cmp_field, bit_of(c), 2);
    // Patched to the epilogue in exit().
    exits_.push_back(as_.b_forward());
}

int CodeGen::loop_do() {
    if (!stack_.empty()) throw xerr_codegen("stack not empty");
    // The loop top is also reached from the loop's end with other register contents, so nothing
    // cached before the loop may be assumed there.
    cache_.clear();
    return as_.size();
}

void CodeGen::loop_until(Cond c, bool sense, int top) {
    if (!stack_.empty()) throw xerr_codegen("stack not empty");
    // Branches back to top while the condition does not hold, so the loop ends once it holds; the
    // displacement is negative.
    as_.bc_far(!sense, abi::cmp_field, bit_of(c), top - as_.size());
}

// ---- Integers ---------------------------------------------------------------------------------

void CodeGen::int_imm(ireg d, std::int32_t v) {
    // Every integer write below first calls clobber on its destination so that stack operands and
    // cache entries depending on the old value are dealt with.
    clobber(d);
    as_.li32(reg(d), static_cast<std::uint32_t>(v));
}

void CodeGen::ptr_imm(ireg d, const void* p) {
    clobber(d);
    as_.li32(reg(d), static_cast<std::uint32_t>(addr32(p)));
}

void CodeGen::int_mov(ireg d, ireg s) {
    if (reg(d) == reg(s)) return;
    clobber(d);
    as_.mr(reg(d), reg(s));
}

void CodeGen::int_load(ireg d, ireg base, int disp) {
    clobber(d);
    as_.lwz(reg(d), reg(base), disp);
}

void CodeGen::int_store(ireg s, ireg base, int disp) { as_.stw(reg(s), reg(base), disp); }

void CodeGen::ptr_load(ireg d, ireg base, int disp) { int_load(d, base, disp); }

void CodeGen::ptr_store(ireg s, ireg base, int disp) { int_store(s, base, disp); }

void CodeGen::ptr_load_abs(ireg d, const void* const* p) {
    clobber(d);
    // Base r0 reads as 0, so the displacement is the absolute address; beyond 16 bits the
    // assembler expands it.
    as_.lwz(reg(d), gpr::r0, addr32(p));
}

void CodeGen::int_add(ireg d, ireg a, ireg b) {
    clobber(d);
    as_.add(reg(d), reg(a), reg(b));
}

void CodeGen::int_addi(ireg d, ireg a, std::int32_t imm) {
    clobber(d);
    as_.addi32(reg(d), reg(a), imm);
}

void CodeGen::int_sub(ireg d, ireg a, ireg b) {
    clobber(d);
    as_.sub(reg(d), reg(a), reg(b));
}

void CodeGen::int_neg(ireg d, ireg a) {
    clobber(d);
    as_.neg(reg(d), reg(a));
}

void CodeGen::int_mul(ireg d, ireg a, ireg b) {
    clobber(d);
    as_.mullw(reg(d), reg(a), reg(b));
}

void CodeGen::int_muli(ireg d, ireg a, std::int32_t imm) {
    clobber(d);
    // mulli takes a signed 16-bit immediate; any other value goes through scratch0.
    if (imm >= -32768 && imm <= 32767) {
        as_.mulli(reg(d), reg(a), imm);
    } else {
        as_.li32(abi::scratch0, static_cast<std::uint32_t>(imm));
        as_.mullw(reg(d), reg(a), abi::scratch0);
    }
}

void CodeGen::int_shl(ireg d, ireg a, int n) {
    clobber(d);
    as_.slwi(reg(d), reg(a), n);
}

void CodeGen::int_shr(ireg d, ireg a, int n) {
    clobber(d);
    as_.srwi(reg(d), reg(a), n);
}

void CodeGen::ptr_add(ireg d, ireg p, ireg offset) { int_add(d, p, offset); }
void CodeGen::ptr_addi(ireg d, ireg p, std::int32_t offset) { int_addi(d, p, offset); }

// ---- Integer forms: 64-bit values in GPR pairs, low word first: (r3, r4), (r5, r6), (r9, r10) --
//
// r3..r6 are the scratch roles, r9 and r10 are not arguments of the calls the roles place; r0 and
// r12 serve as temporaries.

namespace {

// The pairs form a stack: wide_used_ counts those in use, and operands must be combined in last-in
// order.
constexpr int wide_pairs = 3;

struct pair {
    gpr lo, hi;
};

pair wide_pair(int k) {
    static constexpr pair pairs[wide_pairs] = {
        {gpr::r3, gpr::r4}, {gpr::r5, gpr::r6}, {gpr::r9, gpr::r10}};
    return pairs[k];
}

}  // namespace

// Sign-extends the dimension index into the next pair: hi becomes 0 or all ones. Returns false
// when all three pairs are taken.
bool CodeGen::wide_letter(OpLoc& loc, int d) {
    if (wide_used_ == wide_pairs) return false;
    const pair p = wide_pair(wide_used_);
    as_.mr(p.lo, reg(dim_index(d)));
    as_.srawi(p.hi, p.lo, 31);
    loc.constant = false;
    loc.wide = wide_used_++;
    return true;
}

bool CodeGen::wide_neg(OpLoc& l) {
    const pair p = wide_pair(l.wide);
    // subfic sets CA only when lo is 0, and subfze then gives ~hi + CA. Example: lo = 1, hi = 0
    // gives lo = 0xFFFFFFFF, CA = 0, hi = 0xFFFFFFFF, which is -1.
    as_.subfic(p.lo, p.lo, 0);
    as_.subfze(p.hi, p.hi);
    return true;
}

bool CodeGen::wide_op(wide_kind op, OpLoc& l, const OpLoc& r) {
    if (l.constant) throw xerr_codegen("integer operand missing");
    const pair a = wide_pair(l.wide);
    pair b;
    // A constant is loaded into the next pair without counting it as used, so it is dropped after
    // the operation.
    if (r.constant) {
        // The constant goes into the next free pair, which stays free.
        if (wide_used_ == wide_pairs) return false;
        b = wide_pair(wide_used_);
        const auto v = static_cast<std::uint64_t>(r.value);
        as_.li32(b.lo, static_cast<std::uint32_t>(v));
        as_.li32(b.hi, static_cast<std::uint32_t>(v >> 32));
    } else {
        // A pair operand must be the most recent one and lie above l; it is popped after use.
        if (r.wide != wide_used_ - 1 || r.wide <= l.wide)
            throw xerr_codegen("integer register order");
        b = wide_pair(r.wide);
        --wide_used_;
    }
    switch (op) {
    case wide_kind::add:
        as_.addc(a.lo, a.lo, b.lo);
        as_.adde(a.hi, a.hi, b.hi);
        break;
    case wide_kind::sub:
        // subfc d,a,b computes b - a, so these give a.lo - b.lo and then a.hi - b.hi with the
        // borrow.
        as_.subfc(a.lo, b.lo, a.lo);
        as_.subfe(a.hi, b.hi, a.hi);
        break;
    case wide_kind::mul:
        // The low 64 bits of the product: lo x lo in full, plus the two cross products in the
        // high word.
        as_.mulhwu(gpr::r0, a.lo, b.lo);
        as_.mullw(abi::scratch, a.lo, b.hi);
        as_.add(gpr::r0, gpr::r0, abi::scratch);
        as_.mullw(abi::scratch, a.hi, b.lo);
        as_.add(a.hi, gpr::r0, abi::scratch);
        as_.mullw(a.lo, a.lo, b.lo);
        break;
    }
    return true;
}

// The value fits 32 bits when its high word is the sign of its low word; otherwise the high word's
// sign picks the saturated value, which the double path's conversion of a constant beyond the
// range gives, with invalid raised as it raises it.
void CodeGen::wide_result(ireg want, const OpLoc& l) {
    // The result must be the single remaining pair, pair 0.
    if (l.constant || l.wide != 0 || wide_used_ != 1)
        throw xerr_codegen("integer result not in the first pair");
    const pair p = wide_pair(0);
    // r0 is 0 or -1 by the sign of lo. Example: lo = 0x80000000 and hi = 0xFFFFFFFF fit as -2^31,
    // while the same lo with hi = 0 does not fit and saturates towards +.
    as_.srawi(gpr::r0, p.lo, 31);
    as_.cmpw(crf::cr1, gpr::r0, p.hi);
    State fits = cond_if(Cond::eq, true);
    clobber(want);
    if (reg(want) != p.lo) as_.mr(reg(want), p.lo);
    cond_else(fits, false);
    as_.cmpwi(crf::cr1, p.hi, 0);
    State negative = cond_if(Cond::lt, true);
    // ±2^32 lie outside the 32-bit range, so store_int's fctiw gives the saturated value for that
    // sign.
    load_imm(-4294967296.0);
    store_int(want);
    cond_else(negative, false);
    load_imm(4294967296.0);
    store_int(want);
    cond_end(negative, false);
    cond_end(fits, false);
    // Gives pair 0 back, leaving all pairs free.
    wide_used_ = 0;
}

int CodeGen::code_mark() const { return as_.size(); }
// Slot references past the mark are dropped so that exit() does not patch words that no longer
// exist.
void CodeGen::cut_code(int mark) {
    as_.truncate(mark);
    while (!slot_refs_.empty() && slot_refs_.back().at >= mark) slot_refs_.pop_back();
}

}  // namespace tolvane::ppc
