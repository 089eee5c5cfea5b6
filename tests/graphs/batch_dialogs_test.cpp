// The tools' dialogs driven through the modal hook: the series values and their list, every check
// of the series editor with its message, the batch modes a series allows, the parameter-plot
// dialog making its window and running, the sensitivity dialog and the step-size report.
#include <cmath>
#include <map>

#include <QApplication>
#include <QTest>

#include "app/dialogs/commands.h"
#include "graph_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "tests/support/window_input.h"
#include "graphs/batch_dialogs.h"
#include "graphs/choose_data.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Returns null when no pane has that id or it is of another type.
template <class T>
T* pane(ui::View& v, ui::PaneIDT id) {
    return dynamic_cast<T*>(v.FindPaneByID(id));
}

void click(ui::View& v, ui::PaneIDT id) { pane<ui::Control>(v, id)->SimulateHotSpotClick(10); }

// Chooses the pop-up item of that text.
void choose(ui::PopupMenu& m, const std::string& text) {
    // Pop-up items are numbered from 1; with no match the value is left as it was and the test
    // continues with a non-fatal failure.
    for (int i = 1; i <= m.CountItems(); ++i)
        if (m.GetItemText(i) == text) {
            m.SetValue(i);
            return;
        }
    ADD_FAILURE() << "no item " << text;
}

// Sets the three fields' text and turns on one of the two spacing buttons, as a user would.
void fill(SeriesView& s, const std::string& runs, const std::string& initial,
          const std::string& last, bool geometric) {
    pane<ui::EditField>(s, SeriesView::runs_field)->SetDescriptor(runs);
    pane<ui::EditField>(s, SeriesView::initial_field)->SetDescriptor(initial);
    pane<ui::EditField>(s, SeriesView::final_field)->SetDescriptor(last);
    pane<ui::Control>(s, geometric ? SeriesView::geometric_button : SeriesView::linear_button)
        ->SetValue(1);
}

// Rows are numbered from 1; each row's text is taken as the list shows it.
std::vector<std::string> rows(const MRunValueList& l) {
    std::vector<std::string> out;
    for (int r = 1; r <= l.CountRows(); ++r) out.push_back(l.row_text(r));
    return out;
}

// Lines end in \r; k and r are user parameters and x depends on k, so a plot of x against k has
// known values.
const char* const kModel = "METHOD RK4\rSTOPTIME = 1\rDT = 0.5\rk = 1\rr = 0.5\rx = 2*k\r";

TEST(SeriesValues, ArithmeticGeometricAndDescending) {
    struct Case {
        const char* name;
        MRunParm s;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"arithmetic 0..1 in 5", {0, 5, 0, 1, false}, {0, 0.25, 0.5, 0.75, 1}},
        {"descending 10..2 in 5", {0, 5, 10, 2, false}, {10, 8, 6, 4, 2}},
        {"two values", {0, 2, -3, 7, false}, {-3, 7}},
        {"geometric 1..100 in 3", {0, 3, 1, 100, true}, {1, 10, 100}},
        {"geometric -1..-100 in 3", {0, 3, -1, -100, true}, {-1, -10, -100}},
        {"geometric descending 100..1 in 3", {0, 3, 100, 1, true}, {100, 10, 1}},
        {"geometric 2..32 in 5", {0, 5, 2, 32, true}, {2, 4, 8, 16, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.s.n; ++i) {
            // The rules: linear (a (n-1-i) + b i) / (n-1); geometric the same in ln|.|, signed as a.
            const double k = c.s.n - 1;
            // Arithmetic 0..1 in 5 at i = 1: (0*3 + 1*1)/4 = 0.25; geometric 1..100 in 3 at i = 1:
            // exp((ln 1 + ln 100)/2) = 10, made negative when the initial value is.
            double rule = (c.s.initial * (k - i) + c.s.final * i) / k;
            if (c.s.geometric) {
                rule = std::exp((std::log(std::fabs(c.s.initial)) * (k - i) +
                                 std::log(std::fabs(c.s.final)) * i) /
                                k);
                if (c.s.initial < 0) rule = -rule;
            }
            // Exact equality ties value() to this formula bit for bit; the near check then ties
            // the formula to the intended numbers within a relative 1e-12.
            EXPECT_EQ(c.s.value(i), rule) << i;
            EXPECT_NEAR(c.s.value(i), c.want[static_cast<size_t>(i)],
                        1e-12 * std::fabs(c.want[static_cast<size_t>(i)]))
                << i;
        }
    }
}

// Runs the batch dialog on d; `work` acts on it, then it is cancelled unless work closed it.
void with_batch_dialog(TolvaneDoc* d, Modals& modals, std::function<void(MultipleRuns&)> work) {
    // The hook runs while a modal window is up; work runs only for the batch dialog, and Cancel
    // goes to the front of the answers so that it is the next one given.
    modals.during = [&](ui::WindowPane& w) {
        if (auto* m = dynamic_cast<MultipleRuns*>(&w)) {
            work(*m);
            modals.answers.insert(modals.answers.begin(), msg::Cancel);
        }
    };
    DialogBox::DoModal(kMultipleRunsLayout, d);
    // Cleared so that later modal windows in the same test do not run work.
    modals.during = nullptr;
}

TEST(BatchDialog, TheValueListShowsTheSeries) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    std::vector<std::vector<std::string>> seen;
    with_batch_dialog(d, modals, [&](MultipleRuns& m) {
        SeriesView& s = m.series();
        EXPECT_EQ(s.popup().GetItemText(1), "(None)");
        EXPECT_EQ(s.get_parm(), nullptr) << "no current series: (None)";
        EXPECT_EQ(s.values().CountRows(), 0);
        EXPECT_FALSE(pane<ui::Pane>(s, SeriesView::values_group)->IsEnabled());
        choose(s.popup(), "k");
        EXPECT_EQ(s.get_parm(), d->find_parm("k"));
        // No series yet: three runs from the value to itself, which is no series.
        EXPECT_EQ(pane<ui::EditField>(s, SeriesView::runs_field)->GetDescriptor(), "3");
        EXPECT_EQ(pane<ui::EditField>(s, SeriesView::initial_field)->GetDescriptor(), "1");
        seen.push_back(rows(s.values()));
        fill(s, "5", "0", "1", false);
        seen.push_back(rows(s.values()));
        fill(s, "3", "1", "100", true);
        seen.push_back(rows(s.values()));
        fill(s, "3", "-1", "-100", true);
        seen.push_back(rows(s.values()));
        fill(s, "3", "0.001", "1234567", true);
        seen.push_back(rows(s.values()));
    });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"???"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{" 0", " 0.25", " 0.5", " 0.75", " 1"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{" 1", " 10", " 100"}));
    EXPECT_EQ(seen[3], (std::vector<std::string>{"-1", "-10", "-100"}));
    // The middle of 0.001..1234567 in 3 is sqrt(0.001 * 1234567) = sqrt(1234.567) = 35.1364;
    // non-negative values carry a leading space and large ones switch to exponent form.
    EXPECT_EQ(seen[4], (std::vector<std::string>{" 0.001", " 35.1364", "1.23457e+6"}));
    // Only one text was recorded, so filling the fields raised no message of its own.
    EXPECT_TRUE(modals.texts.size() == 1) << "nothing was reported while typing";
}

TEST(BatchDialog, EveryCheckOfTheSeriesShowsItsMessage) {
    struct Case {
        const char* name;
        std::string runs, initial, last;
        bool geometric;
        std::string message;
    };
    // Runs must be a whole number from 2 to 1000; a geometric series may neither cross nor start
    // at zero; "1/0" is accepted by the parser but gives an infinite value.
    const Case cases[] = {
        {"one run", "1", "1", "2", false, series_text::bad_runs},
        {"1001 runs", "1001", "1", "2", false, series_text::bad_runs},
        {"a fraction of a run", "2.5", "1", "2", false, series_text::bad_runs},
        {"equal values", "3", "2", "2", false, series_text::same_values},
        {"geometric across zero", "3", "-1", "1", true, series_text::bad_geometric},
        {"geometric from zero", "3", "0", "5", true, series_text::bad_geometric},
        {"a value that is not finite", "3", "1/0", "2", false, "value is not finite"},
    };
    TempFolder t;
    DocsClosed closed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Modals modals;
        // A fresh document for each case, and close_all at the end, so that no series stored by
        // one case reaches the next.
        TolvaneDoc* d = make_doc(kModel, t.path);
        bool stayed = false;
        with_batch_dialog(d, modals, [&](MultipleRuns& m) {
            choose(m.series().popup(), "k");
            fill(m.series(), c.runs, c.initial, c.last, c.geometric);
            click(m, MultipleRuns::ok_button);
            stayed = !m.IsClosing();
        });
        // The second text is the message of the failed check; the dialog stays open and no series
        // is stored for k.
        ASSERT_EQ(modals.texts.size(), 2u);
        EXPECT_EQ(modals.texts[1], c.message);
        EXPECT_TRUE(stayed);
        MRunParm s;
        EXPECT_FALSE(d->get_mrparm(d->find_parm("k")->idx, s));
        close_all();
    }
}

TEST(BatchDialog, AnExpressionTheParserRefusesIsReportedOnItsField) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    std::string target;
    with_batch_dialog(d, modals, [&](MultipleRuns& m) {
        choose(m.series().popup(), "k");
        // "2*" is an incomplete expression, so the parser refuses it.
        fill(m.series(), "3", "2*", "5", false);
        click(m, MultipleRuns::ok_button);
        // After the refusal the keys should belong to the initial-value field, the one holding the
        // bad text.
        if (auto* f = dynamic_cast<ui::EditField*>(ui::Commander::GetTarget()))
            target = f == pane<ui::EditField>(m.series(), SeriesView::initial_field) ? "initial"
                                                                                     : "other";
    });
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_FALSE(modals.texts[1].empty());
    EXPECT_EQ(modals.texts[1].find("Internal error"), std::string::npos) << modals.texts[1];
    // The initial field ends up holding the keys rather than any other field.
    EXPECT_EQ(target, "initial");
}

TEST(BatchDialog, ModesFollowTheParameterAndTheMethod) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    // Enabled state, in order, of the separate-runs, mean and mean-with-s.d. buttons and of OK.
    auto enabled = [](MultipleRuns& m) {
        std::vector<bool> out;
        for (ui::PaneIDT id : {MultipleRuns::separate_button, MultipleRuns::mean_button,
                               MultipleRuns::mean_sd_button, MultipleRuns::ok_button})
            out.push_back(m.FindPaneByID(id)->IsEnabled());
        return out;
    };
    // Set before opening, so the dialog starts on mean and s.d., which mode() reports as 2.
    d->set_mrmode(MRunMode::mean_sd);
    std::vector<std::vector<bool>> seen;
    int mode = -1;
    with_batch_dialog(d, modals, [&](MultipleRuns& m) {
        mode = m.mode();
        seen.push_back(enabled(m));  // (None)
        choose(m.series().popup(), "k");
        seen.push_back(enabled(m));
        choose(m.series().popup(), "DT");
        // The mean and s.d. mode stays selected even though it does not apply to DT, and OK is
        // disabled until a mode that applies is chosen.
        seen.push_back(enabled(m));  // mean and s.d. still chosen, but not for DT: no OK
        click(m, MultipleRuns::separate_button);
        // Choosing separate runs clears the mean and s.d. button and enables OK again.
        seen.push_back(enabled(m));
        EXPECT_EQ(pane<ui::Control>(m, MultipleRuns::mean_sd_button)->GetValue(), 0);
    });
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(seen[1], (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(seen[2], (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(seen[3], (std::vector<bool>{true, false, false, true}));

    // With this method the mean buttons and OK are disabled when the dialog opens, whatever the
    // series.
    d->set_imethod(3, false);  // variable steps: no means at all
    with_batch_dialog(d, modals, [&](MultipleRuns& m) { seen.push_back(enabled(m)); });
    EXPECT_EQ(seen.back(), (std::vector<bool>{true, false, false, false}));
}

// A parameter chosen in the pop-up, as a user chooses it (a click opens its list, the arrow keys
// and Return choose in it), leaves the keys with the field that had them, its value shown afresh
// for that parameter and all selected: what is typed next, as the toolkit delivers it to the
// dialog, replaces it.
TEST(BatchDialog, TypingAfterAParameterIsChosenReplacesTheValueOfTheFieldThatHadTheKeys) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    struct Case {
        const char* field_name;
        ui::PaneIDT field;
        const char* typed;
    } cases[] = {{"number of runs", SeriesView::runs_field, "5"},
                 {"initial value", SeriesView::initial_field, "0.25"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field_name);
        std::string shown;
        // The pop-up is worked with real input: a click opens its list, Down moves from k to r,
        // Return chooses it, and settle lets the toolkit deliver each event.
        with_batch_dialog(d, modals, [&](MultipleRuns& m) {
            SeriesView& s = m.series();
            choose(s.popup(), "k");
            auto* field = pane<ui::EditField>(s, c.field);
            ui::Commander::SwitchTarget(field);
            settle();
            // r is the item after k.
            tolvane::testing::click_in_window(s.popup());
            settle();
            QWidget* list = QApplication::activePopupWidget();
            ASSERT_NE(list, nullptr) << "the pop-up's list opened";
            QTest::keyClick(list->windowHandle(), Qt::Key_Down);
            QTest::keyClick(list->windowHandle(), Qt::Key_Return);
            settle();
            ASSERT_EQ(s.get_parm(), d->find_parm("r"));
            // The keys go to the dialog window; the field's text must be exactly what was typed,
            // with nothing left of the value shown for r.
            tolvane::testing::type_in_window(m, c.typed);
            shown = field->GetDescriptor();
        });
        EXPECT_EQ(shown, c.typed);
    }
}

TEST(BatchDialog, RunStoresTheSeriesAsCurrentAndRunsTheBatch) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    d->SetModified(false);
    modals.during = [&](ui::WindowPane& w) {
        if (auto* m = dynamic_cast<MultipleRuns*>(&w)) {
            choose(m->series().popup(), "r");
            // Geometric 0.5..4 in 4 has ratio 2: 0.5, 1, 2, 4, the rows expected on reopening.
            fill(m->series(), "4", "0.5", "4", true);
            click(*m, MultipleRuns::mean_button);
            // OK runs the batch: the series is stored and made current, the mode becomes mean, the
            // document is modified and one window shows a single run labelled "mean".
            modals.answers.insert(modals.answers.begin(), MultipleRuns::ok_button);
        }
    };
    d->ObeyCommand(cmd::BatchRuns, nullptr);
    MRunParm s;
    const int r = d->find_parm("r")->idx;
    ASSERT_TRUE(d->get_mrparm(r, s));
    EXPECT_EQ(s.n, 4);
    EXPECT_EQ(s.initial, 0.5);
    EXPECT_EQ(s.final, 4);
    EXPECT_TRUE(s.geometric);
    EXPECT_EQ(d->get_cur_mrparm(), r);
    EXPECT_EQ(d->get_mrmode(), MRunMode::mean);
    EXPECT_TRUE(d->IsModified());
    ASSERT_EQ(d->graph_windows().size(), 1u);
    ASSERT_EQ(d->graph_windows()[0]->get_runs().size(), 1u);
    EXPECT_EQ(d->graph_windows()[0]->get_runs()[0]->label, "mean");

    // Opened again, it shows the current series and mode.
    std::vector<std::string> shown;
    with_batch_dialog(d, modals, [&](MultipleRuns& m) {
        shown = rows(m.series().values());
        // Mode 1 is the mean mode chosen above.
        EXPECT_EQ(m.mode(), 1);
        EXPECT_EQ(m.series().get_parm(), d->find_parm("r"));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{" 0.5", " 1", " 2", " 4"}));
}

// ---- Parameter plot

TEST(ParameterPlotDialog, FromTheDocumentMakesAWindowAndRuns) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    const int x = d->get_model()->find("x");
    bool box_on = false, box_enabled = true, run_before = true;
    modals.during = [&](ui::WindowPane& w) {
        auto* p = dynamic_cast<ParameterPlot*>(&w);
        if (p == nullptr) return;
        box_on = pane<ui::Control>(*p, ParameterPlot::new_window_box)->GetValue() != 0;
        box_enabled = p->FindPaneByID(ParameterPlot::new_window_box)->IsEnabled();
        run_before = p->FindPaneByID(ParameterPlot::run_button)->IsEnabled();
        choose(p->series().popup(), "k");
        fill(p->series(), "4", "1", "4", false);
        ChooseYView& c = p->chooser();
        for (int i = 0; i < c.available().count_items(); ++i)
            if (c.available().get_item(i)->operator()() == "x") c.available().set_select(i);
        click(c, ChooseYView::add_button);
        // The kind boxes follow first_kind_box in order of quantity; this checks the final value.
        pane<ui::Control>(c, ChooseYView::first_kind_box + int{vc_final})->SetValue(1);
        modals.answers.insert(modals.answers.begin(), ParameterPlot::run_button);
    };
    d->ObeyCommand(cmd::ParameterPlot, nullptr);
    EXPECT_TRUE(box_on);
    EXPECT_FALSE(box_enabled) << "no window plots against the parameter yet";
    EXPECT_FALSE(run_before) << "no variable chosen";
    ASSERT_EQ(d->graph_windows().size(), 1u);
    OutputWindow* w = d->graph_windows()[0];
    EXPECT_EQ(w->get_ivar(), d->find_parm("k"));
    EXPECT_EQ(w->get_yvars(), (std::vector<OutVar>{OutVar(VarID(x, vc_final))}));
    ASSERT_EQ(w->get_runs().size(), 1u);
    const RunInfo& plot = *w->get_runs()[0];
    const float* fx = plot.get_buf(plot.find(VarID(x, vc_final)));
    // k runs 1, 2, 3, 4, and x = 2*k, so the final values of x are 2, 4, 6, 8.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fx[i], 2.0f * (i + 1));
    MRunParm s;
    EXPECT_TRUE(d->get_mrparm(d->find_parm("k")->idx, s));
    // The series is stored for k, yet the current batch series stays unset.
    EXPECT_FALSE(d->get_cur_mrparm().has_value()) << "the plot's series is not made current";
}

TEST(ParameterPlotDialog, OKPreparesWithoutRunningAndAVariableNeedsAQuantity) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    modals.during = [&](ui::WindowPane& w) {
        auto* p = dynamic_cast<ParameterPlot*>(&w);
        if (p == nullptr) return;
        choose(p->series().popup(), "r");
        fill(p->series(), "3", "1", "2", false);
        ChooseYView& c = p->chooser();
        c.available().set_select(0);
        click(c, ChooseYView::add_button);
        // The third button prepares the plot without running it; it is refused while the added
        // variable has no quantity checked, and the dialog stays open.
        click(*p, msg::ThirdButton);  // no quantity checked yet
        EXPECT_FALSE(p->IsClosing());
        pane<ui::Control>(c, ChooseYView::first_kind_box + int{vc_max})->SetValue(1);
        modals.answers.insert(modals.answers.begin(), msg::ThirdButton);
    };
    d->ObeyCommand(cmd::ParameterPlot, nullptr);
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[1], "Every variable needs at least one quantity checked.");
    ASSERT_EQ(d->graph_windows().size(), 1u);
    EXPECT_EQ(d->graph_windows()[0]->get_ivar(), d->find_parm("r"));
    // The window is made against r but holds no runs.
    EXPECT_FALSE(d->graph_windows()[0]->runs_exist());
}

TEST(ParameterPlotDialog, FromAParameterPlotWindowItIsTheTarget) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    const int x = d->get_model()->find("x");
    OutputWindow* w = d->new_output_window();
    w->set_ivar(d->find_parm("r"));
    w->set_yvars({OutVar(VarID(x, vc_mean))});
    w->rebuild();
    // A series of 2 runs for r, from 1 to 3, gives the run below its 2 rows.
    d->set_mrparm(MRunParm{d->find_parm("r")->idx, 2, 1, 3, false}, false);
    std::string shown;
    bool box_on = true;
    int chosen = 0;
    modals.during = [&](ui::WindowPane& win) {
        auto* p = dynamic_cast<ParameterPlot*>(&win);
        if (p == nullptr) return;
        shown = p->series().popup().GetDescriptor();
        box_on = pane<ui::Control>(*p, ParameterPlot::new_window_box)->GetValue() != 0;
        chosen = p->chooser().count_vars();
        EXPECT_EQ(p->target(), w);
        modals.answers.insert(modals.answers.begin(), ParameterPlot::run_button);
    };
    // Opened from a plot window, the dialog targets that window: it shows the window's parameter
    // and variable, and the new-window box is off.
    w->ObeyCommand(cmd::ChooseVariables, nullptr);
    EXPECT_EQ(shown, "r");
    EXPECT_FALSE(box_on);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(d->graph_windows().size(), 1u);
    ASSERT_EQ(w->get_runs().size(), 1u);
    EXPECT_EQ(w->get_runs()[0]->nrows, 2);
}

// ---- Sensitivity

TEST(SensitivityDialog, ChoosesModelParametersInOrder) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    std::vector<std::string> available;
    bool ok_before = true;
    modals.during = [&](ui::WindowPane& w) {
        auto* s = dynamic_cast<SensitivityRuns*>(&w);
        if (s == nullptr) return;
        for (int i = 0; i < s->available().count_items(); ++i)
            available.push_back((*s->available().get_item(i))());
        ok_before = s->FindPaneByID(SensitivityRuns::ok_button)->IsEnabled();
        // Available items follow model order (k, r), so r is chosen first and k second; the stored
        // list keeps the order of choice.
        s->available().set_select(1);  // r
        click(*s, SensitivityRuns::add_button);
        s->available().set_select(0);  // k
        click(*s, SensitivityRuns::add_button);
        modals.answers.insert(modals.answers.begin(), SensitivityRuns::ok_button);
    };
    modals.answers = {};
    // The dialog, then the runs: one per parameter.
    d->prepare_run(nullptr);
    d->ObeyCommand(cmd::Sensitivity, nullptr);
    EXPECT_EQ(available, (std::vector<std::string>{"k", "r"}))
        << "system parameters are not offered";
    EXPECT_FALSE(ok_before);
    const int k = d->find_parm("k")->idx, r = d->find_parm("r")->idx;
    EXPECT_EQ(d->get_sensitivity().parms, (std::vector<int>{r, k}));
    EXPECT_EQ(d->graph_windows()[0]->get_runs().size(), 2u);

    // Opened again: the chosen list comes back, their rows disabled; removing one re-enables it.
    std::vector<bool> enabled;
    modals.during = [&](ui::WindowPane& w) {
        auto* s = dynamic_cast<SensitivityRuns*>(&w);
        if (s == nullptr) return;
        EXPECT_EQ(s->chosen().count_items(), 2);
        s->chosen().set_select(0);
        click(*s, SensitivityRuns::remove_button);
        for (int i = 0; i < s->available().count_items(); ++i)
            enabled.push_back(s->available().get_item(i)->enabled);
        s->chosen().set_select(0);
        click(*s, SensitivityRuns::remove_button);
        // With nothing chosen, OK is disabled.
        EXPECT_FALSE(s->FindPaneByID(SensitivityRuns::ok_button)->IsEnabled());
        modals.answers.insert(modals.answers.begin(), msg::Cancel);
    };
    d->ObeyCommand(cmd::Sensitivity, nullptr);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    // Cancel leaves the stored list as it was.
    EXPECT_EQ(d->get_sensitivity().parms, (std::vector<int>{r, k})) << "cancelled";
}

// ---- Step-size report

TEST(CheckDTReportDialog, IdenticalRunsGiveZerosAndOtherShapesQuestionMarks) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    // A[1..n] has n elements, so runs made with n = 3 and with n = 4 have arrays of different
    // shapes.
    TolvaneDoc* d = make_doc("STOPTIME = 1\rDT = 0.25\rn = 3\rA[1..n] = i*TIME\r", t.path);
    RCPtr<RunInfo> three = make_run(*d, 1);
    d->set_parm(*d->find_parm("n"), 4, false);
    ASSERT_TRUE(d->recompile(true, true));
    RCPtr<RunInfo> four = make_run(*d, 2);
    std::vector<std::vector<std::string>> seen;
    modals.during = [&](ui::WindowPane& w) {
        if (auto* r = dynamic_cast<CheckDTReport*>(&w)) seen.push_back(r->figures());
    };
    modals.answers = {CheckDTReport::ok_button, CheckDTReport::ok_button};
    // A run compared with itself gives a zero in all six figures; runs whose arrays differ in
    // shape give "?" in all six.
    CheckDTReport::Show(*d, three, three, false);
    CheckDTReport::Show(*d, four, three, false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::vector<std::string>(6, "0"));
    EXPECT_EQ(seen[1], std::vector<std::string>(6, "?"));
}

// ---- Where the panes stand

using tolvane::testing::expect_pane_frames;
using tolvane::testing::PaneFrame;

// The frames of every pane of the four dialogs, each as high as its rows; rearranging the code that
// lays them out must keep every pane where it is. The layouts pass the checks of any good layout.
const std::vector<PaneFrame> kMultipleRunsFrames = {
    {0, 0, 0, 560, 382},      {1, 20, 16, 520, 214},    {0, 20, 21, 110, 20},
    {101, 132, 16, 200, 28},  {0, 20, 60, 110, 20},     {102, 132, 56, 80, 26},
    {103, 20, 94, 312, 136},  {0, 32, 124, 98, 20},     {104, 132, 120, 184, 26},
    {0, 32, 156, 98, 20},     {105, 132, 152, 184, 26}, {106, 132, 186, 90, 22},
    {107, 224, 186, 100, 22}, {0, 350, 21, 150, 20},    {108, 350, 42, 190, 188},
    {-1, 524, 42, 16, 188},   {2, 20, 246, 300, 22},    {3, 20, 272, 300, 22},
    {4, 20, 298, 300, 22},    {6, 444, 340, 96, 28},    {901, 338, 340, 96, 28},
};
// The first sixteen frames are the same as the batch dialog's series block; the rest lay out the
// variable chooser and the buttons below it.
const std::vector<PaneFrame> kParameterPlotFrames = {
    {0, 0, 0, 560, 652},      {1, 20, 16, 520, 214},    {0, 20, 21, 110, 20},
    {101, 132, 16, 200, 28},  {0, 20, 60, 110, 20},     {102, 132, 56, 80, 26},
    {103, 20, 94, 312, 136},  {0, 32, 124, 98, 20},     {104, 132, 120, 184, 26},
    {0, 32, 156, 98, 20},     {105, 132, 152, 184, 26}, {106, 132, 186, 90, 22},
    {107, 224, 186, 100, 22}, {0, 350, 21, 150, 20},    {108, 350, 42, 190, 188},
    {-1, 524, 42, 16, 188},   {2, 20, 244, 520, 310},   {0, 20, 244, 190, 18},
    {101, 20, 264, 190, 206}, {-1, 194, 264, 16, 206},  {102, 226, 333, 108, 28},
    {103, 226, 373, 108, 28}, {0, 350, 244, 190, 18},   {104, 350, 264, 190, 206},
    {-1, 524, 264, 16, 206},  {105, 350, 478, 90, 22},  {106, 444, 478, 96, 22},
    {107, 20, 508, 118, 22},  {108, 140, 508, 118, 22}, {109, 260, 508, 118, 22},
    {110, 380, 508, 118, 22}, {111, 20, 532, 118, 22},  {112, 140, 532, 118, 22},
    {113, 260, 532, 118, 22}, {114, 380, 532, 118, 22}, {3, 20, 568, 300, 22},
    {6, 444, 610, 96, 28},    {901, 338, 610, 96, 28},  {2002, 20, 610, 96, 28},
};
// Two lists, each with a scroll bar, the add and remove buttons between them, and OK and Cancel
// below.
const std::vector<PaneFrame> kSensitivityFrames = {
    {0, 0, 0, 562, 298},    {0, 20, 14, 190, 18},   {1, 20, 36, 190, 200},   {-1, 194, 36, 16, 200},
    {2, 226, 102, 110, 28}, {3, 226, 142, 110, 28}, {0, 352, 14, 190, 18},   {4, 352, 36, 190, 200},
    {-1, 526, 36, 16, 200}, {6, 446, 256, 96, 28},  {901, 340, 256, 96, 28},
};
// Six label and figure rows under a pop-up at the top, and a single button at the bottom.
const std::vector<PaneFrame> kCheckDTReportFrames = {
    {0, 0, 0, 420, 304},    {0, 20, 20, 80, 20},   {2, 100, 16, 220, 28},  {0, 20, 62, 210, 20},
    {3, 236, 62, 164, 20},  {0, 20, 92, 210, 20},  {4, 236, 92, 164, 20},  {0, 20, 122, 210, 20},
    {5, 236, 122, 164, 20}, {0, 20, 162, 210, 20}, {6, 236, 162, 164, 20}, {0, 20, 192, 210, 20},
    {7, 236, 192, 164, 20}, {0, 20, 222, 210, 20}, {8, 236, 222, 164, 20}, {1, 304, 262, 96, 28},
};

TEST(BatchDialogs, EveryPaneStandsWhereItDid) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kModel, t.path);
    std::vector<std::string> seen;
    // Three Cancels close the three dialogs in turn, and the report closes with its OK.
    modals.answers = {msg::Cancel, msg::Cancel, msg::Cancel, CheckDTReport::ok_button};
    const std::map<std::string, const std::vector<PaneFrame>*> frames = {
        {"Batch Runs", &kMultipleRunsFrames},
        {"Parameter Plot", &kParameterPlotFrames},
        {"Sensitivity", &kSensitivityFrames},
        {"Check DT Report", &kCheckDTReportFrames}};
    // frames.at throws for a title with no table, so any unexpected window fails the test; each
    // window's panes are compared with the table for its title and run through the general layout
    // checks.
    modals.during = [&](ui::WindowPane& w) {
        seen.push_back(w.GetDescriptor());
        expect_pane_frames(w, *frames.at(w.GetDescriptor()));
        tolvane::testing::expect_good_layout(w);
    };
    DialogBox::DoModal(kMultipleRunsLayout, d);
    DialogBox::DoModal(kParameterPlotLayout, d);
    DialogBox::DoModal(kSensitivityLayout, d);
    // The report is shown with no runs, which is enough to lay it out.
    CheckDTReport::Show(*d, {}, {}, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"Batch Runs", "Parameter Plot", "Sensitivity",
                                              "Check DT Report"}));
}

}  // namespace
