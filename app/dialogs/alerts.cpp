/*
 * Builds modal alert windows from a message pane and a row of buttons, and uses them to ask a
 * confirmation question. register_alert_layout records a builder for a layout id. That builder
 * places the text pane with id 1, lays out the buttons from right to left and calls
 * present_as_alert, which titles the window with the program name and centres it over the owner's
 * front window. ask_ok_cancel registers its OK/Cancel layout on first use and turns the modal
 * result into a bool.
 */
#include "app/dialogs/alerts.h"

#include "app/dialogs/dialog_box.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"

namespace tolvane {

void register_alert_layout(int16_t id, std::vector<AlertButton> buttons) {
    ui::RegisterWindowLayout(id, [buttons](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t kW = 420, kH = 130, kButtonW = 96, kButtonH = 28, kGap = 10;
        const ui::Rect d = ui::DesktopBounds();
        auto* w = new DialogBox(
            super,
            ui::Rect::FromSize(d.left + (d.width() - kW) / 2, d.top + d.height() / 4, kW, kH),
            ui::wattr::Modal);
        // The text pane fills the space above the buttons: it is 130 - 40 - 28 = 62 high.
        new ui::StaticText(w, 1, ui::Rect::FromSize(20, 18, kW - 40, kH - 40 - kButtonH), "");
        int32_t right = kW - 16;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const AlertButton& b = buttons[i];
            new ui::PushButton(
                w, b.message,
                ui::Rect::FromSize(right - kButtonW, kH - kButtonH - 14, kButtonW, kButtonH),
                b.title, b.message);
            // Buttons go from right to left: the first spans x 308 to 404 and the second 202 to
            // 298. The first button given is therefore the rightmost, and it is also the default.
            right -= kButtonW + kGap;
            if (i == 0) w->SetDefaultButton(b.message);
            if (b.cancel) w->SetCancelButton(b.message);
        }
        present_as_alert(*w);
        return w;
    });
}

namespace {

// The front window among those that stand for `owner`: the shown windows whose commander chain
// reaches it (every window, when the owner is the program), other than `except`; null for none.
ui::WindowPane* front_window_of(const ui::Commander* owner, const ui::WindowPane& except) {
    for (ui::WindowPane* w : ui::WindowPane::GetWindowList()) {
        if (w == &except || w->IsClosing()) continue;
        // Climbs each window's commander chain. A null owner matches nothing, so no window is
        // found and the alert is not centred.
        for (const ui::Commander* c = w; c != nullptr; c = c->GetSuperCommander())
            if (c == owner) return w;
    }
    return nullptr;
}

}  // namespace

void present_as_alert(ui::WindowPane& w) {
    w.SetDescriptor(kProgramName);
    if (ui::WindowPane* over = front_window_of(w.GetSuperCommander(), w)) w.CenterOver(*over);
}

bool ask_ok_cancel(const std::string& question, ui::Commander* owner) {
    if (!ui::HasWindowLayout(kConfirmLayout))
        register_alert_layout(kConfirmLayout, {{"OK", msg::OK}, {"Cancel", msg::Cancel, true}});
    // Only the OK button gives true; Cancel or any other result gives false.
    return DialogBox::DoModal(kConfirmLayout, question, owner) == msg::OK;
}

}  // namespace tolvane
