/*
 * Checks printing through a FakePrintService that each fixture installs: it has no printer,
 * records the page setup and print dialog requests, and captures every drawn page as a Picture.
 * RowsPrintable is the printed view in most tests. Printout asks it for a page count within the
 * margin rectangle taken from Prefs, then has it draw rows of text on each page, so a page's
 * content can be read back with strings_of. margin_rect, page_tops and fit_page are checked with
 * tables, and the print preview and margins dialogs are driven through ModalScript. Rects are
 * written top, left, bottom, right.
 */
#include "app/printing/printout.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QTest>

#include "app/documents/document.h"
#include "app/printing/margins.h"
#include "app/printing/print_preview.h"
#include "app/text/text_windows.h"
#include "platform/gfx/picture.h"
#include "tests/app/dialog_fixtures.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "tests/support/doc_windows.h"

using namespace tolvane;
using tolvane::testing::ModalScript;
using tolvane::testing::PrefsRestore;

namespace {

// US Letter at 300 dpi with the given printable area (device pixels from the paper's corner).
ui::PageFormat letter300(const gfx::Rect& printable = gfx::Rect{75, 75, 3225, 2475}) {
    // Default(300) gives the Letter sheet at 300 dpi, 2550 by 3300 pixels; only the printable area
    // is replaced. The default argument puts it 75 pixels, a quarter inch, inside each edge.
    ui::PageFormat f = ui::PageFormat::Default(300);
    f.printable = printable;
    return f;
}

// A print service without a printer that records what it is asked.
struct FakePrintService : ui::PrintService {
    // The resolution the fake reports as its best; PrinterContext limits it to
    // kMaxPrintResolution.
    int32_t maxResolution = 300;
    // The print dialog's answer; false ends printing before any page is drawn.
    bool acceptDialog = true;
    // Empty means page setup is cancelled, leaving the format as it was passed.
    std::optional<ui::PageFormat> pageSetupAnswer;
    int dialogs = 0;
    // The page count passed to the last print dialog; -1 until one is shown.
    int32_t dialogPages = -1;
    std::string documentName;
    std::vector<gfx::Picture> printed;

    bool HasPrinter() override { return false; }
    int32_t MaxResolution() override { return maxResolution; }
    bool PageSetup(ui::PageFormat& f) override {
        if (!pageSetupAnswer) return false;
        f = *pageSetupAnswer;
        return true;
    }
    bool PrintDialog(const ui::PageFormat&, int32_t pages, ui::PrintSettings& s) override {
        ++dialogs;
        dialogPages = pages;
        documentName = s.documentName;
        // Print below does not use this path; pages are captured in printed instead.
        s.pdfPath = "/dev/null";
        return acceptDialog;
    }
    void Print(const ui::PageFormat& f, const ui::PrintSettings& s, int32_t pages,
               const std::function<void(gfx::Port&, int32_t)>& drawPage) override {
        // PagesToPrint picks the page numbers from the settings, and each page is drawn into a
        // recorder the size of the paper.
        for (int32_t p : ui::PagesToPrint(s, pages)) {
            gfx::Recorder r(f.paper);
            drawPage(r, p);
            printed.push_back(r.take());
        }
    }
    // Becomes the print service while it exists and unregisters itself on destruction.
    FakePrintService() { ui::PrintService::Set(this); }
    ~FakePrintService() override { ui::PrintService::Set(nullptr); }
};

// Each test starts a fresh print session from the page format in the preferences.
struct PrintFixture : ::testing::Test {
    PrefsRestore prefs;
    FakePrintService service;
    void SetUp() override {
        // A context left open by an earlier test would share its session with this one, so none
        // may be open.
        ASSERT_EQ(PrinterContext::open_contexts(), 0);
        // Every test starts from Letter at 300 dpi with margins of 1 inch at left and top and an
        // area of 6.5 by 4 inches, which margin_rect turns into {300, 300, 1500, 2250}.
        Prefs.print_settings = letter300().Flatten();
        Prefs.print_left = 1, Prefs.print_top = 1, Prefs.print_width = 6.5f, Prefs.print_height = 4;
        Prefs.print_cm = false;
    }
};

// A table-like view: rows of one height, as many whole rows on a page as fit. It records the area
// and scale it was laid out for and draws "page i row j" for each row.
struct RowsPrintable : Printable, ui::Commander {
    // With rows at 0, countPages reports no pages.
    int rows = 0, rowHeight = 100;
    // mutable so that the const countPages can record the area and scale it was given.
    mutable gfx::Rect area;
    mutable float scale = 0;
    int cleanups = 0;
    // Whole rows that fit the area, with at least one so that an area shorter than a row still
    // moves on; 1200 pixels of height hold 12 rows of 100.
    int perPage() const { return std::max(1, area.height() / rowHeight); }
    int countPages(const gfx::Rect& a, float s) const override {
        area = a;
        scale = s;
        // Ceiling division: 25 rows at 12 a page make 3 pages, the last holding only row 24.
        return (rows + perPage() - 1) / perPage();
    }
    void printPage(gfx::Port& port, const gfx::Rect& a, float, int page) override {
        for (int r = page * perPage(); r < std::min(rows, (page + 1) * perPage()); ++r) {
            // Row k of a page has its baseline (k + 1) row heights below the area's top, so the
            // last row of a full page ends on the area's bottom.
            port.MoveTo(a.left, a.top + (r - page * perPage() + 1) * rowHeight);
            port.DrawString("page " + std::to_string(page) + " row " + std::to_string(r));
        }
    }
    // Counted so tests can see one cleanup for each Printout made.
    void printCleanup() override { ++cleanups; }
};

// Keeps only the text drawn, in the order it was drawn.
std::vector<std::string> strings_of(const gfx::Picture& p) {
    std::vector<std::string> out;
    for (const gfx::Picture::Item& it : p.items())
        if (it.op == gfx::Picture::Op::DrawString) out.push_back(it.s);
    return out;
}

}  // namespace

// ---- The print rectangle

TEST(MarginRect, TheSameRectangleWhetherTypedInInchesOrCentimetres) {
    // margin_rect turns margins in inches or centimetres into device pixels: 1 inch at 300 dpi is
    // 300, so a width of 6.5 ends at 300 + 1950 = 2250 and a height of 4 at 300 + 1200 = 1500.
    struct Row {
        const char* name;
        float left, top, width, height;
        bool cm;
        int dpi;
        gfx::Rect want;
    } rows[] = {
        {"inches at 300 dpi", 1, 1, 6.5f, 4, false, 300, {300, 300, 1500, 2250}},
        {"centimetres at 300 dpi", 2.54f, 2.54f, 16.51f, 10.16f, true, 300, {300, 300, 1500, 2250}},
        {"inches at 72 dpi", 1, 1, 6.5f, 4, false, 72, {72, 72, 360, 540}},
        {"kept within 16 bits", 0, 0, 1000, 1000, false, 300, {0, 0, 32767, 32767}},
    };
    // In the last row, 1000 inches at 300 dpi is far past 16 bits, so both far edges are clamped
    // to 32767.
    for (const Row& r : rows)
        EXPECT_EQ(margin_rect(r.left, r.top, r.width, r.height, r.cm, r.dpi), r.want) << r.name;
}

TEST_F(PrintFixture, APrintoutLaysTheViewOutInTheMarginsAtTheDeviceScale) {
    RowsPrintable view;
    view.rows = 30;
    // The second pass gives the same margins in centimetres, and the print rect must not change.
    for (bool cm : {false, true}) {
        if (cm)
            Prefs.print_left = Prefs.print_top = 2.54f, Prefs.print_width = 16.51f,
            Prefs.print_height = 10.16f;
        Prefs.print_cm = cm;
        Printout p(view);
        EXPECT_EQ(p.printRect(), (gfx::Rect{300, 300, 1500, 2250})) << cm;
        EXPECT_EQ(view.area, p.printRect());
        // The scale is the device's dpi over 72: 300 / 72 = 4.1667.
        EXPECT_NEAR(p.scale(), 4.1667, 1e-4);
        EXPECT_FLOAT_EQ(view.scale, 300.0f / 72.0f);
        EXPECT_EQ(p.pageCount(), 3);  // 12 rows of 100 pixels fit 1200 pixels
        EXPECT_EQ(p.pageWidth(), 2550);
        EXPECT_EQ(p.pageHeight(), 3300);
    }
    // One cleanup for each of the two Printouts made in the loop.
    EXPECT_EQ(view.cleanups, 2);
}

// ---- The print session

TEST_F(PrintFixture, TheSessionIsSharedAndTheLastContextStoresThePageFormat) {
    service.maxResolution = 1200;  // pages are drawn at 600 dpi at most
    // Stored at 72 dpi; the context rescales the format to the clamped resolution.
    Prefs.print_settings = ui::PageFormat::Default(72).Flatten();
    {
        PrinterContext outer;
        EXPECT_EQ(outer.getResolution(), kMaxPrintResolution);
        // Letter at 600 dpi is 5100 by 6600 pixels; the printable area sits 150 pixels in on each
        // side, giving 6450 and 4950 as its far edges.
        EXPECT_EQ(outer.getPrintRect(), (gfx::Rect{150, 150, 6450, 4950}));
        // The page rect is the printable area moved to the origin: 6450 - 150 = 6300 by 4950 - 150
        // = 4800.
        EXPECT_EQ(outer.getPageRect(), (gfx::Rect{0, 0, 6300, 4800}));
        {
            PrinterContext inner;
            // Both contexts share one page format, so the outer one sees the inner one's change.
            inner.getPageFormat().landscape = true;
            EXPECT_EQ(PrinterContext::open_contexts(), 2);
        }
        EXPECT_TRUE(outer.getPageFormat().landscape);
        EXPECT_EQ(*Prefs.print_settings, ui::PageFormat::Default(72).Flatten());  // not yet
    }
    // Closing the last context writes the format back to Prefs, at the resolution it was used at.
    ASSERT_TRUE(Prefs.print_settings.has_value());
    std::optional<ui::PageFormat> stored = ui::PageFormat::Unflatten(*Prefs.print_settings);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->landscape);
    EXPECT_EQ(stored->resolution, kMaxPrintResolution);

    // Damaged or missing stored settings start from US Letter.
    for (std::optional<std::string> bad :
         {std::optional<std::string>("junk"), std::optional<std::string>()}) {
        // "junk" cannot be unflattened and an empty optional has nothing to read; both start from
        // Letter at the clamped resolution.
        Prefs.print_settings = bad;
        PrinterContext c;
        EXPECT_EQ(c.getPageFormat(), ui::PageFormat::Default(72).AtResolution(kMaxPrintResolution));
    }
}

// ---- Printing

TEST_F(PrintFixture, PrintingDrawsEveryPageInsideThePrintRectangle) {
    RowsPrintable view;
    // 25 rows at 12 a page make 3 pages, and the print dialog is told 3.
    view.rows = 25;
    Printout p(view, "Model - Table");
    p.print();
    EXPECT_EQ(service.dialogs, 1);
    EXPECT_EQ(service.dialogPages, 3);
    EXPECT_EQ(service.documentName, "Model - Table");
    ASSERT_EQ(service.printed.size(), 3u);
    // The third page holds only row 24.
    EXPECT_EQ(strings_of(service.printed[2]), (std::vector<std::string>{"page 2 row 24"}));
    for (const gfx::Picture& page : service.printed) {
        // Each page is recorded on the whole sheet, not just on the print rect.
        EXPECT_EQ(page.frame(), letter300().paper);
        for (const gfx::Picture::Item& it : page.items())
            if (it.op == gfx::Picture::Op::DrawString) {
                // Text starts at the left margin of 300, and no baseline falls below the print
                // rect's bottom at 1500.
                EXPECT_GE(it.p.h, 300);
                EXPECT_LE(it.p.v, 1500);
            }
    }
}

TEST_F(PrintFixture, APrintoutOutsideThePrintableAreaPrintsOnlyWhenTheUserAgrees) {
    RowsPrintable view;
    view.rows = 1;
    // 0.1 inch is 30 pixels at 300 dpi, inside the 75-pixel edge the printer cannot reach.
    Prefs.print_left = 0.1f;  // left of the quarter inch the printer cannot reach
    // Cancel must stop before the print dialog, while OK goes on to it.
    for (int32_t answer : {msg::Cancel, msg::OK}) {
        std::string asked;
        ModalScript script([&](ui::WindowPane& w) {
            asked = w.FindPaneByID(1)->GetDescriptor();
            ModalScript::click(w, answer);
        });
        Printout p(view);
        // Reset so that each pass counts only its own dialog.
        service.dialogs = 0;
        p.print();
        EXPECT_EQ(
            asked,
            "Part of the printout lies outside the printable area of the page.  Print it anyway?");
        EXPECT_EQ(service.dialogs, answer == msg::OK ? 1 : 0);
    }
}

TEST_F(PrintFixture, AViewWithoutPagesPrintsNothing) {
    RowsPrintable view;  // no rows
    Printout p(view);
    EXPECT_EQ(p.pageCount(), 0);
    // Printing a view with no pages beeps once and never opens the print dialog.
    const int beeps = ui::BeepCount();
    p.print();
    EXPECT_EQ(service.dialogs, 0);
    EXPECT_EQ(ui::BeepCount(), beeps + 1);
    // preview(0) of a view with no pages draws nothing.
    EXPECT_TRUE(strings_of(p.preview(0)).empty());
}

TEST_F(PrintFixture, TextWindowsPrintTheirTextAndNameIt) {
    // The template's lines are separated by \r, and each one is printed as a line of its own.
    TolvaneDoc::set_template("x = 1\ry = 2\r");
    auto* doc = new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
    EquationWindow* w = tolvane::testing::equations_window(*doc);
    ASSERT_NE(w, nullptr);
    // With the equation text as the target, Print, Print Preview and Model Settings are all
    // enabled.
    ui::Commander::SwitchTarget(&w->GetTE());
    ui::CommandStatus print = ui::Commander::ProcessCommandStatus(cmd::Print);
    EXPECT_TRUE(print.enabled);
    EXPECT_EQ(print.name, "Print Equations\xC9");
    EXPECT_TRUE(ui::Commander::ProcessCommandStatus(cmd::PrintPreview).enabled);
    EXPECT_TRUE(ui::Commander::ProcessCommandStatus(cmd::ModelSettings).enabled);
    ui::Commander::ProcessCommand(cmd::Print);
    ASSERT_EQ(service.printed.size(), 1u);
    EXPECT_EQ(strings_of(service.printed[0]), (std::vector<std::string>{"x = 1", "y = 2"}));
    // The print job is named after the document's title with " - Equations" added.
    EXPECT_EQ(service.documentName, doc->GetDescriptor() + " - Equations");
    // Nothing printable in front: the document does not print.
    ui::Commander::SwitchTarget(doc);
    EXPECT_FALSE(ui::Commander::ProcessCommandStatus(cmd::Print).enabled);
    EXPECT_FALSE(ui::Commander::ProcessCommandStatus(cmd::PrintPreview).enabled);
    doc->SetModified(false);
    doc->confirm_close(SaveOption::no);
    TolvaneDoc::FlushClosed();
    ui::Application::Get()->FlushDeletions();
    // Resets the template so that later documents start from an empty one.
    TolvaneDoc::set_template("");
}

// ---- Page breaking

TEST(PageTops, BreaksBetweenLinesAndAlwaysAdvances) {
    // page_tops returns the top of each page, followed by the end of the text; line_at(y) gives
    // the line covering y.
    struct Row {
        const char* name;
        int32_t top, bottom;
        std::vector<LineSpan> lines;
        std::vector<int32_t> want;
    } rows[] = {
        {"fits one page", 0, 100, {{0, 30}, {30, 30}, {60, 30}}, {0, 90}},
        {"exactly one page", 0, 90, {{0, 30}, {30, 30}, {60, 30}}, {0, 90}},
        {"a line crossing the bottom starts the next page",
         0,
         100,
         {{0, 40}, {40, 40}, {80, 40}, {120, 40}},
         {0, 80, 160}},
        {"a line taller than the page takes a page of its own",
         10,
         60,
         {{10, 20}, {30, 200}, {230, 20}},
         {10, 30, 230, 250}},
        {"a tall line below the first does not split",
         0,
         100,
         {{0, 30}, {30, 200}, {230, 30}},
         {0, 30, 230, 260}},
        {"a tall last line leaves no empty page after it",
         0,
         100,
         {{0, 30}, {30, 200}},
         {0, 30, 230}},
        {"a tall only line is one page", 0, 100, {{0, 250}}, {0, 250}},
        {"only lines of no height: no pages", 0, 50, {{0, 0}, {0, 0}}, {0, 0}},
        {"an empty page area", 0, 0, {{0, 10}, {10, 10}}, {0, 10, 20}},
        {"an upside-down page area", 50, 0, {{50, 0}, {60, 0}}, {50, 51, 52, 53}},
    };
    for (const Row& r : rows) {
        // Returns the line that holds y. Between lines or past the end it takes the last line
        // starting at or before y, or the first line when none does.
        auto line_at = [&](int32_t y) {
            for (const LineSpan& l : r.lines)
                if (y >= l.top && y < l.top + l.height) return l;
            // Between lines or past the end: the last line that starts at or before y.
            LineSpan best = r.lines.front();
            for (const LineSpan& l : r.lines)
                if (l.top <= y) best = l;
            return best;
        };
        std::vector<int32_t> got = page_tops(r.top, r.bottom, line_at);
        // In the upside-down row only termination and forward order are checked. In "a line
        // crossing the bottom", a page of 100 takes the lines at 0 and 40, but the line at 80
        // would end at 120, so page 2 starts at 80 and the text ends at 160.
        if (std::string(r.name) == "an upside-down page area") {
            // Whatever the pages, the cutting ends and moves forward.
            ASSERT_GE(got.size(), 2u);
            for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i], got[i - 1]);
            continue;
        }
        EXPECT_EQ(got, r.want) << r.name;
    }
}

// ---- The preview

TEST(FitPage, APageIsShownAsLargeAsFitsAndCentred) {
    // In the first row, the 400-high, 1000-wide place fits a 2550 by 3300 page at height 400 and
    // width 400 * 2550 / 3300 = 309, centred from left (1000 - 309) / 2 = 345 to 654.
    struct Row {
        const char* name;
        gfx::Rect place;
        int w, h;
        gfx::Rect want;
    } rows[] = {
        {"tall page in a wide place: full height, centred across",
         {0, 0, 400, 1000},
         2550,
         3300,
         {0, 345, 400, 654}},
        {"wide page in a tall place: full width, centred down",
         {10, 20, 810, 420},
         3300,
         2550,
         {255, 20, 564, 420}},
        {"same proportions fill the place", {0, 0, 1100, 850}, 2550, 3300, {0, 0, 1100, 850}},
        {"no page keeps the place", {0, 0, 100, 100}, 0, 0, {0, 0, 100, 100}},
    };
    // A 0 by 0 page gives back the place unchanged.
    for (const Row& r : rows) EXPECT_EQ(fit_page(r.place, r.w, r.h), r.want) << r.name;
}

namespace {

// The same rows view under its own type, used by the preview tests.
struct PreviewOwner : RowsPrintable {};

// Opens the preview of `view` and runs `drive` on it; the preview is closed afterwards.
void with_preview(PreviewOwner& view, const std::function<void(PrintPreview&)>& drive,
                  std::function<void(ui::WindowPane&)> nested = nullptr) {
    // The callback drives the preview, and the preview is then closed with its own Close button.
    ModalScript script([&](ui::WindowPane& w) {
        auto& p = dynamic_cast<PrintPreview&>(w);
        drive(p);
        ModalScript::click(p, PrintPreview::button_close);
    });
    // nested answers a dialog opened from inside the preview, such as the margins dialog.
    script.nested = std::move(nested);
    PrintPreview::Show(&view);
}

// A key pressed in the preview as the toolkit delivers it: through the layer's route to the target.
void press(PrintPreview& p, Qt::Key k) { QTest::keyClick(p.GetWidget(), k); }

std::string page_text(PrintPreview& p) {
    return p.FindPaneByID(PrintPreview::text_page)->GetDescriptor();
}
bool enabled(PrintPreview& p, ui::PaneIDT id) { return p.FindPaneByID(id)->IsEnabled(); }
// The enabled state of First, Previous, Next and Last, in that order.
std::vector<bool> nav(PrintPreview& p) {
    return {enabled(p, PrintPreview::button_first), enabled(p, PrintPreview::button_previous),
            enabled(p, PrintPreview::button_next), enabled(p, PrintPreview::button_last)};
}

}  // namespace

TEST_F(PrintFixture, APreviewOfOnePageHasNoPageButtons) {
    PreviewOwner view;
    view.rows = 3;
    with_preview(view, [&](PrintPreview& p) {
        // 3 rows fit on one page.
        EXPECT_EQ(page_text(p), "Page 1 of 1");
        EXPECT_EQ(nav(p), (std::vector<bool>{false, false, false, false}));
        EXPECT_TRUE(enabled(p, PrintPreview::button_print));
        // The page keeps the paper's proportions inside the place, centred.
        const gfx::Rect pane = p.FindPaneByID(PrintPreview::pane_preview)->GetFrame();
        // 2550 by 3300 is the fixture's Letter sheet at 300 dpi.
        EXPECT_EQ(pane, fit_page(p.largest_place(), 2550, 3300));
        // A tall page fills the place's full height, so only the sides get space, equal to within
        // a pixel of rounding.
        EXPECT_EQ(pane.top, p.largest_place().top);
        EXPECT_NEAR(pane.left - p.largest_place().left, p.largest_place().right - pane.right, 1);
        auto& preview = *p.FindPane<PreviewPane>(PrintPreview::pane_preview);
        EXPECT_EQ(strings_of(preview.GetPicture()),
                  (std::vector<std::string>{"page 0 row 0", "page 0 row 1", "page 0 row 2"}));
    });
}

TEST_F(PrintFixture, ThePreviewsLayoutIsGood) {
    PreviewOwner view;
    view.rows = 30;
    int seen = 0;
    with_preview(view, [&](PrintPreview& p) {
        ++seen;
        tolvane::testing::expect_good_layout(p);
    });
    EXPECT_EQ(seen, 1);
}

TEST_F(PrintFixture, ThePageButtonsAndKeysStepThroughThePages) {
    PreviewOwner view;
    view.rows = 30;  // three pages
    with_preview(view, [&](PrintPreview& p) {
        EXPECT_EQ(page_text(p), "Page 1 of 3");
        // On page 1 only Next and Last are enabled.
        EXPECT_EQ(nav(p), (std::vector<bool>{false, false, true, true}));
        ModalScript::click(p, PrintPreview::button_next);
        EXPECT_EQ(page_text(p), "Page 2 of 3");
        EXPECT_EQ(nav(p), (std::vector<bool>{true, true, true, true}));
        press(p, Qt::Key_End);
        EXPECT_EQ(page_text(p), "Page 3 of 3");
        EXPECT_EQ(nav(p), (std::vector<bool>{true, true, false, false}));
        auto& preview = *p.FindPane<PreviewPane>(PrintPreview::pane_preview);
        // Page 3 starts at row 24, with 12 rows to a page.
        EXPECT_EQ(strings_of(preview.GetPicture()).front(), "page 2 row 24");
        press(p, Qt::Key_PageUp);
        EXPECT_EQ(page_text(p), "Page 2 of 3");
        press(p, Qt::Key_Home);
        EXPECT_EQ(page_text(p), "Page 1 of 3");
        press(p, Qt::Key_PageDown);
        EXPECT_EQ(page_text(p), "Page 2 of 3");
    });
}

TEST_F(PrintFixture, AViewWithoutPagesIsPreviewedAsAnEmptySheet) {
    PreviewOwner view;
    with_preview(view, [&](PrintPreview& p) {
        // last_page of -1 means there are no pages; End then leaves current_page at 0.
        EXPECT_EQ(p.last_page(), -1);
        EXPECT_EQ(page_text(p), "Nothing to print");
        EXPECT_EQ(nav(p), (std::vector<bool>{false, false, false, false}));
        EXPECT_FALSE(enabled(p, PrintPreview::button_print));
        press(p, Qt::Key_End);
        EXPECT_EQ(p.current_page(), 0);
        auto& preview = *p.FindPane<PreviewPane>(PrintPreview::pane_preview);
        EXPECT_TRUE(preview.GetPicture().empty());
        // The picture still has a frame, so the pane shows a blank sheet.
        EXPECT_FALSE(preview.GetPicture().frame().empty());
    });
}

TEST_F(PrintFixture, PageSetupAndMarginsLayThePagesOutAgain) {
    PreviewOwner view;
    view.rows = 30;
    with_preview(
        view,
        [&](PrintPreview& p) {
            ModalScript::click(p, PrintPreview::button_last);
            EXPECT_EQ(page_text(p), "Page 3 of 3");
            // Landscape: the page is wider than tall, so the pane turns too.
            ui::PageFormat landscape = letter300();
            // Swapping right and bottom turns the paper sideways, and the printable area is given
            // in the same turned order.
            std::swap(landscape.paper.right, landscape.paper.bottom);
            landscape.printable = gfx::Rect{75, 75, 2475, 3225};
            landscape.landscape = true;
            service.pageSetupAnswer = landscape;
            ModalScript::click(p, PrintPreview::button_page_setup);
            const gfx::Rect pane = p.FindPaneByID(PrintPreview::pane_preview)->GetFrame();
            EXPECT_GT(pane.width(), pane.height());
            // Taller margins: fewer pages, the current page limited to the last.
            Prefs.print_height = 6;  // as the margins dialog will keep it: 18 rows a page
            ModalScript::click(p, PrintPreview::button_margins);
            // 1800 pixels hold 18 rows, so 30 rows make 2 pages; page 3 is gone and the preview
            // moves to page 2.
            EXPECT_EQ(page_text(p), "Page 2 of 2");
        },
        [&](ui::WindowPane& margins) { ModalScript::click(margins, msg::OK); });
}

// ---- The margins dialog

namespace {

struct MarginsRun {
    std::vector<std::string> fields;  // left, top, width, height as typed
    bool cm = false;                  // click the centimetres button first (converting)
    bool typeAfterUnit = true;
    int32_t result = 0;
    std::vector<ModalScript::Error> errors;
    std::vector<std::string> after;  // the fields when OK was clicked
    // The field that holds the commander target after OK was refused; 0 when OK closed the dialog.
    ui::PaneIDT targetField = 0;
};

// Opens the margins dialog, optionally switches to centimetres, types the fields and clicks OK,
// then cancels when OK left the dialog open.
void run_margins(MarginsRun& run) {
    ModalScript script([&](ui::WindowPane& w) {
        auto& m = dynamic_cast<Margins&>(w);
        // Switching units first converts the fields as they stand, so entries left empty below
        // keep the converted text.
        if (run.cm) ModalScript::click(m, Margins::radio_centimetres);
        // An empty string leaves its field as the unit switch left it.
        for (size_t i = 0; i < run.fields.size(); ++i)
            if (!run.fields[i].empty())
                m.FindPaneByID(Margins::field_left + static_cast<int>(i))
                    ->SetDescriptor(run.fields[i]);
        // The fields are read just before OK, in the form OK will check them.
        for (int i = 0; i < 4; ++i)
            run.after.push_back(m.FindPaneByID(Margins::field_left + i)->GetDescriptor());
        ModalScript::click(m, msg::OK);
        // OK was refused: note which field got the focus, then Cancel so that Run returns.
        if (!m.IsClosing()) {
            for (int i = 0; i < 4; ++i)
                if (ui::Commander::GetTarget() ==
                    dynamic_cast<ui::Commander*>(m.FindPaneByID(Margins::field_left + i)))
                    run.targetField = Margins::field_left + i;
            ModalScript::click(m, msg::Cancel);
        }
    });
    // result is OK only when Run reports the margins accepted.
    run.result = Margins::Run(nullptr) ? msg::OK : msg::Cancel;
    run.errors = script.errors;
}

}  // namespace

TEST_F(PrintFixture, EveryMarginMessageNamesItsLimitAndUnit) {
    struct Row {
        const char* name;
        gfx::Rect printable;
        bool cm;
        std::vector<std::string> fields;
        const char* message;
        ui::PaneIDT field;
    };
    // With the quarter-inch area the limits are distances from the edges: left above 75 / 300 =
    // 0.25 and below 2475 / 300 = 8.25; from a 1-inch left the width must stay under 7.25, and
    // from a 1-inch top the height under 9.75. A value equal to a limit fails too.
    const gfx::Rect quarter{75, 75, 3225, 2475};
    const gfx::Rect odd{90, 60, 3200, 2460};  // 0.3 and 0.2 inches in, 8.2 and 10.667 inches across
    // In centimetres the limits are the inch values times 2.54: left above 0.2 in = 0.508, top
    // above 0.3 in = 0.762, top below 10.667 in = 27.09, width below (8.2 - 1) * 2.54 = 18.29,
    // height below (10.667 - 1) * 2.54 = 24.55.
    const Row rows[] = {
        {"left on the unprintable edge",
         quarter,
         false,
         {"0", "1", "6.5", "4"},
         "Left margin must be greater than 0.25 inches.",
         Margins::field_left},
        {"left past the printable area",
         quarter,
         false,
         {"9", "1", "6.5", "4"},
         "Left margin must be less than 8.25 inches.",
         Margins::field_left},
        {"top equal to the limit",
         quarter,
         false,
         {"1", "0.25", "6.5", "4"},
         "Top margin must be greater than 0.25 inches.",
         Margins::field_top},
        {"top past the printable area",
         quarter,
         false,
         {"1", "11", "6.5", "4"},
         "Top margin must be less than 10.75 inches.",
         Margins::field_top},
        {"no width",
         quarter,
         false,
         {"1", "1", "0", "4"},
         "Width must be greater than zero.",
         Margins::field_width},
        {"width to the edge",
         quarter,
         false,
         {"1", "1", "7.25", "4"},
         "Width must be less than 7.25 inches.",
         Margins::field_width},
        {"negative height",
         quarter,
         false,
         {"1", "1", "6.5", "-1"},
         "Height must be greater than zero.",
         Margins::field_height},
        {"height past the bottom",
         quarter,
         false,
         {"1", "1", "6.5", "10"},
         "Height must be less than 9.75 inches.",
         Margins::field_height},
        {"not a number",
         quarter,
         false,
         {"1 2", "1", "6.5", "4"},
         "extra characters at end of expression",
         Margins::field_left},
        {"left in centimetres",
         odd,
         true,
         {"0", "", "", ""},
         "Left margin must be greater than 0.508 centimeters.",
         Margins::field_left},
        {"top in centimetres",
         odd,
         true,
         {"2.54", "0.5", "", ""},
         "Top margin must be greater than 0.762 centimeters.",
         Margins::field_top},
        {"top past the bottom in centimetres",
         odd,
         true,
         {"2.54", "30", "", ""},
         "Top margin must be less than 27.09 centimeters.",
         Margins::field_top},
        {"width in centimetres",
         odd,
         true,
         {"2.54", "2.54", "20", "10"},
         "Width must be less than 18.29 centimeters.",
         Margins::field_width},
        {"height in centimetres",
         odd,
         true,
         {"2.54", "2.54", "16", "25"},
         "Height must be less than 24.55 centimeters.",
         Margins::field_height},
    };
    for (const Row& r : rows) {
        Prefs.print_settings = letter300(r.printable).Flatten();
        // Copied so that Prefs can be compared after the refused OK and the Cancel.
        const PREFS before = Prefs;
        MarginsRun run;
        run.fields = r.fields;
        run.cm = r.cm;
        run_margins(run);
        // A refused OK shows exactly one alert, for the field named in the row.
        ASSERT_EQ(run.errors.size(), 1u) << r.name;
        EXPECT_EQ(run.errors[0].text, r.message) << r.name;
        EXPECT_EQ(run.targetField, r.field) << r.name;
        EXPECT_EQ(run.result, msg::Cancel) << r.name;
        EXPECT_EQ(Prefs.print_left, before.print_left) << r.name;
        EXPECT_EQ(Prefs.print_cm, before.print_cm) << r.name;
    }
}

TEST_F(PrintFixture, TheUnitButtonsConvertTheFieldsAndOkKeepsTheMargins) {
    MarginsRun run;
    run.cm = true;
    run.fields = {"", "", "", "4"};  // already converted: a typed value stays as typed
    run_margins(run);
    // From inches: 1 becomes 2.54 and 6.5 becomes 16.51, while the height was typed as 4 after the
    // conversion.
    EXPECT_EQ(run.after, (std::vector<std::string>{"2.54", "2.54", "16.51", "4"}));
    EXPECT_EQ(run.result, msg::OK);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_TRUE(Prefs.print_cm);
    EXPECT_FLOAT_EQ(Prefs.print_width, 16.51f);
    EXPECT_FLOAT_EQ(Prefs.print_height, 4);
    {
        RowsPrintable view;
        Printout p(view);
        // 4 cm is 1.5748 inches, 472 pixels at 300 dpi, so the bottom is 300 + 472 = 772.
        EXPECT_EQ(p.printRect(), (gfx::Rect{300, 300, 772, 2250}));
    }

    // Back to inches; text that is not a number stays as it is.
    std::vector<std::string> seen;
    ModalScript script([&](ui::WindowPane& w) {
        w.FindPaneByID(Margins::field_top)->SetDescriptor("two");
        ModalScript::click(w, Margins::radio_inches);
        for (int i = 0; i < 4; ++i)
            seen.push_back(w.FindPaneByID(Margins::field_left + i)->GetDescriptor());
        ModalScript::click(w, msg::Cancel);
    });
    EXPECT_FALSE(Margins::Run(nullptr));
    // 4 cm back in inches is 1.575.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "two", "6.5", "1.575"}));
    EXPECT_TRUE(Prefs.print_cm);  // Cancel changed nothing
    EXPECT_FLOAT_EQ(Prefs.print_left, 2.54f);
}

// Where every pane of the margins dialog stands, so that rearranging the code that builds it moves
// none of them; the layout passes the checks of any good layout too.
const std::vector<tolvane::testing::PaneFrame> kMarginsFrames = {
    {0, 0, 0, 380, 236},   {0, 20, 22, 60, 20},     {1, 84, 18, 100, 26},    {0, 20, 56, 60, 20},
    {2, 84, 52, 100, 26},  {0, 20, 90, 60, 20},     {3, 84, 86, 100, 26},    {0, 20, 124, 60, 20},
    {4, 84, 120, 100, 26}, {0, 220, 22, 120, 20},   {5, 232, 48, 130, 22},   {6, 232, 74, 130, 22},
    {0, 20, 154, 340, 20}, {900, 264, 194, 96, 28}, {901, 158, 194, 96, 28},
};

// Opens the margins dialog, checks each pane against kMarginsFrames and the layout checks, and
// cancels.
TEST_F(PrintFixture, EveryMarginsPaneStandsWhereItDid) {
    int seen = 0;
    ModalScript script([&](ui::WindowPane& w) {
        ++seen;
        tolvane::testing::expect_pane_frames(w, kMarginsFrames);
        tolvane::testing::expect_good_layout(w);
        ModalScript::click(w, msg::Cancel);
    });
    EXPECT_FALSE(Margins::Run(nullptr));
    EXPECT_EQ(seen, 1);
}
