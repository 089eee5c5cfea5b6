#pragma once

class QWindow;

namespace tolvane::ui {

// On X11, gives a native window that uses the screen's default visual the screen's default
// colormap. The toolkit makes a colormap of its own for every visual, even the default one, and a
// screen whose windows use several colormaps cannot be read back in one piece: whole-screen
// pictures (xwd -root, and tools built like it) then read every window separately and show the
// parts of a window that a menu or a message covers as black. Sharing the default colormap changes
// no colour on a true-colour screen. Does nothing on other platforms or other visuals.
void UseDefaultColormap(QWindow* window);

}  // namespace tolvane::ui
