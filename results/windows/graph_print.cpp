/*
 * Prints a printable view. print_view asks the print service for a resolution, and print_rect
 * turns the margins in the preferences into a pixel rectangle and a scale at that resolution. The
 * view counts its pages for that area, and after the dialog each page is drawn clipped to it.
 * printCleanup runs after success, cancel or failure alike.
 */
#include "results/windows/graph_print.h"

#include <algorithm>
#include <cmath>

#include "app/errors.h"
#include "app/prefs.h"

namespace tolvane {

namespace {

int16_t to_pixels(float v, double unit) {
    // Rounds to the nearest pixel, then clamps into the 16-bit coordinate range, so a huge margin
    // gives 32767 instead of wrapping.
    return static_cast<int16_t>(std::clamp<long>(std::lround(v * unit), -32768, 32767));
}

}  // namespace

gfx::Rect print_rect(const ui::PageFormat& format, float& scale) {
    const double r = format.resolution;
    // Margins are in centimetres or inches; at 300 dpi a centimetre is 300 / 2.54 ≈ 118.1 pixels,
    // so a 2 cm top margin gives 236.
    const double u = Prefs.print_cm ? r / 2.54 : r;
    scale = static_cast<float>(r / 72.0);
    return gfx::Rect{to_pixels(Prefs.print_top, u), to_pixels(Prefs.print_left, u),
                     to_pixels(Prefs.print_top + Prefs.print_height, u),
                     to_pixels(Prefs.print_left + Prefs.print_width, u)};
}

void print_view(Printable& p) {
    ui::PrintService& svc = ui::PrintService::Get();
    try {
        const int32_t best = svc.MaxResolution();
        // Uses the service's best resolution capped at 300; zero or a negative answer also gives
        // 300.
        ui::PageFormat format = ui::PageFormat::Default(best > 0 ? std::min(best, 300) : 300);
        float scale = 1;
        const gfx::Rect area = print_rect(format, scale);
        const int pages = p.countPages(area, scale);
        ui::PrintSettings settings;
        if (svc.PrintDialog(format, pages, settings))
            svc.Print(format, settings, pages, [&](gfx::Port& port, int32_t page) {
                gfx::PortState saved(port);
                port.ClipRect(area);
                p.printPage(port, area, scale, page);
            });
    } catch (const std::exception& e) {
        error_msg("Printing failed", e);
    }
    p.printCleanup();
}

}  // namespace tolvane
