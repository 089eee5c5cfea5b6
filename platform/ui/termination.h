// Requests from outside to end the program (SIGTERM, SIGINT, SIGHUP) as events of the main thread.
// The signal handler does no work: it writes the signal's number to a pipe that the event loop
// watches, and the program's own handling runs there, in whatever event step (or modal loop) is
// running, with every service of the program available.
#pragma once

#include <functional>

namespace tolvane::ui {

// Main thread, once the application exists. From now on these signals call `onSignal` with the
// signal's number on the main thread; a signal that was ignored when the program started (nohup,
// a background job) stays ignored. Throws PlatformError when the pipe cannot be made.
void OnTerminationSignal(std::function<void(int signal)> onSignal);

// Ends the process as the signal's default action does, so that whoever started the program sees
// the signal as the cause; no further code of the program runs (output buffers are flushed).
[[noreturn]] void EndBySignal(int signal);

}  // namespace tolvane::ui
