// Code for symbols, written once against the operation set of engine/gen/codegen.h: references to
// scalars and array elements, conditionals and NETFLOW, and a symbol's initial values, element
// loops and limits. Each piece evaluates what the interpreter (engine/interp.cpp) evaluates, in the
// same order, so that compiled and interpreted runs agree bit for bit.
//
// Registers: ireg::data is the data area throughout; ireg::elem counts the elements of the array
// equation being evaluated (0 outside element loops); the element loops keep the element pointer in
// ireg::eptr and, per dimension, the current index, the step (+1 or -1), the end (one past the
// last) and the pointer change in the dim_* roles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "engine/dataarea.h"
#include "engine/enode.h"
#include "engine/fnode_math.h"
#include "engine/gen/codegen.h"
#include "engine/gen/order.h"
#include "engine/gen/runerr.h"
#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

using namespace data_layout;

// The limit value below the top clamps it: lower limits with max, upper ones with min (the running
// maximum and minimum keep the first operand on ties and NaNs, as the interpreter's tests do).
void clamp(CodeGen& g, bool upper) {
    if (upper)
        g.min();
    else
        g.max();
}

}  // namespace

// ---- References ---------------------------------------------------------------------------------

bool symbol::gen_trial(const CodeGen& g) const { return g.mode && !is_constudt(); }

int symbol::value_disp(bool trial) const {
    if (ndim_ > 0) return offset_ + (trial ? adata_trial : adata_values);
    return offset_ + (trial ? sdata_trial : sdata_value);
}

void isnode::gen_eval(CodeGen& g) {
    if (!sym_) error("symbol not resolved");
    g.load_rel(ireg::data, sym_->value_disp(sym_->gen_trial(g)));
}

// A memory operand; an unresolved reference fails, and keeps its place.
order_info isnode::gen_order() const { return {0, sym_ != nullptr, false}; }

struct symbol::elem_use {
    const symbol* s;
    int letter;
    std::int32_t add;
};

namespace {

// A one-dimensional index written as a letter plus or minus an integer constant (or the letter
// alone): the letter's number and the constant, which the double computation adds exactly.
bool letter_plus_constant(const enode* e, int& letter, std::int32_t& add) {
    auto as_letter = [](const enode* n) {
        auto* l = dynamic_cast<const fnode_index*>(n);
        return l ? l->which() : -1;
    };
    auto as_int = [](const enode* n, std::int32_t& v) {
        auto* c = dynamic_cast<const cnode*>(n);
        if (!c || !(std::fabs(c->value()) <= 2147483647.0)) return false;
        v = static_cast<std::int32_t>(c->value());
        return static_cast<double>(v) == c->value();
    };
    add = 0;
    if ((letter = as_letter(e)) >= 0) return true;
    std::int32_t c;
    if (auto* a = dynamic_cast<const fnode_add*>(e)) {
        if ((letter = as_letter(a->left())) >= 0 && as_int(a->right(), c)) return add = c, true;
        if ((letter = as_letter(a->right())) >= 0 && as_int(a->left(), c)) return add = c, true;
    }
    if (auto* s = dynamic_cast<const fnode_sub*>(e)) {
        if ((letter = as_letter(s->left())) >= 0 && as_int(s->right(), c)) return add = -c, true;
    }
    return false;
}

// The elements of that kind that a tree reads, in any order. False when the tree holds a node
// whose operands this walk does not know (stateful nodes and the like): every element read must
// be found for the loops to read them unchecked.
bool collect_elems(const enode* e, std::vector<symbol::elem_use>& out) {
    if (dynamic_cast<const cnode*>(e) || dynamic_cast<const isnode*>(e) ||
        dynamic_cast<const fnode_index*>(e))
        return true;
    if (auto* x = dynamic_cast<const ixnode*>(e)) {
        int letter;
        std::int32_t add;
        const symbol* s = x->getsym();
        if (s && s->get_ndim() == 1 && x->indices().size() == 1 &&
            letter_plus_constant(x->indices()[0].get(), letter, add)) {
            out.push_back({s, letter, add});
            return true;
        }
        for (const exptr& i : x->indices())
            if (!collect_elems(i.get(), out)) return false;
        return true;
    }
    if (typeid(*e) == typeid(fnode_add) || typeid(*e) == typeid(fnode_sub) ||
        typeid(*e) == typeid(fnode_mul) || typeid(*e) == typeid(fnode_div)) {
        auto* f = static_cast<const f2node*>(e);
        return collect_elems(f->left(), out) && collect_elems(f->right(), out);
    }
    if (typeid(*e) == typeid(fnode_neg))
        return collect_elems(static_cast<const f1node*>(e)->arg(), out);
    if (typeid(*e) == typeid(fnode_cond)) {
        auto* f = static_cast<const fnode_cond*>(e);
        return collect_elems(f->getarg1(), out) && collect_elems(f->getarg2(), out) &&
               collect_elems(f->getarg3(), out);
    }
    return false;
}

}  // namespace

// The element, or the signalling NaN when the index is outside the array: the element number
// times 8 is compared, unsigned, with the storage size, and -1 (a bad index) becomes 0xFFFFFFF8.
// A one-dimensional array read by a letter plus a constant may have a form of its own in the back
// end; in its own element loops, the array's element at the loop's own letter is inside it.
void ixnode::gen_eval(CodeGen& g) {
    if (!sym_) error("symbol not resolved");
    symbol& s = *sym_;
    int letter;
    std::int32_t add;
    if (s.get_ndim() == 1 && indices_.size() == 1 &&
        letter_plus_constant(indices_[0].get(), letter, add)) {
        CodeGen::elem_ref ref{letter,
                              add,
                              s.value_disp(s.gen_trial(g)),
                              s.get_offset() + adim_at(0) + adim_lowest,
                              s.get_offset() + adim_at(0) + adim_count,
                              g.loop_owner == &s && letter == 0 && add == 0};
        if (g.elem_bases) {
            for (const CodeGen::elem_base& b : *g.elem_bases) {
                if (b.s == &s && b.letter == letter && b.add == add && b.trial == s.gen_trial(g)) {
                    ref.base = b.slot;
                    ref.inside = true;
                }
            }
        }
        if (g.load_elem(ref)) return;
    }
    s.gen_calc_index(g, indices_, ireg::t0);
    g.int_shl(ireg::t0, ireg::t0, 3);
    g.int_load(ireg::t1, ireg::data, s.get_offset() + adata_bytes);
    g.ptr_load(ireg::t2, ireg::data, s.value_disp(s.gen_trial(g)));
    g.cmp_int(ireg::t0, ireg::t1);
    CodeGen::State st = g.cond_if(Cond::lt, true);
    g.load_idx(ireg::t2, ireg::t0);
    g.cond_else(st, true);
    g.load_snan();
    g.cond_end(st, true);
}

// An element that linking found by letters stays an operand; other indices are computed, each on
// its own, before the element is read.
order_info ixnode::gen_order() const {
    int which;
    std::int64_t add;
    if (indices_.size() == 1 && letter_form(0, which, add) && which >= 0)
        return {0, sym_ != nullptr, false};
    return gen::indexed(sym_ != nullptr, indices_);
}

void ivnode::gen_eval(CodeGen&) { error("can't generate code for ivnode"); }

// IF c THEN a ELSE b: only the chosen branch runs. A constant condition generates one branch only
// (a NaN constant counts as not equal to 0, as in the interpreter). At run time the back end's
// condition test decides: a NaN selects THEN on PowerPC, as the interpreter does, and ELSE on x86
// (the allowed difference "NaN condition", engine/gen/codegen.h).
void fnode_cond::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    double c;
    if (g.pop_imm(1, &c)) {
        if (c != 0)
            b_->gen_eval(g);
        else
            c_->gen_eval(g);
        return;
    }
    CodeGen::State st = g.cond_test();
    b_->gen_eval(g);
    g.cond_else(st, true);
    c_->gen_eval(g);
    g.cond_end(st, true);
}
order_info fnode_cond::gen_order() const { return gen::nested({a_.get(), b_.get(), c_.get()}); }

// h times the reservoir's derivative being applied; 0 while no derivative vector is set (during
// initialisation). For an array element outside the array, the signalling NaN itself.
void fnode_netflow::gen_eval(CodeGen& g) {
    if (!sym_) a_->error("argument not resolved");
    symbol& s = *sym_;
    g.ptr_load(ireg::t1, ireg::data, rdata_deriv);
    g.int_imm(ireg::t2, 0);
    g.cmp_ptr(ireg::t1, ireg::t2);
    CodeGen::State st = g.cond_if(Cond::eq, false);
    auto* x = dynamic_cast<ixnode*>(a_.get());
    if (!s.is_resv() || (s.get_ndim() > 0 && !x)) {
        g.load_snan();
    } else if (s.get_ndim() <= 0) {
        g.int_load(ireg::t0, ireg::data, s.get_offset() + sdata_stoff);
        g.load_rel(ireg::data, rdata_h);
        g.load_idx(ireg::t1, ireg::t0);
        g.mul();
    } else {
        s.gen_calc_index(g, x->indices(), ireg::t0);
        g.int_shl(ireg::t0, ireg::t0, 3);
        g.int_load(ireg::t1, ireg::data, s.get_offset() + adata_bytes);
        g.cmp_int(ireg::t0, ireg::t1);
        CodeGen::State in = g.cond_if(Cond::lt, true);
        g.int_load(ireg::t1, ireg::data, s.get_offset() + adata_stoff);
        g.int_add(ireg::t0, ireg::t0, ireg::t1);
        g.ptr_load(ireg::t2, ireg::data, rdata_deriv);  // the index code may have called out
        g.load_rel(ireg::data, rdata_h);
        g.load_idx(ireg::t2, ireg::t0);
        g.mul();
        g.cond_else(in, true);
        g.load_snan();
        g.cond_end(in, true);
    }
    g.cond_else(st, true);
    g.load_imm(0);
    g.cond_end(st, true);
}

// Reads, after the indices of an array reservoir's element.
order_info fnode_netflow::gen_order() const {
    const auto* ref = dynamic_cast<const inode*>(a_.get());
    const bool resolved = ref && ref->getsym();
    if (const auto* x = dynamic_cast<const ixnode*>(ref))
        return gen::indexed(resolved, x->indices());
    return {1, resolved, false};
}

// ---- Linear index -------------------------------------------------------------------------------

// As calc_index: the indices are evaluated in order, each converted as the interpreter converts
// it, and each is checked against its own dimension: its offset from the lowest index, unsigned,
// must be below the element count. Only indices that all pass form the row-major element number; a
// failing dimension gives -1 whatever the other indices are, so no bad index lands on a real
// element. The partial number waits in a stack slot while the next index expression runs (it may
// call functions), so deep loops that hold most registers still have room. Checking as the
// indices come rather than after all of them changes nothing: the checks have no effects.
void symbol::gen_calc_index(CodeGen& g, const std::vector<exptr>& indices, ireg r) {
    const int n = static_cast<int>(indices.size());
    if (n != ndim_ || n < 1 || n > 3) {
        for (const exptr& e : indices) g.eval_int(*e, ireg::t0);
        g.int_imm(r, -1);
        return;
    }
    const int slot = n > 1 ? g.alloc_stk(8) : 0;
    for (int d = 0; d < n; ++d) {
        g.eval_int(*indices[static_cast<size_t>(d)], ireg::t0);
        // From here to the next index no calls: t1 is the partial number, t2 the offset in this
        // dimension, t3 its element count.
        const int dim = offset_ + adim_at(d);
        CodeGen::State valid;
        if (d > 0) {
            g.int_load(ireg::t1, ireg::frame, slot);
            g.cmp_int(ireg::t1, 0xFFFFFFFFu);
            valid = g.cond_if(Cond::eq, false);
        }
        g.int_load(ireg::t3, ireg::data, dim + adim_lowest);
        g.int_sub(ireg::t2, ireg::t0, ireg::t3);
        g.int_load(ireg::t3, ireg::data, dim + adim_count);
        g.cmp_int(ireg::t2, ireg::t3);
        CodeGen::State in = g.cond_if(Cond::lt, true);
        if (d > 0) {
            g.int_mul(ireg::t1, ireg::t1, ireg::t3);
            g.int_add(ireg::t1, ireg::t1, ireg::t2);
        } else {
            g.int_mov(ireg::t1, ireg::t2);
        }
        g.cond_else(in, false);
        g.int_imm(ireg::t1, -1);
        g.cond_end(in, false);
        if (d > 0) g.cond_end(valid, false);
        if (d < n - 1) g.int_store(ireg::t1, ireg::frame, slot);
    }
    g.int_mov(r, ireg::t1);
    if (n > 1) g.free_stk(8);
}

// ---- Limits -------------------------------------------------------------------------------------

void symbol::gen_limit_top(CodeGen& g) {
    if (lower_) {
        lower_->gen_eval(g);
        clamp(g, false);
    }
    if (upper_) {
        upper_->gen_eval(g);
        clamp(g, true);
    }
}

// As limit: each limit is evaluated once, after the values exist (an array's limit may read its
// own elements), and clamps every element of the storage, the lower limit first.
void symbol::gen_limit(CodeGen& g, bool trial) {
    for (enode* lim : {lower_.get(), upper_.get()}) {
        if (!lim) continue;
        lim->gen_eval(g);
        const int h = g.hold();
        g.ptr_load(ireg::t0, ireg::data, value_disp(trial));
        g.int_load(ireg::t1, ireg::data, offset_ + adata_bytes);
        const int top = g.loop_do();
        g.int_addi(ireg::t1, ireg::t1, -8);
        g.load_idx(ireg::t0, ireg::t1);
        g.load_held(h);
        clamp(g, lim == upper_.get());
        g.store_idx(ireg::t0, ireg::t1);
        g.cmp_int(ireg::t1, 0u);
        g.loop_until(Cond::eq, true, top);
        g.release(h);
    }
}

// ---- Element loops ------------------------------------------------------------------------------

void symbol::gen_aeval(CodeGen& g, ireg base, int disp, slot_t slot, eval_mode mode, bool store) {
    const int e0 = slot == first ? 0 : static_cast<int>(vslot_[first].size());
    // Only the registers the loops use: a dimension without a range in any of the equations needs
    // its index alone, and without stores neither the element pointer nor the strides are kept.
    // Taken in the order of their use per element, which a back end with few registers may follow:
    // the element pointer and the indices first.
    std::vector<ireg> roles;
    if (store) roles.push_back(ireg::eptr);
    for (int d = 0; d < ndim_; ++d) roles.push_back(dim_index(d));
    for (int d = ndim_ - 1; d >= 0; --d) {
        bool ranged = false;
        for (const vec_eqn& q : vslot_[slot])
            if (q.dims[static_cast<size_t>(d)].hi) ranged = true;
        if (!ranged) continue;
        roles.push_back(dim_end(d));
        roles.push_back(dim_step(d));
        if (store) roles.push_back(dim_stride(d));
    }
    for (ireg role : roles) g.alloc_int(role);
    const symbol* owner = g.loop_owner;
    g.loop_owner = this;
    for (size_t e = 0; e < vslot_[slot].size(); ++e) {
        const vec_eqn& q = vslot_[slot][e];
        const int ei = e0 + static_cast<int>(e);
        if (!store && q.stateful.empty()) continue;
        // Where the back end can, the elements the equation reads by a letter plus a constant are
        // tested once, before its loops, for every value the letter takes: when all lie inside
        // their arrays, loops that read them unchecked through prepared addresses run; otherwise
        // the loops that test each read.
        std::vector<elem_use> uses;
        if (store && g.elem_forms() && collect_elems(q.expr.get(), uses)) {
            // Each distinct read once; the array's own element at its loop's letter is always
            // inside, but reads faster through a prepared address too.
            std::vector<elem_use> distinct;
            bool any_test = false;
            for (const elem_use& u : uses) {
                bool seen = false;
                for (const elem_use& c : distinct)
                    seen = seen || (c.s == u.s && c.letter == u.letter && c.add == u.add);
                if (seen) continue;
                distinct.push_back(u);
                if (!(u.s == this && u.letter == 0 && u.add == 0)) any_test = true;
            }
            if (any_test) {
                gen_aeval_versions(g, base, disp, q, ei, mode, distinct);
                continue;
            }
        }
        gen_aeval_equation(g, base, disp, q, ei, mode, store);
    }
    g.loop_owner = owner;
    for (auto it = roles.rbegin(); it != roles.rend(); ++it) g.free_int(*it);
}

// The element pointer at equation ei's first element: in the storage whose pointer is at base +
// disp, or in the vector at base when disp is negative.
void symbol::gen_first_element(CodeGen& g, ireg base, int disp, int ei) {
    g.int_load(ireg::t0, ireg::data, offset_ + adeqn_at(ndim_, ei) + adeqn_offset);
    if (disp >= 0) {
        g.ptr_load(ireg::t1, base, disp);
        g.ptr_add(ireg::eptr, ireg::t1, ireg::t0);
    } else {
        g.ptr_add(ireg::eptr, base, ireg::t0);
    }
}

// The loops of one equation (of gen_aeval, whose roles are taken).
void symbol::gen_aeval_equation(CodeGen& g, ireg base, int disp, const vec_eqn& q, int ei,
                                eval_mode mode, bool store) {
    {
        if (store) gen_first_element(g, base, disp, ei);
        for (int d = 0; d < ndim_; ++d) {
            const int at = offset_ + aedim_at(ndim_, ei, d);
            if (!q.dims[static_cast<size_t>(d)].hi) {
                g.int_load(dim_index(d), ireg::data, at + aedim_lo);
                continue;
            }
            g.int_load(dim_step(d), ireg::data, at + aedim_dir);
            g.int_load(dim_end(d), ireg::data, at + aedim_hi);
            if (store) g.int_load(dim_stride(d), ireg::data, at + aedim_step);
        }
        gen_aevalr(g, q, ei, 0, mode, store);
        if (!q.stateful.empty()) g.int_imm(ireg::elem, 0);
    }
}

// An equation's loops twice: after the test of every checked element read, the loops that read
// them through prepared addresses, or, when one may lie outside, the loops that test each read.
void symbol::gen_aeval_versions(CodeGen& g, ireg base, int disp, const vec_eqn& q, int ei,
                                eval_mode mode, const std::vector<elem_use>& checked) {
    std::vector<CodeGen::elem_base> bases;
    for (const elem_use& u : checked) {
        const bool trial = u.s->gen_trial(g);
        bases.push_back({u.s, u.letter, u.add, trial, g.alloc_stk(8)});
    }
    const ireg all_inside = g.alloc_int();
    g.int_imm(all_inside, 1);
    for (size_t k = 0; k < checked.size(); ++k) {
        const elem_use& u = checked[k];
        const int so = u.s->get_offset();
        const CodeGen::elem_ref ref{u.letter,
                                    u.add,
                                    u.s->value_disp(bases[k].trial),
                                    so + adim_at(0) + adim_lowest,
                                    so + adim_at(0) + adim_count,
                                    true,
                                    bases[k].slot};
        g.elem_prepare(ref, offset_ + aedim_at(ndim_, ei, u.letter), all_inside);
    }
    g.cmp_int(all_inside, 0u);
    CodeGen::State fast = g.cond_if(Cond::eq, false);
    g.elem_bases = &bases;
    const int depth = ndim_ == 1 && q.dims[0].hi ? pair_depth(g, q.expr.get(), disp) : -1;
    if (depth > 0 && g.pair_forms(static_cast<int>(bases.size()), depth))
        gen_aeval_pairs(g, base, disp, q, ei, mode);
    else
        gen_aeval_equation(g, base, disp, q, ei, mode, true);
    g.elem_bases = nullptr;
    g.cond_else(fast, false);
    gen_aeval_equation(g, base, disp, q, ei, mode, true);
    g.cond_end(fast, false);
    g.free_int(all_inside);
    for (size_t k = checked.size(); k-- > 0;) g.free_stk(8);
}

// The operand-stack depth that evaluating e takes, when the elements of this one-dimensional
// array's equation can be computed two at a time (CodeGen::pair_begin), else -1: e holds only
// constants, scalars, + - * / and negation, and elements read at the loop's letter plus a constant
// through prepared addresses, none of them an element of the storage being written (at `disp`)
// below the one being written, which the scalar loop would have written before reading it.
int symbol::pair_depth(const CodeGen& g, const enode* e, int disp) const {
    if (dynamic_cast<const cnode*>(e) || dynamic_cast<const isnode*>(e)) return 1;
    if (auto* x = dynamic_cast<const ixnode*>(e)) {
        const symbol* s = x->getsym();
        int letter;
        std::int32_t add;
        if (!s || s->get_ndim() != 1 || x->indices().size() != 1 ||
            !letter_plus_constant(x->indices()[0].get(), letter, add) || letter != 0)
            return -1;
        const bool trial = s->gen_trial(g);
        if (s == this && add < 0 && s->value_disp(trial) == disp) return -1;
        for (const CodeGen::elem_base& b : *g.elem_bases)
            if (b.s == s && b.letter == letter && b.add == add && b.trial == trial) return 1;
        return -1;
    }
    if (typeid(*e) == typeid(fnode_add) || typeid(*e) == typeid(fnode_sub) ||
        typeid(*e) == typeid(fnode_mul) || typeid(*e) == typeid(fnode_div)) {
        auto* f = static_cast<const f2node*>(e);
        const int a = pair_depth(g, f->left(), disp), b = pair_depth(g, f->right(), disp);
        return a < 0 || b < 0 ? -1 : std::max(a, b + 1);
    }
    if (typeid(*e) == typeid(fnode_neg))
        return pair_depth(g, static_cast<const f1node*>(e)->arg(), disp);
    return -1;
}

// The loops of a one-dimensional equation (of gen_aeval_versions, every read prepared), two
// elements at a time where the range runs upwards, else one at a time.
void symbol::gen_aeval_pairs(CodeGen& g, ireg base, int disp, const vec_eqn& q, int ei,
                             eval_mode mode) {
    const int at = offset_ + aedim_at(ndim_, ei, 0);
    gen_first_element(g, base, disp, ei);
    g.int_load(dim_step(0), ireg::data, at + aedim_dir);
    g.int_load(dim_end(0), ireg::data, at + aedim_hi);
    g.int_load(dim_index(0), ireg::data, at + aedim_lo);
    CodeGen::State s = g.pair_begin(dim_index(0), dim_step(0), dim_end(0));
    q.expr->gen_eval(g);
    g.store_rel(ireg::eptr, 0);
    g.pair_single(s);
    q.expr->gen_eval(g);
    g.store_rel(ireg::eptr, 0);
    g.pair_else(s);
    gen_aeval_equation(g, base, disp, q, ei, mode, true);
    g.pair_end(s);
}

// One dimension of the walk: a range runs its index from the first to the end (at least once),
// moving the element pointer by the dimension's byte step after each inner walk; a single index
// does not loop.
void symbol::gen_aevalr(CodeGen& g, const vec_eqn& q, int ei, int k, eval_mode mode, bool store) {
    if (k == ndim_) {
        if (mode == eval_mode::init_nodes)
            for (fpnode* n : q.stateful) n->gen_init(g);
        if (mode == eval_mode::step_nodes)
            for (fpnode* n : q.stateful) n->gen_step(g);
        if (store) {
            q.expr->gen_eval(g);
            g.store_rel(ireg::eptr, 0);
        }
        // The element number is read only by the stateful nodes of the equation.
        if (!q.stateful.empty()) g.int_addi(ireg::elem, ireg::elem, 1);
        return;
    }
    if (!q.dims[static_cast<size_t>(k)].hi) {
        gen_aevalr(g, q, ei, k + 1, mode, store);
        return;
    }
    g.int_load(dim_index(k), ireg::data, offset_ + aedim_at(ndim_, ei, k) + aedim_lo);
    const int top = g.loop_do();
    gen_aevalr(g, q, ei, k + 1, mode, store);
    g.int_add(dim_index(k), dim_index(k), dim_step(k));
    if (store) g.ptr_add(ireg::eptr, ireg::eptr, dim_stride(k));
    g.cmp_int(dim_index(k), dim_end(k));
    g.loop_until(Cond::eq, true, top);
}

// ---- Initialisation -----------------------------------------------------------------------------

int symbol::gen_aalloc(symbol* s) noexcept {
    return gen_guard([s] { s->aalloc(); });
}

// As init: a parameter takes its parameter value; a scalar claims and starts its stateful nodes,
// then takes its value; an array converts its index bounds (those of the second slot too, for a
// reservoir or difference equation), lays out its storage, claims the stateful nodes of its first
// slot, and evaluates every element, then the limits.
void symbol::gen_init(CodeGen& g) {
    if (is_parameter()) {
        g.load_rel(ireg::data, offset_ + sdata_param);
        g.store_rel(ireg::data, value_disp(false));
        return;
    }
    if (ndim_ <= 0) {
        fpexpr& f = *sslot_[first];
        for (fpnode* n : f.stateful) {
            n->gen_alloc(g, -1);
            n->gen_init(g);
        }
        f.expr->gen_eval(g);
        gen_limit_top(g);
        g.store_rel(ireg::data, value_disp(false));
        return;
    }

    int e = 0;
    for (int slot = first; slot <= second; ++slot) {
        if (slot == second && !(flags_ & (f_resv | f_diff))) break;
        for (const vec_eqn& q : vslot_[slot]) {
            for (int k = 0; k < ndim_; ++k) {
                const int at = offset_ + aedim_at(ndim_, e, k);
                const equation::Dim& dim = q.dims[static_cast<size_t>(k)];
                g.eval_int(*dim.lo, ireg::t0);
                g.int_store(ireg::t0, ireg::data, at + aedim_lo);
                if (dim.hi) g.eval_int(*dim.hi, ireg::t0);
                g.int_store(ireg::t0, ireg::data, at + aedim_hi);
                g.int_imm(ireg::t0, dim.hi ? 1 : 0);
                g.int_store(ireg::t0, ireg::data, at + aedim_dir);
                g.int_imm(ireg::t0, 0);
                g.int_store(ireg::t0, ireg::data, at + aedim_step);
            }
            ++e;
        }
    }
    // The layout can fail (too many elements, no memory): the helper keeps the error and the
    // function leaves at once; the caller of the generated code throws it.
    g.ptr_imm(int_arg(0), this);
    g.call(&symbol::gen_aalloc);
    g.cmp_int(ireg::ret, static_cast<std::uint32_t>(gen_status_ok));
    g.exit_when(Cond::eq, false);

    for (size_t q = 0; q < vslot_[first].size(); ++q) {
        const int count = offset_ + adeqn_at(ndim_, static_cast<int>(q)) + adeqn_count;
        for (fpnode* n : vslot_[first][q].stateful) n->gen_alloc(g, count);
    }
    gen_aeval(g, ireg::data, value_disp(false), first, eval_mode::init_nodes, true);
    gen_limit(g, false);
}

// As init_flow: the stateful nodes of the FLOW or NEXT equations are claimed and started, element
// by element for an array, without evaluating the equations.
void symbol::gen_init_flow(CodeGen& g) {
    if (ndim_ <= 0) {
        if (!sslot_[second]) return;
        for (fpnode* n : sslot_[second]->stateful) {
            n->gen_alloc(g, -1);
            n->gen_init(g);
        }
        return;
    }
    const int first_eqns = static_cast<int>(vslot_[first].size());
    for (size_t q = 0; q < vslot_[second].size(); ++q) {
        const int count = offset_ + adeqn_at(ndim_, first_eqns + static_cast<int>(q)) + adeqn_count;
        for (fpnode* n : vslot_[second][q].stateful) n->gen_alloc(g, count);
    }
    gen_aeval(g, ireg::data, -1, second, eval_mode::init_nodes, false);
}

}  // namespace tolvane
