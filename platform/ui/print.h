// Page setup and printing. A page format is the paper, its printable area and the device
// resolution; the print service shows the page setup and print dialogs and prints pages that the
// program draws through a drawing port. Without a printer the job goes to a PDF file that the user
// names. Tests install a service of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/port.h"

namespace tolvane::ui {

using gfx::Rect;

// Every rectangle is in device pixels, measured from the paper's top-left corner.
struct PageFormat {
    int32_t resolution = 72;  // device pixels per inch, both directions
    Rect paper;               // the whole sheet: (0, 0) to its width and height
    Rect printable;           // the part of the sheet the printer can mark
    bool landscape = false;

    // US Letter at the given resolution with a quarter inch unprintable on every side.
    static PageFormat Default(int32_t resolution = 72);
    // The same page at another resolution (rectangles scaled and rounded to nearest).
    PageFormat AtResolution(int32_t resolution) const;
    // A positive resolution and a printable area inside a non-empty sheet.
    bool Valid() const;

    // The stored form kept with the preferences between sessions; Unflatten gives nothing for bytes
    // that are not a valid page format of this form.
    std::string Flatten() const;
    static std::optional<PageFormat> Unflatten(std::string_view bytes);

    friend bool operator==(const PageFormat&, const PageFormat&) = default;
};

struct PrintSettings {
    int32_t copies = 1;
    int32_t firstPage = 1;      // 1-based, inclusive
    int32_t lastPage = 0x7FFF;  // clipped to the document's pages
    std::string pdfPath;        // the job goes to this PDF file when not empty (no printer)
    std::string documentName;   // what is printed (Mac Roman); names the proposed PDF file
};

class PrintService {
public:
    virtual ~PrintService() = default;

    // True when a printer is installed.
    virtual bool HasPrinter() = 0;
    // The highest square resolution the output supports (dots per inch); 0 when unknown.
    virtual int32_t MaxResolution() = 0;
    // The page setup dialog on a format; true when the user accepted, and the format then holds the
    // choice (at the format's resolution).
    virtual bool PageSetup(PageFormat& format) = 0;
    // The print dialog for a document of `pages` pages: copies and page range, or, without a
    // printer, the PDF file to write. True when the user accepted.
    virtual bool PrintDialog(const PageFormat& format, int32_t pages, PrintSettings& settings) = 0;
    // Prints pages firstPage .. lastPage of `pages` (copies times). drawPage(port, i) draws page i
    // (0-based) onto a port over format.paper. Failures throw the layer's PlatformError.
    virtual void Print(const PageFormat& format, const PrintSettings& settings, int32_t pages,
                       const std::function<void(gfx::Port&, int32_t)>& drawPage) = 0;

    static PrintService& Get();
    // Installs a replacement (not owned); null restores the toolkit's service.
    static void Set(PrintService* s);
};

// The pages a job prints, in order (copies included): each page index is 0-based.
std::vector<int32_t> PagesToPrint(const PrintSettings& s, int32_t pages);

}  // namespace tolvane::ui
