// The table view: its text form, files, clipboard and pages.
#include "graphs/table_view.h"

#include <cmath>
#include <limits>

#include "app/dialogs/commands.h"
#include "app/prefs/prefs.h"
#include "app/printing/print_preview.h"
#include "app/printing/printout.h"
#include "graph_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// XYDataset over two vectors; getN counts x_ only, so y must hold at least as many values as x,
// since getX and getY index without checks.
class Points : public XYDataset {
public:
    Points(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {}
    int getN() const override { return static_cast<int>(x_.size()); }
    double getX(int i) const override { return x_[static_cast<size_t>(i)]; }
    double getY(int i) const override { return y_[static_cast<size_t>(i)]; }

private:
    std::vector<double> x_, y_;
};

// Wraps a new Points in the RCPtr<XYDataset> that add_data takes.
RCPtr<XYDataset> points(std::vector<double> x, std::vector<double> y) {
    return RCPtr<XYDataset>(new Points(std::move(x), std::move(y)));
}

// Stands for a missing value; both expected texts print it as NAN.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A graph window in table mode whose table holds a short column B, then A (three rows, a NaN),
// under an array element's name.
struct Table {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d;
    OutputWindow* w;
    TableView* v;
    // Order matters: the table button puts the window in table mode before get_table, clear
    // empties the table so only B and A[2,1] are added, and rebuild runs after both add_data
    // calls, with TIME as the x column's title.
    Table() {
        d = make_doc(kPredatorPrey, t.path);
        w = d->new_output_window();
        w->press_graph_button(gb_table, 0);
        v = w->get_table();
        v->clear();
        v->add_data(points({0, 1}, {5, 6.5}), "B");
        v->add_data(points({0, 1, 2}, {1, nan, -3.25}), "A[2,1]");
        v->rebuild("TIME", d->get_style());
    }
};

// A header line, then one line per x value; the x value opens each line. Non-negative numbers
// carry a leading space (" 0", " 5") while -3.25 has its sign in that place. B has no value at x
// 2, so that cell is empty. Lines end in \r, and the last line has none.
const std::string tab_text = "TIME\tB\tA[2,1]\r 0\t 5\t 1\r 1\t 6.5\tNAN\r 2\t\t-3.25";
// The same cells with commas; only the header holding a comma, A[2,1], is quoted.
const std::string csv_text = "TIME,B,\"A[2,1]\"\r 0, 5, 1\r 1, 6.5,NAN\r 2,,-3.25";

TEST(TableView, TextFormFollowsTheLastColumnsRows) {
    Table g;
    // 4 is the header line plus A's three x values.
    EXPECT_EQ(g.v->rows(), 4);
    EXPECT_EQ(g.v->text('\t'), tab_text);
    EXPECT_EQ(g.v->text(','), csv_text);
}

TEST(TableView, SavedFilesClipboardAndDragHoldTheSameText) {
    Table g;
    // s answers the save dialog with path and format, and records what the view proposed, offered
    // and copied.
    Services s;
    s.path = (g.t.path / "out").string();
    // Entry 1 of the type menu is the comma form, so the bare name out is written as out.csv.
    s.format = 1;
    g.v->ObeyCommand(cmd::SaveWindowAs, nullptr);
    EXPECT_EQ(s.proposed, "m Table");
    EXPECT_EQ(s.formats, (std::vector<std::string>{"Tab-separated text (*.txt)",
                                                   "Comma-separated text (*.csv)"}));
    EXPECT_EQ(slurp(g.t.path / "out.csv"), csv_text);
    s.format = 0;
    g.v->ObeyCommand(cmd::SaveWindowAs, nullptr);
    EXPECT_EQ(slurp(g.t.path / "out.txt"), tab_text);

    // Copy hands over the tab form: the same text as the .txt file just saved.
    g.v->ObeyCommand(cmd::Copy, nullptr);
    ASSERT_TRUE(s.text);
    EXPECT_EQ(*s.text, slurp(g.t.path / "out.txt"));
    ui::DragData drag = g.v->sendDragData(ui::DragFlavor::Text);
    ASSERT_TRUE(drag.text);
    EXPECT_EQ(*drag.text, tab_text);
    // Only text is offered for dragging; asking for a picture throws.
    EXPECT_THROW(g.v->sendDragData(ui::DragFlavor::Picture), std::exception);

    // The window in table mode passes its commands to the table.
    ui::CommandStatus st;
    g.v->FindCommandStatus(cmd::Copy, st);
    EXPECT_TRUE(st.enabled);
    EXPECT_EQ(st.name, "Copy Table");
}

// The format written follows the name typed when it ends in one of the formats' extensions, the
// type menu otherwise: a .csv file always holds commas, whatever the menu was left at.
TEST(TableView, ANameTypedWithAFormatsExtensionIsWrittenInThatFormat) {
    constexpr int tab = 0, comma = 1;  // the type menu's entries
    // typed is the name given, chosen the menu entry, written the file expected on disk, separator
    // the form it must hold. The extension's case is ignored (t2.CSV). A bare name takes the
    // menu's extension. An unknown extension (.dat) keeps the name and follows the menu. Only the
    // last extension counts (t2.csv.txt).
    const struct Row {
        const char* typed;
        int chosen;
        const char* written;
        char separator;
    } rows[] = {
        {"t2.csv", tab, "t2.csv", ','},
        {"t2.CSV", tab, "t2.CSV", ','},
        {"t2.txt", comma, "t2.txt", '\t'},
        {"t2.csv", comma, "t2.csv", ','},
        {"t2", tab, "t2.txt", '\t'},
        {"t2", comma, "t2.csv", ','},
        {"t2.dat", comma, "t2.dat", ','},
        {"t2.dat", tab, "t2.dat", '\t'},
        {"t2.csv.txt", comma, "t2.csv.txt", '\t'},
    };
    Table g;
    Services s;
    for (const Row& r : rows) {
        // t2.csv is written twice, so the earlier file is removed; otherwise it could pass the
        // check when nothing new is written.
        std::filesystem::remove(g.t.path / r.written);
        s.path = (g.t.path / r.typed).string();
        s.format = r.chosen;
        g.v->ObeyCommand(cmd::SaveWindowAs, nullptr);
        EXPECT_EQ(slurp(g.t.path / r.written), r.separator == ',' ? csv_text : tab_text)
            << r.typed << ", menu entry " << r.chosen;
    }
}

TEST(TableView, AnEmptyTableOffersNothing) {
    Table g;
    g.v->clear();
    // A null dataset under a name still leaves the table empty after rebuild, with not even a
    // header line of text.
    g.v->add_data(RCPtr<XYDataset>(), "x:1");
    g.v->rebuild("TIME", g.d->get_style());
    EXPECT_TRUE(g.v->empty());
    EXPECT_EQ(g.v->text('\t'), "");
    // Each of Print, Copy and Save is disabled.
    for (ui::CommandT c : {cmd::Print, cmd::Copy, cmd::SaveWindowAs}) {
        ui::CommandStatus st;
        g.v->FindCommandStatus(c, st);
        EXPECT_FALSE(st.enabled) << c;
    }
}

TEST(TableView, ThirtyColumnsOfAHundredPointsTakeTenPages) {
    Table g;
    TableView& v = *g.v;
    v.clear();
    std::vector<double> x, y;
    for (int i = 0; i < 100; ++i) {
        x.push_back(i);
        y.push_back(1000 + i);
    }
    // Thirty columns over the same hundred x values.
    for (int c = 0; c < 30; ++c) v.add_data(points(x, y), "c" + std::to_string(c));
    v.rebuild("TIME", g.d->get_style());
    // A page of 50 rows and 6 columns (plus the x column), by the printed fonts' measures.
    const gfx::TextState data = TableView::data_font(), head = v.header_font();
    const gfx::FontInfo df = gfx::FontMetrics(data), hf = gfx::FontMetrics(head);
    const int number = gfx::TextWidth(data, "-0.00000e-00");
    const int column = number + 12;
    // The x column, six data columns of number + 12 each, and half a column of slack that a
    // seventh can't use. For example, number 60 gives column 72 and width 60 + 432 + 36 = 528.
    const int width = number + 6 * column + column / 2;
    // One header line, fifty data lines and 3 units of slack. So 30 columns in sixes by 100 rows
    // in fifties gives 5 × 2 = 10 pages.
    const int height =
        hf.ascent + hf.descent + hf.leading + 50 * (df.ascent + df.descent + df.leading) + 3;
    const gfx::Rect page = gfx::Rect::FromSize(36, 36, width, height);
    EXPECT_EQ(v.countPages(page, 1), 10);

    // The last page: the last five columns, rows 50 to 99.
    gfx::Recorder rec(gfx::Rect::FromSize(0, 0, 1000, 1000));
    // Page index 9 is the tenth and last.
    v.printPage(rec, page, 1, 9);
    const std::vector<std::string> s = drawn_strings(rec.picture());
    EXPECT_TRUE(contains(s, "c29"));
    EXPECT_FALSE(contains(s, "c23"));
    EXPECT_TRUE(contains(s, " 50"));
    EXPECT_TRUE(contains(s, " 99"));
    EXPECT_FALSE(contains(s, " 49"));
    // Called after countPages and printPage, as the next test does after countPages.
    v.printCleanup();
}

TEST(TableView, PrintsAndPreviewsItsPagesInTheMargins) {
    Table g;
    Services s;
    // Prefs is global; the copy is put back at the end, so other tests see the print settings
    // unchanged.
    const PREFS saved = Prefs;
    Prefs.print_settings.reset();
    // With print_cm false these are inches. At 72 dpi the 1-inch margins give 72, 6.5 × 72 = 468
    // wide and 4 × 72 = 288 high, so the rectangle's edges are 72, 72, 72 + 288 = 360 and 72 + 468
    // = 540.
    Prefs.print_left = 1, Prefs.print_top = 1, Prefs.print_width = 6.5f, Prefs.print_height = 4;
    Prefs.print_cm = false;
    TableView& v = *g.v;
    v.clear();
    std::vector<double> x, y;
    for (int i = 0; i < 100; ++i) {
        x.push_back(i);
        y.push_back(i * 0.5);
    }
    v.add_data(points(x, y), "Y");
    v.rebuild("TIME", g.d->get_style());
    // As many pages as the table makes of the margins' rectangle at 72 dpi.
    const int pages = v.countPages(gfx::Rect{72, 72, 360, 540}, 1);
    v.printCleanup();
    // More than one page, so pressing Last changes the page shown.
    ASSERT_GT(pages, 1);
    ui::CommandStatus st;
    v.FindCommandStatus(cmd::PrintPreview, st);
    EXPECT_TRUE(st.enabled);
    std::vector<std::string> texts;
    Modals m;
    m.answers = {PrintPreview::button_close};
    // Runs while the preview is open: it reads the page label, presses Last, reads it again and
    // checks that the last row, 99, is drawn. The answer given to m then closes the preview.
    m.during = [&](ui::WindowPane& win) {
        auto& p = dynamic_cast<PrintPreview&>(win);
        texts.push_back(p.FindPaneByID(PrintPreview::text_page)->GetDescriptor());
        dynamic_cast<ui::Control*>(p.FindPaneByID(PrintPreview::button_last))
            ->SimulateHotSpotClick(10);
        texts.push_back(p.FindPaneByID(PrintPreview::text_page)->GetDescriptor());
        EXPECT_TRUE(contains(
            drawn_strings(p.FindPane<PreviewPane>(PrintPreview::pane_preview)->GetPicture()),
            " 99"));
    };
    v.ObeyCommand(cmd::PrintPreview, nullptr);
    const std::string n = std::to_string(pages);
    EXPECT_EQ(texts, (std::vector<std::string>{"Page 1 of " + n, "Page " + n + " of " + n}));
    v.ObeyCommand(cmd::Print, nullptr);
    // Print asks for every page, and the last one printed holds row 99.
    EXPECT_EQ(s.pages_asked, pages);
    EXPECT_EQ(static_cast<int>(s.pages.size()), pages);
    EXPECT_TRUE(contains(drawn_strings(s.pages.back()), " 99"));
    Prefs = saved;
}

TEST(TableView, TheWindowsTableShowsEveryRunAndMissingVariables) {
    TempFolder t;
    DocsClosed closed;
    TolvaneDoc* d = make_doc(kPredatorPrey, t.path);
    OutputWindow* w = d->new_output_window();
    // Overlay keeps both saved runs, one prey column per run.
    w->set_overlay(true);
    w->set_yvars({OutVar(VarID(d->get_model()->find("prey"), vc_value))});
    w->save_run(make_run(*d, 1), true, false);
    d->get_model()->clear_results();
    // A second run with no variables listed, numbered 2, so it holds no prey values.
    RCPtr<RunInfo> without(new RunInfo(*d->get_model(), {}, model::TIME));
    without->run(*d->get_model());
    without->irun = 2;
    w->save_run(without, true, false);
    w->press_graph_button(gb_table, 0);
    TableView& v = *w->get_table();
    ASSERT_EQ(v.columns(), 2);
    EXPECT_EQ(v.column_name(0), "prey:1");
    EXPECT_EQ(v.column_name(1), "prey:2");
    // 102 is the header line plus run 1's 101 times; run 2 adds none.
    EXPECT_EQ(v.rows(), 102) << "rows follow the run that has data";
    const std::string text = v.text('\t');
    EXPECT_EQ(text.substr(0, text.find('\r')), "TIME\tprey:1\tprey:2");
    // The first data line: time 0, prey 10 from run 1, then the cell for run 2.
    EXPECT_EQ(text.substr(text.find('\r'), 8), "\r 0\t 10\t");
}

}  // namespace
