#include "platform/ui/wm_frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/x11.h"

namespace tolvane::ui {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    XReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property (of any type), empty when it has none.
std::vector<uint32_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    XReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr),
        &std::free);
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

// The frame around window `w` as its property `extents` (_NET_FRAME_EXTENTS: left, right, top,
// bottom) gives it, if it has one.
std::optional<QMargins> frame_extents(xcb_connection_t* c, xcb_window_t w, xcb_atom_t extents) {
    const std::vector<uint32_t> v = property(c, w, extents);
    if (v.size() != 4) return std::nullopt;
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

}  // namespace

std::optional<QMargins> AskWindowManagerFrame(const QWidget& like) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    bool offered = false;
    for (uint32_t a : property(c, root, atom(c, "_NET_SUPPORTED"))) offered |= a == request;
    if (!offered || extents == XCB_ATOM_NONE) return std::nullopt;

    // A window like `like`, never shown: the toolkit gives it the same type, decoration and size
    // hints, which decide the frame.
    QWidget probe(nullptr, like.windowFlags());
    if (like.minimumSize() == like.maximumSize())
        probe.setFixedSize(like.size());
    else
        probe.resize(like.size());
    const auto w = static_cast<xcb_window_t>(probe.winId());

    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = w;
    ask.type = request;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The window manager answers by setting the property (left, right, top, bottom), at once when it
    // is idle; give up after a quarter of a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    do {
        if (std::optional<QMargins> m = frame_extents(c, w, extents)) return m;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<QMargins> WindowManagerFrame(const QWidget& top) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr || !top.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    // A window manager that follows the extended hints sets the property before it maps the window.
    return frame_extents(c, static_cast<xcb_window_t>(top.winId()), atom(c, "_NET_FRAME_EXTENTS"));
}

}  // namespace tolvane::ui
