/*
 * Turns tabulated functions in equations into nodes that evaluate their argument and interpolate
 * over a table. A gnode keeps its GRAPH points in a gdata that its copies share, while each copy
 * attaches its own interpolator. dnode and d2node take the model's client in ilink and fetch their
 * named dataset in alloc, so ilink must run before alloc, and alloc before eval. Each ilink adds
 * the node to the stateful list and fails when there is none. The static sinit and seval repeat
 * alloc and eval for generated code.
 */
#include "engine/graph.h"

#include "engine/model.h"

namespace tolvane {

// gnode

gnode::gnode(int begin, exptr x, std::vector<graph_point> points, int end)
    : f1node(begin, end, std::move(x)), data_(new gdata(std::move(points))) {
    interp_.attach(RCPtr<XYDataset>(data_));
}

gnode::gnode(const gnode& o) : f1node(o), data_(o.data_) {
    // interp_ is not copied: the copy gets a fresh interpolator over the shared points, so bracket
    // state is not shared.
    interp_.attach(RCPtr<XYDataset>(data_));
}

void gnode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                  symbol* owner) {
    f1node::ilink(m, deps, stateful, owner);
    if (!stateful) error("builtin cannot be used in this context");
    stateful->push_back(this);
}

double gnode::eval() { return interp_(a_->eval()); }

void gnode::alloc(int) { interp_.reset(); }

void gnode::sinit(gnode* g) { g->interp_.reset(); }

double gnode::seval(gnode* g, double x) { return g->interp_(x); }

// dnode

dnode::dnode(std::string name, exptr x, int begin, int end)
    : f1node(begin, end, std::move(x)), name_(std::move(name)) {}

void dnode::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                  symbol* owner) {
    f1node::ilink(m, deps, stateful, owner);
    if (!m || !stateful) error("builtin cannot be used in this context");
    stateful->push_back(this);
    client_ = &m->client();
}

double dnode::eval() { return interp_(a_->eval()); }

void dnode::alloc(int) {
    if (!client_) error("no model context");
    // The dataset is fetched again on every alloc, so each run reads the client's current dataset.
    interp_.attach(client_->getDataset(name_));
}

void dnode::sinit(dnode* d) { d->alloc(0); }

double dnode::seval(dnode* d, double x) { return d->interp_(x); }

// d2node

d2node::d2node(std::string name, exptr x, exptr y, int begin, int end)
    : f2node(begin, end, std::move(x), std::move(y)), name_(std::move(name)) {}

void d2node::ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
                   symbol* owner) {
    f2node::ilink(m, deps, stateful, owner);
    if (!m || !stateful) error("builtin cannot be used in this context");
    stateful->push_back(this);
    client_ = &m->client();
}

double d2node::eval() {
    // y is evaluated first in its own statement, which fixes the order of the two argument
    // evaluations that a single call would leave unspecified.
    const double y = b_->eval();
    return interp_(a_->eval(), y);
}

void d2node::alloc(int) {
    if (!client_) error("no model context");
    interp_.attach(client_->getDataset2(name_));
}

void d2node::sinit(d2node* d) { d->alloc(0); }

double d2node::seval(d2node* d, double x, double y) { return d->interp_(x, y); }

// The parser's constructors.

exptr new_gnode(int begin, exptr x, std::vector<graph_point> points, int end) {
    return std::make_unique<gnode>(begin, std::move(x), std::move(points), end);
}

exptr new_dnode(std::string name, exptr x, int begin, int end) {
    return std::make_unique<dnode>(std::move(name), std::move(x), begin, end);
}

exptr new_d2node(std::string name, exptr x, exptr y, int begin, int end) {
    return std::make_unique<d2node>(std::move(name), std::move(x), std::move(y), begin, end);
}

}  // namespace tolvane
