/*
 * Builds and runs the modal Margins dialog, which edits the print margins kept in Prefs. Its
 * layout is registered once. FinishCreateSelf fills the four fields in the saved unit and caches
 * the printer's resolution and printable rectangle. A unit change converts the typed values in
 * place. On OK, commit checks the values against that cached rectangle before storing them, so
 * FinishCreateSelf must run before any commit.
 */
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
    // The layout is registered on the first Run only; later runs reuse it.
    if (ui::HasWindowLayout(Margins::kLayout)) return;
    ui::RegisterWindowLayout(Margins::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t kW = 380, kFieldH = 26;
        // A column of the four fields, each with its label to its left; beside it the units, their
        // caption level with the first label; the note and the buttons below both.
        ui::Column c(20, 18, kW - 20, 8);
        ui::Rect labels[4], fields[4];
        for (int i = 0; i < 4; ++i) {
            ui::Row row = c.NextRow(kFieldH, 4);
            labels[i] = row.Next(60, 20, 4);
            fields[i] = row.Next(100, kFieldH);
        }
        // The units column starts at the top of the field column, so its caption lines up with the
        // first label.
        ui::Column units(220, c.Area().top, kW - 20, 4);
        const ui::Rect unitsCaption = units.NextRow(kFieldH).Next(120, 20, 4);
        ui::Column choices(232, units.Top(), kW - 20, 4);
        const ui::Rect inches = choices.Next(130, 22), centimetres = choices.Next(130, 22);
        // The main column carries on below the radio buttons, so the note clears both columns.
        c.Below(choices.Bottom());
        const ui::Rect note = c.Next(kW - 40, 20);
        c.Space(12);
        const ui::Rect ok = c.NextRow(28).NextFromRight(96, 28);

        const ui::Rect d = ui::DesktopBounds();
        const int32_t h = c.Bottom() + 14;
        // The window is centred across the desktop and set a fifth of the way down it; on a
        // 1280-wide desktop its left edge is (1280-380)/2 = 450.
        auto* w = new Margins(super, ui::Rect::FromSize(d.left + (d.width() - kW) / 2,
                                                        d.top + d.height() / 5, kW, h));
        w->SetDescriptor("Margins");
        const char* names[] = {"Left:", "Top:", "Width:", "Height:"};
        for (int i = 0; i < 4; ++i) {
            new ui::StaticText(w, 0, labels[i], names[i]);
            // Field IDs run on from field_left, which FinishCreateSelf relies on when it fetches
            // them by field_left + i.
            new ui::EditField(w, w, Margins::field_left + i, fields[i], "", ui::msg::Nothing, 16);
        }
        new ui::StaticText(w, 0, unitsCaption, "Units:");
        // Each radio button's message equals its pane ID, which is what HandleMessage switches on.
        new ui::RadioButton(w, Margins::radio_inches, inches, "Inches", Margins::radio_inches);
        new ui::RadioButton(w, Margins::radio_centimetres, centimetres, "Centimeters",
                            Margins::radio_centimetres);
        new ui::StaticText(w, 0, note, "Left and top are measured from the corner of the paper.");
        add_ok_cancel(*w, ok);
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
    // Listeners are added only after the initial unit is set, so that setting never triggers a
    // conversion.
    inches_->AddListener(this);
    centimetres_->AddListener(this);
    {
        // The printer context lives only long enough to read its resolution and printable
        // rectangle, which commit uses later.
        PrinterContext context;
        resolution_ = context.getResolution();
        printable_ = context.getPrintRect();
    }
    SetLatentSub(fields_[0]);
    fields_[0]->SelectAll();
}

void Margins::convert_fields(bool toCentimetres) {
    // 1 inch becomes 2.54 cm, and 5.08 cm becomes 2 inches.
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
    // Printer units are turned into the chosen unit: at resolution 72, a printable left of 18
    // gives 0.25 inch or 0.635 cm.
    const double k = (cm ? 2.54 : 1.0) / resolution_;
    const double pl = printable_.left * k, pt = printable_.top * k;
    const double pr = printable_.right * k, pb = printable_.bottom * k;
    const double left = v[0], top = v[1], width = v[2], height = v[3];
    auto bad = [&](int i, const char* text, double limit) {
        return BadMargin(fields_[i], text, static_cast<float>(limit), cm);
    };
    // Each check is written as a negated comparison, so a value that compares false in every case,
    // NaN included, is rejected too.
    if (!(left > pl)) throw bad(0, "Left margin must be greater than", pl);
    if (!(left < pr)) throw bad(0, "Left margin must be less than", pr);
    if (!(top > pt)) throw bad(1, "Top margin must be greater than", pt);
    if (!(top < pb)) throw bad(1, "Top margin must be less than", pb);
    if (!(width > 0)) throw InputError(fields_[2], "Width must be greater than zero.");
    // The right edge must stay inside the printable area; the limit reported is the room left,
    // e.g. pr 8.25 and left 1 give 7.25.
    if (!(left + width < pr)) throw bad(2, "Width must be less than", pr - left);
    if (!(height > 0)) throw InputError(fields_[3], "Height must be greater than zero.");
    if (!(top + height < pb)) throw bad(3, "Height must be less than", pb - top);
    // Prefs change only after every check has passed, so a rejected OK leaves them untouched.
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
        // Only a button being switched on counts. The other button is cleared quietly, and the
        // fields are converted into the new unit.
        if (param == nullptr || *static_cast<int32_t*>(param) == 0) return false;
        (message == radio_inches ? centimetres_ : inches_)->SetValueQuietly(0);
        convert_fields(message == radio_centimetres);
        return false;
    }
    // An input error is reported and false keeps the dialog open; true closes it.
    case msg::OK: try { commit();
        } catch (const InputError& e) {
            e.report();
            return false;
        }
        return true;
    // Cancel closes the dialog without commit, so Prefs keep their old values.
    case msg::Cancel: return true;
    default: return false;
    }
}

}  // namespace tolvane
