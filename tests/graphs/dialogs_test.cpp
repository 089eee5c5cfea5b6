// The choose-variables and axis dialogs, driven through the modal hook; and every modal window over
// the equations, notes, graph, table and sliders windows giving the target and the keyboard back.
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include "app/about_box.h"
#include "app/dialogs/commands.h"
#include "app/dialogs/errors.h"
#include "app/prefs/prefs_dialog.h"
#include "app/printing/margins.h"
#include "app/printing/print_preview.h"
#include "results/numfmt.h"
#include "graph_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "graphs/axis_settings.h"
#include "graphs/choose_data.h"
#include "graphs/table_view.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct Window {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d;
    OutputWindow* w;
    Window() {
        d = make_doc(kPredatorPrey, t.path);
        w = d->new_output_window();
        w->set_yvars(
            {OutVar(VarID(sym("prey"), vc_value)), OutVar(VarID(sym("predator"), vc_value))});
        w->save_run(make_run(*d, 1), false, false);
        w->rebuild();
        d->SetModified(false);
    }
    int sym(const char* n) const { return d->get_model()->find(n); }
};

void type(ui::Pane* field, const std::string& text) { field->SetDescriptor(text); }

void click(ui::View& v, ui::PaneIDT id) {
    auto* c = dynamic_cast<ui::Control*>(v.FindPaneByID(id));
    ASSERT_NE(c, nullptr) << "pane " << id;
    c->SimulateHotSpotClick(10);
}

void set_box(ui::View& v, ui::PaneIDT id, bool on) {
    auto* c = dynamic_cast<ui::Control*>(v.FindPaneByID(id));
    ASSERT_NE(c, nullptr) << "pane " << id;
    c->SetValue(on ? 1 : 0);
}

TEST(AxisDialog, RefusesBadScalesWithTheirMessages) {
    Window g;
    Modals modals;
    std::string xmin_shown, xmax_shown, divisions_shown;
    bool fields_off_while_auto = false;
    modals.during = [&](ui::WindowPane& win) {
        auto* dlg = dynamic_cast<AxisSettings*>(&win);
        if (dlg == nullptr) return;
        auto* p = dynamic_cast<AxisScales*>(win.FindPaneByID(kAxisScalesLayout));
        ASSERT_NE(p, nullptr);
        ui::Pane* xmin = p->FindPaneByID(AxisScales::pane(0, 1));
        ui::Pane* xmax = p->FindPaneByID(AxisScales::pane(0, 2));
        ui::Pane* xdiv = p->FindPaneByID(AxisScales::pane(0, 3));
        fields_off_while_auto = !xmin->IsEnabled();
        // Unchecking automatic shows the scale in use, ready for editing.
        set_box(*p, AxisScales::pane(0, 4), false);
        xmin_shown = xmin->GetDescriptor();
        xmax_shown = xmax->GetDescriptor();
        divisions_shown = xdiv->GetDescriptor();
        EXPECT_TRUE(xmin->IsEnabled());
        struct Case {
            bool log;
            const char *lo, *hi, *div;
        } cases[] = {
            {true, "0", "10", "5"},  {true, "1", "-1", "5"},  {false, "5", "1", "5"},
            {false, "1", "5", "25"}, {false, "1", "5", "21"}, {false, "1", "5", "0"},
        };
        for (const Case& c : cases) {
            set_box(*p, AxisScales::pane(0, 5), c.log);
            type(xmin, c.lo);
            type(xmax, c.hi);
            type(xdiv, c.div);
            click(win, msg::OK);
            ASSERT_FALSE(win.IsClosing()) << c.div;
        }
        set_box(*p, AxisScales::pane(0, 5), false);
        type(xdiv, "4");
        click(win, msg::OK);
        EXPECT_TRUE(win.IsClosing());
    };
    modals.answers = {msg::OK, msg::OK, msg::OK, msg::OK, msg::OK, msg::OK, 0};
    AxisSettings::panel = AxisSettings::scales_panel;
    g.w->ObeyCommand(cmd::AxisSettings, nullptr);

    EXPECT_TRUE(fields_off_while_auto);
    EXPECT_EQ(xmin_shown, "0");
    EXPECT_EQ(xmax_shown, "10");
    EXPECT_FALSE(divisions_shown.empty());
    ASSERT_EQ(modals.texts.size(), 7u);
    EXPECT_EQ(modals.texts[1], "Minimum must be greater than zero");
    EXPECT_EQ(modals.texts[2], "Maximum must be greater than zero");
    EXPECT_EQ(modals.texts[3], "Maximum must be greater than minimum");
    EXPECT_EQ(modals.texts[4], "Number of divisions must be between 1 and 20");
    EXPECT_EQ(modals.texts[5], "Number of divisions must be between 1 and 20");
    EXPECT_EQ(modals.texts[6], "Number of divisions must be between 1 and 20");
    PlotScale s;
    s.automatic = false;
    g.w->get_scale(0, s);
    EXPECT_FALSE(s.automatic);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 5);
    EXPECT_EQ(s.ndiv, 4);
    EXPECT_TRUE(g.d->IsModified());
}

TEST(AxisDialog, LabelsStartFromTheirDefault) {
    Window g;
    Modals modals;
    std::string shown;
    bool disabled = false;
    modals.during = [&](ui::WindowPane& win) {
        auto* p = dynamic_cast<AxisLabels*>(win.FindPaneByID(kAxisLabelsLayout));
        ASSERT_NE(p, nullptr) << "the dialog opens on the labels panel";
        ui::Pane* x = p->FindPaneByID(AxisLabels::pane(0, 1));
        disabled = !x->IsEnabled();
        set_box(*p, AxisLabels::pane(0, 2), false);
        shown = x->GetDescriptor();
        EXPECT_TRUE(x->IsEnabled());
        type(x, "Time (days)");
    };
    AxisSettings::panel = AxisSettings::labels_panel;
    g.w->ObeyCommand(cmd::AxisSettings, nullptr);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(shown, "TIME");
    EXPECT_EQ(g.w->get_label(0, false), "Time (days)");
    EXPECT_EQ(g.w->get_plot()->x.label, "Time (days)");
    EXPECT_EQ(AxisSettings::panel, AxisSettings::labels_panel)
        << "the panel last shown is remembered";
}

// Where every pane of the axis dialog stands with each of its panels shown, so that rearranging
// the code that builds it moves none of them; the layout passes the checks of any good layout too.
const std::vector<tolvane::testing::PaneFrame> kAxisScalesFrames = {
    {0, 0, 0, 600, 268},     {50, 20, 16, 560, 190},  {900, 490, 226, 90, 28},
    {901, 390, 226, 90, 28}, {136, 20, 42, 560, 150}, {0, 130, 52, 100, 18},
    {0, 240, 52, 100, 18},   {0, 350, 52, 60, 18},    {0, 30, 78, 90, 20},
    {1, 130, 74, 100, 26},   {2, 240, 74, 100, 26},   {3, 350, 74, 60, 26},
    {4, 420, 76, 90, 22},    {5, 520, 76, 50, 22},    {0, 30, 114, 90, 20},
    {6, 130, 110, 100, 26},  {7, 240, 110, 100, 26},  {8, 350, 110, 60, 26},
    {9, 420, 112, 90, 22},   {10, 520, 112, 50, 22},  {0, 30, 150, 90, 20},
    {11, 130, 146, 100, 26}, {12, 240, 146, 100, 26}, {13, 350, 146, 60, 26},
    {14, 420, 148, 90, 22},  {15, 520, 148, 50, 22},
};
const std::vector<tolvane::testing::PaneFrame> kAxisLabelsFrames = {
    {0, 0, 0, 600, 268},     {50, 20, 16, 560, 190},  {900, 490, 226, 90, 28},
    {901, 390, 226, 90, 28}, {137, 20, 42, 560, 150}, {0, 30, 66, 90, 20},
    {1, 130, 62, 280, 26},   {2, 420, 64, 100, 22},   {0, 30, 104, 90, 20},
    {3, 130, 100, 280, 26},  {4, 420, 102, 100, 22},  {0, 30, 142, 90, 20},
    {5, 130, 138, 280, 26},  {6, 420, 140, 100, 22},
};

TEST(AxisDialog, EveryPaneStandsWhereItDid) {
    Window g;
    Modals modals;
    int seen = 0;
    const std::vector<tolvane::testing::PaneFrame>* expected = nullptr;
    modals.during = [&](ui::WindowPane& win) {
        ++seen;
        tolvane::testing::expect_pane_frames(win, *expected);
        tolvane::testing::expect_good_layout(win);
        click(win, msg::Cancel);
    };
    expected = &kAxisScalesFrames;
    AxisSettings::panel = AxisSettings::scales_panel;
    g.w->ObeyCommand(cmd::AxisSettings, nullptr);
    expected = &kAxisLabelsFrames;
    AxisSettings::panel = AxisSettings::labels_panel;
    g.w->ObeyCommand(cmd::AxisSettings, nullptr);
    EXPECT_EQ(seen, 2);
}

// Where every pane of the choose-variables dialog stands; the layout passes the checks of any good
// layout too.
const std::vector<tolvane::testing::PaneFrame> kChooseDataFrames = {
    {0, 0, 0, 548, 378},     {0, 20, 20, 96, 22},      {2, 118, 16, 220, 28},
    {1, 20, 60, 508, 256},   {0, 20, 60, 190, 18},     {101, 20, 80, 190, 206},
    {-1, 194, 80, 16, 206},  {102, 226, 149, 96, 28},  {103, 226, 189, 96, 28},
    {0, 338, 60, 190, 18},   {104, 338, 80, 190, 206}, {-1, 512, 80, 16, 206},
    {105, 338, 294, 90, 22}, {106, 432, 294, 96, 22},  {900, 438, 336, 90, 28},
    {901, 338, 336, 90, 28},
};

TEST(ChooseVariables, EveryPaneStandsWhereItDid) {
    Window g;
    Modals modals;
    int seen = 0;
    modals.during = [&](ui::WindowPane& win) {
        ++seen;
        tolvane::testing::expect_pane_frames(win, kChooseDataFrames);
        tolvane::testing::expect_good_layout(win);
        click(win, msg::Cancel);
    };
    g.w->ObeyCommand(cmd::ChooseVariables, nullptr);
    EXPECT_EQ(seen, 1);
}

TEST(ChooseVariables, OffersVariablesAndOneDimensionalDatasets) {
    Window g;
    Modals modals;
    DatasetManager& dsm = g.d->get_dsm();
    matrix<float> one(2, 2), two(3, 3);
    const int line = dsm.add("line"), grid = dsm.add("grid");
    dsm.import1D(line, one, 0, 1);
    dsm.import2D(grid, two);
    std::vector<std::string> offered, xs;
    modals.during = [&](ui::WindowPane& win) {
        auto* dlg = dynamic_cast<ChooseData*>(&win);
        ASSERT_NE(dlg, nullptr);
        ChooseYView& v = *dlg->chooser();
        for (int i = 0; i < v.available().count_items(); ++i)
            offered.push_back((*v.available().get_item(i))());
        for (int i = 1; i <= dlg->xmenu()->CountItems(); ++i)
            xs.push_back(dlg->xmenu()->GetItemText(i));
        EXPECT_EQ(dlg->xmenu()->GetValue(), 2) << "TIME is chosen";
        // Both plotted variables are taken: their available items are off.
        EXPECT_FALSE(v.available().get_item(1)->enabled);
        EXPECT_TRUE(v.available().get_item(0)->enabled);
        // Removing prey gives its item back, selected; adding takes it again.
        v.chosen().set_select(0);
        click(v, ChooseYView::remove_button);
        EXPECT_EQ(v.count_vars(), 1);
        EXPECT_TRUE(v.available().get_item(1)->enabled);
        EXPECT_EQ(v.available().get_select(), 1);
        v.available().set_select(0);
        click(v, ChooseYView::add_button);
        EXPECT_FALSE(v.available().get_item(0)->enabled);
        EXPECT_EQ(v.count_vars(), 2);
        dlg->xmenu()->SetValue(1);  // "[i]"
    };
    g.w->ObeyCommand(cmd::ChooseVariables, nullptr);
    EXPECT_EQ(offered, (std::vector<std::string>{"line", "prey", "predator"}));
    EXPECT_EQ(xs, (std::vector<std::string>{"[i]", "TIME", "prey", "predator"}));
    EXPECT_EQ(g.w->get_xvar(), -1);
    ASSERT_EQ(g.w->get_yvars().size(), 2u);
    EXPECT_EQ(g.w->get_yvars()[0].id.sym, g.sym("predator"));
    EXPECT_EQ(g.w->get_yvars()[1].id.sym, ~line);
    EXPECT_EQ(*g.w->ContentName(), "Run 1: predator, line vs. [i]");
    EXPECT_TRUE(g.d->IsModified());
}

TEST(ChooseVariables, QuantityModeKeepsAVariableWithoutKindUntilOK) {
    Window g;
    Modals modals;
    auto* host = new DialogBox(g.d, gfx::Rect::FromSize(50, 50, 500, 400), 0);
    auto* v = new ChooseYView(host, 1, gfx::Rect::FromSize(0, 0, 480, 360), *g.d, true);
    host->FinishCreate();
    OutVar final_prey(VarID(g.sym("prey"), vc_final));
    v->init({final_prey});
    v->chosen().set_select(0);
    auto* final_box = dynamic_cast<ui::Control*>(
        v->FindPaneByID(ChooseYView::first_kind_box + static_cast<int>(vc_final)));
    auto* max_box = dynamic_cast<ui::Control*>(
        v->FindPaneByID(ChooseYView::first_kind_box + static_cast<int>(vc_max)));
    ASSERT_NE(final_box, nullptr);
    EXPECT_EQ(final_box->GetValue(), 1);
    EXPECT_EQ(max_box->GetValue(), 0);
    EXPECT_EQ((*v->chosen().get_item(0))(), "prey(final)");

    max_box->SetValue(1);
    ASSERT_EQ(v->count_vars(), 2);
    EXPECT_EQ((*v->chosen().get_item(1))(), "prey(max)");
    EXPECT_EQ(v->chosen().get_select(), 1);
    final_box->SetValue(0);
    ASSERT_EQ(v->count_vars(), 1);
    EXPECT_EQ((*v->chosen().get_item(0))(), "prey(max)");
    max_box->SetValue(0);
    ASSERT_EQ(v->count_vars(), 1) << "the variable's last item stays, without kind";
    EXPECT_EQ((*v->chosen().get_item(0))(), "prey");

    v->chosen().set_select(-1);
    std::vector<OutVar> out;
    EXPECT_FALSE(v->validate(out));
    EXPECT_EQ(v->chosen().get_select(), 0) << "the variable without kind is selected";
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(modals.texts[0], get_indexed_string(128, 5));
    host->DoClose();
}

// ---- The target and the keyboard after a modal window

// The toolkit's own dialogs (file, page setup) as the user cancels them: a dialog of the toolkit,
// run as the layer runs them, that goes as soon as it shows.
struct CancelledToolkitDialogs : Services {
    int shown = 0;
    bool cancelPrint = false;  // the print dialog too (else it prints to the recorded pages)
    void cancel() {
        ++shown;
        QDialog d;
        QTimer::singleShot(0, &d, &QDialog::reject);
        ui::RunToolkitDialog(d);
    }
    std::optional<ui::SaveChoice> AskSave(const std::string&, const std::string&,
                                          const std::vector<std::string>&) override {
        cancel();
        return std::nullopt;
    }
    bool PageSetup(ui::PageFormat&) override {
        cancel();
        return false;
    }
    bool PrintDialog(const ui::PageFormat& format, int32_t n, ui::PrintSettings& s) override {
        if (!cancelPrint) return Services::PrintDialog(format, n, s);
        cancel();
        return false;
    }
};

// The items of the File and Edit menus that follow the target, as the chain from `from` (the
// commander a window's menus act on first) gives them: enabled or not, and their texts.
std::vector<std::string> menu_items(ui::Commander* from) {
    std::vector<std::string> out;
    for (ui::CommandT c :
         {ui::cmd::Undo, ui::cmd::Cut, ui::cmd::Copy, ui::cmd::Paste, ui::cmd::SelectAll,
          cmd::InsertPicture, cmd::Find, cmd::SaveWindowAs, ui::cmd::Print, cmd::PrintPreview}) {
        const ui::CommandStatus s = ui::Commander::ProcessCommandStatus(c, from);
        out.push_back(std::to_string(c) + (s.enabled ? " enabled " : " disabled ") + s.name);
    }
    return out;
}

// A key pressed in a window as the toolkit delivers it, through the layer's route to the target.
void press(ui::WindowPane& w, Qt::Key k) { QTest::keyClick(w.GetWidget(), k); }

// The strings drawn on each page that File > Print makes, as the target's chain prints.
std::vector<std::string> printed(Services& printer) {
    printer.pages.clear();
    ui::Commander::ProcessCommand(ui::cmd::Print);
    std::vector<std::string> out;
    for (const gfx::Picture& page : printer.pages) {
        std::string text;
        for (const std::string& s : drawn_strings(page)) text += s + "|";
        out.push_back(text);
    }
    return out;
}

// Every modal window, whichever commander owns it (the window, its pane, the document or nobody),
// gives the target back to the pane that had it when it opened, and the keyboard to its window: the
// menus show that pane's items again, File > Print prints its pages and the preview opens on its
// first page (a table's, not its graph window's), and keys typed reach it. The modal windows are
// answered with keys as the toolkit delivers them where a user would (Return, Escape, the preview's
// page keys). Each owner goes through the modal windows one after the other, as a user does; the
// find dialog, which is not modal, must not keep the target from its window either, closed or left
// open behind it. The sliders window, which never takes the target, comes back in front with the
// keyboard too, also after the application's own dialogs, which take its document off the target
// chain (and so hide it) while they run.
TEST(ModalWindows, GiveTheTargetAndTheKeyboardBackToThePaneThatHadThem) {
    // The kinds of window in front: a text window, a graph or table window, and a window that
    // never takes the target (its menus act on it, then on what had the target before it came to
    // the front; it prints nothing).
    enum Kind : unsigned { text = 1, graph = 2, palette = 4 };
    struct Owner {
        const char* name;
        Kind kind;
        const char* save;   // the text of File > Save Window As
        const char* copy;   // of Edit > Copy
        const char* print;  // of File > Print
        // Brings the window to the front; the pane that then has the target.
        std::function<ui::Commander*(Window&)> show;
    };
    const Owner owners[] = {
        {"equations", text, "Save Equations As\xC9", "Copy", "Print Equations\xC9",
         [](Window& g) -> ui::Commander* {
             EquationWindow* e = tolvane::testing::equations_window(*g.d);
             e->Select();
             return &e->GetTE();
         }},
        {"notes", text, "Save Notes As\xC9", "Copy", "Print Notes\xC9",
         [](Window& g) -> ui::Commander* {
             g.d->ViewNotes();
             NotesWindow* n = tolvane::testing::notes_window(*g.d);
             n->Select();
             return &n->GetTE();
         }},
        {"graph", graph, "Save Graph As\xC9", "Copy Graph", "Print Graph\xC9",
         [](Window& g) -> ui::Commander* {
             g.w->Select();
             return g.w;
         }},
        {"table", graph, "Save Table As\xC9", "Copy Table", "Print Table\xC9",
         [](Window& g) -> ui::Commander* {
             g.w->Select();
             g.w->press_graph_button(gb_table, 0);
             return g.w->get_table();
         }},
        {"sliders", palette, "", "", "",
         [](Window& g) -> ui::Commander* {
             g.d->ViewSliders();
             tolvane::testing::sliders_window(*g.d)->Select();
             return g.d;
         }},
    };

    // How each modal window is answered: a key pressed in it, or a button clicked.
    std::function<void(ui::WindowPane&)> answer;
    auto escape = [](ui::WindowPane& w) { press(w, Qt::Key_Escape); };
    auto ret = [](ui::WindowPane& w) { press(w, Qt::Key_Return); };
    auto button = [](ui::PaneIDT id) { return [id](ui::WindowPane& w) { click(w, id); }; };
    int modal_runs = 0;
    auto hook = [&](ui::WindowPane& w) {
        ++modal_runs;
        answer(w);
        if (!w.IsClosing()) {
            ADD_FAILURE() << "\"" << w.GetDescriptor() << "\" stayed open";
            w.DoClose();
        }
    };
    CancelledToolkitDialogs toolkit;
    // What the owner prints, and the preview's first page, before any modal window.
    std::vector<std::string> pages;
    std::string first_preview;
    // The page text and the strings of the page that the print preview opens on; closed by Escape.
    auto previewed = [&] {
        std::string seen;
        answer = [&](ui::WindowPane& w) {
            auto& p = dynamic_cast<PrintPreview&>(w);
            seen = p.FindPaneByID(PrintPreview::text_page)->GetDescriptor();
            for (const std::string& x :
                 drawn_strings(p.FindPane<PreviewPane>(PrintPreview::pane_preview)->GetPicture()))
                seen += "|" + x;
            escape(w);
        };
        ui::Commander::ProcessCommand(cmd::PrintPreview);
        return seen;
    };
    // Runs a command whose modal window is answered by `how`.
    auto answered = [&answer](ui::CommandT command, std::function<void(ui::WindowPane&)> how) {
        return [&answer, command, how](ui::WindowPane& owner) {
            answer = how;
            ui::Commander::ProcessCommand(command, nullptr, owner.GetMenuTarget());
        };
    };
    // Runs one of the application's dialogs (the application's commands run them) and answers it
    // by `how`.
    auto application = [&answer](void (*dialog)(ui::Commander*),
                                 std::function<void(ui::WindowPane&)> how) {
        return [&answer, dialog, how](ui::WindowPane&) {
            answer = how;
            dialog(ui::Commander::GetTopCommander());
        };
    };
    auto margins = [](ui::Commander* app) { Margins::Run(app); };
    auto preferences = [](ui::Commander* app) { PrefsDialog::Run(app); };
    auto about = [](ui::Commander* app) { AboutDialog::Show(app); };
    constexpr unsigned every = text | graph | palette;
    struct Modal {
        const char* name;
        unsigned over;  // the kinds of owner it runs over
        std::function<void(ui::WindowPane& owner)> run;
        int ours;      // modal runs of our own windows it makes
        int toolkits;  // of the toolkit's dialogs
    };
    const Modal modals[] = {
        {"Print Preview, Escape", text | graph, answered(cmd::PrintPreview, escape), 1, 0},
        // Its keys as the toolkit delivers them: End, Page Up, Home and Page Down go to the last,
        // the previous, the first and the next page; Return prints.
        {"Print Preview, its keys", text | graph,
         [&](ui::WindowPane&) {
             answer = [&](ui::WindowPane& w) {
                 auto& p = dynamic_cast<PrintPreview&>(w);
                 const int last = p.last_page();
                 auto text = [&] {
                     return p.FindPaneByID(PrintPreview::text_page)->GetDescriptor();
                 };
                 auto page = [&](int i) {
                     return "Page " + std::to_string(i + 1) + " of " + std::to_string(last + 1);
                 };
                 ASSERT_EQ(last + 1, static_cast<int>(pages.size()));
                 press(w, Qt::Key_End);
                 EXPECT_EQ(text(), page(last));
                 press(w, Qt::Key_PageUp);
                 EXPECT_EQ(text(), page(std::max(0, last - 1)));
                 press(w, Qt::Key_Home);
                 EXPECT_EQ(text(), page(0));
                 press(w, Qt::Key_PageDown);
                 EXPECT_EQ(text(), page(std::min(1, last)));
                 ret(w);
                 EXPECT_EQ(toolkit.pages.size(), pages.size()) << "Return prints every page";
                 EXPECT_FALSE(w.IsClosing());
                 escape(w);
             };
             toolkit.pages.clear();
             ui::Commander::ProcessCommand(cmd::PrintPreview);
         },
         1, 0},
        {"Print Preview, its Page Setup, Close", text | graph,
         [&](ui::WindowPane&) {
             answer = [&](ui::WindowPane& w) {
                 click(w, PrintPreview::button_page_setup);
                 click(w, PrintPreview::button_close);
             };
             ui::Commander::ProcessCommand(cmd::PrintPreview);
         },
         1, 1},
        // The application's command asks the print service.
        {"File > Page Setup", every,
         [&](ui::WindowPane&) {
             ui::PageFormat format = ui::PageFormat::Default();
             ui::PrintService::Get().PageSetup(format);
         },
         0, 1},
        {"Save Window As, cancelled", text | graph,
         [&](ui::WindowPane&) { ui::Commander::ProcessCommand(cmd::SaveWindowAs); }, 0, 1},
        {"File > Print, cancelled", text | graph,
         [&](ui::WindowPane&) {
             toolkit.cancelPrint = true;
             ui::Commander::ProcessCommand(ui::cmd::Print);
             toolkit.cancelPrint = false;
         },
         0, 1},
        // The application's dialogs, not the document's.
        {"File > Margins, Escape", every, application(margins, escape), 1, 0},
        {"File > Margins, Return", every, application(margins, ret), 1, 0},
        {"Edit > Preferences, Escape", every, application(preferences, escape), 1, 0},
        {"Edit > Preferences, Return", every, application(preferences, ret), 1, 0},
        {"About, Return", every, application(about, ret), 1, 0},
        {"About, Escape", every, application(about, escape), 1, 0},
        {"Axis Settings, Escape", graph, answered(cmd::AxisSettings, escape), 1, 0},
        {"Axis Settings, Return", graph, answered(cmd::AxisSettings, ret), 1, 0},
        {"Choose Variables, Return", graph, answered(cmd::ChooseVariables, ret), 1, 0},
        {"Choose Variables, Escape", graph, answered(cmd::ChooseVariables, escape), 1, 0},
        {"Choose Variables, OK", graph, answered(cmd::ChooseVariables, button(msg::OK)), 1, 0},
        {"Choose Variables, Cancel", graph, answered(cmd::ChooseVariables, button(msg::Cancel)), 1,
         0},
        {"Find, Escape", text,
         [&](ui::WindowPane&) {
             ui::Commander::ProcessCommand(cmd::Find);
             ui::WindowPane* f = ui::WindowPane::GetFrontWindow();
             ASSERT_EQ(f->GetDescriptor(), "Find");
             escape(*f);
         },
         0, 0},
        // Last: the find dialog stays open behind the window.
        {"Find, its window clicked", text,
         [&](ui::WindowPane& owner) {
             ui::Commander::ProcessCommand(cmd::Find);
             ASSERT_EQ(ui::WindowPane::GetFrontWindow()->GetDescriptor(), "Find");
             owner.Select();
         },
         0, 0},
    };

    for (const Owner& o : owners) {
        SCOPED_TRACE(o.name);
        Window g;
        ui::SetModalHook(hook);  // until the documents close
        ui::Commander* pane = o.show(g);
        ASSERT_NE(pane, nullptr);
        ui::WindowPane* window = ui::WindowPane::GetFrontWindow();
        settle();
        ASSERT_EQ(ui::Commander::GetTarget(), pane);
        // Its menus act on the pane, or first on a window that takes no target.
        ui::Commander* const menus = window->GetMenuTarget();
        ASSERT_EQ(menus, o.kind == palette ? static_cast<ui::Commander*>(window) : pane);
        std::vector<std::string> items = menu_items(menus);
        ASSERT_EQ(ui::Commander::ProcessCommandStatus(cmd::SaveWindowAs, menus).name, o.save);
        ASSERT_EQ(ui::Commander::ProcessCommandStatus(ui::cmd::Copy, menus).name, o.copy);
        ASSERT_EQ(ui::Commander::ProcessCommandStatus(ui::cmd::Print, menus).name, o.print);
        const bool prints = o.kind != palette;
        if (prints) {
            pages = printed(toolkit);
            first_preview = previewed();
            ASSERT_FALSE(pages.empty());
            if (std::string(o.name) == "table")
                ASSERT_GT(pages.size(), 2u) << "the preview's keys have pages to turn";
            const std::string page_one = "Page 1 of " + std::to_string(pages.size());
            ASSERT_EQ(first_preview.substr(0, page_one.size()), page_one);
        }
        for (const Modal& m : modals) {
            if ((m.over & o.kind) == 0) continue;
            SCOPED_TRACE(m.name);
            const int runs = modal_runs, toolkits = toolkit.shown;
            m.run(*window);
            settle();
            EXPECT_EQ(modal_runs - runs, m.ours);
            EXPECT_EQ(toolkit.shown - toolkits, m.toolkits);
            EXPECT_EQ(ui::WindowPane::GetFrontWindow(), window);
            EXPECT_TRUE(window->IsWindowActive());
            EXPECT_EQ(ui::Commander::GetTarget(), pane);
            EXPECT_EQ(window->GetMenuTarget(), menus);
            EXPECT_EQ(ui::Commander::ProcessCommandStatus(cmd::SaveWindowAs, menus).name, o.save);
            EXPECT_EQ(ui::Commander::ProcessCommandStatus(ui::cmd::Copy, menus).name, o.copy);
            EXPECT_EQ(menu_items(menus), items);
            if (prints) {
                // Printing and the preview still make the pane's pages.
                EXPECT_EQ(printed(toolkit), pages);
                EXPECT_EQ(previewed(), first_preview);
            }
            // The toolkit gives the keyboard to the window again.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    settle();
                    return QApplication::activeWindow() == window->GetFrameWidget();
                },
                5000));
            if (o.kind == text) {
                // A key typed into the window lands in its text.
                auto* te = dynamic_cast<TextEditor*>(pane);
                const std::string before = te->GetText();
                QTest::keyClick(window->GetWidget(), 'z');
                EXPECT_EQ(te->GetText().size(), before.size() + 1);
                items = menu_items(menus);  // Undo now undoes the typing
                pages = printed(toolkit);
                first_preview = previewed();
            }
        }
    }
}

}  // namespace
