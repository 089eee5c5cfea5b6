// Calls of the built-ins that keep run state or read TIME, the run data or datasets (init, the
// random functions, delay, pulse, step, squarepulse, stepsize, netflow, conveyors, ovens, queues,
// GRAPH tables and dataset look-ups) are parsed, checked and linked like any call, but their nodes
// cannot be evaluated yet: evaluation reports that the function is not available.
//
// Each definition here is replaced by the built-in's own node as that node is written.
#include <memory>

#include "engine/builtin.h"
#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

class fnode_pending : public fvnode {
public:
    fnode_pending(std::string name, int begin, int end, std::vector<exptr> args)
        : fvnode(begin, end, std::move(args)), name_(std::move(name)) {}

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override {
        if (!m) error("builtin cannot be used in this context");
        fvnode::ilink(m, deps, stateful, owner);
    }
    // Never constant: the value may change by itself during a run.
    bool slink(std::vector<symbol*>& refs) const override {
        fvnode::slink(refs);
        return true;
    }
    double eval() override { error(name_ + " is not available"); }
    exptr clone() const override { return std::make_unique<fnode_pending>(*this); }

private:
    std::string name_;
};

exptr pending(const builtin& b, std::vector<exptr> args, int start, int end) {
    return std::make_unique<fnode_pending>(b.get_name(), start, end, std::move(args));
}

}  // namespace

#define TOLVANE_PENDING(cls)                                                              \
    exptr cls::new_fnode(std::vector<exptr> args, int start, int end) const {             \
        return pending(*this, std::move(args), start, end);                               \
    }

TOLVANE_PENDING(builtin_init)
TOLVANE_PENDING(builtin_random)
TOLVANE_PENDING(builtin_normal)
TOLVANE_PENDING(builtin_binomial)
TOLVANE_PENDING(builtin_poisson)
TOLVANE_PENDING(builtin_delay)
TOLVANE_PENDING(builtin_netflow)
TOLVANE_PENDING(builtin_pulse)
TOLVANE_PENDING(builtin_squarepulse)
TOLVANE_PENDING(builtin_step)
TOLVANE_PENDING(builtin_stepsize)
TOLVANE_PENDING(builtin_conveyor)
TOLVANE_PENDING(builtin_oven)
TOLVANE_PENDING(builtin_queue)
TOLVANE_PENDING(builtin_qpop)
TOLVANE_PENDING(builtin_maxinflow)
TOLVANE_PENDING(builtin_outflow)
TOLVANE_PENDING(builtin_ostate)

#undef TOLVANE_PENDING

exptr new_gnode(int begin, exptr x, std::vector<graph_point>, int end) {
    std::vector<exptr> args;
    args.push_back(std::move(x));
    return std::make_unique<fnode_pending>("graph", begin, end, std::move(args));
}

exptr new_dnode(std::string name, exptr x, int begin, int end) {
    std::vector<exptr> args;
    args.push_back(std::move(x));
    return std::make_unique<fnode_pending>(std::move(name), begin, end, std::move(args));
}

exptr new_d2node(std::string name, exptr x, exptr y, int begin, int end) {
    std::vector<exptr> args;
    args.push_back(std::move(x));
    args.push_back(std::move(y));
    return std::make_unique<fnode_pending>(std::move(name), begin, end, std::move(args));
}

}  // namespace tolvane
