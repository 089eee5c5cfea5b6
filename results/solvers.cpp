/*
 * Runs the two parameter searches: a downhill simplex that minimises one evaluated value, and
 * Newton's method with random restarts that drives a residual vector to zero. Each resolves its
 * parameters through the host once, at construction, and writes trial points into the document
 * with SolverHost::set_parm. Every evaluation is counted first with increment(), and a stop
 * request there throws Evaluator::Abort. That stop is caught in run(), which leaves the best point
 * set without switching the dialog to finished. A floating-point error inside a trial rejects only
 * that trial; any other exception ends run() and is reported through the host.
 */
#include "results/solvers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/randgen.h"

namespace tolvane {

namespace {

// Starting value for "nothing seen yet", so that the first finite result always counts as an
// improvement.
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

std::vector<const ParmInfo*> resolve_parms(const SolverHost& host,
                                           const std::vector<OptParm>& parms) {
    // The output keeps the order of parms, so p_[k] always belongs to parms_[k] in both solvers.
    std::vector<const ParmInfo*> out;
    for (const OptParm& o : parms) {
        const ParmInfo* p = host.find_parm(o.get_parm());
        // The first parameter that no longer resolves throws, so a solver is never built with a
        // partial list.
        if (p == nullptr)
            throw std::invalid_argument("a parameter to vary is not a parameter of the model");
        out.push_back(p);
    }
    return out;
}

// ---- Downhill simplex

RunSimplex::RunSimplex(SolverHost& host, const std::vector<OptParm>& parms, double tolerance,
                       std::unique_ptr<Evaluator::MinEval> eval)
    : host_(host),
      parms_(parms),
      p_(resolve_parms(host, parms)),
      tol_(tolerance),
      eval_(std::move(eval)),
      n_(static_cast<int>(parms.size())) {
    v_.resize(static_cast<size_t>(n_) + 1);
    for (int i = 0; i <= n_; ++i) {
        Vertex& v = v_[static_cast<size_t>(i)];
        v.x.resize(static_cast<size_t>(n_));
        for (int k = 0; k < n_; ++k) {
            const OptParm& o = parms_[static_cast<size_t>(k)];
            // Vertex i < n takes the second guess in coordinate i and the first guess elsewhere,
            // and vertex n takes only first guesses. With n = 2 that gives (g2a, g1b), (g1a, g2b)
            // and (g1a, g1b).
            v.x[static_cast<size_t>(k)] = k == i ? o.get_guess2() : o.get_guess1();
        }
    }
}

void RunSimplex::set_parms(const Vertex& v) {
    for (int k = 0; k < n_; ++k)
        host_.set_parm(*p_[static_cast<size_t>(k)], v.x[static_cast<size_t>(k)]);
}

// One full evaluation of a vertex: its coordinates become the parameters, its value the result.
void RunSimplex::evaluate(Vertex& v) {
    set_parms(v);
    // The stop request is checked before the model runs, so a stop never costs a further
    // evaluation.
    if (host_.increment()) throw Evaluator::Abort();
    v.value = (*eval_)();
}

void RunSimplex::rank() {
    // Needs at least two vertices, which run() guarantees through n_ >= 1. On a tie, vertex 1 is
    // taken as the worst and vertex 0 as both the best and the second worst.
    const double v0 = v_[0].value, v1 = v_[1].value;
    if (v0 > v1) {
        ihi_ = 0;
        inhi_ = ilo_ = 1;
    } else {
        ihi_ = 1;
        inhi_ = ilo_ = 0;
    }
    for (int i = 2; i <= n_; ++i) {
        const double v = v_[static_cast<size_t>(i)].value;
        if (v > v_[static_cast<size_t>(ihi_)].value) {
            inhi_ = ihi_;
            ihi_ = i;
        } else if (v > v_[static_cast<size_t>(inhi_)].value) {
            inhi_ = i;
        } else if (v < v_[static_cast<size_t>(ilo_)].value) {
            ilo_ = i;
        }
    }
}

bool RunSimplex::converged() const {
    for (int k = 0; k < n_; ++k) {
        double lo = v_[0].x[static_cast<size_t>(k)], hi = lo;
        for (int i = 1; i <= n_; ++i) {
            const double x = v_[static_cast<size_t>(i)].x[static_cast<size_t>(k)];
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
        // The negated test makes a NaN spread count as not converged. Example: with tol 1e-4,
        // coordinates 1.0 and 1.00005 give a spread of 5e-5, below 1e-4 × 1.000025, so that
        // coordinate agrees.
        if (!(hi - lo <= tol_ * 0.5 * (std::fabs(hi) + std::fabs(lo)))) return false;
    }
    return true;
}

// Tries vertex j moved through the centroid of the others by factor f (-1 reflects, 2 expands,
// 0.5 contracts); true when the trial improved on the vertex and replaced it.
bool RunSimplex::transform(int j, double f) {
    // The sum includes vertex j itself, so the trial equals (1 − f) × the centroid of the other
    // vertices + f × x_j. Example: n = 1, the other vertex at 0, x_j = 1 and f = −1 give fac1 = 2,
    // fac2 = −3 and x = 2 − 3 = −1.
    const double fac1 = (1 - f) / n_;
    const double fac2 = f - fac1;
    Vertex& vj = v_[static_cast<size_t>(j)];
    for (int k = 0; k < n_; ++k) {
        double sum = 0;
        for (const Vertex& v : v_) sum += v.x[static_cast<size_t>(k)];
        const double x = fac1 * sum + fac2 * vj.x[static_cast<size_t>(k)];
        const OptParm& o = parms_[static_cast<size_t>(k)];
        // A coordinate outside its parameter's range, or NaN, rejects the trial before any
        // evaluation.
        if (!(x >= o.get_min() && x <= o.get_max())) return false;
        host_.set_parm(*p_[static_cast<size_t>(k)], x);
    }
    if (host_.increment()) throw Evaluator::Abort();
    double value;
    try {
        value = (*eval_)();
    } catch (const Evaluator::MathError&) {
        // A floating-point error rejects the trial, and vertex j keeps its point and value.
        return false;
    }
    if (!(value < vj.value)) return false;
    // The vertex stores the values the parameters hold after set_parm rather than the computed x.
    for (int k = 0; k < n_; ++k) vj.x[static_cast<size_t>(k)] = p_[static_cast<size_t>(k)]->value();
    vj.value = value;
    return true;
}

void RunSimplex::finish() {
    if (!host_.keeps_progress()) return;
    host_.set_message(solver_text::finished);
    host_.set_done();
}

bool RunSimplex::run() {
    // Fewer than one parameter returns before anything is shown or set.
    if (n_ < 1) return false;
    bool ranked = false;
    bool result = false;
    bool stopped = false;
    try {
        host_.set_message(solver_text::initializing);
        // Floating-point errors here are not caught by transform, so they end the search through
        // the std::exception handler.
        for (Vertex& v : v_) evaluate(v);
        double shown = infinity;
        for (;;) {
            rank();
            ranked = true;
            const double best = v_[static_cast<size_t>(ilo_)].value;
            // The progress dialog shows the best value only when it strictly improves.
            if (best < shown) {
                host_.set_value(best);
                shown = best;
            }
            if (converged()) {
                result = true;
                break;
            }
            host_.set_message(solver_text::reflecting);
            // A reflection that improves on the worst vertex but not on the second worst stays in
            // place and is then contracted from there. Expansion is tried only when the reflected
            // point beats the best vertex of the ranking.
            if (transform(ihi_, -1) &&
                v_[static_cast<size_t>(ihi_)].value < v_[static_cast<size_t>(inhi_)].value) {
                if (v_[static_cast<size_t>(ihi_)].value < v_[static_cast<size_t>(ilo_)].value) {
                    host_.set_message(solver_text::expanding);
                    transform(ihi_, 2);
                }
                continue;
            }
            host_.set_message(solver_text::contracting);
            if (transform(ihi_, 0.5)) continue;
            // Every vertex except the best moves halfway toward it and is evaluated again. A
            // floating-point error during this step ends the search.
            host_.set_message(solver_text::collapsing);
            // Until the next ranking, a stop or error leaves the parameters where the last
            // evaluation put them, not at the best vertex.
            ranked = false;
            const Vertex lo = v_[static_cast<size_t>(ilo_)];
            for (int i = 0; i <= n_; ++i) {
                if (i == ilo_) continue;
                Vertex& v = v_[static_cast<size_t>(i)];
                for (int k = 0; k < n_; ++k)
                    v.x[static_cast<size_t>(k)] =
                        0.5 * (lo.x[static_cast<size_t>(k)] + v.x[static_cast<size_t>(k)]);
                evaluate(v);
            }
        }
    } catch (const Evaluator::Abort&) {
        stopped = true;
    } catch (const std::exception& e) {
        host_.report(e.what());
    }
    // Restores the best vertex only if a ranking has happened since the vertex values last
    // changed.
    if (ranked) set_parms(v_[static_cast<size_t>(ilo_)]);
    // After a stop the dialog is not switched to its finished state.
    if (!stopped) finish();
    return result;
}

// ---- Newton's method with random restarts

RunNewton::RunNewton(SolverHost& host, const std::vector<OptParm>& parms, double tolerance,
                     std::unique_ptr<Evaluator::RootEval> eval)
    : host_(host),
      parms_(parms),
      p_(resolve_parms(host, parms)),
      eval_(std::move(eval)),
      tol_(tolerance),
      n_(static_cast<int>(parms.size())),
      best_(infinity) {
    if (eval_->size() != n_)
        throw std::invalid_argument("the number of conditions differs from the number of unknowns");
    const size_t n = static_cast<size_t>(n_);
    x_.resize(n);
    f_.resize(n);
    fh_.resize(n);
    bestx_.resize(n);
    scale_.resize(n);
    // The Jacobian is n × n; the constructor has already ensured there are as many residuals as
    // unknowns.
    J_.alloc(n_);
}

void RunNewton::set_parms(const std::vector<double>& x) {
    for (int k = 0; k < n_; ++k)
        host_.set_parm(*p_[static_cast<size_t>(k)], x[static_cast<size_t>(k)]);
}

// One counted evaluation of the residuals; a stop request is asked for first.
void RunNewton::evaluate(double* f) {
    if (host_.increment()) throw Evaluator::Abort();
    (*eval_)(f);
}

// One attempt from x_: true when it converged (x_ is then the solution).
bool RunNewton::nsolve() {
    ++attempts_;
    // Each iteration must strictly lower the sum of squares, or the attempt is abandoned; a NaN
    // sum also fails the test.
    double prev = infinity;
    for (;;) {
        set_parms(x_);
        try {
            evaluate(f_.data());
        } catch (const Evaluator::MathError&) {
            return false;
        }
        double s = 0;
        for (int k = 0; k < n_; ++k) s += f_[static_cast<size_t>(k)] * f_[static_cast<size_t>(k)];
        if (!(s < prev)) return false;
        // The best point is tracked across all attempts, and the dialog shows the root of its sum
        // of squares.
        if (s < best_) {
            bestx_ = x_;
            best_ = s;
            host_.set_value(std::sqrt(s));
        }
        if (s == 0) return true;
        prev = s;

        for (int j = 0; j < n_; ++j) {
            const ParmInfo& p = *p_[static_cast<size_t>(j)];
            const double xj = x_[static_cast<size_t>(j)];
            // Forward-difference step relative to the coordinate, or absolute when the coordinate
            // is 0. Example: x_j = 2 gives h = 2e-6.
            double h = 1e-6 * xj;
            if (h == 0) h = 1e-6;
            p.poke(xj + h);
            try {
                evaluate(fh_.data());
            } catch (const Evaluator::MathError&) {
                return false;
            }
            // The divisor is the step the parameter actually took, read back after poke, not h.
            const double shift = p.value() - xj;
            for (int k = 0; k < n_; ++k)
                J_[k][j] = (fh_[static_cast<size_t>(k)] - f_[static_cast<size_t>(k)]) / shift;
            p.poke(xj);
        }

        // Solving in place turns f_ into the Newton step dx that satisfies J dx = f.
        imc_lu_decomp(&J_, scale_.data(), n_);
        imc_lu_solve(&J_, f_.data(), n_);

        bool converged = true;
        for (int k = 0; k < n_; ++k) {
            const double dx = f_[static_cast<size_t>(k)];
            if (!std::isfinite(dx)) return false;
            const double xk = x_[static_cast<size_t>(k)];
            // Each step is taken relative to its coordinate, or as an absolute value at 0.
            // Example: x = 10 and dx = 1e-5 give r = 1e-6, which is within a tolerance of 1e-6.
            const double r = xk != 0 ? dx / xk : dx;
            if (!(std::fabs(r) <= tol_)) converged = false;
        }
        // On convergence x_ is returned without applying this last step.
        if (converged) return true;
        for (int k = 0; k < n_; ++k) {
            double& xk = x_[static_cast<size_t>(k)];
            // A step that leaves any parameter's range abandons the attempt.
            xk -= f_[static_cast<size_t>(k)];
            const OptParm& o = parms_[static_cast<size_t>(k)];
            if (xk < o.get_min() || xk > o.get_max()) return false;
        }
    }
}

void RunNewton::finish() {
    if (!host_.keeps_progress()) return;
    host_.set_message(solver_text::finished);
    host_.set_done();
}

bool RunNewton::run() {
    // Starting from the current values means that a solve with no successful evaluation puts the
    // parameters back where they were.
    for (int k = 0; k < n_; ++k)
        bestx_[static_cast<size_t>(k)] = p_[static_cast<size_t>(k)]->value();
    best_ = infinity;
    attempts_ = 0;
    // A fresh generator in each run.
    randgen rng;
    bool result = false;
    bool stopped = false;
    try {
        if (n_ < 1) return false;
        // No attempt limit: this loop ends only on convergence, on Abort or on another exception.
        for (;;) {
            for (int k = 0; k < n_; ++k) {
                const OptParm& o = parms_[static_cast<size_t>(k)];
                x_[static_cast<size_t>(k)] = rng.rand(o.get_min(), o.get_max());
            }
            if (nsolve()) {
                result = true;
                break;
            }
        }
    } catch (const Evaluator::Abort&) {
        stopped = true;
    } catch (const std::exception& e) {
        host_.report(e.what());
    }
    set_parms(bestx_);
    if (!stopped) finish();
    return result;
}

}  // namespace tolvane
