// What the engine's source files share and nobody else needs.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/port.h"
#include "platform/text/scrap.h"

namespace tolvane::text {

// The size of an object that nobody measured.
constexpr Point kDefaultObjectSize{16, 16};
// No side of an object is larger (a line's height and width stay far from overflow).
constexpr int32_t kMaxObjectSide = 32767;
// Tab stops lie at multiples of this many widths of a blank of the tab's style.
constexpr int32_t kTabBlanks = 4;
// The caret's blink phase, in ticks.
constexpr uint32_t kCaretTicks = 32;

// Letters and digits of Mac Roman (and the underscore): what words are made of.
bool is_word_byte(uint8_t c);

// The font's measures for one style, cached: the advance of each byte, ascent, descent, leading.
struct StyleMetrics {
    std::array<int32_t, 256> advance{};
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    int32_t blank = 0;
};
const StyleMetrics& metrics_of(const Style& s);

// The drawing state of a style's text.
gfx::TextState text_state_of(const Style& s);

}  // namespace tolvane::text
