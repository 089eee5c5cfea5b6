/*
 * Reads a dialog field's text as an expression evaluated without a model, turns engine errors into
 * InputError for that field, and writes numbers and strings back through the panes' descriptors.
 */
#include "app/dialogs/fields.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "results/numfmt.h"
#include "engine/xerr.h"

namespace tolvane {

double float_input(ui::EditField& field) {
    double x = eval_string(string_input(field));
    if (!std::isfinite(x)) throw InputError(&field, "value is not finite");
    return x;
}

double read_number(ui::EditField& field) {
    try {
        return float_input(field);
    } catch (const xerr_parse& e) {
        // A parse error of zero length, such as one at the end of the text, still selects one
        // character.
        throw InputError(&field, e.what(), e.get_pos(), std::max(1, e.get_len()));
    } catch (const xerr& e) {
        throw InputError(&field, e.what());
    }
}

void float_output(ui::Pane& pane, double x, int digits) {
    std::string s;
    catdec(x, digits, s);
    pane.SetDescriptor(s);
}

std::string string_input(const ui::EditField& field) { return field.GetDescriptor(); }

void string_output(ui::EditField& field, const std::string& text) { field.SetDescriptor(text); }

}  // namespace tolvane
