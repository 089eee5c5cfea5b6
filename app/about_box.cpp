/*
 * Builds and runs the modal About dialog: a version line made from InfoString, two lines the
 * flowchart editor reports through its link, and a button that loads the link and refreshes those
 * lines. Show registers the layout once. Its builder places the panes and fills the editor lines
 * at creation through ShowVersions. AboutBox's HandleMessage calls ShowVersions again after each
 * load attempt, so the lines follow the link's current state.
 */
#include "app/about_box.h"

#include "app/application.h"
#include "app/dialogs/dialog_box.h"
#include "app/dialogs/errors.h"
#include "app/documents/flowchart.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tolvane {

namespace {

// The editor's replies carry the blank before the version and the line feed after it.
std::string trimmed(const std::string& s) {
    // Strips blanks, tabs, carriage returns and line feeds at both ends: " 1.2\n" gives first 1
    // and last 3, so substr(1, 3) is "1.2". An empty or all-blank reply returns an empty string.
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

class AboutBox : public DialogBox {
public:
    using DialogBox::DialogBox;

    // Looks each pane up by id and skips one that is missing. Without a link both texts come back
    // empty, so the two lines are cleared.
    void ShowVersions() {
        if (ui::Pane* p = FindPaneByID(AboutDialog::kFlowchartVersion))
            p->SetDescriptor(AboutDialog::FlowchartVersionText());
        if (ui::Pane* p = FindPaneByID(AboutDialog::kJavaVersion))
            p->SetDescriptor(AboutDialog::JavaVersionText());
    }

    bool HandleMessage(int32_t message, void* param) override {
        if (message != static_cast<int32_t>(AboutDialog::kFlowchartButton))
            return DialogBox::HandleMessage(message, param);
        // A load failure is shown as an error, but the versions are still refreshed. Without a
        // link object nothing is loaded, and the lines show whatever the link reports.
        if (FlowchartLink* link = FlowchartLink::Get()) {
            try {
                link->load_vt();
            } catch (const std::exception& e) {
                error_msg(e.what());
            }
        }
        ShowVersions();
        // Returning false here leaves the dialog open after the flowchart button.
        return false;
    }
};

}  // namespace

std::string AboutDialog::InfoString() {
    return std::string(TolvaneApp::Version()) +
           ", a workbench for models of ordinary differential and difference equations";
}

std::string AboutDialog::VersionText() {
    std::string s = "Version " + InfoString();
    const std::size_t comma = s.find(", ");
    // Only the first ", " becomes a line break: "X, a workbench…" turns into "Version X" on one
    // line and "a workbench…" on the next.
    if (comma != std::string::npos) s.replace(comma, 2, "\n");
    return s;
}

std::string AboutDialog::FlowchartVersionText() {
    Java::Tolvane* link = vt();
    return link != nullptr ? "Flowchart version: " + trimmed(link->getVersion()) : std::string();
}

std::string AboutDialog::JavaVersionText() {
    Java::Tolvane* link = vt();
    return link != nullptr ? "Java version: " + trimmed(link->getJavaVersion()) : std::string();
}

void AboutDialog::Show(ui::Commander* owner) {
    // The layout is registered on the first call only; later calls reuse the same builder.
    if (!ui::HasWindowLayout(kLayout)) {
        ui::RegisterWindowLayout(kLayout, [](ui::Commander* super) -> ui::WindowPane* {
            constexpr int32_t kW = 420, kH = 200, kButtonH = 28;
            const ui::Rect d = ui::DesktopBounds();
            // Centred across the desktop and a quarter of its height down. On a desktop 1920 wide
            // starting at 0, x is (1920 - 420) / 2 = 750.
            auto* w = new AboutBox(
                super,
                ui::Rect::FromSize(d.left + (d.width() - kW) / 2, d.top + d.height() / 4, kW, kH),
                ui::wattr::Modal);
            w->SetDescriptor("About Tolvane");
            new ui::StaticText(w, 4, ui::Rect::FromSize(20, 16, kW - 40, 22), "Tolvane");
            new ui::StaticText(w, kVersionText, ui::Rect::FromSize(20, 44, kW - 40, 50),
                               VersionText());
            new ui::StaticText(w, kFlowchartVersion, ui::Rect::FromSize(20, 100, kW - 40, 20), "");
            new ui::StaticText(w, kJavaVersion, ui::Rect::FromSize(20, 122, kW - 40, 20), "");
            // Both buttons share y = 200 - 14 - 28 = 158. The OK button's x is 420 - 16 - 90 =
            // 314.
            new ui::PushButton(w, kFlowchartButton,
                               ui::Rect::FromSize(16, kH - 14 - kButtonH, 150, kButtonH),
                               "Flowchart Editor", kFlowchartButton);
            new ui::PushButton(w, msg::OK,
                               ui::Rect::FromSize(kW - 16 - 90, kH - 14 - kButtonH, 90, kButtonH),
                               "OK", msg::OK);
            w->SetDefaultButton(msg::OK);
            // OK serves as both the default and the cancel button, so either key ends the dialog
            // through OK.
            w->SetCancelButton(msg::OK);
            w->ShowVersions();
            return w;
        });
    }
    DialogBox::DoModal(kLayout, owner);
}

}  // namespace tolvane
