/*
 * Computes batch results from runs. BatchMean accumulates runs of equal size in place: the first
 * run's buffer becomes the running sum and, when standard deviations are wanted, the second's
 * becomes the sum of squares. finish then turns these into the mean and, with deviations, mean
 * minus and plus one standard deviation. pplot_fill_row fills one parameter-plot row with
 * statistics or spectral peaks of a run's results, while the sensitivity and step-check functions
 * compare a run against a base run.
 */
#include "results/batch.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/interpolate.h"
#include "results/fft.h"

namespace tolvane {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

size_t value_count(const RunInfo& r) {
    return static_cast<size_t>(r.nrows) * static_cast<size_t>(r.ncols);
}

// The index of the stored TIME column, -1 when the run keeps its times implicitly.
int time_column(const RunInfo& r) { return r.find(VarID(model::TIME, vc_value)); }

}  // namespace

// ---- Mean and standard deviation

void BatchMean::clear() {
    count_ = 0;
    values_ = 0;
    sum_.clear();
    sumsq_.clear();
}

// An empty accumulator takes any run. After that, a run must have as many values (rows times
// columns) as the first one, else add ignores it.
bool BatchMean::fits(const RunInfo& r) const { return !sum_ || value_count(r) == values_; }

void BatchMean::add(const RCPtr<RunInfo>& r) {
    if (!r || !fits(*r)) return;
    // The first run is kept, not copied: its buffer becomes the running sum, so that run's values
    // change as later runs are added.
    if (!sum_) {
        sum_ = r;
        values_ = value_count(*r);
        count_ = 1;
        return;
    }
    float* s = sum_->get_buf();
    float* x = r->get_buf();
    if (sd_ && !sumsq_) {
        // The second run's block becomes the sum of squares.
        for (size_t k = 0; k < values_; ++k) {
            // The first run's value was never squared, so both are squared here: values 2 and 3
            // give sum 5 and squares 13.
            const float s0 = s[k], v = x[k];
            x[k] = s0 * s0 + v * v;
            s[k] = s0 + v;
        }
        sumsq_ = r;
    } else if (sd_) {
        float* q = sumsq_->get_buf();
        for (size_t k = 0; k < values_; ++k) {
            const float v = x[k];
            q[k] += v * v;
            s[k] += v;
        }
    } else {
        for (size_t k = 0; k < values_; ++k) s[k] += x[k];
    }
    // The sum run's ticks and step counts become totals over all runs added.
    sum_->ticks += r->ticks;
    sum_->nsteps += r->nsteps;
    ++count_;
}

std::vector<RCPtr<RunInfo>> BatchMean::finish() {
    std::vector<RCPtr<RunInfo>> out;
    if (!sum_) return out;
    const float c = static_cast<float>(count_);
    float* s = sum_->get_buf();
    RCPtr<RunInfo> upper;
    // A deviation needs at least two runs. The upper curve copies the squares run before the loop
    // below overwrites it.
    if (sumsq_ && count_ >= 2) {
        try {
            upper = RCPtr<RunInfo>(new RunInfo(*sumsq_));
        } catch (const std::exception&) {
            sumsq_.clear();  // no memory for the upper curve: the mean alone
        }
    }
    if (upper) {
        float* q = sumsq_->get_buf();
        float* u = upper->get_buf();
        const float c1 = c - 1;
        for (size_t k = 0; k < values_; ++k) {
            const float mean = s[k] / c;
            // Sample deviation from the sums, (q − c·mean²)/(c−1), with fabs keeping float
            // rounding from going negative. Runs 2 and 4 give s 6, q 20, c 2, mean 3, (20−18)/1 =
            // 2, sd ≈ 1.414.
            const float sd = std::sqrt(std::fabs(q[k] - c * (mean * mean)) / c1);
            s[k] = mean;
            q[k] = mean - sd;
            u[k] = mean + sd;
        }
        sum_->set_label(batch_label::mean);
        sumsq_->set_label(batch_label::minus_sd);
        upper->set_label(batch_label::plus_sd);
        // The lower and upper curves take the totals accumulated on the sum run.
        for (RunInfo* r : {sumsq_.get(), upper.get()}) {
            r->ticks = sum_->ticks;
            r->nsteps = sum_->nsteps;
        }
        out = {sum_, sumsq_, upper};
    } else {
        for (size_t k = 0; k < values_; ++k) s[k] = s[k] / c;
        sum_->set_label(batch_label::mean);
        out = {sum_};
    }
    // The returned runs are no longer held, so the next batch starts empty.
    clear();
    return out;
}

// ---- Parameter plots

SeriesStats series_stats(const float* v, int n) {
    // Null or empty input gives NaN in every field.
    if (v == nullptr || n <= 0) return {nan, nan, nan, nan, nan, nan};
    SeriesStats s{v[0], v[n - 1], v[0], v[0], 0, 0};
    double sum = 0, sumsq = 0;
    for (int k = 0; k < n; ++k) {
        const double x = v[k];
        if (x < s.min) s.min = x;
        if (x > s.max) s.max = x;
        sum += x;
        sumsq += x * x;
    }
    s.mean = sum / n;
    if (n >= 2) {
        // One-pass sample variance: 1, 2, 3 give (14 − 36/3)/2 = 1. Rounding can make it slightly
        // negative for a constant series, which gives sd 0. With a single value, sd stays 0.
        const double var = (sumsq - sum * sum / n) / (n - 1);
        s.sd = var > 0 ? std::sqrt(var) : (std::isnan(var) ? var : 0.0);
    }
    return s;
}

bool kinds_need_spectrum(const std::map<int, int>& kinds) {
    // Spectra are needed only when some symbol's kind mask has the frequency or amplitude bit.
    constexpr int spectrum = (1 << vc_freq) | (1 << vc_ampl);
    for (const auto& [sym, mask] : kinds)
        if (mask & spectrum) return true;
    return false;
}

void pplot_fill_row(RunInfo& plot, int row, const RunInfo& run, double x) {
    if (row < 0 || row >= plot.nrows || plot.get_buf() == nullptr) return;
    const size_t rows = static_cast<size_t>(plot.nrows);
    const int tcol = time_column(run);
    for (int c = 0; c < plot.nres; ++c) {
        const VarID v = plot.get_vid(c);
        float* col = plot.get_buf(c) + row;
        // The column of the plot's x symbol takes the parameter value itself.
        if (v.sym == plot.xsym && v.kind == vc_value) {
            *col = static_cast<float>(x);
            continue;
        }
        // A mean followed by the standard deviation of the same symbol, and a frequency followed by
        // the amplitude, come from one pass.
        const VarClass pair = v.kind == vc_mean ? vc_sd : v.kind == vc_freq ? vc_ampl : vc_value;
        float* second = nullptr;
        if (pair != vc_value && c + 1 < plot.nres && plot.get_vid(c + 1) == VarID(v.sym, pair))
            second = plot.get_buf(c + 1) + row;
        const int rc = run.find(VarID(v.sym, vc_value));
        const int nel = plot.get_nel(c);
        for (int e = 0; e < nel; ++e) {
            const size_t at = static_cast<size_t>(e) * rows;
            // A result missing from the run, or an element beyond its count, leaves NaN in the
            // row.
            const bool have = rc >= 0 && e < run.get_nel(rc) && run.get_buf() != nullptr;
            double a = nan, b = nan;
            if (have && (v.kind == vc_freq || v.kind == vc_ampl)) {
                // The spectrum of the element over time gives the peak's x and y. The amplitude
                // kind takes y.
                const DSFFT f(run.get_data(tcol, rc, e));
                a = f.getX(f.getPeak());
                b = f.getY(f.getPeak());
                if (v.kind == vc_ampl) a = b;
            } else if (have) {
                const SeriesStats s =
                    series_stats(run.get_buf(rc) + static_cast<size_t>(e) * run.nrows, run.nrows);
                switch (v.kind) {
                case vc_init: a = s.first; break;
                case vc_final: a = s.last; break;
                case vc_min: a = s.min; break;
                case vc_max: a = s.max; break;
                case vc_mean:
                    a = s.mean;
                    b = s.sd;
                    break;
                case vc_sd: a = s.sd; break;
                default: break;
                }
            }
            col[at] = static_cast<float>(a);
            if (second != nullptr) second[at] = static_cast<float>(b);
        }
        // The paired column was filled in this pass, so the loop skips it.
        if (second != nullptr) ++c;
    }
}

// ---- Sensitivity

double sensitivity_step(double v) { return v == 0 ? 1.0 / 1024 : v / 1024; }

std::string sensitivity_label(const std::string& name) {
    // Longer names are cut to max_label − 1 bytes and one ellipsis byte is added, so the label is
    // max_label bytes.
    if (name.size() <= RunInfo::max_label) return name;
    return name.substr(0, RunInfo::max_label - 1) + "\xC9";  // Mac Roman ellipsis
}

bool sensitivity_quotient(RunInfo& run, const RunInfo& base, double d) {
    const size_t n = value_count(run);
    // Runs of different sizes give false and leave run untouched. Otherwise each value of run is
    // replaced by (run − base)/d.
    if (n != value_count(base)) return false;
    if (n == 0) return true;
    float* v = run.get_buf();
    const float* b = base.get_buf();
    // Run 3.0, base 2.5 and d 0.5 give 1.
    for (size_t k = 0; k < n; ++k)
        v[k] = static_cast<float>((static_cast<double>(v[k]) - b[k]) / d);
    return true;
}

// ---- Step-size check

StepCheck step_check(const RunInfo& fine, int result, const RunInfo& base) {
    StepCheck out;
    if (result < 0 || result >= fine.nres) return out;
    const VarID v = fine.get_vid(result);
    const int bres = base.find(v);
    // The result must exist in base with the same array dimensions, else ok stays false.
    if (bres < 0 || fine.get_adim(result) != base.get_adim(bres)) return out;
    out.ok = true;
    const int tf = time_column(fine), tb = time_column(base);
    double sum_abs = 0, sum_rel = 0;
    long long points = 0;
    for (int e = 0; e < fine.get_nel(result); ++e) {
        const RCPtr<XYDataset> y = fine.get_data(tf, result, e);
        if (!y) continue;
        XYInterpolate at(base.get_data(tb, bres, e));
        for (int i = 0; i < y->getN(); ++i) {
            const double t = y->getX(i), fy = y->getY(i);
            // The base is interpolated at the fine run's times, so the two runs may use different
            // step grids.
            const double b = at(t);
            const double d = b - fy;
            // The difference relative to the mean magnitude: b 3 and fy 1 give 2·2/4 = 1. Equal
            // values give 0 without dividing.
            const double r = d == 0 ? 0 : 2 * d / (std::fabs(b) + std::fabs(fy));
            if (std::fabs(d) > out.max_abs) {
                out.max_abs = std::fabs(d);
                out.t_abs = t;
            }
            if (std::fabs(r) > out.max_rel) {
                out.max_rel = std::fabs(r);
                out.t_rel = t;
            }
            sum_abs += d * d;
            sum_rel += r * r;
            ++points;
        }
    }
    // With no points compared, the RMS fields keep the values StepCheck gives them.
    if (points > 0) {
        out.rms_abs = std::sqrt(sum_abs / static_cast<double>(points));
        out.rms_rel = std::sqrt(sum_rel / static_cast<double>(points));
    }
    return out;
}

}  // namespace tolvane
