/*
 * Wraps a text engine as an editable, scrollable pane that also prints itself. Load and Save
 * convert between the engine's text, style runs and embedded objects and a TWStorage, passing
 * initial concentrations to and from a lazily made reaction generator. Style edits and clicks
 * refresh a cached continuous style, and StyleChanged is broadcast only when it changes.
 * Re-measuring reaction objects is deferred: recalc_obj_sizes sets layoutPending_ and stops
 * recalculation, and the next SpendTime or DrawSelf calls finish_relayout. countPages builds a
 * scaled second engine and its page tops, printPage draws one band of it, and printCleanup
 * discards both.
 */
#include "app/text/text_editor.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/commands.h"
#include "app/dialogs/errors.h"
#include "app/text/find_replace.h"
#include "app/dialogs/folders.h"
#include "results/numfmt.h"
#include "app/printing/printout.h"
#include "app/text/text_objects.h"
#include "engine/chemrxn.h"
#include "engine/cstring.h"
#include "platform/files/appledouble.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"

namespace tolvane {

namespace {

// The editing engine's feature set; the constructor adds SingleStyle to it when asked for
// single-styled text.
constexpr uint32_t kEditorFeatures =
    text::FeatureBit(text::Feature::OutlineHilite) | text::FeatureBit(text::Feature::Undo) |
    text::FeatureBit(text::Feature::IntelligentCutPaste) |
    text::FeatureBit(text::Feature::DragAndDrop) | text::FeatureBit(text::Feature::UseTempMem);

// GetStyle masks the engine's face with these bits, so other face bits are neither reported nor a
// cause for a StyleChanged broadcast.
constexpr uint8_t kFaceBits = gfx::face::bold | gfx::face::italic | gfx::face::underline;

text::Style to_engine(const TextStyle& s) {
    return text::Style{s.font, s.face, s.size,
                       gfx::RGBColor{s.color.red, s.color.green, s.color.blue}};
}

TextStyle from_engine(const text::Style& s) {
    TextStyle t;
    t.font = s.font;
    t.face = s.face;
    t.size = s.size;
    t.color = RGBColor{s.color.red, s.color.green, s.color.blue};
    return t;
}

// Each name starts with a space because FindCommandStatus appends it to "Undo" or "Redo", e.g.
// "Undo" + " Cut" gives "Undo Cut"; an unlisted kind leaves just "Undo" or "Redo".
const char* action_name(text::ActionKind k) {
    switch (k) {
    case text::action::typing: return " Typing";
    case text::action::cut: return " Cut";
    case text::action::paste: return " Paste";
    case text::action::clear: return " Clear";
    case text::action::drag: return " Drag";
    case text::action::style_change: return " Style Change";
    case editor_action::insert_picture: return " Insert Picture";
    default: return "";
    }
}

// The pane's reaction generator seen through the interface the storage speaks (only the initial
// concentrations are exchanged here).
class GenView : public RxnGenerator {
public:
    // Forwards every call to the referenced generator and owns nothing, so the generator must
    // outlive the view; Save uses one only for the call to insertInitConcs.
    explicit GenView(chemrxn::gen& g) : g_(g) {}
    void add(const chemrxn::rxn& r) override { g_.add(r); }
    bool exists(int n) const override { return g_.exists(n); }
    const chemrxn::rxn& find(int n) const override { return g_.find(n); }
    int unique() const override { return g_.unique(); }
    std::vector<std::string> list_subs() const override { return g_.list_subs(); }
    float get_init(const std::string& name) const override { return g_.get_init(name); }
    void set_init(const std::string& name, float value) override { g_.set_init(name, value); }
    std::string generate(int n) const override { return g_.generate(n); }

private:
    chemrxn::gen& g_;
};

// The printing copy: laid out at once, never drawn on the screen.
constexpr uint32_t kPrintFeatures = text::FeatureBit(text::Feature::InhibitRecalc) |
                                    text::FeatureBit(text::Feature::UseTempMem) |
                                    text::FeatureBit(text::Feature::InhibitRedraw);

const std::string insert_picture_title = "Insert Picture";
// What the open dialog offers: our picture files and the images that become pictures.
const std::vector<std::string> picture_filters = {"Pictures (*.pict *.png *.jpg *.jpeg)",
                                                  "All files (*)"};

// Together with Home and End, these are the cursor keys that HandleKeyPress keeps in the text even
// with Command or Control held.
bool is_arrow(uint8_t code) {
    return code == ui::key::Left || code == ui::key::Right || code == ui::key::Up ||
           code == ui::key::Down;
}

}  // namespace

TextEditor::TextEditor(ui::View* super, ui::Commander* superCommander, ui::PaneIDT id,
                       const ui::Rect& frame, bool singleStyle)
    : text::TextPane(
          super, superCommander, id, frame,
          kEditorFeatures | (singleStyle ? text::FeatureBit(text::Feature::SingleStyle) : 0u)) {
    // Installs the picture and reaction handlers for this pane's engine, whose reaction measure
    // and release handlers keep the generator in step with the text.
    text_objects::install(*this);
    FindReplace::RegisterLayouts();
}

TextEditor::~TextEditor() {
    // The print copy is dropped first, along with its handlers that point back at this pane.
    printCleanup();
    // The find dialogs of this pane go with it.
    for (FindReplace* d : std::vector<FindReplace*>(dialogs_)) d->OwnerGone();
    dialogs_.clear();
}

// Removes every entry equal to d; a pointer that is not listed changes nothing.
void TextEditor::DialogGone(FindReplace* d) { std::erase(dialogs_, d); }

chemrxn::gen& TextEditor::get_gen() {
    if (!gen_) {
        gen_.reset(chemrxn::generator::create());
        // The generator is published under 'chem' user info; countPages gives the print copy the
        // same pointer under the same key.
        Engine().SetUserInfo(text::FourCC("chem"), static_cast<chemrxn::gen*>(gen_.get()));
    }
    return *gen_;
}

// ---- Text and storage

void TextEditor::Load(const TWStorage& s) {
    text::TextEngine& e = Engine();
    // Saved before the text is replaced and restored after it.
    const text::Range sel = e.GetSelection();
    // Layout is suspended while the text comes in; recalc_obj_sizes below re-enables it later
    // through finish_relayout.
    e.FeatureFlag(text::Feature::InhibitRecalc, text::FlagAction::On);

    text::Scrap sc;
    sc.text = s.getText();
    // A stray object mark in a stored text stands for nothing: it shows as a blank.
    std::replace(sc.text.begin(), sc.text.end(), text::kObjectMark, ' ');
    if (!s.runs().empty()) {
        TWStorage::StyleRunEnum runs(s);
        TextStyle st;
        long long start = 0;
        // nextStyleRun gives each run's length (negative at the end) and start accumulates them; a
        // run starting at or past the text's end is dropped, e.g. runs of 5 and 3 on a 6-character
        // text give runs at 0 and 5, and a third run would start at 8 and is skipped.
        for (int n; (n = runs.nextStyleRun(st)) >= 0 && start < sc.length(); start += n)
            sc.runs.push_back(text::Scrap::Run{static_cast<int32_t>(start), to_engine(st)});
    } else {
        // A text without runs takes the style the pane has now.
        uint16_t mode = text::style_mode::all;
        text::Style st;
        e.ContinuousStyle(mode, st);
        sc.runs.push_back(text::Scrap::Run{0, st});
    }
    // Objects sit on their placeholder characters; positions and records are checked as a stored
    // document's are.
    for (TWStorage::Enum objs(s); objs.hasObject();) {
        int pos = 0;
        RCPtr<TWStorage::Object> obj = objs.nextObject(pos);
        // An object outside the text is skipped, and one whose record is not acceptable is skipped
        // too, leaving a blank at its position.
        if (pos < 0 || pos >= sc.length()) continue;
        text::Scrap::Object o{pos, obj->getType(), obj->getHandle(), gfx::Point{}};
        if (!text_objects::acceptable(o.type, o.data)) continue;
        sc.text[static_cast<size_t>(pos)] = text::kObjectMark;
        sc.objects.push_back(std::move(o));
    }
    // The reactions of the old text leave the generator, those of the new one join it.
    e.SetText(sc);
    // Done after SetText, once the new objects' reactions have joined the generator; names that
    // match no listed substance under cstring::equal are ignored.
    if (gen_ && !s.initConcs().empty()) {
        const std::vector<std::string> subs = gen_->list_subs();
        for (const TWStorage::InitConc& c : s.initConcs())
            if (std::any_of(subs.begin(), subs.end(),
                            [&](const std::string& x) { return cstring::equal(x, c.name); }))
                gen_->set_init(c.name, c.value);
    }
    e.SetSelection(sel.start, sel.end);
    // Loading is not undoable.
    e.ClearUndo();
    // Objects are re-measured at idle time; this also ends the InhibitRecalc set above.
    recalc_obj_sizes();
    UpdateScrollRange();
    check_style();
}

void TextEditor::Save(TWStorage& s) const {
    const text::TextEngine& e = EngineRef();
    // The storage is cleared first, so it ends up holding this text's contents only.
    s.clear();
    std::string t = e.GetText();
    std::replace(t.begin(), t.end(), text::kObjectMark, ' ');
    s.setText(t);
    if (!e.IsOn(text::Feature::SingleStyle)) {
        // Each run's end is the next start, and its length is end minus start, e.g. runs [0,4) and
        // [4,10) add 4 and then 6.
        for (int32_t at = 0; at < e.GetTextLength();) {
            const text::TextEngine::RunInfo r = e.GetRunInfo(at);
            s.addStyleRun(from_engine(r.style), r.range.end - at);
            at = r.range.end;
        }
    }
    // FindNextObject is used on the non-const engine, so the const method casts away constness.
    text::TextEngine& me = const_cast<TextEditor*>(this)->Engine();
    // Searching starts before the first character; each found object's position is written back
    // into at, which serves both as its stored position and as the next search start.
    for (int32_t at = -1;;) {
        text::EmbeddedObject* o = me.FindNextObject(at, &at);
        if (o == nullptr) break;
        s.addObject(at, o->type(), o->data());
    }
    if (gen_) {
        GenView g(*gen_);
        s.insertInitConcs(g);
    }
    s.fixText();
}

void TextEditor::SetText(std::string_view bytes, const text::Scrap* styles) {
    text::TextEngine& e = Engine();
    const text::Range sel = e.GetSelection();
    // Only the runs are taken from styles; objects in it are not carried over, and unlike Load
    // undo is kept.
    text::Scrap sc = text::Scrap::FromPlainText(bytes);
    if (styles != nullptr) sc.runs = styles->runs;
    e.SetText(sc);
    e.SetSelection(sel.start, sel.end);
    UpdateScrollRange();
    check_style();
}

// ---- Styles

bool TextEditor::GetStyle(TextStyle& s) {
    // Asks for font, size and face; after the call a bit still set means that attribute is the
    // same over the whole selection.
    uint16_t mode = text::style_mode::font | text::style_mode::size | text::style_mode::face;
    text::Style st;
    Engine().ContinuousStyle(mode, st);
    s.font = (mode & text::style_mode::font) ? st.font : -1;
    s.size = (mode & text::style_mode::size) ? st.size : -1;
    s.face = (mode & text::style_mode::face) ? static_cast<uint8_t>(st.face & kFaceBits) : 0;
    s.color = RGBColor{st.color.red, st.color.green, st.color.blue};
    // The colour is taken whether it is continuous or not.
    return (mode & text::style_mode::font) != 0;
}

void TextEditor::SetStyle(const TextStyle& s) {
    // The objects' font and size change below, so their re-measuring is scheduled; no read-only
    // check is made here.
    recalc_obj_sizes();
    Engine().SetStyle(text::style_mode::font | text::style_mode::face | text::style_mode::size |
                          text::style_mode::replace_face,
                      to_engine(s));
    // Reaction objects are measured and drawn with these, not with the text's own runs.
    objFont_ = s.font;
    objSize_ = s.size;
    AfterUserEdit();
}

void TextEditor::SetFont(int family) {
    if (IsReadOnly()) return;
    text::Style st;
    st.font = static_cast<int16_t>(family);
    Engine().SetStyle(text::style_mode::font, st);
    AfterUserEdit();
}

void TextEditor::SetSize(int size) {
    // Sizes of zero or less are ignored and larger ones are capped to fit int16_t, e.g. 40000
    // becomes 32767.
    if (IsReadOnly() || size <= 0) return;
    text::Style st;
    st.size = static_cast<int16_t>(std::min(size, 32767));
    Engine().SetStyle(text::style_mode::size, st);
    AfterUserEdit();
}

void TextEditor::ToggleFace(uint8_t faceBits) {
    if (IsReadOnly()) return;
    text::Style st;
    st.face = faceBits;
    // toggle_face flips the given bits instead of replacing the face as SetStyle does.
    Engine().SetStyle(text::style_mode::face | text::style_mode::toggle_face, st);
    AfterUserEdit();
}

void TextEditor::check_style() {
    TextStyle s;
    GetStyle(s);
    // Broadcasts only on a change, so moving the caret within same-styled text sends nothing.
    if (s.font == font_ && s.size == size_ && s.face == face_) return;
    font_ = s.font;
    size_ = s.size;
    face_ = s.face;
    BroadcastMessage(editor_msg::StyleChanged, nullptr);
}

// ---- State

void TextEditor::SetReadOnly(bool on) {
    Engine().FeatureFlag(text::Feature::ReadOnly,
                         on ? text::FlagAction::On : text::FlagAction::Off);
}

bool TextEditor::IsReadOnly() const { return EngineRef().IsOn(text::Feature::ReadOnly); }

void TextEditor::SetSelect(int start, int length) {
    text::TextEngine& e = Engine();
    // A negative length counts as 0, and the end is computed in long long so start plus length
    // cannot overflow before it is capped at kTextEnd; e.g. start 10 with length -3 gives an empty
    // selection at 10.
    if (start < 0) start = e.GetSelection().start;
    const long long end = static_cast<long long>(start) + std::max(0, length);
    e.SetSelection(start, static_cast<int32_t>(std::min<long long>(end, text::kTextEnd)));
    UpdateScrollRange();
    ScrollSelectionIntoView(true);
    check_style();
}

TextEditor::Selection TextEditor::GetSelect() const {
    const text::Range r = EngineRef().GetSelection();
    return Selection{r.start, r.length()};
}

// Any nonzero modification count counts as modified.
bool TextEditor::IsModified() const { return EngineRef().GetModCount() != 0; }
void TextEditor::ResetModified() { Engine().ResetModCount(); }

// ---- Deferred re-layout of reaction objects

void TextEditor::recalc_obj_sizes() {
    // Repeated calls before the next idle time coalesce into one re-layout.
    layoutPending_ = true;
    Engine().FeatureFlag(text::Feature::InhibitRecalc, text::FlagAction::On);
    StartIdling();
}

void TextEditor::finish_relayout() {
    layoutPending_ = false;
    text::TextEngine& e = Engine();
    // Objects are measured before recalculation is re-enabled and CalText runs, so the lines are
    // laid out with the new sizes.
    e.RemeasureObjects();
    e.FeatureFlag(text::Feature::InhibitRecalc, text::FlagAction::Off);
    e.CalText();
    UpdateScrollRange();
    Refresh();
}

void TextEditor::SpendTime() {
    // The caret blinks only in an active, on-duty pane whose engine is active.
    const bool blinking = IsActive() && IsOnDuty() && Engine().IsActive();
    if (blinking) Engine().Idle(ui::TickCount());
    if (layoutPending_) finish_relayout();
    // Idling continues while the caret blinks; otherwise it stops once the pending re-layout is
    // done.
    if (!blinking) StopIdling();
}

void TextEditor::DeactivateSelf() {
    text::TextPane::DeactivateSelf();
    // Idling is restarted after the base class's deactivation while a re-layout is pending, so
    // SpendTime still gets to run finish_relayout.
    if (layoutPending_) StartIdling();
}

void TextEditor::DontBeTarget() {
    text::TextPane::DontBeTarget();
    if (layoutPending_) StartIdling();
}

void TextEditor::DrawSelf(gfx::Port& port) {
    // Never drawn with stale object sizes: a pending re-layout is done first.
    if (layoutPending_) finish_relayout();
    text::TextPane::DrawSelf(port);
}

// ---- Pictures

void TextEditor::insert_picture() {
    if (IsReadOnly()) return;
    std::optional<std::string> file =
        ui::FileDialogs::Get().AskOpenFiltered(insert_picture_title, picture_filters);
    // A cancelled dialog yields no file and nothing happens.
    if (file) InsertPictureFile(*file);
}

bool TextEditor::InsertPictureFile(const std::filesystem::path& file) {
    text::TextEngine& e = Engine();
    try {
        ui::BusyCursor busy;
        std::optional<std::string> bytes = files::read_file(file);
        // An unreadable file joins the other failures on the single error path below.
        if (!bytes) throw std::runtime_error("the file cannot be read");
        std::string data = text_objects::picture_data_from_file(*bytes);
        // The insertion is bracketed as one undoable action named by
        // editor_action::insert_picture; the inner catch ends the action before rethrowing, so
        // BeginAction and EndAction stay paired.
        e.BeginAction();
        try {
            e.InsertObject(text_objects::kPicture, std::move(data));
        } catch (...) {
            e.EndAction(editor_action::insert_picture);
            throw;
        }
        e.EndAction(editor_action::insert_picture);
    } catch (const std::exception& x) {
        error_msg("Can't insert picture \xD2" + display_name(file) + "\xD3", x);
        return false;
    }
    // Reached only on success.
    AfterUserEdit();
    return true;
}

// ---- Printing

int TextEditor::countPages(const gfx::Rect& area, float scale) const {
    auto* self = const_cast<TextEditor*>(this);
    // A const method that still replaces the cached copy; any previous copy and page tops are
    // dropped first.
    self->printCleanup();
    // NaN fails the positive test, and infinities fail isfinite; both give 0 pages.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return 0;
    try {
        auto copy = std::make_unique<text::TextEngine>(area, area, kPrintFeatures);
        // The object handlers read this 'scal' value to size pictures and reactions in the copy.
        copy->SetUserInfo(text::FourCC("scal"), scale);
        copy->SetRefCon(self);
        if (gen_) copy->SetUserInfo(text::FourCC("chem"), static_cast<chemrxn::gen*>(gen_.get()));
        text_objects::install_print(*self, *copy);
        // The copy's objects are measured at the scale as they come in; the text sizes are scaled here.
        text::Scrap sc = EngineRef().CopyRange(0, text::kTextEnd);
        for (text::Scrap::Run& r : sc.runs)
            r.style.size = std::max<int16_t>(1, fx2s(r.style.size * double(scale)));
        // Zeroed sizes make the copy measure each object again at its own scale.
        for (text::Scrap::Object& o : sc.objects) o.size = gfx::Point{};
        copy->SetText(sc);
        copy->SetSelection(0, 0);
        copy->CalText();
        // Lines past the last counted one (the empty line after a final return) print nothing.
        const int32_t lines = std::max(1, copy->CountLines());
        pageTops_ = page_tops(area.top, area.bottom, [&](int32_t y) {
            // Heights past the last counted line map to that line.
            const int32_t line = std::min(copy->LineAtHeight(y - area.top), lines - 1);
            return LineSpan{area.top + copy->LineTop(line), copy->LineHeight(line)};
        });
        // The copy is kept only once its layout has succeeded.
        printCopy_ = std::move(copy);
    } catch (const std::exception&) {
        self->printCleanup();
        return 0;
    }
    // The tops end with one extra entry for the end of the text, so three entries mean two pages.
    return static_cast<int>(pageTops_.size()) - 1;
}

void TextEditor::printPage(gfx::Port& port, const gfx::Rect& area, float, int page) {
    // Both page and page + 1 must index pageTops_.
    if (!printCopy_ || page < 0 || static_cast<size_t>(page) + 1 >= pageTops_.size()) return;
    const int32_t top = pageTops_[static_cast<size_t>(page)];
    const int32_t next = pageTops_[static_cast<size_t>(page) + 1];
    text::TextEngine& e = *printCopy_;
    // The band of this page goes to the top of the page area, and nothing below it is shown.
    e.Scroll(0, (2 * area.top - top) - e.GetDestRect().top);
    e.SetViewRect(
        gfx::Rect{area.top, area.left, std::min(area.bottom, area.top + (next - top)), area.right});
    // Redraw is allowed only for this one Update and is inhibited again afterwards.
    e.FeatureFlag(text::Feature::InhibitRedraw, text::FlagAction::Off);
    e.Update(port);
    e.FeatureFlag(text::Feature::InhibitRedraw, text::FlagAction::On);
}

void TextEditor::printCleanup() {
    pageTops_.clear();
    printCopy_.reset();  // its handlers go with it
}

// ---- Keys, clicks and commands

void TextEditor::AfterUserEdit() {
    text::TextPane::AfterUserEdit();
    // After every user edit, the continuous style is read again.
    check_style();
}

void TextEditor::page(bool down) {
    // As the scroll bar's page parts: the top line comes to the bottom, or the last whole line to
    // the top. The caret stays where it is.
    GetScrollBar().SimulateHotSpotClick(down ? ui::ScrollBar::kPageDown : ui::ScrollBar::kPageUp);
}

bool TextEditor::HandleKeyPress(const ui::KeyPress& k) {
    // E.g. Ctrl+Left stays in the text, while Ctrl+S goes to the commander chain.
    const bool commandKey = (k.modifiers & (ui::mod::Command | ui::mod::Control)) != 0;
    const bool cursorKey =
        is_arrow(k.keyCode) || k.keyCode == ui::key::Home || k.keyCode == ui::key::End;
    if (commandKey && !cursorKey) return ui::Commander::HandleKeyPress(k);
    if (k.keyCode == ui::key::PageUp || k.keyCode == ui::key::PageDown) {
        page(k.keyCode == ui::key::PageDown);
        return true;
    }
    // AfterUserEdit runs only when Key returns true, but every key that gets this far counts as
    // handled.
    if (Engine().Key(k)) AfterUserEdit();
    return true;
}

void TextEditor::ClickSelf(const ui::MouseDown& m) {
    // Taken before the base click; clicks at or right of the scroll bar's left edge still update
    // the style but broadcast nothing.
    const bool inText = m.where.h < ScrollBarRect().left;
    text::TextPane::ClickSelf(m);
    check_style();
    if (!inText) return;
    // Clicks counted three or more broadcast nothing.
    if (m.clickCount == 2)
        BroadcastMessage(editor_msg::DoubleClick, nullptr);
    else if (m.clickCount == 1)
        BroadcastMessage(editor_msg::SingleClick, nullptr);
}

bool TextEditor::ObeyCommand(ui::CommandT command, void* param) {
    text::TextEngine& e = Engine();
    switch (command) {
    case cmd::Undo:
    case cmd::Cut:
    case cmd::Paste:
    case cmd::Clear: return text::TextPane::ObeyCommand(command, param);  // then AfterUserEdit
    case cmd::Copy:
    case cmd::SelectAll: return text::TextPane::ObeyCommand(command, param);
    case cmd::Balance:
        // With text, a failed bracket match beeps.
        if (e.GetTextLength() > 0 && !balance()) ui::Beep();
        return true;
    case cmd::Find:
        if (e.GetTextLength() > 0) open_find_dialog(find_layout::find);
        return true;
    case cmd::FindAgain:
        if (e.GetTextLength() > 0 && !FindText().empty()) FindNext();
        return true;
    case cmd::Replace:
        if (e.GetTextLength() > 0 && !IsReadOnly()) open_find_dialog(find_layout::replace);
        return true;
    case cmd::InsertPicture: insert_picture(); return true;
    default: return text::TextPane::ObeyCommand(command, param);
    }
}

void TextEditor::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    text::TextEngine& e = Engine();
    const bool hasText = e.GetTextLength() > 0;
    switch (command) {
    case cmd::Undo: {
        bool redo = false;
        // GetUndoInfo sets redo when the pending action would be redone, e.g. giving "Redo
        // Typing".
        const text::ActionKind k = e.GetUndoInfo(redo);
        status.enabled = k != text::action::none;
        status.name = std::string(redo ? "Redo" : "Undo") + action_name(k);
        return;
    }
    case cmd::Copy:
        // Copy is enabled only with a non-empty selection.
        status.enabled = !e.GetSelection().empty();
        status.name = "Copy";
        return;
    case cmd::Balance:
    // Balance and Find need text only; FindAgain also needs a find text, and Replace also needs a
    // writable pane.
    case cmd::Find: status.enabled = hasText; return;
    case cmd::FindAgain: status.enabled = hasText && !FindText().empty(); return;
    case cmd::Replace: status.enabled = hasText && !IsReadOnly(); return;
    case cmd::InsertPicture: status.enabled = !IsReadOnly(); return;
    default: text::TextPane::FindCommandStatus(command, status);
    }
}

void TextEditor::open_find_dialog(int16_t layout) {
    auto* d = FindReplace::Open(layout, *this);
    // Only dialogs that opened are tracked, so that the destructor can tell them the pane is gone.
    if (d != nullptr) dialogs_.push_back(d);
}

}  // namespace tolvane
