/*
 * Checks waking the event loop from other threads and waiting without input. The callable from
 * MainThreadWaker may be called from many threads; wake-ups pile up into at most one event, which
 * a following event step handles, with its idle pass. ProcessEventsWithoutInput handles what is
 * pending but does not deliver a close request and runs no idle task. A later ProcessPendingEvents
 * does both.
 */
#include "platform/ui/main_thread.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

using namespace tolvane::ui;

namespace {

// Counts the event steps' idle passes.
struct Idler : IdleTask {
    // Atomic because the count is read while a wake callable may be used on other threads.
    std::atomic<int> passes{0};
    Idler() { StartIdling(); }
    // Stops idling before destruction so no later step calls SpendTime on a dead object.
    ~Idler() override { StopIdling(); }
    void SpendTime() override { ++passes; }
};

class ClosingWindow : public WindowPane {
public:
    ClosingWindow()
        : WindowPane(Application::Get(), Rect::FromSize(80, 80, 200, 120), wattr::CloseBox) {}
    int attempts = 0;
    // Only counts, so the window stays open until the test calls DoClose.
    void AttemptClose() override { ++attempts; }
};

}  // namespace

TEST(MainThread, WakeUpsFromManyThreadsAreSafeAndWakeTheLoop) {
    const std::function<void()> wake = MainThreadWaker();
    std::vector<std::thread> threads;
    // Four threads each send 2000 wake-ups, 8000 in all.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) wake();
        });
    for (std::thread& t : threads) t.join();
    // However many wake-ups were sent, at most one is waiting; it is handled like any event.
    Application::Get()->ProcessPendingEvents();
    Idler idle;
    // A fresh wake-up after draining gives ProcessNextEvent an event to handle, so its idle pass
    // runs.
    wake();
    Application::Get()->ProcessNextEvent();
    EXPECT_GE(idle.passes.load(), 1);
}

TEST(MainThread, AWaitKeepsPaintingButHoldsCloseRequestsBack) {
    auto* w = new ClosingWindow;
    w->FinishCreate();
    w->Select();
    Application::Get()->ProcessPendingEvents();
    Idler idle;
    // Taken after pending events are handled, so any later pass would show as a change.
    const int before = idle.passes;

    QCoreApplication::postEvent(w->GetFrameWidget(), new QCloseEvent);
    EXPECT_FALSE(IsInputHeld());
    ProcessEventsWithoutInput();
    EXPECT_FALSE(IsInputHeld());
    EXPECT_EQ(w->attempts, 0) << "the close request came during the wait";
    EXPECT_EQ(idle.passes, before) << "idle tasks wait for the event loop";

    QCoreApplication::postEvent(w->GetFrameWidget(), new QCloseEvent);
    Application::Get()->ProcessPendingEvents();
    EXPECT_EQ(w->attempts, 1);
    // DoClose queues the window for deletion, and FlushDeletions deletes it.
    w->DoClose();
    Application::Get()->FlushDeletions();
}
