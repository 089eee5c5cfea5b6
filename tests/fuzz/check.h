// The fuzz targets' assertion: a broken promise aborts, which the fuzzer reports with its input.
#pragma once

#include <cstdlib>

namespace tolvane::fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace tolvane::fuzz
