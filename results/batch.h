// The arithmetic of the tools that run a model several times: the pointwise mean and standard
// deviation of a batch, the statistics a parameter plot keeps of each run, the difference quotients
// of sensitivity runs and the figures of the step-size check. The document's commands make the
// runs (graphs/batch_runs.cpp); everything here works on finished runs only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/rcptr.h"
#include "results/runinfo.h"

namespace tolvane {

// The labels of the runs a mean batch shows.
namespace batch_label {
inline const std::string mean = "mean";
inline const std::string minus_sd = "mean-sd";
inline const std::string plus_sd = "mean+sd";
}  // namespace batch_label

// Pointwise sums of the runs of a batch, kept in single precision in the runs' own data blocks:
// the first run added becomes the sum, and with sd the second one the sum of squares (its own
// values squared plus the first run's squared). The runs must not be shown anywhere while they
// are added: their values are overwritten.
class BatchMean {
public:
    explicit BatchMean(bool sd) : sd_(sd) {}

    // Forgets every run added.
    void clear();
    // Runs added so far.
    int count() const { return count_; }
    // The sum (null before the first run); its Results record the shapes of the first run.
    const RCPtr<RunInfo>& sum() const { return sum_; }
    // Whether r stores as many values as the first run (any run fits an empty sum).
    bool fits(const RunInfo& r) const;
    // Adds a run that fits; its ticks and steps add to the sum's.
    void add(const RCPtr<RunInfo>& r);
    // The runs to show, labelled: the mean alone, or with sd and at least two runs the mean, the
    // mean minus and the mean plus one standard deviation (the mean alone when no memory is left
    // for the third run). Empty when no run was added. The object is empty afterwards.
    //   mean = sum / c, sd = sqrt(|sumsq - c mean^2| / (c - 1)), all in single precision.
    std::vector<RCPtr<RunInfo>> finish();

private:
    bool sd_;
    int count_ = 0;
    size_t values_ = 0;  // rows x columns of the first run
    RCPtr<RunInfo> sum_, sumsq_;
};

// The statistics of one stored series that a parameter plot keeps: first and last value, minimum,
// maximum, mean and standard deviation sqrt((sum x^2 - (sum x)^2 / n) / (n - 1)) in double
// precision. The variance is taken as 0 when rounding makes it negative, and a single value has
// standard deviation 0. Without values every figure is NaN.
struct SeriesStats {
    double first, last, min, max, mean, sd;
};
SeriesStats series_stats(const float* v, int n);

// Fills row `row` of parameter plot `plot` (allocated with RunInfo::pr_alloc) from run `run`: the
// plotted parameter's column gets x, every other column its kind's statistic of the same
// symbol's stored series in the run, element by element (NaN when the run lacks the series). The
// frequency and amplitude kinds take the peak of the series' amplitude spectrum against TIME (the
// stored TIME column when there is one). Throws the spectrum's std::runtime_error.
void pplot_fill_row(RunInfo& plot, int row, const RunInfo& run, double x);

// Whether any wanted kind (bit k for kind k) is the frequency or amplitude of a spectrum.
bool kinds_need_spectrum(const std::map<int, int>& kinds);

// The change a sensitivity run gives a parameter of value v: v / 1024, or 1/1024 when v is 0.
double sensitivity_step(double v);
// A sensitivity run's label: the parameter's name, cut to 14 characters and an ellipsis when it
// is longer than 15.
std::string sensitivity_label(const std::string& name);
// Replaces every stored value of run by (value - base value) / d. False, with run unchanged, when
// the two runs do not store the same number of values.
bool sensitivity_quotient(RunInfo& run, const RunInfo& base, double d);

// The figures of the step-size check for one stored value: over every element and every output
// point of the fine run, the difference e = b - y between the base run interpolated linearly at
// the point's time (held at its ends) and the fine value y, and the relative difference
// r = 2e / (|b| + |y|) (0 when e is 0). The largest |e| and |r| start at 0 with time 0 and take
// the time where they first occur; the root mean squares are taken over all points of all
// elements. ok is false, and every figure meaningless, when the value's array dimensions differ
// between the runs or the base run lacks it.
struct StepCheck {
    bool ok = false;
    double max_abs = 0, t_abs = 0, rms_abs = 0;
    double max_rel = 0, t_rel = 0, rms_rel = 0;
};
StepCheck step_check(const RunInfo& fine, int result, const RunInfo& base);

}  // namespace tolvane
