// The frame a window manager puts around a top-level window, asked of it before the window is
// shown. X11 only: a window manager learns the size of a window's frame only when it manages the
// window, but one that follows the extended window-manager hints answers a request for it first.
#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace tolvane::ui {

// The frame the window manager would put around a window with the flags and sizing of `like` (a
// top-level widget), as margins around the window; nothing without a window manager that answers
// such requests (within a fraction of a second), or on other platforms.
std::optional<QMargins> AskWindowManagerFrame(const QWidget& like);

// The frame the window manager has put around the shown top-level widget `top`, as it says in the
// window's properties; nothing without a window manager that says so, or on other platforms. The
// toolkit learns the frame only some time after the window shows (on a busy machine, after the
// window's first paint): asking the X server does not wait for that.
std::optional<QMargins> WindowManagerFrame(const QWidget& top);

}  // namespace tolvane::ui
