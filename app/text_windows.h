// The equations and notes windows of a model document, in a plain stand-in form: the styled text
// is shown read-only as plain text in one font, and the window hands back exactly the storage it
// was given. The styled editor replaces this file; the document uses only what is declared here.
#pragma once

#include <string>

#include "app/plain_text_pages.h"
#include "app/storage/textstyle.h"
#include "app/storage/twstorage.h"
#include "app/window.h"
#include "platform/ui/text_box.h"

namespace tolvane {

class TolvaneDoc;

// The window is its text's Printable: Print and Print Preview lay the text out on the page.
class TextWindow : public Window, public Printable {
public:
    // Pane id of the text.
    static constexpr ui::PaneIDT kTextPane = 1;

    // Shows the storage's text; the storage is kept and handed back unchanged.
    void LoadStorage(const TWStorage& s);
    void SaveStorage(TWStorage& out) const { out = stored_; }
    // Whether the user changed the text since the last reset.
    bool IsChanged() const { return changed_; }
    void SetChanged(bool on) { changed_ = on; }
    void SetReadOnly(bool on) { text_->SetReadOnly(on); }
    void SetTextStyle(const TextStyle& s);
    // Selects the text from start to end (positions of the storage's text).
    void SetSelection(int start, int end) { text_->SetSelection(start, end); }
    int GetSelectionStart() const { return text_->GetSelectionStart(); }
    int GetSelectionEnd() const { return text_->GetSelectionEnd(); }
    std::string GetText() const { return text_->GetText(); }
    ui::TextBox& GetTE() { return *text_; }

    void AttemptClose() override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;

    int countPages(const gfx::Rect& pageArea, float scale) const override;
    void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) override;
    void printCleanup() override;

protected:
    TextWindow(TolvaneDoc& doc, const ui::Rect& contentBounds);

private:
    ui::TextBox* text_;
    TWStorage stored_;
    bool changed_ = false;
    TextStyle style_{0, 0, 12, RGBColor{}};
    mutable PlainTextPages pages_;
};

class EquationWindow : public TextWindow {
public:
    explicit EquationWindow(TolvaneDoc& doc);
    const std::string* ContentName() const override;
};

class NotesWindow : public TextWindow {
public:
    explicit NotesWindow(TolvaneDoc& doc);
    const std::string* ContentName() const override;
};

}  // namespace tolvane
