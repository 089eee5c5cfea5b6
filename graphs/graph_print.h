// Printing graph windows and tables: both print through the shared print session and print job
// (app/printing/printout.h), which place the view inside the margins of the preferences, and both
// have the print preview (app/printing/print_preview.h).
#pragma once

#include "app/printing/printable.h"

namespace tolvane {

// The Print command of a view that is also a commander: the print dialog, then the job, named
// after the view's window; failures are reported to the user.
void print_view(Printable& p);
// The Print Preview command of such a view.
void preview_view(Printable& p);

}  // namespace tolvane
