/*
 * Solves one root-finder group in the interpreter. find_root copies the unknowns' current values
 * and LIMIT ranges into x_ and ranges_ and hands them to newton_ with eval as the residual. eval
 * calls set_parms, which stores the trial point and recomputes the dependents, then evaluates each
 * unknown's residual expression. newton restarts from random points of the ranges until every step
 * is within tolerance or the starts run out.
 */
#include "engine/rootfind.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "engine/gen/codefrag.h"
#include "engine/lu.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/randgen.h"

namespace tolvane {

namespace {

// Restores the floating-point environment saved at construction, however the search ends.
class fpenv_scope {
public:
    fpenv_scope() = default;
    ~fpenv_scope() { env_.restore(); }
    fpenv_scope(const fpenv_scope&) = delete;
    fpenv_scope& operator=(const fpenv_scope&) = delete;

private:
    fpenv env_;
};

}  // namespace

int RootFinder::max_starts = 1000;

// newton_ starts as the interpreter's newton; the order in which unknowns are taken fixes their
// index in x_ and ranges_.
RootFinder::RootFinder(symbol& owner) : m_(&owner.getmodel()), newton_(&RootFinder::newton) {
    auto take = [this](symbol* s) {
        if (s->is_root())
            unknowns_.push_back(s);
        else
            dependents_.push_back(s);
    };
    take(&owner);
    for (symbol* s : owner.get_members()) take(s);
    n_ = static_cast<int>(unknowns_.size());
    x_.alloc(n_);
    ranges_.alloc(n_);
}

RootFinder::~RootFinder() = default;

void RootFinder::init() {
    for (symbol* u : unknowns_) u->init();
    for (symbol* d : dependents_) d->init();
    for (symbol* u : unknowns_) u->init_flow();
}

void RootFinder::find_root() {
    for (int i = 0; i < n_; ++i) {
        symbol* u = unknowns_[static_cast<size_t>(i)];
        x_[i] = *u->value_ptr();
        // The LIMIT expressions are evaluated anew on each solve.
        ranges_[i].lo = u->get_lower()->eval();
        ranges_[i].hi = u->get_upper()->eval();
    }
    const double tol = *m_->isym(model::ROOTTOL).value_ptr();
    bool ok;
    {
        // The scope closes before raise_failure, so the invalid flag it raises is not discarded
        // with the search's flags.
        fpenv_scope keep;
        ok = newton_(n_, x_, ranges_, tol, &RootFinder::eval, reinterpret_cast<RFENV*>(this));
    }
    if (!ok) {
        raise_failure();
        // set_parms still runs, so the dependents are recomputed from the NaNs.
        for (int i = 0; i < n_; ++i) x_[i] = _snan_d();
    }
    set_parms(x_);
}

void RootFinder::raise_failure() noexcept { std::feraiseexcept(FE_INVALID); }

void RootFinder::set_parms(const double* x) {
    // Every unknown is stored before any dependent is recomputed, so each dependent sees the whole
    // trial point.
    for (int i = 0; i < n_; ++i) *unknowns_[static_cast<size_t>(i)]->get_ptr() = x[i];
    for (symbol* d : dependents_) {
        double* v = d->get_ptr();
        if (d->get_ndim() > 0)
            d->aeval(v, symbol::first, symbol::eval_mode::values_only);
        else
            *v = d->get_expr()->eval();
        d->limit(v);
    }
}

void RootFinder::eval(const double* x, double* f, RFENV* env) {
    RootFinder* rf = reinterpret_cast<RootFinder*>(env);
    rf->set_parms(x);
    for (int i = 0; i < rf->n_; ++i)
        f[i] = rf->unknowns_[static_cast<size_t>(i)]->slot_expr(symbol::second)->eval();
}

bool RootFinder::newton(int n, double* x, const DRANGE* ranges, double tol, rf_residual F,
                        RFENV* env) {
    if (n <= 0) return true;
    LUMatrix J(n);
    std::vector<double> f(static_cast<size_t>(n)), g(static_cast<size_t>(n)),
        scale(static_cast<size_t>(n));
    randgen rg;
    for (int start = 0; start < max_starts; ++start) {
        // The first start uses the caller's x; rg is seeded alike on every call, so restarts
        // repeat.
        if (start > 0)
            for (int i = 0; i < n; ++i) x[i] = rg.rand(ranges[i].lo, ranges[i].hi);
        double prev = std::numeric_limits<double>::infinity();
        for (int it = 0; it < 100; ++it) {
            F(x, f.data(), env);
            double ss = 0;
            for (int i = 0; i < n; ++i) ss += f[static_cast<size_t>(i)] * f[static_cast<size_t>(i)];
            // A NaN sum fails isless, and a start that stops reducing the squared residual is
            // dropped.
            if (!std::isfinite(ss) || !std::isless(ss, prev)) break;
            if (ss == 0) return true;
            for (int j = 0; j < n; ++j) {
                const double xj = x[j];
                // A relative step: xj = 2 gives dx = 2e-6; xj = 0 falls back to 1e-6.
                double dx = 1e-6 * xj;
                if (dx == 0) dx = 1e-6;
                x[j] = xj + dx;
                F(x, g.data(), env);
                // The step actually taken after rounding, not dx, keeps the difference quotient
                // exact.
                const double step = x[j] - xj;
                for (int i = 0; i < n; ++i)
                    J[i][j] = (g[static_cast<size_t>(i)] - f[static_cast<size_t>(i)]) / step;
                x[j] = xj;
            }
            imc_lu_decomp(&J, scale.data(), n);
            // f is read afterward as the Newton step d.
            imc_lu_solve(&J, f.data(), n);
            int converged = 0;
            bool abandon = false;
            for (int i = 0; i < n; ++i) {
                const double d = f[static_cast<size_t>(i)];
                if (!std::isfinite(d)) {
                    abandon = true;
                    break;
                }
                // Relative change against the value before the update: x = 100, d = 0.01 gives
                // 1e-4.
                const double rel = x[i] != 0 ? std::fabs(d / x[i]) : std::fabs(d);
                x[i] = x[i] - d;
                // Leaving a range abandons this start; the next begins at a random point.
                if (std::isless(x[i], ranges[i].lo) || std::isgreater(x[i], ranges[i].hi)) {
                    abandon = true;
                    break;
                }
                if (std::isgreaterequal(tol, rel)) ++converged;
            }
            if (abandon) break;
            if (converged == n) return true;
            prev = ss;
        }
    }
    return false;
}

}  // namespace tolvane
