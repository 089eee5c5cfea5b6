// The host's back end (see host.h).
#include "engine/gen/host.h"

#if defined(__x86_64__)
#include "engine/gen/x86_64/codegen.h"
#elif defined(__powerpc__) && !defined(__powerpc64__)
#include "engine/gen/ppc/codegen.h"
#endif

namespace tolvane {

// Chosen at compile time from the target macros; on any CPU matching neither, the result is null
// and no generator is made.
std::unique_ptr<CodeGen> make_host_codegen() {
#if defined(__x86_64__)
    return std::make_unique<x86_64::CodeGen>();
#elif defined(__powerpc__) && !defined(__powerpc64__)
    return std::make_unique<ppc::CodeGen>();
#else
    return nullptr;
#endif
}

}  // namespace tolvane
