#include "app/text_windows.h"

#include "app/document.h"

namespace tolvane {

namespace {

const std::string equations_name = "Equations";
const std::string notes_name = "Notes";

constexpr int32_t kWidth = 560, kHeight = 440;

// New windows cascade from the desktop's top-left corner.
ui::Rect next_place() {
    static int n = 0;
    const ui::Rect d = ui::DesktopBounds();
    const int step = 24 * (n++ % 8);
    return ui::Rect::FromSize(d.left + 40 + step, d.top + 40 + step, kWidth, kHeight);
}

}  // namespace

TextWindow::TextWindow(TolvaneDoc& doc, const ui::Rect& contentBounds)
    : Window(&doc, contentBounds,
             ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::Resizable) {
    SetMinSize(200, 120);
    text_ = new ui::TextBox(this, this, kTextPane, GetLocalFrame());
    text_->SetReadOnly(true);
    SetLatentSub(text_);
}

void TextWindow::LoadStorage(const TWStorage& s) {
    stored_ = s;
    text_->SetText(s.getText());
    changed_ = false;
}

void TextWindow::SetTextStyle(const TextStyle& s) { text_->SetTextFont(s.font, s.size); }

void TextWindow::AttemptClose() {
    if (TolvaneDoc::GetDoc(this).AllowSubRemoval(this)) DoClose();
}

void TextWindow::ResizeFrameBy(int32_t dw, int32_t dh) {
    Window::ResizeFrameBy(dw, dh);
    if (text_ != nullptr) text_->ResizeFrameTo(GetFrame().width(), GetFrame().height());
}

EquationWindow::EquationWindow(TolvaneDoc& doc) : TextWindow(doc, next_place()) { UpdateTitle(); }
const std::string* EquationWindow::ContentName() const { return &equations_name; }

NotesWindow::NotesWindow(TolvaneDoc& doc) : TextWindow(doc, next_place()) { UpdateTitle(); }
const std::string* NotesWindow::ContentName() const { return &notes_name; }

}  // namespace tolvane
