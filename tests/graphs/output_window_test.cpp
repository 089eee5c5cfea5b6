// The graph window's runs, curves, labels, title, parameter box and the choice of the window that
// shows a run.
#include "graphs/output_window.h"

#include "app/dialogs/errors.h"
#include "app/text/text_windows.h"
#include "graph_fixture.h"
#include "results/plot/lines.h"
#include "graphs/bevel_button.h"
#include "graphs/table_view.h"
#include "platform/gfx/image.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Builds the OutVar for the model symbol found by `name`, with its value kind and the visible and
// right flags.
OutVar var(TolvaneDoc& d, const char* name, bool visible = true, bool right = false) {
    OutVar v(VarID(d.get_model()->find(name), vc_value));
    v.visible = visible;
    v.right = right;
    return v;
}

// A window of the document plotting prey and predator.
OutputWindow* prey_window(TolvaneDoc& d) {
    // Both variables are shown on the left axis, and rebuild makes the plot from them.
    OutputWindow* w = d.new_output_window();
    w->set_yvars({var(d, "prey"), var(d, "predator")});
    w->rebuild();
    return w;
}

// The rows of the parameter box as drawn: name, then " = " and the value.
std::vector<std::string> param_rows(OutputWindow& w) {
    // The parameter box is drawn into a 400x400 recorder at 10,10, at scale 1. Only its strings
    // are read back.
    gfx::Recorder rec(gfx::Rect::FromSize(0, 0, 400, 400));
    gfx::Point at{10, 10};
    w.draw_pobj_content(OutputWindow::po_params, rec, at, 1, true);
    const std::vector<std::string> s = drawn_strings(rec.picture());
    // A single string is a message such as "No parameters" and is returned as it is. Otherwise the
    // strings come in threes (name, " = ", value). The i + 2 < size test drops an incomplete last
    // group.
    if (s.size() == 1) return s;
    std::vector<std::string> rows;
    for (size_t i = 0; i + 2 < s.size(); i += 3) rows.push_back(s[i] + s[i + 1] + s[i + 2]);
    return rows;
}

// Loads the text into the equations window. The tests compile it themselves afterwards.
void set_text(TolvaneDoc& d, const std::string& text) {
    TWStorage s;
    s.setText(text);
    d.equations_window()->LoadStorage(s);
}

TEST(GraphWindow, TitlesShowRunNumbersNamesAndX) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    // Overlay keeps every saved run, so a row's runs all appear in the title. Examples: {1, 2, 3,
    // 4} gives "Runs 1-4" and {2, 5} gives "Runs 2,5".
    w->set_overlay(true);
    struct Row {
        const char* name;
        std::vector<int> runs;
        std::string title;
    } rows[] = {
        {"no runs", {}, "prey, predator vs. TIME"},
        {"one run", {3}, "Run 3: prey, predator vs. TIME"},
        {"consecutive", {1, 2, 3, 4}, "Runs 1-4: prey, predator vs. TIME"},
        {"two apart", {2, 5}, "Runs 2,5: prey, predator vs. TIME"},
        {"three apart",
         {1, 4, 7},
         "Runs 1\xC9"
         "7: prey, predator vs. TIME"},
    };
    for (const Row& r : rows) {
        // The runs are cleared before each row, so only that row's run numbers are in the window
        // when the title is made.
        w->clear_runs();
        for (int n : r.runs) ASSERT_TRUE(w->save_run(make_run(*d, n), true, false));
        w->update_title();
        EXPECT_EQ(*w->ContentName(), r.title) << r.name;
        // The descriptor is the document's file name, " - ", then the title.
        EXPECT_EQ(w->GetDescriptor(), "m.tvm - " + r.title) << r.name;
    }

    w->clear_runs();
    w->save_run(make_run(*d, 1), false, false);
    // With only a hidden variable the title shows "?" for the names. An x of -1 then shows as
    // "[i]".
    w->set_yvars({var(*d, "prey", false)});
    w->update_title();
    EXPECT_EQ(*w->ContentName(), "Run 1: ? vs. TIME");
    w->set_xvar(-1);
    w->update_title();
    EXPECT_EQ(*w->ContentName(), "Run 1: ? vs. [i]");
}

TEST(GraphWindow, OverlayKeepsRunsLockRefusesThem) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    RCPtr<RunInfo> r1 = make_run(*d, 1), r2 = make_run(*d, 2);

    // calc_irun gives the run number this window proposes for a run over the given x. An empty
    // window proposes 1.
    EXPECT_EQ(w->calc_irun(model::TIME, false), 1);
    ASSERT_TRUE(w->save_run(r1, false, true));
    // Without overlay a second run replaces the first, so only r2 is held.
    ASSERT_TRUE(w->save_run(r2, false, true));
    ASSERT_EQ(w->get_runs().size(), 1u);
    EXPECT_TRUE(w->get_runs()[0] == r2);
    // The next number: 1 again unless the window keeps runs or the x differs.
    EXPECT_EQ(w->calc_irun(model::TIME, false), 1);
    EXPECT_EQ(w->calc_irun(model::TIME, true), 3);
    // An x other than TIME gives 3 here, the same as asking with the second argument true.
    EXPECT_EQ(w->calc_irun(d->get_model()->find("a"), false), 3);

    w->set_overlay(true);
    // With overlay on, r1 is added next to r2, and the proposal becomes 2.
    ASSERT_TRUE(w->save_run(r1, false, true));
    EXPECT_EQ(w->get_runs().size(), 2u);
    EXPECT_EQ(w->calc_irun(model::TIME, false), 2);

    w->set_lock(true);
    // A locked window refuses the run. Its runs and its proposal stay as they were.
    EXPECT_FALSE(w->save_run(make_run(*d, 5), true, true));
    EXPECT_EQ(w->get_runs().size(), 2u);
    EXPECT_EQ(w->calc_irun(model::TIME, false), 2);
    w->set_lock(false);

    // A parameter plot's run (rows over a parameter) is not for a window over time.
    RCPtr<RunInfo> pp(new RunInfo(*d->get_model(), {}, d->get_model()->find("a")));
    EXPECT_FALSE(w->save_run(pp, true, true));

    // The document numbers runs by what its windows propose.
    w->set_overlay(false);
    w->clear_runs();
    RCPtr<RunInfo> a = make_run(*d, 0);
    // The document asks its windows for a number. The empty non-overlay window gives 1, and then
    // with overlay on it gives 2, since that window keeps the first run.
    d->save_run(a, false, true);
    EXPECT_EQ(a->irun, 1);
    w->set_overlay(true);
    RCPtr<RunInfo> b = make_run(*d, 0);
    d->save_run(b, false, true);
    EXPECT_EQ(b->irun, 2);
    EXPECT_EQ(w->get_runs().size(), 2u);
}

TEST(GraphWindow, CurvesTakeColoursInTurnAndNamesWithTheRunSuffix) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    DatasetManager& dsm = d->get_dsm();
    matrix<float> m(3, 2);
    for (int i = 0; i < 3; ++i) {
        m[i][0] = static_cast<float>(i);
        m[i][1] = static_cast<float>(i * i);
    }
    const int ds1 = dsm.add("first"), ds2 = dsm.add("second");
    dsm.import1D(ds1, m, 0, 1);
    dsm.import1D(ds2, m, 0, 1);

    OutputWindow* w = d->new_output_window();
    // Datasets enter as the complement of their id. The first is hidden so the test can check
    // which entries take colours.
    OutVar hidden_ds(VarID(~ds1, vc_value));
    hidden_ds.visible = false;
    w->set_yvars(
        {hidden_ds, OutVar(VarID(~ds2, vc_value)), var(*d, "prey", false), var(*d, "predator")});
    w->set_overlay(true);
    // Two runs are kept by overlay. Each visible run variable gives one curve per run, named with
    // ":" and the run number.
    w->save_run(make_run(*d, 1), true, false);
    w->save_run(make_run(*d, 2), true, false);
    w->rebuild();
    ASSERT_TRUE(w->get_flags() & gf_color);
    const PlotObj& p = *w->get_plot();
    // The three curves are the visible dataset and predator for runs 1 and 2. Hidden variables
    // draw no curve.
    ASSERT_EQ(p.curves.size(), 3u);
    // The hidden dataset keeps its colour; the hidden run variable does not.
    EXPECT_EQ(p.curves[0].name, "second");
    // Colour 0 stays with the hidden first dataset, so the second dataset gets colour 1. Prey, a
    // hidden run variable, takes no colour, so predator's runs get colours 2 and 3.
    EXPECT_EQ(p.curves[0].style.color, color_table[1]);
    EXPECT_EQ(p.curves[1].name, "predator:1");
    EXPECT_EQ(p.curves[1].style.color, color_table[2]);
    EXPECT_EQ(p.curves[2].name, "predator:2");
    EXPECT_EQ(p.curves[2].style.color, color_table[3]);
    EXPECT_EQ(p.curves[1].style.dash, 0);  // solid lines without dash cycling
    EXPECT_EQ(p.x.label, "TIME");
    // The left label joins the visible left-axis names with ", ". Run suffixes are not included.
    EXPECT_EQ(p.ly.label, "second, predator");

    // Labels: a right-axis variable, a custom label, back to the default.
    w->set_yvars({var(*d, "prey"), var(*d, "predator", true, true)});
    EXPECT_EQ(w->get_label(1, false), "prey");
    EXPECT_EQ(w->get_label(2, false), "predator");
    w->set_label(0, "Time (days)");
    EXPECT_EQ(w->get_label(0, false), "Time (days)");
    // get_label(0, true) returns the default label even while a custom one is set.
    EXPECT_EQ(w->get_label(0, true), "TIME");
    EXPECT_FALSE(w->is_label_default(0));
    w->set_label_default(0);
    EXPECT_TRUE(w->is_label_default(0));
}

TEST(GraphWindow, ParameterBoxShowsTheRangeOverRunsByName) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(
        "METHOD RK4\rSTOPTIME = 1\rDT = 0.5\rd/dt(x) = -k*x\rINIT x = 1\rk = 0.1\r", t.path);
    OutputWindow* w = d->new_output_window();
    w->set_yvars({var(*d, "x")});
    w->set_overlay(true);
    // Before any run the box draws one string, which param_rows returns as is.
    EXPECT_EQ(param_rows(*w), std::vector<std::string>{"No parameters"});
    // Runs are made with k = 0.1, 0.5 and 0.3. The box shows the smallest and largest,
    // "0.1...0.5", not the last value.
    for (double k : {0.1, 0.5, 0.3}) {
        d->set_parm(*d->find_parm("k"), k, false);
        w->save_run(make_run(*d, 1), true, false);
    }
    std::vector<std::string> rows = param_rows(*w);
    EXPECT_TRUE(contains(rows, "k = 0.1...0.5"));
    EXPECT_TRUE(contains(rows, "DT = 0.5"));
    EXPECT_TRUE(contains(rows, "INIT x = 1"));
    EXPECT_FALSE(contains(rows, "TOLERANCE = 0.001")) << "a fixed-step run has no tolerance";
    // Every row is checked for the "TOLERANCE" prefix (9 characters), not only the one exact text
    // above.
    for (const std::string& r : rows) EXPECT_NE(r.substr(0, 9), "TOLERANCE");

    // After a recompile that puts a new parameter first, the kept runs still show their own k.
    set_text(*d,
             "METHOD RK4\rSTOPTIME = 1\rDT = 0.5\rz = 7\rd/dt(x) = -k*x\rINIT x = 1\rk = 0.9\r");
    // The new text says k = 0.9, yet the value set before compiling (0.3) is the one kept.
    ASSERT_TRUE(d->compile_model(false));
    EXPECT_EQ(d->find_parm("k")->value(), 0.3) << "the changed value survives the compile";
    d->set_parm(*d->find_parm("k"), 0.9, false);
    w->save_run(make_run(*d, 2), true, false);
    rows = param_rows(*w);
    EXPECT_TRUE(contains(rows, "k = 0.1...0.9"));
    // z exists only in run 2, so its row comes from that run alone. The old runs' k still counts
    // towards the range.
    EXPECT_TRUE(contains(rows, "z = 7")) << "only the new run has z";
}

// A run kept across a recompile that numbers the symbols anew shows each variable's own values,
// and nothing for a variable it does not hold: in a locked and in an overlay window, as curves and
// as table columns.
TEST(GraphWindow, KeptRunsShowTheirVariablesByNameAfterARecompile) {
    const std::string before = "STOPTIME = 1\rDT = 0.5\ra = 1 + 0*TIME\rb = 2 + 0*TIME\r";
    const std::string after =
        "STOPTIME = 1\rDT = 0.5\rc = 3 + 0*TIME\ra = 1 + 0*TIME\rb = 2 + 0*TIME\r";
    // The same checks run for a locked window and for an overlay window. Each case has its own
    // folder and document.
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "overlay");
        TempFolder t;
        DocsClosed closed;
        TolvaneDoc* d = make_doc(before, t.path);
        OutputWindow* graph = d->new_output_window();
        OutputWindow* table = d->new_output_window();
        table->press_graph_button(gb_table, 0);
        for (OutputWindow* w : {graph, table}) {
            w->set_yvars({var(*d, "a"), var(*d, "b")});
            // The run is saved before the lock or overlay is set, so the window holds exactly this
            // one run through the recompile.
            ASSERT_TRUE(w->save_run(make_run(*d, 1), false, false));
            if (locked)
                w->set_lock(true);
            else
                w->set_overlay(true);
        }
        set_text(*d, after);
        ASSERT_TRUE(d->compile_model(false));
        // c now comes first in the text, so a and b get new symbol indices.
        ASSERT_NE(d->get_model()->find("a"), model::nsys) << "the recompile renumbers a";
        for (OutputWindow* w : {graph, table}) {
            ASSERT_EQ(w->get_runs().size(), 1u);
            // c is asked for, but the kept run was made without it.
            w->set_yvars({var(*d, "a"), var(*d, "b"), var(*d, "c")});
            w->rebuild();
        }

        const PlotObj& p = *graph->get_plot();
        // The run holds no c, so there is no curve for it. getY(2) is the third point, TIME 1 with
        // DT 0.5, where a is 1 and b is 2.
        ASSERT_EQ(p.curves.size(), 2u) << "the run has no c";
        EXPECT_EQ(p.curves[0].name, "a:1");
        EXPECT_EQ(p.curves[0].data->getY(2), 1);
        EXPECT_EQ(p.curves[1].name, "b:1");
        EXPECT_EQ(p.curves[1].data->getY(2), 2);
        // The table still gets a c:1 column, with empty cells. Rows are separated by '\r', cells
        // by tabs, and numbers start with a space.
        EXPECT_EQ(table->get_table()->text('\t'),
                  "TIME\ta:1\tb:1\tc:1\r 0\t 1\t 2\t\r 0.5\t 1\t 2\t\r 1\t 1\t 2\t");
    }
}

// Runs kept across recompiles that change a variable's shape are named with the shape each was
// made with: a scalar b, then b[1..3], then b[0..1] and a scalar again, all in one overlay window,
// as curves, final values against the index, and the columns of a saved table.
TEST(GraphWindow, KeptRunsAreNamedWithTheShapesTheyWereMadeWith) {
    const std::string models[] = {
        "STOPTIME = 1\rDT = 0.5\rb = 2 + 0*TIME\r",
        "STOPTIME = 1\rDT = 0.5\rb[1..3] = i + 0*TIME\r",
        "STOPTIME = 1\rDT = 0.5\rb[0..1] = 5 + i + 0*TIME\r",
        "STOPTIME = 1\rDT = 0.5\rb = 7 + 0*TIME\r",
    };
    TempFolder t;
    DocsClosed closed;
    Services services;
    TolvaneDoc* d = make_doc(models[0], t.path);
    OutputWindow* graph = d->new_output_window();
    OutputWindow* table = d->new_output_window();
    table->press_graph_button(gb_table, 0);
    // Each model is compiled in turn and run once as run k + 1. Both overlay windows keep every
    // run.
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            set_text(*d, models[k]);
            ASSERT_TRUE(d->compile_model(false));
        }
        const RCPtr<RunInfo> run = make_run(*d, k + 1);
        for (OutputWindow* w : {graph, table}) {
            w->set_overlay(true);
            w->set_yvars({var(*d, "b")});
            ASSERT_TRUE(w->save_run(run, true, false));
        }
    }
    graph->rebuild();
    std::vector<std::string> names;
    for (const DATASET& c : graph->get_plot()->curves) names.push_back(c.name);
    // A scalar run gives one curve "b:n". An array run gives one curve per element, e.g. run 2's
    // b[1..3] gives b[1]:2, b[2]:2 and b[3]:2.
    EXPECT_EQ(names, (std::vector<std::string>{"b:1", "b[1]:2", "b[2]:2", "b[3]:2", "b[0]:3",
                                               "b[1]:3", "b:4"}));
    // curves[3] is b[3]:2, and its value is i = 3.
    EXPECT_EQ(graph->get_plot()->curves[3].data->getY(0), 3) << "b[3] of run 2 holds 3";

    // The path set in the services fake is where Save As writes the table.
    services.path = (t.path / "table.txt").string();
    table->rebuild();
    table->get_table()->ObeyCommand(cmd::SaveWindowAs, nullptr);
    const std::string saved = slurp(t.path / "table.txt");
    // Only the header line, up to the first '\r', is compared. Its columns follow the curve names
    // in the same order.
    EXPECT_EQ(saved.substr(0, saved.find('\r')),
              "TIME\tb:1\tb[1]:2\tb[2]:2\tb[3]:2\tb[0]:3\tb[1]:3\tb:4");

    // The final values of the array runs against their index, each run under its own name.
    graph->set_xvar(-1);
    graph->rebuild();
    names.clear();
    for (const DATASET& c : graph->get_plot()->curves) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b[]:2", "b[]:3"}));
}

TEST(GraphWindow, TheStripShowsAStepCountBeyondTwoToThe31) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    // A run as a very long run would leave it.
    RCPtr<RunInfo> r = make_run(*d, 1);
    // 3000000000 is above the 32-bit signed limit of 2147483647. 90 ticks show as 1.5 seconds,
    // which is 60 ticks a second.
    r->nsteps = 3000000000;
    r->ticks = 90;
    ASSERT_TRUE(w->save_run(r, false, true));
    const std::optional<gfx::Picture> pict = w->graph_pict();
    ASSERT_TRUE(pict);
    EXPECT_TRUE(contains(drawn_strings(*pict), "Run 1: 3000000000 steps in 1.5 seconds"));
}

TEST(GraphWindow, ANewTextStyleRestylesTheEquationsAndRedrawsTheGraphsAtOnce) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* graph = prey_window(*d);
    graph->save_run(make_run(*d, 1), false, true);
    // The image is copied before the style changes, so it can be compared with the image after.
    const gfx::Image drawn = *graph->GetImage();
    const TextStyle big{gfx::font::monaco, face_bold, 18, RGBColor{}};
    d->set_style(big);
    TextStyle shown;
    EquationWindow& eqw = *tolvane::testing::equations_window(*d);
    // All the text is selected so the style read back is the style of the whole text.
    eqw.SetSelection(0, static_cast<int>(eqw.GetText().size()));
    eqw.GetTE().GetStyle(shown);
    EXPECT_EQ(shown.font, big.font);
    EXPECT_EQ(shown.size, big.size);
    // No redraw is called between set_style and this check. The new image has to come from
    // set_style itself.
    EXPECT_FALSE(*graph->GetImage() == drawn) << "the graph is drawn again in the new style";
}

TEST(GraphWindow, IncrementalRunsAddCurvesAndGoAgain) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    w->set_overlay(true);
    w->save_run(make_run(*d, 1), true, true);
    // Each run adds two curves, prey and predator.
    ASSERT_EQ(plot_datasets(*w->get_plot()), 2);
    w->incremental_save(make_run(*d, 2));
    EXPECT_EQ(plot_datasets(*w->get_plot()), 4);
    w->incremental_save(make_run(*d, 3));
    EXPECT_EQ(plot_datasets(*w->get_plot()), 6);
    // The title counts all three runs the incremental saves added.
    EXPECT_EQ(*w->ContentName(), "Runs 1-3: prey, predator vs. TIME");
    // With true, incremental_clear leaves only the first run and its two curves.
    w->incremental_clear(true);
    EXPECT_EQ(plot_datasets(*w->get_plot()), 2);
    EXPECT_EQ(w->get_runs().size(), 1u);

    // Outside overlay mode the first incremental run replaces what was shown.
    w->set_overlay(false);
    // Outside overlay the first incremental run replaces the held run. A locked window then
    // refuses the next one.
    w->incremental_save(make_run(*d, 1));
    EXPECT_EQ(w->get_runs().size(), 1u);
    EXPECT_EQ(plot_datasets(*w->get_plot()), 2);
    w->set_lock(true);
    w->incremental_save(make_run(*d, 2));
    EXPECT_EQ(plot_datasets(*w->get_plot()), 2) << "a refused run adds nothing";
}

// After the first run of a batch a run draws only its curves and the strip: the strip, as painted,
// names that run as a fresh drawing of the window does, and keeps off the legend that lies over
// it, which is not drawn again (it lists the new curves when the batch ends).
TEST(GraphWindow, AnIncrementalRunDrawsItsCurvesAndTheStripOnly) {
    TempFolder t;
    DocsClosed closed;
    FakeClock clock;
    // Each run comes 10 clock units after the one before.
    clock.step = 10;  // each run comes after the screen has shown the one before
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    constexpr int legend = OutputWindow::po_legend;
    if (!w->get_pobj(legend).visible) w->toggle_pobj(legend);
    w->set_overlay(true);
    w->incremental_save(make_run(*d, 1));
    ASSERT_NE(w->GetImage(), nullptr);
    const gfx::Rect strip = w->run_info_rect();
    const gfx::Rect placed = w->get_pobj(legend).rect;
    // The legend is moved so its left edge sits 10 pixels right of the strip's left edge, with its
    // top on the strip's top. This makes it overlap the strip, as the check below asserts.
    w->move_pobj(legend, {strip.left + 10 - placed.left, strip.top - placed.top});
    const gfx::Image before = *w->GetImage();
    const gfx::Rect old_legend = w->get_pobj(legend).rect;
    ASSERT_FALSE(old_legend.intersect(strip).empty());

    w->incremental_save(make_run(*d, 2));
    const gfx::Image painted = *w->GetImage();
    const gfx::Picture fresh = *w->graph_pict();
    const gfx::Rect new_legend = w->get_pobj(legend).rect;
    const gfx::Image drawn = gfx::Render(fresh);
    bool named = false;
    for (const std::string& s : drawn_strings(fresh)) named = named || s.starts_with("Run 2: ");
    EXPECT_TRUE(named);
    int strip_differs = 0, legend_changed = 0;
    // Strip pixels outside both legend rectangles must match a fresh rendering of the window after
    // run 2.
    for (int v = strip.top; v < strip.bottom; ++v)
        for (int h = strip.left; h < strip.right; ++h) {
            const gfx::Point p{h, v};
            if (!old_legend.contains(p) && !new_legend.contains(p) &&
                painted.pixel(h, v) != drawn.pixel(h, v))
                ++strip_differs;
        }
    // Pixels inside the old legend rectangle must match the image from before run 2.
    for (int v = old_legend.top; v < old_legend.bottom; ++v)
        for (int h = old_legend.left; h < old_legend.right; ++h)
            if (painted.pixel(h, v) != before.pixel(h, v)) ++legend_changed;
    EXPECT_EQ(strip_differs, 0) << "the strip as painted is the strip of run 2";
    EXPECT_EQ(legend_changed, 0) << "the legend is neither erased nor drawn again";
}

TEST(GraphWindow, ClosingAsksOnlyForRunsHeldAlone) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    w->Select();
    w->save_run(make_run(*d, 1), false, false);
    // A Cancel answer is queued for the one question, so the window stays open.
    modals.answers = {msg::Cancel};
    w->AttemptClose();
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(modals.texts[0], "Run 1, will be discarded if this window is closed.");
    EXPECT_FALSE(w->IsClosing());

    // A run that another window shows too is not lost by closing this one.
    OutputWindow* other = prey_window(*d);
    // The other window now shows the same run object, so closing this one loses nothing and
    // nothing is asked.
    other->save_run(w->get_runs()[0], false, false);
    w->AttemptClose();
    EXPECT_EQ(modals.texts.size(), 1u);
    EXPECT_TRUE(w->IsClosing());
    // Only the other window is left.
    EXPECT_EQ(d->graph_windows().size(), 1u);
}

TEST(GraphWindow, DiscardingFromALockedWindowAsksFirst) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    OutputWindow* other = prey_window(*d);
    w->set_overlay(true);
    other->set_overlay(true);
    // The document gives runs 1 and 2 to both overlay windows.
    for (int n : {1, 2}) d->save_run(make_run(*d, n), true, false);
    w->set_lock(true);

    modals.answers = {msg::Cancel};
    // Cancel keeps both runs.
    w->ObeyCommand(cmd::DiscardAllRuns, nullptr);
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(modals.texts[0], "This window is locked.  Discard all runs anyway?");
    EXPECT_EQ(w->get_runs().size(), 2u);

    // No Cancel is queued for this second question, and the last run is discarded. It goes from
    // the other window too, leaving run 1 in each.
    w->ObeyCommand(cmd::DiscardLastRun, nullptr);
    ASSERT_EQ(modals.texts.size(), 2u);
    EXPECT_EQ(modals.texts[1], "This window is locked.  Discard last run anyway?");
    EXPECT_EQ(w->get_runs().size(), 1u);
    EXPECT_EQ(other->get_runs().size(), 1u) << "the other window drops the same run";
    EXPECT_EQ(w->get_runs()[0]->irun, 1);
}

TEST(PrepareRun, ChoosesOrMakesTheWindow) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    // Ten variables: a new window takes the first eight.
    std::string text = "METHOD Euler\rSTOPTIME = 1\rDT = 0.5\r";
    // Ten variables, v0 to v9, each equal to TIME times a constant.
    for (int i = 0; i < 10; ++i)
        text += "v" + std::to_string(i) + " = TIME*" + std::to_string(i + 1) + "\r";
    TolvaneDoc* d = make_doc(text, t.path);
    d->do_single();
    ASSERT_EQ(d->graph_windows().size(), 1u);
    OutputWindow* w = d->graph_windows()[0];
    ASSERT_EQ(w->get_yvars().size(), 8u);
    // The first of the eight is v0, and its symbol is model::nsys. The eighth is v7.
    EXPECT_EQ(w->get_yvars()[0].id.sym, model::nsys);
    EXPECT_EQ(d->var_name(w->get_yvars()[7].id, -1), "v7");
    EXPECT_EQ(w->get_runs().size(), 1u);
    EXPECT_TRUE(w->IsWindowVisible());

    // Locked with model variables: the run goes to an unlocked copy, the locked window keeps its run.
    w->set_lock(true);
    // The locked window keeps run 1. An unlocked copy with the same variables is made, leads the
    // list and takes run 2, and no question is asked.
    d->do_single();
    ASSERT_EQ(d->graph_windows().size(), 2u);
    OutputWindow* copy = d->graph_windows()[0];
    EXPECT_NE(copy, w);
    EXPECT_FALSE(copy->is_lock());
    EXPECT_EQ(copy->get_yvars(), w->get_yvars());
    EXPECT_EQ(w->get_runs().size(), 1u);
    EXPECT_EQ(w->get_runs()[0]->irun, 1);
    EXPECT_EQ(copy->get_runs().size(), 1u);
    EXPECT_EQ(copy->get_runs()[0]->irun, 2);
    EXPECT_TRUE(modals.texts.empty());
}

TEST(PrepareRun, DatasetWindowsGainTheModelsVariables) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    const int id = d->get_dsm().add("#observed");
    OutputWindow* w = d->new_output_window();
    // The window shows only a dataset, with no data imported.
    w->set_yvars({OutVar(VarID(~id, vc_value))});
    d->do_single();
    ASSERT_EQ(d->graph_windows().size(), 1u);
    // The run goes to this window, not a new one. It gains prey and predator after the dataset,
    // which keeps its complemented id.
    ASSERT_EQ(w->get_yvars().size(), 3u);
    EXPECT_EQ(w->get_yvars()[0].id.sym, ~id);
    EXPECT_EQ(d->var_name(w->get_yvars()[1].id, -1), "prey");
    EXPECT_EQ(d->var_name(w->get_yvars()[2].id, -1), "predator");
    EXPECT_EQ(w->get_runs().size(), 1u);
}

TEST(PrepareRun, AModelWithoutVariablesDoesNotRun) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    // The model has only a parameter and STOPTIME. Nothing is run, no window is made, and the last
    // message says why.
    TolvaneDoc* d = make_doc("STOPTIME = 1\ra = 2\r", t.path);
    d->do_single();
    EXPECT_TRUE(d->graph_windows().empty());
    ASSERT_FALSE(modals.texts.empty());
    EXPECT_EQ(modals.texts.back(), "Cannot run model because no variables have been defined");
}

TEST(GraphWindow, ChooserKindsMarkWhatTheRunStores) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = prey_window(*d);
    // prepare_run marks which symbols the run stores. The variables the window shows are marked.
    ASSERT_TRUE(d->prepare_run(nullptr));
    const model& m = *d->get_model();
    EXPECT_TRUE(m.isym(m.find("prey")).is_result());
    EXPECT_TRUE(m.isym(m.find("predator")).is_result());
    EXPECT_FALSE(m.isym(model::TIME).is_result()) << "a fixed step needs no stored time";
    // An x variable other than TIME is stored too; a locked window's variables are not.
    w->set_xvar(m.find("prey"));
    w->set_yvars({var(*d, "predator")});
    OutputWindow* locked = d->new_output_window();
    locked->set_yvars({OutVar(VarID(m.find("a"), vc_value))});
    locked->set_lock(true);
    ASSERT_TRUE(d->prepare_run(nullptr));
    EXPECT_TRUE(m.isym(m.find("prey")).is_result());
    EXPECT_FALSE(m.isym(m.find("a")).is_result());
}

}  // namespace
