#include "app/printing/margins.h"

#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "app/prefs/prefs.h"
#include "app/printing/printout.h"
#include "engine/xerr.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

constexpr int kDigits = 4;

void register_layout() {
    if (ui::HasWindowLayout(Margins::kLayout)) return;
    ui::RegisterWindowLayout(Margins::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t kW = 380, kH = 232;
        const ui::Rect d = ui::DesktopBounds();
        auto* w = new Margins(super, ui::Rect::FromSize(d.left + (d.width() - kW) / 2,
                                                        d.top + d.height() / 5, kW, kH));
        w->SetDescriptor("Margins");
        // A column of the four fields, each with its label to its left.
        ui::Column fields(ui::InsideMargins(kW, kH, 20, 18, 20, 14), 8);
        const char* labels[] = {"Left:", "Top:", "Width:", "Height:"};
        for (int i = 0; i < 4; ++i) {
            ui::Row row = fields.NextRow(26, 4);
            new ui::StaticText(w, 0, row.Next(60, 20, 4), labels[i]);
            new ui::EditField(w, w, Margins::field_left + i, row.Next(100, 26), "",
                              ui::msg::Nothing, 16);
        }
        new ui::StaticText(w, 0, ui::Rect::FromSize(220, 22, 120, 20), "Units:");
        new ui::RadioButton(w, Margins::radio_inches, ui::Rect::FromSize(232, 50, 130, 22),
                            "Inches", Margins::radio_inches);
        new ui::RadioButton(w, Margins::radio_centimetres, ui::Rect::FromSize(232, 76, 130, 22),
                            "Centimeters", Margins::radio_centimetres);
        new ui::StaticText(w, 0, ui::Rect::FromSize(20, 156, kW - 40, 20),
                           "Left and top are measured from the corner of the paper.");
        add_ok_cancel(*w, ui::Rect::FromSize(kW - 16 - 96, kH - 14 - 28, 96, 28));
        return w;
    });
}

}  // namespace

bool Margins::Run(ui::Commander* owner) {
    register_layout();
    return DialogBox::DoModal(kLayout, owner) == msg::OK;
}

Margins::Margins(ui::Commander* owner, const ui::Rect& contentBounds)
    : DialogBox(owner, contentBounds, ui::wattr::Modal) {}

void Margins::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    for (int i = 0; i < 4; ++i) fields_[i] = RequirePane<ui::EditField>(field_left + i);
    inches_ = RequirePane<ui::RadioButton>(radio_inches);
    centimetres_ = RequirePane<ui::RadioButton>(radio_centimetres);
    const float values[] = {Prefs.print_left, Prefs.print_top, Prefs.print_width,
                            Prefs.print_height};
    for (int i = 0; i < 4; ++i) float_output(*fields_[i], values[i], kDigits);
    (Prefs.print_cm ? centimetres_ : inches_)->SetValueQuietly(1);
    inches_->AddListener(this);
    centimetres_->AddListener(this);
    {
        PrinterContext context;
        resolution_ = context.getResolution();
        printable_ = context.getPrintRect();
    }
    SetLatentSub(fields_[0]);
    fields_[0]->SelectAll();
}

void Margins::convert_fields(bool toCentimetres) {
    const double k = toCentimetres ? 2.54 : 1 / 2.54;
    for (ui::EditField* f : fields_) {
        try {
            const double x = float_input(*f);
            float_output(*f, x * k, kDigits);
        } catch (const std::exception&) {
            // Not a number: left as typed.
        }
    }
}

void Margins::commit() {
    double v[4];
    for (int i = 0; i < 4; ++i) v[i] = read_number(*fields_[i]);
    const bool cm = centimetres_->GetValue() != 0;
    const double k = (cm ? 2.54 : 1.0) / resolution_;
    const double pl = printable_.left * k, pt = printable_.top * k;
    const double pr = printable_.right * k, pb = printable_.bottom * k;
    const double left = v[0], top = v[1], width = v[2], height = v[3];
    auto bad = [&](int i, const char* text, double limit) {
        return BadMargin(fields_[i], text, static_cast<float>(limit), cm);
    };
    if (!(left > pl)) throw bad(0, "Left margin must be greater than", pl);
    if (!(left < pr)) throw bad(0, "Left margin must be less than", pr);
    if (!(top > pt)) throw bad(1, "Top margin must be greater than", pt);
    if (!(top < pb)) throw bad(1, "Top margin must be less than", pb);
    if (!(width > 0)) throw InputError(fields_[2], "Width must be greater than zero.");
    if (!(left + width < pr)) throw bad(2, "Width must be less than", pr - left);
    if (!(height > 0)) throw InputError(fields_[3], "Height must be greater than zero.");
    if (!(top + height < pb)) throw bad(3, "Height must be less than", pb - top);
    Prefs.print_left = static_cast<float>(left);
    Prefs.print_top = static_cast<float>(top);
    Prefs.print_width = static_cast<float>(width);
    Prefs.print_height = static_cast<float>(height);
    Prefs.print_cm = cm;
}

bool Margins::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case radio_inches:
    case radio_centimetres: {
        if (param == nullptr || *static_cast<int32_t*>(param) == 0) return false;
        (message == radio_inches ? centimetres_ : inches_)->SetValueQuietly(0);
        convert_fields(message == radio_centimetres);
        return false;
    }
    case msg::OK: try { commit();
        } catch (const InputError& e) {
            e.report();
            return false;
        }
        return true;
    case msg::Cancel: return true;
    default: return false;
    }
}

}  // namespace tolvane
