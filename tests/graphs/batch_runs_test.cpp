// The document's tools that run the model several times, through the document as the commands run
// them: batch runs in each mode (runs shown as they finish, labels, the retry that restarts the
// series, a stop), the parameter plot, sensitivity runs and the step-size check with its report.
#include <cmath>

#include "app/dialogs/commands.h"
#include "results/numfmt.h"
#include "graph_fixture.h"
#include "results/batch.h"
#include "graphs/batch_dialogs.h"
#include "platform/gfx/image.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

const ParmInfo& parm(TolvaneDoc& d, const char* name) {
    const ParmInfo* p = d.find_parm(name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
}

int sym(TolvaneDoc& d, const char* name) { return d.get_model()->find(name); }

std::vector<std::string> labels(const OutputWindow& w) {
    std::vector<std::string> out;
    for (const RCPtr<RunInfo>& r : w.get_runs()) out.push_back(r->label);
    return out;
}

// The documents of a test: made in a temporary folder, their dialogs answered by `modals`, closed
// at the end.
class DocumentRuns : public ::testing::Test {
protected:
    // Makes the document of `text` and prepares a run: w is its graph window.
    bool prepared(const char* text) {
        d = make_doc(text, folder_.path);
        if (!d->prepare_run(nullptr)) return false;
        w = d->graph_windows().front();
        return true;
    }

    TempFolder folder_;
    DocsClosed closed_;
    Modals modals;
    TolvaneDoc* d = nullptr;
    OutputWindow* w = nullptr;
};

class BatchRuns : public DocumentRuns {};
class ParameterPlotRuns : public DocumentRuns {};
class SensitivityRunsOfTheDocument : public DocumentRuns {};
class CheckDT : public DocumentRuns {};

// The numbers of runs the window holds whenever the progress dialog lets events through, each
// change once.
struct RunsShown {
    FakeClock clock;
    std::vector<size_t> seen;
    WhenEventsRun events;
    explicit RunsShown(const OutputWindow* w)
        : events([this, w] {
              if (seen.empty() || seen.back() != w->get_runs().size())
                  seen.push_back(w->get_runs().size());
          }) {
        clock.step = 10;
    }
};

// Presses Stop on the progress dialog once `runs` runs are done.
struct StopAfter {
    FakeClock clock;
    WhenEventsRun events;
    explicit StopAfter(int runs)
        : events([runs] {
              Running* r = running_dialog();
              if (r != nullptr && r->runs_done() == runs)
                  dynamic_cast<ui::Control*>(r->FindPaneByID(Running::stop_button))
                      ->SimulateHotSpotClick(10);
          }) {
        clock.step = 10;
    }
};

const char* const kLine = "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 1\rDT = 0.25\rk = 1\ry = k*TIME\r";

TEST_F(BatchRuns, SeparateRunsAreLabelledAndShownAsTheyFinish) {
    ASSERT_TRUE(prepared(kLine));
    const int k = sym(*d, "k");
    d->set_mrparm(MRunParm{k, 3, 0.5, 2, true}, true);
    d->set_mrmode(MRunMode::separate);

    RunsShown shown(w);
    ASSERT_TRUE(d->ObeyCommand(cmd::RepeatBatch, nullptr));
    EXPECT_EQ(shown.seen, (std::vector<size_t>{0, 1, 2}))
        << "each run is shown before the next starts";
    EXPECT_EQ(labels(*w), (std::vector<std::string>{"0.5", "1", "2"}));
    std::string numbers;
    ASSERT_TRUE(w->get_run_numbers(false, numbers));
    EXPECT_EQ(numbers, "Runs 1-3");
    // The title shown at the end is the window's own, however fast the runs came.
    const std::string title = *w->ContentName();
    EXPECT_EQ(title, "Runs 1-3: y vs. TIME");
    EXPECT_TRUE(w->GetDescriptor().ends_with(title)) << w->GetDescriptor();
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(w->get_runs()[i]->get_buf(0)[4], std::pow(2.0, i - 1.0));
    EXPECT_EQ(parm(*d, "k").value(), 1) << "the parameter gets its value back";
    EXPECT_FALSE(d->is_busy());
    EXPECT_TRUE(modals.texts.empty());
}

// What the graph window shows, as the user sees it: its title (after the document's name) and the
// run its strip names ("Run 2" of "Run 2: 5 steps in 0 seconds"), "title | strip". The strip is
// read from the window's image as painted: it names the run that a fresh drawing of the window
// names there when its pixels are those of that drawing, and reads "stale" when they are not.
std::string window_shown(OutputWindow& w) {
    const gfx::Image painted = *w.GetImage();
    const gfx::Picture fresh = *w.graph_pict();
    const gfx::Image drawn = gfx::Render(fresh);
    std::string strip;
    for (const std::string& s : drawn_strings(fresh))
        if (s.starts_with("Run ")) strip = s.substr(0, s.find(':'));
    const gfx::Rect r = w.run_info_rect();
    for (int v = r.top; v < r.bottom; ++v)
        for (int h = r.left; h < r.right; ++h)
            if (painted.pixel(h, v) != drawn.pixel(h, v)) strip = "stale";
    const std::string prefix = w.doc().GetDescriptor() + " - ";
    std::string title = w.GetDescriptor();
    if (title.starts_with(prefix)) title.erase(0, prefix.size());
    return title + " | " + strip;
}

// What the window that shows a tool's runs as they finish shows whenever the progress dialog lets
// events through, each change once.
struct TitlesShown {
    FakeClock clock;
    std::vector<std::string> seen;
    WhenEventsRun events;
    explicit TitlesShown(OutputWindow* w)
        : events([this, w] {
              const std::string now = window_shown(*w);
              if (seen.empty() || seen.back() != now) seen.push_back(now);
          }) {
        clock.step = 10;
    }
};

// While a batch or sensitivity runs, the window that shows each run as it finishes counts the
// runs made so far in its title and names the run just made in its strip, as painted, under the
// numbers they keep at the end: after the runs it keeps in overlay mode, or from 1 when the first
// run replaces them.
TEST_F(BatchRuns, TheWindowNumbersTheRunsMadeSoFar) {
    struct Case {
        const char* name;
        bool overlay, sensitivity;
        std::vector<std::string> during;
        const char* after;
    };
    const Case cases[] = {
        {"separate, replacing",
         false,
         false,
         {"Run 1: y vs. TIME | Run 1", "Runs 1-2: y vs. TIME | Run 2"},
         "Runs 1-3: y vs. TIME | Run 3"},
        {"separate, in overlay",
         true,
         false,
         {"Run 1: y vs. TIME | Run 1", "Runs 1-2: y vs. TIME | Run 2",
          "Runs 1-3: y vs. TIME | Run 3"},
         "Runs 1-4: y vs. TIME | Run 4"},
        {"sensitivity, in overlay",
         true,
         true,
         {"Run 1: y vs. TIME | Run 1", "Runs 1-2: y vs. TIME | Run 2",
          "Runs 1-3: y vs. TIME | Run 3"},
         "Runs 1-4: y vs. TIME | Run 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prepared(
            "METHOD RK4\rSTOPTIME = 1\rDT = 0.25\rk = 1\rc = 2\re = 0\ry = k*TIME + c + e\r"));
        w->set_overlay(c.overlay);
        d->save_run(make_run(*d, 0), false, true);
        ASSERT_TRUE(d->prepare_run(nullptr));
        {
            TitlesShown shown(w);
            if (c.sensitivity) {
                d->set_sensitivity(SensitivityInfo{{sym(*d, "k"), sym(*d, "c"), sym(*d, "e")}});
                d->do_sensitivity();
            } else {
                d->set_mrparm(MRunParm{sym(*d, "k"), 3, 0.5, 2, false}, true);
                d->set_mrmode(MRunMode::separate);
                d->do_multiple_runs();
            }
            EXPECT_EQ(shown.seen, c.during);
        }
        EXPECT_EQ(window_shown(*w), c.after);
        close_all();
    }
}

TEST_F(BatchRuns, AcceptingARetryRestartsTheSeriesAtItsFirstValue) {
    modals.answers = {msg::OK, msg::Cancel};  // halve DT once, then give up
    ASSERT_TRUE(prepared("METHOD EULER\rSTOPTIME = 1\rDT = 0.5\rk = 1\ry = 1/(k - 2)\r"));
    d->set_mrparm(MRunParm{sym(*d, "k"), 3, 0, 2, false}, true);
    d->set_mrmode(MRunMode::separate);
    RunsShown shown(w);
    d->do_multiple_runs();
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[0], doc_text::retry_dt);
    // Runs 1 and 2 showed, the third failed; the window was cleared and the series began again.
    EXPECT_EQ(shown.seen, (std::vector<size_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(labels(*w), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(w->get_runs()[1]->complete);
    EXPECT_FALSE(w->get_runs()[2]->complete) << "the failed run is shown and ends the batch";
    EXPECT_EQ(parm(*d, "DT").value(), 0.25) << "the accepted change stays";
    EXPECT_EQ(parm(*d, "k").value(), 1);
}

TEST_F(BatchRuns, MeanAndDeviationOfAConstantModel) {
    ASSERT_TRUE(prepared("STOPTIME = 1\rDT = 0.25\ry = 3 + 0*TIME\rz = 2*TIME\r"));
    d->set_mrparm(MRunParm{-1, 3, 0, 0, false}, true);
    d->set_mrmode(MRunMode::mean_sd);
    d->do_multiple_runs();
    ASSERT_EQ(labels(*w), (std::vector<std::string>{"mean", "mean-sd", "mean+sd"}));
    for (const RCPtr<RunInfo>& r : w->get_runs())
        for (int i = 0; i < r->nrows; ++i) {
            EXPECT_EQ(r->get_buf(r->find(VarID(sym(*d, "y"), vc_value)))[i], 3.0f);
            EXPECT_EQ(r->get_buf(r->find(VarID(sym(*d, "z"), vc_value)))[i],
                      static_cast<float>(0.5 * i));
        }
    std::string numbers;
    w->get_run_numbers(false, numbers);
    EXPECT_EQ(numbers, "Runs 1-3");
}

TEST_F(BatchRuns, AMeanBatchStoppedAfterItsFirstRunShowsThatRunAsTheMean) {
    ASSERT_TRUE(prepared(kLine));
    d->set_mrparm(MRunParm{sym(*d, "k"), 5, 2, 6, false}, true);
    d->set_mrmode(MRunMode::mean_sd);
    {
        StopAfter stop(1);
        d->do_multiple_runs();
    }
    ASSERT_EQ(labels(*w), (std::vector<std::string>{"mean"}));
    const RCPtr<RunInfo>& mean = w->get_runs()[0];
    for (int i = 0; i < mean->nrows; ++i)
        EXPECT_EQ(mean->get_buf(0)[i], static_cast<float>(2 * 0.25 * i));
    EXPECT_EQ(parm(*d, "k").value(), 1);
}

TEST_F(BatchRuns, AMeanOverAParameterFollowsTheRules) {
    ASSERT_TRUE(prepared(kLine));
    d->set_mrparm(MRunParm{sym(*d, "k"), 4, 1, 4, false}, true);
    d->set_mrmode(MRunMode::mean_sd);
    d->do_multiple_runs();
    ASSERT_EQ(w->get_runs().size(), 3u);
    for (int i = 0; i < 5; ++i) {
        // y = k TIME for k = 1..4 at TIME = i/4, in single precision as the batch keeps it.
        std::vector<float> y;
        for (int k = 1; k <= 4; ++k) y.push_back(static_cast<float>(k * 0.25 * i));
        float s = y[0], q = s * s + y[1] * y[1];
        s = s + y[1];
        for (int j = 2; j < 4; ++j) {
            q = q + y[j] * y[j];
            s = s + y[j];
        }
        const float mean = s / 4, sd = std::sqrt(std::fabs(q - 4 * (mean * mean)) / 3);
        EXPECT_EQ(w->get_runs()[0]->get_buf(0)[i], mean);
        EXPECT_EQ(w->get_runs()[1]->get_buf(0)[i], mean - sd);
        EXPECT_EQ(w->get_runs()[2]->get_buf(0)[i], mean + sd);
    }
}

TEST_F(BatchRuns, RepeatBatchNeedsACurrentSeriesWhoseModeIsValid) {
    d = make_doc(kLine, folder_.path);
    auto enabled = [&](ui::CommandT c) {
        ui::CommandStatus s;
        d->FindCommandStatus(c, s);
        return s.enabled;
    };
    EXPECT_TRUE(enabled(cmd::BatchRuns));
    EXPECT_FALSE(enabled(cmd::RepeatBatch));
    d->set_mrparm(MRunParm{model::DT, 3, 0.1, 0.3, false}, true);
    d->set_mrmode(MRunMode::separate);
    EXPECT_TRUE(enabled(cmd::RepeatBatch));
    d->set_mrmode(MRunMode::mean);
    EXPECT_FALSE(enabled(cmd::RepeatBatch)) << "a mean over DT is not valid";
    d->set_mrparm(MRunParm{sym(*d, "k"), 3, 0.1, 0.3, false}, true);
    EXPECT_TRUE(enabled(cmd::RepeatBatch));
    for (ui::CommandT c : {cmd::ParameterPlot, cmd::Sensitivity, cmd::CheckDT})
        EXPECT_TRUE(enabled(c)) << c;
}

// ---- Parameter plot

OutputWindow* pplot_window(TolvaneDoc& d, const char* parameter, std::vector<OutVar> vars) {
    OutputWindow* w = d.new_output_window();
    w->set_ivar(d.find_parm(parameter));
    w->set_yvars(vars);
    w->rebuild();
    return w;
}

const char* const kTwiceK = "STOPTIME = 1\rDT = 0.5\rk = 1\rx = 2*k\r";

TEST_F(ParameterPlotRuns, FinalValueOfTwiceKIsTwiceK) {
    d = make_doc(kTwiceK, folder_.path);
    const int k = sym(*d, "k"), x = sym(*d, "x");
    w = pplot_window(*d, "k", {OutVar(VarID(x, vc_final)), OutVar(VarID(x, vc_sd))});
    d->set_mrparm(MRunParm{k, 4, 1, 4, false}, false);
    d->do_parameter_plot(d->find_parm("k"));
    ASSERT_EQ(w->get_runs().size(), 1u);
    const RunInfo& plot = *w->get_runs()[0];
    EXPECT_EQ(plot.xsym, k);
    ASSERT_EQ(plot.nrows, 4);
    const float* ks = plot.get_buf(plot.find(VarID(k, vc_value)));
    const float* fx = plot.get_buf(plot.find(VarID(x, vc_final)));
    const float* sx = plot.get_buf(plot.find(VarID(x, vc_sd)));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ks[i], static_cast<float>(i + 1));
        EXPECT_EQ(fx[i], static_cast<float>(2 * (i + 1)));
        EXPECT_EQ(sx[i], 0.0f);
    }
    EXPECT_EQ(parm(*d, "k").value(), 1);
    EXPECT_TRUE(modals.texts.empty());
}

TEST_F(ParameterPlotRuns, StoppedAfterThreeOfTenRunsShowsNothing) {
    d = make_doc(kTwiceK, folder_.path);
    w = pplot_window(*d, "k", {OutVar(VarID(sym(*d, "x"), vc_final))});
    d->set_mrparm(MRunParm{sym(*d, "k"), 10, 1, 10, false}, false);
    {
        StopAfter stop(3);
        d->do_parameter_plot(d->find_parm("k"));
    }
    EXPECT_FALSE(w->runs_exist());
    EXPECT_EQ(parm(*d, "k").value(), 1);
}

TEST_F(ParameterPlotRuns, WithoutASeriesTheMessageIsShown) {
    d = make_doc(kTwiceK, folder_.path);
    d->do_parameter_plot(d->find_parm("k"));
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(modals.texts[0], "The parameter plot has no series of values for its parameter.");
}

// ---- Sensitivity

TEST_F(SensitivityRunsOfTheDocument, OfKTimesTimeToKIsTime) {
    ASSERT_TRUE(
        prepared("STOPTIME = 10\rDT = 0.25\rk = 1\rlong_parameter_name = 0\r"
                 "y = k*TIME + long_parameter_name*TIME*TIME\r"));
    d->set_sensitivity(SensitivityInfo{{sym(*d, "k"), sym(*d, "long_parameter_name")}});
    d->do_sensitivity();
    ASSERT_EQ(labels(*w), (std::vector<std::string>{"k", "long_parameter\xC9"}));
    const int y = w->get_runs()[0]->find(VarID(sym(*d, "y"), vc_value));
    for (int i = 0; i < w->get_runs()[0]->nrows; ++i) {
        EXPECT_EQ(w->get_runs()[0]->get_buf(y)[i], static_cast<float>(0.25 * i)) << i;
        // A parameter of value 0 moves by 1/1024: the quotient is TIME^2 plus the step's share.
        const double t2 = 0.25 * i;
        EXPECT_NEAR(w->get_runs()[1]->get_buf(y)[i], t2 * t2, 0.02 * (1 + t2 * t2));
    }
    EXPECT_EQ(parm(*d, "k").value(), 1);
    EXPECT_EQ(parm(*d, "long_parameter_name").value(), 0);
}

TEST_F(SensitivityRunsOfTheDocument, RefusedForAVariableStepMethod) {
    d = make_doc("METHOD AUTO\rSTOPTIME = 1\rk = 1\ry = k*TIME\r", folder_.path);
    d->ObeyCommand(cmd::Sensitivity, nullptr);
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(
        modals.texts[0],
        "Sensitivity runs need a fixed-step integration method and a DT that the equations do not define.");
}

// ---- Step-size check

struct ReportSeen {
    std::string title;
    std::vector<std::string> figures, items;
};

void watch_report(Modals& modals, ReportSeen& seen) {
    modals.during = [&seen](ui::WindowPane& w) {
        if (auto* r = dynamic_cast<CheckDTReport*>(&w)) {
            seen.title = w.GetDescriptor();
            seen.figures = r->figures();
            for (int i = 1; i <= r->popup().CountItems(); ++i)
                seen.items.push_back(r->popup().GetItemText(i));
        }
    };
    modals.answers = {CheckDTReport::ok_button};
}

TEST_F(CheckDT, AConstantModelReportsDifferencesOfRoundingOnly) {
    ReportSeen seen;
    watch_report(modals, seen);
    ASSERT_TRUE(prepared("STOPTIME = 1\rDT = 0.1\ry = 3 + 0*TIME\r"));
    d->ObeyCommand(cmd::CheckDT, nullptr);
    EXPECT_EQ(seen.title, "Check DT Report");
    EXPECT_EQ(seen.items, (std::vector<std::string>{"y"}));
    // The base run is interpolated between its own points: a constant comes back to within
    // rounding (identical runs give exact zeros, see the arithmetic's tests).
    ASSERT_EQ(seen.figures.size(), 6u);
    for (int k : {0, 2, 3, 5})
        EXPECT_LT(std::fabs(std::stod(seen.figures[k])), 1e-12) << seen.figures[k];
    ASSERT_EQ(w->get_runs().size(), 2u) << "the base run and the fine run, overlaid";
    EXPECT_EQ(w->get_runs()[0]->nrows, 11);
    EXPECT_EQ(w->get_runs()[1]->nrows, 101);
    EXPECT_EQ(parm(*d, "DT").value(), 0.1);
}

TEST_F(CheckDT, ADecayAgainstATenthOfItsStep) {
    ReportSeen seen;
    watch_report(modals, seen);
    ASSERT_TRUE(prepared("METHOD EULER\rSTOPTIME = 1\rDT = 0.1\rINIT x = 1\rd/dt(x) = -x\r"));
    d->ObeyCommand(cmd::CheckDT, nullptr);
    ASSERT_EQ(w->get_runs().size(), 2u);
    const StepCheck c = step_check(*w->get_runs()[1], 0, *w->get_runs()[0]);
    ASSERT_TRUE(c.ok);
    EXPECT_GT(c.max_abs, 0.01);
    std::string s;
    catdec(c.max_abs, 4, s);
    ASSERT_EQ(seen.figures.size(), 6u);
    EXPECT_EQ(seen.figures[0], s);
    EXPECT_EQ(parm(*d, "DT").value(), 0.1);
}

TEST_F(CheckDT, AVariableStepMethodChecksTolerance) {
    ReportSeen seen;
    watch_report(modals, seen);
    ASSERT_TRUE(
        prepared("METHOD AUTO\rSTOPTIME = 1\rTOLERANCE = 0.01\rINIT x = 1\rd/dt(x) = -x\r"));
    d->ObeyCommand(cmd::CheckDT, nullptr);
    EXPECT_EQ(seen.title, "Check TOLERANCE Report");
    EXPECT_EQ(seen.items, (std::vector<std::string>{"x"})) << "TIME is stored first and left out";
    EXPECT_EQ(parm(*d, "TOLERANCE").value(), 0.01);
}

}  // namespace
