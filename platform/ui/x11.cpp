#include "platform/ui/x11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace tolvane::ui {

namespace {

// The screen whose root is `root`.
const xcb_screen_t* screen_of(xcb_connection_t* c, xcb_window_t root) {
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem != 0;
         xcb_screen_next(&it))
        if (it.data->root == root) return it.data;
    return nullptr;
}

// Whether native window `id` is one of the toolkit's windows now.
bool toolkit_window(xcb_window_t id) {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() != nullptr && static_cast<xcb_window_t>(w->winId()) == id) return true;
    return false;
}

// The keycodes that type the keysym `sym` on the X server's keyboard now.
std::vector<xcb_keycode_t> keycodes_of(xcb_connection_t* c, xcb_keysym_t sym) {
    std::vector<xcb_keycode_t> codes;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XReply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr),
        &std::free);
    if (!map || map->keysyms_per_keycode == 0) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int i = 0; i < n; ++i)
        if (syms[i] == sym)
            codes.push_back(
                static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode));
    return codes;
}

// Readdresses the key events that come for a native window the toolkit no longer has (a closed
// menu's) to the window with the keyboard: the one the toolkit names, else, while the keyboard is
// on its way back to it, the last one that had it. Escape is dropped instead: it was typed to close
// the menu, which is closed, and in the window it would stop long work.
class ClosedMenuKeys : public QAbstractNativeEventFilter {
public:
    explicit ClosedMenuKeys(xcb_connection_t* c) : escape_(keycodes_of(c, XK_Escape)) {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &context_,
                         [this](QWindow* w) {
                             if (w != nullptr && w->type() != Qt::Popup) last_ = w;
                         });
        qGuiApp->installNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const uint8_t kind = static_cast<xcb_generic_event_t*>(message)->response_type & 0x7F;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        // A release has the press's layout.
        auto* key = static_cast<xcb_key_press_event_t*>(message);
        if (toolkit_window(key->event)) return false;
        if (std::find(escape_.begin(), escape_.end(), key->detail) != escape_.end()) return true;
        QWindow* to = QGuiApplication::focusWindow();
        if (to == nullptr) to = last_;
        if (to != nullptr && to->handle() != nullptr) {
            key->event = static_cast<xcb_window_t>(to->winId());
            key->child = XCB_NONE;
        }
        return false;
    }

private:
    const std::vector<xcb_keycode_t> escape_;
    QObject context_;  // ends the connection with the filter
    QPointer<QWindow> last_;
};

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

void SendRequests() {
    if (xcb_connection_t* c = X11Connection()) xcb_flush(c);
}

uint32_t InputFocus() {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return 0;
    XReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    return focus && toolkit_window(focus->focus) ? focus->focus : 0;
}

std::unique_ptr<QAbstractNativeEventFilter> KeepKeysOfClosedMenus() {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return nullptr;
    return std::make_unique<ClosedMenuKeys>(c);
}

}  // namespace tolvane::ui
