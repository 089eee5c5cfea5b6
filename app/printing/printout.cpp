/*
 * Keeps one print session for the whole process and runs print jobs on it. Each PrinterContext
 * counts itself in a static Session: the first loads the page format from the preferences, or a
 * 72-dpi default, at the printer's resolution capped at kMaxPrintResolution, and the last writes
 * it back. A Printout, itself a context, turns the margin preferences into a print rectangle in
 * device pixels and asks the Printable for its page count once. Printing and previews both go
 * through printPanel, which clips to the paper. The helpers name jobs after windows, cut laid-out
 * text into pages and fit a page into a preview area.
 */
#include "app/printing/printout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/dialogs/alerts.h"
#include "app/dialogs/dialog_box.h"
#include "app/dialogs/errors.h"
#include "app/prefs/prefs.h"
#include "platform/ui/application.h"
#include "platform/ui/pane.h"
#include "platform/ui/window.h"

namespace tolvane {

namespace {

constexpr const char* lquote = "\xD2";
constexpr const char* rquote = "\xD3";

// The alert that asks whether to print beyond the printable area: OK (900) and Cancel (901).
const std::string outside_question =
    "Part of the printout lies outside the printable area of the page.  Print it anyway?";

// The session: one page format and one set of print settings for the whole process.
struct Session {
    ui::PageFormat format;
    ui::PrintSettings settings;
    // Only the step from 0 to 1 open contexts loads the format, and only the step back to 0 stores
    // it.
    int open = 0;
};

Session& session() {
    static Session s;
    return s;
}

int16_t clamp16(double x) {
    if (std::isnan(x)) return 0;
    // Rounds to the nearest value and saturates to 16 bits, and NaN gives 0: 40000.4 gives 32767
    // and -3.6 gives -4.
    return static_cast<int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0));
}

}  // namespace

// ---- PrinterContext

PrinterContext::PrinterContext() {
    Session& s = session();
    if (s.open++ > 0) return;
    try {
        std::optional<ui::PageFormat> stored;
        if (Prefs.print_settings) stored = ui::PageFormat::Unflatten(*Prefs.print_settings);
        s.format = stored ? *stored : ui::PageFormat::Default(72);
        s.settings = ui::PrintSettings{};
        // A 1200-dpi printer gives 600. When best is 0 or less, the format keeps its own
        // resolution.
        const int best = std::min(ui::PrintService::Get().MaxResolution(), kMaxPrintResolution);
        if (s.format.Valid() && best > 0) s.format = s.format.AtResolution(best);
    } catch (...) {
        // Undoing the count lets the next context try the load again.
        --s.open;
        throw;
    }
}

PrinterContext::~PrinterContext() {
    Session& s = session();
    if (--s.open > 0) return;
    // An invalid format leaves the stored preferences as they were.
    if (s.format.Valid()) Prefs.print_settings = s.format.Flatten();
}

ui::PageFormat& PrinterContext::getPageFormat() { return session().format; }
ui::PrintSettings& PrinterContext::getPrintSettings() { return session().settings; }

gfx::Rect PrinterContext::getPrintRect() const { return session().format.printable; }

gfx::Rect PrinterContext::getPageRect() const {
    const gfx::Rect r = getPrintRect();
    // A printable area with top 18, left 18, bottom 774 and right 594 becomes top 0, left 0,
    // bottom 756 and right 576.
    return r.offset(-r.left, -r.top);
}

int PrinterContext::getResolution() const { return session().format.resolution; }

int PrinterContext::open_contexts() { return session().open; }

gfx::Rect margin_rect(float left, float top, float width, float height, bool centimetres,
                      int resolution) {
    const double u = centimetres ? resolution / 2.54 : resolution;
    // Example at 300 dpi in inches, with left 1, top 0.5, width 6.5 and height 10: top 150, left
    // 300, bottom 3150 and right 2250. In centimetres one unit is 300 / 2.54, about 118 pixels.
    return gfx::Rect{clamp16(double(top) * u), clamp16(double(left) * u),
                     clamp16(double(top + height) * u), clamp16(double(left + width) * u)};
}

// ---- Printout

Printout::Printout(Printable& p, std::string name) : printable_(p), name_(std::move(name)) {
    const int r = getResolution();
    if (r <= 0) throw ui::PlatformError(-1, "the page format has no resolution");
    rect_ = margin_rect(Prefs.print_left, Prefs.print_top, Prefs.print_width, Prefs.print_height,
                        Prefs.print_cm, r);
    scale_ = static_cast<float>(r) / 72.0f;
    // Negative counts become 0. The count is taken once, so margin or format changes need a new
    // Printout.
    pages_ = std::max(0, printable_.countPages(rect_, scale_));
}

// This destructor runs before ~PrinterContext, so cleanup happens while the session is still
// counted open.
Printout::~Printout() { printable_.printCleanup(); }

int Printout::pageWidth() const { return session().format.paper.width(); }
int Printout::pageHeight() const { return session().format.paper.height(); }

bool Printout::checkMargins() {
    const gfx::Rect page = getPrintRect();
    // rect_ and the printable area are both measured from the paper's corner; any edge outside it
    // needs the user's consent.
    if (rect_.left >= page.left && rect_.top >= page.top && rect_.right <= page.right &&
        rect_.bottom <= page.bottom)
        return true;
    return ask_ok_cancel(outside_question);
}

void Printout::print() {
    if (pages_ <= 0) {
        ui::Beep();
        return;
    }
    if (!checkMargins()) return;
    ui::PrintSettings& settings = getPrintSettings();
    // The settings belong to the shared session, so the document name is set again for each job.
    settings.documentName = name_;
    ui::PrintService& service = ui::PrintService::Get();
    if (!service.PrintDialog(getPageFormat(), pages_, settings)) return;
    service.Print(getPageFormat(), settings, pages_,
                  [this](gfx::Port& port, int32_t page) { printPanel(port, page); });
}

void Printout::printPanel(gfx::Port& port, int page) {
    // Out-of-range pages draw nothing, so preview gives a blank paper for them.
    if (page < 0 || page >= pages_) return;
    gfx::PortState saved(port);
    port.ClipRect(getPageFormat().paper);
    printable_.printPage(port, rect_, scale_, page);
}

gfx::Picture Printout::preview(int page) {
    // The recorder spans the whole paper, so a preview uses the same coordinates as printing.
    gfx::Recorder rec(getPageFormat().paper);
    printPanel(rec, page);
    return rec.take();
}

// ---- The Print command

std::string window_title_of(ui::Commander& c) {
    auto* pane = dynamic_cast<ui::Pane*>(&c);
    if (pane == nullptr) return {};
    ui::Pane* w = pane->GetWindow();
    return (w != nullptr ? w : pane)->GetDescriptor();
}

void print_command(ui::Commander& c) {
    auto* p = dynamic_cast<Printable*>(&c);
    if (p == nullptr) return;
    const std::string name = window_title_of(c);
    try {
        // The temporary Printout is destroyed at the end of the statement, which calls
        // printCleanup. A missing resolution, thrown by its constructor, is reported the same way
        // as a print error.
        Printout(*p, name).print();
    } catch (const ui::PlatformError& e) {
        error_msg(std::string("Can't print ") + lquote + name + rquote, e);
    }
}

// ---- Pages of laid-out text

std::vector<int32_t> page_tops(int32_t top, int32_t bottom,
                               const std::function<LineSpan(int32_t y)>& line_at) {
    // Trace with top 0 and bottom 100, 30-pixel lines and text ending at 150. line_at(100) is the
    // line from 90 to 120, which crosses the bottom, so the next page starts at 90. line_at(190)
    // gives the last line, ending at 150, which is no lower than 190. The result is 0, 90, 150:
    // two pages.
    std::vector<int32_t> tops;
    int32_t t = top, b = bottom;
    for (;;) {
        tops.push_back(t);
        const LineSpan line = line_at(b);
        const int64_t end = int64_t(line.top) + std::max(0, line.height);
        if (end <= b) {
            // A page that would start after the end of the text (past a tall last line) is not
            // one: the text ends where it starts.
            if (end > t || tops.size() == 1)
                tops.push_back(static_cast<int32_t>(std::max<int64_t>(end, t)));
            return tops;
        }
        // The line that crosses the bottom starts the next page; a line that starts the page and is
        // taller than it fills a page of its own (clipped), so every page advances.
        const int64_t shift =
            line.top > t ? int64_t(line.top) - t : std::max<int64_t>(line.height, 1);
        t = static_cast<int32_t>(std::min<int64_t>(t + shift, INT32_MAX / 2));
        b = static_cast<int32_t>(std::min<int64_t>(b + shift, INT32_MAX / 2));
        // Capping at INT32_MAX / 2 keeps t and b from overflowing; once the cap is reached it is
        // pushed as the end and cutting stops.
        if (t >= INT32_MAX / 2) {
            tops.push_back(t);
            return tops;
        }
    }
}

gfx::Rect fit_page(const gfx::Rect& place, int32_t pageWidth, int32_t pageHeight) {
    // An empty place, or a page with no size, gives back the place unchanged.
    if (place.empty() || pageWidth <= 0 || pageHeight <= 0) return place;
    const double ratio = double(pageHeight) / pageWidth;
    const double placeRatio = double(place.height()) / place.width();
    // Example: a place 400 wide and 600 tall with 5100 x 6600 paper has a ratio of about 1.294,
    // below 1.5. The page takes the full width and is 518 high, starting 41 pixels down.
    if (ratio > placeRatio) {
        const auto w = static_cast<int32_t>(std::lround(place.height() / ratio));
        const int32_t left = place.left + (place.width() - w) / 2;
        return gfx::Rect{place.top, left, place.bottom, left + w};
    }
    const auto h = static_cast<int32_t>(std::lround(place.width() * ratio));
    const int32_t t = place.top + (place.height() - h) / 2;
    return gfx::Rect{t, place.left, t + h, place.right};
}

}  // namespace tolvane
