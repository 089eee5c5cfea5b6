// Printing a printable view through the platform's print service: the page area from the user's
// margins in the preferences, the print dialog, then one call of printPage per page.
//
// This is the one place where graph windows and tables reach the printer; the shared print
// session with page setup, preview and the margins dialog takes its place when it comes.
#pragma once

#include "app/printable.h"
#include "platform/ui/print.h"

namespace tolvane {

// The page area of the margins in the preferences (inches or centimetres from the paper's corner)
// at a resolution, and the scale (resolution / 72).
gfx::Rect print_rect(const ui::PageFormat& format, float& scale);

// Asks for the print settings and prints every page of p; failures are reported to the user.
void print_view(Printable& p);

}  // namespace tolvane
