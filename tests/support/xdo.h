// For test programs that drive a real window under a virtual X server with xdotool. They wait for
// what they need to see (wait_for), never for a fixed time, and waiting costs next to nothing:
// the event loop sleeps until an event comes. Programs that include this link xcb.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <xcb/xcb.h>

namespace tolvane::testing {

// The checks that have failed so far: check names each failure on stderr after the program's name,
// and the program goes on; it ends with 1 when any has.
inline int failures = 0;
inline void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
        ++failures;
    }
}

// Lets the events be handled until `ready` holds, at most `ms` milliseconds; whether it holds.
// It looks again after each event that comes (the program's own, the X server's, a timer's), and
// when none comes, after a pause that doubles from 5 ms up to a quarter of a second.
inline bool wait_for(const std::function<bool()>& ready, int ms = 20000) {
    const QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.setSingleShot(true);
    int pause = 5;
    while (!ready()) {
        if (deadline.hasExpired()) return false;
        if (!wake.isActive()) {
            wake.start(static_cast<int>(std::min<qint64>(pause, deadline.remainingTime())));
            pause = std::min(2 * pause, 250);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Sees every event that the X server has made for this program arrive and be handled: a message
// that the program sends itself comes back after all of them. (A round trip alone is not enough:
// the toolkit reads events on a thread of its own and hands them on later.)
inline bool x_handled() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return false;
    xcb_connection_t* c = x11->connection();
    static QWindow* mailbox = [] {
        auto* w = new QWindow;
        w->create();
        return w;
    }();
    static uint32_t sent = 0;
    struct Echo : QAbstractNativeEventFilter {
        uint32_t want = 0;
        bool back = false;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            if (type != "xcb_generic_event_t") return false;
            const auto* e = static_cast<const xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
            const auto* m = static_cast<const xcb_client_message_event_t*>(message);
            if (m->window != static_cast<xcb_window_t>(mailbox->winId()) ||
                m->data.data32[0] != want)
                return false;
            back = true;
            return true;
        }
    } echo;
    echo.want = ++sent;
    QCoreApplication::instance()->installNativeEventFilter(&echo);
    xcb_client_message_event_t m;
    std::memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = static_cast<xcb_window_t>(mailbox->winId());
    m.type = XCB_ATOM_STRING;
    m.data.data32[0] = echo.want;
    xcb_send_event(c, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
    const bool back = wait_for([&] { return echo.back; });
    QCoreApplication::instance()->removeNativeEventFilter(&echo);
    return back;
}

// Runs xdotool with `args` while the event loop goes on, as a user's input arrives, then sees the
// events it sent arrive and be handled (xdotool waits for the server to take all it sent before it
// ends). True when xdotool succeeded.
inline bool xdo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(20000)) return false;
    if (!wait_for([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    QGuiApplication::sync();
    x_handled();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Brings the top-level widget `top` to the front with the keyboard, where X key events go, and
// waits until it has it; whether it does within `ms` milliseconds. The request is made again every
// 200 ms while the window lacks the keyboard: a menu or dialog that closes meanwhile may hand it
// back late.
inline bool activate(QWidget* top, int ms = 20000) {
    QDeadlineTimer ask_again(0);
    return wait_for(
        [&] {
            if (top->isActiveWindow()) return true;
            if (ask_again.hasExpired()) {
                top->raise();
                top->activateWindow();
                ask_again.setRemainingTime(200);
            }
            return false;
        },
        ms);
}

// Saves a picture of the whole screen, as a user sees it, as the PNG file `png`.
inline bool save_screen(const std::filesystem::path& png) {
    return QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(png.string()));
}

}  // namespace tolvane::testing
