// The engine's storage and its changes: text, runs, objects, selection, styles, undo and redo.
// Every change of text goes through replace(), every change of style alone through apply_runs().
#include "platform/text/engine.h"

#include <algorithm>
#include <cassert>

#include "platform/text/text_internal.h"

namespace tolvane::text {

namespace {

// Handlers installed for all instances (key: type) and for one (key: instance, type).
struct HandlerTables {
    // global maps a type to handlers for every engine; own maps an (engine, type) pair and is
    // consulted first by handler().
    std::map<ObjectType, ObjectHandlers> global;
    std::map<std::pair<const TextEngine*, ObjectType>, ObjectHandlers> own;
};
// One table shared by every engine, created on first use.
HandlerTables& handler_tables() {
    static HandlerTables t;
    return t;
}

// A style with the attributes of `mode` taken from `with`; `setFace` and `clearFace` are the face
// bits a toggle sets and clears.
Style merge_style(Style old, uint16_t mode, const Style& with, uint8_t setFace, uint8_t clearFace) {
    // Each mode bit copies one attribute. For the face, replace_face takes with.face, toggle_face
    // applies the computed bits (old 011 with set 100 and clear 001 gives 110), and otherwise a
    // zero face clears every bit while a non-zero one adds its bits.
    if (mode & style_mode::font) old.font = with.font;
    if (mode & style_mode::size) old.size = with.size;
    if (mode & style_mode::color) old.color = with.color;
    if (mode & style_mode::face) {
        if (mode & style_mode::replace_face)
            old.face = with.face;
        else if (mode & style_mode::toggle_face)
            old.face = static_cast<uint8_t>((old.face | setFace) & ~clearFace);
        else if (with.face == 0)
            old.face = 0;
        else
            old.face |= with.face;
    }
    // A size of zero or less becomes 1.
    if (old.size <= 0) old.size = 1;
    return old;
}

}  // namespace

TextEngine::TextEngine(const Rect& dest, const Rect& view, uint32_t features)
    : features_(features), dest_(dest), view_(view) {
    // runs_ always holds at least one run starting at 0; normalize_runs keeps that true after
    // every change.
    runs_.push_back(Run{0, style_index(Style{})});
    layout_all();
}

TextEngine::~TextEngine() {
    // Objects go with the instance; their handlers hear it (disposing).
    std::vector<std::unique_ptr<EmbeddedObject>> gone = std::move(objects_);
    objects_.clear();
    for (auto& o : gone)
        if (auto* f = handler(o->type(), &ObjectHandlers::release)) (*f)(*o, true);
    auto& own = handler_tables().own;
    // Handlers installed for this engine leave with it, so a later engine at the same address does
    // not find them.
    for (auto it = own.begin(); it != own.end();)
        it = it->first.first == this ? own.erase(it) : std::next(it);
}

// Returns the previous state as 0 or 1; the side effects below run only when the state actually
// changes.
int TextEngine::FeatureFlag(Feature f, FlagAction a) {
    const bool was = IsOn(f);
    if (a == FlagAction::Query) return was ? 1 : 0;
    const bool on = a == FlagAction::On;
    if (on == was) return was ? 1 : 0;
    if (on)
        features_ |= FeatureBit(f);
    else
        features_ &= ~FeatureBit(f);
    switch (f) {
    case Feature::InhibitRecalc:
        // Lines are laid out again when next needed.
        if (!on) layoutDirty_ = true;
        break;
    case Feature::Undo:
        if (!on) ClearUndo();
        break;
    case Feature::InhibitRedraw:
        if (!on) invalidate(view_);
        break;
    case Feature::SingleStyle:
        if (on && runs_.size() > 1) {
            // Only the first run stays, so its style covers the whole text.
            runs_.resize(1);
            layoutDirty_ = true;
            invalidate(view_);
        }
        break;
    case Feature::ReadOnly: typingOpen_ = false; break;
    default: break;
    }
    return was ? 1 : 0;
}

// ---- Storage

int32_t TextEngine::style_index(const Style& s) {
    // Styles are interned: each distinct Style is stored once and runs hold its index; styles_
    // only grows.
    auto it = styleIndex_.find(s);
    if (it != styleIndex_.end()) return it->second;
    int32_t i = static_cast<int32_t>(styles_.size());
    styles_.push_back(s);
    styleIndex_.emplace(s, i);
    return i;
}

int32_t TextEngine::run_index(int32_t offset) const {
    // upper_bound finds the first run starting after offset, and the one before it holds offset.
    // With runs at 0, 5 and 9, offset 5 gives index 2 minus 1, run 1.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), offset,
                               [](int32_t o, const Run& r) { return o < r.start; });
    return std::max<int32_t>(0, static_cast<int32_t>(it - runs_.begin()) - 1);
}

const Style& TextEngine::style_at(int32_t offset) const {
    return styles_[static_cast<size_t>(runs_[static_cast<size_t>(run_index(offset))].style)];
}

Style TextEngine::insertion_style() const {
    // A pending typing style wins; otherwise the character before the selection's start gives the
    // style, so typing after a bold word goes on in bold.
    if (IsOn(Feature::SingleStyle)) return style_at(0);
    if (typingStyle_) return *typingStyle_;
    const int32_t a = GetSelection().start;
    return style_at(a > 0 ? a - 1 : 0);
}

uint8_t TextEngine::GetChar(int32_t offset) const {
    // Offsets outside the text give 0.
    if (offset < 0 || offset >= GetTextLength()) return 0;
    return static_cast<uint8_t>(text_[static_cast<size_t>(offset)]);
}

Scrap TextEngine::CopyRange(int32_t start, int32_t end) const {
    const int32_t len = GetTextLength();
    start = std::clamp(start, 0, len);
    end = std::clamp(end, 0, len);
    if (end < start) std::swap(start, end);
    Scrap s;
    s.text = text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // Run starts are made relative to start, the first clamped to 0; an empty range keeps one run
    // with the style at start so the scrap still carries a style.
    for (int32_t i = run_index(start); i < static_cast<int32_t>(runs_.size()); ++i) {
        const Run& r = runs_[static_cast<size_t>(i)];
        if (r.start >= end && !(start == end && i == run_index(start))) break;
        s.runs.push_back(
            Scrap::Run{std::max(0, r.start - start), styles_[static_cast<size_t>(r.style)]});
        if (start == end) break;
    }
    // Only objects inside [start, end) are copied, with offsets relative to start.
    for (const auto& o : objects_)
        if (o->offset_ >= start && o->offset_ < end)
            s.objects.push_back(Scrap::Object{o->offset_ - start, o->type_, o->data_, o->size_});
    return s;
}

// Example: runs 0:A, 3:B, 3:A, 7:A become 0:A. The second run at 3 replaces the first, and then it
// and 7:A match the style before them and merge.
void TextEngine::normalize_runs() {
    const int32_t len = GetTextLength();
    std::vector<Run> out;
    out.reserve(runs_.size());
    for (const Run& r : runs_) {
        if (!out.empty() && out.back().start == r.start) out.pop_back();
        if (!out.empty() && out.back().style == r.style) continue;
        out.push_back(r);
    }
    while (out.size() > 1 && out.back().start >= len) out.pop_back();
    if (out.empty())
        out.push_back(Run{0, runs_.empty() ? style_index(Style{}) : runs_.front().style});
    // The first run always starts at 0.
    out.front().start = 0;
    runs_ = std::move(out);
}

void TextEngine::set_runs_in(int32_t a, int32_t b, const std::vector<Scrap::Run>& ins,
                             int32_t delta) {
    // The text of [a, b) has just become b - a + delta characters: the runs before a stay, the new
    // runs follow, then the style that held at b goes on; later runs move by delta.
    const int32_t tailStyle = runs_[static_cast<size_t>(run_index(b))].style;
    std::vector<Run> out;
    out.reserve(runs_.size() + ins.size() + 1);
    for (const Run& r : runs_) {
        if (r.start >= a) break;
        out.push_back(r);
    }
    for (const Scrap::Run& r : ins) out.push_back(Run{a + r.start, style_index(r.style)});
    // Nothing after the change: the new runs have the last word (an emptied text keeps the style of
    // what was there).
    if (b < GetTextLength() - delta) out.push_back(Run{b + delta, tailStyle});
    for (const Run& r : runs_)
        if (r.start > b) out.push_back(Run{r.start + delta, r.style});
    runs_ = std::move(out);
    normalize_runs();
}

void TextEngine::shift_objects(int32_t from, int32_t delta) {
    for (auto& o : objects_)
        if (o->offset_ >= from) o->offset_ += delta;
}

void TextEngine::note_change() {
    // Each change gets a fresh number; undo puts older numbers back, so GetModCount can tell when
    // the text is back at its saved state.
    version_ = ++nextVersion_;
    ++changes_;
}

void TextEngine::replace(int32_t a, int32_t b, const Scrap& src, Action* rec, bool explicitSizes) {
    const int32_t len = GetTextLength();
    a = std::clamp(a, 0, len);
    b = std::clamp(b, a, len);
    Scrap s = src;
    s.Normalize();
    // The style the new text takes when it brings none.
    if (s.runs.empty() || IsOn(Feature::SingleStyle)) {
        // The one style when SingleStyle is on; a pending typing style when inserting at the
        // caret; otherwise the style of the character before a.
        Style st = IsOn(Feature::SingleStyle)                    ? style_at(0)
                   : (typingStyle_ && GetSelection().start == a) ? *typingStyle_
                                                                 : style_at(a > 0 ? a - 1 : 0);
        s.runs.assign(1, Scrap::Run{0, st});
    }
    // The edit keeps the removed content, copied before the change, and the inserted scrap:
    // undoing replaces [a, a + inserted length) with removed.
    if (rec != nullptr) rec->edits.push_back(Edit{a, CopyRange(a, b), s, false});

    // Objects of [a, b) leave.
    std::vector<std::unique_ptr<EmbeddedObject>> gone;
    // objects_ is sorted by offset; [first, last) are the objects inside [a, b).
    auto first = std::lower_bound(objects_.begin(), objects_.end(), a,
                                  [](const auto& o, int32_t off) { return o->offset_ < off; });
    auto last = first;
    while (last != objects_.end() && (*last)->offset_ < b) ++last;
    // Held back so their release handlers run only once the text, runs and layout agree again.
    for (auto it = first; it != last; ++it) gone.push_back(std::move(*it));
    objects_.erase(first, last);

    const int32_t n = s.length();
    // The text is replaced before set_runs_in, which reads the new length.
    text_.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s.text);
    set_runs_in(a, b, s.runs, n - (b - a));
    // The removed objects are already gone, so only objects at b or later move.
    shift_objects(b, n - (b - a));

    // Objects of the scrap come in at their places.
    std::vector<EmbeddedObject*> came;
    for (const Scrap::Object& o : s.objects) {
        Point size = o.size;
        // A missing or non-positive size becomes kDefaultObjectSize.
        if (size.h <= 0 || size.v <= 0) size = kDefaultObjectSize;
        auto obj = std::unique_ptr<EmbeddedObject>(
            new EmbeddedObject(this, o.type, o.data, size, a + o.offset));
        came.push_back(obj.get());
        // Inserted at its sorted place, keeping objects_ ordered by offset.
        auto at = std::lower_bound(objects_.begin(), objects_.end(), a + o.offset,
                                   [](const auto& x, int32_t off) { return x->offset_ < off; });
        objects_.insert(at, std::move(obj));
    }

    // The selection stays inside the text.
    const int32_t nl = GetTextLength();
    // The selection is only clamped here; the callers place it afterwards.
    selAnchor_ = std::min(selAnchor_, nl);
    selFree_ = std::min(selFree_, nl);
    note_change();

    // With recalculation inhibited, layout waits until needed.
    if (IsOn(Feature::InhibitRecalc))
        layoutDirty_ = true;
    else
        relayout(a, b, a + n);

    // Handlers hear of objects that left, then of those that came (a reaction removed and put back
    // keeps its number that way).
    for (auto& o : gone)
        if (auto* f = handler(o->type(), &ObjectHandlers::release)) (*f)(*o, false);
    gone.clear();
    for (EmbeddedObject* o : came) {
        auto* f = handler(o->type(), &ObjectHandlers::measure);
        if (f == nullptr) continue;
        // A handler may have changed the text: only objects still in it are measured.
        if (std::none_of(objects_.begin(), objects_.end(),
                         [o](const auto& x) { return x.get() == o; }))
            continue;
        Point given = o->size_;
        Point natural = (*f)(*o, false);
        // With explicit sizes the handler is still asked, but the given size is kept.
        Point size = explicitSizes ? given : natural;
        if (size.h > 0 && size.v > 0 && !(size == o->size_)) SetObjectSize(*o, size);
    }
}

void TextEngine::apply_runs(int32_t a, int32_t b, const std::vector<Scrap::Run>& runs,
                            Action* rec) {
    const int32_t len = GetTextLength();
    a = std::clamp(a, 0, len);
    b = std::clamp(b, a, len);
    // The text of a style change does not change, so removed and inserted share it; objects are
    // dropped from the record, and the removed runs keep the old styles.
    if (rec != nullptr) {
        Edit e;
        e.at = a;
        e.styleOnly = true;
        e.removed = CopyRange(a, b);
        e.removed.objects.clear();
        e.inserted.text = e.removed.text;
        e.inserted.runs = runs;
        rec->edits.push_back(std::move(e));
    }
    set_runs_in(a, b, runs, 0);
    note_change();
    if (IsOn(Feature::InhibitRecalc))
        layoutDirty_ = true;
    else
        relayout(a, b, b);
}

// ---- Recording

TextEngine::Action* TextEngine::open_action(ActionKind kind) {
    // Nothing is recorded with undo off or while Undo replays edits; callers pass the null result
    // on to replace and apply_runs.
    if (!IsOn(Feature::Undo) || undoing_) return nullptr;
    typingOpen_ = false;
    // Inside BeginAction and EndAction every edit goes into the one group.
    if (groupDepth_ > 0) return &*group_;
    // Undo keeps a single action: a new one overwrites the previous.
    undo_ = Action{};
    undo_->kind = kind;
    undo_->selBefore = GetSelection();
    undo_->versionBefore = version_;
    return &*undo_;
}

void TextEngine::finish_action(Action* a) {
    if (a == nullptr || groupDepth_ > 0) return;
    a->selAfter = GetSelection();
    a->versionAfter = version_;
    // An action with no edits clears undo_, and the earlier action it overwrote in open_action is
    // not restored.
    if (a->edits.empty()) undo_.reset();
}

void TextEngine::BeginAction() {
    // Calls nest; only the outermost opens the group.
    if (groupDepth_++ == 0) {
        group_ = Action{};
        group_->selBefore = GetSelection();
        group_->versionBefore = version_;
        typingOpen_ = false;
    }
}

void TextEngine::EndAction(ActionKind kind) {
    if (groupDepth_ == 0) return;
    if (--groupDepth_ > 0) return;
    // Only the outermost EndAction ends it; a group with edits becomes the undo action, with the
    // kind given here.
    if (group_ && !group_->edits.empty() && IsOn(Feature::Undo)) {
        group_->kind = kind;
        group_->selAfter = GetSelection();
        group_->versionAfter = version_;
        undo_ = std::move(group_);
    }
    group_.reset();
    typingOpen_ = false;
}

bool TextEngine::Undo() {
    // Refused while a group is open.
    if (!IsOn(Feature::Undo) || IsOn(Feature::ReadOnly) || !undo_ || groupDepth_ > 0) return false;
    // The same action toggles between undo and redo. Example: "ab" at 4 replaced by "xyz": undoing
    // replaces [4, 7) with "ab", and redoing replaces [4, 6) with "xyz".
    Action act = std::move(*undo_);
    undo_.reset();
    undoing_ = true;
    if (!act.undone) {
        // Undone in reverse order so each edit's offsets match the text it produced.
        for (auto e = act.edits.rbegin(); e != act.edits.rend(); ++e) {
            if (e->styleOnly)
                apply_runs(e->at, e->at + e->inserted.length(), e->removed.runs, nullptr);
            else
                replace(e->at, e->at + e->inserted.length(), e->removed, nullptr, false);
        }
        set_sel(act.selBefore.start, act.selBefore.end);
        // The old version number comes back, so undoing to the saved state makes GetModCount 0.
        version_ = act.versionBefore;
    } else {
        for (const Edit& e : act.edits) {
            if (e.styleOnly)
                apply_runs(e.at, e.at + e.removed.length(), e.inserted.runs, nullptr);
            else
                replace(e.at, e.at + e.removed.length(), e.inserted, nullptr, false);
        }
        set_sel(act.selAfter.start, act.selAfter.end);
        version_ = act.versionAfter;
    }
    undoing_ = false;
    act.undone = !act.undone;
    undo_ = std::move(act);
    typingOpen_ = false;
    // The selection is scrolled into view when AutoScroll is on.
    if (IsOn(Feature::AutoScroll)) SelView();
    return true;
}

void TextEngine::ClearUndo() {
    undo_.reset();
    typingOpen_ = false;
}

ActionKind TextEngine::GetUndoInfo(bool& redo) const {
    redo = false;
    // Nothing to report with undo off or in a read-only engine.
    if (!IsOn(Feature::Undo) || IsOn(Feature::ReadOnly) || !undo_) return action::none;
    redo = undo_->undone;
    return undo_->kind;
}

uint32_t TextEngine::GetModCount() const {
    // At the saved version the count is 0 however many changes came and went; elsewhere it is at
    // least 1, even when changes_ was reset and undo then left the saved version.
    if (version_ == savedVersion_) return 0;
    return std::max<uint32_t>(changes_, 1);
}

void TextEngine::ResetModCount() {
    savedVersion_ = version_;
    changes_ = 0;
}

// ---- Selection

Range TextEngine::GetSelection() const {
    // Anchor and free end may lie in either order.
    return Range{std::min(selAnchor_, selFree_), std::max(selAnchor_, selFree_)};
}

void TextEngine::SetSelection(int32_t start, int32_t end) {
    const int32_t len = GetTextLength();
    // kTextEnd stands for the text's length; other offsets are clamped.
    auto clip = [&](int32_t o) { return o == kTextEnd ? len : std::clamp(o, 0, len); };
    typingOpen_ = false;
    goalX_ = -1;
    set_sel(clip(start), clip(end));
}

void TextEngine::set_sel(int32_t anchor, int32_t free, bool atLineEnd) {
    const int32_t len = GetTextLength();
    anchor = std::clamp(anchor, 0, len);
    free = std::clamp(free, 0, len);
    const Range before = GetSelection();
    const bool beforeEnd = selAtLineEnd_;
    const bool changed = anchor != selAnchor_ || free != selFree_ || atLineEnd != selAtLineEnd_;
    selAnchor_ = anchor;
    selFree_ = free;
    // The line-end flag holds only for a collapsed selection.
    selAtLineEnd_ = atLineEnd && anchor == free;
    // Setting the same selection again returns here, keeping a pending typing style.
    if (!changed) return;
    typingStyle_.reset();
    selection_changed(before, beforeEnd);
}

void TextEngine::selection_changed(Range before, bool /*beforeAtEnd*/) {
    // The caret shows at once and its blink restarts.
    caretOn_ = active_;
    caretReset_ = true;
    if (IsOn(Feature::InhibitRedraw) || host_ == nullptr) return;
    // While line breaks wait (recalculation inhibited), the whole view is drawn again later anyway.
    if (layoutDirty_) {
        invalidate(view_);
        return;
    }
    const Range now = GetSelection();
    // The lines whose highlight or caret may differ: those of both selections' ends and between
    // them when either is a range.
    auto lines_of = [&](Range r, int32_t& lo, int32_t& hi) {
        lo = std::min(lo, line_of(r.start));
        hi = std::max(hi, line_of(r.end));
    };
    int32_t lo = INT32_MAX, hi = -1;
    lines_of(before, lo, hi);
    lines_of(now, lo, hi);
    // Two carets: their lines and the one above the lowest are redrawn.
    if (before.empty() && now.empty()) {
        invalidate(line_rect(line_of(before.start)));
        invalidate(line_rect(line_of(now.start)));
        // A caret at the end of a wrapped line shows on the line above its offset's.
        if (lo > 0) invalidate(line_rect(lo - 1));
        return;
    }
    // For ranges, everything from one line above the lowest line through the highest.
    if (lo > 0) --lo;
    Rect r = line_rect(lo).unite(line_rect(hi));
    invalidate(r);
}

// ---- Program edits

void TextEngine::Insert(std::string_view bytes) { Insert(Scrap::FromPlainText(bytes)); }

void TextEngine::Insert(const Scrap& scrap) {
    Range sel = GetSelection();
    // An empty scrap at a caret changes nothing and records nothing.
    if (scrap.empty() && sel.empty()) return;
    Scrap screened = scrap;
    screened.Normalize();
    // Objects whose accept handler refuses them go before spacing and recording.
    screen_objects(screened);
    Scrap s =
        IsOn(Feature::IntelligentCutPaste) ? smart_spaced(screened, sel.start, sel.end) : screened;
    // Spacing may add text, so the scrap is normalized again.
    s.Normalize();
    Action* act = open_action(action::unspecified);
    replace(sel.start, sel.end, s, act, false);
    // The caret lands after the inserted text.
    set_sel(sel.start + s.length(), sel.start + s.length());
    finish_action(act);
}

void TextEngine::Delete() {
    Range sel = GetSelection();
    if (sel.empty()) return;
    // Intelligent cut may widen the range, for example to take along a space.
    if (IsOn(Feature::IntelligentCutPaste)) sel = smart_cut_range(sel);
    Action* act = open_action(action::clear);
    replace(sel.start, sel.end, Scrap{}, act, false);
    set_sel(sel.start, sel.start);
    finish_action(act);
}

void TextEngine::SetText(const Scrap& scrap) {
    const Range sel = GetSelection();
    // Cleared so replace takes the style from the text, not from a pending typing style.
    typingStyle_.reset();
    replace(0, GetTextLength(), scrap, nullptr, false);
    ClearUndo();
    // The old selection is kept as far as the new text's length allows, since set_sel clamps it.
    set_sel(sel.start, sel.end);
}

void TextEngine::InsertObject(ObjectType type, std::string data, Point size) {
    Range sel = GetSelection();
    Scrap s;
    // An object takes one mark character in the text.
    s.text.assign(1, kObjectMark);
    s.objects.push_back(Scrap::Object{0, type, std::move(data), size});
    Action* act = open_action(action::unspecified);
    // A caller's positive size counts as explicit, so the handler's measured size does not replace
    // it.
    replace(sel.start, sel.end, s, act, size.h > 0 && size.v > 0);
    set_sel(sel.start + 1, sel.start + 1);
    finish_action(act);
}

// ---- Styles

void TextEngine::SetStyle(uint16_t mode, const Style& with) {
    const int32_t len = GetTextLength();
    // With SingleStyle the whole text changes.
    Range r = IsOn(Feature::SingleStyle) ? Range{0, len} : GetSelection();
    // Toggling: a bit that every character of the range has goes, any other comes.
    uint8_t common = 0xFF;
    if (r.empty()) {
        common = insertion_style().face;
    } else {
        for (int32_t i = run_index(r.start);
             i < static_cast<int32_t>(runs_.size()) && runs_[static_cast<size_t>(i)].start < r.end;
             ++i)
            common &= styles_[static_cast<size_t>(runs_[static_cast<size_t>(i)].style)].face;
    }
    const uint8_t clearFace = common & with.face;
    const uint8_t setFace = with.face & ~common;
    if (r.empty()) {
        Style st = merge_style(insertion_style(), mode, with, setFace, clearFace);
        // An empty range under SingleStyle means an empty text.
        if (IsOn(Feature::SingleStyle)) {
            // An empty single-styled text: its one style changes.
            runs_.assign(1, Run{0, style_index(st)});
            note_change();
            layoutDirty_ = true;
            invalidate(view_);
        } else {
            // At a caret the style waits for the next insertion; set_sel clears it when the
            // selection moves.
            typingStyle_ = st;
            invalidate_caret();
        }
        return;
    }
    std::vector<Scrap::Run> runs;
    for (int32_t i = run_index(r.start); i < static_cast<int32_t>(runs_.size()); ++i) {
        const Run& x = runs_[static_cast<size_t>(i)];
        if (x.start >= r.end) break;
        Style st =
            merge_style(styles_[static_cast<size_t>(x.style)], mode, with, setFace, clearFace);
        // Starts are relative to the range, the first clamped to 0.
        runs.push_back(Scrap::Run{std::max(0, x.start - r.start), st});
    }
    Action* act = open_action(action::style_change);
    apply_runs(r.start, r.end, runs, act);
    finish_action(act);
}

bool TextEngine::ContinuousStyle(uint16_t& mode, Style& style) {
    // With SingleStyle this gives the text's one style.
    const Range r = IsOn(Feature::SingleStyle) ? Range{0, 0} : GetSelection();
    if (r.empty()) {
        style = insertion_style();
        return true;
    }
    const int32_t i0 = run_index(r.start);
    style = styles_[static_cast<size_t>(runs_[static_cast<size_t>(i0)].style)];
    // Bits of the requested mode are cleared for any attribute where a run differs from the first;
    // the face reported holds the bits every run shares.
    uint16_t same = mode;
    uint8_t face = style.face;
    for (int32_t i = i0 + 1; i < static_cast<int32_t>(runs_.size()); ++i) {
        const Run& x = runs_[static_cast<size_t>(i)];
        if (x.start >= r.end) break;
        const Style& s = styles_[static_cast<size_t>(x.style)];
        if (s.font != style.font) same &= ~style_mode::font;
        if (s.size != style.size) same &= ~style_mode::size;
        if (!(s.color == style.color)) same &= ~style_mode::color;
        if (s.face != style.face) same &= ~style_mode::face;
        face &= s.face;
    }
    style.face = face;
    // True only when every requested attribute is uniform; mode comes back with the uniform ones.
    const bool all = same == mode;
    mode = same;
    return all;
}

TextEngine::RunInfo TextEngine::GetRunInfo(int32_t offset) const {
    const int32_t len = GetTextLength();
    // The end offset reports the last character's run; an empty text uses 0.
    offset = std::clamp(offset, 0, std::max(0, len - 1));
    const size_t i = static_cast<size_t>(run_index(offset));
    RunInfo info;
    info.range.start = runs_[i].start;
    // A run ends where the next starts, or at the text's end.
    info.range.end = i + 1 < runs_.size() ? runs_[i + 1].start : len;
    info.style = styles_[static_cast<size_t>(runs_[i].style)];
    return info;
}

// ---- Objects

void TextEngine::InstallObjectHandlers(ObjectType type, const ObjectHandlers& h,
                                       TextEngine* forInstance) {
    // Installing again for the same key replaces the earlier handlers.
    if (forInstance == nullptr)
        handler_tables().global[type] = h;
    else
        handler_tables().own[{forInstance, type}] = h;
}

void TextEngine::RemoveObjectHandlers(ObjectType type, TextEngine* forInstance) {
    if (forInstance == nullptr)
        handler_tables().global.erase(type);
    else
        handler_tables().own.erase({forInstance, type});
}

template <class F>
const F* TextEngine::handler(ObjectType t, F ObjectHandlers::*member) const {
    const HandlerTables& tables = handler_tables();
    auto own = tables.own.find({this, t});
    // The engine's own entry wins only when it sets this member, so it can override some handlers
    // and leave the rest to the global entry.
    if (own != tables.own.end() && own->second.*member) return &(own->second.*member);
    auto global = tables.global.find(t);
    if (global != tables.global.end() && global->second.*member) return &(global->second.*member);
    return nullptr;
}

// The handlers that the engine's other files look up.
template const decltype(ObjectHandlers::measure)* TextEngine::handler(
    ObjectType, decltype(ObjectHandlers::measure) ObjectHandlers::*) const;
template const decltype(ObjectHandlers::draw)* TextEngine::handler(
    ObjectType, decltype(ObjectHandlers::draw) ObjectHandlers::*) const;
template const decltype(ObjectHandlers::release)* TextEngine::handler(
    ObjectType, decltype(ObjectHandlers::release) ObjectHandlers::*) const;
template const decltype(ObjectHandlers::click)* TextEngine::handler(
    ObjectType, decltype(ObjectHandlers::click) ObjectHandlers::*) const;
template const decltype(ObjectHandlers::plainText)* TextEngine::handler(
    ObjectType, decltype(ObjectHandlers::plainText) ObjectHandlers::*) const;
template const decltype(ObjectHandlers::accept)* TextEngine::handler(
    ObjectType, decltype(ObjectHandlers::accept) ObjectHandlers::*) const;

void TextEngine::screen_objects(Scrap& s) const {
    const size_t before = s.objects.size();
    // Objects of types without an accept handler are kept.
    std::erase_if(s.objects, [this](const Scrap::Object& o) {
        auto* f = handler(o.type, &ObjectHandlers::accept);
        return f != nullptr && !(*f)(o);
    });
    // Marks left without their object go.
    if (s.objects.size() != before) s.Normalize();
}

EmbeddedObject* TextEngine::FindNextObject(int32_t offset, int32_t* found) {
    // The first object strictly after offset; found becomes -1 when there is none.
    auto it = std::upper_bound(objects_.begin(), objects_.end(), offset,
                               [](int32_t off, const auto& o) { return off < o->offset_; });
    if (it == objects_.end()) {
        if (found) *found = -1;
        return nullptr;
    }
    if (found) *found = (*it)->offset_;
    return it->get();
}

EmbeddedObject* TextEngine::ObjectAt(int32_t offset) {
    auto it = std::lower_bound(objects_.begin(), objects_.end(), offset,
                               [](const auto& o, int32_t off) { return o->offset_ < off; });
    // Only an object exactly at offset.
    return it != objects_.end() && (*it)->offset_ == offset ? it->get() : nullptr;
}

void TextEngine::SetObjectSize(EmbeddedObject& obj, Point size) {
    // Each side is clamped to between 1 and kMaxObjectSide.
    size.h = std::clamp(size.h, 1, kMaxObjectSide);
    size.v = std::clamp(size.v, 1, kMaxObjectSide);
    if (obj.size_ == size) return;
    obj.size_ = size;
    if (IsOn(Feature::InhibitRecalc))
        layoutDirty_ = true;
    else
        relayout(obj.offset_, obj.offset_ + 1, obj.offset_ + 1);
}

void TextEngine::RemeasureObjects() {
    std::vector<EmbeddedObject*> all;
    for (auto& o : objects_) all.push_back(o.get());
    for (EmbeddedObject* o : all) {
        auto* f = handler(o->type(), &ObjectHandlers::measure);
        if (f == nullptr) continue;
        // Measured with true; only positive sizes are taken, capped at kMaxObjectSide, and the
        // layout is redone once for all objects instead of once each.
        Point s = (*f)(*o, true);
        if (s.h > 0 && s.v > 0)
            o->size_ = Point{std::min(s.h, kMaxObjectSide), std::min(s.v, kMaxObjectSide)};
    }
    layoutDirty_ = true;
    invalidate(view_);
}

}  // namespace tolvane::text
