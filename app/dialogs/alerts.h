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

// Makes a window not yet shown an alert of the window in front: titled with the program's name,
// belonging to that window and centred over it.
void present_as_alert(ui::WindowPane& w);

// Registers layout id as an alert with these buttons (right to left: the first is rightmost and
// the default).
void register_alert_layout(int16_t id, std::vector<AlertButton> buttons);

// The alert with OK (900) and Cancel (901), registered by the first ask_ok_cancel.
constexpr int16_t kConfirmLayout = 156;
// Asks `question` in that alert; true when the user chose OK.
bool ask_ok_cancel(const std::string& question);

}  // namespace tolvane
