#include "app/about_box.h"

#include "app/application.h"
#include "app/dialog_box.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tolvane {

std::string AboutDialog::InfoString() {
    return std::string(TolvaneApp::Version()) +
           ", a workbench for models of ordinary differential and difference equations";
}

std::string AboutDialog::VersionText() {
    std::string s = "Version " + InfoString();
    const std::size_t comma = s.find(", ");
    if (comma != std::string::npos) s.replace(comma, 2, "\n");
    return s;
}

void AboutDialog::Show(ui::Commander* owner) {
    if (!ui::HasWindowLayout(kLayout)) {
        ui::RegisterWindowLayout(kLayout, [](ui::Commander* super) -> ui::WindowPane* {
            constexpr int32_t kW = 400, kH = 150;
            const ui::Rect d = ui::DesktopBounds();
            auto* w = new DialogBox(super,
                                    ui::Rect::FromSize(d.left + (d.width() - kW) / 2, d.top + d.height() / 4, kW, kH),
                                    ui::wattr::Modal);
            w->SetDescriptor("About Tolvane");
            new ui::StaticText(w, 4, ui::Rect::FromSize(20, 16, kW - 40, 22), "Tolvane");
            new ui::StaticText(w, 1, ui::Rect::FromSize(20, 44, kW - 40, 50), VersionText());
            new ui::PushButton(w, msg::OK, ui::Rect::FromSize(kW - 16 - 90, kH - 14 - 28, 90, 28), "OK", msg::OK);
            w->SetDefaultButton(msg::OK);
            w->SetCancelButton(msg::OK);
            return w;
        });
    }
    DialogBox::DoModal(kLayout, owner);
}

}  // namespace tolvane
