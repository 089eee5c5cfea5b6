// The model settings dialog: stop on floating-point errors, fast (compiled) running, and the text
// style of the model's equations.
#pragma once

#include "app/dialogs/dialog_box.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TolvaneDoc;
class FontChooser;

class ModelSettings : public DialogBox {
public:
    static constexpr int16_t kLayout = 151;
    enum : ui::PaneIDT { check_stop = 1, check_fast = 2, chooser_style = 3, button_default = 4 };

    // Runs the dialog modally on a document; true when the user accepted (the document is then
    // modified).
    static bool Run(TolvaneDoc& doc);

    ModelSettings(TolvaneDoc& doc, const ui::Rect& contentBounds);
    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void update_default_button();
    TolvaneDoc& doc_;
    // The panes, found once the layout has built them.
    ui::CheckBox* stop_ = nullptr;
    ui::CheckBox* fast_ = nullptr;
    FontChooser* chooser_ = nullptr;
    ui::PushButton* useDefault_ = nullptr;
};

}  // namespace tolvane
