// The windows that hold one text pane: a model's equations and notes windows and the program's
// Equation Help window. Each can save its text as a text file and open the find-and-replace dialog
// on its pane; the equations window adds the Run button, the notes window font, size and face
// controls; the help window shows the guide to the equation language, read-only.
#pragma once

#include <cstdint>
#include <string>

#include "app/printing/printable.h"
#include "storage/textstyle.h"
#include "storage/twstorage.h"
#include "app/text/text_editor.h"
#include "app/documents/document_windows.h"
#include "platform/ui/application.h"

namespace tolvane {

class TolvaneDoc;

namespace ui {
class BevelButton;
class PopupMenu;
}  // namespace ui

// The window is its text's Printable (the print job is named after the window): Print and Print
// Preview lay the editor's text out on the page.
class TextWindow : public TextWindowBase, public ui::Listener, public Printable {
public:
    // Pane id of the text.
    static constexpr ui::PaneIDT kTextPane = 1;
    // Height of the strip of controls above the text (0 for none).
    static constexpr int32_t kToolbarHeight = 36;

    TextEditor* getTE() const { return te_; }
    TextEditor& GetTE() { return *te_; }

    // What the document asks of its text windows.
    void LoadStorage(const TWStorage& s) override;
    void SaveStorage(TWStorage& out) const override { te_->Save(out); }
    bool IsChanged() const override { return changed_ || te_->IsModified(); }
    void SetChanged(bool on) override;
    void SetTextStyle(const TextStyle& s) override {
        style_ = s;
        te_->SetStyle(s);
    }
    void SetSelection(int start, int end) override { te_->SetSelect(start, end - start); }
    const std::string& GetText() const override { return te_->GetText(); }
    void SetLinked(bool on) override { SetReadOnly(on); }

    void SetReadOnly(bool on) { te_->SetReadOnly(on); }
    int GetSelectionStart() const { return te_->GetSelect().start; }
    int GetSelectionEnd() const { return te_->GetSelect().start + te_->GetSelect().length; }

    // The text as Save Window As writes it: reaction objects replaced by the equations they
    // generate, line ends carriage returns, bytes Mac Roman.
    std::string TextFileBytes() const;

    void AttemptClose() override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void ListenToMessage(ui::MessageT message, void* param) override;

    int countPages(const gfx::Rect& pageArea, float scale) const override;
    void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) override;
    void printCleanup() override;

protected:
    // A window with its text pane below a strip of `toolbar` pixels.
    TextWindow(ui::Commander* super, const ui::Rect& contentBounds, int32_t toolbar,
               bool singleStyle);
    // The document's name for the saved file's proposal; null for none.
    virtual const std::string* DocumentName() const;

    TextEditor* te_;
    int32_t toolbar_;
    bool changed_ = false;
    TextStyle style_{0, 0, 12, RGBColor{}};
};

class EquationWindow : public TextWindow, public ui::IdleTask {
public:
    // Pane ids.
    static constexpr ui::PaneIDT kRunButton = 2;
    static constexpr ui::PaneIDT kLinkedNote = 3;

    explicit EquationWindow(TolvaneDoc& doc);
    // A linked document's equations are the flowchart editor's: the text is read-only and a note
    // beside the Run button says so.
    void SetLinked(bool on) override;
    ~EquationWindow() override;
    const std::string* ContentName() const override;

    void ListenToMessage(ui::MessageT message, void* param) override;
    // Select Icon and Open Icon: the flowchart editor's icon at the selection's start, enabled while
    // the selection is not empty and the document is linked.
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    // Keeps the Run button enabled exactly when the document would run.
    void SpendTime() override;
    void UpdateRunButton();

protected:
    void FinishCreateSelf() override;
    void ActivateSelf() override;
    const std::string* DocumentName() const override;

private:
    TolvaneDoc& doc_;
    ui::BevelButton* run_ = nullptr;
    uint32_t lastCheck_ = 0;
};

class NotesWindow : public TextWindow {
public:
    // Pane ids.
    static constexpr ui::PaneIDT kFontPopup = 2;
    static constexpr ui::PaneIDT kSizePopup = 3;
    static constexpr ui::PaneIDT kBold = 4;
    static constexpr ui::PaneIDT kItalic = 5;
    static constexpr ui::PaneIDT kUnderline = 6;
    // The sizes of the size popup.
    static constexpr int sztbl[13] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36};

    explicit NotesWindow(TolvaneDoc& doc);
    const std::string* ContentName() const override;

    void ListenToMessage(ui::MessageT message, void* param) override;
    // Command-B, -I and -U flip the bold, italic and underline buttons.
    bool HandleKeyPress(const ui::KeyPress& key) override;
    // Chooses the last item (from the last down to the second) whose text equals `text` without
    // regard to case or diacritics; item 1 ("?") when none does.
    static void set_choice(ui::PopupMenu& popup, const std::string& text);

protected:
    void FinishCreateSelf() override;
    const std::string* DocumentName() const override;

private:
    TolvaneDoc& doc_;
};

class EquationHelp : public TextWindow {
public:
    // A read-only window on the guide to the equation language, under the application.
    explicit EquationHelp(ui::Commander* app);
    const std::string* ContentName() const override;
    void AttemptClose() override;

    // The guide's text and its styles.
    static text::Scrap HelpText();
};

// The equations and notes windows of the documents.
TextWindowHost& text_windows();

}  // namespace tolvane
