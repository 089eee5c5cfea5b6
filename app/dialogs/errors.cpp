/*
 * Shows error messages in a modal alert and keeps the numbered string lists they come from.
 * error_msg beeps, registers the error dialog layout on first use and runs it with the text in
 * pane 1; each overload catches exceptions, and the text-only one falls back to stderr. Numbered
 * messages come from string_lists, whose list 128 is filled from error_texts on first use and can
 * be replaced by set_string_list. InputError::report selects the bad text in its field before
 * showing its message.
 */
#include "app/dialogs/errors.h"

#include <cstdio>
#include <map>
#include <utility>

#include "app/dialogs/alerts.h"
#include "app/dialogs/dialog_box.h"
#include "results/numfmt.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tolvane {
namespace {

// The texts of the error string list, by item.
constexpr std::pair<int16_t, const char*> error_texts[] = {
    {error_item::parameters_no_memory, "There is not enough memory to show the parameters."},
    {error_item::no_parameter_series,
     "The parameter plot has no series of values for its parameter."},
    {error_item::runs_not_plotted, "The runs could not be plotted."},
    {error_item::arrays_changed_shape,
     "The arrays of the model have changed shape since the runs were made."},
    {error_item::no_quantity_checked, "Every variable needs at least one quantity checked."},
    {error_item::sensitivity_needs_fixed_dt,
     "Sensitivity runs need a fixed-step integration method and a DT that the equations do not "
     "define."},
};

// Each text goes to index n - 1, and the vector grows to the highest number seen, so the table's
// order does not matter and gaps stay empty strings. For example, item 6 makes the size 6 and is
// stored at index 5.
std::vector<std::string> error_strings() {
    std::vector<std::string> items;
    for (const auto& [n, text] : error_texts) {
        if (items.size() < static_cast<size_t>(n)) items.resize(static_cast<size_t>(n));
        items[static_cast<size_t>(n - 1)] = text;
    }
    return items;
}

std::map<int16_t, std::vector<std::string>>& string_lists() {
    // Built on the first call, so list 128 holds the table's texts before anything reads it.
    static std::map<int16_t, std::vector<std::string>> m{{kErrorStrings, error_strings()}};
    return m;
}

// The error dialog: a message and an OK button.
void ensure_error_layout() {
    // The layout is registered once; later calls find it and return.
    if (ui::HasWindowLayout(kErrorDialogLayout)) return;
    ui::RegisterWindowLayout(kErrorDialogLayout, [](ui::Commander* super) -> ui::WindowPane* {
        ui::Rect d = ui::DesktopBounds();
        // The dialog is 380 by 140 at 120, 100 from the desktop's corner; present_as_alert then
        // centres it over the owner's front window when there is one.
        auto* w = new DialogBox(super, ui::Rect::FromSize(d.left + 120, d.top + 100, 380, 140),
                                ui::wattr::Modal);
        new ui::StaticText(w, 1, ui::Rect::FromSize(16, 16, 348, 76), "");
        new ui::PushButton(w, 900, ui::Rect::FromSize(284, 102, 80, 26), "OK", msg::OK);
        w->SetDefaultButton(900);
        // OK is both the default and the cancel button, so Return, Escape and the close box all
        // dismiss it with 900.
        w->SetCancelButton(900);
        present_as_alert(*w);
        return w;
    });
}

}  // namespace

void MakeActiveProcess() {
    if (ui::WindowPane* w = ui::WindowPane::GetFrontWindow()) w->Select();
}

void error_msg(const std::string& text) noexcept {
    try {
        MakeActiveProcess();
        ui::Beep();
        ensure_error_layout();
        // Cut to 255 characters; substr keeps the whole text when it is shorter.
        DialogBox::DoModal(kErrorDialogLayout, text.substr(0, 255));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s (%s)\n", text.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void error_msg(int16_t n) noexcept {
    std::string s;
    try {
        s = get_indexed_string(kErrorStrings, n);
    } catch (...) {
    }
    // A missing or empty item, or a failure reading it, shows the placeholder text.
    error_msg(s.empty() ? std::string("(internal error)") : s);
}

void error_msg(const std::string& text, const std::exception& e) noexcept {
    std::string detail;
    try {
        // A platform error shows its numeric code, so "Save failed" with code 12 becomes "Save
        // failed (Error 12)".
        if (auto* pe = dynamic_cast<const ui::PlatformError*>(&e))
            detail = "Error " + std::to_string(pe->code());
        else
            detail = e.what();
        error_msg(text + " (" + detail + ")");
    } catch (...) {
        // If building the combined text throws, the plain text is still shown.
        error_msg(text);
    }
}

void set_string_list(int16_t id, std::vector<std::string> items) {
    string_lists()[id] = std::move(items);
}

std::string get_indexed_string(int16_t id, int16_t item) {
    auto it = string_lists().find(id);
    // Unknown lists and items outside 1 to size return an empty string, which error_msg(int16_t)
    // turns into its placeholder.
    if (it == string_lists().end() || item < 1 || item > static_cast<int>(it->second.size()))
        return {};
    return it->second[static_cast<size_t>(item - 1)];
}

void InputError::report() const {
    // With no field, only the message is shown; with one, the selection is set and the field
    // becomes the keyboard target first.
    if (field_ != nullptr) {
        field_->SetSelection(start_, length_);
        ui::Commander::SwitchTarget(field_);
    }
    error_msg(message_);
}

namespace {
std::string margin_message(const std::string& prefix, float value, bool centimetres) {
    // The value is formatted by fmtdec with 4 digits between the prefix and the unit word; the
    // unit is " centimeters." or " inches.".
    return prefix + fmtdec(value, 4) + (centimetres ? " centimeters." : " inches.");
}
}  // namespace

BadMargin::BadMargin(ui::EditField* field, const std::string& prefix, float value, bool centimetres)
    : InputError(field, margin_message(prefix, value, centimetres)) {}

}  // namespace tolvane
