/*
 * Thin helpers that move numbers and text between dialog panes and strings; numbers are formatted
 * by catdec.
 */
#include "app/fields.h"

#include "app/numfmt.h"

namespace tolvane {

void float_output(ui::Pane& pane, double x, int digits) {
  std::string s;
  catdec(x, digits, s);
  pane.SetDescriptor(s);
}

std::string string_input(const ui::EditField& field) { return field.GetDescriptor(); }

void string_output(ui::EditField& field, const std::string& text) { field.SetDescriptor(text); }

}  // namespace tolvane
