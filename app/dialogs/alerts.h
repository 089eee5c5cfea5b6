// Alert dialogs built in code: a message in pane 1 and a row of buttons at the bottom right, the
// first one the default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/broadcaster.h"
#include "platform/ui/window.h"

namespace tolvane {

struct AlertButton {
    std::string title;
    ui::MessageT message;
    bool cancel = false;  // Escape and Command-period click it
};

// The program's name, the title of its alerts.
inline constexpr const char* kProgramName = "Tolvane";

// Makes a window not yet shown an alert of what it is about, its owner (its super-commander: a
// document, a window, or the program): titled with the program's name, belonging to the owner's
// window in front (the front one among the windows on the owner's chain; any window for the
// program) and centred over it. An owner without a window shown leaves the alert where its layout
// put it.
void present_as_alert(ui::WindowPane& w);

// Registers layout id as an alert with these buttons (right to left: the first is rightmost and
// the default).
void register_alert_layout(int16_t id, std::vector<AlertButton> buttons);

// The alert with OK (900) and Cancel (901), registered by the first ask_ok_cancel.
constexpr int16_t kConfirmLayout = 156;
// Asks `question` in that alert under `owner` (null: the dialogs' default owner); true when the
// user chose OK.
bool ask_ok_cancel(const std::string& question, ui::Commander* owner = nullptr);

}  // namespace tolvane
