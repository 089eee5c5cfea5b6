// Run results: the result table and snapshot built from a model, the stored block against the run
// driver's results matrix, the views of the columns, ranges, copies, parameter-plot buffers, the
// caches of spectra and nullclines, and the messages of the failures.
#include "results/runinfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "results/report.h"
#include "tests/engine/test_model.h"
#include "tests/support/errors.h"

namespace tolvane {
namespace {

using test::build_model;

int sym(const model& m, const char* name) { return m.find(name); }

void mark(model& m, std::initializer_list<const char*> names) {
    for (const char* n : names) m.isym(m.find(n)).set_result();
}

// Collects what the results code shows the user while it lives.
class Messages {
public:
    Messages() : old_(set_error_reporter([this](const std::string& s) { shown.push_back(s); })) {}
    ~Messages() { set_error_reporter(old_); }
    std::vector<std::string> shown;

private:
    ErrorReporter old_;
};

// Lowers the largest block for the duration of a test.
class BlockLimit {
public:
    explicit BlockLimit(size_t n) : old_(RunData::max_values) { RunData::max_values = n; }
    ~BlockLimit() { RunData::max_values = old_; }

private:
    size_t old_;
};

// The run's block holds the driver's rows column for column, bit for bit.
void expect_block_is(const RunInfo& r, const matrix<result_t>& rows) {
    ASSERT_EQ(r.nrows, rows.nrows());
    ASSERT_EQ(r.ncols, rows.ncols());
    const float* block = r.get_buf();
    for (int c = 0; c < r.ncols; ++c)
        for (int row = 0; row < r.nrows; ++row)
            ASSERT_EQ(std::bit_cast<uint32_t>(block[c * r.nrows + row]),
                      std::bit_cast<uint32_t>(rows[row][c]))
                << "row " << row << " column " << c;
}

const char* const kArrayModel =
    "k = 0.5 A[1..2, 0..2] = 10*i + j + TIME INIT x = 1 FLOW x = -k*x y = sin(x) - TIME "
    "STOPTIME = 2 DT = 0.1";

TEST(RunInfoTable, OverTimeOneResultPerStoredSymbolInSymbolOrder) {
    auto m = build_model(kArrayModel);
    mark(*m, {"y", "A", "x"});
    const RunInfo r(*m, {{sym(*m, "x"), 0x12}}, model::TIME);  // kinds are ignored over time
    ASSERT_EQ(r.nres, 3);
    EXPECT_EQ(r.get_vid(0), VarID(sym(*m, "A"), vc_value));
    EXPECT_EQ(r.get_vid(1), VarID(sym(*m, "x"), vc_value));
    EXPECT_EQ(r.get_vid(2), VarID(sym(*m, "y"), vc_value));
    EXPECT_EQ(r.find(VarID(sym(*m, "x"), vc_value)), 1);
    EXPECT_EQ(r.find(VarID(sym(*m, "x"), vc_final)), -1);
    EXPECT_EQ(r.xsym, model::TIME);
    EXPECT_EQ(r.irun, 0);
    EXPECT_EQ(r.label, "");
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.imethod, m->get_imethod());
    EXPECT_FALSE(r.get_block());
}

TEST(RunInfoTable, ParameterPlotEntryBeforeItsKindsInKindOrder) {
    auto m = build_model("k = 2 INIT x = k FLOW x = -x c = x + k");
    const int k = sym(*m, "k"), x = sym(*m, "x"), c = sym(*m, "c");
    mark(*m, {"k", "x", "c"});
    const std::map<int, int> kinds = {{k, (1 << vc_final) | (1 << vc_mean)},
                                      {x, (1 << vc_init) | (1 << vc_ampl)}};
    const RunInfo r(*m, kinds, k);  // c has no entry: no kinds, no Result
    const std::vector<VarID> want = {
        {k, vc_value}, {k, vc_final}, {k, vc_mean}, {x, vc_init}, {x, vc_ampl}};
    ASSERT_EQ(r.nres, static_cast<int>(want.size()));
    for (int i = 0; i < r.nres; ++i) EXPECT_EQ(r.get_vid(i), want[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(r.find(VarID(c, vc_value)), -1);
}

TEST(RunInfoTable, ParameterSnapshotKeepsNamesAndSymbols) {
    auto m = build_model("k = 0.25 rate = 3 INIT x = 1 FLOW x = -k*x*rate DT = 0.5 STOPTIME = 4");
    const RunInfo r(*m, {}, model::TIME);
    // The system parameters come first (symbols 0..7), then the model's in symbol order, the
    // reservoir's constant initial value among them.
    const std::vector<std::pair<std::string, double>> want = {
        {"STARTTIME", 0}, {"STOPTIME", 4},     {"DT", 0.5},        {"DTMIN", 1e-6}, {"DTMAX", 1},
        {"DTOUT", 0},     {"TOLERANCE", 0.01}, {"ROOTTOL", 0.001}, {"k", 0.25},     {"rate", 3},
        {"x", 1}};
    ASSERT_EQ(r.nparm, static_cast<int>(want.size()));
    for (int i = 0; i < r.nparm; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.get_parm_name(i), want[static_cast<size_t>(i)].first);
        EXPECT_EQ(r.get_parm(i), want[static_cast<size_t>(i)].second);
        EXPECT_EQ(r.get_parm(i), *m->isym(r.get_parm_sym(i)).param());
        EXPECT_EQ(m->isym(r.get_parm_sym(i)).get_name(), r.get_parm_name(i));
    }
    EXPECT_EQ(r.get_parm(r.find_parm("RATE")), 3);
    EXPECT_EQ(r.get_parm(r.find_parm("k")), 0.25);
    EXPECT_EQ(r.find_parm("X"), 10);
    EXPECT_EQ(r.find_parm("y"), -1);
}

// The block holds the run driver's matrix column for column: the same model run once by the
// driver directly and once through a RunInfo gives the same values bit for bit.
TEST(RunInfoRun, BlockEqualsTheDriversMatrixColumnForColumn) {
    auto direct = build_model(kArrayModel);
    mark(*direct, {"A", "x", "y"});
    matrix<result_t> rows;
    model::run_info info;
    ASSERT_TRUE(direct->run(rows, info, false));

    auto m = build_model(kArrayModel);
    mark(*m, {"A", "x", "y"});
    RunInfo r(*m, {}, model::TIME);
    EXPECT_FALSE(r.run(*m));
    ASSERT_EQ(r.nrows, rows.nrows());
    ASSERT_EQ(r.nrows, 21);
    ASSERT_EQ(r.ncols, rows.ncols());
    ASSERT_EQ(r.ncols, 8);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.nsteps, info.steps);
    EXPECT_NEAR(r.dt_out, 0.1, 1e-12);

    expect_block_is(r, rows);
    const float* block = r.get_buf();

    // Layout: A (6 elements, [1..2, 0..2]), then x, then y.
    EXPECT_EQ(r.get_adim(0), (std::vector<VecDim>{{1, 2}, {0, 3}}));
    EXPECT_EQ(r.get_nel(0), 6);
    EXPECT_TRUE(r.get_adim(1).empty());
    EXPECT_EQ(r.get_nel(2), 1);
    EXPECT_EQ(r.get_result(1).offset, 6u * 21u);
    EXPECT_EQ(r.get_buf(2), block + 7 * 21);
    // A[2,1] is element 4: 10*2 + 1 + TIME.
    EXPECT_FLOAT_EQ(r.get_buf(0)[4 * 21 + 20], 21 + 2.0f);
}

// Each row goes straight into its place in the block: runs of a known length (fixed steps) and of
// a length found as they go (variable steps, custom DT, the block growing several times), whole
// or stopped early, give the driver's matrix column for column, in a block of exactly their size.
TEST(RunInfoRun, BlockEqualsTheMatrixForEveryKindOfRun) {
    struct Case {
        const char* name;
        const char* text;
        int stop_at;  // observer poll that stops both runs (0: none)
    };
    const Case cases[] = {
        {"fixed", "METHOD rk2 DT = 0.001", 0},
        {"fixed, stopped", "METHOD euler DT = 0.001", 50},
        {"variable", "METHOD auto DTMAX = 0.001", 0},
        {"variable, stopped after growing", "METHOD auto DTMAX = 0.001", 600},
        {"custom DT", "INIT DT = 0.005 NEXT DT = IF 1 THEN 0.005 ELSE 0.001", 0},
        {"nothing stored", "METHOD auto DTMAX = 0.001", 0},
    };
    class stop_at : public model::notify {
    public:
        explicit stop_at(int n) : n_(n) {}
        bool operator()() override { return ++polls_ == n_; }

    private:
        int n_, polls_ = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            std::string("v[1..3] = i*x INIT x = 1 FLOW x = -x y = x + TIME STOPTIME = 2 ") + c.text;
        const bool stored = std::string(c.name) != "nothing stored";
        auto direct = build_model(text);
        auto m = build_model(text);
        if (stored) {
            mark(*direct, {"v", "y", "x"});
            mark(*m, {"v", "y", "x"});
        }
        stop_at direct_stop(c.stop_at), stop(c.stop_at);
        direct->set_notify(&direct_stop);
        m->set_notify(&stop);
        matrix<result_t> rows;
        model::run_info info;
        EXPECT_EQ(direct->run(rows, info, false), c.stop_at == 0);

        RunInfo r(*m, {}, model::TIME);
        EXPECT_FALSE(r.run(*m));
        EXPECT_EQ(r.complete, c.stop_at == 0);
        EXPECT_EQ(r.nsteps, info.steps);
        ASSERT_EQ(r.nrows, rows.nrows());
        EXPECT_GT(r.nrows, c.stop_at ? c.stop_at - 1 : 400);
        ASSERT_EQ(r.ncols, rows.ncols());
        ASSERT_EQ(r.ncols, stored ? 5 : 0);
        ASSERT_TRUE(r.get_block());
        EXPECT_EQ(r.get_block()->size(), static_cast<size_t>(r.nrows) * r.ncols);
        expect_block_is(r, rows);
    }
}

TEST(RunInfoRun, FloatingPointExceptionKeepsTheRowsAndIsNotComplete) {
    auto m = build_model("y = 1/(3 - TIME) DT = 1 STOPTIME = 10");
    mark(*m, {"y"});
    RunInfo r(*m, {}, model::TIME);
    EXPECT_TRUE(r.run(*m));
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.nrows, 4);
    EXPECT_TRUE(std::isinf(r.get_buf(0)[3]));
}

TEST(RunInfoRun, ObserverStopIsNotComplete) {
    struct stop_at_once : model::notify {
        bool operator()() override { return true; }
    } stop;
    auto m = build_model("INIT x = 1 FLOW x = -x");
    mark(*m, {"x"});
    m->set_notify(&stop);
    RunInfo r(*m, {}, model::TIME);
    EXPECT_FALSE(r.run(*m));
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.nrows, 1);
}

// Views of a run over time, against another column, and of final values.
TEST(RunInfoViews, TimeXYReversedAndFinalValues) {
    auto m = build_model(
        "INIT x = 1 FLOW x = -x v[1..5] = i*TIME fall = 10 - TIME STARTTIME = 1 STOPTIME = 3 DT = 0.5");
    mark(*m, {"x", "v", "fall"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    ASSERT_EQ(r.nrows, 5);
    const int x = r.find(VarID(sym(*m, "x"), vc_value));
    const int v = r.find(VarID(sym(*m, "v"), vc_value));
    const int fall = r.find(VarID(sym(*m, "fall"), vc_value));

    auto ty = r.get_data(-1, v, 2);
    ASSERT_TRUE(ty);
    ASSERT_EQ(ty->getN(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(ty->getX(i), 1 + 0.5 * i);
        EXPECT_FLOAT_EQ(static_cast<float>(ty->getY(i)), 3 * (1 + 0.5f * i));
    }
    EXPECT_TRUE(dynamic_cast<RunInfo::DSTY*>(ty.get()));

    // Against x, which falls: read backwards so that x increases.
    auto xy = r.get_data(x, fall, 0);
    ASSERT_TRUE(dynamic_cast<RunInfo::DSXYR*>(xy.get()));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(xy->getX(i), r.get_buf(x)[4 - i]);
        EXPECT_EQ(xy->getY(i), r.get_buf(fall)[4 - i]);
    }
    for (int i = 1; i < 5; ++i) EXPECT_GT(xy->getX(i), xy->getX(i - 1));
    // Against v[1], which rises: forward.
    auto fw = r.get_data(v, x, 0);
    ASSERT_TRUE(fw);
    EXPECT_FALSE(dynamic_cast<RunInfo::DSXYR*>(fw.get()));
    EXPECT_EQ(fw->getX(4), r.get_buf(v)[4]);

    // Final values of v against the index: x 1..5, y = i * STOPTIME.
    auto vf = r.get_vfinal(v);
    ASSERT_EQ(vf->getN(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vf->getX(i), i + 1);
        EXPECT_FLOAT_EQ(static_cast<float>(vf->getY(i)), 3.0f * (i + 1));
    }

    // Indexes outside the table give no view.
    EXPECT_FALSE(r.get_data(-1, v, 5));
    EXPECT_FALSE(r.get_data(-1, r.nres, 0));
    EXPECT_FALSE(r.get_data(r.nres, x, 0));
    EXPECT_FALSE(r.get_vfinal(-1));
}

TEST(RunInfoViews, EqualEndsKeepTheForwardOrder) {
    auto m = build_model("c = 4 s = sin(TIME) DT = 0.25 STOPTIME = 1");
    mark(*m, {"c", "s"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    auto d = r.get_data(0, 1, 0);
    EXPECT_FALSE(dynamic_cast<RunInfo::DSXYR*>(d.get()));
}

// Views hold the block: they stay readable after the run is released (the sanitizer tree checks
// that nothing freed is read).
TEST(RunInfoViews, ViewsOutliveTheRun) {
    auto m = build_model("v[1..3] = i + TIME DT = 1 STOPTIME = 4");
    mark(*m, {"v"});
    RCPtr<XYDataset> ty, fin;
    {
        RCPtr<RunInfo> r(new RunInfo(*m, {}, model::TIME));
        ASSERT_FALSE(r->run(*m));
        ty = r->get_data(-1, 0, 1);
        fin = r->get_vfinal(0);
        EXPECT_EQ(r->get_block().refs(), 3);
    }
    ASSERT_EQ(ty->getN(), 5);
    EXPECT_EQ(ty->getY(4), 6);
    EXPECT_EQ(ty->getX(4), 4);
    EXPECT_EQ(fin->getY(2), 7);
}

TEST(RunInfoViews, OneRowAndNoRows) {
    auto m = build_model("INIT x = 1 FLOW x = -x v[0..2] = i STARTTIME = 5 STOPTIME = 5");
    mark(*m, {"x", "v"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    ASSERT_EQ(r.nrows, 1);
    EXPECT_EQ(r.dt_out, 0);
    const Range t = r.get_data_range(-1);
    EXPECT_EQ(t.min(), 5);
    EXPECT_EQ(t.max(), 5);
    EXPECT_EQ(t.amin(), 5);
    EXPECT_FALSE(t.bad());
    auto d = r.get_data(-1, 0, 0);
    ASSERT_EQ(d->getN(), 1);
    EXPECT_EQ(d->getX(0), 5);
    auto vf = r.get_vfinal(1);
    ASSERT_EQ(vf->getN(), 3);
    EXPECT_EQ(vf->getY(2), 2);

    // No rows: empty views, empty ranges, nothing read.
    RunInfo e(*m, {}, model::TIME);
    e.pr_alloc(*m, 0);
    e.dt_out = 0;
    EXPECT_EQ(e.nrows, 0);
    EXPECT_TRUE(e.get_data_range(-1).empty());
    EXPECT_TRUE(e.get_data_range(0).empty());
    EXPECT_EQ(e.get_data(-1, 0, 0)->getN(), 0);
    EXPECT_EQ(e.get_data(0, 1, 2)->getN(), 0);
    EXPECT_EQ(e.get_vfinal(1)->getN(), 0);
}

// The time axis records the times next to zero, so that a crossing of zero shows.
TEST(RunInfoRanges, TimeAxisNeighbourhoodOfZero) {
    auto m = build_model("x = TIME");
    mark(*m, {"x"});
    struct Case {
        const char* name;
        double start;
        double dt;
        int rows;
        double min, max, amin;
        bool zero;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"-5 .. 5 by 1", -5, 1, 11, -5, 5, 1, true},
        {"crossing between rows", -0.95, 0.1, 21, -0.95, 1.05, 0.05, false},
        {"zero at the start", 0, 0.5, 5, 0, 2, 0.5, true},
        {"all positive", 2, 1, 4, 2, 5, 2, false},
        {"zero beyond the end", -10, 1, 5, -10, -6, 6, false},
        {"one row", -3, 0, 1, -3, -3, 3, false},
        {"step too small to reach zero", -1e300, 1e-300, 3, -1e300, -1e300, 1e300, false},
        {"no step", -1, 0, 3, -1, -1, 1, false},
        {"infinite step", -1, inf, 3, -inf, -1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunInfo r(*m, {}, model::TIME);
        r.pr_alloc(*m, c.rows);
        r.start = c.start;
        r.dt_out = c.dt;
        const Range t = r.get_data_range(-1);
        if (std::isinf(c.dt)) {
            EXPECT_TRUE(t.bad());
            continue;
        }
        EXPECT_DOUBLE_EQ(t.min(), c.min);
        EXPECT_DOUBLE_EQ(t.max(), c.max);
        EXPECT_NEAR(t.amin(), c.amin, 1e-12 * c.amin);
        EXPECT_EQ(t.zero(), c.zero);
        EXPECT_EQ(t.abad(), c.zero);
    }
}

TEST(RunInfoRanges, ValueRangeOverAllElementsIsCached) {
    auto m = build_model("v[1..3] = (i - 2)*TIME DT = 1 STOPTIME = 2");
    mark(*m, {"v"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    const Range v = r.get_data_range(0);
    EXPECT_EQ(v.min(), -2);
    EXPECT_EQ(v.max(), 2);
    EXPECT_EQ(v.amin(), 1);
    EXPECT_TRUE(v.zero());
    // Cached: later writes to the block do not change it.
    r.get_buf(0)[0] = 100;
    EXPECT_EQ(r.get_data_range(0).max(), 2);
    EXPECT_TRUE(r.get_data_range(7).empty());
}

TEST(RunInfoCopy, SameTableFreshBlockCachesEmpty) {
    auto m = build_model("k = 2 INIT x = 1 FLOW x = -k*x DT = 0.1 STOPTIME = 9.9");
    mark(*m, {"x"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    r.irun = 3;
    r.set_label("mean+sd and more text");
    EXPECT_EQ(r.label, "mean+sd and mor");
    (void)r.get_data_range(0);

    RunInfo c(r);
    EXPECT_EQ(c.nrows, 100);
    EXPECT_EQ(c.ncols, 1);
    EXPECT_EQ(c.irun, 3);
    EXPECT_EQ(c.label, r.label);
    EXPECT_EQ(c.get_suffix(), ":3 (mean+sd and mor)");
    EXPECT_EQ(c.dt_out, r.dt_out);
    EXPECT_EQ(c.nsteps, r.nsteps);
    EXPECT_EQ(c.complete, r.complete);
    EXPECT_EQ(c.get_vid(0), r.get_vid(0));
    EXPECT_EQ(c.nparm, r.nparm);
    EXPECT_EQ(c.get_parm_name(8), "k");
    ASSERT_TRUE(c.get_block());
    EXPECT_NE(c.get_buf(), r.get_buf());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(c.get_buf(0)[i], 0);
    // The copier writes the values; the copy's range is its own.
    for (int i = 0; i < 100; ++i) c.get_buf(0)[i] = static_cast<float>(i);
    EXPECT_EQ(c.get_data_range(0).max(), 99);
    EXPECT_LE(r.get_data_range(0).max(), 1);
}

TEST(RunInfoMisc, SuffixAndLabel) {
    auto m = build_model("x = 1");
    RunInfo r(*m, {}, model::TIME);
    EXPECT_EQ(r.get_suffix(), ":0");
    r.irun = 3;
    r.set_label("mean");
    EXPECT_EQ(r.get_suffix(), ":3 (mean)");
}

TEST(RunInfoMisc, ParameterPlotBuffer) {
    auto m = build_model("k = 1 v[1..2] = k*i");
    const int k = sym(*m, "k"), v = sym(*m, "v");
    mark(*m, {"v"});
    m->init_i();
    RunInfo r(*m, {{v, (1 << vc_min) | (1 << vc_max)}}, k);
    r.pr_alloc(*m, 7);
    EXPECT_EQ(r.nrows, 7);
    EXPECT_EQ(r.ncols, 5);  // k, v(min)[2], v(max)[2]
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.dt_out, 0);
    EXPECT_EQ(r.get_nel(1), 2);
    EXPECT_EQ(r.get_result(2).offset, 3u * 7u);
    EXPECT_EQ(r.get_adim(2), (std::vector<VecDim>{{1, 2}}));
}

TEST(RunInfoMessages, OutOfMemory) {
    auto m = build_model("INIT x = 1 FLOW x = -x v[1..4] = i DT = 0.5 STOPTIME = 10");
    mark(*m, {"x", "v"});
    m->init_i();
    RunInfo r(*m, {}, model::TIME);
    {
        BlockLimit limit(50);
        try {
            r.pr_alloc(*m, 11);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "insufficient memory to allocate parametric run buffer");
        }
        try {
            r.run(*m);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "insufficient memory to save run data");
        }
        EXPECT_FALSE(r.get_block());
    }
    r.pr_alloc(*m, 11);
    BlockLimit limit(50);
    try {
        RunInfo c(r);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "can't allocate run data buffer");
    }
}

// A run whose length is found as it goes asks for more room as it stores; without it the run ends
// with the out-of-memory message and keeps no block.
TEST(RunInfoMessages, OutOfMemoryWhileTheRunGrows) {
    auto m = build_model("INIT x = 1 FLOW x = -x v[1..4] = i METHOD auto DTMAX = 0.001");
    mark(*m, {"x", "v"});
    RunInfo r(*m, {}, model::TIME);
    BlockLimit limit(5 * 300);
    EXPECT_EQ(test::error_of<std::runtime_error>([&] { r.run(*m); }),
              "insufficient memory to save run data");
    EXPECT_FALSE(r.get_block());
    EXPECT_GT(*m->isym(model::TIME).value_ptr(), 0.2);  // the run had begun
}

TEST(RunInfoMessages, RunSettingErrorsPassThrough) {
    auto m = build_model("INIT x = 1 FLOW x = -x DT = 0");
    mark(*m, {"x"});
    RunInfo r(*m, {}, model::TIME);
    try {
        r.run(*m);
        FAIL() << "no error";
    } catch (const xerr& e) {
        EXPECT_STREQ(e.what(), "DT must be greater than zero");
    }
}

// Spectra are computed for every element at the first request and kept; a failure is shown once
// and leaves the later elements without a spectrum.
TEST(RunInfoFFT, CachedPerResultWithFailuresShownOnce) {
    auto m = build_model("v[1..3] = i DT = 1 STOPTIME = 63");
    mark(*m, {"v"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    float* v = r.get_buf(0);
    for (int i = 0; i < 64; ++i) v[i] = static_cast<float>(3 * std::cos(2 * M_PI * 4 * i / 64.0));
    v[64 + 10] = std::numeric_limits<float>::quiet_NaN();  // element 2

    Messages msgs;
    auto f0 = r.get_fft(0, 0);
    ASSERT_TRUE(f0);
    EXPECT_EQ(f0->getN(), 33);
    EXPECT_NEAR(f0->getY(4), 3, 1e-4);
    EXPECT_EQ(static_cast<DSFFT*>(f0.get())->getPeak(), 4);
    EXPECT_FALSE(r.get_fft(0, 1));
    EXPECT_FALSE(r.get_fft(0, 2));  // after the failure: not computed
    EXPECT_EQ(msgs.shown,
              std::vector<std::string>{"Floating-point error occurred during FFT calculation"});
    EXPECT_EQ(r.get_fft(0, 0).get(), f0.get());
    const XYRange fr = r.get_fft_range(0);
    EXPECT_EQ(fr.x.min(), 0);
    EXPECT_NEAR(fr.y.max(), 3, 1e-4);
    EXPECT_EQ(msgs.shown.size(), 1u);
    EXPECT_FALSE(r.get_fft(0, 3));
}

TEST(RunInfoFFT, AgainstStoredTimeWhenTheRunKeepsIt) {
    auto m = build_model(
        "s = cos(2*PI*TIME) STOPTIME = 8 DT = 0.125 METHOD auto DTMAX = 0.125 TOLERANCE = 1");
    mark(*m, {"s", "TIME"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    const int s = r.find(VarID(sym(*m, "s"), vc_value));
    auto f = r.get_fft(s, 0);
    ASSERT_TRUE(f);
    // The spectrum of the same view made directly.
    DSFFT direct(r.get_data(r.find(VarID(model::TIME, vc_value)), s, 0));
    ASSERT_EQ(f->getN(), direct.getN());
    for (int i = 0; i < f->getN(); ++i) EXPECT_EQ(f->getY(i), direct.getY(i)) << i;
}

TEST(RunInfoFFT, OneRowIsReported) {
    auto m = build_model("x = 1 STOPTIME = 0");
    mark(*m, {"x"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    Messages msgs;
    EXPECT_FALSE(r.get_fft(0, 0));
    EXPECT_EQ(msgs.shown,
              std::vector<std::string>{"Fast fourier transform requires two or more data points"});
}

// Nullclines are traced once per pair and follow a change of the x variable.
// The nullclines of FLOW x = y - x, FLOW y = 1 - x*y: dx/dt = 0 on y = x; dy/dt = 0 on y = 1/x.
void expect_nullclines_of_xy(const RCPtr<XYDataset>& xn, const RCPtr<XYDataset>& yn) {
    ASSERT_TRUE(xn);
    ASSERT_TRUE(yn);
    ASSERT_GT(xn->getN(), 0);
    for (int i = 0; i < xn->getN(); i += 7) EXPECT_NEAR(xn->getY(i), xn->getX(i), 0.01);
    for (int i = 0; i < yn->getN(); i += 7) EXPECT_NEAR(yn->getY(i) * yn->getX(i), 1, 0.02);
}

TEST(RunInfoNullclines, TracedPerPairAndKept) {
    auto m = build_model(
        "INIT x = 2 INIT y = 1 FLOW x = y - x FLOW y = 1 - x*y c = x + y STOPTIME = 5 DT = 0.05");
    mark(*m, {"x", "y", "c"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    const int x = r.find(VarID(sym(*m, "x"), vc_value));
    const int y = r.find(VarID(sym(*m, "y"), vc_value));
    const int c = r.find(VarID(sym(*m, "c"), vc_value));

    auto xn = r.get_xnullcline(*m, x, y, 0);
    auto yn = r.get_ynullcline(*m, x, y, 0);
    ASSERT_NO_FATAL_FAILURE(expect_nullclines_of_xy(xn, yn));
    EXPECT_EQ(r.get_xnullcline(*m, x, y, 0).get(), xn.get());
    const XYRange nr = r.get_nullcline_range(*m, x, y);
    EXPECT_FALSE(nr.x.empty());

    // Against a converter there are none, and the earlier pair is not handed out for it.
    EXPECT_FALSE(r.get_xnullcline(*m, c, y, 0));
    EXPECT_TRUE(r.get_nullcline_range(*m, c, y).x.empty());
    EXPECT_FALSE(r.get_xnullcline(*m, -1, y, 0));
    EXPECT_TRUE(r.get_xnullcline(*m, x, y, 0));
}

// A run kept across a recompile may name symbols the new model lacks: tracing against that model
// finds nothing and reads nothing outside it.
TEST(RunInfoNullclines, ModelWithoutTheSymbols) {
    auto m = build_model("INIT x = 2 INIT y = 1 FLOW x = y - x FLOW y = 1 - x*y STOPTIME = 5");
    mark(*m, {"x", "y"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    auto small = build_model("z = 1");
    EXPECT_FALSE(r.get_xnullcline(*small, 0, 1, 0));
}

// A recompile that puts a new reservoir first renumbers x and y: the run's Results are found,
// and traced in the new model, by name.
TEST(RunInfoNullclines, TracedInANewModelByName) {
    const std::string eqns = "INIT x = 2 INIT y = 1 FLOW x = y - x FLOW y = 1 - x*y STOPTIME = 5";
    auto m = build_model(eqns);
    mark(*m, {"x", "y"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    auto renumbered = build_model("INIT w = 3 FLOW w = -w " + eqns);
    ASSERT_NE(sym(*renumbered, "x"), sym(*m, "x"));
    const int x = r.find("X", vc_value), y = r.find("y", vc_value);
    EXPECT_EQ(x, r.find(VarID(sym(*m, "x"), vc_value)));
    EXPECT_EQ(r.find("w", vc_value), -1);
    EXPECT_EQ(r.find("x", vc_final), -1);
    expect_nullclines_of_xy(r.get_xnullcline(*renumbered, x, y, 0),
                            r.get_ynullcline(*renumbered, x, y, 0));
}

// A run kept across a recompile that changed the equations: the nullclines the old model traced
// are not shown for the new one, even when the new model takes the old one's place in memory.
TEST(RunInfoNullclines, TracedAgainInEachModel) {
    const std::string run_over = " INIT x = 2 INIT y = 1 STOPTIME = 5";
    auto m = build_model("FLOW x = y - x FLOW y = 1 - x*y" + run_over);
    mark(*m, {"x", "y"});
    RunInfo r(*m, {}, model::TIME);
    ASSERT_FALSE(r.run(*m));
    const int x = r.find("x", vc_value), y = r.find("y", vc_value);
    expect_nullclines_of_xy(r.get_xnullcline(*m, x, y, 0), r.get_ynullcline(*m, x, y, 0));
    m.reset();

    // dx/dt = 0 on y = x - 0.1 now.
    auto changed = build_model("FLOW x = y - x + 0.1 FLOW y = 1 - x*y" + run_over);
    const RCPtr<XYDataset> xn = r.get_xnullcline(*changed, x, y, 0);
    ASSERT_TRUE(xn);
    ASSERT_GT(xn->getN(), 0);
    for (int i = 0; i < xn->getN(); i += 7) EXPECT_NEAR(xn->getY(i), xn->getX(i) - 0.1, 0.01);
    EXPECT_EQ(r.get_xnullcline(*changed, x, y, 0).get(), xn.get()) << "kept for that model";
}

TEST(Range, AddsValuesAndRanges) {
    Range r;
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.amax(), -std::numeric_limits<double>::infinity());
    for (double v : {3.0, -0.5, 0.0, 2.0}) r.add(v);
    EXPECT_EQ(r.min(), -0.5);
    EXPECT_EQ(r.max(), 3);
    EXPECT_EQ(r.amin(), 0.5);
    EXPECT_EQ(r.amax(), 3);
    EXPECT_TRUE(r.zero());
    EXPECT_FALSE(r.bad());
    EXPECT_TRUE(r.abad());
    Range s;
    s.add(std::numeric_limits<double>::quiet_NaN());
    s.add(-std::numeric_limits<double>::infinity());
    EXPECT_TRUE(s.bad());
    EXPECT_TRUE(s.empty());
    s.add(-7);
    EXPECT_EQ(s.amax(), 7);
    s.add(r);
    EXPECT_EQ(s.min(), -7);
    EXPECT_EQ(s.max(), 3);
    EXPECT_EQ(s.amin(), 0.5);
    EXPECT_TRUE(s.bad() && s.zero());

    test::points pts({1, 2, 3}, {-4, 0, 8});
    XYRange xy(pts);
    EXPECT_EQ(xy.x.min(), 1);
    EXPECT_EQ(xy.x.max(), 3);
    EXPECT_EQ(xy.y.amin(), 4);
    EXPECT_TRUE(xy.y.zero());
}

// A block of floats gives what adding them one by one gives, to the sign of a zero end: blocks
// of every length around the eight lanes, zeros of both signs first or later, non-finite values,
// after an earlier range or none.
TEST(Range, ABlockOfFloatsAsOneByOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> blocks = {
        {},
        {2.5f},
        {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7},
        {-0.0f, 0.0f, 1, 2, 3, 4, 5, 6, 7, 0.0f},
        {0.0f, -0.0f, 1, 2, 3, 4, 5, 6, 7, 8, -0.0f, 9},
        {5, 4, 3, 2, 1, 1e-30f, -0.0f, 0.0f, 6},
        {-1, -2, -0.0f, -3, -4, -5, -6, -7, -8, 0.0f},
        {-1, -2, -3, -4, -5, -6, -7, -8, 0.0f, -0.0f},
        {1, 2, 3, -0.0f, 4, 5, 6, 7, 0.0f, 8},
        {-1, -2, -3, 0.0f, -4, -5, -6, -7, -0.0f, -8},
        {nan, 1, -inf, 2, inf, -3, nan, 4, 0.0f},
        {nan, inf, -inf},
        {1e-45f, -1e-45f, 3.4e38f, -3.4e38f, 1, 2, 3, 4, 5},
    };
    const std::vector<std::vector<double>> before = {{}, {0.0}, {-0.0}, {-2, 7}, {0.25, 0.5}};
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
    for (const std::vector<float>& b : blocks)
        for (const std::vector<double>& e : before)
            for (size_t n = 0; n <= b.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "block of " << b.size() << ", first " << n
                                                << ", after " << e.size() << " values");
                Range one, block;
                for (double x : e) {
                    one.add(x);
                    block.add(x);
                }
                for (size_t i = 0; i < n; ++i) one.add(b[i]);
                block.add(b.data(), n);
                EXPECT_EQ(bits(block.min()), bits(one.min()));
                EXPECT_EQ(bits(block.max()), bits(one.max()));
                EXPECT_EQ(bits(block.amin()), bits(one.amin()));
                EXPECT_EQ(block.bad(), one.bad());
                EXPECT_EQ(block.zero(), one.zero());
            }
}

}  // namespace
}  // namespace tolvane
