// What the layer asks of the X server directly, beside the toolkit.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

class QAbstractNativeEventFilter;
class QWindow;

namespace tolvane::ui {

// A reply of the X server, which the caller frees.
template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// The toolkit's connection to the X server; null unless the program runs on the xcb platform (the
// offscreen platform answers for X11 too, with a connection that is not an xcb one).
xcb_connection_t* X11Connection();

// Gives a native window that uses the screen's default visual the screen's default colormap. The
// toolkit makes a colormap of its own for every visual, even the default one, and a screen whose
// windows use several colormaps cannot be read back in one piece: whole-screen pictures (xwd -root,
// and tools built like it) then read every window separately and show the parts of a window that a
// menu or a message covers as black. Sharing the default colormap changes no colour on a
// true-colour screen. Does nothing off X11 or for other visuals.
void UseDefaultColormap(QWindow* window);

// Tells the window manager at once that `window` belongs to `owner` (WM_TRANSIENT_FOR), which the
// toolkit says only when it maps a window: a window manager keeps a shown window above its owner
// from then on. Does nothing off X11.
void SetTransientFor(QWindow* window, QWindow* owner);

// Sends the requests the toolkit has made of the X server and not yet sent: they would wait for the
// next event step, which long work can hold back.
void SendRequests();

// The native window of the program that has the X server's keyboard focus now (a round trip); 0
// when none of the program's has it (no window, the window under the pointer, a window manager's
// own or another program's) and off X11.
uint32_t InputFocus();

// Keys typed while a menu closes go to the menu's native window, which had the keyboard when they
// were typed; the toolkit destroys that window as the menu closes and drops every key that comes
// for it afterwards. While the filter returned is alive, such keys are handed to the toolkit as
// keys for the window that has the keyboard, all but Escape, which was typed to close the menu and
// is dropped. Null off X11.
std::unique_ptr<QAbstractNativeEventFilter> KeepKeysOfClosedMenus();

}  // namespace tolvane::ui
