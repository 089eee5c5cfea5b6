// How the program's dialogs lay out their panes in rows: one set of margins, the row of buttons at
// the bottom a little further below what comes before it, and the place of a dialog on the desktop.
// A dialog works out where each of its panes stands in a column without a bottom, takes its height
// from the column, is made at that size and then builds its panes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/ui/application.h"
#include "platform/ui/rows.h"

namespace tolvane::dialog_rows {

// The margins around a dialog's panes.
constexpr int32_t kLeft = 20, kTop = 16, kRight = 20, kBottom = 14;
// The buttons at the bottom: their height, the space between them, and the space between them and
// the lowest pane above them.
constexpr int32_t kButtonH = 28, kButtonGap = 10, kButtonsGap = 20;

// The rows of a dialog `width` wide, inside its margins, `spacing` apart.
inline ui::Column column(int32_t width, int32_t spacing) {
    return ui::Column(kLeft, kTop, width - kRight, spacing);
}

// The row of the buttons, kButtonsGap below the lowest pane of the column; the column's content
// then ends with the buttons.
inline ui::Row button_row(ui::Column& c) {
    const int32_t top = c.Bottom() + kButtonsGap;
    c.Below(top + kButtonH);
    return ui::Row(c.Area().left, top, c.Area().right, kButtonGap);
}

// The frame of the rightmost button, `w` wide, of the row of buttons that ends the column (OK, with
// Cancel to its left, where add_ok_cancel puts it).
inline ui::Rect last_button(ui::Column& c, int32_t w) {
    return button_row(c).NextFromRight(w, kButtonH);
}

// The height of a dialog whose column ends with its buttons.
inline int32_t height(const ui::Column& c) { return c.Bottom() + kBottom; }

// How far below the desktop's top a dialog stands that stands 1/`parts` of the way down its height
// (4: a quarter of the way down).
inline int32_t desktop_part(int32_t parts) { return ui::DesktopBounds().height() / parts; }

// A dialog's content, w × h, centred across the desktop, its top `top` pixels below the desktop's.
inline ui::Rect centred(int32_t w, int32_t h, int32_t top) {
    const ui::Rect d = ui::DesktopBounds();
    return ui::Rect::FromSize(d.left + (d.width() - w) / 2, d.top + top, w, h);
}

// A dialog's content, w × h, centred across the desktop a third of the way down its free height
// (at least 20 pixels below its top).
inline ui::Rect centred(int32_t w, int32_t h) {
    return centred(w, h, std::max(20, (ui::DesktopBounds().height() - h) / 3));
}

}  // namespace tolvane::dialog_rows
