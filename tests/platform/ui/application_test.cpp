#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>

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
