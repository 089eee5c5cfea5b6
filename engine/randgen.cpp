/*
 * Draws a uniform value in (lo, hi) from the seeded generator.
 */
#include "engine/randgen.h"

#include <cmath>

namespace tolvane {

double randgen::rand(double lo, double hi) noexcept { return std::fma(hi - lo, gen_.next(), lo); }

}  // namespace tolvane
