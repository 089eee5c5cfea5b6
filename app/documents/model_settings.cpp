#include "app/documents/model_settings.h"

#include "app/documents/document.h"
#include "app/dialogs/font_chooser.h"
#include "app/prefs/prefs.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

void register_layout() {
    if (ui::HasWindowLayout(ModelSettings::kLayout)) return;
    ui::RegisterWindowLayout(ModelSettings::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        auto* doc = dynamic_cast<TolvaneDoc*>(super);
        if (doc == nullptr) return nullptr;
        constexpr int32_t kW = 400, kH = 270;
        const ui::Rect d = ui::DesktopBounds();
        auto* w = new ModelSettings(*doc, ui::Rect::FromSize(d.left + (d.width() - kW) / 2,
                                                             d.top + d.height() / 5, kW, kH));
        w->SetDescriptor("Model Settings \xD1 " + doc->GetDescriptor());
        ui::Column c(ui::InsideMargins(kW, kH, 20, 16, 20, 14), 4);
        const int32_t width = c.Area().width();
        new ui::CheckBox(w, ModelSettings::check_stop, c.Next(width, 22),
                         "Stop the run on floating-point errors", ModelSettings::check_stop);
        new ui::CheckBox(w, ModelSettings::check_fast, c.Next(width, 22),
                         "Run fast (compiled code)", ModelSettings::check_fast);
        c.Space(10);
        new ui::StaticText(w, 0, c.Next(width, 20), "Text of the equations:");
        new FontChooser(w, ModelSettings::chooser_style, c.Next(width, 92));
        new ui::PushButton(w, ModelSettings::button_default, c.BottomRow(28).Next(110, 28),
                           "Use Default", ModelSettings::button_default);
        add_ok_cancel(*w, ui::Rect::FromSize(kW - 16 - 96, kH - 14 - 28, 96, 28));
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
    stop_->SetValueQuietly(doc_.get_xstop() ? 1 : 0);
    fast_->SetValueQuietly(doc_.get_fast() ? 1 : 0);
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
    case chooser_style: update_default_button(); return false;
    case button_default: chooser_->set_style(Prefs.text_style); return false;
    case msg::OK: {
        doc_.set_xstop(stop_->GetValue() != 0);
        doc_.set_fast(fast_->GetValue() != 0);
        doc_.set_style(chooser_->get_style());
        doc_.SetModified(true);
        return true;
    }
    case msg::Cancel: return true;
    default: return false;
    }
}

}  // namespace tolvane
