/*
 * Starts a drag from a pane once the mouse has moved off the press point with the button down; the
 * receiver pulls data through sendDragData, and any exception becomes a "Drag failed" message.
 */
#include "graphs/drag_source.h"

#include "app/dialogs/errors.h"

namespace tolvane {

void DragSource::doDrag(ui::Pane& from, gfx::Point start, ui::DragFlavor flavor,
                        const gfx::Rect& outline) {
    ui::DragService& drag = ui::DragService::Get();
    if (!drag.WaitMouseMoved(from, start)) return;
    try {
        drag.TrackDrag(from, flavor, outline, [this](ui::DragFlavor f) { return sendDragData(f); });
    } catch (const std::exception& e) {
        error_msg("Drag failed", e);
    }
}

}  // namespace tolvane
