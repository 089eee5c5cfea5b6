// Text styles and turned text on a drawing port.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/gfx/port.h"

namespace tolvane {

// Font family, face bits (1 bold, 2 italic, 4 underline), size and colour of text.
struct TextStyle {
  int16_t font = gfx::font::application;
  uint8_t face = 0;
  int16_t size = 12;
  gfx::RGBColor color = gfx::kBlack;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Copies the port's font, face and size into the style (the colour stays).
void get_font(const gfx::Port& port, TextStyle& style);
// Sets the port's font, face and size from the style (the colour is not applied).
void set_font(gfx::Port& port, const TextStyle& style);

// Draws the text turned 90 degrees counter-clockwise (reading upwards), OR-ed onto the port, with
// the turned text's top-left corner at the pen.
void draw_vstring(gfx::Port& port, std::string_view text);

}  // namespace tolvane
