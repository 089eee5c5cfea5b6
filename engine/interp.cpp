// The interpreted entry points (init, cflow, tflow, step), the per-symbol evaluation of arrays,
// limits and NETFLOW, and the stop test polled during runs.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/fpex.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

using eval_mode = symbol::eval_mode;

// Starts or advances the accumulating stateful nodes of a list.
void run_nodes(const std::vector<fpnode*>& nodes, eval_mode mode) {
    for (fpnode* n : nodes) {
        if (auto* a = dynamic_cast<fpaccum*>(n)) {
            if (mode == eval_mode::init_nodes)
                a->init();
            else
                a->step();
        }
    }
}

// p moved by a signed number of bytes. The walk's pointer may step past the storage after the last
// element, where pointer arithmetic is undefined, so the address is computed as an integer.
double* step_by(double* p, std::int32_t bytes) {
    return reinterpret_cast<double*>(
        reinterpret_cast<std::uintptr_t>(p) +
        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(bytes)));
}

// Trial mode for the lifetime of the object; left off however the evaluation ends.
class trial_scope {
public:
    trial_scope(bool& flag, bool on) : flag_(flag), old_(flag) { flag_ = on; }
    ~trial_scope() { flag_ = old_; }
    trial_scope(const trial_scope&) = delete;
    trial_scope& operator=(const trial_scope&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace

// symbol

void symbol::init() {
    if (is_parameter()) {
        get_sdata()->value = get_sdata()->param;
        return;
    }
    if (ndim_ <= 0) {
        fpexpr& f = *sslot_[first];
        for (fpnode* n : f.stateful) {
            n->alloc(1);
            if (auto* a = dynamic_cast<fpaccum*>(n)) a->init();
        }
        double* v = get_ptr();
        *v = f.value();
        limit(v);
        return;
    }
    prepare_array();
    for (size_t e = 0; e < vslot_[first].size(); ++e) {
        int count = get_adeqn(static_cast<int>(e))->count;
        for (fpnode* n : vslot_[first][e].stateful) n->alloc(count);
    }
    aeval(get_ptr(), first, eval_mode::init_nodes);
    limit(get_ptr());
}

void symbol::init_flow() {
    if (ndim_ <= 0) {
        if (!sslot_[second]) return;
        for (fpnode* n : sslot_[second]->stateful) {
            n->alloc(1);
            if (auto* a = dynamic_cast<fpaccum*>(n)) a->init();
        }
        return;
    }
    const int first_eqns = static_cast<int>(vslot_[first].size());
    for (size_t e = 0; e < vslot_[second].size(); ++e) {
        int count = get_adeqn(first_eqns + static_cast<int>(e))->count;
        for (fpnode* n : vslot_[second][e].stateful) n->alloc(count);
    }
    aeval(nullptr, second, eval_mode::init_nodes);
}

void symbol::aeval(double* out, slot_t slot, eval_mode mode) {
    rdata* rd = m_->get_rdata();
    const int e0 = slot == first ? 0 : static_cast<int>(vslot_[first].size());
    for (size_t e = 0; e < vslot_[slot].size(); ++e) {
        const vec_eqn& q = vslot_[slot][e];
        const int ei = e0 + static_cast<int>(e);
        for (int k = 0; k < ndim_; ++k) {
            const aedim* d = get_aedim(ei, k);
            if (d->dir == 0) rd->index[k] = d->lo;
        }
        double* p = nullptr;
        if (out) p = out + (get_adeqn(ei)->offset >> 3);
        aevalr(q, ei, 0, p, mode);
        rd->counter = 0;
    }
}

// Walks the elements that equation ei covers from dimension k inwards. The output pointer moves
// by each ranged dimension's byte step after its inner walk.
void symbol::aevalr(const vec_eqn& q, int ei, int k, double*& out, eval_mode mode) {
    rdata* rd = m_->get_rdata();
    if (k == ndim_) {
        if (mode != eval_mode::values_only) run_nodes(q.stateful, mode);
        if (out) *out = q.value();
        ++rd->counter;
        return;
    }
    const aedim* d = get_aedim(ei, k);
    if (d->dir == 0) {
        aevalr(q, ei, k + 1, out, mode);
        return;
    }
    // The index runs from lo towards the exclusive hi.
    const std::uint32_t n = data_layout::range_length(*d);
    std::uint32_t i = static_cast<std::uint32_t>(d->lo);
    for (std::uint32_t c = 0; c < n; ++c, i += static_cast<std::uint32_t>(d->dir)) {
        rd->index[k] = static_cast<std::int32_t>(i);
        aevalr(q, ei, k + 1, out, mode);
        if (out) out = step_by(out, d->step);
    }
}

void symbol::limit(double* v) {
    if (!lower_ && !upper_) return;
    const int n = get_size();
    if (lower_) {
        const double lo = lower_->eval();
        for (int i = 0; i < n; ++i)
            if (std::isless(v[i], lo)) v[i] = lo;
    }
    if (upper_) {
        const double hi = upper_->eval();
        for (int i = 0; i < n; ++i)
            if (std::isgreater(v[i], hi)) v[i] = hi;
    }
}

double symbol::netflow(const std::vector<exptr>* indices) const {
    const rdata* rd = m_->get_rdata();
    if (!rd->deriv) return 0;
    if (!is_resv()) return _snan_d();
    if (ndim_ <= 0) return rd->h * rd->deriv[get_sdata()->stoff / 8];
    if (!indices) return _snan_d();
    const int k = calc_index(*indices);
    const adata* a = get_adata();
    // Unsigned, so that a negative element never reads before the vector.
    if (static_cast<unsigned>(k) >= static_cast<unsigned>(a->bytes / 8)) return _snan_d();
    return rd->h * rd->deriv[a->stoff / 8 + k];
}

// model

void model::flatten() {
    if (flat_) return;
    for (auto& sp : syms_) {
        symbol& s = *sp;
        for (int slot = 0; slot < 2; ++slot) {
            if (s.sslot_[slot] && s.sslot_[slot]->expr)
                s.sslot_[slot]->flat.build(s.sslot_[slot]->expr.get(), *this);
            for (symbol::vec_eqn& q : s.vslot_[slot])
                if (q.expr) q.flat.build(q.expr.get(), *this);
        }
    }
    flat_ = true;
}

int model::init_i() {
    flatten();
    rdata* rd = get_rdata();
    rd->h = 0;
    rd->deriv = nullptr;
    rd->counter = 0;
    trial_scope off(trial_, false);
    for (symbol* s : init_list_) {
        if (s->rf_) {
            s->rf_->init();
            s->rf_->find_root();
        } else {
            s->init();
        }
    }
    long long bytes = 0;
    for (auto& sp : syms_) {
        symbol& s = *sp;
        if (s.is_resv() || s.is_diff()) s.init_flow();
        if (s.is_resv()) {
            if (s.ndim_ > 0) {
                s.get_adata()->stoff = static_cast<std::int32_t>(bytes);
                bytes += s.get_adata()->bytes;
            } else {
                s.get_sdata()->stoff = static_cast<std::int32_t>(bytes);
                bytes += 8;
            }
            if (bytes > data_layout::max_state_bytes) throw xerr("too many array elements");
        }
    }
    nstate_ = static_cast<int>(bytes / 8);
    // The copy of the derivative serves NETFLOW only.
    deriv_copy_.assign(uses_netflow_ ? static_cast<size_t>(nstate_) : 0, 0.0);
    return nstate_;
}

void model::cflow_i(double* out) {
    for (symbol* sp : resv_list_) {
        symbol& s = *sp;
        if (s.ndim_ > 0) {
            s.aeval(out, symbol::second, eval_mode::values_only);
            out += s.get_size();
        } else {
            *out++ = s.sslot_[symbol::second]->value();
        }
    }
}

const double* model::copy_deriv(const double* in) {
    if (deriv_copy_.size() != static_cast<size_t>(nstate_))
        deriv_copy_.assign(static_cast<size_t>(nstate_), 0.0);
    if (nstate_ > 0)
        std::memcpy(deriv_copy_.data(), in, sizeof(double) * static_cast<size_t>(nstate_));
    return deriv_copy_.data();
}

void model::eval_next_into_trial(symbol& s) {
    trial_scope off(trial_, false);
    if (s.ndim_ > 0)
        s.aeval(s.trial_ptr(), symbol::second, eval_mode::values_only);
    else
        *s.trial_ptr() = s.sslot_[symbol::second]->value();
}

void model::tflow_i(double h, const double* in, double* out) {
    rdata* rd = get_rdata();
    const double* d = stable_deriv(in);
    rd->deriv = const_cast<double*>(d);
    rd->h = h;
    trial_scope on(trial_, true);
    for (symbol* s : flow_list_) {
        if (s->rf_) {
            s->rf_->find_root();
            continue;
        }
        if (s->is_conv()) {
            if (s->ndim_ > 0)
                s->aeval(s->trial_ptr(), symbol::first, eval_mode::values_only);
            else
                *s->trial_ptr() = s->sslot_[symbol::first]->value();
        } else if (s->is_diff()) {
            eval_next_into_trial(*s);
        } else if (s->is_resv()) {
            const int n = s->get_size();
            const int at = (s->ndim_ > 0 ? s->get_adata()->stoff : s->get_sdata()->stoff) / 8;
            const double* v = s->value_ptr();
            double* t = s->trial_ptr();
            for (int i = 0; i < n; ++i) t[i] = v[i] + h * d[at + i];
        } else {
            throw xerr("internal error");
        }
        s->limit(s->trial_ptr());
    }
    cflow_i(out);
}

void model::step_flow_nodes(symbol& s) {
    if (s.ndim_ > 0)
        s.aeval(nullptr, symbol::second, eval_mode::step_nodes);
    else if (s.sslot_[symbol::second])
        run_nodes(s.sslot_[symbol::second]->stateful, eval_mode::step_nodes);
}

bool model::step_i(double h, const double* deriv, double* k1) {
    rdata* rd = get_rdata();
    trial_scope off(trial_, false);
    const double* d = stable_deriv(deriv);
    rd->deriv = const_cast<double*>(d);
    rd->h = h;

    symbol& dt = isym(DT);
    fnode_cond* custom = udt_ ? dt.sslot_[symbol::second]->expr->getcond() : nullptr;
    if (custom && custom->getarg1()->eval() == 0) {
        *dt.value_ptr() = custom->getarg3()->eval();
        return false;
    }

    // Every next value is computed from the current values before any is taken.
    for (symbol* s : diff_list_) eval_next_into_trial(*s);

    for (symbol* s : step_list_) {
        if (s->rf_) {
            s->rf_->find_root();
            continue;
        }
        if (s->is_conv()) {
            if (s->ndim_ > 0) {
                s->aeval(s->value_ptr(), symbol::first, eval_mode::step_nodes);
            } else {
                symbol::fpexpr& f = *s->sslot_[symbol::first];
                run_nodes(f.stateful, eval_mode::step_nodes);
                *s->value_ptr() = f.value();
            }
        } else if (s->is_diff()) {
            const int n = s->get_size();
            std::memcpy(s->value_ptr(), s->trial_ptr(), sizeof(double) * static_cast<size_t>(n));
        } else if (s->is_resv()) {
            const int n = s->get_size();
            const int at = (s->ndim_ > 0 ? s->get_adata()->stoff : s->get_sdata()->stoff) / 8;
            double* v = s->value_ptr();
            for (int i = 0; i < n; ++i) v[i] = v[i] + h * d[at + i];
        } else {
            throw xerr("internal error");
        }
        s->limit(s->value_ptr());
    }

    // The accumulating nodes of flows and next values advance once per accepted step; so do those
    // of a custom DT's expression.
    if (custom) step_flow_nodes(dt);
    for (symbol* s : flow_nodes_list_) step_flow_nodes(*s);

    cflow_i(k1);
    if (custom) *dt.value_ptr() = custom->getarg2()->eval();
    return true;
}

bool model::checkstop() {
    if (xstop_) {
        fpex f;
        if (f.any()) return true;
    }
    if (notify_) return (*notify_)();
    return false;
}

}  // namespace tolvane
