#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/window.h"

using namespace tolvane::ui;

TEST(Application, NumbersAndCharacterClassesStayInTheCLocale) {
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    EXPECT_STREQ(buf, "2.5");
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
}

namespace {
struct Counter : IdleTask {
    int n = 0;
    int stopAfter = 1000;
    void SpendTime() override {
        if (++n >= stopAfter) StopIdling();
    }
};
}  // namespace

TEST(Application, IdleTasksRunEachStepAndMayStopThemselves) {
    Counter a, b;
    b.stopAfter = 2;
    a.StartIdling();
    b.StartIdling();
    a.StartIdling();  // once only
    for (int i = 0; i < 4; ++i) Application::Get()->ProcessNextEvent();
    EXPECT_EQ(a.n, 4);
    EXPECT_EQ(b.n, 2);
    EXPECT_FALSE(b.IsIdling());
    a.StopIdling();
    Application::Get()->ProcessNextEvent();
    EXPECT_EQ(a.n, 4);
}

TEST(Application, AnExceptionThatEscapesAnEventIsReportedAndTheLoopGoesOn) {
    std::string seen;
    Application::SetExceptionHook([&](const std::exception& e) { seen = e.what(); });
    QTimer::singleShot(0,
                       [] { Application::Guard([] { throw std::runtime_error("bad thing"); }); });
    for (int i = 0; i < 5 && seen.empty(); ++i) Application::Get()->ProcessNextEvent();
    EXPECT_EQ(seen, "bad thing");
    seen.clear();
    Application::Guard([] { throw PlatformError(-43, "file not found"); });
    EXPECT_EQ(seen, "file not found");
    Application::SetExceptionHook(nullptr);
}

// Long work lets the events through that are there, and what handling them posts in turn (a
// window to activate once a message closes, the painting of the windows it uncovered) before it
// goes on: else that waits for its next look, far off on a busy machine.
TEST(Application, PendingEventsIncludeWhatTheirHandlingPosts) {
    QObject* app = QCoreApplication::instance();
    bool first = false, second = false;
    QMetaObject::invokeMethod(
        app,
        [&] {
            first = true;
            QMetaObject::invokeMethod(
                app, [&] { second = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    Application::Get()->ProcessPendingEvents();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    Application::Get()->ProcessPendingEvents();
}

TEST(Application, TicksCountSixtiethsOfASecond) {
    uint32_t t0 = TickCount();
    QTimer t;
    bool fired = false;
    QTimer::singleShot(100, [&] { fired = true; });
    while (!fired) Application::Get()->ProcessNextEvent();
    uint32_t dt = TickCount() - t0;
    EXPECT_GE(dt, 5u);
    EXPECT_LT(dt, 600u);
}

TEST(Application, BusyCursorsNest) {
    EXPECT_FALSE(IsBusyCursorShown());
    {
        BusyCursor a;
        {
            BusyCursor b;
            EXPECT_TRUE(IsBusyCursorShown());
        }
        EXPECT_TRUE(IsBusyCursorShown());
    }
    EXPECT_FALSE(IsBusyCursorShown());
    int beeps = BeepCount();
    Beep();
    EXPECT_EQ(BeepCount(), beeps + 1);
}

namespace {

// Runs `f` as a handler of an event that the toolkit delivers to `receiver`.
void during_event_of(QWidget* receiver, const std::function<void()>& f) {
    struct Handler : QObject {
        std::function<void()> f;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::User) return false;
            f();
            return true;
        }
    } handler;
    handler.f = f;
    receiver->installEventFilter(&handler);
    QEvent e(QEvent::User);
    QApplication::sendEvent(receiver, &e);
}

}  // namespace

// A closed window goes at the next flush of deletions, but not while an event of it, or of a window
// it owns, is being handled: a flush from inside that event (a modal run the event started) leaves
// it, and the first flush after the event deletes it. A commander above it (a document, closed and
// deleted through DeleteClosed) stands as long. An event of an unrelated window keeps neither.
TEST(Application, AClosedWindowStandsWhileAnEventOfItsOwnIsBeingHandled) {
    enum class To { window, window_it_owns, other_window };
    struct Row {
        const char* name;
        To to;
        bool stands;
    };
    const Row rows[] = {
        {"an event of the window", To::window, true},
        {"an event of a window it owns", To::window_it_owns, true},
        {"an event of another window", To::other_window, false},
    };
    Application& app = *Application::Get();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<Commander>> closed_models;
        auto* model = new Commander(&app);
        auto* w = new WindowPane(model, Rect::FromSize(100, 100, 200, 100), wattr::CloseBox);
        auto* owned = new WindowPane(w, Rect::FromSize(120, 120, 100, 60), wattr::Dialog);
        auto* other = new WindowPane(&app, Rect::FromSize(300, 100, 200, 100), wattr::CloseBox);
        for (WindowPane* x : {w, owned, other}) x->FinishCreate();
        WindowPane* receiver = row.to == To::window           ? w
                               : row.to == To::window_it_owns ? owned
                                                              : other;
        QPointer<QWidget> frame = w->GetFrameWidget();
        bool handling = false, window_stood = false, model_stood = false;
        during_event_of(receiver->GetWidget(), [&] {
            handling = IsHandlingEvent(*model);
            w->DoClose();
            closed_models.emplace_back(model);
            app.FlushDeletions();
            DeleteClosed(closed_models);
            window_stood = !frame.isNull();
            model_stood = !closed_models.empty();
        });
        EXPECT_EQ(handling, row.stands);
        EXPECT_EQ(window_stood, row.stands);
        EXPECT_EQ(model_stood, row.stands);
        if (!closed_models.empty()) {
            EXPECT_FALSE(IsHandlingEvent(*model));
        }
        app.FlushDeletions();
        DeleteClosed(closed_models);
        EXPECT_TRUE(frame.isNull()) << "not gone at the first flush after the event";
        EXPECT_TRUE(closed_models.empty());
        owned->DoClose();
        other->DoClose();
        app.FlushDeletions();
    }
}
