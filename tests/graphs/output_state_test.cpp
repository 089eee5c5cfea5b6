// The graph windows in the document's saved state (save, reopen, recompile), the choice of the
// window that shows a set of results, the refresh after a dataset changed, and Import and Plot.
#include "app/dialogs/commands.h"
#include "app/text/text_windows.h"
#include "graph_fixture.h"
#include "graphs/output_state.h"
#include "graphs/readout.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Builds the OutVar for the model symbol found by `name`, showing its value kind. The visible and
// right flags set here are what names() later turns into " hidden" and " right".
OutVar var(TolvaneDoc& d, const char* name, bool visible = true, bool right = false) {
    OutVar v(VarID(d.get_model()->find(name), vc_value));
    v.visible = visible;
    v.right = right;
    return v;
}

// Turns a window's y variables into strings that compare directly. Each is the name from
// var_name(id, -1), then " hidden" when not visible, then " right" when on the right axis. For
// example, "predator right" is a shown right-axis variable.
std::vector<std::string> names(TolvaneDoc& d, const OutputWindow& w) {
    std::vector<std::string> out;
    for (const OutVar& v : w.get_yvars())
        out.push_back(d.var_name(v.id, -1) + (v.visible ? "" : " hidden") +
                      (v.right ? " right" : ""));
    return out;
}

// Loads the text into the equations window through a TWStorage. Each test then calls recompile,
// compile_model or a run to act on the new text.
void set_text(TolvaneDoc& d, const std::string& text) {
    TWStorage s;
    s.setText(text);
    d.equations_window()->LoadStorage(s);
}

// The recorded drawing of the window, one call a line.
std::vector<std::string> drawing(OutputWindow& w) {
    // EXPECT_TRUE is used rather than ASSERT because the ASSERT macros need a void function. When
    // there is no picture the result is an empty list, so the callers' size checks fail instead of
    // dereferencing nothing.
    std::optional<gfx::Picture> p = w.graph_pict();
    EXPECT_TRUE(p.has_value());
    std::vector<std::string> lines;
    std::istringstream in(p ? p->Describe() : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The same run in every window (a run time of 0 so that the strips agree).
void show_run(TolvaneDoc& d) {
    // A locked window refuses a run, as OverlayKeepsRunsLockRefusesThem checks. The lock is
    // therefore lifted around save_run and put back, so the lock state that gets saved stays as
    // set.
    RCPtr<RunInfo> r = make_run(d, 1);
    r->ticks = 0;
    for (OutputWindow* w : d.graph_windows()) {
        const bool locked = w->is_lock();
        w->set_lock(false);
        w->save_run(r, false, true);
        w->set_lock(locked);
    }
}

// GetBounds fills an out-parameter. Returning it as a gfx::Rect lets EXPECT_EQ compare two
// windows' bounds in one step.
gfx::Rect bounds(const OutputWindow& w) {
    ui::Rect r;
    w.GetBounds(r);
    return r;
}

// Fills a 4x2 matrix with column 0 = 0, 3, 6, 9 (r*3) and column 1 = 10, 9, 8, 7 (10-r). It adds a
// dataset under `name`, imports the matrix by columns 0 and 1, and returns the new id.
int add_dataset(TolvaneDoc& d, const std::string& name) {
    matrix<float> m(4, 2);
    for (int r = 0; r < 4; ++r) {
        m[r][0] = static_cast<float>(r * 3);
        m[r][1] = static_cast<float>(10 - r);
    }
    const int id = d.get_dsm().add(name);
    d.get_dsm().import1D(id, m, 0, 1);
    return id;
}

// A document with two dressed graph windows: one over time with a dataset, the right axis, a
// custom label, the legend moved, a zoom, the grid and the readout; one in table mode, locked.
struct Dressed {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d;
    OutputWindow* graph;
    OutputWindow* table;
    // The order matters here. The run is shown and an image is checked for before the legend is
    // moved and the zoom box is taken from get_rdata, the data rectangle of the drawn graph.
    Dressed() {
        d = make_doc(kPredatorPrey, t.path);
        // A font the model file names as it is drawn.
        TextStyle style = d->get_style();
        // The style is set on the document before any window is made.
        style.font = gfx::font::geneva;
        d->set_style(style);
        const int id = add_dataset(*d, "#counts");
        graph = d->new_output_window();
        graph->set_yvars(
            {var(*d, "prey"), var(*d, "predator", true, true), OutVar(VarID(~id, vc_value))});
        graph->rebuild();
        // Select makes the window the active one. graph_windows() lists the most recently active
        // window first, which is why the table, selected later, leads the list in the save test.
        graph->Select();
        graph->SetBounds(gfx::Rect::FromSize(60, 80, 560, 400));
        graph->set_label(0, "time (days)");
        // toggle_pobj flips visibility, so it is called only when the legend is hidden. This
        // leaves the legend visible either way.
        if (!graph->get_pobj(OutputWindow::po_legend).visible)
            graph->toggle_pobj(OutputWindow::po_legend);
        show_run(*d);
        EXPECT_NE(graph->GetImage(), nullptr);
        graph->move_pobj(OutputWindow::po_legend, gfx::Point{-120, -90});
        const gfx::Rect data = graph->get_rdata();
        EXPECT_TRUE(
            graph->zoom_to(gfx::Rect::FromSize(data.left + 40, data.top + 30, 200, 150), false));
        graph->press_graph_button(gb_grid, 0);
        graph->press_graph_button(gb_readout, 0);
        // 4.5 and 8.25 are exactly representable as floats, so the reopened readout can be
        // compared with EXPECT_EQ.
        graph->get_readout().setXY(4.5f, 8.25f);

        table = d->new_output_window();
        // The table window has prey hidden and predator shown. This lets the recompile test see a
        // hidden variable dropped when its symbol goes.
        table->set_yvars({var(*d, "prey", false), var(*d, "predator")});
        table->rebuild();
        table->Select();
        table->SetBounds(gfx::Rect::FromSize(300, 120, 480, 360));
        table->press_graph_button(gb_table, 0);
        table->set_lock(true);
        // The second show_run gives the run to both windows, now that the table exists. The graph
        // was already shown once to place its legend and zoom.
        show_run(*d);
    }
};

TEST(GraphWindowState, SaveThenReopenGivesTheSameWindows) {
    Dressed a;
    a.d->save(a.t.path / "saved.tvm");
    const std::vector<OutputWindow*> before = a.d->graph_windows();
    ASSERT_EQ(before.size(), 2u);

    // The reopened document is built straight from the saved file with the same top commander and
    // graph hosts. Its windows come only from what save() wrote.
    auto* b =
        new TolvaneDoc(ui::Commander::GetTopCommander(), graph_hosts(), a.t.path / "saved.tvm");
    ASSERT_NE(b->get_model(), nullptr);
    EXPECT_FALSE(b->IsModified());
    const std::vector<OutputWindow*> after = b->graph_windows();
    ASSERT_EQ(after.size(), 2u);
    // Both documents get the same run again before comparing. Each pair of drawings is then made
    // from identical data, and only the window state can differ.
    show_run(*a.d);
    show_run(*b);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OutputWindow& x = *before[i];
        OutputWindow& y = *after[i];
        EXPECT_TRUE(y.IsWindowVisible());
        EXPECT_EQ(bounds(y), bounds(x));
        EXPECT_EQ(y.get_flags(), x.get_flags());
        EXPECT_EQ(names(*b, y), names(*a.d, x));
        // Labels 0, 1 and 2 are the x, left and right axes, as the curves test shows with "TIME",
        // "prey" and "predator".
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(y.get_label(axis, false), x.get_label(axis, false));
        // Every zoom view's stack is compared, not only zv_normal. A view that was never zoomed
        // must come back empty too.
        for (int v = 0; v < zv_count; ++v)
            EXPECT_EQ(y.zoom_stack(static_cast<ZoomView>(v)),
                      x.zoom_stack(static_cast<ZoomView>(v)))
                << v;
        EXPECT_EQ(y.view_zoomscale(), x.view_zoomscale());
        EXPECT_EQ(y.get_readout().getX(), x.get_readout().getX());
        EXPECT_EQ(y.get_readout().getY(), x.get_readout().getY());
        // Only plot objects 0 and 1 are compared: their visibility and their fx and fy fields.
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(y.get_pobj(k).visible, x.get_pobj(k).visible);
            EXPECT_EQ(y.get_pobj(k).fx, x.get_pobj(k).fx);
            EXPECT_EQ(y.get_pobj(k).fy, x.get_pobj(k).fy);
        }
        // The first five characters of the original descriptor are overwritten with "saved" before
        // comparing. The rest, the window's title, must match exactly.
        EXPECT_EQ(y.GetDescriptor(), x.GetDescriptor().replace(0, 5, "saved"));
        // The drawings agree call for call.
        const std::vector<std::string> dx = drawing(x), dy = drawing(y);
        // A table draws few calls, so only graphs must exceed 100. The sizes are checked first and
        // then each line up to the shorter list, so a difference reports its index k.
        if (!x.is_table()) {
            EXPECT_GT(dx.size(), 100u);
        }
        EXPECT_EQ(dy.size(), dx.size());
        for (size_t k = 0; k < std::min(dx.size(), dy.size()); ++k) {
            EXPECT_EQ(dy[k], dx[k]) << k;
        }
    }
    // The table window was active last: it leads the list.
    ASSERT_EQ(before[0], a.table);
    EXPECT_TRUE(after[0]->is_table() && after[0]->is_lock());
    // after[1] is the dressed graph. Its custom x label is drawn, and the readout flag and a
    // non-empty normal zoom stack survived the round trip.
    EXPECT_TRUE(contains(drawn_strings(*after[1]->graph_pict()), "time (days)"));
    EXPECT_TRUE(after[1]->get_flags() & gf_readout);
    EXPECT_FALSE(after[1]->zoom_stack(zv_normal).empty());
}

TEST(GraphWindowState, ARecompileKeepsEachWindowOnItsVariablesByName) {
    Dressed a;
    // The state is taken before the recompile, so its zoom, view, labels, flags and plot objects
    // can be compared field by field afterwards.
    const GraphState before = a.graph->get_state();
    const std::vector<std::string> shown = names(*a.d, *a.graph);
    // New symbols in front move every index; the windows follow the names.
    set_text(*a.d, std::string("first = 1\rsecond = first*2\r") + kPredatorPrey);
    ASSERT_TRUE(a.d->recompile(true, true));
    ASSERT_EQ(a.d->graph_windows().size(), 2u);
    EXPECT_EQ(names(*a.d, *a.graph), shown);
    // The first variable's symbol index did change, yet names() matched above. The window was
    // remapped by name, not kept by index.
    EXPECT_NE(a.graph->get_yvars()[0].id.sym, before.yvars[0].var.sym);
    const GraphState after = a.graph->get_state();
    EXPECT_EQ(after.zoom, before.zoom);
    EXPECT_EQ(after.view, before.view);
    EXPECT_EQ(after.labels, before.labels);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.pobj, before.pobj);

    // A variable that went is dropped; the others keep their order.
    set_text(*a.d,
             "METHOD RK4\rSTOPTIME = 10\rDT = 0.1\rd/dt(hares) = 0.1*hares\rINIT hares = 1\r"
             "d/dt(predator) = -predator\rINIT predator = 5\r");
    ASSERT_TRUE(a.d->recompile(true, true));
    // The graph keeps predator on the right and the dataset after it. The table loses its hidden
    // prey and keeps only predator.
    EXPECT_EQ(names(*a.d, *a.graph), (std::vector<std::string>{"predator right", "#counts"}));
    EXPECT_EQ(names(*a.d, *a.table), (std::vector<std::string>{"predator"}));
}

TEST(GraphWindowState, EntriesReuseOpenWindowsAndMakeTheRestAtTheirBounds) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    const gfx::Rect places[3] = {gfx::Rect::FromSize(40, 60, 400, 300),
                                 gfx::Rect::FromSize(90, 110, 420, 320),
                                 gfx::Rect::FromSize(140, 160, 440, 340)};
    // The first and third windows show the same variable, so the restore cannot match windows by
    // their contents.
    const char* shown[3] = {"prey", "predator", "prey"};
    for (int i = 0; i < 3; ++i) {
        OutputWindow* w = d->new_output_window();
        w->set_yvars({var(*d, shown[i])});
        w->rebuild();
        w->Select();
        w->SetBounds(places[i]);
    }
    // The list runs from the most recently active: the third window first.
    const std::string state = State::saveModel(d->state_host());
    std::vector<OutputWindow*> ws = d->graph_windows();
    ASSERT_EQ(ws.size(), 3u);
    // ws[1] is the second window and ws[2] the first. Only the third window, at ws[0], stays open.
    ws[1]->DoClose();
    ws[2]->DoClose();
    // Flushing deletions removes the closed windows before the restore, so the restore has to make
    // two new ones.
    ui::Application::Get()->FlushDeletions();
    OutputWindow* kept = d->graph_windows().at(0);
    kept->SetBounds(gfx::Rect::FromSize(500, 300, 300, 250));
    // The kept window is moved and emptied, so the restore shows which parts it rewrites: the
    // variables, but not the bounds.
    kept->set_yvars({});
    kept->rebuild();

    // The first entry goes to the window that is still open. It keeps its new bounds and gets its
    // "prey" back. The other two entries get new windows at their saved places, places[1] and then
    // places[0].
    State::restoreModel(state, d->state_host());
    ws = d->graph_windows();
    ASSERT_EQ(ws.size(), 3u);
    EXPECT_EQ(ws[0], kept);
    EXPECT_EQ(bounds(*ws[0]), gfx::Rect::FromSize(500, 300, 300, 250));
    EXPECT_EQ(bounds(*ws[1]), places[1]);
    EXPECT_EQ(bounds(*ws[2]), places[0]);
    EXPECT_EQ(names(*d, *ws[0]), std::vector<std::string>{"prey"});
    EXPECT_EQ(names(*d, *ws[1]), std::vector<std::string>{"predator"});
    EXPECT_EQ(names(*d, *ws[2]), std::vector<std::string>{"prey"});
    // Of the new windows the first entry's is in front.
    EXPECT_TRUE(ws[1]->IsWindowVisible() && ws[2]->IsWindowVisible());
    const std::vector<ui::WindowPane*> front = ui::WindowPane::GetWindowList();
    // Gives a window's position in the front-to-back list. A window not in the list gets
    // front.size().
    auto at = [&](ui::WindowPane* w) {
        return std::find(front.begin(), front.end(), w) - front.begin();
    };
    EXPECT_LT(at(ws[1]), at(ws[2]));
}

TEST(GraphWindowState, AParameterPlotWindowComesBackOnItsParameter) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = d->new_output_window();
    // Setting a parameter as the independent variable is what makes this window a parameter plot.
    w->set_ivar(d->find_parm("a"));
    OutVar peak = var(*d, "prey");
    // The y variable is prey's maximum, not its value. names() shows it as "prey(max)".
    peak.id.kind = vc_max;
    w->set_yvars({peak});
    w->rebuild();
    w->Select();
    d->save(t.path / "pplot.tvm");
    auto* b = new TolvaneDoc(ui::Commander::GetTopCommander(), graph_hosts(), t.path / "pplot.tvm");
    ASSERT_EQ(b->graph_windows().size(), 1u);
    OutputWindow* back = b->graph_windows()[0];
    ASSERT_TRUE(back->is_pplot());
    EXPECT_EQ(back->get_ivar()->name(false), "a");
    // After reopening, the x variable is the model symbol of the parameter a.
    EXPECT_EQ(back->get_xvar(), b->get_model()->find("a"));
    EXPECT_EQ(names(*b, *back), std::vector<std::string>{"prey(max)"});
}

TEST(SelectOutput, TheWindowShowingMostOfTheResultsTakesThem) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    const VarID prey = var(*d, "prey").id, predator = var(*d, "predator").id;
    // Makes a window with the given variables. A parameter plot is made by giving it the parameter
    // a as its independent variable. The lock is set before rebuild.
    auto window = [&](std::vector<OutVar> vars, bool locked, bool pplot) {
        OutputWindow* w = d->new_output_window();
        if (pplot) w->set_ivar(d->find_parm("a"));
        w->set_yvars(vars);
        w->set_lock(locked);
        w->rebuild();
        return w;
    };

    // One unlocked time graph shows prey, another both: the second, unchanged, comes to the front.
    OutputWindow* one = window({OutVar(prey)}, false, false);
    OutputWindow* both = window({OutVar(predator), OutVar(prey)}, false, false);
    // Clearing the modified flag lets the check below show that choosing a window which already
    // shows every result changes nothing in the document.
    d->SetModified(false);
    d->select_output({prey, predator});
    // `both` shows prey and predator, as the request asks, so it is listed first and brought to
    // the front with its two variables as they were.
    EXPECT_EQ(d->graph_windows().front(), both);
    EXPECT_EQ(both->get_yvars().size(), 2u);
    EXPECT_FALSE(d->IsModified());
    EXPECT_EQ(ui::WindowPane::GetFrontWindow(), both);

    // Only the first shows the dataset's neighbour: it gains the rest.
    const int id = add_dataset(*d, "#counts");
    // Neither window shows the dataset. `both` is chosen, and the dataset is appended after its
    // existing variables. That marks the document modified, while `one` keeps its single variable.
    d->select_output({prey, VarID(~id, vc_value)});
    EXPECT_EQ(d->graph_windows().front(), both);
    EXPECT_EQ(names(*d, *both), (std::vector<std::string>{"predator", "prey", "#counts"}));
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(one->get_yvars().size(), 1u);

    // Locked windows and parameter plots are passed over: a new window.
    one->set_lock(true);
    both->set_lock(true);
    // The parameter plot shows prey. It still does not take the results.
    window({OutVar(prey)}, false, true);
    d->select_output({prey});
    // The four windows are one, both, the parameter plot and the new window, which leads the list.
    ASSERT_EQ(d->graph_windows().size(), 4u);
    OutputWindow* made = d->graph_windows().front();
    EXPECT_FALSE(made->is_lock() || made->is_pplot());
    EXPECT_EQ(names(*d, *made), std::vector<std::string>{"prey"});
    EXPECT_TRUE(made->IsWindowVisible());
}

TEST(UpdateDatasets, GraphWindowsFollowARenameAndARemoval) {
    TempFolder t;
    DocsClosed closed;
    Modals modals;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    const int id = add_dataset(*d, "#counts");
    OutputWindow* w = d->new_output_window();
    w->set_yvars({var(*d, "prey"), OutVar(VarID(~id, vc_value))});
    w->rebuild();
    ASSERT_NE(w->ContentName()->find("#counts"), std::string::npos);

    d->get_dsm().rename(id, "#tally");
    // After the rename, update_datasets(id) rewrites both the title and the left-axis label with
    // the new name.
    d->update_datasets(id);
    EXPECT_EQ(*w->ContentName(), "prey, #tally vs. TIME");
    EXPECT_EQ(w->get_label(1, false), "prey, #tally");

    // Discarding removes the dataset from the manager and from the window's variables, and the
    // title loses it too.
    d->discard_dataset(id);
    EXPECT_FALSE(d->get_dsm().exists(id));
    EXPECT_EQ(names(*d, *w), std::vector<std::string>{"prey"});
    EXPECT_EQ(*w->ContentName(), "prey vs. TIME");
}

TEST(ImportAndPlot, AnImportedSeriesIsShownInAGraph) {
    TempFolder t;
    DocsClosed closed;
    Services services;
    Modals modals;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    {
        std::ofstream f(t.path / "hares 1900.txt");
        // A CSV with a header row and four rows, read from a file whose name contains a space and
        // a dot.
        f << "year, hares\n0, 30\n1, 47.2\n2, 70.2\n3, 77.4\n";
    }
    ui::CommandStatus status;
    d->FindCommandStatus(cmd::ImportAndPlot, status);
    EXPECT_TRUE(status.enabled);

    // Cancelled in the file chooser: nothing.
    d->ObeyCommand(cmd::ImportAndPlot, nullptr);
    EXPECT_TRUE(d->graph_windows().empty());

    services.open = (t.path / "hares 1900.txt").string();
    d->ObeyCommand(cmd::ImportAndPlot, nullptr);
    // The file "hares 1900.txt" becomes the dataset "#hares1900txt": a '#' in front, with the
    // space and the dot left out.
    const int id = d->get_dsm().find("#hares1900txt");
    ASSERT_GE(id, 0);
    ASSERT_EQ(d->graph_windows().size(), 1u);
    OutputWindow* w = d->graph_windows()[0];
    EXPECT_EQ(names(*d, *w), std::vector<std::string>{"#hares1900txt"});
    EXPECT_TRUE(w->IsWindowVisible());
    EXPECT_EQ(*w->ContentName(), "#hares1900txt vs. TIME");
    ASSERT_TRUE(w->graph_pict().has_value());
    // Exactly one dataset curve is plotted.
    EXPECT_EQ(plot_datasets(*w->get_plot()), 1);

    // A model that reads the dataset runs into a window over time; the dataset stays with it.
    set_text(*d, "METHOD RK4\rSTOPTIME = 3\rDT = 0.5\rh = #hares1900txt(TIME)\r");
    // The run goes to the window that already shows the dataset. h is added after it instead of
    // replacing it.
    d->ObeyCommand(cmd::Run, nullptr);
    ASSERT_EQ(w->get_runs().size(), 1u);
    EXPECT_EQ(names(*d, *w), (std::vector<std::string>{"#hares1900txt", "h"}));
}

}  // namespace
