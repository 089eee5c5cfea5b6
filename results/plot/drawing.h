// Text styles on a drawing port, and turned text.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/textstyle.h"
#include "platform/gfx/port.h"

namespace tolvane {

// The colour of a stored style as the drawing port's colour, and back.
inline gfx::RGBColor ToPortColor(const RGBColor& c) {
    return gfx::RGBColor{c.red, c.green, c.blue};
}
inline RGBColor FromPortColor(const gfx::RGBColor& c) { return RGBColor{c.red, c.green, c.blue}; }

// Copies the port's font, face and size into the style (the colour stays).
void get_font(const gfx::Port& port, TextStyle& style);
// Sets the port's font, face and size from the style (the colour is not applied).
void set_font(gfx::Port& port, const TextStyle& style);

// The application font at `size` points, as lists and captions show their rows.
inline gfx::TextState application_text(int16_t size = 12) {
    gfx::TextState t;
    t.font = gfx::font::application;
    t.size = size;
    return t;
}

// Draws the text turned 90 degrees counter-clockwise (reading upwards), OR-ed onto the port, with
// the turned text's top-left corner at the pen.
void draw_vstring(gfx::Port& port, std::string_view text);

}  // namespace tolvane
