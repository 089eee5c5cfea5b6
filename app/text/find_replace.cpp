// Searching and bracket matching in the text pane, and the find dialogs.
#include "app/text/find_replace.h"

#include <array>
#include <vector>

#include "app/dialogs/alerts.h"
#include "app/text/text_editor.h"
#include "engine/token.h"
#include "platform/gfx/macroman.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

// Each Mac Roman byte's upper-case form: ASCII letters and the accented Latin letters that have
// an upper-case form in the character set (é to É, ÿ to Ÿ, œ to Œ ...); everything else itself.
std::array<uint8_t, 256> make_upper_table() {
    // Starts as the identity, so any byte without a distinct upper-case form in Mac Roman maps to
    // itself. Each byte is taken to Unicode, upper-cased there, and mapped back. Example: the byte
    // for 'a' becomes U+0061, then U+0041, then the byte for 'A'.
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        t[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
        const char16_t u = gfx::macroman_to_unicode(static_cast<unsigned char>(b));
        char16_t up = u;
        if (u >= u'a' && u <= u'z')
            up = static_cast<char16_t>(u - 32);
        else if (u >= 0xE0 && u <= 0xFE &&
                 u != 0xF7)  // Latin-1 small letters, not the division sign
            up = static_cast<char16_t>(u - 32);
        else if (u == 0xFF)
            up = 0x178;  // ÿ
        else if (u == 0x153)
            up = 0x152;  // œ
        // Bytes whose Unicode form has no case change, digits and punctuation among them, keep the
        // identity entry.
        if (up == u) continue;
        // A negative result means the upper-case letter has no Mac Roman byte. The byte then stays
        // itself, so searching compares it with case.
        const int m = gfx::unicode_to_macroman(up);
        if (m >= 0) t[static_cast<size_t>(b)] = static_cast<uint8_t>(m);
    }
    return t;
}

// Bytes that can belong to a name or a number; Entire word rejects a match that has one of these
// right before or right after it.
bool word_byte(uint8_t c) { return tokenizer::isident(c) || tokenizer::isdigit(c); }

bool is_opener(uint8_t c) { return c == '(' || c == '[' || c == '{'; }
bool is_closer(uint8_t c) { return c == ')' || c == ']' || c == '}'; }
// Each bracket's opposite, and 0 for any other byte. bscan never asks for a non-bracket, since it
// checks the byte first.
uint8_t partner(uint8_t c) {
    switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    default: return 0;
    }
}

// How deep brackets of the kind being scanned may nest inside the pair.
constexpr size_t kBracketDepth = 32;

// The dialogs' geometry: the find dialog is narrower than the replace dialog.
constexpr int32_t kFindW = 470;
constexpr int32_t kReplaceW = 580;
constexpr int32_t kMargin = 16;
constexpr int32_t kLabelW = 100;
constexpr int32_t kButtonH = 28;

// Falls back to the horizontal centre of the desktop, 80 below its top, when the pane has no
// window. Example with a desktop 1440 wide and the 470-wide find dialog: left = (1440 - 470) / 2 =
// 485.
ui::Rect place_near(const TextEditor& owner, int32_t w, int32_t h) {
    const ui::Rect d = ui::DesktopBounds();
    ui::Rect r = ui::Rect::FromSize(d.left + (d.width() - w) / 2, d.top + 80, w, h);
    if (ui::WindowPane* win = owner.GetWindow()) {
        // Beside the text's window when there is room, else over its lower right corner, where it
        // hides the least of the text near the top.
        const ui::Rect c = win->GetStructureBounds();
        // Beside: a window whose frame ends at 900 gives 900 + 12 + 470 = 1382 ≤ 1440, so the
        // dialog's left edge is at 912, 40 below the window's top but never above the desktop.
        // Otherwise the clamps keep the whole dialog on the desktop.
        if (c.right + 12 + w <= d.right)
            r = ui::Rect::FromSize(c.right + 12, std::max(d.top, c.top + 40), w, h);
        else
            r = ui::Rect::FromSize(std::max(d.left, std::min(c.right - w - 24, d.right - w)),
                                   std::max(d.top, std::min(c.bottom - h - 24, d.bottom - h)), w,
                                   h);
    }
    return r;
}

// Where the panes of the find dialog (or of the replace dialog, with the replace field and its
// buttons) stand, and the dialog's size.
struct FindFrames {
    ui::Rect find_label, find, replace_label, replace, entire_word, wrap_around;
    ui::Rect find_button, replace_and_find, replace_button, replace_all, close;
    int32_t width = 0, height = 0;
};

FindFrames find_frames(bool withReplace) {
    FindFrames f;
    f.width = withReplace ? kReplaceW : kFindW;
    // One column inside the margins. Rows are taken from it top to bottom, so the order of the
    // calls below is the order on screen.
    ui::Column c(kMargin, kMargin, f.width - kMargin, 10);
    // A field of text with its label to its left.
    auto text = [&](ui::Rect& label, ui::Rect& field) {
        // Each field row has a label cell kLabelW - 8 wide at the left, and the field takes the
        // rest of the row.
        ui::Row row = c.NextRow(26, 8);
        label = row.Next(kLabelW - 8, 20, 3);
        field = row.Rest(26);
    };
    text(f.find_label, f.find);
    if (withReplace) text(f.replace_label, f.replace);
    ui::Row boxes = c.NextRow(22, 10);
    // Indents the check boxes by the label column so they line up under the fields.
    boxes.Space(kLabelW);
    f.entire_word = boxes.Next(140, 22);
    f.wrap_around = boxes.Next(150, 22);
    c.Space(6);
    // Buttons from the right: Find (the default), then the replace buttons, Close at the left.
    ui::Row buttons = c.NextRow(kButtonH, 8);
    // NextFromRight places buttons from right to left: Find at the right edge, then Replace and
    // Find, Replace and Replace All to its left. Close is placed from the left.
    f.find_button = buttons.NextFromRight(76, kButtonH);
    if (withReplace) {
        f.replace_and_find = buttons.NextFromRight(132, kButtonH);
        f.replace_button = buttons.NextFromRight(80, kButtonH);
        f.replace_all = buttons.NextFromRight(96, kButtonH);
    }
    f.close = buttons.Next(76, kButtonH);
    f.height = c.Bottom() + kMargin;
    return f;
}

// The frames of the find dialog, or of the replace dialog, worked out once.
const FindFrames& dialog_frames(bool withReplace) {
    // Both sets are worked out together on the first call and kept for the rest of the run; they
    // depend only on the constants above.
    static const FindFrames find = find_frames(false), replace = find_frames(true);
    return withReplace ? replace : find;
}

}  // namespace

// ---- The search settings

std::string& TextEditor::FindText() {
    // These are function-local statics: one find text, one replace text and one pair of options
    // for the whole program. They are shared by every text pane and both dialogs, and kept from
    // one dialog to the next. The options start off and the texts start empty.
    static std::string s;
    return s;
}
std::string& TextEditor::ReplaceText() {
    static std::string s;
    return s;
}
bool& TextEditor::EntireWord() {
    static bool b = false;
    return b;
}
bool& TextEditor::WrapAround() {
    static bool b = false;
    return b;
}

uint8_t TextEditor::UpperCase(uint8_t c) {
    static const std::array<uint8_t, 256> table = make_upper_table();
    return table[c];
}

// ---- Matching

int TextEditor::match(std::string_view text, int pos) {
    const std::string& f = FindText();
    const auto n = static_cast<int>(f.size());
    const auto len = static_cast<int>(text.size());
    // Returns n, the length of the match at pos, or -1. An empty find text never matches, and a
    // start so late that n bytes do not fit fails before any byte is read.
    if (n == 0 || pos < 0 || pos > len - n) return -1;
    // Both sides go through UpperCase, so the comparison ignores case in the text and in the find
    // text alike.
    for (int i = 0; i < n; ++i)
        if (UpperCase(static_cast<uint8_t>(text[static_cast<size_t>(pos + i)])) !=
            UpperCase(static_cast<uint8_t>(f[static_cast<size_t>(i)])))
            return -1;
    // Example with the find text prey: in "Prey preys", pos 0 matches because a blank follows it,
    // while pos 5 fails because s, a word byte, follows it.
    if (EntireWord()) {
        if (pos > 0 && word_byte(static_cast<uint8_t>(text[static_cast<size_t>(pos - 1)])))
            return -1;
        if (pos + n < len && word_byte(static_cast<uint8_t>(text[static_cast<size_t>(pos + n)])))
            return -1;
    }
    return n;
}

bool TextEditor::FindNext() {
    if (FindText().empty()) {
        ui::Beep();
        return false;
    }
    const std::string& text = GetText();
    const int len = static_cast<int>(text.size());
    // The search begins at the end of the selection, so Find again moves past the current match
    // instead of selecting it again.
    const int from = GetSelect().start + GetSelect().length;
    for (int p = from; p < len; ++p)
        if (const int n = match(text, p); n >= 0) {
            SetSelect(p, n);
            return true;
        }
    // The wrapped pass covers only the starts before that point, each once. When the only match is
    // the selection itself, it is selected again.
    if (WrapAround())
        for (int p = 0; p < std::min(from, len); ++p)
            if (const int n = match(text, p); n >= 0) {
                SetSelect(p, n);
                return true;
            }
    // When nothing is found this beeps, as it does for an empty find text above, and the selection
    // is left as it was.
    ui::Beep();
    return false;
}

bool TextEditor::CanReplace() {
    if (FindText().empty()) return false;
    const Selection s = GetSelect();
    // True only when the selection is exactly one match starting at its start, with the Entire
    // word rule applied.
    return s.length > 0 && match(GetText(), s.start) == s.length;
}

namespace {

// The replace step itself, without the pane's follow-up: the selection becomes the replace text,
// selected, with intelligent cut and paste off (no blanks are added).
void replace_selection(text::TextEngine& e) {
    // FeatureFlag returns the previous setting. Intelligent cut and paste is switched off for the
    // insert and switched back on only when it was on before.
    const int was = e.FeatureFlag(text::Feature::IntelligentCutPaste, text::FlagAction::Off);
    const text::Scrap ins = text::Scrap::FromPlainText(TextEditor::ReplaceText());
    const int32_t start = e.GetSelection().start;
    e.Insert(ins.text);
    // The selection end uses the scrap's length, the replace text as the engine holds it, not the
    // raw std::string size.
    e.SetSelection(start, start + ins.length());
    if (was) e.FeatureFlag(text::Feature::IntelligentCutPaste, text::FlagAction::On);
}

}  // namespace

void TextEditor::Replace() {
    if (IsReadOnly()) {
        ui::Beep();
        return;
    }
    // Replace does not check CanReplace itself: it overwrites whatever is selected. The dialog
    // keeps the button enabled only while the selection is a match.
    replace_selection(Engine());
    AfterUserEdit();
}

int TextEditor::ReplaceAll() {
    if (IsReadOnly()) {
        ui::Beep();
        return 0;
    }
    text::TextEngine& e = Engine();
    int count = 0;
    if (!FindText().empty()) {
        // Recalculation is held off during the loop, and the replacements are bracketed by
        // BeginAction and EndAction under the replace_all action. The text is laid out and the
        // view refreshed once, after the last replacement.
        const int wasInhibited = e.FeatureFlag(text::Feature::InhibitRecalc, text::FlagAction::On);
        e.BeginAction();
        const int replaceLen = text::Scrap::FromPlainText(ReplaceText()).length();
        // The bound and the text are read afresh on each pass, since every replacement changes
        // them. After a replacement, p skips the inserted text, so that text is never searched
        // again. Example: find a, replace aa, in aXa: p = 0 matches, giving aaXa and p = 2; p = 3
        // matches, giving aaXaa and p = 5; two replacements.
        for (int p = 0; p < e.GetTextLength();) {
            const int n = match(e.GetText(), p);
            if (n < 0) {
                ++p;
                continue;
            }
            e.SetSelection(p, p + n);
            replace_selection(e);
            ++count;
            p += replaceLen;
        }
        e.EndAction(editor_action::replace_all);
        if (!wasInhibited) e.FeatureFlag(text::Feature::InhibitRecalc, text::FlagAction::Off);
        e.CalText();
        UpdateScrollRange();
        ScrollSelectionIntoView(true);
        check_style();
        Refresh();
    }
    // The count is reported even when the find text is empty ("0 replacement(s) made."), while a
    // read-only pane only beeps and shows nothing.
    DialogBox::DoModal(find_layout::count_message,
                       std::to_string(count) + find_text::replacements_made);
    return count;
}

// ---- Brackets

int TextEditor::bscan(std::string_view text, int pos) {
    // Finds the partner of the bracket at pos, scanning forwards from an opener or backwards from
    // a closer. It gives -1 for any other byte, an unbalanced text, or nesting that is too deep.
    // expected is a stack of the brackets still awaited, innermost last.
    const auto len = static_cast<int>(text.size());
    if (pos < 0 || pos >= len) return -1;
    const auto start = static_cast<uint8_t>(text[static_cast<size_t>(pos)]);
    const bool forward = is_opener(start);
    if (!forward && !is_closer(start)) return -1;
    std::vector<uint8_t> expected{partner(start)};
    const int step = forward ? 1 : -1;
    for (int i = pos + step; i >= 0 && i < len; i += step) {
        const auto c = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
        // Every bracket byte counts, the braces of comments included. Example: in ([b]), scanning
        // from 0, [ pushes ], the ] pops it, and ) empties the stack, so the result is 4.
        if (c == expected.back()) {
            expected.pop_back();
            if (expected.empty()) return i;
            continue;
        }
        const bool sameKind = forward ? is_opener(c) : is_closer(c);
        const bool otherKind = forward ? is_closer(c) : is_opener(c);
        // Example: in ([)], scanning from 0, the ) arrives while ] is awaited, so the result is
        // -1.
        if (otherKind) return -1;  // a bracket that closes something else
        if (sameKind) {
            // The stack holds at most kBracketDepth entries, counting the outer pair's partner.
            if (expected.size() >= kBracketDepth) return -1;
            expected.push_back(partner(c));
        }
    }
    return -1;
}

bool TextEditor::balance() {
    const std::string& text = GetText();
    const Selection sel = GetSelect();
    const int selEnd = sel.start + sel.length;
    // Walks left from just before the selection, looking for the nearest opener whose pair reaches
    // the selection's end. Example: in f(a[b]c) with b selected (start 4, end 5), the [ at 3
    // closes at 5, so 3 through 5 is selected. Choosing again, the ( at 1 closes at 7 ≥ 6, so 1
    // through 7 is selected.
    for (int p = sel.start - 1; p >= 0; --p) {
        const auto c = static_cast<uint8_t>(text[static_cast<size_t>(p)]);
        if (is_closer(c)) {
            // A complete pair before the selection: step over it.
            const int q = bscan(text, p);
            if (q < 0) return false;
            // p becomes the opener's index, and the loop's --p moves on before it, so the whole
            // pair is skipped.
            p = q;
        } else if (is_opener(c)) {
            const int q = bscan(text, p);
            if (q < 0) return false;
            // An opener whose pair ends before the selection's end does not enclose the selection,
            // so the walk goes on to the left.
            if (q >= selEnd) {
                SetSelect(p, q - p + 1);
                return true;
            }
        }
    }
    // Also reached when the walk finds no enclosing pair; in every false case the selection is
    // left unchanged.
    return false;
}

// ---- The dialogs

void FindReplace::RegisterLayouts() {
    // Registration happens once, however often this is called; Open calls it every time.
    static bool done = false;
    if (done) return;
    done = true;
    auto builder = [](bool withReplace) {
        return [withReplace](ui::Commander* super) -> ui::WindowPane* {
            // The layout's window is made only for a TextEditor. Any other commander gets null,
            // and Open then returns null.
            auto* owner = dynamic_cast<TextEditor*>(super);
            if (owner == nullptr) return nullptr;
            const FindFrames& f = dialog_frames(withReplace);
            return new FindReplace(*owner, place_near(*owner, f.width, f.height), withReplace);
        };
    };
    ui::RegisterWindowLayout(find_layout::find, builder(false));
    ui::RegisterWindowLayout(find_layout::replace, builder(true));
    // The window's find-and-replace layout makes the same dialog as the replace layout.
    ui::RegisterWindowLayout(find_layout::find_replace, builder(true));
    register_alert_layout(find_layout::count_message, {{"OK", msg::OK, true}});
}

FindReplace* FindReplace::Open(int16_t layout, TextEditor& owner) {
    RegisterLayouts();
    // The pane is passed as the super commander, which the builder above casts back to a
    // TextEditor.
    auto* d = dynamic_cast<FindReplace*>(ui::MakeWindowFromLayout(layout, &owner));
    if (d != nullptr) d->Select();
    return d;
}

FindReplace::FindReplace(TextEditor& owner, const ui::Rect& bounds, bool withReplace)
    : DialogBox(&owner, bounds, ui::wattr::CloseBox), owner_(&owner), withReplace_(withReplace) {
    SetDescriptor(withReplace ? find_text::replace_title : find_text::find_title);
    const FindFrames& f = dialog_frames(withReplace);
    new ui::StaticText(this, 0, f.find_label, "Find:");
    // The fields open with the shared texts, and the check boxes with the shared options, so a new
    // dialog shows the last search.
    find_ =
        new ui::EditField(this, this, kFindField, f.find, TextEditor::FindText(), kFindField, 255);
    SetLatentSub(find_);
    if (withReplace) {
        new ui::StaticText(this, 0, f.replace_label, "Replace with:");
        replace_ = new ui::EditField(this, this, kReplaceField, f.replace,
                                     TextEditor::ReplaceText(), kReplaceField, 255);
    }
    entireWord_ = new ui::CheckBox(this, kEntireWord, f.entire_word, "Entire word", kEntireWord,
                                   TextEditor::EntireWord() ? 1 : 0);
    wrapAround_ = new ui::CheckBox(this, kWrapAround, f.wrap_around, "Wrap around", kWrapAround,
                                   TextEditor::WrapAround() ? 1 : 0);
    auto button = [&](ui::PaneIDT id, const char* title, const ui::Rect& frame) {
        return new ui::PushButton(this, id, frame, title, id);
    };
    findButton_ = button(kFindButton, "Find", f.find_button);
    if (withReplace) {
        replaceAndFind_ = button(kReplaceAndFind, "Replace and Find", f.replace_and_find);
        replaceButton_ = button(kReplaceButton, "Replace", f.replace_button);
        replaceAll_ = button(kReplaceAll, "Replace All", f.replace_all);
    }
    // The Close button's pointer is not kept; it is reached only through its id, including as the
    // cancel button.
    button(kClose, "Close", f.close);
    SetDefaultButton(kFindButton);
    SetCancelButton(kClose);
}

FindReplace::~FindReplace() {
    // owner_ is null when the pane went first through OwnerGone, so a pane that is gone is never
    // called.
    if (owner_ != nullptr) owner_->DialogGone(this);
}

void FindReplace::OwnerGone() {
    // Cleared before closing, so the destructor does not report back to the pane.
    owner_ = nullptr;
    if (!IsClosing()) DoClose();
}

void FindReplace::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    // Listeners are added only after the panes exist; the loop skips the replace field, which is
    // null in the find dialog.
    for (ui::EditField* f : {find_, replace_})
        if (f != nullptr) f->AddListener(this);
    entireWord_->AddListener(this);
    wrapAround_->AddListener(this);
    find_->SelectAll();
    // Runs the find field's handling once, so that the buttons' enabled state matches the find
    // text carried over from the last dialog.
    HandleMessage(kFindField, nullptr);
}

void FindReplace::enable_replace() {
    if (!withReplace_) return;
    const bool can = owner_ != nullptr && owner_->CanReplace();
    set_enabled(replaceButton_, can);
    set_enabled(replaceAndFind_, can);
}

bool FindReplace::HandleMessage(int32_t message, void*) {
    // A true result closes the dialog. Once the pane is gone, only Close returns true and every
    // other message is ignored.
    if (owner_ == nullptr) return message == kClose;
    switch (message) {
    case kFindField:
        // Copied on every change of the field, so the shared text, and with it every pane's
        // search, follows the typing.
        TextEditor::FindText() = find_->GetDescriptor();
        set_enabled(findButton_, !TextEditor::FindText().empty());
        set_enabled(replaceAll_, !TextEditor::FindText().empty());
        enable_replace();
        return false;
    case kFindButton: {
        const bool found = owner_->FindNext();
        // The find dialog has done its work once something is found.
        if (found && !withReplace_) return true;
        enable_replace();
        return false;
    }
    case kReplaceField:
        // The replace text does not change whether the selection matches, so the buttons are left
        // as they are.
        if (replace_ != nullptr) TextEditor::ReplaceText() = replace_->GetDescriptor();
        return false;
    case kReplaceButton:
        if (!withReplace_) return false;
        owner_->Replace();
        enable_replace();
        return false;
    case kEntireWord:
        TextEditor::EntireWord() = entireWord_->GetValue() != 0;
        enable_replace();
        return false;
    // Wrap around only widens the search in FindNext and does not affect CanReplace, so the
    // buttons need no update.
    case kWrapAround: TextEditor::WrapAround() = wrapAround_->GetValue() != 0; return false;
    case kReplaceAndFind:
        if (!withReplace_) return false;
        owner_->Replace();
        // The result of FindNext is ignored here; the dialog stays open either way.
        owner_->FindNext();
        enable_replace();
        return false;
    case kReplaceAll:
        if (!withReplace_) return false;
        owner_->ReplaceAll();
        enable_replace();
        return false;
    case kClose: return true;
    default: return false;  // OK, Cancel and the rest leave the dialog open
    }
}

}  // namespace tolvane
