// The error dialog and the exceptions of bad field values.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace tolvane {

// Layout of the error dialog (its text goes into pane 1).
constexpr int16_t kErrorDialogLayout = 159;

// The string list of the messages shown by number, and its items. The model document and the
// graph windows both show them; their texts are in errors.cpp, in one table.
constexpr int16_t kErrorStrings = 128;
namespace error_item {
constexpr int16_t parameters_no_memory = 1;  // the graph's parameter box could not be made
constexpr int16_t no_parameter_series = 2;   // a parameter plot without a batch series
constexpr int16_t runs_not_plotted = 3;      // the curves of the runs could not be made
constexpr int16_t arrays_changed_shape = 4;  // kept runs no longer fit the model's arrays
constexpr int16_t no_quantity_checked = 5;   // the parameter plot's variables
constexpr int16_t sensitivity_needs_fixed_dt = 6;
}  // namespace error_item

// Brings the application forward, beeps and shows the text in the error dialog; returns when the
// user has dismissed it. Texts longer than 255 characters are cut. Never throws.
void error_msg(const std::string& text) noexcept;
// Item n of string list 128 (kErrorStrings); "(internal error)" when the item is missing or empty.
void error_msg(int16_t n) noexcept;
// text + " (" + detail + ")": "Error " and the code for the layer's PlatformError, else what().
void error_msg(const std::string& text, const std::exception& e) noexcept;

// String lists by number (resource data): items count from 1. List 128 starts with the table of
// errors.cpp.
void set_string_list(int16_t id, std::vector<std::string> items);
std::string get_indexed_string(int16_t id, int16_t item);

// A bad value in an edit field; reporting it selects the range and shows the message.
class InputError : public std::exception {
public:
    InputError(ui::EditField* field, std::string message, int start = 0, int length = 32767)
        : field_(field), message_(std::move(message)), start_(start), length_(length) {}
    const char* what() const noexcept override { return message_.c_str(); }
    ui::EditField* field() const { return field_; }
    int start() const { return start_; }
    int length() const { return length_; }
    // Selects [start, start + length) of the field's text, makes it the target, shows the message.
    void report() const;

private:
    ui::EditField* field_;
    std::string message_;
    int start_;
    int length_;
};

// A margin out of range: prefix, the value with 4 digits, then the unit.
class BadMargin : public InputError {
public:
    BadMargin(ui::EditField* field, const std::string& prefix, float value, bool centimetres);
};

// Brings the application to the front: selects its front window.
void MakeActiveProcess();

}  // namespace tolvane
