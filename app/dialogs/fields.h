// Reading and writing dialog fields.
#pragma once

#include <string>

#include "platform/ui/controls.h"

namespace tolvane {

// The value of the expression in the field (evaluated without a model). A value that is NaN or
// infinite is the InputError "value is not finite" for the field; the parser's xerr_parse (with
// the offending token's place) and xerr reach the caller unchanged.
double float_input(ui::EditField& field);
// float_input with every engine error as an InputError for the field: a parse error selects its
// offending token, any other error the whole text.
double read_number(ui::EditField& field);
// Sets the pane's text to x with `digits` significant digits (no leading blank).
void float_output(ui::Pane& pane, double x, int digits);
std::string string_input(const ui::EditField& field);
void string_output(ui::EditField& field, const std::string& text);

}  // namespace tolvane
