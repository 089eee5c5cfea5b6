// Reading and writing dialog fields.
#pragma once

#include <string>

#include "platform/ui/controls.h"

namespace tolvane {

// Sets the pane's text to x with `digits` significant digits (no leading blank).
void float_output(ui::Pane& pane, double x, int digits);
std::string string_input(const ui::EditField& field);
void string_output(ui::EditField& field, const std::string& text);

}  // namespace tolvane
