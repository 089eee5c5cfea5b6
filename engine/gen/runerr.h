// Errors of helpers that generated code calls.
//
// No C++ exception may unwind through generated frames. A helper that can fail runs its work
// under gen_guard: an exception is caught and kept in a per-thread slot, and the helper returns
// gen_status_error (else gen_status_ok). The generated code tests the status in ireg::ret
// (`cmp_int(ireg::ret, gen_status_ok)`, `exit_when(Cond::eq, false)`) and leaves through its
// epilogue with the status as its own integer result: every generated entry point answers a
// negative number then, and never otherwise. Only then does the glue that called it look at the
// slot: gen_rethrow_error throws the kept exception (type and message as the interpreter would
// have thrown them) and clears the slot.
#pragma once

#include <exception>
#include <utility>

namespace tolvane {

inline constexpr int gen_status_ok = 0;
inline constexpr int gen_status_error = -1;

// Keeps the exception being handled (call inside a catch block) unless one is kept already (the
// first error wins); returns gen_status_error.
int gen_record_error() noexcept;
// True when an error is kept.
bool gen_has_error() noexcept;
// Forgets a kept error.
void gen_clear_error() noexcept;
// Throws the kept error and clears the slot; does nothing when none is kept.
void gen_rethrow_error();
// For the glue after a generated function answered gen_status_error: throws the kept error, or
// an internal error when none is kept.
[[noreturn]] void gen_fail();

// Runs f, turning any exception into a kept error: gen_status_ok or gen_status_error.
template <class F>
int gen_guard(F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return gen_status_ok;
    } catch (...) {
        return gen_record_error();
    }
}

}  // namespace tolvane
