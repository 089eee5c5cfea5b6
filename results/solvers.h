// The searches of the analysis tools. An evaluator turns the current parameter values into a number
// to minimise (Evaluator::MinEval) or a vector of residuals (Evaluator::RootEval) by running the
// model; RunSimplex minimises with a downhill simplex (curve fit, optimisation) and RunNewton solves
// for residuals of zero by Newton's method with random restarts (boundary values).
//
// A solver owns its evaluator, reaches the document and the progress dialog through a SolverHost,
// and leaves the parameters at the best point it found. Each evaluation is counted on the progress
// dialog; a stop request there ends a search quietly (Evaluator::Abort) wherever it is, the
// unbounded Newton restarts included.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "results/parameters.h"
#include "storage/settings_records.h"
#include "engine/flavour.h"
#include "engine/lu.h"
#include "engine/matrix.h"
#include "engine/model.h"

namespace tolvane {

namespace Evaluator {

// A run raised invalid operation, overflow or division by zero.
class MathError : public std::exception {
public:
    const char* what() const noexcept override { return "Floating-point error"; }
};

// The user stopped the search.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Stopped"; }
};

// One run of the model into the evaluator's own results, with the result symbols its constructor
// chose (column 0 is TIME when it is stored).
class BaseEval {
public:
    explicit BaseEval(model& m) : m_(&m) {}
    virtual ~BaseEval() = default;
    BaseEval(const BaseEval&) = delete;
    BaseEval& operator=(const BaseEval&) = delete;

    // Runs the model: true, or MathError when a counted floating-point flag was raised, Abort when
    // the run stopped early; a bad run setting throws the engine's error.
    bool run();

    model& get_model() const { return *m_; }
    const matrix<result_t>& results() const { return results_; }

protected:
    model* m_;
    matrix<result_t> results_;
};

class MinEval : public BaseEval {
public:
    using BaseEval::BaseEval;
    // The value to minimise at the current parameter values.
    virtual double operator()() = 0;
};

class RootEval : public BaseEval {
public:
    using BaseEval::BaseEval;
    // The residuals at the current parameter values, size() of them.
    virtual void operator()(double* f) = 0;
    virtual int size() const = 0;
};

}  // namespace Evaluator

// What a solver needs from the document and its progress dialog: the document, or a stand-in in
// tests.
class SolverHost {
public:
    // The displayed parameter of a symbol, or null.
    virtual const ParmInfo* find_parm(int symbolIndex) const = 0;
    // Stores a parameter's value and queues it for display.
    virtual void set_parm(const ParmInfo& p, double value) = 0;

    // Counts one evaluation on the progress dialog; true when the user asked to stop.
    virtual bool increment() = 0;
    virtual void set_message(const std::string& text) = 0;
    // Shows a value with 6 significant digits.
    virtual void set_value(double v) = 0;
    // Reports an error that ended a search.
    virtual void report(const std::string& text) = 0;
    // Whether the progress dialog stays open when a search ends (the preference), and switching it
    // to its finished state; a host that does not keep it closes it when the work is over.
    virtual bool keeps_progress() const = 0;
    virtual void set_done() = 0;

protected:
    ~SolverHost() = default;
};

// Texts of the solvers' progress dialog (Mac Roman).
namespace solver_text {
inline const std::string initializing = "Initializing\xC9";
inline const std::string reflecting = "Reflecting\xC9";
inline const std::string expanding = "Expanding\xC9";
inline const std::string contracting = "Contracting\xC9";
inline const std::string collapsing = "Collapsing\xC9";
inline const std::string finished = "Finished";
}  // namespace solver_text

// The parameters that a record names, resolved in the host; std::invalid_argument when one is not
// a displayed parameter any more.
std::vector<const ParmInfo*> resolve_parms(const SolverHost& host,
                                           const std::vector<OptParm>& parms);

// Downhill simplex over n parameters within their ranges: n + 1 vertices, started from the two
// guesses of each parameter, reflected, expanded, contracted and collapsed until every coordinate
// agrees across the vertices within the tolerance (relative to the coordinates' size).
class RunSimplex {
public:
    struct Vertex {
        std::vector<double> x;  // one coordinate per parameter
        double value = 0;
    };

    RunSimplex(SolverHost& host, const std::vector<OptParm>& parms, double tolerance,
               std::unique_ptr<Evaluator::MinEval> eval);

    // True when the stopping rule was met. Stops, floating-point errors of the first evaluations
    // or a collapse and any other error end the search (errors other than a stop are reported);
    // the parameters are left at the best vertex of the last ranking.
    bool run();

    const std::vector<Vertex>& vertices() const { return v_; }
    int best() const { return ilo_; }

private:
    void set_parms(const Vertex& v);
    void evaluate(Vertex& v);
    void rank();
    bool converged() const;
    bool transform(int j, double f);
    void finish();

    SolverHost& host_;
    std::vector<OptParm> parms_;
    std::vector<const ParmInfo*> p_;
    double tol_;
    std::unique_ptr<Evaluator::MinEval> eval_;
    int n_;
    std::vector<Vertex> v_;
    int ihi_ = 0, inhi_ = 0, ilo_ = 0;  // worst, second worst, best
};

// Newton's method with a forward-difference Jacobian, restarted from uniform random points within
// the parameters' ranges until an attempt converges or the user stops. The random source is seeded
// the same for every solve, so the restarts repeat.
class RunNewton {
public:
    RunNewton(SolverHost& host, const std::vector<OptParm>& parms, double tolerance,
              std::unique_ptr<Evaluator::RootEval> eval);

    // True when a solution was found. The parameters end at the point with the smallest sum of
    // squared residuals seen (their values before the solve when no evaluation finished).
    bool run();

    // Sum of squared residuals of the best point; infinite before any.
    double best_squares() const { return best_; }
    int attempts() const { return attempts_; }

private:
    bool nsolve();
    void set_parms(const std::vector<double>& x);
    void evaluate(double* f);
    void finish();

    SolverHost& host_;
    std::vector<OptParm> parms_;
    std::vector<const ParmInfo*> p_;
    std::unique_ptr<Evaluator::RootEval> eval_;
    double tol_;
    int n_;
    std::vector<double> x_, f_, fh_, bestx_, scale_;
    LUMatrix J_;
    double best_;
    int attempts_ = 0;
};

}  // namespace tolvane
