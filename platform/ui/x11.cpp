#include "platform/ui/x11.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

namespace tolvane::ui {

namespace {

// The screen whose root is `root`.
const xcb_screen_t* screen_of(xcb_connection_t* c, xcb_window_t root) {
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem != 0;
         xcb_screen_next(&it))
        if (it.data->root == root) return it.data;
    return nullptr;
}

}  // namespace

xcb_connection_t* X11Connection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

void UseDefaultColormap(QWindow* window) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr || window == nullptr) return;
    const auto w = static_cast<xcb_window_t>(window->winId());
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
    XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    if (!geometry || !attributes) return;
    const xcb_screen_t* screen = screen_of(c, geometry->root);
    if (screen == nullptr || attributes->visual != screen->root_visual ||
        attributes->colormap == screen->default_colormap)
        return;
    const uint32_t colormap = screen->default_colormap;
    xcb_change_window_attributes(c, w, XCB_CW_COLORMAP, &colormap);
}

void SetTransientFor(QWindow* window, QWindow* owner) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr || window == nullptr || owner == nullptr) return;
    const auto o = static_cast<xcb_window_t>(owner->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &o);
    xcb_flush(c);
}

}  // namespace tolvane::ui
