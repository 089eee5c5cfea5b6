/*
 * Runs the equations and notes windows, each a read-only text box that fills the window. The
 * storage given to LoadStorage is kept whole and handed back by SaveStorage, while the box shows
 * only its text. Printing goes through a PlainTextPages object: countPages gives it the box's
 * current text and style, so it must run before printPage, and printCleanup is passed on to it.
 */
#include "app/text_windows.h"

#include "app/commands.h"
#include "app/document.h"
#include "app/print_preview.h"
#include "app/printout.h"

namespace tolvane {

namespace {

const std::string equations_name = "Equations";
const std::string notes_name = "Notes";

constexpr int32_t kWidth = 560, kHeight = 440;

// New windows cascade from the desktop's top-left corner.
ui::Rect next_place() {
    // Shared by every window placed here, so the cascade repeats after eight: n = 3 gives a step
    // of 72, and n = 8 gives 24 * 0 = 0, putting the ninth window where the first went.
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
    // The box takes the whole local frame; ResizeFrameBy keeps it matching the window.
    text_ = new ui::TextBox(this, this, kTextPane, GetLocalFrame());
    text_->SetReadOnly(true);
    SetLatentSub(text_);
}

void TextWindow::LoadStorage(const TWStorage& s) {
    stored_ = s;
    text_->SetText(s.getText());
    // Loading is not a user change, so the flag is cleared after the new text is set.
    changed_ = false;
}

void TextWindow::SetTextStyle(const TextStyle& s) {
    style_ = s;
    text_->SetTextFont(s.font, s.size);
}

bool TextWindow::ObeyCommand(ui::CommandT c, void* param) {
    switch (c) {
        case cmd::Print: print_command(*this); return true;
        case cmd::PrintPreview: PrintPreview::Show(this); return true;
        default: return Window::ObeyCommand(c, param);
    }
}

void TextWindow::FindCommandStatus(ui::CommandT c, ui::CommandStatus& status) {
    const std::string* name = ContentName();
    switch (c) {
        case cmd::Print:
            status.enabled = true;
            if (name != nullptr) status.name = "Print " + *name + "\xC9";
            return;
        case cmd::PrintPreview: status.enabled = true; return;
        default: Window::FindCommandStatus(c, status);
    }
}

int TextWindow::countPages(const gfx::Rect& area, float scale) const {
    // The pages are rebuilt from the box's text each time they are counted, so printPage draws
    // what was counted; pages_ is mutable because this method is const.
    pages_.set_text(text_->GetText(), style_.font, style_.size);
    return pages_.countPages(area, scale);
}

void TextWindow::printPage(gfx::Port& port, const gfx::Rect& area, float scale, int page) {
    pages_.printPage(port, area, scale, page);
}

void TextWindow::printCleanup() { pages_.printCleanup(); }

void TextWindow::AttemptClose() {
    // The document decides whether this window may go; when it refuses, the window stays open.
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
