// The styled-text pane of the equations, notes and help windows: the text engine in a framed pane
// with a scroll bar that scrolls by whole lines, the edit, find and bracket-matching commands,
// loading and saving through a TWStorage with embedded pictures and reaction objects, and the
// broadcasts its window listens to.
//
// Keys: a key with Command (Ctrl) or Control held goes up the commander chain unless it is a
// cursor key (arrows, Home, End), which stays in the text; Page Up and Page Down scroll a page
// without moving the caret; every other key goes to the engine. Menu key equivalents never get
// here: the menu bar takes them first.
//
// Reaction objects ('CRxn') are kept in step with a reaction generator of the pane's own: an object
// that comes into the text (typed, pasted, dropped, loaded, restored by Undo) adds its reaction,
// under a new number when the generator already has its number; an object that leaves removes it.
// Objects from outside (clipboard, drops) pass the same checks as those of a stored document. A
// picture pasted or dropped (a copied or dragged graph, another program's PNG image) comes in as a
// picture object, as one of Insert Picture does, in the equations as in the notes.
//
// The pane prints itself (Printable): its text is copied into a second engine instance laid out
// at the printer's scale (text sizes, pictures, reactions and their indents all scaled alike) and
// cut into pages between lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/printing/printable.h"
#include "storage/textstyle.h"
#include "storage/twstorage.h"
#include "platform/text/text_pane.h"
#include "platform/ui/broadcaster.h"

namespace tolvane {

namespace chemrxn {
class gen;
}

// What the pane broadcasts to its window.
namespace editor_msg {
// A double-click in the text (parameter null), or on a reaction object (parameter: int* the
// reaction's number; the plain double-click message follows).
constexpr ui::MessageT DoubleClick = 2003;
// The continuous style of the selection changed (parameter null).
constexpr ui::MessageT StyleChanged = 2004;
// A single click in the text (parameter null).
constexpr ui::MessageT SingleClick = 2005;
}  // namespace editor_msg

// Action kinds of the program's own, beyond the engine's.
namespace editor_action {
constexpr text::ActionKind insert_picture = 1000;
constexpr text::ActionKind replace_all = 1001;
}  // namespace editor_action

// Dialog layouts of find and replace.
namespace find_layout {
constexpr int16_t find = 149;           // find field, Find, entire word, wrap around
constexpr int16_t replace = 150;        // the same with the replace field and its buttons
constexpr int16_t count_message = 157;  // "n replacement(s) made."
constexpr int16_t find_replace = 160;   // the window's find command: the replace layout
}  // namespace find_layout

class FindReplace;

class TextEditor : public text::TextPane, public ui::Broadcaster, public Printable {
public:
    struct Selection {
        int start = 0;
        int length = 0;
    };

    // The engine's features: outline highlight, undo, intelligent cut and paste, drag and drop and
    // temporary memory, with single-styled text when `singleStyle`.
    TextEditor(ui::View* super, ui::Commander* superCommander, ui::PaneIDT id,
               const ui::Rect& frame, bool singleStyle);
    ~TextEditor() override;

    // ---- Text and storage
    // Replaces the text by the storage's: text, style runs, objects (their reactions registered)
    // and initial concentrations; the selection stays where it fits; undo is cleared.
    void Load(const TWStorage& s);
    // The text (object marks as blanks), runs (unless single-styled), objects and initial
    // concentrations, line ends normalised.
    void Save(TWStorage& s) const;
    // Replaces the whole text with the bytes (and styles, when given); keeps the selection where it
    // fits.
    void SetText(std::string_view bytes, const text::Scrap* styles = nullptr);
    const std::string& GetText() const { return EngineRef().GetText(); }

    // ---- Styles
    // The continuous font, size and face of the selection; true when the font is uniform.
    bool GetStyle(TextStyle& s);
    // The program's restyling: font, face and size of the selection (of all of a single-styled
    // text), colour unchanged; also the font and size of reaction objects. Acts while read-only.
    void SetStyle(const TextStyle& s);
    // The user's restyling (refused while read-only).
    void SetFont(int family);
    void SetSize(int size);
    void ToggleFace(uint8_t faceBits);
    // The selection's continuous font (-1 when mixed), size (-1 when mixed) and face bits (bold,
    // italic and underline only; 0 when mixed), as last broadcast.
    int ContinuousFont() const { return font_; }
    int ContinuousSize() const { return size_; }
    uint8_t ContinuousFace() const { return face_; }
    int16_t ObjectFont() const { return objFont_; }
    int16_t ObjectSize() const { return objSize_; }

    void SetReadOnly(bool on);
    bool IsReadOnly() const;

    // Selects [start, start + length) and scrolls all of it into view; a negative start keeps the
    // current start.
    void SetSelect(int start, int length);
    Selection GetSelect() const;

    bool IsModified() const;
    void ResetModified();

    // The reaction display flags (bits of ChemRxnFlags; not owned, may be null).
    void SetChemRxnFlags(const std::uint8_t* flags) { crFlags_ = flags; }
    const std::uint8_t* GetChemRxnFlags() const { return crFlags_; }
    // The generator of the text's reactions, made on first use.
    chemrxn::gen& get_gen();
    bool has_gen() const { return gen_ != nullptr; }

    // Re-measures the reaction objects at the next idle time (or before the next drawing).
    void recalc_obj_sizes();
    bool IsLayoutPending() const { return layoutPending_; }

    // ---- Pictures
    // The Insert Picture command: the open dialog, then InsertPictureFile.
    void insert_picture();
    // Inserts the picture of a file at the selection as one undoable action ("Insert Picture"): one
    // of this program's picture files, or a PNG or JPEG image. A file that cannot be read, is too
    // short or does not decode is reported ("Can't insert picture “name”" and the reason) and
    // nothing is inserted; false then.
    bool InsertPictureFile(const std::filesystem::path& file);

    // ---- Printing
    // Lays a copy of the text out inside the page area at the scale and cuts it into pages; the
    // page count (0 when the copy cannot be made).
    int countPages(const gfx::Rect& pageArea, float scale) const override;
    // Draws page `page` of the last countPages at the top of the page area.
    void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) override;
    void printCleanup() override;
    // The last countPages' page tops followed by the end of the text (page i is the band from
    // entry i to entry i + 1, in the page area's coordinates), and its laid-out copy (null when
    // there is none).
    const std::vector<int32_t>& PageTops() const { return pageTops_; }
    text::TextEngine* PrintCopy() const { return printCopy_.get(); }

    // ---- Find, replace and bracket matching (find_replace.cpp)
    // The search settings, shared by every pane of the program.
    static std::string& FindText();
    static std::string& ReplaceText();
    static bool& EntireWord();
    static bool& WrapAround();
    // Each byte's upper-case form in Mac Roman (accented letters included).
    static uint8_t UpperCase(uint8_t c);
    // The find text's length when it matches `text` at `pos`, else -1.
    static int match(std::string_view text, int pos);
    // The next match after the selection (wrapping once when asked); beeps and returns false when
    // there is none.
    bool FindNext();
    // The selection is exactly one match.
    bool CanReplace();
    // Replaces the selection by the replace text and selects it (nothing while read-only).
    void Replace();
    // Replaces every match from the start as one undoable action and shows the count; returns it.
    int ReplaceAll();
    // Selects the smallest bracket pair that encloses the selection; false when there is none.
    bool balance();
    // The partner of the bracket at `pos`, or -1 (a mismatched bracket, the text's end, or more
    // than 32 nested levels).
    static int bscan(std::string_view text, int pos);

    // ---- Pane
    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const ui::MouseDown& m) override;
    bool HandleKeyPress(const ui::KeyPress& key) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void SpendTime() override;

    // Internal: the find dialogs this pane owns tell it when they go.
    void DialogGone(FindReplace* d);

protected:
    void AfterUserEdit() override;
    void DeactivateSelf() override;
    void DontBeTarget() override;

private:
    friend struct ObjectHandlerAccess;
    const text::TextEngine& EngineRef() const { return const_cast<TextEditor*>(this)->Engine(); }
    // Reads the continuous style; broadcasts StyleChanged when it differs from the last one.
    void check_style();
    // Measures the reaction objects again and lays the text out.
    void finish_relayout();
    void page(bool down);
    void open_find_dialog(int16_t layout);

    std::unique_ptr<chemrxn::gen> gen_;
    const std::uint8_t* crFlags_ = nullptr;
    int font_ = gfx::font::application;
    int size_ = 12;
    uint8_t face_ = 0;
    int16_t objFont_ = gfx::font::application;
    int16_t objSize_ = 12;
    bool layoutPending_ = false;
    std::vector<FindReplace*> dialogs_;
    // Printing: made by countPages (a cache of the layout, hence mutable).
    mutable std::unique_ptr<text::TextEngine> printCopy_;
    mutable std::vector<int32_t> pageTops_;
};

}  // namespace tolvane
