// The margins dialog: where on the paper printouts go (left and top edge, width and height) in
// inches or centimetres, checked against the printer's printable area and kept in the preferences.
#pragma once

#include <array>

#include "app/dialogs/dialog_box.h"
#include "platform/ui/controls.h"

namespace tolvane {

class Margins : public DialogBox {
public:
    static constexpr int16_t kLayout = 161;
    enum : ui::PaneIDT {
        field_left = 1,
        field_top = 2,
        field_width = 3,
        field_height = 4,
        radio_inches = 5,
        radio_centimetres = 6,
    };

    // Runs the dialog modally; true when the user changed the margins (OK).
    static bool Run(ui::Commander* owner);

    Margins(ui::Commander* owner, const ui::Rect& contentBounds);

    bool HandleMessage(int32_t message, void* param) override;

    // The printer's resolution and printable area (from the paper's corner) taken at creation.
    int resolution() const { return resolution_; }
    const gfx::Rect& printable() const { return printable_; }

protected:
    void FinishCreateSelf() override;

private:
    // Converts each field that holds a number to the other unit.
    void convert_fields(bool toCentimetres);
    // Reads and checks the fields; the first failure leaves as InputError (BadMargin for limits).
    void commit();

    // The panes: the fields from left to height, and the unit buttons.
    std::array<ui::EditField*, 4> fields_{};
    ui::RadioButton* inches_ = nullptr;
    ui::RadioButton* centimetres_ = nullptr;
    int resolution_ = 72;
    gfx::Rect printable_;
};

}  // namespace tolvane
