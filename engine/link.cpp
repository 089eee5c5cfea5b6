// Dependency linking and evaluation order.
//
// One depth-first pass per symbol links its expression trees to the symbols they name and derives
// what a run needs: the init list (order of initialisation), the step list (order of recomputation
// after each step), the flow list (what the flows need at a trial state), which symbols are
// constant, parameters or variables, and which symbols are solved together with a root finder
// (its group). A symbol is appended to a list only after everything it depends on, so each list is
// in dependency order.
#include <algorithm>

#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

[[noreturn]] void fail(const symbol& s, const char* text) {
    throw xerr_parse(text, s.get_pos(), s.get_len());
}

}  // namespace

void model::check_defined(symbol& s) {
    int k = s.flags_ & symbol::f_kinds;
    if (k & symbol::f_conv) return;
    if (k & (symbol::f_resv | symbol::f_diff)) {
        if (!(k & symbol::f_init)) fail(s, "Symbol's initializer equation is missing");
        return;
    }
    if (k & (symbol::f_rooti | symbol::f_roots)) {
        if (!(k & symbol::f_guess)) fail(s, "Root finder's initial GUESS is missing");
        return;
    }
    if (k & symbol::f_init) fail(s, "Symbol's integrator or next equation is missing");
    if (k & symbol::f_guess) fail(s, "Root finder's ROOTI/ROOTS equation is missing");
    fail(s, "Symbol has no defining equation");
}

// Marks s constant, parameter and variable as its first slot and limits allow.
void model::classify(symbol& s, const std::vector<symbol*>& deps) {
    if (s.is_rooti()) {
        s.flags_ |= symbol::f_const;
    } else if (s.flags_ & (symbol::f_conv | symbol::f_resv | symbol::f_diff)) {
        std::vector<symbol*> refs;
        bool varies = false;
        bool stateful = false;
        if (s.ndim_ > 0) {
            for (symbol::vec_eqn& q : s.vslot_[symbol::first]) {
                if (q.expr->slink(refs)) varies = true;
                if (!q.stateful.empty()) stateful = true;
            }
        } else if (s.sslot_[symbol::first]) {
            if (s.sslot_[symbol::first]->expr->slink(refs)) varies = true;
            if (!s.sslot_[symbol::first]->stateful.empty()) stateful = true;
        }
        if (s.lower_ && s.lower_->slink(refs)) varies = true;
        if (s.upper_ && s.upper_->slink(refs)) varies = true;
        for (symbol* r : refs) {
            if (!r->is_const() && ((r->flags_ & symbol::f_linked) || r->is_roots())) varies = true;
        }
        if (s.is_conv() && !varies) s.flags_ |= symbol::f_const;
        if (s.ndim_ == 0 && !varies && deps.empty() && !s.lower_ && !s.upper_ && !stateful)
            s.flags_ |= symbol::f_param;
    }
    if (!(s.is_conv() && s.is_parameter())) s.flags_ |= symbol::f_var;
}

int model::link_init(symbol& s, symbol* chain) {
    if (s.flags_ & symbol::f_linked) {
        if (!s.group_) return -1;
        return link_init(*s.group_, chain);
    }
    if (s.flags_ & symbol::f_linking) {
        if (s.is_root()) {
            int n = 0;
            for (symbol* c = chain; c; c = c->group_, ++n)
                if (c == &s) return n;
            fail(s, "root finder initializer is circularly defined");
        }
        if (chain == s.group_) fail(s, "symbol is circularly defined");
        // Reached from inside a root finder's residual: linked again under that chain.
    }

    check_defined(s);

    // Link the trees, collecting the dependencies. A state's derivative or next value is not
    // needed to compute the state, so the second slot of a reservoir or difference equation adds
    // no ordering constraint. Stateful-node lists are rebuilt, as a symbol may be linked twice.
    std::vector<symbol*> deps;
    const bool state = s.flags_ & (symbol::f_resv | symbol::f_diff);
    for (int slot = 0; slot < 2; ++slot) {
        if (slot == symbol::second && !state) break;
        const bool own = slot == symbol::first;
        if (s.ndim_ > 0) {
            for (symbol::vec_eqn& q : s.vslot_[slot]) {
                for (equation::Dim& d : q.dims) {
                    d.lo->ilink(this, &deps, nullptr, &s);
                    if (d.hi) d.hi->ilink(this, &deps, nullptr, &s);
                }
                q.stateful.clear();
                q.expr->ilink(this, own ? &deps : nullptr, &q.stateful, own ? &s : nullptr);
            }
        } else if (s.sslot_[slot]) {
            symbol::fpexpr& f = *s.sslot_[slot];
            f.stateful.clear();
            f.expr->ilink(this, own ? &deps : nullptr, &f.stateful, own ? &s : nullptr);
        }
    }
    if (s.lower_) s.lower_->ilink(this, &deps, nullptr, &s);
    if (s.upper_) s.upper_->ilink(this, &deps, nullptr, &s);

    s.flags_ |= symbol::f_linking;
    s.group_ = chain;

    int result = -1;
    if (s.is_root()) {
        if (s.ndim_ > 0) fail(s, "non-scalar root finders not supported");
        if (!s.lower_ || !s.upper_) fail(s, "root finder requires lower and upper limits");
        // The guess and the limits must be computable without the root finder.
        for (symbol* d : deps) link_init(*d, nullptr);
        std::vector<symbol*> resid;
        symbol::fpexpr& r = *s.sslot_[symbol::second];
        r.stateful.clear();
        r.expr->ilink(this, &resid, &r.stateful, &s);
        int deepest = -1;
        for (symbol* d : resid) deepest = std::max(deepest, link_init(*d, &s));
        if (deepest < 0) fail(s, "root finder doesn't depend on itself");
        result = deepest - 1;
    } else {
        for (symbol* d : deps) result = std::max(result, link_init(*d, chain));
        if (s.flags_ & symbol::f_linked) return result;
    }

    classify(s, deps);
    s.flags_ = (s.flags_ & ~symbol::f_linking) | symbol::f_linked;

    if (result < 0) {
        s.group_ = nullptr;
        init_list_.push_back(&s);
    } else {
        symbol* g = chain;
        for (int i = 0; i < result; ++i) g = g->group_;
        if (g->is_roots() && !(s.is_conv() || s.is_roots()))
            fail(*g, "invalid use of step root finder");
        if (g->is_rooti() && s.is_roots()) fail(s, "invalid use of step root finder");
        for (symbol* m : s.members_) {
            m->group_ = g;
            g->members_.push_back(m);
        }
        s.members_.clear();
        s.group_ = g;
        g->members_.push_back(&s);
    }

    if (!s.is_constudt() && (!s.group_ || s.group_->is_rooti())) step_list_.push_back(&s);
    return result;
}

void model::link_flow(symbol& s) {
    if ((s.flags_ & symbol::f_inflow) || s.is_constudt()) return;
    if (s.group_ && s.group_->is_roots()) {
        link_flow_roots(*s.group_);
        return;
    }
    if (s.is_roots()) {
        link_flow_roots(s);
        return;
    }
    s.flags_ |= symbol::f_inflow;
    std::vector<symbol*> refs;
    if (s.is_conv()) {
        for (int e = 0; e < s.slot_size(symbol::first); ++e)
            s.slot_expr(symbol::first, e)->slink(refs);
    }
    if (s.lower_) s.lower_->slink(refs);
    if (s.upper_) s.upper_->slink(refs);
    for (symbol* r : refs) link_flow(*r);
    flow_list_.push_back(&s);
}

void model::link_flow_roots(symbol& r) {
    if (r.flags_ & symbol::f_inflow) return;
    std::vector<symbol*> refs;
    auto collect = [&refs](symbol& m) {
        m.flags_ |= symbol::f_inflow;
        symbol::slot_t slot = m.is_conv() ? symbol::first : symbol::second;
        for (int e = 0; e < m.slot_size(slot); ++e) m.slot_expr(slot, e)->slink(refs);
        if (m.lower_) m.lower_->slink(refs);
        if (m.upper_) m.upper_->slink(refs);
    };
    collect(r);
    for (symbol* m : r.members_) collect(*m);
    for (symbol* x : refs)
        if (x != &r && x->group_ != &r) link_flow(*x);
    flow_list_.push_back(&r);
}

}  // namespace tolvane
