// The message of the error a piece of code throws, for comparing with the expected text.
#pragma once

#include <string>
#include <utility>

#include "engine/xerr.h"

namespace tolvane::test {

// What f throws as an E (xerr unless named), or "(no error)" when it returns. Other exceptions
// pass through to fail the test.
template <class E = xerr, class F>
std::string error_of(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace tolvane::test
