// How the results code reaches the user without depending on the user interface. The program
// installs a reporter (its error dialog) and a busy indicator (the watch cursor) at start-up;
// without them messages go to standard error and nothing shows the wait.
#pragma once

#include <functional>
#include <string>

namespace tolvane {

using ErrorReporter = std::function<void(const std::string& text)>;
using BusyIndicator = std::function<void(bool busy)>;

// Replace the reporter or the indicator (an empty function restores the default); return the one
// that was in place, so that a test can put it back.
ErrorReporter set_error_reporter(ErrorReporter r);
BusyIndicator set_busy_indicator(BusyIndicator b);

// Shows the text to the user. Never throws.
void report_error(const std::string& text) noexcept;

// Shows the busy indicator while it lives (nested ones show it once).
class BusyCursor {
public:
    BusyCursor() noexcept;
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace tolvane
