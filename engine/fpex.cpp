#include "engine/fpex.h"

#include <cfenv>

namespace tolvane {

namespace {
constexpr int five_flags = FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
constexpr int failure_flags = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
}  // namespace

void fpex::check() noexcept { flags_ = std::fetestexcept(five_flags); }
void fpex::reset() noexcept { std::feclearexcept(five_flags); }

bool fpex::any() const noexcept { return (flags_ & failure_flags) != 0; }
bool fpex::invalid() const noexcept { return (flags_ & FE_INVALID) != 0; }
bool fpex::overflow() const noexcept { return (flags_ & FE_OVERFLOW) != 0; }
bool fpex::zerodiv() const noexcept { return (flags_ & FE_DIVBYZERO) != 0; }
bool fpex::underflow() const noexcept { return (flags_ & FE_UNDERFLOW) != 0; }
bool fpex::inexact() const noexcept { return (flags_ & FE_INEXACT) != 0; }

}  // namespace tolvane
