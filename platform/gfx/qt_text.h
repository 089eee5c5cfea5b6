// Text for the toolkit: the font that draws a text state and Mac Roman text as a toolkit string.
#pragma once

#include <QFont>
#include <QString>
#include <string_view>

#include "platform/gfx/port.h"

namespace tolvane::gfx {

// The toolkit's font for a text state: its size in pixels, without antialiasing, shaping or
// kerning, so that strings are exactly as wide as TextWidth says.
QFont ToQFont(const TextState& t);
QString MacRomanToQString(std::string_view macRoman);

}  // namespace tolvane::gfx
