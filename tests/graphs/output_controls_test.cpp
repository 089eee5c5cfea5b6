// The graph window's buttons, zoom stacks, readout, plot objects, export and printing.
#include <cmath>

#include "app/dialogs/commands.h"
#include "results/numfmt.h"
#include "app/prefs/prefs.h"
#include "app/prefs/prefs_dialog.h"
#include "app/printing/print_preview.h"
#include "app/printing/printout.h"
#include "graph_fixture.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/color_swatch.h"
#include "results/graph_logic.h"
#include "graphs/bevel_button.h"
#include "graphs/readout.h"
#include "graphs/table_view.h"
#include "tests/app/dialog_fixtures.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A drawn window with one run of prey and predator, the document's changes forgotten.
struct Drawn {
    TempFolder t;
    // Declared after t, so its destructor closes every document before t is destroyed, since
    // members are destroyed in reverse order.
    DocsClosed closed;
    TolvaneDoc* d;
    OutputWindow* w;
    // Builds the document from the model text, opens one graph window, plots prey and predator
    // against the default x axis, stores run 1 and draws once. The title "Run 1" that later tests
    // expect comes from the irun passed here.
    explicit Drawn(const char* text = kPredatorPrey) {
        d = make_doc(text, t.path);
        w = d->new_output_window();
        std::vector<OutVar> vars;
        // Names the model lacks are skipped because find returns a negative index for them, so a
        // custom model text may give fewer than two y variables.
        for (const char* n : {"prey", "predator"})
            if (d->get_model()->find(n) >= 0)
                vars.emplace_back(VarID(d->get_model()->find(n), vc_value));
        w->set_yvars(vars);
        w->save_run(make_run(*d, 1), false, false);
        w->rebuild();
        draw();
        // Clears the modified flag left by the setup, so a later IsModified() result reflects only
        // what the test itself did.
        d->SetModified(false);
    }
    // ASSERT_NE in a void member returns from draw alone on failure, so callers go on running
    // after a failed draw.
    void draw() { ASSERT_NE(w->GetImage(), nullptr); }
    PlotScale scale(int axis) {
        PlotScale s;
        s.automatic = false;
        // get_scale fills in the axis's current limits, number of divisions and the automatic flag
        // (0 is x, 1 the left y axis).
        w->get_scale(axis, s);
        return s;
    }
    // The pixel of x value v on the drawn x axis, and of y value v on the left axis.
    int px(double v) {
        // Maps x over the inner pixel columns: s.min lands on r.left and s.max on r.right - 1, the
        // last column inside the right-exclusive data rectangle.
        const gfx::Rect& r = w->get_plot()->data;
        const PlotScale s = scale(0);
        return static_cast<int>(
            std::lround(AxisMapping{s.min, s.max, r.left, r.right - 1, false}.pixel(v)));
    }
    int py(double v) {
        // The y mapping runs the other way, with s.min on the bottom row (r.bottom - 1) and s.max
        // on r.top, because pixel rows grow downward.
        const gfx::Rect& r = w->get_plot()->data;
        const PlotScale s = scale(1);
        return static_cast<int>(
            std::lround(AxisMapping{s.min, s.max, r.bottom - 1, r.top, false}.pixel(v)));
    }
};

TEST(Zoom, ABandBecomesANiceScaleOrTheExactLimits) {
    Drawn g;
    const PlotScale before = g.scale(0);
    ASSERT_GT(before.ndiv, 0);
    ASSERT_TRUE(g.w->zoom_stack(OutputWindow::zv_normal).empty());
    EXPECT_FALSE(g.w->get_button(gb_zoomout)->IsEnabled());

    // The band is given as top, left, bottom, right, spanning y 8 to 2 and x 2.1 to 4.1. The +1
    // includes the pixels of the low y and high x values in the right-exclusive rectangle.
    const gfx::Rect band{g.py(8), g.px(2.1), g.py(2) + 1, g.px(4.1) + 1};
    // Without Option the band is widened to a nice scale, so the limits cover 2.1 to 4.1 and are
    // whole multiples of the step.
    ASSERT_TRUE(g.w->zoom_to(band, false));
    const PlotScale nice = g.scale(0);
    EXPECT_FALSE(nice.automatic);
    EXPECT_LE(nice.min, 2.1);
    EXPECT_GE(nice.max, 4.1);
    EXPECT_LT(nice.max - nice.min, 3.0);
    const double step = (nice.max - nice.min) / nice.ndiv;
    // std::remainder near 0 means min is a whole multiple of the step. For example, min 2, max 4.5
    // and ndiv 5 give a step of 0.5, and 2 / 0.5 leaves no remainder.
    EXPECT_NEAR(std::remainder(nice.min, step), 0, 1e-9) << "limits on whole steps";
    EXPECT_TRUE(g.d->IsModified());
    EXPECT_EQ(g.w->zoom_stack(OutputWindow::zv_normal).size(), 1u);
    EXPECT_TRUE(g.w->get_button(gb_zoomout)->IsEnabled());

    // Zoom out goes back to the automatic view.
    g.w->press_graph_button(gb_zoomout, 0);
    EXPECT_TRUE(g.scale(0).automatic);
    EXPECT_EQ(g.scale(0).max, before.max);
    EXPECT_FALSE(g.w->get_button(gb_zoomout)->IsEnabled());

    // With Option the limits are the band's own, with the old number of divisions.
    g.draw();
    const gfx::Rect& r = g.w->get_plot()->data;
    const PlotScale s0 = g.scale(0);
    // Built from the scale before the exact zoom, so it gives the data values at the band's first
    // column and its last column (right - 1).
    const AxisMapping m{s0.min, s0.max, r.left, r.right - 1, false};
    const gfx::Rect band2{g.py(8), g.px(2.1), g.py(2) + 1, g.px(4.1) + 1};
    // With Option the new limits are those values exactly, not rounded, and the division count
    // stays that of the old scale.
    ASSERT_TRUE(g.w->zoom_to(band2, true));
    const PlotScale exact = g.scale(0);
    EXPECT_DOUBLE_EQ(exact.min, m.value(band2.left));
    EXPECT_DOUBLE_EQ(exact.max, m.value(band2.right - 1));
    EXPECT_EQ(exact.ndiv, s0.ndiv);
}

TEST(Zoom, ABandUnderTwoPixelsDoesNothing) {
    Drawn g;
    // One rectangle is a single pixel high and the other a single pixel wide. Both are refused,
    // push nothing onto the zoom stack and leave the document unmodified.
    EXPECT_FALSE(g.w->zoom_to(gfx::Rect{100, 100, 101, 200}, false));
    EXPECT_FALSE(g.w->zoom_to(gfx::Rect{100, 100, 200, 101}, false));
    EXPECT_TRUE(g.w->zoom_stack(OutputWindow::zv_normal).empty());
    EXPECT_TRUE(g.scale(0).automatic);
    EXPECT_FALSE(g.d->IsModified());
}

TEST(Zoom, EachViewComesBackWithItsZoom) {
    Drawn g;
    // Switching to the spectrum leaves one entry on the normal view's stack even though nothing
    // was zoomed, and gives the spectrum view its own empty stack.
    g.w->press_graph_button(gb_fft, 0);
    EXPECT_TRUE(g.w->is_fft());
    EXPECT_EQ(g.w->current_view(), OutputWindow::zv_fft);
    EXPECT_EQ(g.w->zoom_stack(OutputWindow::zv_normal).size(), 1u);
    EXPECT_TRUE(g.w->zoom_stack(OutputWindow::zv_fft).empty());
    EXPECT_EQ(*g.w->ContentName(), "Run 1: prey, predator vs. FREQ");
    g.draw();
    const PlotScale spectrum = g.scale(0);
    ASSERT_GT(spectrum.ndiv, 0);
    const gfx::Rect& r = g.w->get_plot()->data;
    // An exact zoom on a strip from 10 to 60 pixels in from the left edge and 10 pixels in from
    // the top and bottom, so the spectrum's x scale changes.
    ASSERT_TRUE(g.w->zoom_to(gfx::Rect{r.top + 10, r.left + 10, r.bottom - 10, r.left + 60}, true));
    const PlotScale zoomed = g.scale(0);

    // Toggling back and forth shows each view restored from its own stack: the normal view is
    // still automatic and the spectrum keeps its zoom.
    g.w->press_graph_button(gb_fft, 0);
    EXPECT_FALSE(g.w->is_fft());
    EXPECT_TRUE(g.scale(0).automatic) << "the normal view comes back as it was";
    g.w->press_graph_button(gb_fft, 0);
    EXPECT_EQ(g.scale(0), zoomed) << "the spectrum comes back zoomed";
    EXPECT_TRUE(g.w->get_button(gb_zoomout)->IsEnabled());
}

TEST(GraphButtons, ActAndMarkTheDocumentModified) {
    Drawn g;
    OutputWindow& w = *g.w;
    // The bar: push buttons at both ends of their places, the others toggles, 2 pixels apart.
    EXPECT_EQ(w.get_button(gb_run)->GetFrame().left, 2);
    EXPECT_EQ(w.get_button(gb_lock)->GetFrame().left, w.get_button(gb_run)->GetFrame().right + 2);
    EXPECT_EQ(w.get_button(gb_run)->GetIcon(), kSmallIconBase + gb_run);
    // No trigger button is made because the model has no trigger variable. The graph area starts
    // at 16, below the small-button bar.
    EXPECT_EQ(w.get_button(gb_trigger), nullptr) << "no trigger variable in the model";
    EXPECT_EQ(w.graph_area().top, 16);

    // A plain press turns markers on and keeps lines. Option-press then turns lines off, giving
    // markers only, and the button still reads as on.
    w.press_graph_button(gb_markers, 0);
    EXPECT_TRUE(w.get_flags() & gf_markers);
    EXPECT_TRUE(w.get_flags() & gf_lines);
    w.press_graph_button(gb_markers, ui::mod::Option);
    EXPECT_FALSE(w.get_flags() & gf_lines);
    EXPECT_TRUE(w.get_flags() & gf_markers);
    EXPECT_EQ(w.get_button(gb_markers)->GetValue(), 1);
    EXPECT_TRUE(g.d->IsModified());

    // Only a change is checked, because the grid's starting state depends on the graph flags in
    // effect.
    const unsigned grid = w.get_flags() & gf_grid;
    w.press_graph_button(gb_grid, 0);
    EXPECT_NE(w.get_flags() & gf_grid, grid);

    w.press_graph_button(gb_legend, 0);
    EXPECT_TRUE(w.get_pobj(OutputWindow::po_legend).visible);
    EXPECT_EQ(w.get_button(gb_legend)->GetValue(), 1);

    // In table view the graph-only buttons such as grid are hidden while the FFT button stays. The
    // table shows 2 columns for the two plotted variables here.
    w.press_graph_button(gb_table, 0);
    EXPECT_TRUE(w.is_table());
    EXPECT_TRUE(w.get_table()->IsShownSelf());
    EXPECT_FALSE(w.get_button(gb_grid)->IsShownSelf()) << "the graph's own buttons hide";
    EXPECT_TRUE(w.get_button(gb_fft)->IsShownSelf());
    EXPECT_EQ(w.get_table()->columns(), 2);
    w.press_graph_button(gb_table, 0);
    EXPECT_FALSE(w.is_table());
    EXPECT_FALSE(w.get_table()->IsShownSelf());

    // Locking the window disables the run button.
    w.press_graph_button(gb_lock, 0);
    EXPECT_TRUE(w.is_lock());
    EXPECT_FALSE(w.get_button(gb_run)->IsEnabled());
    w.press_graph_button(gb_overlay, 0);
    EXPECT_TRUE(w.is_overlay());
}

TEST(GraphButtons, FollowTheButtonPreferences) {
    Drawn g;
    OutputWindow& w = *g.w;
    // Prefs is copied and restored by hand at the end. Only EXPECTs come between the two, so the
    // restore is always reached.
    const PREFS saved = Prefs;
    // Setting this bit switches the bar to large icons, 20 pixels high. hidden_buttons holds one
    // bit per button index, so this removes only the zoom-out button.
    Prefs.graph |= 0x400;
    Prefs.hidden_buttons = 1 << gb_zoomout;
    // Passing true rebuilds the bar from the current preferences, which moves the top of the graph
    // area to 20.
    w.update_graph_buttons(true);
    EXPECT_EQ(w.get_button(gb_run)->GetIcon(), kLargeIconBase + gb_run);
    EXPECT_EQ(w.get_button(gb_run)->GetFrame().height(), 20);
    EXPECT_EQ(w.graph_area().top, 20);
    EXPECT_EQ(w.get_button(gb_zoomout), nullptr);
    // Zooming with the mouse still works without the button.
    g.draw();
    const gfx::Rect& r = w.get_plot()->data;
    EXPECT_TRUE(w.zoom_to(gfx::Rect{r.top + 20, r.left + 20, r.top + 120, r.left + 200}, false));
    Prefs = saved;
    // The rebuilt bar has zoom-out again, and it is enabled because the zoom above left an entry
    // on the stack.
    w.update_graph_buttons(true);
    EXPECT_EQ(w.get_button(gb_run)->GetIcon(), kSmallIconBase + gb_run);
    EXPECT_TRUE(w.get_button(gb_zoomout)->IsEnabled());
}

// OK in the preferences dialog brings an open graph window up to date.
TEST(GraphButtons, FollowThePreferencesDialog) {
    Drawn g;
    OutputWindow& w = *g.w;
    // Restores the preferences when the test ends. The two bits are cleared so the dialog starts
    // from small buttons and filled dataset markers.
    tolvane::testing::PrefsRestore restore;
    Prefs.graph &= ~(0x400 | 0x40);
    Prefs.hidden_buttons = 0;
    DatasetManager& dsm = g.d->get_dsm();
    // A 3×2 matrix imported with column 0 as x and column 1 as y. The dataset is then named in the
    // y list as ~ds.
    matrix<float> points(3, 2);
    const int ds = dsm.add("measured");
    dsm.import1D(ds, points, 0, 1);
    w.set_yvars({OutVar(VarID(~ds, vc_value))});
    w.rebuild();
    g.draw();
    ASSERT_GE(w.get_plot()->curves[0].style.marker, 0);
    struct Colour : ui::ColorDialogs {
        // Answers every colour dialog with the same colour, which the window's background colour
        // is compared against below.
        std::optional<gfx::RGBColor> AskColor(const std::string&, const gfx::RGBColor&) override {
            return gfx::RGBColor{0x4242, 0x8484, 0xC6C6};
        }
        Colour() { ui::ColorDialogs::Set(this); }
        ~Colour() override { ui::ColorDialogs::Set(nullptr); }
    } colour;
    // Opens the preferences on tab (1-based), lets `set` change its panel and closes with OK.
    auto prefs = [](int16_t tab, const std::function<void(ui::View&)>& set) {
        // Modals answers OK by default once `during` has switched tabs and set the controls. It is
        // destroyed when the lambda returns, which clears the modal hook.
        Modals modals;
        modals.during = [&](ui::WindowPane& d) {
            auto& p = dynamic_cast<PrefsDialog&>(d);
            p.tabs()->SimulateHotSpotClick(tab);
            set(*p.shown_panel());
        };
        EXPECT_TRUE(PrefsDialog::Run(nullptr));
    };
    auto control = [](ui::View& p, ui::PaneIDT id) { return p.FindPane<ui::Control>(id); };
    // The check boxes for the buttons are numbered from check_first_button by button index, so
    // this is zoom-out's box.
    const ui::PaneIDT zoomout_box = GraphButtonPrefs::check_first_button + ui::PaneIDT{gb_zoomout};

    // The large button style and the zoom-out button hidden: the bar is made anew.
    prefs(4, [&](ui::View& p) {
        control(p, GraphButtonPrefs::radio_large)->SetValue(1);
        control(p, zoomout_box)->SetValue(0);
    });
    EXPECT_EQ(w.get_button(gb_run)->GetIcon(), kLargeIconBase + gb_run);
    EXPECT_EQ(w.graph_area().top, 20);
    EXPECT_EQ(w.get_button(gb_zoomout), nullptr);
    // The hidden buttons alone: the bar follows in the same style.
    prefs(4, [&](ui::View& p) { control(p, zoomout_box)->SetValue(1); });
    ASSERT_NE(w.get_button(gb_zoomout), nullptr);
    EXPECT_EQ(w.get_button(gb_zoomout)->GetIcon(), kLargeIconBase + gb_zoomout);
    // Datasets as hollow markers (bit 0x40, check box 9) and a new graph colour: drawn again.
    prefs(3, [&](ui::View& p) {
        control(p, 9)->SetValue(1);
        // Clicking the swatch asks the colour stub, so the graph colour becomes the stub's colour
        // once the dialog is confirmed.
        p.FindPane<ui::ColorSwatch>(GraphWindowPrefs::swatch_graph)->SimulateHotSpotClick(0);
    });
    EXPECT_EQ(w.GetBackColor(), (gfx::RGBColor{0x4242, 0x8484, 0xC6C6}));
    g.draw();
    EXPECT_EQ(w.get_plot()->curves[0].style.marker, -5) << "hollow markers";
}

TEST(GraphButtons, ThePhasePlaneShowsNullclinesAsDots) {
    Drawn g;
    OutputWindow& w = *g.w;
    const int prey = g.d->get_model()->find("prey"), predator = g.d->get_model()->find("predator");
    w.set_xvar(prey);
    w.set_yvars({OutVar(VarID(predator, vc_value))});
    w.rebuild();
    g.draw();
    // Nullclines need both axes to be state variables with INIT values, as prey and predator are.
    ASSERT_TRUE(w.get_button(gb_nullclines)->IsEnabled())
        << "two state variables with initial values";
    w.press_graph_button(gb_nullclines, 0);
    // The trigger button is either absent or disabled while nullclines are shown.
    EXPECT_FALSE(w.get_button(gb_trigger) != nullptr && w.get_button(gb_trigger)->IsEnabled());
    g.draw();
    const PlotObj& p = *w.get_plot();
    ASSERT_EQ(p.curves.size(), 3u);
    // The two nullclines follow the run's curve, named with [x] and [y] and dotted (a negative
    // dash) with marker 2. Pressing again removes them, leaving one curve.
    EXPECT_EQ(p.curves[0].name, "predator:1");
    EXPECT_EQ(p.curves[1].name, "predator[x]:1");
    EXPECT_EQ(p.curves[2].name, "predator[y]:1");
    EXPECT_LT(p.curves[1].style.dash, 0) << "nullclines are dots";
    EXPECT_EQ(p.curves[1].style.marker, 2);
    EXPECT_EQ(*w.ContentName(), "Run 1: predator vs. prey");
    w.press_graph_button(gb_nullclines, 0);
    g.draw();
    EXPECT_EQ(w.get_plot()->curves.size(), 1u);
}

TEST(GraphButtons, VariableButtonsShowHideAndMoveTheirVariable) {
    Drawn g;
    OutputWindow& w = *g.w;
    ASSERT_EQ(w.get_var_buttons().size(), 2u);
    BevelButton* prey = w.get_var_buttons()[0];
    // Variable buttons sit 2 pixels above the window's bottom edge, and the graph area ends at
    // their top.
    EXPECT_EQ(prey->GetFrame().bottom, w.GetFrame().height() - 2);
    EXPECT_EQ(w.graph_area().bottom, prey->GetFrame().top);

    // Shift on a visible variable: it moves to the right axis and stays visible.
    prey->Click(ui::mod::Shift);
    EXPECT_TRUE(w.get_yvars()[0].visible);
    EXPECT_TRUE(w.get_yvars()[0].right);
    EXPECT_EQ(prey->GetValue(), 1);
    g.draw();
    EXPECT_EQ(w.get_plot()->ry.label, "prey");

    // Plain clicks toggle visibility, and a hidden variable leaves the window title.
    prey->Click(0);
    EXPECT_FALSE(w.get_yvars()[0].visible);
    EXPECT_EQ(*w.ContentName(), "Run 1: predator vs. TIME");
    prey->Click(0);
    EXPECT_TRUE(w.get_yvars()[0].visible);

    // Removing the buttons lets the graph area reach the window's bottom edge.
    w.ObeyCommand(cmd::VariableButtons, nullptr);
    EXPECT_TRUE(w.get_var_buttons().empty());
    EXPECT_EQ(w.graph_area().bottom, w.GetFrame().height());
}

TEST(PlotObjects, ALegendDraggedAwayKeepsAPixelInside) {
    Drawn g;
    OutputWindow& w = *g.w;
    w.toggle_pobj(OutputWindow::po_legend);
    g.draw();
    const gfx::Rect first = w.get_pobj(OutputWindow::po_legend).rect;
    ASSERT_FALSE(first.empty());
    // A drag far outside is clamped so the legend's top-left corner sits on the last pixel of the
    // window inset by 4, which keeps one pixel of it visible. Its size is unchanged.
    w.move_pobj(OutputWindow::po_legend, gfx::Point{5000, 5000});
    g.draw();
    const gfx::Rect r = w.get_pobj(OutputWindow::po_legend).rect;
    const gfx::Rect in = w.GetLocalFrame().inset(4, 4);
    EXPECT_EQ(r.left, in.right - 1);
    EXPECT_EQ(r.top, in.bottom - 1);
    EXPECT_EQ(r.width(), first.width());
    EXPECT_TRUE(g.d->IsModified());
    // The zoom region leaves the plot objects out.
    w.move_pobj(OutputWindow::po_legend, gfx::Point{-5000 + 200, -5000 + 200});
    g.draw();
    const gfx::Rect moved = w.get_pobj(OutputWindow::po_legend).rect;
    // A point just inside the legend is outside the zoom region, so plot objects are left out of
    // zooming.
    EXPECT_FALSE(w.get_zoom_rgn().contains(gfx::Point{moved.left + 1, moved.top + 1}));
}

TEST(Readout, MapsPixelsToValuesAndBack) {
    Drawn g;
    OutputWindow& w = *g.w;
    w.press_graph_button(gb_readout, 0);
    g.draw();
    Readout& r = w.get_readout();
    const gfx::Rect d = w.get_plot()->data;
    const PlotScale xs = g.scale(0), ys = g.scale(1);
    const Readout::AxisMap& mx = r.axis_map(0);
    // Each axis map is linear: value = slope × pixel + offset. The x ends match left → min and
    // right − 1 → max, and the y ends are reversed.
    EXPECT_NEAR(mx.slope * d.left + mx.offset, xs.min, 1e-12);
    EXPECT_NEAR(mx.slope * (d.right - 1) + mx.offset, xs.max, 1e-12);
    const Readout::AxisMap& my = r.axis_map(1);
    EXPECT_NEAR(my.slope * d.top + my.offset, ys.max, 1e-12);
    EXPECT_NEAR(my.slope * (d.bottom - 1) + my.offset, ys.min, 1e-12);

    const gfx::Point pt{g.px(5), g.py(4)};
    r.moveTo(pt);
    // The tolerance is one pixel's worth of data. For example, a span of 10 over 401 pixel columns
    // allows an error of 0.025.
    EXPECT_NEAR(r.getX(), 5, (xs.max - xs.min) / (d.width() - 1));
    EXPECT_NEAR(r.getY(), 4, (ys.max - ys.min) / (d.height() - 1));
    gfx::Point back;
    // calc_pt maps the stored values back to the same pixel that moveTo was given.
    ASSERT_TRUE(r.calc_pt(back));
    EXPECT_EQ(back, pt);
    EXPECT_EQ(r.field(0).label, "TIME = ");
    EXPECT_EQ(r.field(2).label, "prey = ");
    // Field 0 shows x formatted by fmtdec with 4 as its second argument, minus a leading space.
    // Field 1 is empty outside the spectrum view, and field 2 is the left y axis.
    EXPECT_EQ(r.field(0).value, fmtdec(r.getX(), 4).substr(fmtdec(r.getX(), 4)[0] == ' ' ? 1 : 0));
    EXPECT_TRUE(r.field(1).label.empty());

    // Zooming keeps the position in data units: the cross-hair goes to the new pixel.
    const float x = r.getX(), y = r.getY();
    // The readout keeps its data values through a zoom, so only its pixel is recomputed, now from
    // the zoomed scale.
    ASSERT_TRUE(w.zoom_to(gfx::Rect{g.py(8), g.px(3), g.py(1), g.px(7)}, false));
    g.draw();
    EXPECT_EQ(r.getX(), x);
    EXPECT_EQ(r.getY(), y);
    ASSERT_TRUE(r.calc_pt(back));
    EXPECT_EQ(back.h, g.px(x));
}

TEST(Readout, ReadsFrequencyPeriodTheRightAxisAndUnknowns) {
    {
        // Before any data the axes have no divisions: the values are unknown.
        TempFolder t;
        // This inner scope closes its document and drops its folder before the Drawn below is
        // built.
        DocsClosed closed;
        TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
        OutputWindow* w = d->new_output_window();
        w->set_yvars({OutVar(VarID(d->get_model()->find("prey"), vc_value))});
        w->rebuild();
        w->press_graph_button(gb_readout, 0);
        ASSERT_NE(w->GetImage(), nullptr);
        // No run has been saved, so the axes have no divisions and every value reads "?".
        w->get_readout().update_values();
        EXPECT_EQ(w->get_readout().field(0).value, "?");
        EXPECT_EQ(w->get_readout().field(2).value, "?");
    }
    Drawn g;
    OutputWindow& w = *g.w;
    w.press_graph_button(gb_readout, 0);
    w.press_graph_button(gb_fft, 0);
    g.draw();
    Readout& r = w.get_readout();
    // In the spectrum view x is a frequency and field 1 shows its period: 1 / 0.25 = 4.
    r.setXY(0.25f, 1);
    r.update_values();
    g.draw();
    EXPECT_EQ(r.field(0).label, "Freq = ");
    EXPECT_EQ(r.field(1).label, "Period = ");
    EXPECT_EQ(r.field(0).value, "0.25");
    EXPECT_EQ(r.field(1).value, "4");
    w.press_graph_button(gb_fft, 0);

    // Only right-axis variables: y is read on the right axis, field 2 stays empty.
    OutVar right = w.get_yvars()[1];
    right.right = true;
    w.set_yvars({right});
    w.rebuild();
    g.draw();
    EXPECT_EQ(r.y_axis(), 2);
    EXPECT_TRUE(r.field(2).label.empty());
    EXPECT_EQ(r.field(3).label, "predator = ");
    // With TIME on x there is no pair of initial values to set.
    EXPECT_FALSE(r.setInitParm(false)) << "TIME has no initial value to set";
}

TEST(Readout, TheCrossHairIsDrawnInXorInsideTheZoomRegion) {
    Drawn g;
    OutputWindow& w = *g.w;
    // The legend is shown first, so the zoom region used as the clip has the legend cut out of it.
    w.press_graph_button(gb_legend, 0);
    g.draw();
    gfx::Recorder rec(w.GetLocalFrame());
    w.get_readout().draw_cursor(rec, gfx::Point{200, 150});
    bool xor_pen = false, circle = false, clipped = false;
    for (const gfx::Picture::Item& it : rec.picture().items()) {
        // Drawing in XOR lets the same cursor be drawn a second time to erase itself.
        if (it.op == gfx::Picture::Op::Pen && it.pen.mode == gfx::mode::patXor) xor_pen = true;
        // The circle spans 5 pixels on each side of h = 200, v = 150 plus the centre pixel, 11
        // pixels in all, given as top, left, bottom, right.
        if (it.op == gfx::Picture::Op::FrameOval && it.r == gfx::Rect{145, 195, 156, 206})
            circle = true;
        if (it.op == gfx::Picture::Op::Clip && it.clip.same_pixels(w.get_zoom_rgn()))
            clipped = true;
    }
    EXPECT_TRUE(xor_pen);
    EXPECT_TRUE(circle);
    EXPECT_TRUE(clipped);
}

TEST(Readout, SetsInitialValuesOfTwoStateVariables) {
    Drawn g;
    OutputWindow& w = *g.w;
    const int prey = g.d->get_model()->find("prey"), predator = g.d->get_model()->find("predator");
    w.set_xvar(prey);
    w.set_yvars({OutVar(VarID(predator, vc_value))});
    w.rebuild();
    g.draw();
    Readout& r = w.get_readout();
    // Passing false only asks whether initial values can be set here, and true writes the
    // readout's x and y into the two INIT parameters.
    ASSERT_TRUE(r.setInitParm(false));
    EXPECT_TRUE(w.get_button(gb_initcond)->IsEnabled());
    r.setXY(3, 2);
    ASSERT_TRUE(r.setInitParm(true));
    EXPECT_FLOAT_EQ(static_cast<float>(g.d->find_parm(prey)->value()), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(g.d->find_parm(predator)->value()), 2);
    // A locked window refuses, and its initial-conditions button is disabled.
    w.set_lock(true);
    EXPECT_FALSE(r.setInitParm(false)) << "not in a locked window";
    EXPECT_FALSE(w.get_button(gb_initcond)->IsEnabled());
}

TEST(GraphExport, PictureFilesClipboardDragsAndPrinting) {
    Drawn g;
    Services s;
    OutputWindow& w = *g.w;
    std::optional<gfx::Picture> pict = w.graph_pict();
    ASSERT_TRUE(pict);
    EXPECT_TRUE(contains(drawn_strings(*pict), "TIME"));

    s.path = (g.t.path / "plot").string();
    // The answered path has no extension, so the chosen format's extension is added: plot.pict for
    // entry 0 and plot.png for entry 1. The proposed name is built from the document's name.
    w.ObeyCommand(cmd::SaveWindowAs, nullptr);
    EXPECT_EQ(s.proposed, "m Graph");
    EXPECT_EQ(s.formats, (std::vector<std::string>{"Picture (*.pict)", "PNG image (*.png)"}));
    const std::string bytes = slurp(g.t.path / "plot.pict");
    ASSERT_GT(bytes.size(), 512u);
    // The PICT file begins with a 512-byte header of zeros, and decoding it gives a picture that
    // describes the same as the drawn one.
    EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\0'));
    std::optional<gfx::Picture> back = gfx::DecodePictureFile(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Describe(), pict->Describe());

    s.format = 1;
    w.ObeyCommand(cmd::SaveWindowAs, nullptr);
    // Bytes 1 to 3 of a PNG file are the letters of its signature.
    EXPECT_EQ(slurp(g.t.path / "plot.png").substr(1, 3), "PNG");

    w.ObeyCommand(cmd::Copy, nullptr);
    ASSERT_TRUE(s.picture);
    EXPECT_EQ(s.picture->Describe(), pict->Describe());

    // Dragging offers the picture flavour, and asking for text throws.
    ui::DragData drag = w.sendDragData(ui::DragFlavor::Picture);
    ASSERT_TRUE(drag.picture);
    EXPECT_THROW(w.sendDragData(ui::DragFlavor::Text), std::exception);

    ui::CommandStatus st;
    w.FindCommandStatus(cmd::Print, st);
    EXPECT_TRUE(st.enabled);
    EXPECT_EQ(st.name, "Print Graph\xC9");
    w.ObeyCommand(cmd::Print, nullptr);
    // The graph prints on one page, asked for and drawn once through the recording Print.
    EXPECT_EQ(s.pages_asked, 1);
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_TRUE(contains(drawn_strings(s.pages[0]), "TIME"));
}

// A graph saved under a name that ends in one of the formats' extensions is written in that format,
// whatever the type menu says; another name in the menu's format.
TEST(GraphExport, ANameTypedWithAFormatsExtensionIsWrittenInThatFormat) {
    constexpr int pict = 0, png = 1;  // the type menu's entries
    // typed is the name answered in the save dialog, chosen is the menu entry, written is the file
    // expected and isPng says which format it must hold.
    const struct Row {
        const char* typed;
        int chosen;
        const char* written;
        bool isPng;
    } rows[] = {
        {"g.png", pict, "g.png", true},   {"g.PNG", pict, "g.PNG", true},
        {"g.pict", png, "g.pict", false}, {"g.img", png, "g.img", true},
        {"g", png, "g.png", true},
    };
    Drawn g;
    Services s;
    for (const Row& r : rows) {
        s.path = (g.t.path / r.typed).string();
        s.format = r.chosen;
        // Removing the expected file first keeps a file from an earlier row from passing this row.
        std::filesystem::remove(g.t.path / r.written);
        g.w->ObeyCommand(cmd::SaveWindowAs, nullptr);
        const std::string bytes = slurp(g.t.path / r.written);
        const std::string name = std::string(r.typed) + ", menu entry " + std::to_string(r.chosen);
        // Each row is checked both ways: the PNG signature and whether the bytes decode as a
        // picture.
        EXPECT_EQ(bytes.size() > 4 && bytes.substr(1, 3) == "PNG", r.isPng) << name;
        EXPECT_EQ(gfx::DecodePictureFile(bytes).has_value(), !r.isPng) << name;
    }
}

TEST(GraphExport, PrintingAndThePreviewUseTheSharedSessionAndTheMargins) {
    Drawn g;
    Services s;
    const PREFS saved = Prefs;
    // Clearing the stored settings means the print session starts without a saved page format.
    Prefs.print_settings.reset();
    // Margins are in inches because print_cm is false. At the stub's 72 dpi this gives left 72,
    // top 72, right 72 + 6.5 × 72 = 540 and bottom 72 + 4 × 72 = 360.
    Prefs.print_left = 1, Prefs.print_top = 1, Prefs.print_width = 6.5f, Prefs.print_height = 4;
    Prefs.print_cm = false;
    OutputWindow& w = *g.w;
    ui::CommandStatus st;
    w.FindCommandStatus(cmd::PrintPreview, st);
    EXPECT_TRUE(st.enabled);

    // The page is drawn inside the margins: at 72 dpi, (72, 72) to (540, 360).
    w.ObeyCommand(cmd::Print, nullptr);
    ASSERT_EQ(s.pages.size(), 1u);
    int strings_drawn = 0;
    for (const gfx::Picture::Item& it : s.pages[0].items()) {
        if (it.op != gfx::Picture::Op::DrawString || it.s.empty()) continue;
        ++strings_drawn;
        // Every non-empty string must be anchored inside that printable rectangle.
        EXPECT_TRUE(it.p.h >= 72 && it.p.h <= 540 && it.p.v >= 72 && it.p.v <= 360) << it.s;
    }
    EXPECT_GT(strings_drawn, 3);
    // The session closed and kept its page format.
    EXPECT_EQ(PrinterContext::open_contexts(), 0);
    EXPECT_TRUE(Prefs.print_settings.has_value());

    std::string page;
    std::vector<std::string> strings;
    Modals m;
    // The preview is closed with its close button after `during` has read its page label, its
    // drawn strings and its print rectangle.
    m.answers = {PrintPreview::button_close};
    m.during = [&](ui::WindowPane& win) {
        auto& p = dynamic_cast<PrintPreview&>(win);
        page = p.FindPaneByID(PrintPreview::text_page)->GetDescriptor();
        strings = drawn_strings(p.FindPane<PreviewPane>(PrintPreview::pane_preview)->GetPicture());
        // The preview uses the same margins as printing, given as top, left, bottom, right.
        EXPECT_EQ(p.printout()->printRect(), (gfx::Rect{72, 72, 360, 540}));
    };
    w.ObeyCommand(cmd::PrintPreview, nullptr);
    EXPECT_EQ(page, "Page 1 of 1");
    EXPECT_TRUE(contains(strings, "TIME"));
    Prefs = saved;
}

}  // namespace
