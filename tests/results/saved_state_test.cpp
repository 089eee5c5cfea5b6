/*
 * Tests how a model's document state is saved and restored. State::saveModel turns a host's
 * integration method, parameter values and records into a byte string: sliders, batch series, fit,
 * optimize, boundary-value and sensitivity settings, graphs and stored items. State::restoreModel
 * reads such a string back into a host. Records are stored by name, so after a recompile they are
 * matched against the new symbols, and a name that is gone drops its settings. Exact byte
 * comparisons pin the format. Round trips compare each record. Table tests use encode_model_state
 * to build one bad record beside a good one and check that only the bad one is dropped. The
 * lower-level readers are fed hand-written streams.
 */
#include "results/saved_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "tests/storage/test_bytes.h"
#include "tests/support/state_host.h"

namespace tolvane {
namespace {

using testing::TestStateHost;
using testing_bytes::hex;

// Lines are separated by carriage returns. k is the parameter used by x's derivative and by the
// three-element array A, y is a scalar output variable, and the tests below look these names up
// with sym.
const char* const kModel =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.02\r"
    "d/dt(x) = -k*x\rINIT x = 1\rk = 2\rr = 0.5\ry = x*r\rA[1..3] = i*k\r";

// The model with k renamed kk.
const char* const kRenamed =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.02\r"
    "d/dt(x) = -kk*x\rINIT x = 1\rkk = 2\rr = 0.5\ry = x*r\rA[1..3] = i*kk\r";

struct Host : TestStateHost {
    // The constructor compiles at once, so symbols, parameters and the default records exist
    // before a test touches them.
    explicit Host(const char* text = kModel) { compile(text); }
    // Recompiles as the document does: the records a compile clears go, then the state returns.
    void recompile_with(const std::string& state, const char* text) {
        compile(text);
        // Clearing comes after the compile and before the restore, so the records the host holds
        // afterwards are only those the state string brings back.
        clear_records();
        State::restoreModel(state, *this);
    }
};

// 0.001 as a little-endian double.
const std::string k0001 = "fc a9 f1 d2 4d 62 50 3f ";

// An untouched model still writes its method, its empty record lists, the batch mode and the three
// tolerances; the comparison is byte for byte, so any change to the order of fields fails here.
TEST(SavedState, GoldenBytesOfAFreshModel) {
    Host h;
    // The bytes derived by hand from the format (see the stored form's own tests for the
    // positions): the method, empty lists, the batch mode and the default tolerances.
    const std::string expected =
        "40 f8 06 72 6b 34 f6 00 f6 00 f6 00 fe 00 00 00 fa " + k0001 + "fa " + k0001 +
        "f6 00 f6 00 fa " + k0001 +
        "f6 00 f6 00 "
        "1a 02 0c 06 18 0a 14 12 20 14 5e 16 62 18 02 1a 44 1c 48 1e 4c 20 10 26 1c 2c 32 "
        "66 00 00 00 00 00 00 00";
    EXPECT_EQ(hex(State::saveModel(h)), expected);
}

// A new method and one changed parameter value each add their own bytes ahead of the lists; the
// other parameters, still at their compiled values, add nothing.
TEST(SavedState, GoldenBytesOfAChangedParameterAndAnotherMethod) {
    Host h;
    h.m->set_imethod(model::iml.find("euler"));
    h.parm("k")->poke(3);
    const std::string expected =
        "40 f8 0a 65 75 6c 65 72 f8 02 6b fa 00 00 00 00 00 00 08 40 f6 04 00 10 02 16 "
        "f6 00 f6 00 fe 00 00 00 fa " +
        k0001 + "fa " + k0001 + "f6 00 f6 00 fa " + k0001 +
        "f6 00 f6 00 "
        "1a 02 28 06 3c 0a 38 12 44 14 05 01 16 0d 01 18 02 1a 68 1c 6c 1e 70 20 34 26 40 2c 56 "
        "15 01 00 00 00 00 00 00";
    EXPECT_EQ(hex(State::saveModel(h)), expected);
}

// Every record set, saved, and restored into the same model compiled again.
TEST(SavedState, EveryRecordRoundTrips) {
    Host h;
    const int k = h.sym("k"), r = h.sym("r"), x = h.sym("x"), y = h.sym("y");
    // The fit pairs refer to this dataset, and they are saved by its name.
    const int ds = h.dsm.add("#data");
    matrix<float> d(3, 2);
    for (int i = 0; i < 3; ++i)
        d[i][0] = static_cast<float>(i), d[i][1] = static_cast<float>(i * i);
    h.dsm.import1D(ds, d, 0, 1);

    h.m->set_imethod(model::iml.find("auto"));
    // -0.0 compares equal to 0 but not to the compiled 2, so it is saved; the signbit check after
    // the restore shows the sign is kept.
    h.parm("k")->poke(-0.0);  // differs from 2; -0 keeps its sign
    h.parm("x")->poke(4);
    h.sliders = {SliderInfo(k, 2), SliderInfo(r, 0.5)};
    h.sliders[1].set_log(true, 0.5);
    h.sliders[1].set_range(-10, -0.1);
    // A series keyed -1 belongs to no parameter; it is counted among the three series checked
    // after the restore.
    h.series[-1] = MRunParm{-1, 9, 0, 0, false};
    h.series[k] = MRunParm{k, 3, 1, 100, true};
    h.series[r] = MRunParm{r, 4, 0.5, 2, false};
    h.cur = r;
    h.mode = MRunMode::mean_sd;
    h.fit.parms = {OptParm(k, -1, 4, 0.5, 2), OptParm(r, 0, 1)};
    h.fit.fits = {{x, ds, 2.5f}, {y, ds, 1}};
    h.fit.multiple = true;
    h.fit.fitvar = y;
    h.fit.fitds = ds;
    h.fit.tolerance = 1e-5;
    h.opt.parms = {OptParm(r, -2, 2, -1, 1)};
    h.opt.objective = "(x - 2)^2";
    h.opt.tolerance = 0.25;
    h.bvp.conds = {{x, 3, 0.25}, {y, 1, 0}};
    h.bvp.parms = {OptParm(k, 0, 10), OptParm(r, -1, 1)};
    h.bvp.tolerance = 1e-8;
    h.sens.parms = {r, k};
    GraphWindowState g;
    g.bounds = Rect{1, 2, 3, 4};
    g.locked = true;
    g.overlay = false;
    // The window holds a single int 7 under tag 7, which the reader below must find again.
    g.windows = {capture_stream(0, [](State::OutStream& s) { s.writeInt(7, 7); })};
    h.graphs = {g};
    StoredItem later;
    later.id = 40;
    later.type = TagStream::type_int;
    later.ints[0] = 12;
    h.later = {later};

    const std::string state = State::saveModel(h);
    Host back;
    // The restored host needs a dataset of the same name, or the fit pairs and fit dataset would
    // not resolve.
    back.dsm.add("#data");
    back.dsm.import1D(0, d, 0, 1);
    // Recompiling the same text keeps every name, so every record should come back.
    back.recompile_with(state, kModel);
    EXPECT_EQ(back.m->get_imethod(), model::iml.find("auto"));
    EXPECT_TRUE(std::signbit(back.parm("k")->value()) && back.parm("k")->value() == 0);
    EXPECT_EQ(back.parm("x")->value(), 4);
    EXPECT_EQ(back.parm("r")->value(), 0.5);
    EXPECT_EQ(back.sliders, h.sliders);
    EXPECT_EQ(back.series.size(), 3u);
    for (const auto& [p, s] : h.series) {
        MRunParm b;
        // Series are looked up by parameter index, including the -1 entry.
        ASSERT_TRUE(back.get_mrparm(p, b)) << p;
        EXPECT_EQ(b.n, s.n);
        EXPECT_EQ(b.initial, s.initial);
        EXPECT_EQ(b.final, s.final);
        EXPECT_EQ(b.geometric, s.geometric);
    }
    EXPECT_EQ(back.cur, r);
    EXPECT_EQ(back.mode, MRunMode::mean_sd);
    EXPECT_EQ(back.fit, h.fit);
    EXPECT_EQ(back.opt, h.opt);
    EXPECT_EQ(back.bvp, h.bvp);
    EXPECT_EQ(back.sens, h.sens);
    ASSERT_EQ(back.graphs.size(), 1u);
    EXPECT_EQ(back.graphs[0].bounds, g.bounds);
    StoredStreamReader w(back.graphs[0].windows.at(0));
    EXPECT_EQ(w.in().readInt(7, 0), 7);
    ASSERT_EQ(back.later.size(), 1u);
    EXPECT_EQ(back.later[0].ints[0], 12);
    // Saving the restored host gives the same string.
    EXPECT_EQ(State::saveModel(back), state);
}

// kk does not match the saved k, so k's value, series, slider, sensitivity entry and optimize
// range are all dropped; kk keeps its compiled 2, and r's records survive.
TEST(SavedState, ARenamedParameterTakesItsSettingsWithIt) {
    Host h;
    const int k = h.sym("k"), r = h.sym("r");
    h.parm("k")->poke(3);
    h.series[k] = MRunParm{k, 5, 1, 2, false};
    h.sliders = {SliderInfo(k, 3), SliderInfo(r, 0.5)};
    h.sens.parms = {k, r};
    h.opt.parms = {OptParm(k, 0, 5)};
    const std::string state = State::saveModel(h);

    h.recompile_with(state, kRenamed);
    EXPECT_EQ(h.parm("kk")->value(), 2);
    EXPECT_TRUE(h.series.empty());
    ASSERT_EQ(h.sliders.size(), 1u);
    EXPECT_EQ(h.sliders[0].get_parm(), h.sym("r"));
    EXPECT_EQ(h.sens.parms, std::vector<int>{h.sym("r")});
    EXPECT_TRUE(h.opt.parms.empty());
}

// Stored method names match in any case. An unknown name, or the variable-step auto with a model
// that sets its own DT, leaves the model's METHOD; a fixed-step method is accepted with a custom
// DT.
TEST(SavedState, MethodNamesMatchInAnyCase) {
    struct Row {
        const char* name;
        const char* stored;
        const char* model;
        const char* expected;
    };
    const char* const udt =
        "METHOD RK4\rd/dt(x) = -x\rINIT x = 1\rINIT DT = 0.1\rNEXT DT = IF x > 0 THEN 0.1 ELSE 0.05\r";
    const Row rows[] = {
        {"other case", "EuLeR", kModel, "euler"},
        {"unknown method", "leapfrog", kModel, "rk4"},
        {"variable step with a custom DT", "AUTO", udt, "rk4"},
        {"fixed step with a custom DT", "rk2", udt, "rk2"},
    };
    for (const Row& row : rows) {
        Host h(row.model);
        ModelState ms;
        ms.imethod = row.stored;
        // encode_model_state writes only the fields set in ms, so each row restores the method
        // alone.
        State::restoreModel(encode_model_state(ms), h);
        EXPECT_EQ(model::imeth_get(h.m->get_imethod())->name, std::string(row.expected))
            << row.name;
    }
}

// Each row: one stored record that its dialog would refuse, next to a good one of the same kind;
// the bad one is dropped and the rest restored.
TEST(SavedState, RecordsAreCheckedAsTheirDialogsCheckThem) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct SeriesRow {
        const char* name;
        StoredSeries bad;
    };
    // A StoredSeries holds the name, the run count, the geometric flag, the initial value and the
    // final value. Zero, one and 1001 runs are refused; so are equal ends, a geometric range
    // touching or crossing zero, and non-finite ends.
    const SeriesRow series[] = {
        {"no runs", {"k", 0, 0, 1, 2}},
        {"one run", {"k", 1, 0, 1, 2}},
        {"too many runs", {"k", 1001, 0, 1, 2}},
        {"initial equals final", {"k", 5, 0, 2, 2}},
        {"geometric through zero", {"k", 5, 1, -1, 1}},
        {"geometric from zero", {"k", 5, 1, 0, 1}},
        {"infinite final", {"k", 5, 0, 1, inf}},
        {"not a number", {"k", 5, 0, nan, 1}},
        {"no runs without parameter", {"", 1, 0, 0, 0}},
    };
    for (const SeriesRow& row : series) {
        Host h;
        ModelState ms;
        // The good r series is geometric from -1 to -100: both ends share a sign, so it passes.
        ms.series_list = {row.bad, {"r", 3, 1, -1, -100}};
        // The current series points at the first record, the bad one, so after it is dropped no
        // series is current.
        ms.current = 0;
        // Stored mode 1 is read as MRunMode::mean.
        ms.mode = 1;
        State::restoreModel(encode_model_state(ms), h);
        EXPECT_EQ(h.series.size(), 1u) << row.name;
        EXPECT_EQ(h.series.count(h.sym("r")), 1u) << row.name;
        EXPECT_FALSE(h.cur) << row.name;  // the current one was the bad one
        EXPECT_EQ(h.mode, MRunMode::mean) << row.name;
    }

    struct SliderRow {
        const char* name;
        StoredSlider bad;
    };
    const SliderRow sliders[] = {
        {"equal limits", {"k", 1, 1, 0.1, false, false}},
        {"increment 0", {"k", 0, 1, 0, false, false}},
        {"increment against the range", {"k", 0, 1, -0.1, false, false}},
        {"multiplier 1", {"k", 0, 1, 0, true, false}},
        {"infinite limit", {"k", 0, inf, 1, false, false}},
        {"not a number", {"k", nan, 1, 0.1, false, false}},
        {"log limit zero", {"k", -inf, 1, 0.1, true, false}},
        {"log limit overflowing", {"k", 0, 800, 0.1, true, false}},
        {"unknown parameter", {"q", 0, 1, 0.1, false, false}},
        {"second slider of a parameter", {"r", 0, 2, 0.5, false, false}},
    };
    for (const SliderRow& row : sliders) {
        Host h;
        ModelState ms;
        // The valid r slider comes first, so the duplicate r row is the second slider of that
        // parameter and is the one refused.
        ms.slider_list = {{"r", 0, 1, 0.1, false, false}, row.bad};
        State::restoreModel(encode_model_state(ms), h);
        ASSERT_EQ(h.sliders.size(), 1u) << row.name;
        EXPECT_EQ(h.sliders[0].get_parm(), h.sym("r")) << row.name;
    }

    struct OptRow {
        const char* name;
        StoredOptParm bad;
    };
    // The fields are the name, the minimum, the maximum and the two guesses; both guesses must lie
    // within the limits. DT is a system parameter and is refused, and a second r entry is a
    // duplicate.
    const OptRow opts[] = {
        {"minimum above maximum", {"k", 2, 1, 2, 1}},
        {"guess 1 outside", {"k", 0, 1, 2, 1}},
        {"guess 2 outside", {"k", 0, 1, 0, -1}},
        {"infinite limit", {"k", 0, inf, 0, 1}},
        {"system parameter", {"DT", 0, 1, 0, 1}},
        {"twice the same parameter", {"r", 0, 1, 0, 1}},
        {"unknown parameter", {"q", 0, 1, 0, 1}},
    };
    for (const OptRow& row : opts) {
        Host h;
        ModelState ms;
        // The same pair is given to the fit, optimize and boundary-value lists, and each list
        // filters it the same way.
        ms.fit_parms = ms.opt_parms = ms.bvp_parms = {{"r", -1, 1, 0, 0.5}, row.bad};
        State::restoreModel(encode_model_state(ms), h);
        for (const std::vector<OptParm>* list : {&h.fit.parms, &h.opt.parms, &h.bvp.parms}) {
            ASSERT_EQ(list->size(), 1u) << row.name;
            EXPECT_EQ((*list)[0], OptParm(h.sym("r"), -1, 1, 0, 0.5)) << row.name;
        }
    }
}

TEST(SavedState, FitPairsAndConditionsNeedTheirVariablesAndDatasets) {
    Host h;
    const int one = h.dsm.add("#one"), gone = h.dsm.add("#gone"), grid = h.dsm.add("#grid");
    matrix<float> d(2, 2);
    d[0][0] = 0, d[0][1] = 1, d[1][0] = 1, d[1][1] = 2;
    h.dsm.import1D(one, d, 0, 1);
    h.dsm.import1D(gone, d, 0, 1);
    h.dsm.import2D(grid, d);
    const int x = h.sym("x"), y = h.sym("y");
    h.fit.fits = {{x, one, 1}, {y, gone, 2}, {x, grid, 1}};
    h.fit.fitvar = y;
    h.fit.fitds = gone;
    // Removing the dataset after it was referenced leaves a pair and the single fit pointing at
    // nothing.
    h.dsm.remove(gone);

    // The pair of the removed dataset is not written; the others are.
    ModelState saved = decode_model_state(State::saveModel(h));
    ASSERT_EQ(saved.fit_pairs.size(), 2u);
    EXPECT_EQ(saved.fit_pairs[0].dataset, "#one");
    EXPECT_EQ(saved.fit_pairs[1].dataset, "#grid");
    EXPECT_EQ(saved.fit_dataset, "");

    // A condition uses the pair's variable (with x = 1, target 2).
    struct Row {
        const char* name;
        StoredFitPair pair;
        bool pairKept, conditionKept;
    };
    // Names match in any case. A pair needs a scalar output variable, a 1-D dataset and a weight
    // above 0. A condition needs only the variable, so it survives a bad dataset or weight.
    const Row rows[] = {
        {"scalar variable, 1-D dataset", {"X", "#ONE", 1}, true, true},
        {"removed variable", {"z", "#one", 1}, false, false},
        {"array variable", {"A", "#one", 1}, false, false},
        {"TIME", {"TIME", "#one", 1}, false, false},
        {"a parameter is no variable", {"k", "#one", 1}, false, false},
        {"2-D dataset", {"x", "#grid", 1}, false, true},
        {"weight 0", {"x", "#one", 0}, false, true},
        {"negative weight", {"x", "#one", -1}, false, true},
    };
    for (const Row& row : rows) {
        ModelState ms;
        ms.fit_pairs = {row.pair};
        ms.conditions = {{row.pair.var, 1, 2}};
        // Every row restores into the same host, and each expects at most one entry, so a restore
        // replaces these lists rather than appending to them.
        State::restoreModel(encode_model_state(ms), h);
        EXPECT_EQ(h.fit.fits.size(), row.pairKept ? 1u : 0u) << row.name;
        EXPECT_EQ(h.bvp.conds.size(), row.conditionKept ? 1u : 0u) << row.name;
    }

    // Tolerances that are not above 0 go back to the default; the single fit keeps what exists.
    ModelState ms;
    ms.fit_tolerance = 0;
    ms.opt_tolerance = -1;
    ms.bvp_tolerance = std::nan("");
    ms.fit_var = "y";
    ms.fit_dataset = "#grid";
    ms.conditions = {{"x", std::numeric_limits<double>::infinity(), 1}};
    // y still exists and is kept as the fit variable; #grid is 2-D, so the fit dataset becomes -1;
    // a condition at an infinite time is dropped.
    State::restoreModel(encode_model_state(ms), h);
    EXPECT_EQ(h.fit.tolerance, kDefaultTolerance);
    EXPECT_EQ(h.opt.tolerance, kDefaultTolerance);
    EXPECT_EQ(h.bvp.tolerance, kDefaultTolerance);
    EXPECT_EQ(h.fit.fitvar, y);
    EXPECT_EQ(h.fit.fitds, -1);
    EXPECT_TRUE(h.bvp.conds.empty());
}

// The restored string carries no records, so every record and the batch mode return to their
// defaults, while parameter values are left as they are.
TEST(SavedState, AnEmptyStateResetsTheRecordsAndTheBatchMode) {
    Host h;
    const int k = h.sym("k");
    h.mode = MRunMode::mean;
    h.fit.tolerance = 5;
    h.opt.objective = "x";
    h.bvp.conds = {{k, 1, 1}};
    h.sens.parms = {k};
    h.parm("k")->poke(7);
    State::restoreModel(std::string("@\x00\x02\x00\x00\x00\x00\x00\x00\x00", 10), h);
    EXPECT_EQ(h.mode, MRunMode::separate);
    EXPECT_EQ(h.fit, CurveFitInfo{});
    EXPECT_EQ(h.opt, OptimizeInfo{});
    EXPECT_EQ(h.bvp, BVPInfo{});
    EXPECT_EQ(h.sens, SensitivityInfo{});
    EXPECT_EQ(h.parm("k")->value(), 7);  // parameters are not touched
}

// A hand-built stream with the method under tag 12, then a nested record under tag 1 with name and
// value pairs, where r's value is written as an int. The restore throws at r, but the method and
// k, already applied, stay; r keeps its compiled 0.5.
TEST(SavedState, DamageKeepsWhatWasRestoredBeforeIt) {
    std::ostringstream os;
    os << '@';
    {
        // The stream objects live in their own scope so both records are closed before os.str() is
        // read.
        State::OutStream out(os);
        out.writeString(12, "euler");
        State::OutStream p(out, 1);
        p.writeString(0, "k");
        p.writeDouble(1, 9);
        p.writeString(2, "r");
        p.writeInt(3, 1);  // an int where the value belongs
        p.close();
        out.close();
    }
    Host h;
    EXPECT_THROW(State::restoreModel(os.str(), h), std::runtime_error);
    EXPECT_EQ(h.m->get_imethod(), model::iml.find("euler"));
    EXPECT_EQ(h.parm("k")->value(), 9);
    EXPECT_EQ(h.parm("r")->value(), 0.5);
}

// Infinite and NaN values are skipped, so k and r keep their compiled 2 and 0.5.
TEST(SavedState, NonFiniteParameterValuesAreNotRestored) {
    Host h;
    ModelState ms;
    ms.parms = {{"k", std::numeric_limits<double>::infinity()},
                {"r", std::nan("")},
                {"INIT x", 5},
                {"x", 6}};
    State::restoreModel(encode_model_state(ms), h);
    EXPECT_EQ(h.parm("k")->value(), 2);
    EXPECT_EQ(h.parm("r")->value(), 0.5);
    // Names are stored without "INIT ": only the plain name finds the parameter.
    EXPECT_EQ(h.parm("x")->value(), 6);
}

// find_var matches in any case. Its last argument lets arrays such as A through. Parameters and
// unknown names give -1.
TEST(SavedState, FindVarAndOutputVariables) {
    Host h;
    h.dsm.add("#Data");
    EXPECT_EQ(State::find_var(h, "Y", false), h.sym("y"));
    EXPECT_EQ(State::find_var(h, "A", false), -1);
    EXPECT_EQ(State::find_var(h, "A", true), h.sym("A"));
    EXPECT_EQ(State::find_var(h, "k", true), -1);  // a parameter
    EXPECT_EQ(State::find_var(h, "nothing", true), -1);

    struct Row {
        const char* name;
        const char* stored;
        int kind;  // written when not -2
        bool present;
        VarID var;
        bool empty;
    };
    // The kind is written under tag 1 only when it is not -2. An empty name with kind -1 reads as
    // a present but empty slot; with kind 0 it reads as absent. A name starting with # resolves to
    // a dataset as VarID(~0, ...); kind 9 is refused.
    const Row rows[] = {
        {"variable", "y", -2, true, VarID(h.sym("y"), vc_value), false},
        {"array with a kind", "A", 4, true, VarID(h.sym("A"), vc_mean), false},
        {"dataset", "#DATA", -2, true, VarID(~0, vc_value), false},
        {"missing dataset", "#none", -2, false, {}, false},
        {"empty slot", "", -1, true, VarID(-1, vc_value), true},
        {"absent slot", "", 0, false, {}, false},
        {"unknown variable", "zz", -2, false, {}, false},
        {"kind that is not a kind", "y", 9, false, {}, false},
    };
    for (const Row& row : rows) {
        std::ostringstream os;
        {
            State::OutStream out(os);
            // The record sits under tag 5, with the name under tag 0, the kind under tag 1 and a
            // true flag under tag 3, matching what readOutVar is asked to read.
            State::OutStream v(out, 5);
            v.writeString(0, row.stored);
            if (row.kind != -2) v.writeInt(1, row.kind);
            v.writeBool(3, true);
            v.close();
            out.close();
        }
        std::istringstream is(os.str());
        State::InStream in(is);
        State::OutVarRecord r;
        ASSERT_EQ(State::readOutVar(in, 5, h, r), row.present) << row.name;
        if (!row.present) continue;
        EXPECT_EQ(r.var, row.var) << row.name;
        EXPECT_EQ(r.empty, row.empty) << row.name;
        EXPECT_TRUE(r.visible) << row.name;
        EXPECT_TRUE(r.right) << row.name;

        // Written back, it reads the same.
        std::ostringstream os2;
        {
            State::OutStream out(os2);
            // writeOutVar is tested under a different tag, 0, to show the tag is the caller's
            // choice.
            State::writeOutVar(out, 0, h, r);
            out.close();
        }
        std::istringstream is2(os2.str());
        State::InStream in2(is2);
        State::OutVarRecord again;
        ASSERT_TRUE(State::readOutVar(in2, 0, h, again)) << row.name;
        EXPECT_EQ(again.var, r.var) << row.name;
        EXPECT_EQ(again.empty, r.empty) << row.name;
    }
}

// It has the members readScale sets; the defaults describe an automatic linear axis from 0 to 1.
struct Scale {
    double min = 0, max = 1;
    int ndiv = 0;
    bool automatic = true, log = false;
};

TEST(SavedState, ScaleRecords) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        int ndiv;
        double min, max;
        bool fixed;
        int expectDiv;
    };
    // More than 20 divisions are cut to 20. A maximum not above the minimum, a non-positive
    // division count or a non-finite limit leave the scale automatic.
    const Row rows[] = {
        {"fixed", 5, 0, 10, true, 5},
        {"too many divisions", 30, 0, 10, true, 20},
        {"maximum not above minimum", 30, 0, 0, false, 0},
        {"no divisions", 0, 0, 10, false, 0},
        {"negative divisions", -3, 0, 10, false, 0},
        {"infinite maximum", 4, 0, inf, false, 0},
    };
    for (const Row& row : rows) {
        std::ostringstream os;
        {
            State::OutStream out(os);
            State::OutStream s(out, 2);
            s.writeInt(0, row.ndiv);
            s.writeDouble(1, row.min);
            s.writeDouble(2, row.max);
            s.close();
            out.close();
        }
        std::istringstream is(os.str());
        State::InStream in(is);
        Scale sc;
        // Both flags start opposite to what is expected, so the checks show readScale clears log
        // and sets automatic from the stored values.
        sc.log = true;
        sc.automatic = false;
        State::readScale(in, 2, sc);
        EXPECT_EQ(!sc.automatic, row.fixed) << row.name;
        EXPECT_FALSE(sc.log) << row.name;
        if (row.fixed) {
            EXPECT_EQ(sc.ndiv, row.expectDiv) << row.name;
            EXPECT_EQ(sc.min, row.min) << row.name;
            EXPECT_EQ(sc.max, row.max) << row.name;
        }
    }
    // A log axis cannot start at 0, while a positive minimum passes with the same maximum and
    // divisions.
    EXPECT_FALSE(State::fixed_scale_ok(0, 10, 5, true));  // a log axis from 0
    EXPECT_TRUE(State::fixed_scale_ok(0.1, 10, 5, true));
}

}  // namespace
}  // namespace tolvane
