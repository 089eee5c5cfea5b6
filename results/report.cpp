/*
 * Keeps the installed reporter and busy indicator in function-local statics and counts live
 * BusyCursor objects in busy_depth, so that only the outermost one switches the indicator on and
 * off. Exceptions thrown by either callback are swallowed.
 */
#include "results/report.h"

#include <cstdio>
#include <utility>

namespace tolvane {
namespace {

ErrorReporter& reporter() {
    static ErrorReporter r;
    return r;
}

BusyIndicator& indicator() {
    static BusyIndicator b;
    return b;
}

int busy_depth = 0;

}  // namespace

ErrorReporter set_error_reporter(ErrorReporter r) {
    return std::exchange(reporter(), std::move(r));
}

BusyIndicator set_busy_indicator(BusyIndicator b) {
    return std::exchange(indicator(), std::move(b));
}

void report_error(const std::string& text) noexcept {
    try {
        if (reporter()) {
            reporter()(text);
            return;
        }
    } catch (...) {
    }
    // Reached when no reporter is installed or the installed one threw.
    std::fprintf(stderr, "%s\n", text.c_str());
}

BusyCursor::BusyCursor() noexcept {
    if (busy_depth++ == 0 && indicator()) {
        try {
            indicator()(true);
        } catch (...) {
        }
    }
}

BusyCursor::~BusyCursor() {
    if (--busy_depth == 0 && indicator()) {
        try {
            indicator()(false);
        } catch (...) {
        }
    }
}

}  // namespace tolvane
