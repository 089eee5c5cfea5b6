// The per-thread slot of helper errors (see runerr.h).
#include "engine/gen/runerr.h"

#include "engine/xerr.h"

namespace tolvane {

namespace {

// The first helper error caught on this thread, kept until it is rethrown or cleared.
thread_local std::exception_ptr kept;

}  // namespace

int gen_record_error() noexcept {
    // Only the first error is kept; later ones leave it unchanged.
    if (!kept) kept = std::current_exception();
    return gen_status_error;
}

bool gen_has_error() noexcept { return static_cast<bool>(kept); }

void gen_clear_error() noexcept { kept = nullptr; }

void gen_fail() {
    gen_rethrow_error();
    throw xerr("internal error: generated code failed without an error");
}

void gen_rethrow_error() {
    if (!kept) return;
    std::exception_ptr e = kept;
    // Cleared before rethrowing, because rethrow_exception does not return.
    kept = nullptr;
    std::rethrow_exception(e);
}

}  // namespace tolvane
