// Code for root-finder groups, written once against the operation set of engine/gen/codegen.h:
// the group's initialisation, the inline solve that calls the Newton routine with a generated
// residual function, and the recomputation of the group's dependents. Each does what the
// interpreter's RootFinder does (engine/rootfind.cpp), in the same order.
#include "engine/gen/codefrag.h"
#include "engine/gen/codegen.h"
#include "engine/gen/host.h"
#include "engine/gen/runerr.h"
#include "engine/model.h"
#include "engine/rootfind.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

// What gen_newton answers.
constexpr int newton_failed = 0;
constexpr int newton_solved = 1;
constexpr int newton_error = 2;

}  // namespace

int RootFinder::gen_newton(int n, double* x, const DRANGE* ranges, double tol, rf_residual f,
                           RFENV* env) noexcept {
    gen_clear_error();
    bool solved = false;
    if (gen_guard([&] { solved = newton(n, x, ranges, tol, f, env); }) != gen_status_ok)
        return newton_error;
    // A helper of the generated residual that failed left its error kept and its residual cut
    // short; the search's answer then means nothing.
    if (gen_has_error()) return newton_error;
    return solved ? newton_solved : newton_failed;
}

// As init: the unknowns' guesses, the dependents' initial values, the stateful nodes of the
// residuals.
void RootFinder::gen_init(CodeGen& g) {
    for (symbol* u : unknowns_) u->gen_init(g);
    for (symbol* d : dependents_) d->gen_init(g);
    for (symbol* u : unknowns_) u->gen_init_flow(g);
}

// As find_root: start point and ranges, the solve with the floating-point status saved around it,
// invalid raised and signalling NaNs when it fails, then the solution and the dependents (into the
// trial slots in trial mode).
void RootFinder::gen_find_root(CodeGen& g) {
    double* x = x_;
    DRANGE* r = ranges_;
    for (int i = 0; i < n_; ++i) {
        symbol* u = unknowns_[static_cast<size_t>(i)];
        g.load_rel(ireg::data, u->value_disp(false));
        g.store_abs(&x[i]);
        u->get_lower()->gen_eval(g);
        g.store_abs(&r[i].lo);
        u->get_upper()->gen_eval(g);
        g.store_abs(&r[i].hi);
    }
    const void* residual = gen_eval(g.mode);

    const int env = g.push_env();
    g.load_rel(ireg::data, m_->isym(model::ROOTTOL).value_disp(false));
    g.int_imm(int_arg(0), n_);
    g.ptr_imm(int_arg(1), x);
    g.ptr_imm(int_arg(2), r);
    g.ptr_imm(int_arg(3), residual);
    g.int_mov(int_arg(4), ireg::data);
    g.call(&RootFinder::gen_newton);
    const ireg answer = g.alloc_int();
    g.int_mov(answer, ireg::ret);
    g.pop_env(env);

    // An error kept by the solver or the residual (no memory) leaves the function with the error
    // status; its caller throws the error.
    g.int_imm(ireg::ret, gen_status_error);
    g.cmp_int(answer, static_cast<std::uint32_t>(newton_error));
    g.exit_when(Cond::eq, true);
    g.cmp_int(answer, static_cast<std::uint32_t>(newton_failed));
    CodeGen::State failed = g.cond_if(Cond::eq, true);
    g.call(&RootFinder::raise_failure);
    for (int i = 0; i < n_; ++i) {
        g.load_snan();
        g.store_abs(&x[i]);
    }
    g.cond_end(failed, false);
    g.free_int(answer);

    for (int i = 0; i < n_; ++i) {
        symbol* u = unknowns_[static_cast<size_t>(i)];
        g.load_abs(&x[i]);
        g.store_rel(ireg::data, u->value_disp(u->gen_trial(g)));
    }
    gen_aux(g);
}

// As the second half of set_parms: each dependent from the unknowns, then its limits.
void RootFinder::gen_aux(CodeGen& g) {
    for (symbol* d : dependents_) {
        const bool trial = d->gen_trial(g);
        if (d->get_ndim() > 0) {
            d->gen_aeval(g, ireg::data, d->value_disp(trial), symbol::first,
                         symbol::eval_mode::values_only, true);
            d->gen_limit(g, trial);
        } else {
            d->get_expr()->gen_eval(g);
            d->gen_limit_top(g);
            g.store_rel(ireg::data, d->value_disp(trial));
        }
    }
}

// void residual(const double* x, double* f, data area), as eval: the unknowns from x, the
// dependents, then each unknown's ROOTI or ROOTS expression into f.
const void* RootFinder::gen_eval(bool trial) {
    std::unique_ptr<CodeFrag>& frag = resid_[trial ? 1 : 0];
    if (!frag) {
        std::unique_ptr<CodeGen> gp = make_host_codegen();
        if (!gp) throw xerr_codegen("no code generator for this processor");
        CodeGen& g = *gp;
        g.mode = trial;
        g.entry();
        for (ireg role : {ireg::data, ireg::elem, ireg::vin, ireg::vout}) g.alloc_int(role);
        g.int_arg_in(ireg::vin, 0);
        g.int_arg_in(ireg::vout, 1);
        g.int_arg_in(ireg::data, 2);
        g.int_imm(ireg::elem, 0);
        for (int i = 0; i < n_; ++i) {
            symbol* u = unknowns_[static_cast<size_t>(i)];
            g.load_rel(ireg::vin, 8 * i);
            g.store_rel(ireg::data, u->value_disp(u->gen_trial(g)));
        }
        gen_aux(g);
        for (int i = 0; i < n_; ++i) {
            unknowns_[static_cast<size_t>(i)]->slot_expr(symbol::second)->gen_eval(g);
            g.store_rel(ireg::vout, 8 * i);
        }
        for (ireg role : {ireg::vout, ireg::vin, ireg::elem, ireg::data}) g.free_int(role);
        frag = g.exit();
    }
    return frag->func();
}

}  // namespace tolvane
