/*
 * Builds the evaluators that the solvers call again and again. Each constructor marks the model's
 * result symbols and keeps the result columns it will read later. Each call runs the model through
 * BaseEval::run, which turns a counted floating-point flag into MathError and an unfinished run
 * into Abort. It then reduces the results to the solver's numbers. BVPEval moves STOPTIME through
 * the solver host and puts the old value back in its destructor.
 */
#include "results/evaluators.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "engine/fpex.h"
#include "engine/parser.h"
#include "engine/token.h"
#include "engine/xerr.h"

namespace tolvane {

namespace {

// Curly quotation marks in Mac Roman.
constexpr const char* lquote = "\xD2";
constexpr const char* rquote = "\xD3";

// Dereferences the parameter of symbol i, so i must name a parameter symbol such as STARTTIME or
// STOPTIME.
double parameter(const model& m, int i) { return *m.isym(i).param(); }

// Marks TIME and the given scalar variables as the run's results (and nothing else); the result
// column of each variable, TIME being column 0.
std::vector<int> choose_results(model& m, const std::vector<int>& vars) {
    // Clearing first leaves only TIME and the listed variables as results, so the columns counted
    // below match the results matrix.
    m.clear_results();
    m.isym(model::TIME).set_result();
    for (int v : vars) {
        if (v <= model::TIME || v >= m.nsym() || m.isym(v).get_ndim() != 0)
            throw std::invalid_argument(
                "a variable of the settings is not a scalar variable of the model");
        m.isym(v).set_result();
    }
    std::vector<int> cols;
    // A variable's column is the number of result symbols with a lower index; e.g. vars {5, 9}
    // give column 1 for symbol 5 and 2 for symbol 9.
    for (int v : vars) {
        int col = 0;
        for (int i = 0; i < v; ++i)
            if (m.isym(i).is_result()) ++col;
        cols.push_back(col);
    }
    return cols;
}

}  // namespace

// ---- The run

bool Evaluator::BaseEval::run() {
    model::run_info info;
    const bool done = m_->run(results_, info, false);
    if (info.fpex & model::run_info::fp_counted) throw MathError();
    if (!done) throw Abort();
    return true;
}

// ---- Curve fit

CurveFitEval::CurveFitEval(model& m, const CurveFitInfo& info, const DatasetManager& dsm)
    : MinEval(m) {
    std::vector<int> vars;
    // With several fits each distinct variable appears once, sorted. The fits then come grouped by
    // ascending variable, in the settings' order within a variable.
    if (info.multiple) {
        for (const CurveFitInfo::FitSpec& f : info.fits)
            if (std::find(vars.begin(), vars.end(), f.var) == vars.end()) vars.push_back(f.var);
        std::sort(vars.begin(), vars.end());
    } else {
        vars.push_back(info.fitvar);
    }
    const std::vector<int> cols = choose_results(m, vars);
    if (info.multiple) {
        for (size_t k = 0; k < vars.size(); ++k)
            for (const CurveFitInfo::FitSpec& f : info.fits)
                if (f.var == vars[k]) add_fitspec(cols[k], dsm, f.dataset, f.weight);
    } else {
        add_fitspec(cols[0], dsm, info.fitds, 1.0f);
    }
}

void CurveFitEval::add_fitspec(int column, const DatasetManager& dsm, int dataset, float weight) {
    if (!dsm.exists(dataset) || dsm.is2D(dataset))
        throw std::invalid_argument(
            "a fitted dataset is not a one-dimensional dataset of the document");
    RCPtr<XYDataset> ds = dsm.getDataset(dataset);
    const double start = parameter(*m_, model::STARTTIME), stop = parameter(*m_, model::STOPTIME);
    const int n = ds->getN();
    int first = 0;
    while (first < n && !(ds->getX(first) >= start)) ++first;
    int last = n - 1;
    while (last >= 0 && !(ds->getX(last) <= stop)) --last;
    if (first > last)
        throw std::runtime_error(std::string("Dataset ") + lquote + dsm.getName(dataset) + rquote +
                                 " is disjoint");
    fits_.push_back(FitSpec{column, ds, first, last, weight});
}

double CurveFitEval::operator()() {
    run();
    double total = 0;
    for (const FitSpec& f : fits_) {
        // The interpolator reads the fresh results through a DS view of f.column, so it is
        // attached only after run().
        interp_.attach(RCPtr<XYDataset>(new DS(results_, f.column)));
        double sum = 0;
        for (int i = f.first; i <= f.last; ++i) {
            const double d = f.dataset->getY(i) - interp_(f.dataset->getX(i));
            sum += d * d;
        }
        // The mean always has at least one point, since the constructor refused first > last.
        total += f.weight * std::sqrt(sum / (f.last - f.first + 1));
    }
    interp_.attach(RCPtr<XYDataset>());
    return total;
}

// ---- Optimisation

OptimizeEval::OptimizeEval(model& m, const std::string& objective) : MinEval(m) {
    std::istringstream in(objective);
    tokenizer t(in, tokenizer::f_no_comments);
    parser p(t);
    objective_ = p.parse_expr();
    if (t[0].kind != token::eof) throw xerr_parse("extra characters at end of expression", t[0]);
    objective_->ilink(&m, nullptr, nullptr, nullptr);
    m.clear_results();
}

double OptimizeEval::operator()() {
    run();
    // Flags are cleared after the run so only flags the objective raises count here.
    fpex::reset();
    const double v = objective_->eval();
    if (fpex().any()) throw Evaluator::MathError();
    return v;
}

// ---- Boundary values

BVPEval::BVPEval(model& m, SolverHost& host, const BVPInfo& info)
    : RootEval(m), host_(host), conds_(info.conds), stoptime_(host.find_parm(model::STOPTIME)) {
    std::vector<int> vars;
    for (const BVPInfo::Cond& c : conds_)
        if (std::find(vars.begin(), vars.end(), c.var) == vars.end()) vars.push_back(c.var);
    std::vector<int> sorted = vars;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<int> cols = choose_results(m, sorted);
    // Each condition is mapped back to its column by its variable's place in sorted. E.g.
    // condition variables 7, 4, 7 give sorted {4, 7}, columns {1, 2} and cols_ {2, 1, 2}.
    for (const BVPInfo::Cond& c : conds_)
        cols_.push_back(cols[static_cast<size_t>(std::find(sorted.begin(), sorted.end(), c.var) -
                                                 sorted.begin())]);

    double x = parameter(m, model::STARTTIME);
    for (const BVPInfo::Cond& c : conds_) x = std::max(x, c.x);
    // When the host has no STOPTIME parameter nothing is changed, and the destructor restores
    // nothing.
    if (stoptime_ != nullptr) {
        old_stoptime_ = stoptime_->value();
        host_.set_parm(*stoptime_, x);
    }
}

BVPEval::~BVPEval() {
    if (stoptime_ != nullptr) host_.set_parm(*stoptime_, old_stoptime_);
}

void BVPEval::operator()(double* f) {
    run();
    const matrix<result_t>& r = results_;
    const int rows = r.nrows();
    for (size_t i = 0; i < conds_.size(); ++i) {
        const BVPInfo::Cond& c = conds_[i];
        const int col = cols_[i];
        double v = std::numeric_limits<double>::quiet_NaN();
        if (rows > 0) {
            int lo = 0, hi = rows - 1;
            // Bisection on the TIME column ends on the pair of rows bracketing c.x. Outside the
            // run it ends on the first or last two rows, which then extrapolate linearly. E.g.
            // times 0, 1, 2 and c.x 1.5 give lo 1, hi 2 and v midway.
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                if (c.x < r[mid][0])
                    hi = mid;
                else
                    lo = mid;
            }
            const double tlo = r[lo][0], thi = r[hi][0];
            const double ylo = r[lo][col], yhi = r[hi][col];
            // Rows at one time (a single row, or a repeated last time) give the value at lo.
            v = thi == tlo ? ylo : ylo + (yhi - ylo) * (c.x - tlo) / (thi - tlo);
        }
        // E.g. target 10 and v 12 give 0.2; a zero target gives the plain value.
        f[i] = c.target == 0 ? v : (v - c.target) / c.target;
    }
}

}  // namespace tolvane
