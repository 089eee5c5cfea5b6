/*
 * Print and preview act only when the printable is also a commander; otherwise both calls quietly
 * do nothing.
 */
#include "graphs/graph_print.h"

#include "app/printing/print_preview.h"
#include "app/printing/printout.h"

namespace tolvane {

void print_view(Printable& p) {
    if (auto* c = dynamic_cast<ui::Commander*>(&p)) print_command(*c);
}

void preview_view(Printable& p) {
    if (auto* c = dynamic_cast<ui::Commander*>(&p)) PrintPreview::Show(c);
}

}  // namespace tolvane
