/*
 * Builds and runs the modal dialog that edits three settings of one document: stopping on
 * floating-point errors, fast running, and the text style of its equations. Run registers the
 * window layout, then DoModal builds the window through the registered maker, which passes the
 * document to ModelSettings. FinishCreateSelf finds the panes by their ids, loads the document's
 * values into them and listens to the font chooser. HandleMessage keeps the Use Default button in
 * step with the chooser. On OK it writes all three values back and marks the document modified;
 * Cancel leaves the document unchanged.
 */
#include "app/documents/model_settings.h"

#include "app/documents/document.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/font_chooser.h"
#include "app/prefs/prefs.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

void register_layout() {
    // The maker is registered once; later calls to Run find it and reuse it.
    if (ui::HasWindowLayout(ModelSettings::kLayout)) return;
    ui::RegisterWindowLayout(ModelSettings::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        auto* doc = dynamic_cast<TolvaneDoc*>(super);
        // The maker builds nothing unless its commander is a TolvaneDoc, because the dialog reads
        // and writes that document's values.
        if (doc == nullptr) return nullptr;
        constexpr int32_t kW = 400;
        ui::Column c = dialog_rows::column(kW, 4);
        const int32_t width = c.Area().width();
        const ui::Rect stop = c.Next(width, 22), fast = c.Next(width, 22);
        // Rows from the top: two 22-high check boxes, a 10-pixel gap, the caption, the 92-high
        // chooser, then the button row.
        c.Space(10);
        const ui::Rect caption = c.Next(width, 20), chooser = c.Next(width, 92);
        ui::Row buttons = dialog_rows::button_row(c);
        const ui::Rect useDefault = buttons.Next(110, dialog_rows::kButtonH),
                       ok = buttons.NextFromRight(96, dialog_rows::kButtonH);

        // The window is made only after every row has been taken, because its height comes from
        // the column's total height.
        auto* w = new ModelSettings(
            *doc, dialog_rows::centred(kW, dialog_rows::height(c), dialog_rows::desktop_part(5)));
        w->SetDescriptor("Model Settings \xD1 " + doc->GetDescriptor());
        new ui::CheckBox(w, ModelSettings::check_stop, stop,
                         "Stop the run on floating-point errors", ModelSettings::check_stop);
        new ui::CheckBox(w, ModelSettings::check_fast, fast, "Run fast (compiled code)",
                         ModelSettings::check_fast);
        new ui::StaticText(w, 0, caption, "Text of the equations:");
        new FontChooser(w, ModelSettings::chooser_style, chooser);
        new ui::PushButton(w, ModelSettings::button_default, useDefault, "Use Default",
                           ModelSettings::button_default);
        add_ok_cancel(*w, ok);
        return w;
    });
}

}  // namespace

bool ModelSettings::Run(TolvaneDoc& doc) {
    register_layout();
    return DialogBox::DoModal(kLayout, &doc) == msg::OK;
}

ModelSettings::ModelSettings(TolvaneDoc& doc, const ui::Rect& contentBounds)
    : DialogBox(&doc, contentBounds, ui::wattr::Modal), doc_(doc) {}

void ModelSettings::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    stop_ = RequirePane<ui::CheckBox>(check_stop);
    fast_ = RequirePane<ui::CheckBox>(check_fast);
    chooser_ = RequirePane<FontChooser>(chooser_style);
    useDefault_ = RequirePane<ui::PushButton>(button_default);
    // SetValueQuietly sets the boxes without sending their messages, so loading the document's
    // values does not count as a user change.
    stop_->SetValueQuietly(doc_.get_xstop() ? 1 : 0);
    fast_->SetValueQuietly(doc_.get_fast() ? 1 : 0);
    // The dialog listens to the chooser so that a change of style can refresh the Use Default
    // button.
    chooser_->AddListener(this);
    chooser_->set_style(doc_.get_style());
    update_default_button();
}

// The default button is off exactly when the chosen font and size are the preferences' (the face
// does not count).
void ModelSettings::update_default_button() {
    const TextStyle s = chooser_->get_style();
    const bool same =
        FontChooser::same_family(s.font, Prefs.text_style.font) && s.size == Prefs.text_style.size;
    set_enabled(useDefault_, !same);
}

bool ModelSettings::HandleMessage(int32_t message, void*) {
    switch (message) {
    // Returning false keeps the dialog open; only OK and Cancel return true and end it.
    case chooser_style: update_default_button(); return false;
    // Puts the preferences' style into the chooser; the dialog stays open, so Cancel can still
    // undo it.
    case button_default: chooser_->set_style(Prefs.text_style); return false;
    case msg::OK: {
        doc_.set_xstop(stop_->GetValue() != 0);
        doc_.set_fast(fast_->GetValue() != 0);
        doc_.set_style(chooser_->get_style());
        // OK marks the document modified even when no value changed.
        doc_.SetModified(true);
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

}  // namespace tolvane
