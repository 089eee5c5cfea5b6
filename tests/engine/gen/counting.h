// A function that counts its calls, added to the built-in table as a plug-in adds its functions:
// tick(k) is k plus the number of calls since the last reset (this one included), so that any
// change in the order of two calls changes the values they give.
#pragma once

#include "engine/builtin.h"
#include "engine/plugin.h"

namespace tolvane::test {

class counting {
public:
    // Adds tick to the table, once per process.
    counting() {
        static const int added = [] {
            static const PLUGIN_FUNC list[] = {{"tick", &tick, 1, 0}};
            return bfunc_add(list, 1);
        }();
        (void)added;
        calls_ = 0;
    }

    static int calls() { return calls_; }
    static void reset() { calls_ = 0; }
    // Continues from n calls (a count kept elsewhere, for one of two models run in turn).
    static void resume(int n) { calls_ = n; }

private:
    static double tick(PLUGIN_FUNC_ARG* a) { return a[0].value + ++calls_; }

    static inline int calls_ = 0;
};

}  // namespace tolvane::test
