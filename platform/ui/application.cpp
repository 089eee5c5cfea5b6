#include "platform/ui/application.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "platform/ui/cursor.h"
#include "platform/ui/menu.h"
#include "platform/ui/pane_widget.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window.h"
#include "platform/ui/x11.h"

namespace tolvane::ui {

namespace {

std::vector<IdleTask*> g_idlers;
std::vector<IdleTask*> g_repeaters;
QElapsedTimer g_clock;
int g_beeps = 0;
int g_busy = 0;
Rect g_testDesktop;

void remove_task(std::vector<IdleTask*>& v, IdleTask* t) {
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) *it = nullptr;  // compacted after the walk
}

void run_tasks(std::vector<IdleTask*>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != nullptr) v[i]->SpendTime();
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
}

// True for the top-level widgets of our windows, false for the toolkit's own dialogs.
bool IsOurWindow(QWidget* top) { return top != nullptr && PaneOfWidget(top) != nullptr; }

// The widget that keys typed while menu `m` was closing are for: the one with the keyboard, else,
// while the keyboard is still on its way back, the one that had it last in the menu's window.
QWidget* KeysAfterMenu(QMenu* m) {
    if (QWidget* f = QApplication::focusWidget()) return f;
    QWidget* owner = m->parentWidget();
    while (qobject_cast<QMenu*>(owner) != nullptr) owner = owner->parentWidget();
    if (owner == nullptr) return nullptr;
    QWidget* top = owner->window();
    return top->focusWidget() != nullptr ? top->focusWidget() : top;
}

// The top-level widget whose native window is `window`; null when none is.
QWidget* TopLevelOf(const QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

// Alt with the mnemonic of a menu in the bar of the receiver's window: the toolkit's own shortcut
// for the bar's title opens that menu, so the key is left to it. The key reaches the toolkit's
// window first (the receiver a QWindow), then its focus widget.
bool OpensMenu(QObject* receiver, const QKeyEvent& ke) {
    if (ke.modifiers() != Qt::AltModifier) return false;
    const int k = ke.key();
    char c = 0;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) c = static_cast<char>('a' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) c = static_cast<char>('0' + (k - Qt::Key_0));
    if (MenuBar::Get().FindMnemonicMenu(c) == 0) return false;
    QWidget* top = nullptr;
    if (receiver->isWidgetType())
        top = static_cast<QWidget*>(receiver)->window();
    else if (receiver->isWindowType())
        top = TopLevelOf(static_cast<QWindow*>(receiver));
    return top != nullptr && top->findChild<QMenuBar*>() != nullptr;
}

// While a menu or another pop-up is open the toolkit leaves its active window as it was, whatever
// window the keyboard goes to meanwhile (a click into another window's menu bar gives that window
// the keyboard, and so may a window brought forward while the menu was opening). Once the last
// pop-up has closed, the active window follows the keyboard again: else keys would go to one window
// while the shortcuts that open menus, which follow the active window, stayed with another. A
// modal window keeps the front: the keyboard comes to it.
void FollowKeyboardAfterPopup() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (QApplication::activePopupWidget() != nullptr) return;
            const QWindow* keys = QGuiApplication::focusWindow();
            QWidget* top = keys != nullptr ? TopLevelOf(keys) : nullptr;
            if (top == nullptr || !top->isVisible() || top == QApplication::activeWindow()) return;
            if (QWidget* modal = QApplication::activeModalWidget();
                modal != nullptr && modal != top)
                return;
            QApplication::setActiveWindow(top);
        },
        Qt::QueuedConnection);
}

// Sees every key press once, before any widget does (the toolkit offers an ignored key to the
// widget's parents too, from inside notify).
class ToolkitApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* ev) override {
        // The window the event is for stands until its handling is over, whatever the handling
        // starts: a modal run whose deletions would take it away under the toolkit's feet.
        const EventDelivery delivery(receiver);
        return deliver(receiver, ev);
    }

private:
    bool deliver(QObject* receiver, QEvent* ev) {
        // Every native window of ours shares the screen's colormap (see x11.h).
        if (ev->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(ev)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto* w = qobject_cast<QWindow*>(receiver)) UseDefaultColormap(w);
        }
        // A release anywhere ends a press, also when the widget that took the press has gone or
        // was hidden by it (a double-click that opens a field): tracking loops must not wait for ever.
        if (ev->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->buttons() == Qt::NoButton)
                NoteMouse(false, me->globalPosition().toPoint(), me->modifiers());
        }
        // A key typed while a menu was closing (with Escape, or by a choice) comes to the menu,
        // which had the keyboard when it was typed, once the menu has closed: it is for the window
        // the keyboard goes back to (while another menu is open, the toolkit gives it that one).
        if (ev->type() == QEvent::KeyPress) {
            auto* menu = qobject_cast<QMenu*>(receiver);
            if (menu != nullptr && !menu->isVisible() &&
                QApplication::activePopupWidget() == nullptr) {
                // But Escape was typed to close the menu, closed already (by an earlier Escape, or
                // by itself as another window came forward): in the window it would stop long work.
                if (static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape) return true;
                if (QWidget* to = KeysAfterMenu(menu)) return notify(to, ev);
            }
        }
        // Keys in the toolkit's own windows (file, colour and print dialogs) are theirs: our menus'
        // key equivalents must not take Ctrl+A from a file name field.
        if ((ev->type() == QEvent::ShortcutOverride || ev->type() == QEvent::KeyPress) &&
            receiver->isWidgetType() && !IsOurWindow(static_cast<QWidget*>(receiver)->window()))
            return QApplication::notify(receiver, ev);
        // So are keys for an open menu: an open menu hands Left and Right on to its menu bar, which
        // lies in our window but must move to the next menu rather than give the key to the target.
        if ((ev->type() == QEvent::ShortcutOverride || ev->type() == QEvent::KeyPress) &&
            (qobject_cast<QMenuBar*>(receiver) != nullptr ||
             qobject_cast<QMenu*>(receiver) != nullptr))
            return QApplication::notify(receiver, ev);
        if (ev->type() == QEvent::ShortcutOverride) {
            // Claim Ctrl and Alt combinations so that widgets' own shortcuts do not swallow them, all
            // but those that open a menu.
            auto* ke = static_cast<QKeyEvent*>(ev);
            if (OpensMenu(receiver, *ke)) return QApplication::notify(receiver, ev);
            if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
                ev->accept();
                return true;
            }
        } else if (ev->type() == QEvent::KeyPress && receiver->isWidgetType()) {
            auto* ke = static_cast<QKeyEvent*>(ev);
            const int k = ke->key();
            if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt &&
                k != Qt::Key_Meta && k != Qt::Key_CapsLock) {
                bool consumed = false;
                KeyPress kp = KeyFromQt(*ke);
                Application::Guard([&] { consumed = RouteKeyPress(kp); });
                if (consumed) return true;
                // The target takes the key in its own widget (a field's typing): it goes there
                // also when the toolkit sent it elsewhere, to a widget a click has just given the
                // focus to, or to another of our windows that the window system still gives the
                // keys to while the target's window, chosen by a click, comes to the front.
                if (kp.native)
                    if (auto* pane = dynamic_cast<Pane*>(Commander::GetTarget()))
                        if (QWidget* w = pane->GetWidget(); w != nullptr && w != receiver)
                            return QApplication::notify(w, ev);
            }
        }
        if (ev->type() == QEvent::Hide && receiver->isWidgetType() &&
            static_cast<QWidget*>(receiver)->windowType() == Qt::Popup &&
            QApplication::activePopupWidget() == nullptr)
            FollowKeyboardAfterPopup();
        return QApplication::notify(receiver, ev);
    }
};

}  // namespace

struct Application::Impl {
    std::unique_ptr<QApplication> qapp;
    std::unique_ptr<QAbstractNativeEventFilter> menuKeys;  // ends before the toolkit
    QTimer tick;
};

Application* Application::instance_ = nullptr;

IdleTask::~IdleTask() {
    remove_task(g_idlers, this);
    remove_task(g_repeaters, this);
}
void IdleTask::StartIdling() {
    if (!IsIdling()) g_idlers.push_back(this);
}
void IdleTask::StopIdling() { remove_task(g_idlers, this); }
bool IdleTask::IsIdling() const {
    return std::find(g_idlers.begin(), g_idlers.end(), this) != g_idlers.end();
}
void IdleTask::StartRepeating() {
    if (!IsRepeating()) g_repeaters.push_back(this);
}
void IdleTask::StopRepeating() { remove_task(g_repeaters, this); }
bool IdleTask::IsRepeating() const {
    return std::find(g_repeaters.begin(), g_repeaters.end(), this) != g_repeaters.end();
}

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    // Windows are painted through the X connection itself, never through shared memory: the
    // toolkit's shared-memory segments come in an X reply that carries a descriptor, and when the
    // process has no descriptor free the kernel drops it and the toolkit waits for it for ever
    // (every new window, menu or larger window would hang the program).
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    impl_->qapp = std::make_unique<ToolkitApp>(argc, argv);
    // The toolkit sets the C library's locale from the environment; numbers and character classes
    // must stay those of the C locale.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    impl_->menuKeys = KeepKeysOfClosedMenus();
    g_clock.start();
    instance_ = this;
    SetTopCommander(this);
    // A steady tick keeps a waiting event step from sleeping longer than a sixtieth of a second.
    impl_->tick.setInterval(16);
    impl_->tick.start();
}

Application::~Application() {
    FlushDeletions();
    impl_->tick.stop();
    instance_ = nullptr;
    SetTopCommander(nullptr);
}

void Application::Run() {
    quitting_ = false;
    while (!quitting_) ProcessNextEvent();
}

void Application::ProcessNextEvent() {
    Guard([&] {
        FlushDeletions();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        RunIdleTasks(true);
    });
}

void Application::ProcessPendingEvents() {
    Guard([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // What their handling posted (a window's activation, the painting of the windows that a
        // window closed uncovered) goes too: the next look can be far off.
        QCoreApplication::sendPostedEvents();
        RunIdleTasks(true);
    });
}

void Application::RunIdleTasks(bool idle) {
    run_tasks(g_repeaters);
    if (idle) run_tasks(g_idlers);
}

std::function<void(const std::exception&)>& exception_hook() {
    static std::function<void(const std::exception&)> hook;
    return hook;
}

void Application::SetExceptionHook(std::function<void(const std::exception&)> hook) {
    exception_hook() = std::move(hook);
}

void Application::ReportException(const std::exception& e) {
    if (exception_hook()) {
        exception_hook()(e);
        return;
    }
    std::fprintf(stderr, "Internal error (%s)\n", e.what());
}

void Application::Guard(const std::function<void()>& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        if (instance_ != nullptr) {
            try {
                instance_->ReportException(e);
            } catch (...) {
                std::fprintf(stderr, "Internal error (%s)\n", e.what());
            }
        }
    } catch (...) {
        std::runtime_error unknown("unknown exception");
        if (instance_ != nullptr) {
            try {
                instance_->ReportException(unknown);
            } catch (...) {
            }
        }
    }
}

void Application::DeleteLater(std::unique_ptr<WindowPane> w) { doomed_.push_back(std::move(w)); }

void Application::FlushDeletions() { DeleteClosed(doomed_); }

bool Application::ObeyCommand(CommandT command, void*) {
    if (command == cmd::Quit) {
        Quit();
        return true;
    }
    return false;
}

void Application::FindCommandStatus(CommandT command, CommandStatus& status) {
    if (command == cmd::Quit) status.enabled = true;
}

uint32_t TickCount() {
    if (!g_clock.isValid()) g_clock.start();
    return static_cast<uint32_t>(g_clock.elapsed() * 60 / 1000);
}

void Beep() {
    ++g_beeps;
    QApplication::beep();
}
int BeepCount() { return g_beeps; }

BusyCursor::BusyCursor() {
    if (g_busy++ == 0) UpdateShownCursor(true);
}
BusyCursor::~BusyCursor() {
    if (--g_busy == 0) UpdateShownCursor(false);
}
bool IsBusyCursorShown() { return g_busy > 0; }

Rect DesktopBounds() {
    if (!g_testDesktop.empty()) return g_testDesktop;
    Rect r;
    for (QScreen* s : QGuiApplication::screens()) r = r.unite(FromQRect(s->availableGeometry()));
    return r;
}

void SetDesktopBoundsForTesting(const Rect& r) { g_testDesktop = r; }

}  // namespace tolvane::ui
