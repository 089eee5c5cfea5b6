// The drawing system's small value types that stored forms carry: a rectangle in 16-bit pixel
// coordinates and a colour of three 16-bit components.
#pragma once

#include <cstdint>

namespace tolvane {

struct Rect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct RGBColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

}  // namespace tolvane
