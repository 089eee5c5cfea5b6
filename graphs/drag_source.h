// Dragging one picture or text out of a graph window or a table: the source supplies the data of
// the flavour a receiver asks for, only when it asks.
#pragma once

#include "platform/ui/drag.h"
#include "platform/ui/pane.h"

namespace tolvane {

class DragSource {
public:
    virtual ~DragSource() = default;

    // The data of a flavour; a flavour the source does not offer throws.
    virtual ui::DragData sendDragData(ui::DragFlavor flavor) = 0;

    // Waits for the mouse to move away from `start` (pane-local) with the button down, then drags
    // one item of `flavor` with `outline` (global coordinates) as what the user sees. Nothing
    // happens when the button is released first. A failure is reported as "Drag failed".
    void doDrag(ui::Pane& from, gfx::Point start, ui::DragFlavor flavor, const gfx::Rect& outline);
};

}  // namespace tolvane
