/*
 * Print support on the toolkit: a PageFormat describes the paper and its printable part in pixels
 * at a resolution, and is converted to and from the toolkit's point-based page layouts for its
 * dialogs and writers. It also flattens to a fixed 42-byte record. PagesToPrint turns print
 * settings into an ordered list of 0-based pages. ToolkitPrintService runs page setup, the print
 * dialog and jobs, falling back to writing a PDF file when no printer is installed. PDF jobs draw
 * each page as vectors through a PainterPort; printer jobs paint each page into an image first.
 * PrintService::Get hands out the service given to Set, else the toolkit one.
 */
#include "platform/ui/print.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/image.h"
#include "platform/gfx/painter_port.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"

namespace tolvane::ui {

namespace {

// Rounds to the nearest value, working in double so the product cannot overflow: 612 at 72 to 300
// gives 612*300/72 = 2550. Callers pass a nonzero `from`.
int32_t scale(int32_t x, int32_t from, int32_t to) {
    return static_cast<int32_t>(std::lround(static_cast<double>(x) * to / from));
}

// Each edge is scaled on its own, in the Rect{top, left, bottom, right} order, so width and height
// follow from the rounded edges.
Rect scale(const Rect& r, int32_t from, int32_t to) {
    return Rect{scale(r.top, from, to), scale(r.left, from, to), scale(r.bottom, from, to),
                scale(r.right, from, to)};
}

// Every flattened format starts with these four bytes and the version byte; Unflatten rejects
// anything else.
constexpr char kFlatSignature[4] = {'T', 'V', 'P', 'F'};
constexpr uint8_t kFlatVersion = 1;

// Little-endian, low byte first; negative values survive through the unsigned cast.
void put32(std::string& s, int32_t x) {
    auto u = static_cast<uint32_t>(x);
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// The reverse of put32; the caller makes sure at + 4 does not pass the end.
int32_t get32(std::string_view s, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return static_cast<int32_t>(u);
}

// The page layout of a format, for the toolkit's dialogs and writers (sizes in points).
QPageLayout ToLayout(const PageFormat& f) {
    // k turns pixels into points: at 300 dpi a 2550-pixel side is 2550 * 72 / 300 = 612 pt.
    const double k = 72.0 / f.resolution;
    QSizeF size(f.paper.width() * k, f.paper.height() * k);
    if (f.landscape) size.transpose();
    // FuzzyOrientationMatch lets a size near a standard paper, in either orientation, be taken as
    // that paper.
    QPageSize pageSize(size, QPageSize::Point, QString(), QPageSize::FuzzyOrientationMatch);
    // Margins are the distances from each paper edge to the printable rect.
    QMarginsF margins(f.printable.left * k, f.printable.top * k,
                      (f.paper.right - f.printable.right) * k,
                      (f.paper.bottom - f.printable.bottom) * k);
    QPageLayout layout(pageSize, f.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(), QPageLayout::Point);
    // Margins are set only after switching to full-page mode, where the layout does not hold them
    // to its minimum margins.
    layout.setMode(QPageLayout::FullPageMode);
    layout.setMargins(margins);
    return layout;
}

// The reverse of ToLayout: points back to pixels at `resolution` (612 pt at 300 dpi gives 2550).
// The paper sits at (0, 0), and the printable rect is the full rect less the margins.
PageFormat FromLayout(const QPageLayout& layout, int32_t resolution) {
    PageFormat f;
    f.resolution = resolution;
    const QRectF full = layout.fullRect(QPageLayout::Point);
    const QMarginsF m = layout.margins(QPageLayout::Point);
    auto px = [&](double pt) { return static_cast<int32_t>(std::lround(pt * resolution / 72.0)); };
    f.paper = Rect{0, 0, px(full.height()), px(full.width())};
    f.printable = Rect{px(m.top()), px(m.left()), px(full.height() - m.bottom()),
                       px(full.width() - m.right())};
    f.landscape = layout.orientation() == QPageLayout::Landscape;
    return f;
}

// Runs the pages of a job on a toolkit paint device: `paint` draws one page with a painter that
// maps the sheet (the format's paper, in its pixels) onto the whole page, however the device counts
// its own pixels.
void RunPages(QPaintDevice& device, const std::function<bool()>& newPage, const PageFormat& format,
              const std::vector<int32_t>& order,
              const std::function<void(QPainter&, int32_t)>& paint) {
    // Scaling maps sheet pixels onto the device's own pixels: a 5100-pixel-wide device and a
    // 2550-pixel paper give a factor of 2.
    QPainter painter;
    if (!painter.begin(&device)) throw PlatformError(-1, "cannot start the print job");
    painter.scale(double(device.width()) / format.paper.width(),
                  double(device.height()) / format.paper.height());
    bool first = true;
    for (int32_t page : order) {
        // A new page is asked for before every page except the first. On failure the painter is
        // ended before throwing, so the device is not left in an open job.
        if (!first && !newPage()) {
            painter.end();
            throw PlatformError(-1, "cannot start a new page");
        }
        first = false;
        paint(painter, page);
    }
    if (!painter.end()) throw PlatformError(-1, "the print job failed");
}

// A page drawn by us into an image of the sheet at the format's resolution, so that a printer shows
// the same pixels as the screen.
void PaintPage(QPainter& painter, const PageFormat& format, int32_t page,
               const std::function<void(gfx::Port&, int32_t)>& drawPage) {
    // The sheet covers the whole paper. The port lives in its own block so that drawing is over
    // before the pixels are read.
    gfx::Image sheet(format.paper);
    {
        auto port = sheet.port();
        drawPage(*port, page);
    }
    // The QImage wraps the sheet's pixels without copying them (4 bytes a pixel), so it must not
    // outlive `sheet`. The painter's scale stretches it to the device.
    const QImage q(reinterpret_cast<const uchar*>(sheet.pixels()), sheet.width(), sheet.height(),
                   sheet.width() * 4, QImage::Format_RGB32);
    painter.drawImage(QRectF(0, 0, sheet.width(), sheet.height()), q);
}

// A page drawn as vectors: shapes as paths, text as text in embedded fonts.
void DrawPage(QPainter& painter, const PageFormat& format, int32_t page,
              const std::function<void(gfx::Port&, int32_t)>& drawPage) {
    gfx::PainterPort port(painter, format.paper);
    drawPage(port, page);
}

class ToolkitPrintService : public PrintService {
public:
    // Every method below uses this to choose between the printer and the PDF fallback.
    bool HasPrinter() override { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

    // Gives the largest resolution the default printer lists; an empty list gives 0.
    int32_t MaxResolution() override {
        if (!HasPrinter()) return 300;  // PDF files: fine enough for print, small enough to write
        QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        int32_t best = 0;
        for (int r : printer.supportedResolutions()) best = std::max(best, static_cast<int32_t>(r));
        return best;
    }

    // Cancelling leaves `format` untouched; on acceptance the edited layout comes back at the
    // format's own resolution.
    bool PageSetup(PageFormat& format) override {
        QPrinter printer(QPrinter::HighResolution);
        if (!HasPrinter()) printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageLayout(ToLayout(format));
        QPageSetupDialog dialog(&printer);
        if (RunToolkitDialog(dialog) != QDialog::Accepted) return false;
        format = FromLayout(printer.pageLayout(), format.resolution);
        return true;
    }

    // Without a printer the only choice is a PDF path, and the name defaults to "Printout". With a
    // printer the range is limited to 1..pages, and to at least 1 even for a zero-page document.
    bool PrintDialog(const PageFormat& format, int32_t pages, PrintSettings& settings) override {
        if (!HasPrinter()) {
            const std::string name =
                settings.documentName.empty() ? "Printout" : settings.documentName;
            auto choice = FileDialogs::Get().AskSave("Print to PDF", name + ".pdf", {});
            if (!choice) return false;
            settings.pdfPath = choice->path;
            return true;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(ToLayout(format));
        printer.setFromTo(1, std::max(1, pages));
        QPrintDialog dialog(&printer);
        dialog.setMinMax(1, std::max(1, pages));
        if (RunToolkitDialog(dialog) != QDialog::Accepted) return false;
        // The path is cleared first, so it is set only when the dialog's output is a PDF file.
        settings.pdfPath.clear();
        settings.copies = std::max(1, printer.copyCount());
        if (printer.printRange() == QPrinter::PageRange) {
            settings.firstPage = printer.fromPage();
            settings.lastPage = printer.toPage();
        } else {
            settings.firstPage = 1;
            settings.lastPage = pages;
        }
        if (printer.outputFormat() == QPrinter::PdfFormat)
            settings.pdfPath = printer.outputFileName().toStdString();
        return true;
    }

    // An invalid format throws. An empty page order prints nothing and opens no device.
    void Print(const PageFormat& format, const PrintSettings& settings, int32_t pages,
               const std::function<void(gfx::Port&, int32_t)>& drawPage) override {
        if (!format.Valid()) throw PlatformError(-1, "invalid page format");
        std::vector<int32_t> order = PagesToPrint(settings, pages);
        if (order.empty()) return;
        BusyCursor busy;
        if (!settings.pdfPath.empty()) {
            QPdfWriter pdf(QString::fromStdString(settings.pdfPath));
            pdf.setResolution(format.resolution);
            pdf.setTitle(ToQString(settings.documentName));
            pdf.setCreator(QStringLiteral("Tolvane"));
            QPageLayout layout = ToLayout(format);
            // Zero margins make the PDF page the whole sheet; with the resolution equal to the
            // format's, the painter scale is about 1.
            layout.setMargins(QMarginsF());
            pdf.setPageLayout(layout);
            RunPages(
                pdf, [&] { return pdf.newPage(); }, format, order,
                [&](QPainter& p, int32_t page) { DrawPage(p, format, page, drawPage); });
            return;
        }
        QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        printer.setResolution(format.resolution);
        printer.setFullPage(true);
        // PagesToPrint already repeats the pages once per copy.
        printer.setCopyCount(1);  // copies are laid out by us
        printer.setPageLayout(ToLayout(format));
        RunPages(
            printer, [&] { return printer.newPage(); }, format, order,
            [&](QPainter& p, int32_t page) { PaintPage(p, format, page, drawPage); });
    }
};

// The service installed through Set; null means the toolkit service.
PrintService* g_service = nullptr;

}  // namespace

// At 300 dpi the paper is 2550 by 3300 pixels, inset by 75 on every side.
PageFormat PageFormat::Default(int32_t resolution) {
    PageFormat f;
    f.resolution = resolution;
    f.paper = Rect::FromSize(0, 0, scale(612, 72, resolution), scale(792, 72, resolution));
    const int32_t quarter = scale(18, 72, resolution);
    f.printable = f.paper.inset(quarter, quarter);
    return f;
}

// If either resolution is not positive, the result is an unchanged copy. From 300 to 600 every
// edge doubles.
PageFormat PageFormat::AtResolution(int32_t r) const {
    PageFormat f = *this;
    if (r <= 0 || resolution <= 0) return f;
    f.resolution = r;
    f.paper = scale(paper, resolution, r);
    f.printable = scale(printable, resolution, r);
    return f;
}

// Resolution must be in 1..9600, the paper at the origin and non-empty, and the printable rect
// non-empty and inside the paper.
bool PageFormat::Valid() const {
    return resolution > 0 && resolution <= 9600 && paper.top == 0 && paper.left == 0 &&
           !paper.empty() && !printable.empty() && printable.left >= 0 && printable.top >= 0 &&
           printable.right <= paper.right && printable.bottom <= paper.bottom;
}

// Layout: signature (4), version (1), resolution (4), the paper's and the printable rect's edges
// (8 × 4), and the landscape byte (1), making 42 bytes.
std::string PageFormat::Flatten() const {
    std::string s(kFlatSignature, sizeof kFlatSignature);
    s.push_back(static_cast<char>(kFlatVersion));
    put32(s, resolution);
    for (const Rect* r : {&paper, &printable}) {
        put32(s, r->top);
        put32(s, r->left);
        put32(s, r->bottom);
        put32(s, r->right);
    }
    s.push_back(landscape ? 1 : 0);
    return s;
}

// Requires exactly 42 bytes. The resolution is read at offset 5, the paper at 9, the printable
// rect at 25 and the flag at 41. A flag other than 0 or 1, or a format that fails Valid, gives
// nothing.
std::optional<PageFormat> PageFormat::Unflatten(std::string_view b) {
    constexpr size_t kSize = 4 + 1 + 4 + 32 + 1;
    if (b.size() != kSize || std::memcmp(b.data(), kFlatSignature, 4) != 0 ||
        static_cast<uint8_t>(b[4]) != kFlatVersion)
        return std::nullopt;
    PageFormat f;
    f.resolution = get32(b, 5);
    Rect* rects[] = {&f.paper, &f.printable};
    for (int i = 0; i < 2; ++i) {
        size_t at = 9 + 16 * static_cast<size_t>(i);
        rects[i]->top = get32(b, at);
        rects[i]->left = get32(b, at + 4);
        rects[i]->bottom = get32(b, at + 8);
        rects[i]->right = get32(b, at + 12);
    }
    const auto flag = static_cast<uint8_t>(b[41]);
    if (flag > 1) return std::nullopt;
    f.landscape = flag == 1;
    if (!f.Valid()) return std::nullopt;
    return f;
}

// The range is clamped to 1..pages and the copies to 1..999, and the whole range is repeated per
// copy as 0-based pages: pages 2..3 with 2 copies give 1, 2, 1, 2. If first > last the list is
// empty.
std::vector<int32_t> PagesToPrint(const PrintSettings& s, int32_t pages) {
    std::vector<int32_t> out;
    const int32_t first = std::max(1, s.firstPage), last = std::min(pages, s.lastPage);
    const int32_t copies = std::clamp(s.copies, 1, 999);
    for (int32_t c = 0; c < copies; ++c)
        for (int32_t p = first; p <= last; ++p) out.push_back(p - 1);
    return out;
}

PrintService& PrintService::Get() {
    static ToolkitPrintService toolkit;
    return g_service != nullptr ? *g_service : toolkit;
}

// Passing null goes back to the toolkit service. The service is never deleted here, so it must
// outlive its use.
void PrintService::Set(PrintService* s) { g_service = s; }

}  // namespace tolvane::ui
