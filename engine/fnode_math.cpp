/*
 * Interprets the stateless built-in nodes and makes them from their descriptors. pulse, step and
 * squarepulse each own a private TIME reference, which ilink links after the node's own arguments
 * and slink reports alongside them. pulse, stepsize and netflow keep the model or reservoir found
 * in ilink, and their eval raises the context error when that was never set.
 */
#include "engine/fnode_math.h"

#include <cmath>

#include "engine/model.h"
#include "engine/numeric.h"

namespace tolvane {

// args_[0] is read without a size check, so the node needs at least one argument. For min(3, NaN,
// 1) the NaN is passed over and the result is 1.
double fnode_min::eval() {
    double v = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) {
        double x = args_[i]->eval();
        if (std::isless(x, v)) v = x;
    }
    return v;
}

double fnode_max::eval() {
    double v = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) {
        double x = args_[i]->eval();
        if (std::isgreater(x, v)) v = x;
    }
    return v;
}

// Adds from left to right, so rounding follows the argument order.
double fnode_sum::eval() {
    double s = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) s += args_[i]->eval();
    return s;
}

double fnode_mean::eval() {
    double s = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) s += args_[i]->eval();
    return args_.size() == 1 ? s : s / static_cast<double>(args_.size());
}

// The result is exact and takes the sign of x: fmod(-7, 3) is -1.
double fnode_mod::fn(double x, double y) { return std::fmod(x, y); }

double fnode_pi::eval() { return _pi(); }

namespace {

// A reference to TIME, made by the node itself (no text).
exptr time_ref() { return std::make_unique<isnode>(model::TIME); }

// Links a node's TIME reference after its arguments; without a model the built-in has no TIME.
void link_time(const enode& call, model* m, exptr& time, std::vector<symbol*>* deps,
               std::vector<fpnode*>* stateful, symbol* owner) {
    // Raises the context error when there is no model; otherwise TIME is linked with the same
    // dependency lists and owner as the arguments.
    if (!m) call.error("builtin cannot be used in this context");
    time->ilink(m, deps, stateful, owner);
}

}  // namespace

// pulse

fnode_pulse::fnode_pulse(int begin, int end, exptr volume, exptr first, exptr interval)
    : f3node(begin, end, std::move(volume), std::move(first), std::move(interval)),
      time_(time_ref()) {}

// Clones TIME so each copy owns its own node, while both copies share the model pointer.
fnode_pulse::fnode_pulse(const fnode_pulse& o) : f3node(o), time_(o.time_->clone()), m_(o.m_) {}

// The fmod shifted by T/2 folds t into one period, and e is the distance from the peak at h. For T
// = 10 and h = 1, t = 1 gives 6 - 5 - 1 = 0, so e = 0 and the value is 1/h = 1, and t = 11 repeats
// it. t = 0 or 2 gives e = 1 and the value 0. A negative t keeps fmod negative, so t = -9 gives e
// = 10 and the value 0.
double fnode_pulse::pulse(double T, double t, double h) {
    const double e = std::fabs(std::fmod(t + T / 2, T) - T / 2 - h);
    const double r = h - e;
    return std::isgreater(r, 0.0) ? r / (h * h) : 0.0;
}

void fnode_pulse::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                        symbol* owner) {
    if (!m) error("builtin cannot be used in this context");
    f3node::ilink(m, deps, stateful, owner);
    link_time(*this, m, time_, deps, stateful, owner);
    m_ = m;
}

bool fnode_pulse::slink(std::vector<symbol*>& refs) const {
    // Both slinks must run so that refs gets every reference. Taking TIME's result first and
    // putting f3node::slink on the left of || keeps short-circuiting from skipping either.
    bool varies = time_->slink(refs);
    return f3node::slink(refs) || varies;
}

double fnode_pulse::eval() {
    if (!m_) error("builtin cannot be used in this context");
    const double T = c_->eval();
    // t counts from the first pulse, and the half-width is the run data's dt, read anew at every
    // evaluation.
    const double t = time_->eval() - b_->eval();
    const double shape = pulse(T, t, m_->get_rdata()->dt);
    return a_->eval() * shape;
}

// step

fnode_step::fnode_step(int begin, int end, exptr height, exptr time)
    : f2node(begin, end, std::move(height), std::move(time)), time_(time_ref()) {}

fnode_step::fnode_step(const fnode_step& o) : f2node(o), time_(o.time_->clone()) {}

double fnode_step::step(double now, double time, double height) {
    // At now == time the height is already given; a NaN in either time gives 0.
    return std::isgreaterequal(now, time) ? height : 0.0;
}

void fnode_step::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                       symbol* owner) {
    if (!m) error("builtin cannot be used in this context");
    f2node::ilink(m, deps, stateful, owner);
    link_time(*this, m, time_, deps, stateful, owner);
}

bool fnode_step::slink(std::vector<symbol*>& refs) const {
    bool varies = time_->slink(refs);
    return f2node::slink(refs) || varies;
}

double fnode_step::eval() {
    const double now = time_->eval();
    const double time = b_->eval();
    return step(now, time, a_->eval());
}

// squarepulse

fnode_squarepulse::fnode_squarepulse(int begin, int end, exptr start, exptr width)
    : f2node(begin, end, std::move(start), std::move(width)), time_(time_ref()) {}

fnode_squarepulse::fnode_squarepulse(const fnode_squarepulse& o)
    : f2node(o), time_(o.time_->clone()) {}

double fnode_squarepulse::squarepulse(double now, double start, double width) {
    // For start = 2 and width = 3 the result is 1 for 2 <= now < 5. A width of 0 or less gives 0
    // at every time.
    return std::isgreaterequal(now, start) && std::isgreater(start + width, now) ? 1.0 : 0.0;
}

void fnode_squarepulse::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                              symbol* owner) {
    if (!m) error("builtin cannot be used in this context");
    f2node::ilink(m, deps, stateful, owner);
    link_time(*this, m, time_, deps, stateful, owner);
}

bool fnode_squarepulse::slink(std::vector<symbol*>& refs) const {
    bool varies = time_->slink(refs);
    return f2node::slink(refs) || varies;
}

double fnode_squarepulse::eval() {
    const double now = time_->eval();
    const double start = a_->eval();
    return squarepulse(now, start, b_->eval());
}

// stepsize

void fnode_stepsize::ilink(model* m, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) {
    // Keeps only the model: stepsize names no symbols, so the dependency lists are left untouched.
    if (!m) error("builtin cannot be used in this context");
    m_ = m;
}

double fnode_stepsize::eval() {
    if (!m_) error("builtin cannot be used in this context");
    // Reads h, the step in progress, whereas pulse reads dt.
    return m_->get_rdata()->h;
}

// netflow

void fnode_netflow::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                          symbol* owner) {
    if (!m) error("builtin cannot be used in this context");
    m->note_netflow();
    f1node::ilink(m, deps, stateful, owner);
    // Both a plain reference and an element reference pass, since an element reference is an
    // inode. A computed expression, an unresolved name or a non-reservoir symbol is rejected.
    auto* ref = dynamic_cast<inode*>(a_.get());
    if (!ref || !ref->getsym() || !ref->getsym()->is_resv())
        a_->error("argument must be a reservoir");
    sym_ = ref->getsym();
}

double fnode_netflow::eval() {
    if (!sym_) a_->error("argument not resolved");
    // An element reference hands its index expressions over so netflow picks that element; a whole
    // reference passes null.
    if (auto* x = dynamic_cast<ixnode*>(a_.get())) return sym_->netflow(&x->indices());
    return sym_->netflow(nullptr);
}

// Descriptors

exptr builtin_pulse::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_pulse>(start, end, std::move(args[0]), std::move(args[1]),
                                         std::move(args[2]));
}

exptr builtin_step::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_step>(start, end, std::move(args[0]), std::move(args[1]));
}

exptr builtin_squarepulse::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_squarepulse>(start, end, std::move(args[0]), std::move(args[1]));
}

exptr builtin_stepsize::new_fnode(std::vector<exptr>, int start, int end) const {
    return std::make_unique<fnode_stepsize>(start, end);
}

exptr builtin_netflow::new_fnode(std::vector<exptr> args, int start, int end) const {
    return std::make_unique<fnode_netflow>(start, end, std::move(args[0]));
}

}  // namespace tolvane
