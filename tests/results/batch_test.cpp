// The arithmetic over finished runs: the batch mean and standard deviation against the rules
// written out here in single precision, the statistics of a parameter plot's rows, sensitivity
// quotients and labels, and the figures of the step-size check against a textbook loop.
#include "results/batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/interpolate.h"
#include "results/fft.h"
#include "tests/engine/test_model.h"

namespace tolvane {
namespace {

using test::build_model;

// Writes v through the parameter slot of the symbol found by name, so the next run of m uses it;
// this is how the tests sweep k.
void set_param(model& m, const char* name, double v) { *m.isym(m.find(name)).param() = v; }

// Flags each named symbol as a result so that runs keep a column for it; every test marks before
// it runs.
void mark(model& m, std::initializer_list<const char*> names) {
    for (const char* n : names) m.isym(m.find(n)).set_result();
}

// Runs m once into a fresh RunInfo taken against TIME with an empty map of extra kinds, returned
// in the RCPtr form that BatchMean::add takes.
RCPtr<RunInfo> run_of(model& m) {
    RCPtr<RunInfo> r(new RunInfo(m, {}, model::TIME));
    r->run(m);
    return r;
}

// Copies the whole buffer, nrows times ncols floats from get_buf(), so values taken before a later
// call can still be compared with those after it.
std::vector<float> values_of(const RunInfo& r) {
    const size_t n = static_cast<size_t>(r.nrows) * r.ncols;
    return std::vector<float>(r.get_buf(), r.get_buf() + n);
}

// Compares the stored bytes: == calls two NaNs unequal and 0 and -0 equal, while these tests want
// the very same float.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lowers the largest block for the duration of a test.
class BlockLimit {
public:
    // Keeps the old RunData::max_values and sets n, and the destructor puts the old value back, so
    // an ASSERT that leaves a test early still restores the limit for the tests after it.
    explicit BlockLimit(size_t n) : old_(RunData::max_values) { RunData::max_values = n; }
    ~BlockLimit() { RunData::max_values = old_; }

private:
    size_t old_;
};

// The batch rules in single precision, value by value: the first run is the sum; the second
// starts the sum of squares as s0^2 + x^2; later runs add x and x^2. Then mean = sum / c and
// sd = sqrt(|sumsq - c mean^2| / (c - 1)).
struct Reference {
    // One float per value of the buffer; lower and upper are the mean minus and plus the
    // deviation, and stay empty when no deviation is asked or there is one run.
    std::vector<float> mean, lower, upper;
};
// The sums are built in float in the rule's own order, so the result can be held to the bit
// against BatchMean. For one value over runs 1, 2, 3: s goes 1, 3, 6, and q goes 1 + 4 = 5, then 5
// + 9 = 14. The mean is 2, and sd = sqrt(|14 - 3 * 4| / 2) = 1.
Reference reference(const std::vector<std::vector<float>>& runs, bool sd) {
    const size_t n = runs[0].size();
    const float c = static_cast<float>(runs.size());
    Reference out;
    for (size_t k = 0; k < n; ++k) {
        // q stays 0 for a single run, and it is read only when sd is asked and there are two runs
        // or more.
        float s = runs[0][k], q = 0;
        for (size_t i = 1; i < runs.size(); ++i) {
            const float x = runs[i][k];
            if (i == 1)
                q = s * s + x * x;
            else
                q = q + x * x;
            s = s + x;
        }
        const float mean = s / c;
        out.mean.push_back(mean);
        // With one run c - 1 is 0, so no deviation is made and the mean alone is the result,
        // matching the one curve BatchMean hands back.
        if (sd && runs.size() >= 2) {
            const float d = std::sqrt(std::fabs(q - c * (mean * mean)) / (c - 1));
            out.lower.push_back(mean - d);
            out.upper.push_back(mean + d);
        }
    }
    return out;
}

// k scales y and z, so the runs differ with the parameter, while w is the same in every run and
// its deviation must come out 0.
const char* const kWaves =
    "k = 1 y = k*sin(TIME) + 0.1*k*k z = k/3 + TIME w = 3 + 0*TIME STOPTIME = 2 DT = 0.1";

TEST(BatchMean, MeanAndDeviationFollowTheRulesToTheBit) {
    // shown is how many curves finish must return: 1 for the mean alone, 3 for mean, mean-sd and
    // mean+sd.
    struct Case {
        const char* name;
        bool sd;
        std::vector<double> ks;
        size_t shown;
    };
    const Case cases[] = {
        {"mean of three", false, {0.3, 1.7, 2.2}, 1},
        {"mean and s.d. of two", true, {0.5, 4.25}, 3},
        {"mean and s.d. of five", true, {0.3, 1.7, 2.2, 5.1, -0.9}, 3},
        {"s.d. asked, one run: the mean alone", true, {1.3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = build_model(kWaves);
        mark(*m, {"y", "z", "w"});
        BatchMean sums(c.sd);
        std::vector<std::vector<float>> kept;
        int ticks = 0, steps = 0;
        for (double k : c.ks) {
            set_param(*m, "k", k);
            RCPtr<RunInfo> r = run_of(*m);
            // A set tick count on each run lets the test see that every shown curve carries the
            // total over all runs, 7 times the number of runs, and likewise the sum of the step
            // counts.
            r->ticks = 7;
            kept.push_back(values_of(*r));
            ticks += r->ticks;
            steps += r->nsteps;
            // Every run here has the same shape, so each must fit before it is added; add refuses
            // a run that does not fit.
            ASSERT_TRUE(sums.fits(*r));
            sums.add(r);
        }
        EXPECT_EQ(sums.count(), static_cast<int>(c.ks.size()));
        // finish returns the curves in the order mean, mean-sd, mean+sd and empties the sums, so
        // count is 0 afterwards.
        const std::vector<RCPtr<RunInfo>> shown = sums.finish();
        ASSERT_EQ(shown.size(), c.shown);
        EXPECT_EQ(sums.count(), 0);
        const Reference ref = reference(kept, c.sd);
        // Only the first shown.size() entries are read, so with one curve the empty lower and
        // upper are never reached.
        const std::vector<const std::vector<float>*> want = {&ref.mean, &ref.lower, &ref.upper};
        const char* labels[] = {"mean", "mean-sd", "mean+sd"};
        for (size_t j = 0; j < shown.size(); ++j) {
            EXPECT_EQ(shown[j]->label, labels[j]);
            EXPECT_EQ(shown[j]->ticks, ticks);
            EXPECT_EQ(shown[j]->nsteps, steps);
            const std::vector<float> got = values_of(*shown[j]);
            ASSERT_EQ(got.size(), want[j]->size());
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_TRUE(same_bits(got[k], (*want[j])[k]))
                    << labels[j] << " value " << k << ": " << got[k] << " against "
                    << (*want[j])[k];
        }
        // And close to the textbook mean and deviation in double precision.
        for (size_t k = 0; k < kept[0].size(); ++k) {
            // A second, looser check in double: the usual two-pass mean and the deviation with n -
            // 1.
            double sum = 0, sq = 0;
            for (const auto& run : kept) sum += run[k];
            const double mean = sum / kept.size();
            for (const auto& run : kept) sq += (run[k] - mean) * (run[k] - mean);
            // The bound is relative to the size of the mean plus an absolute part, so values near
            // 0 are not held to an impossible tolerance.
            EXPECT_NEAR(shown[0]->get_buf()[k], mean, 1e-5 * (1 + std::fabs(mean)));
            if (shown.size() == 3) {
                const double sd = std::sqrt(sq / (kept.size() - 1));
                // The deviation is read back as mean+sd minus mean, and the wider bound allows for
                // the single-precision one-pass sums.
                EXPECT_NEAR(shown[2]->get_buf()[k] - shown[0]->get_buf()[k], sd,
                            1e-3 * (1 + std::fabs(mean)));
            }
        }
    }
}

TEST(BatchMean, AConstantModelHasDeviationZeroAndThreeCoincidingCurves) {
    auto m = build_model("w = 3 + 0*TIME v = 0.5*TIME STOPTIME = 1 DT = 0.25");
    mark(*m, {"w", "v"});
    BatchMean sums(true);
    // Three equal runs, so the test expects the lower and upper curves to equal the mean exactly.
    for (int i = 0; i < 3; ++i) sums.add(run_of(*m));
    const std::vector<RCPtr<RunInfo>> shown = sums.finish();
    ASSERT_EQ(shown.size(), 3u);
    const std::vector<float> mean = values_of(*shown[0]);
    EXPECT_EQ(values_of(*shown[1]), mean);
    EXPECT_EQ(values_of(*shown[2]), mean);
    EXPECT_EQ(mean[0], 3.0f);
    EXPECT_EQ(mean[5 + 4], 0.5f);  // v at TIME 1
}

TEST(BatchMean, RoundingNeverMakesTheVarianceNegative) {
    // Three runs of 1.7 whose single-precision sums leave sumsq - c mean^2 below zero: the
    // variance is taken as an absolute value, so the deviation is tiny, never NaN.
    const std::vector<std::vector<float>> same(3, std::vector<float>{1.7f});
    // The reference gives the float lower curve that BatchMean must match to the bit.
    const Reference ref = reference(same, true);
    {
        float s = 1.7f, q = s * s + 1.7f * 1.7f;
        s += 1.7f;
        q += 1.7f * 1.7f;
        s += 1.7f;
        const float mean = s / 3;
        // Guards the premise: if the float sums stop falling below zero, the test no longer
        // reaches the absolute value.
        ASSERT_LT(q - 3 * (mean * mean), 0) << "the fixture no longer shows the rounding";
    }
    // DT 1 up to STOPTIME 1 gives two rows, the two values checked below.
    auto m = build_model("w = 1.7 + 0*TIME STOPTIME = 1 DT = 1");
    mark(*m, {"w"});
    BatchMean sums(true);
    for (int i = 0; i < 3; ++i) sums.add(run_of(*m));
    const std::vector<RCPtr<RunInfo>> shown = sums.finish();
    ASSERT_EQ(shown.size(), 3u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_FALSE(std::isnan(shown[1]->get_buf()[k]));
        // The upper curve must lie near 1.7, so the deviation of three equal runs stays tiny
        // however the rounding falls.
        EXPECT_NEAR(shown[2]->get_buf()[k], 1.7f, 2e-3);
        EXPECT_LE(shown[1]->get_buf()[k], shown[2]->get_buf()[k]);
        EXPECT_TRUE(same_bits(shown[1]->get_buf()[k], ref.lower[0]));
    }
}

// Runs of 2 and 3 time units at the same DT differ in row count, and the batch keeps the shape of
// its first run.
TEST(BatchMean, RunsOfAnotherLengthDoNotFit) {
    auto m = build_model("y = TIME STOPTIME = 2 DT = 0.5");
    auto other = build_model("y = TIME STOPTIME = 3 DT = 0.5");
    mark(*m, {"y"});
    mark(*other, {"y"});
    BatchMean sums(false);
    sums.add(run_of(*m));
    RCPtr<RunInfo> longer = run_of(*other);
    EXPECT_FALSE(sums.fits(*longer));
    sums.add(longer);  // refused
    EXPECT_EQ(sums.count(), 1);
}

TEST(BatchMean, WithoutMemoryForTheUpperCurveTheMeanAloneIsShown) {
    auto m = build_model(kWaves);
    mark(*m, {"y"});
    BatchMean sums(true);
    std::vector<std::vector<float>> kept;
    for (double k : {1.0, 2.0, 4.0}) {
        set_param(*m, "k", k);
        RCPtr<RunInfo> r = run_of(*m);
        kept.push_back(values_of(*r));
        sums.add(r);
    }
    // The limit goes down only after the three runs are in, so only the curves that finish makes
    // run into it; the test expects finish to drop the deviation curves and still return the mean.
    BlockLimit limit(3);
    const std::vector<RCPtr<RunInfo>> shown = sums.finish();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->label, "mean");
    // The mean alone must equal the float rule computed with sd off.
    EXPECT_EQ(values_of(*shown[0]), reference(kept, false).mean);
}

TEST(SeriesStats, FiguresOfASeries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> v;
        SeriesStats want;
    };
    // The figures are first, last, min, max, mean and sd. For 4, 1, 2 the mean is 7/3 and the
    // squared deviations are 25/9 + 16/9 + 1/9 = 42/9; divided by n - 1 = 2 that gives 7/3, so sd
    // is sqrt(7/3). An empty series gives NaN for every figure.
    const Case cases[] = {
        {"one value: deviation 0", {2.5f}, {2.5, 2.5, 2.5, 2.5, 2.5, 0}},
        {"two values", {1, 3}, {1, 3, 1, 3, 2, std::sqrt(2.0)}},
        {"falling", {4, 1, 2}, {4, 2, 1, 4, 7.0 / 3, std::sqrt(7.0 / 3)}},
        {"none", {}, {nan, nan, nan, nan, nan, nan}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeriesStats s = series_stats(c.v.data(), static_cast<int>(c.v.size()));
        const double got[] = {s.first, s.last, s.min, s.max, s.mean, s.sd};
        const double want[] = {c.want.first, c.want.last, c.want.min,
                               c.want.max,   c.want.mean, c.want.sd};
        // NaN equals nothing, so an expected NaN is checked with isnan.
        for (int k = 0; k < 6; ++k) {
            if (std::isnan(want[k]))
                EXPECT_TRUE(std::isnan(got[k])) << k;
            else
                EXPECT_DOUBLE_EQ(got[k], want[k]) << k;
        }
    }
}

TEST(SeriesStats, ConstantDataGiveDeviationZeroNotNaN) {
    // The fixture: constant data whose one-pass variance comes out below zero by rounding.
    const std::vector<float> v(23, 0.7f);
    double sum = 0, sumsq = 0;
    for (float x : v) {
        sum += x;
        sumsq += static_cast<double>(x) * x;
    }
    // With 23 copies of 0.7 in double, sumsq - sum^2 / n falls below zero; series_stats must still
    // return exactly 0, not the root of a negative number.
    ASSERT_LT(sumsq - sum * sum / v.size(), 0) << "the fixture no longer shows the rounding";
    EXPECT_EQ(series_stats(v.data(), 23).sd, 0);
}

// A parameter plot over k of y = 2k (constant in time) and of a sine of frequency k / 4.
const char* const kPlotModel = "k = 1 y = 2*k w = sin(2*pi*k/4*TIME) STOPTIME = 16 DT = 0.0625";

TEST(ParameterPlotRow, StatisticsOfEachRunAgainstTheParameter) {
    auto m = build_model(kPlotModel);
    const int k = m->find("k"), y = m->find("y"), w = m->find("w");
    mark(*m, {"y", "w"});
    // Each symbol maps to a bit mask of VarClass kinds. The plot has a column for each kind asked,
    // and k's own values are read below as vc_value.
    const std::map<int, int> kinds = {
        {y, (1 << vc_init) | (1 << vc_final) | (1 << vc_mean) | (1 << vc_sd)},
        {w, (1 << vc_min) | (1 << vc_max) | (1 << vc_sd) | (1 << vc_freq) | (1 << vc_ampl)}};
    // The plot is taken against k, and pr_alloc sizes it for one row per parameter value before
    // the rows are filled by index.
    RunInfo plot(*m, kinds, k);
    const std::vector<double> ks = {0.5, 1, 2.5};
    plot.pr_alloc(*m, static_cast<int>(ks.size()));
    for (size_t i = 0; i < ks.size(); ++i) {
        set_param(*m, "k", ks[i]);
        RCPtr<RunInfo> r = run_of(*m);
        pplot_fill_row(plot, static_cast<int>(i), *r, ks[i]);
    }
    // Returns the start of one symbol's column for one kind; row i holds that figure for the i-th
    // run.
    auto column = [&](int sym, VarClass kind) { return plot.get_buf(plot.find(VarID(sym, kind))); };
    for (size_t i = 0; i < ks.size(); ++i) {
        SCOPED_TRACE(ks[i]);
        EXPECT_EQ(column(k, vc_value)[i], static_cast<float>(ks[i]));
        const float two_k = static_cast<float>(2 * ks[i]);
        EXPECT_EQ(column(y, vc_init)[i], two_k);
        EXPECT_EQ(column(y, vc_final)[i], two_k);
        EXPECT_EQ(column(y, vc_mean)[i], two_k);
        EXPECT_EQ(column(y, vc_sd)[i], 0.0f);
        // Over 16 time units the sine of frequency k / 4 (0.125, 0.25, 0.625) runs 2, 4 and 10
        // whole cycles, so min and max reach -1 and 1, and the deviation is the root mean square
        // of a sine, sqrt(0.5).
        EXPECT_NEAR(column(w, vc_min)[i], -1, 1e-3);
        EXPECT_NEAR(column(w, vc_max)[i], 1, 1e-3);
        EXPECT_NEAR(column(w, vc_sd)[i], std::sqrt(0.5), 0.02);
        // Off by at most 1/16, the spacing of frequencies over a run 16 long.
        EXPECT_NEAR(column(w, vc_freq)[i], ks[i] / 4, 1.0 / 16);
        EXPECT_NEAR(column(w, vc_ampl)[i], 1, 0.1);
    }
}

TEST(ParameterPlotRow, MeanAndDeviationTogetherOrTheDeviationAloneAgree) {
    auto m = build_model(kPlotModel);
    const int k = m->find("k"), w = m->find("w");
    mark(*m, {"w"});
    // Two plots fed the same run, one asking mean and sd together and one sd alone, must both give
    // series_stats' figures rounded to float.
    RunInfo both(*m, {{w, (1 << vc_mean) | (1 << vc_sd)}}, k), alone(*m, {{w, 1 << vc_sd}}, k);
    both.pr_alloc(*m, 1);
    alone.pr_alloc(*m, 1);
    RCPtr<RunInfo> r = run_of(*m);
    pplot_fill_row(both, 0, *r, 1);
    pplot_fill_row(alone, 0, *r, 1);
    const SeriesStats s = series_stats(r->get_buf(r->find(VarID(w, vc_value))), r->nrows);
    EXPECT_EQ(both.get_buf(both.find(VarID(w, vc_mean)))[0], static_cast<float>(s.mean));
    EXPECT_EQ(both.get_buf(both.find(VarID(w, vc_sd)))[0], static_cast<float>(s.sd));
    EXPECT_EQ(alone.get_buf(alone.find(VarID(w, vc_sd)))[0], static_cast<float>(s.sd));
}

TEST(ParameterPlotRow, ASpectrumOfOnePointFails) {
    // STOPTIME 0 leaves a single row, too few for the spectrum that vc_freq needs.
    auto m = build_model("k = 1 w = k STOPTIME = 0 DT = 1");
    const int k = m->find("k"), w = m->find("w");
    mark(*m, {"w"});
    RunInfo plot(*m, {{w, 1 << vc_freq}}, k);
    plot.pr_alloc(*m, 1);
    RCPtr<RunInfo> r = run_of(*m);
    try {
        pplot_fill_row(plot, 0, *r, 1);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Fast fourier transform requires two or more data points");
    }
    // Amplitude needs the spectrum just as frequency does; mean and deviation do not.
    EXPECT_TRUE(kinds_need_spectrum({{w, 1 << vc_ampl}}));
    EXPECT_FALSE(kinds_need_spectrum({{w, (1 << vc_mean) | (1 << vc_sd)}}));
}

TEST(Sensitivity, StepsAndLabels) {
    // The step is a 1024th of the parameter, or 1/1024 when the parameter is 0: 2048 gives 2, and
    // -3 gives -3/1024.
    EXPECT_EQ(sensitivity_step(0), 1.0 / 1024);
    EXPECT_EQ(sensitivity_step(2048), 2);
    EXPECT_EQ(sensitivity_step(-3), -3.0 / 1024);
    struct Case {
        const char* name;
        std::string parm, label;
    };
    // Names of up to 15 characters pass unchanged; longer ones keep their first 14 and one closing
    // byte, 15 in all.
    const Case cases[] = {
        {"short", "k", "k"},
        {"15 characters, kept whole", "abcdefghijklmno", "abcdefghijklmno"},
        {"16 characters", "abcdefghijklmnop", "abcdefghijklmn\xC9"},
        {"20 characters", "INIT population_size", "INIT populatio\xC9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sensitivity_label(c.parm), c.label);
        EXPECT_LE(sensitivity_label(c.parm).size(), RunInfo::max_label);
    }
}

TEST(Sensitivity, OfKTimesTimeToKIsTime) {
    auto m = build_model("k = 1 y = k*TIME STOPTIME = 10 DT = 0.25");
    mark(*m, {"y"});
    RCPtr<RunInfo> base = run_of(*m);
    // sensitivity_quotient writes (run - base) / d over run. For y = k TIME with k moved by d that
    // is TIME, 0.25 i in row i, and the test wants it exactly.
    const double d = sensitivity_step(1);
    set_param(*m, "k", 1 + d);
    RCPtr<RunInfo> run = run_of(*m);
    ASSERT_TRUE(sensitivity_quotient(*run, *base, d));
    for (int i = 0; i < run->nrows; ++i)
        EXPECT_EQ(run->get_buf()[i], static_cast<float>(0.25 * i)) << i;

    auto shorter = build_model("k = 1 y = k*TIME STOPTIME = 5 DT = 0.25");
    mark(*shorter, {"y"});
    RCPtr<RunInfo> other = run_of(*shorter);
    const std::vector<float> before = values_of(*other);
    // A run of another length is refused with false, and its values are left as they were.
    EXPECT_FALSE(sensitivity_quotient(*other, *base, d));
    EXPECT_EQ(values_of(*other), before);
}

TEST(StepCheck, IdenticalRunsGiveZeros) {
    // The same model run twice must agree to the last value, so every figure is 0 for x and for
    // each element of A.
    auto m = build_model("INIT x = 1 FLOW x = -x A[1..3] = i*x STOPTIME = 2 DT = 0.1");
    mark(*m, {"x", "A"});
    RCPtr<RunInfo> r = run_of(*m), again = run_of(*m);
    for (int res = 0; res < r->nres; ++res) {
        const StepCheck c = step_check(*r, res, *again);
        EXPECT_TRUE(c.ok);
        const double figures[] = {c.max_abs, c.t_abs, c.rms_abs, c.max_rel, c.t_rel, c.rms_rel};
        for (double f : figures) EXPECT_EQ(f, 0);
    }
}

TEST(StepCheck, DifferencesAgainstTheCoarseRunInterpolated) {
    auto fine_model = build_model("y = TIME*TIME - TIME STOPTIME = 2 DT = 0.25");
    auto base_model = build_model("y = TIME*TIME - TIME STOPTIME = 2 DT = 1");
    mark(*fine_model, {"y"});
    mark(*base_model, {"y"});
    RCPtr<RunInfo> fine = run_of(*fine_model), base = run_of(*base_model);
    const StepCheck c = step_check(*fine, 0, *base);
    ASSERT_TRUE(c.ok);
    // The textbook loop: the base at 0, 1, 2 joined by straight lines.
    const double bt[] = {0, 1, 2}, by[] = {0, 0, 2};
    double max_abs = 0, t_abs = 0, max_rel = 0, t_rel = 0, sa = 0, sr = 0;
    int n = 0;
    for (int i = 0; i <= 8; ++i) {
        const double t = 0.25 * i, y = t * t - t;
        // j picks the base segment, [0, 1) or [1, 2].
        const int j = t >= 1 ? 1 : 0;
        // At t = 2 the last base value is taken, since j + 1 would pass the end.
        const double b =
            t >= 2 ? by[2] : by[j] + (by[j + 1] - by[j]) * (t - bt[j]) / (bt[j + 1] - bt[j]);
        // e is base minus fine, and r is relative to the mean size of the two, set to 0 when both
        // are 0, as at t = 0 and 1, where the formula would be 0/0. At t = 0.5, y = -0.25 against
        // 0 gives e = 0.25 and r = 2 * 0.25 / 0.25 = 2.
        const double e = b - y, r = e == 0 ? 0 : 2 * e / (std::fabs(b) + std::fabs(y));
        // The strict > keeps the first time of a tie: e is 0.25 at t = 0.5 and again at 1.5, and
        // t_abs stays 0.5.
        if (std::fabs(e) > max_abs) max_abs = std::fabs(e), t_abs = t;
        if (std::fabs(r) > max_rel) max_rel = std::fabs(r), t_rel = t;
        sa += e * e;
        sr += r * r;
        ++n;
    }
    EXPECT_DOUBLE_EQ(c.max_abs, max_abs);
    EXPECT_DOUBLE_EQ(c.t_abs, t_abs);
    EXPECT_DOUBLE_EQ(c.rms_abs, std::sqrt(sa / n));
    EXPECT_DOUBLE_EQ(c.max_rel, max_rel);
    EXPECT_DOUBLE_EQ(c.t_rel, t_rel);
    EXPECT_DOUBLE_EQ(c.rms_rel, std::sqrt(sr / n));
    EXPECT_DOUBLE_EQ(c.max_abs, 0.25);
    EXPECT_DOUBLE_EQ(c.t_abs, 0.5);
    EXPECT_DOUBLE_EQ(c.max_rel, 2);
}

TEST(StepCheck, ArraysOfAnotherShapeAreNotCompared) {
    // Arrays of three and four elements differ in shape, so ok is false, while a run against
    // itself is ok.
    auto three = build_model("A[1..3] = i*TIME STOPTIME = 1 DT = 0.5");
    auto four = build_model("A[1..4] = i*TIME STOPTIME = 1 DT = 0.5");
    mark(*three, {"A"});
    mark(*four, {"A"});
    RCPtr<RunInfo> a = run_of(*three), b = run_of(*four);
    EXPECT_FALSE(step_check(*a, 0, *b).ok);
    EXPECT_TRUE(step_check(*a, 0, *a).ok);
}

}  // namespace
}  // namespace tolvane
