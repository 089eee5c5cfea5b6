// The solver of one root-finder group: the unknowns defined by ROOTI or ROOTS, solved together by
// Newton's method with a finite-difference Jacobian and random restarts inside the unknowns' LIMIT
// ranges, and the dependents that lie between them, recomputed at every trial point.
#pragma once

#include <memory>
#include <vector>

#include "engine/array.h"

namespace tolvane {

class model;
class symbol;
class CodeGen;
class CodeFrag;

// The range of one unknown: the values of its lower and upper LIMIT expressions.
struct DRANGE {
    double lo, hi;
};

// What a residual function is handed: the RootFinder in the interpreter, the data area in
// generated code.
struct RFENV;

// Sets the unknowns to x, recomputes the dependents and writes the residuals to f.
using rf_residual = void (*)(const double* x, double* f, RFENV* env);

class RootFinder {
public:
    using newton_fn = bool (*)(int n, double* x, const DRANGE* ranges, double tol, rf_residual f,
                               RFENV* env);

    // Walks the owner and then its group members: those defined by ROOTI or ROOTS become the
    // unknowns, the others the dependents.
    explicit RootFinder(symbol& owner);
    ~RootFinder();
    RootFinder(const RootFinder&) = delete;
    RootFinder& operator=(const RootFinder&) = delete;

    // The unknowns' guesses, then the dependents' initial values, then the stateful nodes of the
    // residuals.
    void init();
    // Solves from the unknowns' current values. The floating-point flags raised while searching
    // are discarded; a failed solve leaves signalling NaNs and raises invalid operation itself
    // (raise_failure), so that it stops the run even where the NaNs are only copied.
    void find_root();
    static void raise_failure() noexcept;
    // Stores x into the unknowns (their trial slots in trial mode) and recomputes the dependents.
    void set_parms(const double* x);
    // The interpreter's residual function; env is the RootFinder.
    static void eval(const double* x, double* f, RFENV* env);

    // Newton's method from x inside the ranges: true when solved, with the solution in x. Up to
    // max_starts starts of up to 100 iterations each; every start after the first begins at a
    // random point of the ranges, drawn from a source seeded alike on every call.
    static bool newton(int n, double* x, const DRANGE* ranges, double tol, rf_residual f,
                       RFENV* env);
    // The starts newton makes before it fails: 1000. A solve that fails costs max_starts * 100 *
    // (n + 1) residual evaluations, at every step; test harnesses lower it to keep runs small.
    static int max_starts;

    // Code generation (engine/gen/gen_root.cpp), in the generator's mode.
    // Code for init.
    void gen_init(CodeGen& g);
    // Code that solves the group by calling the Newton routine with the generated residual, and
    // stores the solution (signalling NaNs when it fails) and the dependents.
    void gen_find_root(CodeGen& g);
    // The generated residual function for current (false) or trial (true) values, made on first
    // use with a generator of its own and kept by the group.
    const void* gen_eval(bool trial);
    // Code that recomputes the dependents from the unknowns (set_parms after the unknowns).
    void gen_aux(CodeGen& g);
    // newton for generated code: 1 solved, 0 failed, 2 an error is kept (engine/gen/runerr.h).
    static int gen_newton(int n, double* x, const DRANGE* ranges, double tol, rf_residual f,
                          RFENV* env) noexcept;

    int size() const { return n_; }
    const std::vector<symbol*>& unknowns() const { return unknowns_; }
    const std::vector<symbol*>& dependents() const { return dependents_; }

private:
    model* m_;
    int n_ = 0;
    std::vector<symbol*> unknowns_;
    std::vector<symbol*> dependents_;
    array<double> x_;
    array<DRANGE> ranges_;
    newton_fn newton_;
    std::unique_ptr<CodeFrag> resid_[2];  // generated residuals: current values, trial values
};

}  // namespace tolvane
