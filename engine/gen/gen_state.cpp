// Code of the stateful nodes (fpanode, fpbnode and their built-ins): allocation, initialisation
// and step code for each element, and the value of the element's record.
//
// The element is the one at ireg::elem (0 for a scalar equation), as the interpreter's run-data
// element counter. The value is read in line from the record block; initialisation and steps
// compute their arguments in generated code, store them in a stack block and call a helper that
// does what the interpreter's init and step do with the values (the record bookkeeping, sinit or
// seval), so that both reach the same plain functions. The helpers never throw: an allocation
// failure is kept (engine/gen/runerr.h) and the generated function leaves through its epilogue.
#include <cstdint>
#include <vector>

#include "engine/fnode_state.h"
#include "engine/fpanode.h"
#include "engine/gen/codegen.h"
#include "engine/gen/runerr.h"
#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

// Leaves the function when the helper just called reported an error (its status in ret).
void exit_on_error(CodeGen& g) {
    g.cmp_int(ireg::ret, static_cast<std::uint32_t>(gen_status_ok));
    g.exit_when(Cond::eq, false);
}

// Integer registers that hold an int at a fixed address: the address into t1, the value into t0.
void load_int_abs(CodeGen& g, ireg d, const int* p) {
    g.ptr_imm(ireg::t1, p);
    g.int_load(d, ireg::t1, 0);
}

// Stack bytes for n doubles and k ints, a multiple of 8 and never 0.
int block_bytes(int n, int k) {
    const int b = 8 * n + 4 * k;
    return b > 0 ? (b + 7) & ~7 : 8;
}

// The dimensions of an element's index: those of the variable that owns the node (0 for none).
int index_dims(const symbol* owner) {
    return owner && owner->get_ndim() > 0 ? owner->get_ndim() : 0;
}

std::vector<const exptr*> args_of(const std::vector<exptr>& args) {
    std::vector<const exptr*> out;
    for (const exptr& e : args) out.push_back(&e);
    return out;
}

template <class R, class... A>
constexpr int arity(R (*)(A...)) {
    return static_cast<int>(sizeof...(A));
}

}  // namespace

template <class F>
void fpanode::gen_if_record(CodeGen& g, bool value, F then) {
    // valid_rti(elem): below this node's count and, for a node with a source, the source's.
    load_int_abs(g, ireg::t0, &count_);
    g.cmp_int(ireg::elem, ireg::t0);
    CodeGen::State own = g.cond_if(Cond::lt, true);
    if (source_) {
        load_int_abs(g, ireg::t0, &source_->count_);
        g.cmp_int(ireg::elem, ireg::t0);
        CodeGen::State src = g.cond_if(Cond::lt, true);
        then();
        if (value) {
            g.cond_else(src, true);
            g.load_snan();
        }
        g.cond_end(src, value);
    } else {
        then();
    }
    if (value) {
        g.cond_else(own, true);
        g.load_snan();
    }
    g.cond_end(own, value);
}

// The arguments go into the block first, the index ints after them; the helper gets the index
// block (init helpers, four parameters) or not (step helpers, three).
template <class Helper>
void fpanode::gen_state_call(CodeGen& g, Helper helper, const std::vector<const exptr*>& args) {
    constexpr bool indexed = arity(Helper{}) == 4;
    const int n = static_cast<int>(args.size());
    const int ndim = indexed ? index_dims(owner_) : 0;
    gen_if_record(g, false, [&] {
        const int bytes = block_bytes(n, ndim);
        const int block = g.alloc_stk(bytes);
        for (int i = 0; i < n; ++i) {
            (*args[static_cast<size_t>(i)])->gen_eval(g);
            g.store_rel(ireg::frame, block + 8 * i);
        }
        for (int d = 0; d < ndim; ++d)
            g.int_store(dim_index(d), ireg::frame, block + 8 * n + 4 * d);
        g.ptr_imm(ireg::arg0, this);
        g.int_mov(ireg::arg1, ireg::elem);
        if constexpr (indexed) {
            g.ptr_addi(ireg::arg2, ireg::frame, block + 8 * n);
            g.ptr_addi(ireg::arg3, ireg::frame, block);
        } else {
            g.ptr_addi(ireg::arg2, ireg::frame, block);
        }
        g.call(helper);
        exit_on_error(g);
        g.free_stk(bytes);
    });
}

// ---- fpanode ------------------------------------------------------------------------------------

// The first double of the element's record. The operand stays a memory operand (the back end
// keeps it valid when the scratch registers of its address change): loading it into a
// floating-point register at once would raise invalid for a record that holds the signalling
// NaN on x86, where the interpreter only copies it.
void fpanode::gen_eval(CodeGen& g) {
    gen_if_record(g, true, [&] {
        g.ptr_load_abs(ireg::t1, reinterpret_cast<const void* const*>(gen_base()));
        g.int_muli(ireg::t0, ireg::elem, size_);
        g.load_idx(ireg::t1, ireg::t0);
    });
}

// The value is a load of what initialisation and the steps stored (the draws, the delay's line
// and the pops happen there, never in an expression): it calls nothing, fails nowhere, and
// nothing an expression computes changes the record, its block or the element count. So it moves
// like any read.
order_info fpanode::gen_order() const { return {1, true, false}; }

void fpanode::gen_alloc(CodeGen& g, int offset) {
    g.ptr_imm(ireg::arg0, this);
    if (offset < 0)
        g.int_imm(ireg::arg1, 1);
    else
        g.int_load(ireg::arg1, ireg::data, offset);
    g.call(&fpanode::gen_salloc);
    exit_on_error(g);
}

// init: for an element with a record, the init arguments (when there is an sinit), then
// gen_sinit, which notes the element and starts the record; then one step.
void fpanode::gen_init(CodeGen& g) {
    // Nothing to note and nothing to start: only the step.
    if (sinit_ || index_dims(owner_) > 0) {
        const int n = sinit_ ? static_cast<int>(init_.size()) : 0;
        if (sinit_ && (n > 3 || sinit_.arity() != n)) error("internal error");
        gen_state_call(g, &fpanode::gen_sinit,
                       sinit_ ? args_of(init_) : std::vector<const exptr*>());
    }
    gen_step(g);
}

// step: for an element with a record, the step arguments in order, then gen_seval.
void fpanode::gen_step(CodeGen& g) {
    if (!seval_) return;
    const int n = static_cast<int>(eval_.size());
    if (!all_ && (n > 4 || seval_.arity() != n)) error("internal error");
    gen_state_call(g, &fpanode::gen_seval, args_of(eval_));
}

int fpanode::gen_salloc(fpanode* node, int n) noexcept {
    return gen_guard([&] { salloc(node, n); });
}

int fpanode::gen_sinit(fpanode* node, int elem, const std::int32_t* index, double* v) noexcept {
    return gen_guard([&] {
        void* rec = node->get_rti(elem);
        if (!rec) return;
        node->note_element(elem, index);
        if (node->sinit_) node->run_sinit(elem, rec, static_cast<int>(node->init_.size()), v);
    });
}

int fpanode::gen_seval(fpanode* node, int elem, double* v) noexcept {
    return gen_guard([&] {
        void* rec = node->get_rti(elem);
        if (!rec || !node->seval_) return;
        if (!node->seval_.call(rec, static_cast<int>(node->eval_.size()), v))
            node->error("internal error");
    });
}

// ---- delay --------------------------------------------------------------------------------------

// The input and TIME once, then d, the initial value (when given) and T0, in the interpreter's
// order; gen_sinit_delay starts the record and runs the first step with the same input.
void fnode_delay::gen_init(CodeGen& g) {
    std::vector<const exptr*> args{&eval_[0], &eval_[1]};
    for (const exptr& e : init_) args.push_back(&e);
    gen_state_call(g, &fnode_delay::gen_sinit_delay, args);
}

int fnode_delay::gen_sinit_delay(fnode_delay* node, int elem, const std::int32_t* index,
                                 double* v) noexcept {
    return gen_guard([&] {
        void* rec = node->get_rti(elem);
        if (!rec) return;
        node->note_element(elem, index);
        const double x = v[0];
        const double t = v[1];
        double w[3];
        w[0] = v[2];
        w[1] = node->init_.size() == 3 ? v[3] : x;
        w[2] = v[1 + node->init_.size()];
        node->run_sinit(elem, rec, 3, w);
        seval(rec, x, t);
    });
}

// ---- fpbnode ------------------------------------------------------------------------------------

// step: the source element's record from the index values (gen_source); when it exists the
// remaining step arguments and the per-step function (gen_apply), else the signalling NaN; the
// result is stored into the element's own record.
void fpbnode::gen_step(CodeGen& g) {
    if (!sym_ || !src_) error("internal error");
    const int nargs = static_cast<int>(eval_.size()) - 1;
    if (!((nargs == 1 && pf_.f1) || (nargs == 2 && pf_.f2))) error("internal error");
    const int nidx = sym_->get_ndim() > 0 && indices_ ? static_cast<int>(indices_->size()) : 0;
    gen_if_record(g, false, [&] {
        // Record number slot, then the index ints, then the argument doubles.
        const int bytes = block_bytes(nargs + 1, nidx);
        const int block = g.alloc_stk(bytes);
        const int rslot = block;
        const int vblock = block + 8;
        const int iblock = block + 8 + 8 * nargs;
        for (int d = 0; d < nidx; ++d) {
            g.eval_int(*(*indices_)[static_cast<size_t>(d)], ireg::t0);
            g.int_store(ireg::t0, ireg::frame, iblock + 4 * d);
        }
        g.ptr_imm(ireg::arg0, this);
        g.ptr_addi(ireg::arg1, ireg::frame, iblock);
        g.call(&fpbnode::gen_source);
        g.int_store(ireg::ret, ireg::frame, rslot);
        g.cmp_int(ireg::ret, 0xFFFFFFFFu);
        CodeGen::State s = g.cond_if(Cond::eq, false);
        for (int i = 0; i < nargs; ++i) {
            eval_[static_cast<size_t>(i + 1)]->gen_eval(g);
            g.store_rel(ireg::frame, vblock + 8 * i);
        }
        g.ptr_imm(ireg::arg0, this);
        g.int_load(ireg::arg1, ireg::frame, rslot);
        g.ptr_addi(ireg::arg2, ireg::frame, vblock);
        g.call(&fpbnode::gen_apply);
        g.cond_else(s, true);
        g.load_snan();
        g.cond_end(s, true);
        g.ptr_load_abs(ireg::t1, reinterpret_cast<const void* const*>(gen_base()));
        g.int_muli(ireg::t0, ireg::elem, size_);
        g.store_idx(ireg::t1, ireg::t0);
        g.free_stk(bytes);
    });
}

int fpbnode::gen_source(fpbnode* node, const std::int32_t* index) noexcept {
    const symbol* s = node->sym_;
    const int ndim = s->get_ndim();
    long long k = 0;
    if (ndim > 0) {
        // symbol::calc_index over the rounded index values.
        if (!node->indices_ || node->indices_->size() != static_cast<size_t>(ndim)) return -1;
        for (int d = 0; d < ndim; ++d) {
            const adim* a = s->get_adim(d);
            const unsigned off = static_cast<unsigned>(index[d]) - static_cast<unsigned>(a->lowest);
            if (off >= static_cast<unsigned>(a->count)) return -1;
            k = k * a->count + off;
        }
    }
    const int r = node->src_->record_of(static_cast<int>(k));
    return node->src_->valid_rti(r) ? r : -1;
}

double fpbnode::gen_apply(fpbnode* node, int record, double* v) noexcept {
    void* srec = node->src_->get_rti(record);
    if (node->eval_.size() == 2) return node->pf_.f1(srec, v[0]);
    return node->pf_.f2(srec, v[0], v[1]);
}

}  // namespace tolvane
