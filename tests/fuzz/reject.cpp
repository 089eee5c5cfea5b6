// Built without coverage instrumentation (diff.cmake): in an instrumented file, a declaration of
// the bounds of the counters' section would take the place of the instrumentation's own, and the
// counters would never be handed to libFuzzer.
#include "tests/fuzz/reject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The bounds of the coverage counters, which the linker gives their section (one block in these
// static programs), and the lowest stack address the instrumented code has reached, libFuzzer's.
extern "C" std::uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern "C" std::uint8_t __stop___sancov_cntrs[] __attribute__((weak));
extern "C" thread_local std::uintptr_t __sancov_lowest_stack;

namespace tolvane::fuzz {

namespace {
std::uintptr_t lowest_before;
}

void input_begins() { lowest_before = __sancov_lowest_stack; }

int reject() {
    if (__start___sancov_cntrs)
        std::memset(__start___sancov_cntrs, 0,
                    static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs));
    __sancov_lowest_stack = lowest_before;
    return -1;
}

}  // namespace tolvane::fuzz
