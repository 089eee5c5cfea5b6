// Code of GRAPH tables and dataset look-ups: calls of the nodes' static functions, the same
// interpolators the interpreter uses. Allocation resets the graph's bracket or fetches the
// dataset; a fetch that fails keeps the client's error and leaves the generated function.
//
// A look-up reads its table and moves its interpolator's bracket, which only the same node's
// later look-ups see, and they come in the same order wherever within its expression the node is
// computed: a look-up moves as any read does, with its arguments' effects.
#include "engine/gen/codegen.h"
#include "engine/gen/order.h"
#include "engine/gen/runerr.h"
#include "engine/graph.h"

namespace tolvane {

namespace {

// Leaves the function when the helper just called reported an error (its status in ret).
void exit_on_error(CodeGen& g) {
    g.cmp_int(ireg::ret, static_cast<std::uint32_t>(gen_status_ok));
    g.exit_when(Cond::eq, false);
}

}  // namespace

void gnode::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    g.ptr_imm(ireg::arg0, this);
    g.call(&gnode::seval);
}

order_info gnode::gen_order() const { return gen::nested({a_.get()}); }

void gnode::gen_alloc(CodeGen& g, int) {
    g.ptr_imm(ireg::arg0, this);
    g.call(&gnode::sinit);
}

void dnode::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    g.ptr_imm(ireg::arg0, this);
    g.call(&dnode::seval);
}

order_info dnode::gen_order() const { return gen::nested({a_.get()}); }

void dnode::gen_alloc(CodeGen& g, int) {
    g.ptr_imm(ireg::arg0, this);
    g.call(&dnode::gen_sinit);
    exit_on_error(g);
}

int dnode::gen_sinit(dnode* d) noexcept {
    return gen_guard([d] { sinit(d); });
}

void d2node::gen_eval(CodeGen& g) {
    g.gen_pair(*a_, *b_, false);
    g.ptr_imm(ireg::arg0, this);
    g.call(&d2node::seval);
}

order_info d2node::gen_order() const { return gen::combined(*a_, *b_); }

void d2node::gen_alloc(CodeGen& g, int) {
    g.ptr_imm(ireg::arg0, this);
    g.call(&d2node::gen_sinit);
    exit_on_error(g);
}

int d2node::gen_sinit(d2node* d) noexcept {
    return gen_guard([d] { sinit(d); });
}

}  // namespace tolvane
