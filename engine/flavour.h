// The two flavours of the engine, chosen by one compile definition (see engine/CMakeLists.txt):
//   TOLVANE_KALVEX == 0  the desktop program: single-precision results, plug-ins, Mac Roman text;
//   TOLVANE_KALVEX == 1  the JNI library: double-precision results, ASCII identifiers, its own
//                        special functions, no plug-ins.
#pragma once

#ifndef TOLVANE_KALVEX
#error "TOLVANE_KALVEX must be defined by the build (0 or 1)"
#endif

namespace tolvane {

#if TOLVANE_KALVEX
using result_t = double;
inline constexpr bool kalvex_build = true;
#else
using result_t = float;
inline constexpr bool kalvex_build = false;
#endif

}  // namespace tolvane
