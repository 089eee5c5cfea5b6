// The main thread's event loop as other threads and bounded waits see it: a wake-up that any
// thread may send, and the event handling of a wait that keeps windows painted without letting the
// user act.
#pragma once

#include <functional>

namespace tolvane::ui {

// Main thread, once the application exists. A function that any thread may call to make a waiting
// event step return at once (so that idle tasks run soon). Wake-ups sent before the main thread
// woke count once; after the application has gone the function does nothing.
std::function<void()> MainThreadWaker();

// Main thread. Handles the pending events other than user input: windows repaint and timers run,
// while keys, clicks and window close requests are held back or ignored. Idle tasks do not run.
void ProcessEventsWithoutInput();
// True while ProcessEventsWithoutInput runs.
bool IsInputHeld();

}  // namespace tolvane::ui
