/*
 * Gives an xcb window the screen's default colormap when it already uses the root visual. It asks
 * the X server for the window's geometry, to find its root and so its screen, and for its
 * attributes, to compare visual and colormap. Built without xcb, the function does nothing.
 */
#include "platform/ui/x11_colormap.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#ifdef TOLVANE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace tolvane::ui {

#ifdef TOLVANE_HAVE_XCB
namespace {

// The screen whose root is `root`.
const xcb_screen_t* screen_of(xcb_connection_t* c, xcb_window_t root) {
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem != 0;
       xcb_screen_next(&it))
    if (it.data->root == root) return it.data;
  return nullptr;
}

}  // namespace

void UseDefaultColormap(QWindow* window) {
  // Only the xcb platform's windows are X11 windows (the offscreen platform answers for X11 too).
  if (window == nullptr || qGuiApp == nullptr || QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c == nullptr) return;
  const auto w = static_cast<xcb_window_t>(window->winId());
  using reply_ptr = std::unique_ptr<void, decltype(&std::free)>;
  // Each reply is freed by its owner on every return. A failed request gives null and leaves the
  // window as it is.
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  reply_ptr geometry_owner(geometry, &std::free);
  auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  reply_ptr attributes_owner(attributes, &std::free);
  if (geometry == nullptr || attributes == nullptr) return;
  const xcb_screen_t* screen = screen_of(c, geometry->root);
  // A window of another visual cannot share the default colormap, and one that already has it
  // needs no request.
  if (screen == nullptr || attributes->visual != screen->root_visual ||
      attributes->colormap == screen->default_colormap)
    return;
  const uint32_t colormap = screen->default_colormap;
  xcb_change_window_attributes(c, w, XCB_CW_COLORMAP, &colormap);
}
#else
void UseDefaultColormap(QWindow*) {}
#endif

}  // namespace tolvane::ui
