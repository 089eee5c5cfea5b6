// Code of the stateless built-ins and of plug-in function calls, written against the operation
// set of engine/gen/codegen.h. Where the interpreter calls a C++ function, the generated code
// calls the very same function, so the two agree by construction; the in-line operations (abs,
// sqrt, floor, min, max, ...) are the operation set's, which compute what the C library does.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/builtin.h"
#include "engine/dataarea.h"
#include "engine/fnode_math.h"
#include "engine/gen/codegen.h"
#include "engine/gen/order.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

using data_layout::rdata_dt;
using data_layout::rdata_h;

void fnode_1arg::gen_eval(CodeGen& g) { gen_call(g, fn_); }
// And the in-line operations alike: one operand, then an operation on it.
order_info fnode_1arg::gen_order() const { return gen::nested({a_.get()}); }

void fnode_inline1::gen_eval(CodeGen& g) {
    a_->gen_eval(g);
    switch (op_) {
    case inline_op::abs: g.abs(); break;
    case inline_op::atan: g.atan(); break;
    case inline_op::cos: g.cos(); break;
    case inline_op::exp: g.exp(); break;
    case inline_op::floor: g.floor(); break;
    case inline_op::log10: g.log10(); break;
    case inline_op::logn: g.logn(); break;
    case inline_op::round: g.round(); break;
    case inline_op::sin: g.sin(); break;
    case inline_op::sqrt: g.sqrt(); break;
    case inline_op::tan: g.tan(); break;
    }
}

// The running minimum and maximum, sum and mean combine their arguments in order, as the
// interpreter does (an argument may be computed before the running value it joins: gen_fold).
namespace {
std::vector<enode*> arg_nodes(const std::vector<exptr>& args) {
    std::vector<enode*> out;
    out.reserve(args.size());
    for (const exptr& a : args) out.push_back(a.get());
    return out;
}
}  // namespace

order_info fnode_min::gen_order() const { return gen::combined(args_); }

void fnode_min::gen_eval(CodeGen& g) {
    const std::vector<enode*> args = arg_nodes(args_);
    g.gen_fold(args.data(), static_cast<int>(args.size()), false, [&] { g.min(); });
}

order_info fnode_max::gen_order() const { return gen::combined(args_); }

void fnode_max::gen_eval(CodeGen& g) {
    const std::vector<enode*> args = arg_nodes(args_);
    g.gen_fold(args.data(), static_cast<int>(args.size()), false, [&] { g.max(); });
}

order_info fnode_sum::gen_order() const { return gen::combined(args_); }

void fnode_sum::gen_eval(CodeGen& g) {
    const std::vector<enode*> args = arg_nodes(args_);
    g.gen_fold(args.data(), static_cast<int>(args.size()), true, [&] { g.add(); });
}

// The sum of the arguments, then a division by a constant.
order_info fnode_mean::gen_order() const { return gen::combined(args_); }

void fnode_mean::gen_eval(CodeGen& g) {
    const std::vector<enode*> args = arg_nodes(args_);
    g.gen_fold(args.data(), static_cast<int>(args.size()), true, [&] { g.add(); });
    if (args_.size() == 1) return;
    g.load_imm(static_cast<double>(args_.size()));
    g.div();
}

void fnode_mod::gen_eval(CodeGen& g) { gen_call(g, fn); }
order_info fnode_mod::gen_order() const { return gen::combined(*a_, *b_); }

void fnode_pi::gen_eval(CodeGen& g) { g.load_imm(_pi()); }
order_info fnode_pi::gen_order() const { return {0, true, false}; }

// volume * pulse(interval, TIME - first, DT): the volume is pushed first so that the product has
// the interpreter's operand order. The interpreter computes the volume last, so where it and
// another argument have effects it comes last here too, and the product takes its operands the
// other way round (the same value; of two NaNs either may pass).
void fnode_pulse::gen_eval(CodeGen& g) {
    if (!m_) error("builtin cannot be used in this context");
    const bool volume_last = a_->order().effect && (b_->order().effect || c_->order().effect);
    if (!volume_last) a_->gen_eval(g);
    c_->gen_eval(g);
    time_->gen_eval(g);
    b_->gen_eval(g);
    g.sub();
    g.load_rel(ireg::data, rdata_dt);
    g.call(&fnode_pulse::pulse);
    if (volume_last) a_->gen_eval(g);
    g.mul();
}
order_info fnode_pulse::gen_order() const { return gen::pushed({a_.get(), c_.get(), b_.get()}); }

void fnode_step::gen_eval(CodeGen& g) {
    time_->gen_eval(g);
    b_->gen_eval(g);
    a_->gen_eval(g);
    g.call(&fnode_step::step);
}
order_info fnode_step::gen_order() const { return gen::pushed({b_.get(), a_.get()}); }

void fnode_squarepulse::gen_eval(CodeGen& g) {
    time_->gen_eval(g);
    a_->gen_eval(g);
    b_->gen_eval(g);
    g.call(&fnode_squarepulse::squarepulse);
}
order_info fnode_squarepulse::gen_order() const { return gen::pushed({a_.get(), b_.get()}); }

void fnode_stepsize::gen_eval(CodeGen& g) {
    if (!m_) error("builtin cannot be used in this context");
    g.load_rel(ireg::data, rdata_h);
}
order_info fnode_stepsize::gen_order() const { return {0, true, false}; }

// ---- Plug-in functions --------------------------------------------------------------------------
//
// The cells are a block of the generated function's stack. Plain arguments are computed into
// their cells in order; the array cells are filled by gen_apply just before the call, from the
// symbols' storage as it stands at run time (it is laid out anew by every initialisation).

void fnode_plugin::gen_eval(CodeGen& g) {
    const int n = static_cast<int>(args_.size());
    const int cell = static_cast<int>(sizeof(PLUGIN_FUNC_ARG));
    for (size_t i = 0; i < args_.size(); ++i) {
        // An array argument that was never linked reports what linking would have.
        if (is_array_arg(i) && !array_symbol(i)) args_[i]->vlink(nullptr, nullptr);
    }
    const int bytes = (n > 0 ? n : 1) * cell;
    const int block = g.alloc_stk(bytes);
    for (int i = 0; i < n; ++i) {
        if (is_array_arg(static_cast<size_t>(i))) continue;
        args_[static_cast<size_t>(i)]->gen_eval(g);
        g.store_rel(ireg::frame, block + i * cell);
    }
    g.ptr_imm(ireg::arg0, this);
    g.ptr_addi(ireg::arg1, ireg::frame, block);
    g.int_imm(ireg::arg2, g.mode ? 1 : 0);
    g.call(&fnode_plugin::gen_apply);
    g.free_stk(bytes);
}

// A call that keeps its place: a plug-in's function may count its calls. The array functions of
// the built-in table only read the arrays, as element reads do, and move as reads do. The plain
// arguments are computed one by one into their cells.
order_info fnode_plugin::gen_order() const {
    const bool reads = fn_ == &arraysum || fn_ == &arraymean || fn_ == &arraystddev;
    order_info r{1, reads, !reads};
    for (size_t i = 0; i < args_.size(); ++i) {
        if (is_array_arg(i)) continue;
        const order_info& a = args_[i]->order();
        r.need = std::max(r.need, a.need);
        r.inert = r.inert && a.inert;
        r.effect = r.effect || a.effect;
    }
    return r;
}

double fnode_plugin::gen_apply(fnode_plugin* node, PLUGIN_FUNC_ARG* cells, int trial) noexcept {
    for (size_t i = 0; i < node->args_.size(); ++i) {
        if (!node->is_array_arg(i)) continue;
        const symbol* s = node->arrays_[i];
        cells[i].array.data = trial && !s->is_constudt() ? s->trial_ptr() : s->value_ptr();
        cells[i].array.count = s->get_size();
    }
    return node->fn_(cells);
}

}  // namespace tolvane
