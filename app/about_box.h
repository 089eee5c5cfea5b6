// The About box: the program's version and what it is.
#pragma once

#include <string>

#include "platform/ui/commander.h"

namespace tolvane {

class AboutDialog {
public:
    // Layout of the dialog.
    static constexpr int16_t kLayout = 128;
    // The information string: the version, a comma and a blank, and what the program is.
    static std::string InfoString();
    // The text of item 1: "Version " and the information string with its first comma and the
    // blank after it turned into a line break.
    static std::string VersionText();
    // Shows the dialog (modal) until its button closes it.
    static void Show(ui::Commander* owner);
};

}  // namespace tolvane
