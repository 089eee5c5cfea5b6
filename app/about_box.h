// The About box: the program's version and what it is, and the flowchart editor's versions with a
// button that starts the editor.
#pragma once

#include <string>

#include "platform/ui/commander.h"
#include "platform/ui/pane.h"

namespace tolvane {

class AboutDialog {
public:
    // Layout of the dialog.
    static constexpr int16_t kLayout = 128;
    // Pane ids: the version text, the editor's version, its Java version, the flowchart button.
    static constexpr ui::PaneIDT kVersionText = 1;
    static constexpr ui::PaneIDT kFlowchartVersion = 2;
    static constexpr ui::PaneIDT kJavaVersion = 3;
    static constexpr ui::PaneIDT kFlowchartButton = 9;
    // The information string: the version, a comma and a blank, and what the program is.
    static std::string InfoString();
    // The text of item 1: "Version " and the information string with its first comma and the
    // blank after it turned into a line break.
    static std::string VersionText();
    // Items 2 and 3: "Flowchart version: " and "Java version: " with the versions the editor
    // reports, when the flowchart link exists (empty otherwise).
    static std::string FlowchartVersionText();
    static std::string JavaVersionText();
    // Shows the dialog (modal) until its OK button closes it; the flowchart button starts the
    // flowchart link and shows the versions, leaving the dialog open.
    static void Show(ui::Commander* owner);
};

}  // namespace tolvane
