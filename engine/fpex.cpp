#include "engine/fpex.h"

#include <cfenv>

namespace tolvane {

namespace {
constexpr int five_flags = FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
constexpr int failure_flags = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
}  // namespace

#if defined(__x86_64__)
// The x87 status word and MXCSR keep the five flags in the same low bits as FE_*. Reading the
// status word into a register avoids the library's wider reload of a 16-bit store, which cannot be
// forwarded and stalled every step of a run. The memory clobber orders the reads after the
// floating-point work before them, as the library call did.
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08 &&
              FE_UNDERFLOW == 0x10 && FE_INEXACT == 0x20);

void fpex::check() noexcept {
    unsigned short sw;
    unsigned int csr;
    __asm__ volatile("fnstsw %0" : "=a"(sw) : : "memory");
    __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    flags_ = (static_cast<int>(sw) | static_cast<int>(csr)) & five_flags;
}

// The flags go to MXCSR, where generated code and SSE arithmetic keep theirs, and the x87 flags
// are cleared: whoever reads them reads both.
void fpex::set(int flags) noexcept {
    unsigned int csr;
    __asm__ volatile("fnclex" : : : "memory");
    __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    csr = (csr & ~static_cast<unsigned int>(five_flags)) |
          static_cast<unsigned int>(flags & five_flags);
    __asm__ volatile("ldmxcsr %0" : : "m"(csr) : "memory");
}
#else
void fpex::check() noexcept { flags_ = std::fetestexcept(five_flags); }

void fpex::set(int flags) noexcept {
    std::feclearexcept(five_flags);
    if (flags & five_flags) std::feraiseexcept(flags & five_flags);
}
#endif
void fpex::reset() noexcept { std::feclearexcept(five_flags); }

bool fpex::any() const noexcept { return (flags_ & failure_flags) != 0; }
bool fpex::invalid() const noexcept { return (flags_ & FE_INVALID) != 0; }
bool fpex::overflow() const noexcept { return (flags_ & FE_OVERFLOW) != 0; }
bool fpex::zerodiv() const noexcept { return (flags_ & FE_DIVBYZERO) != 0; }
bool fpex::underflow() const noexcept { return (flags_ & FE_UNDERFLOW) != 0; }
bool fpex::inexact() const noexcept { return (flags_ & FE_INEXACT) != 0; }

}  // namespace tolvane
