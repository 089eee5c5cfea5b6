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
    // Any mode other than init_nodes advances the accumulators; aevalr never calls this in
    // values_only mode, so a plain value pass leaves them where they are.
    for (fpnode* n : nodes) {
        if (auto* a = n->accumulator()) {
            if (mode == eval_mode::init_nodes)
                a->init();
            else
                a->step();
        }
    }
}

// True when a list holds an accumulating stateful node.
bool accumulates(const std::vector<fpnode*>& nodes) {
    for (fpnode* n : nodes)
        if (n->accumulator()) return true;
    return false;
}

// Trial mode for the lifetime of the object; left off however the evaluation ends.
class trial_scope {
public:
    // The previous setting is saved and put back by the destructor, so nested scopes restore the
    // outer state, and an exception thrown during evaluation still restores it.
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
    // A parameter takes its stored param as its value; no expression is evaluated and no limits
    // are applied.
    if (is_parameter()) {
        get_sdata()->value = get_sdata()->param;
        return;
    }
    if (ndim_ <= 0) {
        // The nodes get one slot each and their accumulators start before value() is called, since
        // the value may read them.
        fpexpr& f = *sslot_[first];
        for (fpnode* n : f.stateful) {
            n->alloc(1);
            if (auto* a = n->accumulator()) a->init();
        }
        double* v = get_ptr();
        *v = f.value();
        limit(v);
        return;
    }
    // Each array equation's nodes get one slot per element that equation covers, and aeval in
    // init_nodes mode starts the accumulators element by element while it stores the values.
    prepare_array();
    for (size_t e = 0; e < vslot_[first].size(); ++e) {
        int count = get_adeqn(static_cast<int>(e))->count;
        for (fpnode* n : vslot_[first][e].stateful) n->alloc(count);
    }
    aeval(get_ptr(), first, eval_mode::init_nodes);
    limit(get_ptr());
}

// Only the nodes of the second slot (a flow or a next value) are started here; no values are
// stored, which is why aeval gets a null output.
void symbol::init_flow() {
    if (ndim_ <= 0) {
        if (!sslot_[second]) return;
        for (fpnode* n : sslot_[second]->stateful) {
            n->alloc(1);
            if (auto* a = n->accumulator()) a->init();
        }
        return;
    }
    // Second-slot equations are numbered after the first slot's, so with 3 first-slot equations
    // the second slot's equation 1 is equation 4.
    const int first_eqns = static_cast<int>(vslot_[first].size());
    for (size_t e = 0; e < vslot_[second].size(); ++e) {
        int count = get_adeqn(first_eqns + static_cast<int>(e))->count;
        for (fpnode* n : vslot_[second][e].stateful) n->alloc(count);
    }
    aeval(nullptr, second, eval_mode::init_nodes);
}

void symbol::aeval(double* out, slot_t slot, eval_mode mode) {
    rdata* rd = m_->get_rdata();
    // Same numbering rule as in init_flow: e0 is 0 for the first slot and the first slot's
    // equation count for the second.
    const int e0 = slot == first ? 0 : static_cast<int>(vslot_[first].size());
    for (size_t e = 0; e < vslot_[slot].size(); ++e) {
        const vec_eqn& q = vslot_[slot][e];
        const int ei = e0 + static_cast<int>(e);
        for (int k = 0; k < ndim_; ++k) {
            const aedim* d = get_aedim(ei, k);
            // Fixed dimensions (dir 0) set their index once here; ranged ones are set by aevalr as
            // it walks.
            if (d->dir == 0) rd->index[k] = d->lo;
        }
        double* p = nullptr;
        // The equation offset is in bytes and >>3 turns it into doubles, e.g. offset 40 is element
        // 5.
        if (out) p = out + (get_adeqn(ei)->offset >> 3);
        aevalr(q, ei, 0, p, mode);
        // The counter counts the elements evaluated within one equation, so it starts again at 0
        // for the next.
        rd->counter = 0;
    }
}

// Walks the elements that equation ei covers from dimension k inwards. The output pointer moves
// by each ranged dimension's byte step after its inner walk.
void symbol::aevalr(const vec_eqn& q, int ei, int k, double*& out, eval_mode mode) {
    rdata* rd = m_->get_rdata();
    // Every dimension has been fixed or walked, so this is one element: the nodes run before the
    // value is read, since the value may depend on them.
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
    // When no dimension after k is ranged, the innermost walk is one row, and the flat form
    // evaluates it in one call with the same lo, dir, count and step as the loop below.
    if (mode == eval_mode::values_only && out && q.flat.built() && last_range(ei, k)) {
        q.flat.eval_row(k, d->lo, d->dir, n, out, d->step);
        return;
    }
    std::uint32_t i = static_cast<std::uint32_t>(d->lo);
    // The index is unsigned and dir is added as an unsigned value, so a dir of -1 counts down by
    // wrap-around: lo 5, n 3 gives 5, 4, 3.
    for (std::uint32_t c = 0; c < n; ++c, i += static_cast<std::uint32_t>(d->dir)) {
        rd->index[k] = static_cast<std::int32_t>(i);
        aevalr(q, ei, k + 1, out, mode);
        // out is passed by reference, so moves made by inner ranged dimensions carry over and this
        // dimension's step is added on top of them.
        if (out) out = data_layout::step_by(out, d->step);
    }
}

// True when every dimension after k is fixed.
bool symbol::last_range(int e, int k) const {
    for (int j = k + 1; j < ndim_; ++j)
        if (get_aedim(e, j)->dir != 0) return false;
    return true;
}

// Each bound is evaluated once and applied to all get_size elements; isless and isgreater are
// false for NaN, so a NaN value or a NaN bound changes nothing. The upper bound is applied last,
// so it wins when lo exceeds hi.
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

// Gives h times the reservoir's derivative, 0 while no derivative vector is set (as during init_i)
// and a signalling NaN for a non-reservoir or an array read without indices.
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
    // stoff is in bytes, so with stoff 16 and k 2 the entry read is deriv[4].
    return rd->h * rd->deriv[a->stoff / 8 + k];
}

// model

void model::make_flat() {
    // Flat evaluators are built for every expression of both slots before the plans are composed.
    for (auto& sp : syms_) {
        symbol& s = *sp;
        for (int slot = 0; slot < 2; ++slot) {
            if (s.sslot_[slot] && s.sslot_[slot]->expr)
                s.sslot_[slot]->flat.build(s.sslot_[slot]->expr.get(), *this);
            for (symbol::vec_eqn& q : s.vslot_[slot])
                if (q.expr) q.flat.build(q.expr.get(), *this);
        }
    }

    // The plans. A program is opened at the end of a plan as needed; other items are added as
    // they come.
    using kind = plan_item::kind_t;
    // Consecutive compiled items share the trailing statements program; an owned item in between
    // makes the next compiled item open a new one.
    auto program = [this](std::vector<plan_item>& plan) -> eprog& {
        if (plan.empty() || plan.back().kind != kind::statements) {
            plan.emplace_back();
            plan.back().run.begin(*this);
        }
        return plan.back().run;
    };
    auto own = [](std::vector<plan_item>& plan, kind k, symbol* s) {
        plan.emplace_back();
        plan.back().kind = k;
        plan.back().sym = s;
    };
    // Byte offsets of a symbol's current and trial values within the symbol data.
    auto value_at = [](const symbol& s) { return s.offset_ + data_layout::sdata_value; };
    auto trial_at = [](const symbol& s) { return s.offset_ + data_layout::sdata_trial; };
    auto scalar_expr = [](const symbol& s, symbol::slot_t slot) {
        return s.sslot_[slot] ? s.sslot_[slot]->expr.get() : nullptr;
    };

    // cflow: every reservoir's flow, in order.
    auto add_flows = [&](std::vector<plan_item>& plan) {
        for (symbol* s : resv_list_) {
            enode* flow = scalar_expr(*s, symbol::second);
            // Arrays and reservoirs without a flow expression become their own flows item,
            // evaluated by aeval in run_item.
            if (s->ndim_ > 0 || !flow) {
                own(plan, kind::flows, s);
                continue;
            }
            // program(plan) is evaluated before the argument under C++17 sequencing, so
            // plan.back() is the statements item that owns this output.
            program(plan).output(flow, plan.back().outputs++);
        }
    };
    add_flows(cflow_plan_);

    // tflow: the flow list's symbols at the trial state, then the flows there.
    for (symbol* s : flow_list_) {
        enode* value = scalar_expr(*s, symbol::first);
        const bool conv = s->is_conv() && value;
        const bool resv = !s->is_conv() && !s->is_diff() && s->is_resv();
        // Root finders, arrays, difference equations and anything neither a valued converter nor a
        // plain reservoir are handled by tflow_symbol instead.
        if (s->rf_ || s->ndim_ > 0 || !(conv || resv)) {
            own(tflow_plan_, kind::trial_value, s);
            continue;
        }
        eprog& run = program(tflow_plan_);
        if (conv)
            run.store(value, trial_at(*s));
        else
            run.integrate(value_at(*s), trial_at(*s), s->offset_);
        run.limit(s->lower_.get(), s->upper_.get(), trial_at(*s));
    }
    add_flows(tflow_plan_);

    // step: the step list's symbols, then the accumulating nodes of the flows and next values
    // (and of a custom DT's expression), then the flows at the new state.
    for (symbol* s : step_list_) {
        enode* value = scalar_expr(*s, symbol::first);
        // A converter whose value has accumulating nodes stays out of the program, since
        // step_symbol must advance those nodes before the value is read.
        const bool conv = s->is_conv() && value && !accumulates(s->sslot_[symbol::first]->stateful);
        // A difference equation's new value is its trial slot, which step_i fills with
        // eval_next_into_trial before the plan runs.
        const bool diff = !s->is_conv() && s->is_diff();
        const bool resv = !s->is_conv() && !s->is_diff() && s->is_resv();
        if (s->rf_ || s->ndim_ > 0 || !(conv || diff || resv)) {
            own(step_plan_, kind::step_value, s);
            continue;
        }
        eprog& run = program(step_plan_);
        if (conv)
            run.store(value, value_at(*s));
        else if (diff)
            run.copy(trial_at(*s), value_at(*s));
        else
            run.integrate(value_at(*s), value_at(*s), s->offset_);
        run.limit(s->lower_.get(), s->upper_.get(), value_at(*s));
    }
    if (udt_) own(step_plan_, kind::step_nodes, &isym(DT));
    for (symbol* s : flow_nodes_list_) own(step_plan_, kind::step_nodes, s);
    add_flows(step_plan_);

    // Programs are finished only after every item has been added to them.
    for (auto* plan : {&cflow_plan_, &tflow_plan_, &step_plan_})
        for (plan_item& p : *plan)
            if (p.kind == kind::statements) p.run.finish();
    flat_ = true;
}

// Returns out moved past what the item wrote: p.outputs values for a program, get_size for flows,
// nothing for the other kinds.
double* model::run_item(const plan_item& p, double* out) {
    using kind = plan_item::kind_t;
    switch (p.kind) {
    case kind::statements: p.run.run(out); return out + p.outputs;
    case kind::flows:
        p.sym->aeval(out, symbol::second, eval_mode::values_only);
        return out + p.sym->get_size();
    case kind::trial_value: tflow_symbol(*p.sym); break;
    case kind::step_value: step_symbol(*p.sym); break;
    case kind::step_nodes: step_flow_nodes(*p.sym); break;
    }
    return out;
}

int model::init_i() {
    flatten();
    rdata* rd = get_rdata();
    // With h 0 and no derivative vector, NETFLOW gives 0 during initialisation.
    rd->h = 0;
    rd->deriv = nullptr;
    rd->counter = 0;
    trial_scope off(trial_, false);
    for (symbol* s : init_list_) {
        if (s->rf_) {
            // A root finder starts its own state and is then solved at once.
            s->rf_->init();
            s->rf_->find_root();
        } else {
            s->init();
        }
    }
    // State offsets are handed out in syms_ order and counted in a long long, so the limit test
    // sees the sum before it is cast: scalar, array of 3, scalar get stoff 0, 8 and 32, and
    // nstate_ becomes 5.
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
    flatten();
    run_plan(cflow_plan_, out);
}

const double* model::copy_deriv(const double* in) {
    // The copy is resized if nstate_ has changed since init_i; memcpy is skipped for an empty
    // state.
    if (deriv_copy_.size() != static_cast<size_t>(nstate_))
        deriv_copy_.assign(static_cast<size_t>(nstate_), 0.0);
    if (nstate_ > 0)
        std::memcpy(deriv_copy_.data(), in, sizeof(double) * static_cast<size_t>(nstate_));
    return deriv_copy_.data();
}

void model::eval_next_into_trial(symbol& s) {
    // With trial mode off the next value is computed from current values, and it is stored in the
    // trial slot.
    trial_scope off(trial_, false);
    if (s.ndim_ > 0)
        s.aeval(s.trial_ptr(), symbol::second, eval_mode::values_only);
    else
        *s.trial_ptr() = s.sslot_[symbol::second]->value();
}

void model::integrate(const symbol& s, double* target) const {
    const double h = get_rdata()->h;
    const double* d = get_rdata()->deriv;
    const int n = s.get_size();
    const int at = (s.ndim_ > 0 ? s.get_adata()->stoff : s.get_sdata()->stoff) / 8;
    const double* v = s.value_ptr();
    // Euler update of one symbol: with h 0.5, value 10 and derivative 4, the target gets 12.
    for (int i = 0; i < n; ++i) target[i] = v[i] + h * d[at + i];
}

void model::tflow_symbol(symbol& s) {
    if (s.rf_) {
        s.rf_->find_root();
        return;
    }
    if (s.is_conv()) {
        if (s.ndim_ > 0)
            s.aeval(s.trial_ptr(), symbol::first, eval_mode::values_only);
        else
            *s.trial_ptr() = s.sslot_[symbol::first]->value();
    } else if (s.is_diff()) {
        eval_next_into_trial(s);
    } else if (s.is_resv()) {
        integrate(s, s.trial_ptr());
    } else {
        // Symbols of any other kind must not reach a tflow plan.
        throw xerr("internal error");
    }
    // Limits clamp the trial values, not the current ones.
    s.limit(s.trial_ptr());
}

void model::tflow_i(double h, const double* in, double* out) {
    flatten();
    rdata* rd = get_rdata();
    const double* d = stable_deriv(in);
    // h and the derivative are set before trial mode is turned on, so every item in the plan sees
    // them.
    rd->deriv = const_cast<double*>(d);
    rd->h = h;
    trial_scope on(trial_, true);
    run_plan(tflow_plan_, out);
}

void model::step_flow_nodes(symbol& s) {
    // Only the accumulators of the second slot advance; no value is stored.
    if (s.ndim_ > 0)
        s.aeval(nullptr, symbol::second, eval_mode::step_nodes);
    else if (s.sslot_[symbol::second])
        run_nodes(s.sslot_[symbol::second]->stateful, eval_mode::step_nodes);
}

void model::step_symbol(symbol& s) {
    if (s.rf_) {
        s.rf_->find_root();
        return;
    }
    if (s.is_conv()) {
        if (s.ndim_ > 0) {
            s.aeval(s.value_ptr(), symbol::first, eval_mode::step_nodes);
        } else {
            symbol::fpexpr& f = *s.sslot_[symbol::first];
            // The nodes advance before the value is read, so the new value sees their stepped
            // state.
            run_nodes(f.stateful, eval_mode::step_nodes);
            *s.value_ptr() = f.value();
        }
    } else if (s.is_diff()) {
        const int n = s.get_size();
        // Copies the next value that eval_next_into_trial left in the trial slot.
        std::memcpy(s.value_ptr(), s.trial_ptr(), sizeof(double) * static_cast<size_t>(n));
    } else if (s.is_resv()) {
        integrate(s, s.value_ptr());
    } else {
        throw xerr("internal error");
    }
    s.limit(s.value_ptr());
}

bool model::step_i(double h, const double* deriv, double* k1) {
    flatten();
    rdata* rd = get_rdata();
    trial_scope off(trial_, false);
    const double* d = stable_deriv(deriv);
    rd->deriv = const_cast<double*>(d);
    rd->h = h;

    symbol& dt = isym(DT);
    fnode_cond* custom = udt_ ? dt.sslot_[symbol::second]->expr->getcond() : nullptr;
    // When the custom DT's condition evaluates to 0, DT takes the third argument and the step is
    // refused before any value changes.
    if (custom && custom->getarg1()->eval() == 0) {
        *dt.value_ptr() = custom->getarg3()->eval();
        return false;
    }

    // Every next value is computed from the current values before any is taken.
    for (symbol* s : diff_list_) eval_next_into_trial(*s);

    // The new values; the accumulating nodes of flows and next values advance once per accepted
    // step (so do those of a custom DT's expression); then the flows at the new state.
    run_plan(step_plan_, k1);
    // After an accepted step, DT takes the second argument.
    if (custom) *dt.value_ptr() = custom->getarg2()->eval();
    return true;
}

bool model::checkstop() {
    // A stop is reported when xstop_ is set and an fpex reports any(); otherwise the notify
    // callback decides, and without one the run goes on.
    if (xstop_) {
        fpex f;
        if (f.any()) return true;
    }
    if (notify_) return (*notify_)();
    return false;
}

}  // namespace tolvane
