// Printing: the print session that every print, preview and page setup shares, and the print job
// that places a printable view on the page inside the margins of the preferences.
//
// How a window prints (every printable window does the same):
//   1. The view that has the pages implements Printable (app/printing/printable.h).
//      countPages(area, scale) lays the view out for a page area in device pixels and returns its
//      page count, 0 when there is nothing to print; scale is the device resolution over 72, so a
//      12-point font is 12 * scale pixels high on the page. printPage(port, area, scale, i) draws
//      page i (from 0) inside `area` on a port whose coordinates are the paper's device pixels from
//      its top-left corner; it may be called for any page in any order, more than once.
//      printCleanup frees what countPages kept. Text-like views cut their pages with page_tops
//      below.
//   2. The view's commander (the window, or the view when it is a commander itself) answers
//        cmd::Print         with print_command(*this)            (the print dialog, then the job)
//        cmd::PrintPreview  with PrintPreview::Show(this)        (app/printing/print_preview.h)
//      and enables both in FindCommandStatus, naming what it prints ("Print Notes…"). The
//      commander passed must be the Printable itself (a window that is the Printable passes this).
//   Page Setup (8) and Margins (1031) are the application's commands; a preview offers both and
//   repaginates after them.
//
// Without a printer the print dialog asks for a PDF file and the job writes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/printing/printable.h"
#include "platform/gfx/picture.h"
#include "platform/ui/commander.h"
#include "platform/ui/print.h"

namespace tolvane {

// The finest resolution pages are drawn at: every page is drawn as an image of the whole sheet,
// and a sheet at 600 dpi already takes 134 MB.
constexpr int kMaxPrintResolution = 600;

// The print session. The first context of the process takes the page format stored in the
// preferences (or US Letter) at the printer's finest square resolution; every context shares it;
// the last one to close stores the format back into the preferences.
class PrinterContext {
public:
    PrinterContext();
    virtual ~PrinterContext();
    PrinterContext(const PrinterContext&) = delete;
    PrinterContext& operator=(const PrinterContext&) = delete;

    ui::PageFormat& getPageFormat();
    ui::PrintSettings& getPrintSettings();
    // The printable area with its top-left corner at (0, 0).
    gfx::Rect getPageRect() const;
    // The printable area measured from the paper's top-left corner.
    gfx::Rect getPrintRect() const;
    // Device pixels per inch.
    int getResolution() const;

    // Contexts open now.
    static int open_contexts();
};

// The print rectangle of the margins: left, top, width and height in inches (or centimetres),
// at `resolution` dots per inch, rounded to device pixels and kept within 16 bits.
gfx::Rect margin_rect(float left, float top, float width, float height, bool centimetres,
                      int resolution);

// A printable view laid out on the session's page inside the margins of the preferences.
class Printout : public PrinterContext {
public:
    // Asks `p` for its page count at once. `name` is what is printed (a window's title); it names
    // the PDF file proposed when there is no printer. Throws ui::PlatformError for a page format
    // without a resolution.
    explicit Printout(Printable& p, std::string name = {});
    // Lets the printable free its layout.
    ~Printout() override;

    int pageCount() const { return pages_; }
    // The paper in device pixels.
    int pageWidth() const;
    int pageHeight() const;
    const gfx::Rect& printRect() const { return rect_; }
    float scale() const { return scale_; }

    // True when the print rectangle lies inside the printable area; otherwise the user is asked
    // whether to print anyway.
    bool checkMargins();
    // The margins check, the print dialog and, when the user accepts, the job. A printout without
    // pages beeps and prints nothing. Errors of the print service leave as ui::PlatformError.
    void print();
    // Page `page` (from 0) drawn into a picture of the whole paper.
    gfx::Picture preview(int page);
    // Draws page `page` onto a port over the paper, clipped to it.
    void printPanel(gfx::Port& port, int page);

private:
    Printable& printable_;
    std::string name_;
    gfx::Rect rect_;
    float scale_ = 1;
    int pages_ = 0;
};

// The Print command of a commander that is a Printable: the job is named after its window, and a
// failure of the print service is shown as "Can't print “name”" with the reason.
void print_command(ui::Commander& printable);
// The title of the window of a commander that is a pane (its own title when it is a window).
std::string window_title_of(ui::Commander& c);

// One line of laid-out text: its top and height in pixels.
struct LineSpan {
    int32_t top = 0;
    int32_t height = 0;
};

// Cuts laid-out text into pages at line boundaries, for a page area from `top` to `bottom` whose
// first page starts at `top`. line_at(y) gives the line at height y (the last line when y lies
// past the text). Returns the top of each page followed by the end of the text: page i shows the
// band from entry i to entry i + 1, and the page count is the size less one. A line that does not
// fit starts the next page, so no band is taller than the page area unless it is one line taller
// than the page, which takes a page of its own (and no empty page follows it); every page advances
// by at least one pixel, so lines of no height or an empty page area cannot stop the cutting.
std::vector<int32_t> page_tops(int32_t top, int32_t bottom,
                               const std::function<LineSpan(int32_t y)>& line_at);

// Where a page of the given proportions is shown inside a place: as large as fits, centred across
// the other direction.
gfx::Rect fit_page(const gfx::Rect& place, int32_t pageWidth, int32_t pageHeight);

}  // namespace tolvane
