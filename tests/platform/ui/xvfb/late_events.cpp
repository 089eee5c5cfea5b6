// Requests that the program makes of the X server, met by events it learns of late, under a real
// X server (on a busy machine the program reads its events long after the server made them).
//
// A window selected before the X server has shown it: the program asks for it to be activated only
// once it is shown, and not at all when by then the keyboard has gone elsewhere (a window manager
// gives a new window the keyboard as it maps it, and the user may take it on to another window
// before the program learns that the window was mapped); but a window manager that puts the
// keyboard on a window as another closes does not choose for the user. Unhindered, the window gets
// the keyboard, also when the answer to a request for another window made just before comes
// meanwhile. A window that takes the keyboard while a menu is open is the active one once the
// menu has closed.
//
//   late_events
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/x11.h"
#include "tests/support/xdo.h"

using namespace tolvane;
using namespace tolvane::ui;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;
using tolvane::testing::wait_for;
using tolvane::testing::x_handled;

// Long enough for a loaded machine, short of the test's own limit.
constexpr unsigned kWatchdogSeconds = 50;

WindowPane* new_window(int32_t left) {
    auto* w = new WindowPane(Application::Get(), Rect::FromSize(left, 100, 240, 160),
                             wattr::CloseBox | wattr::Regular);
    w->FinishCreate();
    return w;
}

xcb_window_t native(const WindowPane& w) {
    return static_cast<xcb_window_t>(w.GetFrameWidget()->winId());
}

// A second connection to the X server: the user's, or a window manager's.
class Peer {
public:
    Peer() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Peer() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }
    xcb_window_t focus() {
        auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t f = r != nullptr ? r->focus : XCB_NONE;
        std::free(r);
        return f;
    }
    bool viewable(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool v = r != nullptr && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return v;
    }
    // The X server's time now: the time of a change of a property of a window of our own.
    xcb_timestamp_t server_time() {
        if (clock_ == XCB_NONE) {
            const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
            clock_ = xcb_generate_id(c_);
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, clock_, s->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                              &events);
        }
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, clock_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            0, nullptr);
        xcb_flush(c_);
        for (;;) {
            xcb_generic_event_t* e = xcb_wait_for_event(c_);
            if (e == nullptr) return XCB_CURRENT_TIME;
            const bool mine = (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t t =
                mine ? reinterpret_cast<xcb_property_notify_event_t*>(e)->time : 0;
            std::free(e);
            if (mine) return t;
        }
    }
    // Whether window `a` stands above window `b` among the root window's children (no window
    // manager frames them here).
    bool above(xcb_window_t a, xcb_window_t b) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, s->root), nullptr);
        if (tree == nullptr) return false;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        int ia = -1, ib = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (kids[i] == a) ia = i;  // bottom to top
            if (kids[i] == b) ib = i;
        }
        std::free(tree);
        return ia >= 0 && ib >= 0 && ia > ib;
    }
    // Gives window `w` the keyboard as of the time `t`, as a window manager does at a user's click
    // made then.
    void give_keyboard(xcb_window_t w, xcb_timestamp_t t) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, t);
        focus();  // a round trip: the server has done it
    }

private:
    xcb_connection_t* c_;
    xcb_window_t clock_ = XCB_NONE;
};

// Selects a new window and lets the program's posted work run (its request to activate the window
// among it) before the X server has shown the window; then, once the server has, `meanwhile` acts
// on the window's native id; then the program handles every event the server made. Returns the new
// window.
template <class F>
WindowPane* select_new_window(Peer& peer, int32_t left, F meanwhile) {
    WindowPane* w = new_window(left);
    w->Select();
    QCoreApplication::sendPostedEvents();
    xcb_flush(X11Connection());
    const xcb_window_t id = native(*w);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!peer.viewable(id) && std::chrono::steady_clock::now() < deadline) usleep(1000);
    check(peer.viewable(id), "the new window is not shown");
    meanwhile(id);
    x_handled();
    x_handled();  // and what handling them asked of the server
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    ::alarm(kWatchdogSeconds);
    Peer peer;
    check(peer.ok(), "no second connection to the X server");
    WindowPane* first = new_window(20);
    WindowPane* chosen = new_window(300);
    chosen->ShowWindow();
    first->Select();
    check(tolvane::testing::activate(first->GetFrameWidget()), "the first window has no keyboard");
    if (failures > 0) return 1;

    // The window manager gives the new window the keyboard as it maps it, and the user, with a
    // click made as it appeared, takes it to another window, all before the program learns that the
    // window was mapped. (The X server takes a request for the keyboard only when it is newer than
    // the last change: the click must come before the program's last news of the server, as it
    // does on a busy machine, for a late request of the program to take the keyboard back.)
    const xcb_timestamp_t click = peer.server_time();
    WindowPane* late = select_new_window(peer, 560, [&](xcb_window_t shown) {
        peer.give_keyboard(shown, click);
        peer.give_keyboard(native(*chosen), click);
    });
    check(peer.focus() == native(*chosen),
          "a window selected before it was shown took the keyboard from the window chosen since");
    wait_for([&] { return chosen->IsWindowActive(); }, 5000);
    check(chosen->IsWindowActive(), "the window chosen is not the active one");

    // Where the keyboard was on its way between windows when the new one was selected (a window
    // had just closed), the window that a window manager gives it next was not the user's choice:
    // the new window is asked for all the same.
    const xcb_timestamp_t closed = peer.server_time();
    peer.give_keyboard(XCB_INPUT_FOCUS_POINTER_ROOT, closed);
    WindowPane* after_close = select_new_window(
        peer, 580, [&](xcb_window_t) { peer.give_keyboard(native(*chosen), closed); });
    wait_for([&] { return peer.focus() == native(*after_close); }, 10000);
    check(peer.focus() == native(*after_close),
          "a window selected while the keyboard was on its way has no keyboard");

    // Unhindered, a window selected before it is shown gets the keyboard once it is.
    WindowPane* plain = select_new_window(peer, 600, [](xcb_window_t) {});
    wait_for([&] { return peer.focus() == native(*plain); }, 10000);
    check(peer.focus() == native(*plain), "a window selected before it was shown has no keyboard");

    // Nor does the answer to a request for another window, made just before and come while the new
    // one waits to be shown, take the front from it.
    first->Select();
    QCoreApplication::sendPostedEvents();  // the request for the first window goes
    WindowPane* newest = select_new_window(peer, 620, [](xcb_window_t) {});
    wait_for([&] { return peer.focus() == native(*newest); }, 10000);
    check(peer.focus() == native(*newest) && newest->IsWindowActive() &&
              WindowPane::GetFrontWindow() == newest,
          "a late answer for the window selected before took the front from a new window");

    // A raise made outside event handling, as during long work, reaches the X server at once.
    x_handled();
    check(peer.above(native(*newest), native(*first)), "the window selected last is not on top");
    // (The server takes each connection's requests in its own time: it is asked again until the
    // order shows, the program handling no event meanwhile.)
    first->Raise();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!peer.above(native(*first), native(*newest)) && std::chrono::steady_clock::now() < until)
        usleep(1000);
    check(peer.above(native(*first), native(*newest)),
          "a raise made outside event handling has not reached the X server");

    // A floating window goes back above a window the program raises, or activates, in the same
    // step; the window of a modal run stays above it.
    WindowPane* floating = new_window(200);
    floating->SetFloating(true);
    floating->Select();
    x_handled();
    // (What the X server shows is read once it has taken the program's requests: it takes those
    // of another connection, as the one that reads the order, in its own time.)
    chosen->Select();
    x_handled();
    check(peer.above(native(*floating), native(*chosen)),
          "a floating window stays below a window selected after it");
    WindowPane::PostActivation();
    QCoreApplication::sendPostedEvents();
    x_handled();
    check(peer.above(native(*floating), native(*chosen)),
          "a floating window stays below a window activated after it");
    WindowPane* modal = new_window(240);
    bool answered = false;
    SetModalHook([&](WindowPane& w) {
        x_handled();
        check(peer.above(native(w), native(*floating)),
              "the window of a modal run is below a floating window");
        w.DoClose();
        answered = true;
    });
    RunModal(*modal, [&] { return answered; });
    SetModalHook({});
    x_handled();
    check(peer.above(native(*floating), native(*chosen)),
          "a floating window stays below the window that a modal run gave the front back to");

    // A window that takes the keyboard while a menu is open (the program selected it, as at a
    // click it took in late, while the user was opening another window's menu) is the toolkit's
    // active window once the menu has closed: the shortcuts that open its menus act on it.
    check(tolvane::testing::activate(chosen->GetFrameWidget()),
          "the chosen window has no keyboard");
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(chosen->GetFrameWidget()->mapToGlobal(QPoint(20, 40)));
    check(wait_for([&] { return menu.isVisible(); }), "the menu does not open");
    x_handled();
    first->Select();
    QCoreApplication::sendPostedEvents();
    wait_for([&] { return peer.focus() == native(*first); }, 10000);
    x_handled();
    check(QGuiApplication::focusWindow() == first->GetFrameWidget()->windowHandle(),
          "the window selected while a menu was open has no keyboard");
    menu.hide();
    wait_for([&] { return QApplication::activeWindow() == first->GetFrameWidget(); }, 5000);
    check(QApplication::activeWindow() == first->GetFrameWidget() && first->IsWindowActive(),
          "the window that took the keyboard while a menu was open is not the active one after");

    for (WindowPane* w : {first, chosen, late, after_close, plain, newest, floating}) w->DoClose();
    std::printf("%s\n", failures == 0 ? "1 passed, 0 failed" : "0 passed, 1 failed");
    return failures == 0 ? 0 : 1;
}
