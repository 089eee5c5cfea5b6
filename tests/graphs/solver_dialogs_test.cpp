// The curve-fit, optimise and boundary-value dialogs and their commands, driven through the modal
// hook: what each dialog offers, its checks and their messages, what OK stores, and the searches
// that follow.
#include <cmath>
#include <fstream>
#include <map>

#include <QWidget>
#include <QWindow>

#include "app/dialogs/commands.h"
#include "app/dialogs/errors.h"
#include "app/prefs/prefs.h"
#include "graph_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "graphs/running.h"
#include "graphs/solver_commands.h"
#include "graphs/solver_dialogs.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Presses the control with this ID as a user would. If the pane is missing or is not a control,
// the failed assertion returns from this helper only, so the calling test goes on to its next
// step.
void click(ui::View& v, ui::PaneIDT id) {
    auto* c = dynamic_cast<ui::Control*>(v.FindPaneByID(id));
    ASSERT_NE(c, nullptr) << "pane " << id;
    c->SimulateHotSpotClick(10);
}

// Hands back the edit field with this ID so a test can type into it. It uses EXPECT rather than
// ASSERT because gtest's ASSERT macros compile only in functions that return void.
ui::EditField& field(ui::View& v, ui::PaneIDT id) {
    auto* f = dynamic_cast<ui::EditField*>(v.FindPaneByID(id));
    EXPECT_NE(f, nullptr) << "pane " << id;
    return *f;
}

// Reads the shown text of any pane. Tests compare these strings exactly, so the dialogs' number
// formatting (such as "1e+100" or "0.125") is part of what they check.
std::string text(ui::View& v, ui::PaneIDT id) { return v.FindPaneByID(id)->GetDescriptor(); }

bool enabled(ui::View& v, ui::PaneIDT id) { return v.FindPaneByID(id)->IsEnabled(); }

// Collects the text of each item of a list box, in order. Calling an item yields its text.
std::vector<std::string> rows(const ItemListBox& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.count_items(); ++i) out.push_back((*l.get_item(i))());
    return out;
}

// Gives the index of the first item whose text is s, or -1 when none matches. Tests use it to
// select a parameter by name, so they do not depend on the order of the list.
int row_of(const ItemListBox& l, const std::string& s) {
    for (int i = 0; i < l.count_items(); ++i)
        if ((*l.get_item(i))() == s) return i;
    return -1;
}

// Ends a dialog that a check kept open.
void cancel_if_open(ui::WindowPane& w) {
    // A dialog that OK has already closed is left alone, so this can end every hook whatever the
    // earlier clicks did.
    if (!w.IsClosing()) click(w, msg::Cancel);
}

// A document on model text with graph windows installed, closed at the end of the test.
struct Doc {
    // Declared before closed, so by C++ member order it is destroyed after it. The documents are
    // closed before their folder goes.
    TempFolder t;
    DocsClosed closed;
    // A plain pointer: Doc does not delete the document itself.
    TolvaneDoc* d;
    explicit Doc(const std::string& model) { d = make_doc(model, t.path); }
    // The model's index for the symbol named n, used to build OptParm, fits and VarID values.
    int sym(const char* n) const { return d->get_model()->find(n); }
    // The current value of parameter n, read through its param() pointer. Tests use it to see what
    // a search left in the model.
    double value(const char* n) const { return *d->get_model()->isym(sym(n)).param(); }
    // Adds a dataset under name and fills an n-by-2 matrix, x in column 0 and y in column 1. It
    // imports that matrix with columns 0 and 1 as a one-dimensional dataset and returns the
    // dataset's id.
    int dataset(const std::string& name, const std::vector<std::pair<float, float>>& pts) {
        DatasetManager& dsm = d->get_dsm();
        const int id = dsm.add(name);
        matrix<float> m(static_cast<int>(pts.size()), 2);
        for (size_t i = 0; i < pts.size(); ++i)
            m[static_cast<int>(i)][0] = pts[i].first, m[static_cast<int>(i)][1] = pts[i].second;
        dsm.import1D(id, m, 0, 1);
        return id;
    }
};

// The model of the fits: exponential decay from a with rate k, and a parameter that is 0.
const char* const kDecay =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 5\rDT = 0.05\ra = 4\rk = 0.5\rzero = 0\rneg = -3\r"
    "d/dt(y) = -k*y\rINIT y = a\rz = y + zero + neg\r";

// The decay y = a exp(-k t) sampled at t = 0, 0.5, ... 5 for a = 3, k = 0.4 by a run of the model.
std::vector<std::pair<float, float>> decay_data(Doc& g) {
    // Sets a and k to the true values, runs the model, keeps every tenth row and puts a and k
    // back. With DT = 0.05, every tenth row is 10 × 0.05 = 0.5 time units apart.
    model& m = *g.d->get_model();
    // Saved here so the fits that use these points start from a = 4 and k = 0.5, not from the
    // answer.
    const double a = g.value("a"), k = g.value("k");
    *m.isym(g.sym("a")).param() = 3;
    *m.isym(g.sym("k")).param() = 0.4;
    // Only TIME and y are recorded, so the loop below reads column 0 as time and column 1 as y.
    m.clear_results();
    m.isym(model::TIME).set_result();
    m.isym(g.sym("y")).set_result();
    matrix<result_t> r;
    model::run_info info;
    m.run(r, info, false);
    std::vector<std::pair<float, float>> pts;
    // Each result is narrowed to float, the type of the dataset matrix.
    for (int i = 0; i < r.nrows(); i += 10) pts.emplace_back(r[i][0], r[i][1]);
    *m.isym(g.sym("a")).param() = a;
    *m.isym(g.sym("k")).param() = k;
    return pts;
}

// ---- The parameters view

TEST(OptParmView, ProposesRangesAndGuessesFromTheCurrentValue) {
    Doc g(kDecay);
    Modals modals;
    std::vector<std::string> offered;
    std::string min4, g1_4, g2_4, max4, g1_0, g2_0, min0;
    bool group_off = false, ok_off = false, ok_on = false;
    // The hook runs for each modal window shown during the command, alerts included. It acts only
    // on the Optimize dialog.
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<Optimize*>(&w);
        if (dlg == nullptr) return;
        OptParmView& v = *dlg->parms();
        offered = rows(v.available());
        // Nothing is chosen yet, so the fields of a chosen parameter and Remove are both off.
        group_off = !enabled(v, OptParmView::edit_group) && !enabled(v, OptParmView::remove_button);
        // With an objective already typed, OK's state below depends only on whether any parameter
        // is chosen.
        field(w, Optimize::objective_field).SetDescriptor("y");
        ok_off = !enabled(w, Optimize::ok_button);
        // a is 4, so the Add below proposes a range of ±1e100 and guesses of 2 and 6.
        v.available().set_select(row_of(v.available(), "a"));
        click(v, OptParmView::add_button);
        min4 = text(v, OptParmView::min_field);
        g1_4 = text(v, OptParmView::guess1_field);
        g2_4 = text(v, OptParmView::guess2_field);
        max4 = text(v, OptParmView::max_field);
        ok_on = enabled(w, Optimize::ok_button);
        // A parameter that has been added is greyed in the available list, so it cannot be added
        // twice.
        EXPECT_FALSE(v.available().get_item(row_of(v.available(), "a"))->enabled);
        // zero is 0, and its guesses come out as -1 and 1.
        v.available().set_select(row_of(v.available(), "zero"));
        click(v, OptParmView::add_button);
        g1_0 = text(v, OptParmView::guess1_field);
        g2_0 = text(v, OptParmView::guess2_field);
        min0 = text(v, OptParmView::min_field);
        click(w, Optimize::ok_button);
    };
    // The command shows the dialog modally; the hook above runs inside this call and presses OK.
    g.d->ObeyCommand(cmd::Optimize, nullptr);
    // The system parameters are never varied; a state variable's initial value reads INIT.
    EXPECT_EQ(offered, (std::vector<std::string>{"a", "k", "zero", "neg"}));
    EXPECT_TRUE(group_off);
    EXPECT_TRUE(ok_off) << "no parameter chosen";
    EXPECT_TRUE(ok_on);
    EXPECT_EQ(min4, "-1e+100");
    EXPECT_EQ(g1_4, "2");
    EXPECT_EQ(g2_4, "6");
    EXPECT_EQ(max4, "1e+100");
    EXPECT_EQ(g1_0, "-1");
    EXPECT_EQ(g2_0, "1");
    EXPECT_EQ(min0, "-1e+100");
    const OptimizeInfo& o = g.d->get_optimize();
    ASSERT_EQ(o.parms.size(), 2u);
    // The stored parameters keep the order in which they were added.
    EXPECT_EQ(o.parms[0], OptParm(g.sym("a"), -1e100, 1e100, 2, 6));
    EXPECT_EQ(o.parms[1], OptParm(g.sym("zero"), -1e100, 1e100, -1, 1));
    EXPECT_EQ(o.objective, "y");
    // Storing new settings through OK marks the document modified.
    EXPECT_TRUE(g.d->IsModified());
}

// Tests bad values in the fields of a chosen parameter. Each one must show its message, keep that
// parameter selected, and move the focus to the bad field, and OK must be refused the same way.
TEST(OptParmView, BadFieldsKeepTheParameterSelectedWithTheirMessage) {
    Doc g(kDecay);
    OptimizeInfo start;
    start.parms = {OptParm(g.sym("a"), 0, 10, 1, 2), OptParm(g.sym("k"), 0, 1, 0.2, 0.8)};
    start.objective = "y";
    g.d->set_optimize(start);
    Modals modals;
    // name doubles as the label recorded when the reported field has the focus. An empty message
    // leaves that text unchecked.
    struct Case {
        const char* name;
        ui::PaneIDT pane;
        const char* value;
        const char* message;
        ui::PaneIDT reported;
    } cases[] = {
        {"range", OptParmView::min_field, "20", "Minimum must be less than or equal to maximum",
         OptParmView::min_field},
        {"guess 1", OptParmView::guess1_field, "11", "Guess must be between minimum and maximum",
         OptParmView::guess1_field},
        {"guess 2", OptParmView::guess2_field, "-1", "Guess must be between minimum and maximum",
         OptParmView::guess2_field},
        {"not finite", OptParmView::max_field, "1/0", "value is not finite",
         OptParmView::max_field},
        {"parse error", OptParmView::guess1_field, "2 +", "", OptParmView::guess1_field},
    };
    std::vector<std::string> targets;
    std::vector<bool> kept;
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<Optimize*>(&w);
        if (dlg == nullptr) return;
        OptParmView& v = *dlg->parms();
        for (const Case& c : cases) {
            // Each case starts from parameter 0 (a) with the valid values 0 ≤ 1 ≤ 2 ≤ 10, so only
            // the one field set next is bad. For example, min 20 is above max 10, guess 11 is
            // above 10, guess -1 is below 0, and 1/0 is not finite.
            v.chosen().set_select(0);
            field(v, OptParmView::min_field).SetDescriptor("0");
            field(v, OptParmView::guess1_field).SetDescriptor("1");
            field(v, OptParmView::guess2_field).SetDescriptor("2");
            field(v, OptParmView::max_field).SetDescriptor("10");
            field(v, c.pane).SetDescriptor(c.value);
            // Selecting the other parameter commits the edit first.
            v.chosen().set_select(1);
            // The edit was refused: the list still selects row 0 and the view is still editing
            // that item.
            kept.push_back(v.chosen().get_select() == 0 && v.edited() == v.chosen().get_item(0));
            targets.push_back(field(v, c.reported).IsTarget() ? c.name : "elsewhere");
        }
        // The same check guards OK.
        field(v, OptParmView::guess1_field).SetDescriptor("1");
        field(v, OptParmView::min_field).SetDescriptor("20");
        click(w, Optimize::ok_button);
        EXPECT_FALSE(w.IsClosing());
        cancel_if_open(w);
    };
    g.d->ObeyCommand(cmd::Optimize, nullptr);
    // The first recorded text is the dialog's own, so case i's message is at i + 1. That makes 1 +
    // 5 cases + 1 refused OK = 7.
    ASSERT_EQ(modals.texts.size(), 7u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (*cases[i].message) {
            EXPECT_EQ(modals.texts[i + 1], cases[i].message);
        }
        EXPECT_TRUE(kept[i]);
        EXPECT_EQ(targets[i], cases[i].name);
    }
    // Only this case's text comes from the parser, and it is checked only to be non-empty.
    EXPECT_FALSE(modals.texts[5].empty()) << "the parser's text";
    EXPECT_EQ(modals.texts[6], "Minimum must be less than or equal to maximum");
    EXPECT_EQ(g.d->get_optimize(), start) << "Cancel changes nothing";
}

// Removing the only chosen parameter gives it back to the available list, selects it there, clears
// and disables the fields of the chosen parameter, and turns OK off.
TEST(OptParmView, RemoveGivesTheParameterBack) {
    Doc g(kDecay);
    OptimizeInfo start;
    start.parms = {OptParm(g.sym("k"), 0, 1, 0.2, 0.8)};
    start.objective = "y";
    g.d->set_optimize(start);
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<Optimize*>(&w);
        if (dlg == nullptr) return;
        OptParmView& v = *dlg->parms();
        // k is already stored, so its row is greyed from the start.
        const int k = row_of(v.available(), "k");
        EXPECT_FALSE(v.available().get_item(k)->enabled);
        EXPECT_EQ(rows(v.chosen()), std::vector<std::string>{"k"});
        // Selecting the chosen k fills the fields from the stored OptParm, so guess 2 reads 0.8.
        v.chosen().set_select(0);
        EXPECT_EQ(text(v, OptParmView::guess2_field), "0.8");
        click(v, OptParmView::remove_button);
        EXPECT_EQ(v.countParms(), 0);
        EXPECT_TRUE(v.available().get_item(k)->enabled);
        EXPECT_EQ(v.available().get_select(), k);
        EXPECT_TRUE(enabled(v, OptParmView::add_button));
        EXPECT_FALSE(enabled(v, OptParmView::edit_group));
        EXPECT_EQ(text(v, OptParmView::min_field), "");
        EXPECT_FALSE(enabled(w, Optimize::ok_button));
        cancel_if_open(w);
    };
    g.d->ObeyCommand(cmd::Optimize, nullptr);
}

// ---- Curve fit

TEST(CurveFitDialog, OffersVariablesAndOneDimensionalDatasets) {
    Doc g(kDecay);
    const int line = g.dataset("line", {{0, 1}, {1, 2}});
    const int grid = g.d->get_dsm().add("grid");
    matrix<float> m(3, 3);
    g.d->get_dsm().import2D(grid, m);
    const int gone = g.dataset("gone", {{0, 1}});
    CurveFitInfo start;
    start.fits = {{g.sym("y"), line, 2.5f}, {g.sym("z"), grid, 1}, {g.sym("y"), gone, 1}};
    start.multiple = true;
    start.parms = {OptParm(g.sym("a"), 0, 10, 1, 5)};
    g.d->set_curve_fit(start);
    // Removed after storing, so the stored fit refers to a dataset that no longer exists.
    g.d->get_dsm().remove(gone);
    Modals modals;
    std::vector<std::string> vars, datasets, fits;
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<CurveFit*>(&w);
        if (dlg == nullptr) return;
        auto* vm = dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::variable_popup));
        auto* dm = dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::dataset_popup));
        // Pop-up menu items are numbered from 1.
        for (int i = 1; i <= vm->CountItems(); ++i) vars.push_back(vm->GetItemText(i));
        for (int i = 1; i <= dm->CountItems(); ++i) datasets.push_back(dm->GetItemText(i));
        fits = rows(*dlg->fits());
        EXPECT_FALSE(enabled(w, CurveFit::weight_field));
        EXPECT_FALSE(enabled(w, CurveFit::remove_fit_button));
        // A fit selected: its weight ready for editing; a new weight is shown at once.
        dlg->fits()->set_select(0);
        EXPECT_TRUE(enabled(w, CurveFit::weight_field));
        EXPECT_EQ(text(w, CurveFit::weight_field), "2.5");
        field(w, CurveFit::weight_field).SetDescriptor("0.125");
        EXPECT_EQ(rows(*dlg->fits())[0], "y : line (0.125)");
        // Neither -1 nor "x" replaces 0.125, as the check below shows.
        field(w, CurveFit::weight_field).SetDescriptor("-1");
        field(w, CurveFit::weight_field).SetDescriptor("x");
        EXPECT_EQ(rows(*dlg->fits())[0], "y : line (0.125)") << "bad weights are ignored";
        click(w, CurveFit::ok_button);
    };
    g.d->ObeyCommand(cmd::CurveFit, nullptr);
    EXPECT_EQ(vars, (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(datasets, std::vector<std::string>{"line"});
    EXPECT_EQ(fits, std::vector<std::string>{"y : line (2.5)"})
        << "fits of missing or 2-D datasets are left out";
    const CurveFitInfo& r = g.d->get_curve_fit();
    ASSERT_EQ(r.fits.size(), 1u);
    EXPECT_EQ(r.fits[0].weight, 0.125f);
    EXPECT_TRUE(r.multiple);
}

// OK needs at least one parameter, and in multiple mode at least one fit. Remove fit restores the
// pop-ups, and a tolerance of 0 is refused with the focus on its field.
TEST(CurveFitDialog, OkNeedsParametersAndWhatToFit) {
    Doc g(kDecay);
    const int data = g.dataset("data", {{0, 1}, {1, 2}});
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<CurveFit*>(&w);
        if (dlg == nullptr) return;
        auto* vm = dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::variable_popup));
        auto* dm = dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::dataset_popup));
        EXPECT_FALSE(enabled(w, CurveFit::ok_button));
        OptParmView& v = *dlg->parms();
        // Nothing stored: the pop-ups start on their first items.
        EXPECT_EQ(vm->GetValue(), 1);
        EXPECT_EQ(dm->GetValue(), 1);
        v.available().set_select(row_of(v.available(), "k"));
        click(v, OptParmView::add_button);
        // The pop-ups' first items map to the only variable-like choice y and to the dataset data.
        EXPECT_EQ(dlg->get_fitvar(), g.sym("y"));
        EXPECT_EQ(dlg->get_fitds(), data);
        EXPECT_TRUE(enabled(w, CurveFit::ok_button));
        // Several fits with an empty list: OK stays off whatever the pop-ups say.
        click(w, CurveFit::multiple_box);
        EXPECT_FALSE(enabled(w, CurveFit::ok_button));
        click(w, CurveFit::add_fit_button);
        EXPECT_EQ(rows(*dlg->fits()), std::vector<std::string>{"y : data (1)"});
        EXPECT_TRUE(enabled(w, CurveFit::ok_button));
        // Remove puts the pair back into the pop-ups.
        vm->SetValue(2);
        click(w, CurveFit::remove_fit_button);
        EXPECT_EQ(dlg->get_fitvar(), g.sym("y"));
        EXPECT_EQ(dlg->fits()->count_items(), 0);
        EXPECT_FALSE(enabled(w, CurveFit::ok_button));
        click(w, CurveFit::multiple_box);
        // The tolerance must be positive.
        field(w, CurveFit::tolerance_field).SetDescriptor("0");
        click(w, CurveFit::ok_button);
        EXPECT_FALSE(w.IsClosing());
        EXPECT_TRUE(field(w, CurveFit::tolerance_field).IsTarget());
        field(w, CurveFit::tolerance_field).SetDescriptor("1e-4");
        click(w, CurveFit::ok_button);
        EXPECT_TRUE(w.IsClosing());
    };
    // Calls DoModal directly rather than the command, so only the dialog runs and no fit follows.
    modals.answers = {msg::OK, 0};
    EXPECT_EQ(DialogBox::DoModal(kCurveFitLayout, g.d), msg::OK);
    // The dialog's own text plus the one tolerance message.
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[1], "Tolerance must be greater than zero");
    const CurveFitInfo& r = g.d->get_curve_fit();
    EXPECT_EQ(r.fitvar, g.sym("y"));
    EXPECT_EQ(r.fitds, data);
    EXPECT_FALSE(r.multiple);
    EXPECT_EQ(r.tolerance, 1e-4);
    ASSERT_EQ(r.parms.size(), 1u);
}

// The model has no state variables and no datasets. Each pop-up shows a single placeholder item
// and is disabled, and Add fit stays off.
TEST(CurveFitDialog, WithoutVariablesOrDatasetsThePopUpsSaySo) {
    Doc g("STOPTIME = 1\ra = 1\r");
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        if (dynamic_cast<CurveFit*>(&w) == nullptr) return;
        auto* vm = dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::variable_popup));
        auto* dm = dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::dataset_popup));
        EXPECT_EQ(vm->GetItemText(1), "(no variables)");
        EXPECT_EQ(dm->GetItemText(1), "(no datasets)");
        EXPECT_FALSE(vm->IsEnabled());
        EXPECT_FALSE(dm->IsEnabled());
        EXPECT_FALSE(enabled(w, CurveFit::add_fit_button));
        cancel_if_open(w);
    };
    EXPECT_EQ(DialogBox::DoModal(kCurveFitLayout, g.d), msg::Cancel);
}

// Answers the curve-fit dialog: these parameters to vary, the first variable and dataset, the
// tolerance, OK.
void answer_curve_fit(Modals& modals, std::vector<const char*> parms, const char* tolerance) {
    // Captures by value because the hook is stored in modals and runs later, inside the command.
    // The names are string literals, so the pointers stay valid.
    modals.during = [parms, tolerance](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<CurveFit*>(&w);
        if (dlg == nullptr) return;
        OptParmView& v = *dlg->parms();
        for (const char* p : parms) {
            v.available().set_select(row_of(v.available(), p));
            click(v, OptParmView::add_button);
        }
        // Item 1 of each pop-up is y and the first dataset, the only ones the callers create.
        dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::variable_popup))->SetValue(1);
        dynamic_cast<ui::PopupMenu*>(w.FindPaneByID(CurveFit::dataset_popup))->SetValue(1);
        field(w, CurveFit::tolerance_field).SetDescriptor(tolerance);
        click(w, CurveFit::ok_button);
    };
}

// The data come from a = 3 and k = 0.4 while the model starts at 4 and 0.5. With tolerance 1e-6
// the fit must land within 1e-6 of each true value relatively, which gives 3e-6 and 0.4e-6.
TEST(CurveFitCommand, FitsFromTheDialogThenShowsAndRuns) {
    Doc g(kDecay);
    const int data = g.dataset("#measured", decay_data(g));
    Modals modals;
    answer_curve_fit(modals, {"a", "k"}, "1e-6");
    g.d->ObeyCommand(cmd::CurveFit, nullptr);
    EXPECT_EQ(modals.texts.size(), 1u) << "no error";
    EXPECT_NEAR(g.value("a"), 3, 3e-6);
    EXPECT_NEAR(g.value("k"), 0.4, 0.4e-6);
    // The fitted variable and its dataset, the dataset first; then one run.
    ASSERT_EQ(g.d->graph_windows().size(), 1u);
    const OutputWindow& w = *g.d->graph_windows()[0];
    ASSERT_EQ(w.get_yvars().size(), 2u);
    // A dataset appears in the output under the bitwise complement of its id, ~data.
    EXPECT_EQ(w.get_yvars()[0].id, VarID(~data, vc_value));
    EXPECT_EQ(w.get_yvars()[1].id, VarID(g.sym("y"), vc_value));
    EXPECT_EQ(w.get_runs().size(), 1u);
    EXPECT_FALSE(g.d->is_busy());
    EXPECT_TRUE(g.d->IsModified());
}

// The dataset's x values 6 and 7 lie beyond STOPTIME = 5, so no run can meet it. The fit reports
// this and leaves a at 4 without running or opening a graph window.
TEST(CurveFitCommand, ADisjointDatasetIsReportedBeforeAnyRun) {
    Doc g(kDecay);
    CurveFitInfo fit;
    fit.fitvar = g.sym("y");
    fit.fitds = g.dataset("Late", {{6, 1}, {7, 2}});
    fit.parms = {OptParm(g.sym("a"), 0, 10, 1, 5)};
    g.d->set_curve_fit(fit);
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        // Accepts the stored settings as they are.
        if (dynamic_cast<CurveFit*>(&w) != nullptr) click(w, CurveFit::ok_button);
    };
    g.d->ObeyCommand(cmd::CurveFit, nullptr);
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[1], "Dataset \xD2Late\xD3 is disjoint");
    EXPECT_EQ(g.value("a"), 4);
    EXPECT_TRUE(g.d->graph_windows().empty());
}

// In both calls the expected list is in ascending order of the raw ids: ~1 = -2, ~0 = -1, then 10
// and 12. Variable 12 and dataset 1, each named twice, appear once.
TEST(FitOutput, DatasetsFirstEachOnce) {
    CurveFitInfo f;
    f.multiple = true;
    f.fits = {{12, 0, 1}, {10, 1, 1}, {12, 1, 1}};
    EXPECT_EQ(fit_output(f), (std::vector<VarID>{VarID(~1, vc_value), VarID(~0, vc_value),
                                                 VarID(10, vc_value), VarID(12, vc_value)}));
    // With multiple off, only fitvar and fitds count; the fits list is ignored.
    f.multiple = false;
    f.fitvar = 11;
    f.fitds = 3;
    EXPECT_EQ(fit_output(f), (std::vector<VarID>{VarID(~3, vc_value), VarID(11, vc_value)}));
}

// ---- Optimise

TEST(OptimizeDialog, ChecksTheObjectiveAgainstTheModel) {
    Doc g(kDecay);
    OptimizeInfo start;
    start.parms = {OptParm(g.sym("k"), 0, 1, 0.2, 0.8)};
    g.d->set_optimize(start);
    Modals modals;
    int sel_start = -1, sel_length = -1;
    bool objective_target = false;
    modals.during = [&](ui::WindowPane& w) {
        if (dynamic_cast<Optimize*>(&w) == nullptr) return;
        ui::EditField& f = field(w, Optimize::objective_field);
        // An empty objective keeps OK off. Once the field has text, OK turns on and the checks
        // move to the OK press.
        EXPECT_FALSE(enabled(w, Optimize::ok_button)) << "empty objective";
        // In "y + * 2" the '*' is at offset 4. That token is selected below: start 4, length 1.
        f.SetDescriptor("y + * 2");
        EXPECT_TRUE(enabled(w, Optimize::ok_button));
        click(w, Optimize::ok_button);
        EXPECT_FALSE(w.IsClosing());
        sel_start = f.GetSelectionStart();
        sel_length = f.GetSelectionLength();
        objective_target = f.IsTarget();
        f.SetDescriptor("nosuch + y");
        click(w, Optimize::ok_button);
        f.SetDescriptor("(y - 1)^2");
        field(w, Optimize::tolerance_field).SetDescriptor("-1");
        click(w, Optimize::ok_button);
        field(w, Optimize::tolerance_field).SetDescriptor("0.01");
        click(w, Optimize::ok_button);
        EXPECT_TRUE(w.IsClosing());
    };
    // Only the dialog: the search itself is tested with the command below.
    EXPECT_EQ(DialogBox::DoModal(kOptimizeLayout, g.d), msg::OK);
    ASSERT_EQ(modals.texts.size(), 4u);
    EXPECT_EQ(modals.texts[1], "expect 'identifier'");
    EXPECT_EQ(sel_start, 4) << "the offending token is selected";
    EXPECT_EQ(sel_length, 1);
    EXPECT_TRUE(objective_target);
    EXPECT_EQ(modals.texts[2], "nosuch: symbol not found");
    EXPECT_EQ(modals.texts[3], "Tolerance must be greater than zero");
    EXPECT_EQ(g.d->get_optimize().objective, "(y - 1)^2");
    EXPECT_EQ(g.d->get_optimize().tolerance, 0.01);
}

// The search varies k over 0 to 2 from the guesses 0.25 and 0.75. It must end near ln 4 / 5 ≈
// 0.2773, where the objective is 0.
TEST(OptimizeCommand, MinimisesTheObjectiveAtTheEndOfARun) {
    Doc g(kDecay);
    OptimizeInfo o;
    // y(5) = 4 exp(-5 k) = 1 for k = ln 4 / 5.
    o.parms = {OptParm(g.sym("k"), 0, 2, 0.25, 0.75)};
    o.objective = "(y - 1)^2";
    o.tolerance = 1e-7;
    g.d->set_optimize(o);
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        if (dynamic_cast<Optimize*>(&w) != nullptr) click(w, Optimize::ok_button);
    };
    g.d->ObeyCommand(cmd::Optimize, nullptr);
    EXPECT_EQ(modals.texts.size(), 1u);
    EXPECT_NEAR(g.value("k"), std::log(4.0) / 5, 1e-5);
    EXPECT_TRUE(g.d->graph_windows().empty()) << "an optimisation shows no run";
}

// k is at most 2, so k - 10 is negative at every point of the range and the very first evaluation
// fails. The search ends with one message and the document is no longer busy.
TEST(OptimizeCommand, AFloatingPointErrorAtTheStartEndsTheSearch) {
    Doc g(kDecay);
    OptimizeInfo o;
    o.parms = {OptParm(g.sym("k"), 0, 2, 0.25, 0.75)};
    o.objective = "sqrt(k - 10)";
    g.d->set_optimize(o);
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        if (dynamic_cast<Optimize*>(&w) != nullptr) click(w, Optimize::ok_button);
    };
    g.d->ObeyCommand(cmd::Optimize, nullptr);
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[1], "Floating-point error");
    EXPECT_FALSE(g.d->is_busy());
}

// ---- Boundary value

const char* const kProjectile =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.01\rg = 9.81\rv0 = 5\rdrag = -3\r"
    "d/dt(x) = v\rd/dt(v) = -g\rINIT x = 0\rINIT v = v0\r";

// Checks what the Boundary Value dialog offers and how it adds and removes conditions and
// unknowns. In every state shown, OK is on exactly when the counts of conditions and unknowns are
// equal and not zero.
TEST(BoundaryValueDialog, ConditionsAndUnknownsWithTheirChecks) {
    Doc g(kProjectile);
    Modals modals;
    std::string drag_min, drag_max;
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<BoundaryValue*>(&w);
        if (dlg == nullptr) return;
        // INIT v is not offered: its initial value is the formula v0.
        EXPECT_EQ(rows(*dlg->available()), (std::vector<std::string>{"g", "v0", "drag", "INIT x"}));
        EXPECT_FALSE(enabled(w, BoundaryValue::ok_button));
        // A condition before STARTTIME is refused.
        field(w, BoundaryValue::target_field).SetDescriptor("0");
        field(w, BoundaryValue::time_field).SetDescriptor("-1");
        click(w, BoundaryValue::add_cond_button);
        EXPECT_EQ(dlg->conditions()->count_items(), 0);
        field(w, BoundaryValue::time_field).SetDescriptor("2");
        click(w, BoundaryValue::add_cond_button);
        field(w, BoundaryValue::target_field).SetDescriptor("1.5");
        field(w, BoundaryValue::time_field).SetDescriptor("1");
        click(w, BoundaryValue::add_cond_button);
        EXPECT_EQ(rows(*dlg->conditions()), (std::vector<std::string>{"x(2) = 0", "x(1) = 1.5"}));
        EXPECT_TRUE(field(w, BoundaryValue::target_field).IsTarget());
        // A parameter of -3 becomes an unknown within -30 .. 0.
        dlg->available()->set_select(2);
        click(w, BoundaryValue::add_parm_button);
        drag_min = text(w, BoundaryValue::min_field);
        drag_max = text(w, BoundaryValue::max_field);
        EXPECT_FALSE(enabled(w, BoundaryValue::ok_button)) << "two conditions, one unknown";
        // A bad range keeps the unknown being edited.
        field(w, BoundaryValue::min_field).SetDescriptor("1");
        // Row 1 is v0.
        dlg->available()->set_select(1);
        click(w, BoundaryValue::add_parm_button);
        EXPECT_EQ(dlg->unknowns()->count_items(), 1);
        EXPECT_EQ(dlg->unknowns()->get_select(), 0);
        field(w, BoundaryValue::min_field).SetDescriptor("-30");
        // With min back at -30 the pending edit is accepted and v0 is added.
        click(w, BoundaryValue::add_parm_button);
        EXPECT_EQ(rows(*dlg->unknowns()), (std::vector<std::string>{"drag", "v0"}));
        EXPECT_EQ(text(w, BoundaryValue::max_field), "50") << "v0 = 5: 0 .. 50";
        EXPECT_TRUE(enabled(w, BoundaryValue::ok_button));
        // Remove the first condition: it goes back into the fields.
        dlg->conditions()->set_select(0);
        click(w, BoundaryValue::remove_cond_button);
        EXPECT_EQ(text(w, BoundaryValue::time_field), "2");
        EXPECT_EQ(text(w, BoundaryValue::target_field), "0");
        EXPECT_FALSE(enabled(w, BoundaryValue::ok_button));
        // The unknown v0 goes back to the available list.
        click(w, BoundaryValue::remove_parm_button);
        EXPECT_TRUE(dlg->available()->get_item(1)->enabled);
        EXPECT_TRUE(enabled(w, BoundaryValue::ok_button));
        field(w, BoundaryValue::tolerance_field).SetDescriptor("0");
        click(w, BoundaryValue::ok_button);
        EXPECT_FALSE(w.IsClosing());
        field(w, BoundaryValue::tolerance_field).SetDescriptor("1e-5");
        click(w, BoundaryValue::ok_button);
        EXPECT_TRUE(w.IsClosing());
    };
    EXPECT_EQ(DialogBox::DoModal(kBoundaryValueLayout, g.d), msg::OK);
    EXPECT_EQ(drag_min, "-30");
    EXPECT_EQ(drag_max, "0");
    ASSERT_EQ(modals.texts.size(), 4u);
    EXPECT_EQ(modals.texts[1], "X must be greater than or equal to STARTTIME.");
    EXPECT_EQ(modals.texts[2], "Minimum must be less than or equal to maximum");
    EXPECT_EQ(modals.texts[3], "Tolerance must be greater than zero.");
    const BVPInfo& r = g.d->get_boundary_value();
    ASSERT_EQ(r.conds.size(), 1u);
    // Only x(1) = 1.5 is left: the condition at time 2 was removed.
    EXPECT_EQ(r.conds[0], (BVPInfo::Cond{g.sym("x"), 1, 1.5}));
    ASSERT_EQ(r.parms.size(), 1u);
    EXPECT_EQ(r.parms[0], OptParm(g.sym("drag"), -30, 0));
    EXPECT_EQ(r.tolerance, 1e-5);
}

// A stored condition at time -1 is refused on OK, with its row selected. It is the second
// condition, so the row is 1.
TEST(BoundaryValueDialog, StoredConditionsBeforeStartTimeAreRefusedOnOk) {
    Doc g(kProjectile);
    BVPInfo b;
    b.conds = {{g.sym("x"), 2, 0}, {g.sym("x"), -1, 0}};
    b.parms = {OptParm(g.sym("v0"), 0, 50), OptParm(g.sym("g"), 0, 50)};
    g.d->set_boundary_value(b);
    Modals modals;
    int selected = -1;
    modals.during = [&](ui::WindowPane& w) {
        auto* dlg = dynamic_cast<BoundaryValue*>(&w);
        if (dlg == nullptr) return;
        click(w, BoundaryValue::ok_button);
        selected = dlg->conditions()->get_select();
        cancel_if_open(w);
    };
    EXPECT_EQ(DialogBox::DoModal(kBoundaryValueLayout, g.d), msg::Cancel);
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[1], "X must be greater than or equal to STARTTIME.");
    EXPECT_EQ(selected, 1);
}

// x(2) = 2·v0 - 9.81·2²/2 = 0 gives v0 = 9.81. The shooting search must find it within 1e-4,
// restore STOPTIME, and show x for one run.
TEST(BoundaryValueCommand, ShootsForTheLaunchSpeedThenShowsAndRuns) {
    Doc g(kProjectile);
    BVPInfo b;
    b.conds = {{g.sym("x"), 2, 0}};
    b.parms = {OptParm(g.sym("v0"), 0, 100)};
    b.tolerance = 1e-8;
    g.d->set_boundary_value(b);
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        if (dynamic_cast<BoundaryValue*>(&w) != nullptr) click(w, BoundaryValue::ok_button);
    };
    g.d->ObeyCommand(cmd::BoundaryValue, nullptr);
    EXPECT_EQ(modals.texts.size(), 1u);
    EXPECT_NEAR(g.value("v0"), 9.81, 1e-4);
    EXPECT_EQ(g.value("STOPTIME"), 10) << "STOPTIME is put back";
    ASSERT_EQ(g.d->graph_windows().size(), 1u);
    const OutputWindow& w = *g.d->graph_windows()[0];
    ASSERT_EQ(w.get_yvars().size(), 1u);
    EXPECT_EQ(w.get_yvars()[0].id, VarID(g.sym("x"), vc_value));
    ASSERT_EQ(w.get_runs().size(), 1u);
}

// ---- The progress dialog of a search

TEST(SolverProgress, StopEndsTheEndlessRestarts) {
    // No speed makes x(2) = 5 with g = 9.81 below 0 .. 1: every attempt fails and restarts.
    Doc g(kProjectile);
    // x(2) = 2·v0 - 19.62 is at most -17.62 for v0 ≤ 1, so the target 50 is never reached.
    BVPInfo b;
    b.conds = {{g.sym("x"), 2, 50}};
    b.parms = {OptParm(g.sym("v0"), 0, 1)};
    g.d->set_boundary_value(b);
    FakeClock clock;
    clock.step = 10;
    Modals modals;
    modals.during = [&](ui::WindowPane& w) {
        if (dynamic_cast<BoundaryValue*>(&w) != nullptr) click(w, BoundaryValue::ok_button);
    };
    std::string value;
    int evaluations = 0;
    // Runs during event processing. It waits for the visible progress dialog to reach 50 runs,
    // then records the count and the shown value and presses Stop.
    WhenEventsRun events([&] {
        Running* r = running_dialog();
        if (r == nullptr || !r->IsWindowVisible() || r->runs_done() < 50) return;
        evaluations = r->runs_done();
        value = r->FindPaneByID(Running::value_pane)->GetDescriptor();
        click(*r, Running::stop_button);
    });
    g.d->ObeyCommand(cmd::BoundaryValue, nullptr);
    EXPECT_EQ(modals.texts.size(), 1u) << "a stop is quiet";
    EXPECT_GE(evaluations, 50);
    EXPECT_FALSE(value.empty()) << "the smallest miss so far";
    EXPECT_EQ(running_dialog(), nullptr);
    EXPECT_FALSE(g.d->is_busy());
    EXPECT_TRUE(g.d->graph_windows().empty()) << "nothing solved, nothing run";
    // The best point: the speed that throws highest, at the top of the range.
    EXPECT_NEAR(g.value("v0"), 1, 0.05);
}

// The preference that keeps a search's progress dialog open, for the length of a test.
struct KeptOpen {
    // The default member initialiser runs before the constructor body, so the old preferences are
    // saved before the bit is set. The destructor restores the whole word.
    const int was = Prefs.general;
    KeptOpen() { Prefs.general |= PREFS::gen_keep_solver; }
    ~KeptOpen() { Prefs.general = was; }
};

// The window a window is kept above (KeepAbove), or null.
QWindow* kept_above(ui::WindowPane& w) {
    // A widget has no QWindow until its native window exists, so a null handle means it is kept
    // above nothing. The transient parent is the window it stays above.
    return w.GetFrameWidget()->windowHandle() != nullptr
               ? w.GetFrameWidget()->windowHandle()->transientParent()
               : nullptr;
}
QWindow* handle(ui::WindowPane& w) {
    // In Qt, winId() creates the native window, so windowHandle() is not null after it.
    w.GetFrameWidget()->winId();
    return w.GetFrameWidget()->windowHandle();
}

// With the preference the dialog shows the best value until Done, in front of the graph window
// that shows the document's runs (an optimisation makes no run of its own) while that window
// lasts.
TEST(SolverProgress, ThePreferenceKeepsItOpenWithTheBestValue) {
    Doc g(kDecay);
    // The graph window that shows the document's runs, selected so it is the one the progress
    // dialog is tied to.
    OutputWindow* w = g.d->new_output_window();
    w->Select();
    OptimizeInfo o;
    o.parms = {OptParm(g.sym("k"), 0, 2, 0.25, 0.75)};
    o.objective = "(y - 1)^2";
    g.d->set_optimize(o);
    Modals modals;
    modals.during = [&](ui::WindowPane& d) {
        if (dynamic_cast<Optimize*>(&d) != nullptr) click(d, Optimize::ok_button);
    };
    {
        KeptOpen kept_open;
        g.d->ObeyCommand(cmd::Optimize, nullptr);
    }
    Running* r = running_dialog();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->is_done());
    EXPECT_EQ(r->FindPaneByID(Running::message_pane)->GetDescriptor(), "Finished");
    EXPECT_EQ(r->FindPaneByID(Running::stop_button)->GetDescriptor(), "Done");
    EXPECT_FALSE(r->FindPaneByID(Running::value_pane)->GetDescriptor().empty());
    EXPECT_EQ(kept_above(*r), handle(*w));
    w->DoClose();
    // Deleting the closed window is deferred until this flush.
    ui::Application::Get()->FlushDeletions();
    EXPECT_EQ(kept_above(*r), nullptr) << "the tie ends with the graph window";
    EXPECT_EQ(running_dialog(), r);
    // The button now reads Done; pressing it closes the kept dialog, and the flush deletes it.
    click(*r, Running::stop_button);
    ui::Application::Get()->FlushDeletions();
    EXPECT_EQ(running_dialog(), nullptr);
}

// After a curve fit the kept dialog stays in front of the graph window that shows the run made
// with the fitted values, which that run brings forward with the keyboard.
TEST(SolverProgress, AfterAFitTheKeptDialogStaysInFrontOfTheFittedRun) {
    Doc g(kDecay);
    g.dataset("#measured", decay_data(g));
    Modals modals;
    answer_curve_fit(modals, {"k"}, "0.001");
    {
        KeptOpen kept_open;
        g.d->ObeyCommand(cmd::CurveFit, nullptr);
    }
    ASSERT_EQ(g.d->graph_windows().size(), 1u) << "the fit made a graph window for its run";
    OutputWindow& w = *g.d->graph_windows()[0];
    ASSERT_EQ(w.get_runs().size(), 1u);
    Running* r = running_dialog();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->is_done());
    EXPECT_EQ(kept_above(*r), handle(w));
    EXPECT_EQ(ui::WindowPane::GetFrontWindow(), &w);
    click(*r, Running::stop_button);
}

// ---- Where the panes stand

using tolvane::testing::expect_pane_frames;
using tolvane::testing::PaneFrame;

// The frames of every pane of the three dialogs, each as high as its rows; rearranging the code that
// lays them out must keep every pane where it is. The layouts pass the checks of any good layout.
const std::vector<PaneFrame> kCurveFitFrames = {
    {0, 0, 0, 528, 560},      {1, 20, 16, 488, 262},    {0, 20, 16, 180, 18},
    {101, 20, 36, 180, 150},  {-1, 184, 36, 16, 150},   {102, 216, 77, 96, 28},
    {103, 216, 117, 96, 28},  {0, 328, 16, 180, 18},    {104, 328, 36, 180, 150},
    {-1, 492, 36, 16, 150},   {105, 20, 196, 488, 82},  {0, 32, 218, 104, 18},
    {106, 32, 238, 104, 26},  {0, 148, 218, 104, 18},   {107, 148, 238, 104, 26},
    {0, 264, 218, 104, 18},   {108, 264, 238, 104, 26}, {0, 380, 218, 104, 18},
    {109, 380, 238, 104, 26}, {0, 20, 300, 64, 20},     {2, 86, 296, 150, 26},
    {0, 250, 300, 60, 20},    {3, 312, 296, 110, 26},   {4, 426, 295, 82, 28},
    {5, 20, 332, 300, 22},    {8, 20, 360, 300, 96},    {-1, 304, 360, 16, 96},
    {6, 336, 360, 110, 28},   {7, 336, 394, 110, 28},   {9, 336, 432, 56, 20},
    {10, 394, 428, 114, 26},  {0, 20, 476, 74, 20},     {11, 96, 472, 110, 26},
    {13, 418, 518, 90, 28},   {901, 318, 518, 90, 28},
};
// Checked against the live Boundary Value dialog by the last test below.
const std::vector<PaneFrame> kBoundaryValueFrames = {
    {0, 0, 0, 528, 534},     {0, 20, 16, 300, 18},   {1, 20, 38, 140, 26},
    {0, 166, 42, 14, 20},    {2, 182, 38, 90, 26},   {0, 280, 42, 52, 20},
    {3, 334, 38, 80, 26},    {6, 20, 74, 300, 96},   {-1, 304, 74, 16, 96},
    {4, 336, 74, 130, 28},   {5, 336, 108, 130, 28}, {0, 20, 188, 180, 18},
    {0, 328, 188, 180, 18},  {7, 20, 208, 180, 130}, {-1, 184, 208, 16, 130},
    {8, 216, 239, 96, 28},   {9, 216, 279, 96, 28},  {10, 328, 208, 180, 130},
    {-1, 492, 208, 16, 130}, {11, 20, 348, 488, 82}, {0, 32, 370, 104, 18},
    {12, 32, 390, 104, 26},  {0, 148, 370, 104, 18}, {13, 148, 390, 104, 26},
    {0, 20, 450, 74, 20},    {14, 96, 446, 110, 26}, {16, 418, 492, 90, 28},
    {901, 318, 492, 90, 28},
};
// From the second entry through the nineteenth these equal the Curve Fit frames: both dialogs put
// the same panes in the same places.
const std::vector<PaneFrame> kOptimizeFrames = {
    {0, 0, 0, 528, 420},      {1, 20, 16, 488, 262},    {0, 20, 16, 180, 18},
    {101, 20, 36, 180, 150},  {-1, 184, 36, 16, 150},   {102, 216, 77, 96, 28},
    {103, 216, 117, 96, 28},  {0, 328, 16, 180, 18},    {104, 328, 36, 180, 150},
    {-1, 492, 36, 16, 150},   {105, 20, 196, 488, 82},  {0, 32, 218, 104, 18},
    {106, 32, 238, 104, 26},  {0, 148, 218, 104, 18},   {107, 148, 238, 104, 26},
    {0, 264, 218, 104, 18},   {108, 264, 238, 104, 26}, {0, 380, 218, 104, 18},
    {109, 380, 238, 104, 26}, {0, 20, 300, 74, 20},     {2, 96, 296, 412, 26},
    {0, 20, 336, 74, 20},     {3, 96, 332, 110, 26},    {5, 418, 378, 90, 28},
    {901, 318, 378, 90, 28},
};

// Opens each dialog once, checks the frames of its panes and the general layout rules, and cancels
// it. frames.at throws std::out_of_range for an unexpected title, so an unknown window fails the
// test.
TEST(SolverDialogs, EveryPaneStandsWhereItDid) {
    Doc g(kDecay);
    Modals modals;
    // One Cancel for each of the three dialogs, in the order they are opened.
    modals.answers = {msg::Cancel, msg::Cancel, msg::Cancel};
    std::vector<std::string> seen;
    const std::map<std::string, const std::vector<PaneFrame>*> frames = {
        {"Curve Fit", &kCurveFitFrames},
        {"Boundary Value", &kBoundaryValueFrames},
        {"Optimize", &kOptimizeFrames}};
    modals.during = [&](ui::WindowPane& w) {
        seen.push_back(w.GetDescriptor());
        expect_pane_frames(w, *frames.at(w.GetDescriptor()));
        tolvane::testing::expect_good_layout(w);
    };
    DialogBox::DoModal(kCurveFitLayout, g.d);
    DialogBox::DoModal(kBoundaryValueLayout, g.d);
    DialogBox::DoModal(kOptimizeLayout, g.d);
    // Each hook call records a title, so this also checks that each dialog was shown exactly once,
    // in order.
    EXPECT_EQ(seen, (std::vector<std::string>{"Curve Fit", "Boundary Value", "Optimize"}));
}

}  // namespace
