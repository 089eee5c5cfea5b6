// The three evaluators of the analysis tools: the distance between model curves and datasets (curve
// fit), an objective expression after a run (optimisation), and the misses of boundary conditions
// (boundary values). Each chooses the model's result symbols when it is made; that is also when
// the errors of its settings are thrown (a disjoint dataset, an objective that does not parse),
// before any run.
#pragma once

#include <string>
#include <vector>

#include "storage/settings_records.h"
#include "engine/enode.h"
#include "engine/interpolate.h"
#include "results/dataset_manager.h"
#include "results/solvers.h"

namespace tolvane {

// Weighted sum of the root-mean-square deviations of datasets from model variables, each model
// curve interpolated linearly in TIME (held at its end values) at the dataset's points between
// STARTTIME and STOPTIME.
class CurveFitEval : public Evaluator::MinEval {
public:
    struct FitSpec {
        int column;  // result column of the variable
        RCPtr<XYDataset> dataset;
        int first, last;  // the dataset's points that lie in the run
        float weight;
    };

    // A result column as a dataset over TIME (column 0); reads the evaluator's latest run.
    class DS : public XYDataset {
    public:
        DS(const matrix<result_t>& results, int column) : r_(results), col_(column) {}
        int getN() const override { return r_.nrows(); }
        double getX(int i) const override { return r_[i][0]; }
        double getY(int i) const override { return r_[i][col_]; }

    private:
        const matrix<result_t>& r_;
        int col_;
    };

    // The fits of the settings: every listed pair with the several-pairs flag, else the single
    // variable against the single dataset. A dataset without points between STARTTIME and STOPTIME
    // throws std::runtime_error "Dataset “name” is disjoint"; a dataset or variable that does not
    // exist, std::invalid_argument.
    CurveFitEval(model& m, const CurveFitInfo& info, const DatasetManager& dsm);

    double operator()() override;
    const std::vector<FitSpec>& fits() const { return fits_; }

private:
    void add_fitspec(int column, const DatasetManager& dsm, int dataset, float weight);

    std::vector<FitSpec> fits_;
    XYInterpolate interp_;
};

// The objective, parsed in the model's context, evaluated from the symbols' values at the end of a
// run. A parse error (xerr_parse, its place counted in the objective text) leaves the constructor.
class OptimizeEval : public Evaluator::MinEval {
public:
    OptimizeEval(model& m, const std::string& objective);
    // MathError also when the objective itself raises a counted floating-point flag.
    double operator()() override;

private:
    exptr objective_;
};

// Relative misses of boundary conditions, one per condition: (v - target) / target, or v when the
// target is 0, with v the variable interpolated linearly in TIME at the condition's time. STOPTIME
// is moved to the latest condition time (or STARTTIME) for the solve and put back afterwards.
class BVPEval : public Evaluator::RootEval {
public:
    BVPEval(model& m, SolverHost& host, const BVPInfo& info);
    ~BVPEval() override;

    void operator()(double* f) override;
    int size() const override { return static_cast<int>(conds_.size()); }
    // The result column of condition i.
    int column(int i) const { return cols_[static_cast<size_t>(i)]; }

private:
    SolverHost& host_;
    std::vector<BVPInfo::Cond> conds_;
    const ParmInfo* stoptime_;
    double old_stoptime_ = 0;
    std::vector<int> cols_;
};

}  // namespace tolvane
