/*
 * Implements the framework of stateful nodes. salloc gives a node one zeroed block of records.
 * init fills the current element's record through run_sinit and then takes a first step. step
 * passes the step arguments' values to seval, and eval reads the double at the start of the
 * record. A node with a source keeps only a count and reads the source's block, so an element
 * beyond either count has no record. An fpbnode finds at link time the node that defines the
 * variable its first argument names, and each step applies its per-step function to that node's
 * record.
 */
#include "engine/fpanode.h"

#include <cstring>
#include <new>

#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

// A count-and-values function accepts any n. A fixed-arity one runs only when n matches, so n_ 2
// with n 3 returns false, which callers report as an internal error.
bool fpanode::PFE::call(void* rec, int n, double* v) const {
    if (n_ == all) {
        u_.av(rec, n, v);
        return true;
    }
    if (n != n_) return false;
    switch (n_) {
    case 0: u_.a0(rec); break;
    case 1: u_.a1(rec, v[0]); break;
    case 2: u_.a2(rec, v[0], v[1]); break;
    case 3: u_.a3(rec, v[0], v[1], v[2]); break;
    case 4: u_.a4(rec, v[0], v[1], v[2], v[3]); break;
    default: return false;
    }
    return true;
}

fpanode::fpanode(int begin, int end, std::vector<exptr>&& args, int c, int size, PFE sinit,
                 PFE seval, free_fn sfree)
    : fnode(begin, end), sinit_(sinit), seval_(seval), sfree_(sfree), size_(size) {
    if (c < 0) {
        all_ = true;
        eval_ = std::move(args);
        return;
    }
    // With c = 2 and three arguments, arguments 0 and 1 become step arguments and argument 2 an
    // init argument. fpbnode passes 1 << 30, so all of its arguments go to eval_.
    for (size_t i = 0; i < args.size(); ++i)
        (static_cast<int>(i) < c ? eval_ : init_).push_back(std::move(args[i]));
}

fpanode::fpanode(int begin, int end, const fpanode& source, PFE sinit, PFE seval, free_fn sfree)
    : fnode(begin, end),
      sinit_(sinit),
      seval_(seval),
      sfree_(sfree),
      size_(source.size_),
      source_(&source) {}

fpanode::fpanode(const fpanode& o)
    : fnode(o),
      sinit_(o.sinit_),
      seval_(o.seval_),
      sfree_(o.sfree_),
      size_(o.size_),
      source_(o.source_),
      m_(o.m_),
      all_(o.all_),
      owner_(o.owner_) {
    // The arguments are cloned deeply, but block_, live_ and count_ are not copied, so the copy
    // has no records until alloc.
    for (const exptr& e : o.init_) init_.push_back(e->clone());
    for (const exptr& e : o.eval_) eval_.push_back(e->clone());
}

// salloc with 0 runs sfree on every live record before the block goes.
fpanode::~fpanode() { salloc(this, 0); }

void fpanode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                    symbol* owner) {
    // A stateful built-in needs a model and a list to register in, and is rejected elsewhere.
    if (!m || !stateful) error("builtin cannot be used in this context");
    for (exptr& e : eval_) e->ilink(m, deps, stateful, owner);
    for (exptr& e : init_) e->ilink(m, deps, stateful, owner);
    stateful->push_back(this);
    m_ = m;
    owner_ = owner;
}

bool fpanode::slink(std::vector<symbol*>& refs) const {
    // Only step arguments are reported; true marks the node's value as able to vary between steps.
    for (const exptr& e : eval_) e->slink(refs);
    return true;
}

void fpanode::ilist(std::vector<const inode*>& names) const {
    for (const exptr& e : eval_) e->ilist(names);
    for (const exptr& e : init_) e->ilist(names);
}

void fpanode::salloc(fpanode* node, int n) {
    // Records that belong to a source are released only by the source.
    if (node->source_) {
        node->count_ = n > 0 ? n : 0;
        return;
    }
    // Only records that sinit filled are freed; zeroed records that were never initialised are
    // skipped.
    if (node->sfree_) {
        for (int i = 0; i < node->count_; ++i)
            if (node->live_[static_cast<size_t>(i)]) node->sfree_(node->get_rti(i));
    }
    node->block_.reset();
    node->base_ = nullptr;
    node->live_.clear();
    node->elem_rec_.clear();
    node->count_ = 0;
    if (n <= 0) return;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(node->size_);
    try {
        node->block_.reset(new unsigned char[bytes]);
    } catch (const std::bad_alloc& x) {
        throw xerr(x.what());
    }
    node->base_ = node->block_.get();
    std::memset(node->block_.get(), 0, bytes);
    node->live_.assign(static_cast<size_t>(n), 0);
    node->count_ = n;
    // For an array equation each storage element maps to -1 until note_element records which
    // record it has.
    if (node->owner_ && node->owner_->get_ndim() > 0)
        node->elem_rec_.assign(static_cast<size_t>(node->owner_->get_size()), -1);
}

bool fpanode::valid_rti(int i) const {
    // The unsigned compare also rejects negatives: -1 becomes huge and fails.
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(count_)) return false;
    return !source_ || static_cast<unsigned>(i) < static_cast<unsigned>(source_->count_);
}

void* fpanode::get_rti(int i) const {
    if (!valid_rti(i)) return nullptr;
    unsigned char* base = source_ ? source_->block_.get() : block_.get();
    return base + static_cast<size_t>(i) * static_cast<size_t>(size_);
}

void* fpanode::get_rti() const {
    if (!m_) error("no model context");
    return get_rti(m_->get_rdata()->counter);
}

int fpanode::record_of(int k) const {
    // With no map (scalar, or no owner) the record number is the element number itself.
    if (elem_rec_.empty()) return k;
    return static_cast<unsigned>(k) < elem_rec_.size() ? elem_rec_[static_cast<size_t>(k)] : -1;
}

void fpanode::note_element() {
    if (elem_rec_.empty() || !owner_) return;
    const rdata* rd = m_->get_rdata();
    note_element(rd->counter, rd->index);
}

// Builds the storage number row-major from offsets against each dimension's first index. With
// dimensions 3 by 4 starting at 1, indices (2, 3) give offsets (1, 2) and k = 1 * 4 + 2 = 6. An
// index out of range leaves the map unchanged.
void fpanode::note_element(int i, const std::int32_t* index) {
    if (elem_rec_.empty() || !owner_) return;
    long long k = 0;
    for (int d = 0; d < owner_->get_ndim(); ++d) {
        const int nel = owner_->get_nel(d);
        const long long off = static_cast<long long>(index[d]) - owner_->get_idx(d);
        if (off < 0 || off >= nel) return;
        k = k * nel + off;
    }
    if (static_cast<unsigned long long>(k) < elem_rec_.size())
        elem_rec_[static_cast<size_t>(k)] = i;
}

double fpanode::eval() {
    const void* r = get_rti();
    return r ? *static_cast<const double*>(r) : _snan_d();
}

void fpanode::values(const std::vector<exptr>& args, std::vector<double>& out) const {
    out.resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) out[i] = args[i]->eval();
}

void fpanode::run_sinit(void* rec, int n, double* v) {
    run_sinit(m_->get_rdata()->counter, rec, n, v);
}

void fpanode::run_sinit(int i, void* rec, int n, double* v) {
    // Only the owning node keeps live flags; a record reached through a source is neither freed
    // nor marked here.
    const bool own = !source_ && static_cast<unsigned>(i) < live_.size();
    if (own && live_[static_cast<size_t>(i)] && sfree_) {
        sfree_(rec);
        live_[static_cast<size_t>(i)] = 0;
    }
    // sinit takes at most three values.
    if (n > 3 || !sinit_.call(rec, n, v)) error("internal error");
    if (own) live_[static_cast<size_t>(i)] = 1;
}

void fpanode::init() {
    void* rec = get_rti();
    if (!rec) return;
    note_element();
    // Without sinit the record stays as salloc zeroed it; the step below still sets the first
    // value.
    if (sinit_) {
        values(init_, arg_values_);
        run_sinit(rec, static_cast<int>(arg_values_.size()), arg_values_.data());
    }
    step();
}

void fpanode::step() {
    void* rec = get_rti();
    if (!rec || !seval_) return;
    values(eval_, arg_values_);
    const int n = static_cast<int>(arg_values_.size());
    // A fixed-arity seval takes at most four values.
    if ((!all_ && n > 4) || !seval_.call(rec, n, arg_values_.data())) error("internal error");
}

// fpbnode

fpbnode::fpbnode(int begin, int end, std::vector<exptr> args)
    : fpanode(begin, end, std::move(args), 1 << 30, sizeof(double), PFE(), PFE(), nullptr) {}

void fpbnode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                    symbol* owner) {
    fpanode::ilink(m, deps, stateful, owner);
    // Links are cleared first, so a relink that finds no source leaves nothing stale.
    sym_ = nullptr;
    src_ = nullptr;
    indices_ = nullptr;
    enode* first = eval_.empty() ? nullptr : eval_[0].get();
    if (auto* ref = dynamic_cast<inode*>(first)) {
        sym_ = ref->getsym();
        if (sym_) {
            src_ = dynamic_cast<const fpanode*>(sym_->get_expr());
            if (auto* x = dynamic_cast<ixnode*>(first)) indices_ = &x->indices();
        }
    }
    pf_ = verify(src_, first);
}

void fpbnode::step() {
    auto* rec = static_cast<double*>(get_rti());
    if (!rec) return;
    if (!sym_ || !src_) error("internal error");
    int k = 0;
    // An array variable named without indices gives k = -1, hence no record and NaN.
    if (sym_->get_ndim() > 0) k = indices_ ? sym_->calc_index(*indices_) : -1;
    const int r = k < 0 ? -1 : src_->record_of(k);
    void* srec = src_->get_rti(r);
    if (!srec) {
        *rec = _snan_d();
        return;
    }
    if (eval_.size() == 2 && pf_.f1) {
        *rec = pf_.f1(srec, eval_[1]->eval());
    } else if (eval_.size() == 3 && pf_.f2) {
        // Separate statements fix the order in which the second and third arguments are evaluated;
        // inside one call expression the language leaves it unspecified.
        const double a = eval_[1]->eval();
        *rec = pf_.f2(srec, a, eval_[2]->eval());
    } else {
        // The argument count has no matching per-step function.
        error("internal error");
    }
}

}  // namespace tolvane
