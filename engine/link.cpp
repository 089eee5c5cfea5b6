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

// One symbol being linked by link_init: what it waits for and what it has found so far. The
// linking walks chains of equations as deep as the model is long, so it keeps its own stack rather
// than recursing.
struct model::link_frame {
    enum stage_t { deps, guess_deps, residual };
    symbol* s;
    symbol* chain;
    stage_t stage;
    std::vector<symbol*> list;   // the symbols to link next: dependencies or the residual's
    std::vector<symbol*> guess;  // a root finder's own dependencies while its residual's are linked
    size_t next = 0;
    int result = -1;  // the deepest root-finder level reached so far
};

// The start of link_init(s, chain): either the answer at once (resolved is set) or a new frame
// on the stack, with s's trees linked and s marked as being linked.
int model::link_begin(symbol* s, symbol* chain, std::vector<link_frame>& stack, bool& resolved) {
    // A reference into a group counts as a reference to the group's root finder.
    while (s->flags_ & symbol::f_linked) {
        if (!s->group_) {
            resolved = true;
            return -1;
        }
        s = s->group_;
    }
    if (s->flags_ & symbol::f_linking) {
        if (s->is_root()) {
            int n = 0;
            for (symbol* c = chain; c; c = c->group_, ++n)
                if (c == s) {
                    resolved = true;
                    return n;
                }
            fail(*s, "root finder initializer is circularly defined");
        }
        if (chain == s->group_) fail(*s, "symbol is circularly defined");
        // Reached from inside a root finder's residual: linked again under that chain.
    }

    check_defined(*s);

    // Link the trees, collecting the dependencies. A state's derivative or next value is not
    // needed to compute the state, so the second slot of a reservoir or difference equation adds
    // no ordering constraint. Stateful-node lists are rebuilt, as a symbol may be linked twice.
    std::vector<symbol*> deps;
    const bool state = s->flags_ & (symbol::f_resv | symbol::f_diff);
    for (int slot = 0; slot < 2; ++slot) {
        if (slot == symbol::second && !state) break;
        const bool own = slot == symbol::first;
        if (s->ndim_ > 0) {
            for (symbol::vec_eqn& q : s->vslot_[slot]) {
                for (equation::Dim& d : q.dims) {
                    d.lo->ilink(this, &deps, nullptr, s);
                    if (d.hi) d.hi->ilink(this, &deps, nullptr, s);
                }
                q.stateful.clear();
                q.expr->ilink(this, own ? &deps : nullptr, &q.stateful, own ? s : nullptr);
            }
        } else if (s->sslot_[slot]) {
            symbol::fpexpr& f = *s->sslot_[slot];
            f.stateful.clear();
            f.expr->ilink(this, own ? &deps : nullptr, &f.stateful, own ? s : nullptr);
        }
    }
    if (s->lower_) s->lower_->ilink(this, &deps, nullptr, s);
    if (s->upper_) s->upper_->ilink(this, &deps, nullptr, s);

    s->flags_ |= symbol::f_linking;
    s->group_ = chain;

    link_frame f{s, chain, link_frame::deps, std::move(deps), {}};
    if (s->is_root()) {
        if (s->ndim_ > 0) fail(*s, "non-scalar root finders not supported");
        if (!s->lower_ || !s->upper_) fail(*s, "root finder requires lower and upper limits");
        // The guess and the limits must be computable without the root finder.
        f.stage = link_frame::guess_deps;
    }
    stack.push_back(std::move(f));
    resolved = false;
    return 0;
}

// The end of link_init for the frame on top: classification, placement in a group or the init
// list, and the step list. Returns the frame's result.
int model::link_end(link_frame& f) {
    symbol& s = *f.s;
    const int result = f.result;
    classify(s, f.list);
    s.flags_ = (s.flags_ & ~symbol::f_linking) | symbol::f_linked;

    if (result < 0) {
        s.group_ = nullptr;
        init_list_.push_back(&s);
    } else {
        symbol* g = f.chain;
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

int model::link_init(symbol& top, symbol* top_chain) {
    std::vector<link_frame> stack;
    bool resolved = false;
    int answer = link_begin(&top, top_chain, stack, resolved);
    if (resolved) return answer;
    // answer carries each finished link_init's result to the frame that asked for it.
    bool returned = false;
    while (!stack.empty()) {
        link_frame& f = stack.back();
        if (returned) {
            returned = false;
            // A root finder's own dependencies are linked for their side effects only.
            if (f.stage != link_frame::guess_deps) f.result = std::max(f.result, answer);
        }
        if (f.next < f.list.size()) {
            symbol* d = f.list[f.next++];
            symbol* chain = f.stage == link_frame::guess_deps ? nullptr
                            : f.stage == link_frame::residual ? f.s
                                                              : f.chain;
            answer = link_begin(d, chain, stack, resolved);
            if (resolved) returned = true;
            continue;
        }
        if (f.stage == link_frame::guess_deps) {
            // Then the residual, whose dependencies are linked with s as their chain.
            symbol& s = *f.s;
            std::vector<symbol*> resid;
            symbol::fpexpr& r = *s.sslot_[symbol::second];
            r.stateful.clear();
            r.expr->ilink(this, &resid, &r.stateful, &s);
            f.stage = link_frame::residual;
            f.guess = std::move(f.list);
            f.list = std::move(resid);
            f.next = 0;
            continue;
        }
        if (f.stage == link_frame::residual) {
            if (f.result < 0) fail(*f.s, "root finder doesn't depend on itself");
            f.result -= 1;
            f.list = std::move(f.guess);
        } else if (f.s->flags_ & symbol::f_linked) {
            // Linked meanwhile through a re-linking under another chain.
            answer = f.result;
            stack.pop_back();
            returned = true;
            continue;
        }
        answer = link_end(f);
        stack.pop_back();
        returned = true;
    }
    return answer;
}

// The symbols a flow-list entry needs before it: those of a converter's equations (every equation
// of an array) and of the limits; for a step root finder's group, those of each member's residual
// or equation and limits that lie outside the group. Marks what it collects as placed.
void model::flow_needs(symbol& s, std::vector<symbol*>& refs) {
    if (s.group_ && s.group_->is_roots()) {
        flow_needs_roots(*s.group_, refs);
        return;
    }
    if (s.is_roots()) {
        flow_needs_roots(s, refs);
        return;
    }
    s.flags_ |= symbol::f_inflow;
    if (s.is_conv()) {
        for (int e = 0; e < s.slot_size(symbol::first); ++e)
            s.slot_expr(symbol::first, e)->slink(refs);
    }
    if (s.lower_) s.lower_->slink(refs);
    if (s.upper_) s.upper_->slink(refs);
}

void model::flow_needs_roots(symbol& r, std::vector<symbol*>& refs) {
    std::vector<symbol*> all;
    auto collect = [&all](symbol& m) {
        m.flags_ |= symbol::f_inflow;
        symbol::slot_t slot = m.is_conv() ? symbol::first : symbol::second;
        for (int e = 0; e < m.slot_size(slot); ++e) m.slot_expr(slot, e)->slink(all);
        if (m.lower_) m.lower_->slink(all);
        if (m.upper_) m.upper_->slink(all);
    };
    collect(r);
    for (symbol* m : r.members_) collect(*m);
    for (symbol* x : all)
        if (x != &r && x->group_ != &r) refs.push_back(x);
}

// Places s in the flow list after everything it needs, depth first, with a stack of its own: the
// chains of converters that flows depend on are as deep as the model is long.
void model::link_flow(symbol& top) {
    struct frame {
        symbol* entry;  // what is appended once its needs are placed
        std::vector<symbol*> refs;
        size_t next = 0;
    };
    // The entry that s stands for, or null when it needs no place.
    auto entry_of = [](symbol& s) -> symbol* {
        if ((s.flags_ & symbol::f_inflow) || s.is_constudt()) return nullptr;
        if (s.group_ && s.group_->is_roots()) return s.group_;
        return &s;
    };
    std::vector<frame> stack;
    auto open = [&](symbol& s) {
        symbol* e = entry_of(s);
        if (!e || (e->flags_ & symbol::f_inflow)) return;
        frame f{e, {}};
        flow_needs(*e, f.refs);
        stack.push_back(std::move(f));
    };
    open(top);
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next < f.refs.size()) {
            open(*f.refs[f.next++]);
            continue;
        }
        flow_list_.push_back(f.entry);
        stack.pop_back();
    }
}

// The trial flows with h = 0 at the current state give back the current flows bit for bit, and
// each flow is a function of the state values alone, when adding zero leaves every state value as
// it is and: nothing in the flow list is a difference equation (its trial value is its next one),
// a root finder (solved afresh) or a limited value (its limits may read what has changed since it
// was limited); no flow reads the step size or the derivative vector; no equation evaluated there
// holds stateful nodes, nodes that change by themselves or calls of plug-in functions (which may
// keep state of their own); and no array converter there reads its own elements (an element not
// yet computed holds what the last evaluation left).
bool model::find_reproducible_flows() const {
    if (uses_netflow_ || plugin_calls_) return false;
    std::vector<symbol*> refs;
    // The equations of a slot; a converter's must not read the converter.
    auto plain = [&refs](const symbol& s, symbol::slot_t slot) {
        auto one = [&refs, &s](const symbol::fpexpr& f) {
            refs.clear();
            if (!f.stateful.empty() || f.expr->slink(refs)) return false;
            return !s.is_conv() || std::find(refs.begin(), refs.end(), &s) == refs.end();
        };
        if (s.ndim_ > 0) return std::all_of(s.vslot_[slot].begin(), s.vslot_[slot].end(), one);
        return !s.sslot_[slot] || one(*s.sslot_[slot]);
    };
    for (const symbol* s : flow_list_) {
        if (s->is_root() || s->is_diff() || s->lower_ || s->upper_) return false;
        if (s->is_conv() && !plain(*s, symbol::first)) return false;
    }
    for (const symbol* s : resv_list_)
        if (!plain(*s, symbol::second)) return false;
    return true;
}

}  // namespace tolvane
