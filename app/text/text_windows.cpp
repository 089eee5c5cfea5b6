/*
 * Builds the program's text windows: a base TextWindow that puts one TextEditor below an optional
 * strip of controls, plus the equations, notes and help windows built on it. The base handles Save
 * Window As, Find/Replace, Print and Print Preview, and hands page counting and drawing to the
 * editor. The equations window polls the document on idle to keep its Run button in step and
 * passes clicks on the text to the flowchart editor through vt(). The notes window keeps its font,
 * size and face controls showing the selection's style and turns control changes into style
 * changes. text_windows() gives the one host through which documents create their equations and
 * notes windows.
 */
#include "app/text/text_windows.h"

#include <algorithm>
#include <fstream>

#include "app/dialogs/commands.h"
#include "app/documents/document.h"
#include "app/text/find_replace.h"
#include "app/documents/flowchart.h"
#include "app/dialogs/output_file.h"
#include "app/prefs/prefs.h"
#include "app/printing/print_preview.h"
#include "app/printing/printout.h"
#include "platform/gfx/fonts.h"
#include "platform/ui/controls.h"

namespace tolvane {

namespace {

// ContentName returns pointers to these names, so they live for the whole program.
const std::string equations_name = "Equations";
const std::string notes_name = "Notes";
const std::string help_name = "Equation Help";

// Default content size of the equations and notes windows.
constexpr int32_t kWidth = 560, kHeight = 440;
constexpr uint32_t kWindowAttributes =
    ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::Resizable;

// New windows cascade from the desktop's top-left corner.
ui::Rect next_place(int32_t w = kWidth, int32_t h = kHeight) {
    // Counts every window placed, so eight positions repeat: the fourth window (n = 3) gets step
    // 72 and lands at 112, 112 from the desktop corner, and the ninth goes back to 40, 40.
    static int n = 0;
    const ui::Rect d = ui::DesktopBounds();
    const int step = 24 * (n++ % 8);
    return ui::Rect::FromSize(d.left + 40 + step, d.top + 40 + step, w, h);
}

// The control strip's layout: controls start at the left, vertically centred.
constexpr int32_t kToolGap = 6;
constexpr int32_t kToolH = 26;
// (36 − 26) / 2 = 5 pixels above and below each control.
constexpr int32_t kToolTop = (TextWindow::kToolbarHeight - kToolH) / 2;

}  // namespace

// ---- TextWindow

TextWindow::TextWindow(ui::Commander* super, const ui::Rect& contentBounds, int32_t toolbar,
                       bool singleStyle)
    : TextWindowBase(super, contentBounds, kWindowAttributes), toolbar_(toolbar) {
    // The minimum height counts the strip, so the text keeps at least 140 pixels.
    SetMinSize(240, 140 + toolbar);
    const ui::Rect f = GetLocalFrame();
    // The pane fills the window below the strip: a 560 × 440 window with a 36-pixel strip gets a
    // 560 × 404 text.
    te_ = new TextEditor(this, this, kTextPane,
                         ui::Rect::FromSize(0, toolbar, f.width(), f.height() - toolbar),
                         singleStyle);
    SetLatentSub(te_);
}

void TextWindow::LoadStorage(const TWStorage& s) {
    // changed_ is cleared after loading, so only the editor's modified state counts for IsChanged
    // until something marks the window again.
    te_->Load(s);
    changed_ = false;
}

void TextWindow::SetChanged(bool on) {
    changed_ = on;
    // IsChanged ORs changed_ with the editor's flag, so clearing has to reset both; setting only
    // needs changed_.
    if (!on) te_->ResetModified();
}

void TextWindow::AttemptClose() {
    // The window closes only when the document agrees to lose it.
    if (TolvaneDoc::GetDoc(this).AllowSubRemoval(this)) DoClose();
}

void TextWindow::ResizeFrameBy(int32_t dw, int32_t dh) {
    Window::ResizeFrameBy(dw, dh);
    // Keeps the text the full width and the window height minus the strip.
    if (te_ != nullptr) te_->ResizeFrameTo(GetFrame().width(), GetFrame().height() - toolbar_);
}

// With no document name the save proposal has only the content name.
const std::string* TextWindow::DocumentName() const { return nullptr; }

std::string TextWindow::TextFileBytes() const {
    TWStorage s;
    te_->Save(s);
    // Saving into a scratch storage yields the equations text with reaction objects replaced by
    // the equations they generate.
    std::string text = s.getEquations(nullptr);
    // Line ends become carriage returns in the written file.
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

bool TextWindow::ObeyCommand(ui::CommandT command, void* param) {
    switch (command) {
    case cmd::SaveWindowAs: {
        const std::string* what = ContentName();
        OutputFile f(DocumentName(), what != nullptr ? *what : std::string(), 0);
        // A cancelled save still counts as handled.
        if (!f.ok()) return true;
        ui::BusyCursor busy;
        try {
            const std::string bytes = TextFileBytes();
            // The output is opened as a file of type TEXT.
            std::unique_ptr<std::ofstream> out = f.open(FourCC("ttxt"), FourCC("TEXT"));
            out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out->close();
            // A failed write only shows in the stream's state after closing, so it is turned into
            // an exception for the report below.
            if (!*out) throw std::runtime_error("the file cannot be written");
        } catch (const std::exception& e) {
            // Reports both open failures and write failures.
            f.report(e);
        }
        return true;
    }
    case cmd::FindReplace: FindReplace::Open(find_layout::find_replace, *te_); return true;
    case cmd::Print: print_command(*this); return true;
    case cmd::PrintPreview: PrintPreview::Show(this); return true;
    default: return Window::ObeyCommand(command, param);
    }
}

void TextWindow::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    const std::string* what = ContentName();
    const std::string name = what != nullptr ? *what : std::string();
    switch (command) {
    case cmd::SaveWindowAs:
        status.enabled = true;
        status.name = "Save " + name + " As\xC9";
        return;
    case cmd::FindReplace: status.enabled = true; return;
    case cmd::Print:
        status.enabled = true;
        // Without a content name the Print item keeps its default text.
        if (what != nullptr) status.name = "Print " + name + "\xC9";
        return;
    case cmd::PrintPreview: status.enabled = true; return;
    default: Window::FindCommandStatus(command, status);
    }
}

// Printing is done by the editor: page count, each page and the cleanup after the job.
int TextWindow::countPages(const gfx::Rect& area, float scale) const {
    return te_->countPages(area, scale);
}

void TextWindow::printPage(gfx::Port& port, const gfx::Rect& area, float scale, int page) {
    te_->printPage(port, area, scale, page);
}

void TextWindow::printCleanup() { te_->printCleanup(); }

// The base window ignores broadcasts; the subclasses handle their controls and the editor's
// messages.
void TextWindow::ListenToMessage(ui::MessageT, void*) {}

// ---- EquationWindow

EquationWindow::EquationWindow(TolvaneDoc& doc)
    : TextWindow(&doc, next_place(), kToolbarHeight, true), doc_(doc) {
    // The Run button sits at the strip's left, 8 pixels in and 5 down.
    run_ = new ui::BevelButton(this, kRunButton,
                               ui::Rect::FromSize(kToolGap + 2, kToolTop, 72, kToolH), "Run",
                               kRunButton, ui::BevelButton::Behavior::Push);
    // The note starts at 8 + 72 + 18 = 98 and stays hidden until the document is linked.
    auto* note = new ui::StaticText(
        this, kLinkedNote,
        ui::Rect::FromSize(kToolGap + 2 + 72 + 3 * kToolGap, kToolTop + 5, 360, 18),
        "Equations of the flowchart (read-only)");
    note->Hide();
    UpdateTitle();
}

void EquationWindow::SetLinked(bool on) {
    SetReadOnly(on);
    // The note shows exactly when the text is read-only because of the link.
    if (ui::Pane* note = FindPaneByID(kLinkedNote)) on ? note->Show() : note->Hide();
}

EquationWindow::~EquationWindow() = default;

const std::string* EquationWindow::ContentName() const { return &equations_name; }
const std::string* EquationWindow::DocumentName() const { return &doc_.GetDescriptor(); }

void EquationWindow::FinishCreateSelf() {
    TextWindow::FinishCreateSelf();
    te_->AddListener(this);
    // Reactions in this text are drawn with the document's display flags.
    te_->SetChemRxnFlags(&doc_.crf_ref());
    run_->AddListener(this);
    UpdateRunButton();
    // Idling is what makes SpendTime run.
    StartIdling();
}

void EquationWindow::ActivateSelf() {
    TextWindow::ActivateSelf();
    UpdateRunButton();
}

void EquationWindow::UpdateRunButton() {
    ui::CommandStatus s;
    doc_.FindCommandStatus(cmd::Run, s);
    // The button is enabled or disabled only when its state differs from the document's answer.
    if (s.enabled != run_->IsEnabled()) s.enabled ? run_->Enable() : run_->Disable();
}

void EquationWindow::SpendTime() {
    // A few times a second is enough to follow the document's state.
    const uint32_t now = ui::TickCount();
    // The unsigned difference survives a tick counter wrap; with lastCheck_ 100, a tick of 110
    // returns early and 115 updates.
    if (now - lastCheck_ < 15) return;
    lastCheck_ = now;
    UpdateRunButton();
}

void EquationWindow::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case kRunButton: {
        ui::CommandStatus s;
        doc_.FindCommandStatus(cmd::Run, s);
        // The status is asked again because the button may be stale between idle checks.
        if (s.enabled) doc_.ObeyCommand(cmd::Run, nullptr);
        UpdateRunButton();
        break;
    }
    case editor_msg::DoubleClick:
        // A double-click on a reaction object opens the reactions dialog on it; the plain
        // double-click that follows opens the flowchart's icon at the selection.
        if (param != nullptr)
            doc_.ObeyCommand(cmd::EditReaction, param);
        else if (doc_.is_linked())
            vt()->openIcon(doc_.link_number(), GetSelectionStart());
        break;
    case editor_msg::SingleClick:
        // A single click selects the flowchart icon at the caret when linked.
        if (doc_.is_linked()) vt()->selectIcon(doc_.link_number(), GetSelectionStart(), false);
        break;
    default: break;
    }
}

bool EquationWindow::ObeyCommand(ui::CommandT command, void* param) {
    switch (command) {
    case cmd::SelectIcon:
        if (doc_.is_linked()) vt()->selectIcon(doc_.link_number(), GetSelectionStart(), true);
        return true;
    case cmd::OpenIcon:
        // Open Icon needs a non-empty selection, as FindCommandStatus reports.
        if (doc_.is_linked() && GetSelectionEnd() > GetSelectionStart())
            vt()->openIcon(doc_.link_number(), GetSelectionStart());
        return true;
    default: return TextWindow::ObeyCommand(command, param);
    }
}

void EquationWindow::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    if (command == cmd::SelectIcon || command == cmd::OpenIcon) {
        status.enabled = doc_.is_linked() && GetSelectionEnd() > GetSelectionStart();
        return;
    }
    TextWindow::FindCommandStatus(command, status);
}

// ---- NotesWindow

NotesWindow::NotesWindow(TolvaneDoc& doc)
    : TextWindow(&doc, next_place(), kToolbarHeight, false), doc_(doc) {
    int32_t x = kToolGap + 2;
    new ui::PopupMenu(this, kFontPopup, ui::Rect::FromSize(x, kToolTop, 190, kToolH), kFontPopup);
    x += 190 + kToolGap;
    new ui::PopupMenu(this, kSizePopup, ui::Rect::FromSize(x, kToolTop, 64, kToolH), kSizePopup);
    x += 64 + 2 * kToolGap;
    const struct {
        ui::PaneIDT id;
        const char* title;
    } faces[] = {{kBold, "B"}, {kItalic, "I"}, {kUnderline, "U"}};
    for (const auto& f : faces) {
        new ui::BevelButton(this, f.id, ui::Rect::FromSize(x, kToolTop, kToolH + 2, kToolH),
                            f.title, f.id, ui::BevelButton::Behavior::Toggle);
        x += kToolH + 2 + 2;
    }
    UpdateTitle();
}

const std::string* NotesWindow::ContentName() const { return &notes_name; }
const std::string* NotesWindow::DocumentName() const { return &doc_.GetDescriptor(); }

void NotesWindow::FinishCreateSelf() {
    TextWindow::FinishCreateSelf();
    te_->AddListener(this);
    auto* font = FindPane<ui::PopupMenu>(kFontPopup);
    auto* size = FindPane<ui::PopupMenu>(kSizePopup);
    // Item 1, "?", is disabled and stands for a style the popup cannot show.
    font->AppendItem("?", false);
    // The families that stored texts name first, then the other installed families.
    std::vector<std::string> names = {"Courier", "Geneva", "Helvetica", "Monaco", "Times"};
    // Only the names added after these five are sorted; the five keep their order and an installed
    // family equal to one of them is not added twice.
    const size_t named = names.size();
    for (const std::string& name : gfx::InstalledFontNames())
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return font_name_equal(n, name); }))
            names.push_back(name);
    std::sort(names.begin() + static_cast<std::ptrdiff_t>(named), names.end());
    for (const std::string& name : names) font->AppendItem(name);
    size->AppendItem("?", false);
    for (int s : sztbl) size->AppendItem(std::to_string(s));
    for (ui::PaneIDT id : {kFontPopup, kSizePopup, kBold, kItalic, kUnderline})
        if (auto* c = FindPane<ui::Control>(id)) c->AddListener(this);
    // Sets the controls from the editor's starting style.
    ListenToMessage(editor_msg::StyleChanged, nullptr);
}

void NotesWindow::set_choice(ui::PopupMenu& popup, const std::string& text) {
    // Items are numbered from 1; the search stops at 2 so the "?" item is never matched by text.
    for (int32_t i = popup.CountItems(); i >= 2; --i)
        if (font_name_equal(popup.GetItemText(i), text)) {
            popup.SetValueQuietly(i);
            return;
        }
    popup.SetValueQuietly(1);
}

void NotesWindow::ListenToMessage(ui::MessageT message, void*) {
    switch (message) {
    case kFontPopup: {
        auto* p = FindPane<ui::PopupMenu>(kFontPopup);
        const int32_t v = p->GetValue();
        // Choosing "?" changes nothing.
        if (v >= 2) te_->SetFont(gfx::FontNumber(p->GetItemText(v)));
        break;
    }
    case kSizePopup: {
        auto* p = FindPane<ui::PopupMenu>(kSizePopup);
        const int32_t v = p->GetValue();
        // The item text is the size in points.
        if (v >= 2) te_->SetSize(std::atoi(p->GetItemText(v).c_str()));
        break;
    }
    case kBold: te_->ToggleFace(gfx::face::bold); break;
    case kItalic: te_->ToggleFace(gfx::face::italic); break;
    case kUnderline: te_->ToggleFace(gfx::face::underline); break;
    case editor_msg::StyleChanged: {
        // The controls show the selection's style; changing them here applies nothing.
        ui::ListeningPaused quiet(*this);
        TextStyle s;
        // A mixed font gives an empty name and so "?"; a size of 0 or less shows "?" too.
        const bool uniform = te_->GetStyle(s);
        set_choice(*FindPane<ui::PopupMenu>(kFontPopup),
                   uniform ? gfx::FontName(s.font) : std::string());
        set_choice(*FindPane<ui::PopupMenu>(kSizePopup),
                   s.size > 0 ? std::to_string(s.size) : std::string());
        FindPane<ui::Control>(kBold)->SetValue((s.face & gfx::face::bold) ? 1 : 0);
        FindPane<ui::Control>(kItalic)->SetValue((s.face & gfx::face::italic) ? 1 : 0);
        FindPane<ui::Control>(kUnderline)->SetValue((s.face & gfx::face::underline) ? 1 : 0);
        break;
    }
    default: break;
    }
}

bool NotesWindow::HandleKeyPress(const ui::KeyPress& key) {
    if ((key.modifiers & ui::mod::Command) != 0) {
        ui::PaneIDT button = 0;
        switch (key.charCode) {
        case 'b': button = kBold; break;
        case 'i': button = kItalic; break;
        case 'u': button = kUnderline; break;
        default: break;
        }
        if (button != 0) {
            auto* c = FindPane<ui::Control>(button);
            // Only Command with b, i or u is taken here; every other key goes to the base handler.
            c->SetValue(c->GetValue() != 0 ? 0 : 1);
            return true;
        }
    }
    return TextWindow::HandleKeyPress(key);
}

// ---- EquationHelp

EquationHelp::EquationHelp(ui::Commander* app) : TextWindow(app, next_place(600, 520), 0, false) {
    const text::Scrap help = HelpText();
    // The guide is put straight into the engine, with the caret at the start and the scroll range
    // updated to the new text.
    te_->Engine().SetText(help);
    te_->Engine().SetSelection(0, 0);
    te_->SetReadOnly(true);
    te_->UpdateScrollRange();
    UpdateTitle();
}

const std::string* EquationHelp::ContentName() const { return &help_name; }

void EquationHelp::AttemptClose() {
    ui::Rect b;
    GetBounds(b);
    // The preferences hold 16-bit coordinates, so each edge is clamped: 40000 becomes 32767.
    auto c = [](int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    Prefs.help_bounds = Rect{c(b.top), c(b.left), c(b.bottom), c(b.right)};
    DoClose();
}

// ---- the documents' text windows

namespace {

class DocumentTextWindows final : public TextWindowHost {
public:
    TextWindowBase* make_equations(TolvaneDoc& doc) override {
        return finished(new EquationWindow(doc));
    }
    TextWindowBase* make_notes(TolvaneDoc& doc) override { return finished(new NotesWindow(doc)); }
};

}  // namespace

TextWindowHost& text_windows() {
    // One host serves every document for the program's lifetime.
    static DocumentTextWindows host;
    return host;
}

}  // namespace tolvane
