// Font families by name and number. The built-in families' numbers (Times, Helvetica, ...) are
// fixed; other installed families get numbers from 1024 on, in the order they are first asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::gfx {

int16_t FontNumber(std::string_view name);
std::string FontName(int16_t number);
// The families the toolkit can draw, by name (Mac Roman).
std::vector<std::string> InstalledFontNames();

}  // namespace tolvane::gfx
