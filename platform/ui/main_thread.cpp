#include "platform/ui/main_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <mutex>

namespace tolvane::ui {

namespace {

int g_inputHeld = 0;

QEvent::Type wake_type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The object the wake-up events are posted to: a child of the toolkit's application object, so
// it goes with it. The mutex keeps a post from racing with its destruction.
std::mutex g_wakeMutex;
QObject* g_wakeTarget = nullptr;
std::atomic<bool> g_wakePending{false};

class WakeTarget : public QObject {
public:
    explicit WakeTarget(QObject* parent) : QObject(parent) {}
    ~WakeTarget() override {
        std::lock_guard lock(g_wakeMutex);
        g_wakeTarget = nullptr;
    }
    bool event(QEvent* e) override {
        if (e->type() != wake_type()) return QObject::event(e);
        g_wakePending = false;
        return true;
    }
};

void wake() {
    std::lock_guard lock(g_wakeMutex);
    if (g_wakeTarget == nullptr || g_wakePending.exchange(true)) return;
    QCoreApplication::postEvent(g_wakeTarget, new QEvent(wake_type()));
}

}  // namespace

std::function<void()> MainThreadWaker() {
    {
        std::lock_guard lock(g_wakeMutex);
        if (g_wakeTarget == nullptr && QCoreApplication::instance() != nullptr)
            g_wakeTarget = new WakeTarget(QCoreApplication::instance());
    }
    return wake;
}

void ProcessEventsWithoutInput() {
    ++g_inputHeld;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --g_inputHeld;
}

bool IsInputHeld() { return g_inputHeld > 0; }

}  // namespace tolvane::ui
