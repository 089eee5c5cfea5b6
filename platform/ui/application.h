// The application object and its event loop. Events are handled one step at a time so that long
// work can let pending events through from inside (re-entrantly); every exception that escapes the
// handling of an event is caught at the point where the toolkit called us and reported.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/commander.h"
#include "platform/gfx/geometry.h"

namespace tolvane::ui {

using gfx::Point;
using gfx::Rect;

class WindowPane;

// The layer's own failure with a numeric code (a failed platform service).
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(int code, const std::string& what = "platform error")
        : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Idle tasks. An idler runs when the application has no events waiting; a repeater runs on every
// event step.
class IdleTask {
public:
    IdleTask() = default;
    virtual ~IdleTask();
    IdleTask(const IdleTask&) = delete;
    IdleTask& operator=(const IdleTask&) = delete;

    virtual void SpendTime() = 0;
    void StartIdling();
    void StopIdling();
    bool IsIdling() const;
    void StartRepeating();
    void StopRepeating();
    bool IsRepeating() const;
};

class Application : public Commander {
public:
    // Makes the toolkit's application object, then puts LC_NUMERIC and LC_CTYPE back to "C".
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* Get() { return instance_; }

    // Runs the event loop until Quit.
    void Run();
    void Quit() { quitting_ = true; }
    bool IsQuitting() const { return quitting_; }

    // One step of the event loop: waits up to one tick for events, handles what is pending, runs the
    // repeaters, the idlers when nothing was pending, and deletes closed windows. Exceptions of the
    // step are reported with ReportException.
    virtual void ProcessNextEvent();
    // Handles every pending event without waiting (used from inside long work), and the events that
    // handling them posts.
    void ProcessPendingEvents();

    // Reports an exception that escaped an event. The default shows "Internal error" and the text
    // in a message box; the program replaces it with its own error dialog.
    virtual void ReportException(const std::exception& e);
    // Replaces the default report (the program's error dialog, or a test's recorder); an empty
    // function restores it.
    static void SetExceptionHook(std::function<void(const std::exception&)> hook);

    // Runs f, reporting any exception it throws. Every entry from the toolkit into our code goes
    // through here.
    static void Guard(const std::function<void()>& f) noexcept;

    // Windows closed while their own handlers may still be on the stack are deleted here, at the
    // start of the next event step (or by FlushDeletions); one whose event is still being handled
    // (closed from inside a modal run that the event started) at the first flush after it is over.
    void DeleteLater(std::unique_ptr<WindowPane> w);
    void FlushDeletions();

    // Commands that reach the top of the chain.
    bool ObeyCommand(CommandT command, void* param) override;
    void FindCommandStatus(CommandT command, CommandStatus& status) override;

private:
    void RunIdleTasks(bool idle);
    static Application* instance_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool quitting_ = false;
    std::vector<std::unique_ptr<WindowPane>> doomed_;
};

// Sixtieths of a second since the application started (wraps like an unsigned 32-bit count).
uint32_t TickCount();

// Sounds the alert sound. Tests read how many beeps there have been.
void Beep();
int BeepCount();

// The watch cursor while an object of this class lives (nested uses stack).
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
bool IsBusyCursorShown();

// The bounding rectangle of all screens in global coordinates (less menu bars and docks where the
// platform says so).
Rect DesktopBounds();

// Tests replace the desktop bounds; an empty rectangle restores the real screens.
void SetDesktopBoundsForTesting(const Rect& r);

}  // namespace tolvane::ui
