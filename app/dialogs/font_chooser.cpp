/*
 * Builds a font popup, a size popup and a TextWell sample inside one view, and keeps the sample's
 * style in step with the popups. A popup choice reaches ListenToMessage, which sets the sample's
 * font or size, rewrites its text as family and size, and rebroadcasts the chooser's pane id;
 * set_style goes the other way, picking matching items and handing the whole style to the sample.
 * The three pane pointers are looked up by id in FinishCreateSelf, stay null until then, and are
 * checked before each use.
 */
#include "app/dialogs/font_chooser.h"

#include <algorithm>
#include <charconv>

#include "platform/gfx/fonts.h"

namespace tolvane {

namespace {

// The families that stored texts name and the drawing layer maps onto installed fonts.
constexpr const char* named_families[] = {"Courier", "Geneva", "Helvetica", "Monaco", "Times"};

std::string family_name(int16_t font) {
    std::string n = font_catalog().family_name(font);
    // A family the catalogue has no name for falls back to the drawing layer's name for that
    // number.
    return n.empty() ? gfx::FontName(font) : n;
}

bool less_ignoring_case(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) {
            // Only ASCII letters fold, so the sort ignores case for plain names only.
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) < lower(y);
    });
}

}  // namespace

// ---- TextWell

TextWell::TextWell(ui::View* super, ui::PaneIDT id, const ui::Rect& frame)
    : ui::Pane(super, id, frame) {
    drawsSelf_ = true;
}

void TextWell::SetDescriptor(std::string_view text) {
    text_ = text;
    Refresh();
}

void TextWell::SetStyle(const TextStyle& s) {
    style_ = s;
    Refresh();
}

void TextWell::SetFont(int16_t font) {
    style_.font = font;
    Refresh();
}

void TextWell::SetSize(int16_t size) {
    style_.size = size;
    Refresh();
}

void TextWell::DrawSelf(gfx::Port& port) {
    const ui::Rect r = GetLocalFrame();
    port.RGBBackColor(gfx::kWhite);
    port.EraseRect(r);
    port.RGBForeColor(gfx::RGBColor{0xAAAA, 0xAAAA, 0xAAAA});
    port.FrameRect(r);
    gfx::TextState t;
    t.font = style_.font;
    t.face = style_.face;
    // A size of 0 or less is drawn at 1 point.
    t.size = std::max<int16_t>(1, style_.size);
    t.mode = IsActive() && IsEnabled() ? gfx::mode::srcOr : gfx::mode::grayishTextOr;
    port.SetTextState(t);
    port.RGBForeColor(gfx::kBlack);
    port.ClipRect(r.inset(1, 1));
    const gfx::FontInfo fi = port.GetFontInfo();
    // Centred by string width across and on the baseline down: with top 36, bottom 66, ascent 10
    // and descent 2 the baseline is (102 + 8) / 2 = 55.
    port.MoveTo((r.left + r.right - port.StringWidth(text_)) / 2,
                (r.top + r.bottom + fi.ascent - fi.descent) / 2);
    port.DrawString(text_);
}

// ---- FontChooser

const std::vector<int16_t>& FontChooser::sizes() {
    static const std::vector<int16_t> s = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36};
    return s;
}

std::vector<std::string> FontChooser::families() {
    // The stored families come first, then the installed ones; each name is mapped through the
    // catalogue to its canonical spelling, unknown names are dropped, and a family reached twice,
    // say under two spellings, is listed once.
    std::vector<std::string> names(std::begin(named_families), std::end(named_families));
    for (std::string& n : gfx::InstalledFontNames()) names.push_back(std::move(n));
    std::vector<std::string> out;
    for (const std::string& n : names) {
        const int family = font_catalog().family_by_name(n);
        if (family < 0) continue;
        const std::string canonical = font_catalog().family_name(family);
        if (std::find(out.begin(), out.end(), canonical) == out.end()) out.push_back(canonical);
    }
    std::sort(out.begin(), out.end(), less_ignoring_case);
    return out;
}

bool FontChooser::same_family(int16_t a, int16_t b) {
    // Equal numbers match at once; otherwise the families' names are compared, so two numbers for
    // one family count as the same.
    return a == b || font_name_equal(family_name(a), family_name(b));
}

FontChooser::FontChooser(ui::View* super, ui::PaneIDT id, const ui::Rect& frame)
    : ui::View(super, id, frame) {
    const int32_t w = frame.width();
    const int32_t sizeW = 76, gap = 8;
    // The font popup takes the width left of the 76-pixel size popup and an 8-pixel gap; both
    // popups are 28 high.
    auto* font = new ui::PopupMenu(this, popup_font, ui::Rect::FromSize(0, 0, w - sizeW - gap, 28),
                                   popup_font);
    for (const std::string& n : families()) font->AppendItem(n);
    auto* size = new ui::PopupMenu(this, popup_size, ui::Rect::FromSize(w - sizeW, 0, sizeW, 28),
                                   popup_size);
    for (int16_t s : sizes()) size->AppendItem(std::to_string(s));
    // The sample starts 36 below the top and is at least 30 high, even in a shorter frame.
    new TextWell(this, well_sample, ui::Rect{36, 0, std::max(36 + 30, frame.height()), w});
}

void FontChooser::FinishCreateSelf() {
    font_ = FindPane<ui::PopupMenu>(popup_font);
    size_ = FindPane<ui::PopupMenu>(popup_size);
    sample_ = FindPane<TextWell>(well_sample);
    if (font_ != nullptr) font_->AddListener(this);
    if (size_ != nullptr) size_->AddListener(this);
}

int16_t FontChooser::get_font(int32_t item) const {
    if (font_ == nullptr || item < 1 || item > font_->CountItems()) return 0;
    const int family = font_catalog().family_by_name(font_->GetItemText(item));
    // A name the catalogue no longer knows gives family 0.
    return static_cast<int16_t>(std::max(0, family));
}

int16_t FontChooser::get_size(int32_t item) const {
    if (size_ == nullptr || item < 1 || item > size_->CountItems()) return 0;
    const std::string t = size_->GetItemText(item);
    int v = 0;
    // Item texts are the numbers appended in the constructor; text that does not parse leaves 0.
    std::from_chars(t.data(), t.data() + t.size(), v);
    return static_cast<int16_t>(v);
}

void FontChooser::ListenToMessage(ui::MessageT message, void* param) {
    if (sample_ == nullptr || param == nullptr) return;
    const int32_t item = *static_cast<int32_t*>(param);
    if (message == popup_font && item >= 1)
        sample_->SetFont(get_font(item));
    else if (message == popup_size && item >= 1)
        sample_->SetSize(get_size(item));
    else
        return;
    // Reached only for a font or size choice of item 1 or more; other messages return above
    // without rebroadcasting.
    update_sample();
}

TextStyle FontChooser::get_style() const {
    return sample_ != nullptr ? sample_->GetStyle() : TextStyle{};
}

void FontChooser::set_style(const TextStyle& s) {
    // Listening stays paused until return, so the sample changes only through SetStyle below,
    // which also carries the face and colour that the popups cannot.
    ui::ListeningPaused pause(*this);
    if (font_ != nullptr)
        for (int32_t i = 1; i <= font_->CountItems(); ++i)
            if (same_family(get_font(i), s.font)) {
                font_->SetValue(i);
                break;
            }
    if (size_ != nullptr)
        for (int32_t i = 1; i <= size_->CountItems(); ++i)
            if (get_size(i) == s.size) {
                size_->SetValue(i);
                break;
            }
    if (sample_ != nullptr) sample_->SetStyle(s);
    update_sample();
}

void FontChooser::update_sample() {
    if (sample_ == nullptr) return;
    const TextStyle& s = sample_->GetStyle();
    // The sample names its own style, for example "Geneva 12", before listeners are told.
    sample_->SetDescriptor(family_name(s.font) + " " + std::to_string(s.size));
    BroadcastMessage(GetPaneID(), this);
}

}  // namespace tolvane
