// The process-wide list of integration methods, with the five built-in records first.
#include "engine/imethod.h"

#include "engine/cstring.h"
#include "engine/model.h"

namespace tolvane {

namespace {

const PLUGIN_IMETH builtin_methods[] = {
    {"euler", "Euler's Method", &IMethod::euler, nullptr, 0, 0, 0},
    {"rk2", "Runge-Kutta 2", &IMethod::rk2, nullptr, 0, 0, 0},
    {"rk4", "Runge-Kutta 4", &IMethod::rk4, nullptr, 3, 0, 0},
    {"auto", "Auto-stepsize", nullptr, &IMethod::autos, 4, 0, IMETH_WANTS_Y},
    {"stiff", "Rosenbrock (stiff)", nullptr, &IMethod::stiff, 4, 2, IMETH_WANTS_Y},
};

}  // namespace

model::IMethList model::iml;

model::IMethList::IMethList() {
    for (const PLUGIN_IMETH& r : builtin_methods) list_.push_back(&r);
}

int model::IMethList::add(const PLUGIN_IMETH* records, int count) {
    int added = 0;
    for (int i = 0; i < count; ++i) {
        const PLUGIN_IMETH& r = records[i];
        // The argument block has room for 8 work vectors and 4 LU matrices, and a method must
        // have a step function to be run at all.
        if (!r.name || (!r.fixed_step && !r.variable_step)) continue;
        if (r.nwork < 0 || r.nwork > 8 || r.nlu < 0 || r.nlu > 4) continue;
        list_.push_back(&r);
        ++added;
    }
    return added;
}

int model::IMethList::find(const std::string& name) const {
    for (size_t i = 0; i < list_.size(); ++i)
        if (cstring::equal(list_[i]->name, name)) return static_cast<int>(i);
    return -1;
}

const PLUGIN_IMETH* model::IMethList::get(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= list_.size()) return nullptr;
    return list_[static_cast<size_t>(i)];
}

bool model::IMethList::builtin(const PLUGIN_IMETH* r) {
    for (const PLUGIN_IMETH& b : builtin_methods)
        if (r == &b) return true;
    return false;
}

bool model::IMethList::fixed_step(int i) const {
    const PLUGIN_IMETH* r = get(i);
    return r && r->fixed_step;
}

}  // namespace tolvane
