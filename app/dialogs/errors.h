// The error dialog and the exceptions of bad field values.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace tolvane {

// Layout of the error dialog (its text goes into pane 1).
constexpr int16_t kErrorDialogLayout = 159;

// Brings the application forward, beeps and shows the text in the error dialog; returns when the
// user has dismissed it. Texts longer than 255 characters are cut. Never throws.
void error_msg(const std::string& text) noexcept;
// Item n of string list 128; "(internal error)" when the item is missing or empty.
void error_msg(int16_t n) noexcept;
// text + " (" + detail + ")": "Error " and the code for the layer's PlatformError, else what().
void error_msg(const std::string& text, const std::exception& e) noexcept;

// String lists by number (resource data): items count from 1.
void set_string_list(int16_t id, std::vector<std::string> items);
std::string get_indexed_string(int16_t id, int16_t item);
// Puts each text at its item number (from 1) of list `id`, growing the list as needed; items that
// already have a text keep it.
void add_string_list_items(int16_t id,
                           std::initializer_list<std::pair<int16_t, const char*>> items);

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
