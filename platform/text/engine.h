// The styled-text engine: one instance holds a text of Mac Roman bytes with style runs and embedded
// objects, lays it out in soft-wrapped lines inside a destination rectangle, draws it through a
// drawing port inside a view rectangle, and edits it by program calls and by the user's keys,
// clicks, clipboard and drags, with one level of undo and redo.
//
// Offsets and lines count from 0. An embedded object is one character of the text, the byte
// kObjectMark, and is measured, drawn, clicked and released by the handlers installed for its
// type. Lines end after a carriage return or where the text wraps at the destination width; a text
// that ends with a carriage return (and an empty text) has a last, empty line that is not counted by
// CountLines but that GetPoint and GetOffset reach, so that the caret can go there.
//
// The program's own calls (Insert, Delete, InsertObject, SetStyle, SetText) always act; what the
// user does (keys, Cut, Paste, Clear, drops, Undo) is refused while the instance is read-only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/port.h"
#include "platform/gfx/region.h"
#include "platform/text/scrap.h"
#include "platform/ui/commander.h"
#include "platform/ui/drag.h"

namespace tolvane::text {

// Feature switches, by number (FeatureFlag) and as bits of the constructor's mask (1 << number).
enum class Feature : int {
    AutoScroll = 0,           // keys, clicks and pastes scroll the caret into view
    OutlineHilite = 2,        // an inactive selection stays visible (grey)
    ReadOnly = 5,             // the user cannot change the text
    Undo = 6,                 // edits are recorded for Undo
    IntelligentCutPaste = 7,  // cutting and pasting words keeps one blank between words
    DragAndDrop = 8,          // the selection can be dragged, and text dropped in
    InhibitRecalc = 9,   // line breaks wait until this is off and CalText runs (or one is needed)
    UseTempMem = 10,     // accepted for compatibility; memory is memory here
    InhibitRedraw = 12,  // nothing is drawn or invalidated
    SingleStyle = 13,    // the whole text has one style
};
constexpr uint32_t FeatureBit(Feature f) { return 1u << static_cast<int>(f); }

// FeatureFlag actions.
enum class FlagAction : int { Query = -1, Off = 0, On = 1 };

// Kinds of undoable action; the program may end an action of its own with any larger number.
using ActionKind = int32_t;
namespace action {
constexpr ActionKind none = 0;
constexpr ActionKind unspecified = 1;  // Insert and InsertObject by the program
constexpr ActionKind typing = 2;
constexpr ActionKind cut = 3;
constexpr ActionKind paste = 4;
constexpr ActionKind clear = 5;  // Clear and Delete
constexpr ActionKind drag = 6;
constexpr ActionKind style_change = 7;
}  // namespace action

// The bit of a click's modifiers that the object click handler sees on a double-click.
constexpr uint16_t kDoubleClickModifier = 0x0001;

struct Range {
    int32_t start = 0;
    int32_t end = 0;
    int32_t length() const { return end - start; }
    bool empty() const { return start == end; }
    friend bool operator==(const Range&, const Range&) = default;
};

class TextEngine;

// One embedded object while it is in a text. The engine owns it; handlers get it by reference and
// may change its data (the owner keeps the change, e.g. a renumbered reaction).
class EmbeddedObject {
public:
    ObjectType type() const { return type_; }
    const std::string& data() const { return data_; }
    std::string& data() { return data_; }
    // Width (h) and height (v) in pixels.
    Point size() const { return size_; }
    // The instance whose text holds the object.
    TextEngine* owner() const { return owner_; }
    // Where the object is in its owner's text.
    int32_t offset() const { return offset_; }

private:
    friend class TextEngine;
    EmbeddedObject(TextEngine* owner, ObjectType t, std::string d, Point size, int32_t off)
        : type_(t), data_(std::move(d)), size_(size), owner_(owner), offset_(off) {}
    ObjectType type_;
    std::string data_;
    Point size_;
    TextEngine* owner_;
    int32_t offset_;
};

// What the engine calls for the objects of one type. Each function is optional.
struct ObjectHandlers {
    // The object's natural size. `measureOnly` false: the object has just come into the text (typed,
    // pasted, dropped, loaded, restored by Undo); true: the engine only wants its size.
    std::function<Point(EmbeddedObject& obj, bool measureOnly)> measure;
    // Draws the object into `box` (its top-left corner is where drawing starts; the bottom sits on
    // the line's baseline). The port's state is restored afterwards.
    std::function<void(gfx::Port& port, const Rect& box, EmbeddedObject& obj)> draw;
    // The object leaves the text (`disposing` false: deleted, cut, dragged away, undone) or goes with
    // the instance (`disposing` true). False reports a failure; the object goes all the same.
    std::function<bool(EmbeddedObject& obj, bool disposing)> release;
    // A click on the object (modifiers carry kDoubleClickModifier on a double-click; `when` in
    // ticks). True when handled: the engine then does nothing more with the click.
    std::function<bool(Point where, uint16_t modifiers, uint32_t when, EmbeddedObject& obj)> click;
    // The object as plain text for other programs (clipboard and drags); without it the object is
    // left out of the plain text.
    std::function<std::string(const EmbeddedObject& obj)> plainText;
    // Whether object data from outside the instance (pasted, dropped, or inserted as a scrap) may
    // come into the text. An object refused is left out together with its mark; without this
    // handler every object is taken.
    std::function<bool(const Scrap::Object& obj)> accept;
};

// What the engine needs from whatever shows it. Every call has a default that does nothing, so an
// instance without a host (printing, tests of layout) works.
class TextHost {
public:
    virtual ~TextHost() = default;
    // Part of the view (port coordinates) needs drawing again.
    virtual void InvalidateText(const Rect& /*r*/) {}
    // While a click is tracked: where the mouse is now (port coordinates), and whether the button
    // is still down (once it is up, `where` is where it came up).
    virtual bool TrackMouse(Point& /*where*/) { return false; }
    // After a click inside the selection: true once the mouse has moved far enough to drag, false
    // when the button went up first.
    virtual bool WaitMouseMoved(Point /*start*/) { return false; }
    // Drags the selection (outline in port coordinates); ui::kDragDropped or ui::kDragCancelled.
    virtual int TrackDrag(const Rect& /*outline*/, ui::DragSupplier /*supply*/) {
        return ui::kDragCancelled;
    }
};

// Where an offset lies on the screen: the top-left corner of the caret there, and its line's height.
struct CaretPoint {
    Point where;
    int32_t lineHeight = 0;
};

class TextEngine {
public:
    // dest: the rectangle the text is laid out in (its width is the wrapping width; its top the top
    // of the first line); view: the part of the port that shows it. features: FeatureBit mask.
    TextEngine(const Rect& dest, const Rect& view, uint32_t features);
    // Releases every object (`disposing` true).
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // ---- Instance
    // Sets, clears or queries a feature; returns its state before the call (1 on, 0 off).
    int FeatureFlag(Feature f, FlagAction a);
    bool IsOn(Feature f) const { return (features_ & FeatureBit(f)) != 0; }
    void SetHost(TextHost* host) { host_ = host; }
    TextHost* GetHost() const { return host_; }
    // The program's reference (the pane that owns the instance).
    void SetRefCon(void* p) { refCon_ = p; }
    void* GetRefCon() const { return refCon_; }
    // Called again and again while the mouse is down in a click that selects; false stops tracking.
    void SetClickLoop(std::function<bool()> loop) { clickLoop_ = std::move(loop); }
    // Values of the program's own, by four-character key.
    void SetUserInfo(uint32_t key, std::any value) { userInfo_[key] = std::move(value); }
    // False when the key is absent (or holds another type).
    template <class T>
    bool GetUserInfo(uint32_t key, T& out) const {
        auto it = userInfo_.find(key);
        if (it == userInfo_.end()) return false;
        const T* p = std::any_cast<T>(&it->second);
        if (p == nullptr) return false;
        out = *p;
        return true;
    }
    bool RemoveUserInfo(uint32_t key) { return userInfo_.erase(key) != 0; }

    // ---- Text
    const std::string& GetText() const { return text_; }
    int32_t GetTextLength() const { return static_cast<int32_t>(text_.size()); }
    // The byte at an offset; 0 outside the text.
    uint8_t GetChar(int32_t offset) const;
    // Replaces the selection by bytes in the insertion style (object marks and NULs are dropped,
    // line feeds become returns) and puts the caret after them. Undoable (unspecified).
    void Insert(std::string_view bytes);
    // Replaces the selection by styled text with objects (sanitized); selects nothing, caret after.
    void Insert(const Scrap& scrap);
    // Deletes the selection (undoable as a clear).
    void Delete();
    // Replaces the whole text; keeps the selection where it fits; clears undo.
    void SetText(const Scrap& scrap);
    // Selects [start, end) (clipped, either order; kTextEnd is the end); `end` is the free end.
    void SetSelection(int32_t start, int32_t end);
    Range GetSelection() const;
    // The end of the selection that moves when it is extended.
    int32_t GetSelFree() const { return selFree_; }
    int32_t GetSelAnchor() const { return selAnchor_; }
    // The text, runs and objects of [start, end).
    Scrap CopyRange(int32_t start, int32_t end) const;
    // Lays out every line again (also when recalculation is inhibited).
    void CalText();

    // ---- Geometry (port coordinates)
    int32_t CountLines();
    // The offsets of line `line` (clipped to the lines there are).
    Range GetLineRange(int32_t line);
    // The line of an offset; the end of a text ending with a return gives the last counted line.
    int32_t OffsetToLine(int32_t offset);
    CaretPoint GetPoint(int32_t offset);
    // The offset nearest to a point (above the text: 0; below: the end).
    int32_t GetOffset(Point p);
    // The area that highlights [start, end).
    gfx::Region GetHiliteRgn(int32_t start, int32_t end);
    // Moves the destination rectangle by (dh, dv): positive values move the text right and down.
    void Scroll(int32_t dh, int32_t dv);
    // Scrolls by the least amount that brings the free end of the selection into the view.
    void SelView();
    void SetDestRect(const Rect& r);
    Rect GetDestRect() const { return dest_; }
    void SetViewRect(const Rect& r);
    Rect GetViewRect() const { return view_; }
    // The height of all lines, the empty last one included.
    int32_t TextHeight();
    // The top (relative to the destination's top) and height of a line; `line` may be the empty
    // last line (CountLines()).
    int32_t LineTop(int32_t line);
    int32_t LineHeight(int32_t line);
    // The line at a vertical position relative to the destination's top (clipped to the lines).
    int32_t LineAtHeight(int32_t y);

    // ---- Styles
    // Applies the attributes named by `mode` to the selection (the whole text when single-styled;
    // the style of the next typing when the selection is empty). Undoable (style change).
    void SetStyle(uint16_t mode, const Style& style);
    // The style of the selection (of the next typing when it is empty). On return `mode` keeps the
    // attributes asked for that are the same over the whole selection; the face is the bits that
    // every character has. True when all that were asked for are continuous.
    bool ContinuousStyle(uint16_t& mode, Style& style);
    // The run that holds `offset`: its range and style.
    struct RunInfo {
        Range range;
        Style style;
    };
    RunInfo GetRunInfo(int32_t offset) const;
    int32_t CountRuns() const { return static_cast<int32_t>(runs_.size()); }

    // ---- Objects
    // Handlers for one type, for every instance (forInstance null) or for one; an instance's own
    // handlers come first, function by function.
    static void InstallObjectHandlers(ObjectType type, const ObjectHandlers& h,
                                      TextEngine* forInstance = nullptr);
    static void RemoveObjectHandlers(ObjectType type, TextEngine* forInstance = nullptr);
    // Replaces the selection by an object; its size is `size` unless that is zero, else the measure
    // handler's. Undoable (unspecified).
    void InsertObject(ObjectType type, std::string data, Point size = {});
    // The first object after `offset` (-1 searches from the start), or null; its offset in `found`.
    EmbeddedObject* FindNextObject(int32_t offset, int32_t* found = nullptr);
    // The object at an offset, or null.
    EmbeddedObject* ObjectAt(int32_t offset);
    void SetObjectSize(EmbeddedObject& obj, Point size);
    // Asks every object's measure handler (measure only) and lays the text out again.
    void RemeasureObjects();

    // ---- Events
    // A key: typing, Backspace, forward delete, Return, Tab, arrows (Shift extends; Option or
    // Command by words; Command up and down to the ends), Home and End (Command: the ends), page
    // keys. False for a key the engine does not take (and for edits refused while read-only).
    bool Key(const ui::KeyPress& key);
    // A click: clickCount 1 places the caret (Shift extends), 2 selects words, 3 lines; dragging
    // extends while the mouse is down; a click in the selection may start a drag.
    void Click(Point where, uint16_t modifiers, int clickCount, uint32_t when);
    // Blinks the caret (ticks: sixtieths of a second).
    void Idle(uint32_t now);
    // Draws the part of the view inside `area` (all of it when null).
    void Update(gfx::Port& port, const gfx::Region* area = nullptr);
    void Activate();
    void Deactivate();
    bool IsActive() const { return active_; }
    // Whether the caret is drawn now (the blink phase).
    bool CaretShown() const { return caretOn_; }

    // Drag and drop onto this instance. While something is dragged over it: where a drop would go
    // (a grey caret shows it); false when it would not take it (read-only, no dragging).
    bool DragOver(Point where);
    void DragLeave();
    // Takes dropped text at a point; `copy` asks a drag from this instance to copy, not move. True
    // when the text changed. One undoable drag action.
    bool Drop(Point where, const Scrap& scrap, bool copy);

    // ---- Editing
    // Undo, or Redo when the last action was undone.
    bool Undo();
    bool Cut();
    bool Copy();
    // Pastes what the clipboard holds, in this order: our styled text, plain text, and, in an
    // instance that takes pictures, a picture (ours, else another program's PNG image) as one
    // object. One undoable paste action; false (and a beep for a picture that does not decode)
    // when nothing was pasted.
    bool Paste();
    bool CanPaste() const;
    // Whether pictures pasted or dropped come into the text: a handler draws kPictureObject
    // objects in this instance.
    bool TakesPictures() const;
    // Deletes the selection as the user's Clear.
    bool Clear();
    void ClearUndo();
    // The kind of the action that Undo would undo or redo (none: nothing); `redo` true when it
    // would redo.
    ActionKind GetUndoInfo(bool& redo) const;
    // Groups the edits up to the matching EndAction into one undoable action of `kind`.
    void BeginAction();
    void EndAction(ActionKind kind);
    // Changes since the last reset; 0 while the text is as it was then (Undo back counts as such).
    uint32_t GetModCount() const;
    void ResetModCount();

private:
    struct Run {
        int32_t start;
        int32_t style;  // index into styles_
    };
    struct Line {
        int32_t start;
        int32_t top;  // relative to the destination's top
        int32_t height;
        int32_t ascent;
    };
    // A stretch of one line drawn or measured as one: text of one run, a tab, an object, the return.
    struct Piece {
        enum Kind : uint8_t { Text, Tab, Object, Return };
        Kind kind = Text;
        int32_t from = 0, to = 0;  // offsets
        int32_t x = 0;             // from the destination's left
        int32_t width = 0;
        int32_t run = 0;
        EmbeddedObject* object = nullptr;
    };
    // One change: text[at, at + removed.length()) became `inserted`; a style-only change keeps the
    // text and swaps runs.
    struct Edit {
        int32_t at = 0;
        Scrap removed;
        Scrap inserted;
        bool styleOnly = false;
    };
    struct Action {
        ActionKind kind = action::none;
        std::vector<Edit> edits;
        Range selBefore, selAfter;
        uint64_t versionBefore = 0, versionAfter = 0;
        bool undone = false;
    };

    // Storage.
    int32_t style_index(const Style& s);
    const Style& style_at(int32_t offset) const;
    int32_t run_index(int32_t offset) const;
    Style insertion_style() const;
    // The heart of every change of text: [a, b) becomes `s`. Records the edit into `rec` when given;
    // lays out and invalidates; calls release and measure handlers for objects that leave and come.
    // `explicitSizes`: the scrap's object sizes stand (else the measure handler's natural size).
    void replace(int32_t a, int32_t b, const Scrap& s, Action* rec, bool explicitSizes);
    // The heart of every change of style alone.
    void apply_runs(int32_t a, int32_t b, const std::vector<Scrap::Run>& runs, Action* rec);
    void set_runs_in(int32_t a, int32_t b, const std::vector<Scrap::Run>& runs, int32_t delta);
    void normalize_runs();
    void shift_objects(int32_t from, int32_t delta);
    template <class F>
    const F* handler(ObjectType t, F ObjectHandlers::*member) const;
    std::string plain_text(const Scrap& s) const;
    // Leaves out the objects that their accept handler refuses (with their marks).
    void screen_objects(Scrap& s) const;

    // Recording: the action that edits go into (null when undo is off or while undoing), and its
    // end (the selection and version after it).
    Action* open_action(ActionKind kind);
    void finish_action(Action* a);
    void typing_done(Action* a);
    void note_change();

    // Selection.
    void set_sel(int32_t anchor, int32_t free, bool atLineEnd = false);
    void selection_changed(Range before, bool beforeAtEnd);

    // Typing and intelligent cut and paste.
    void type_char(uint8_t c);
    void delete_char(bool forward);
    Scrap smart_spaced(const Scrap& s, int32_t a, int32_t b) const;
    Range smart_cut_range(Range r) const;

    // Layout and geometry.
    void ensure_layout();
    void relayout(int32_t pos, int32_t oldEnd, int32_t newEnd);
    void layout_all();
    Line layout_line(int32_t start, int32_t& end) const;
    int32_t line_end(int32_t line) const;
    int32_t line_of(int32_t offset);
    std::vector<Piece> pieces(int32_t line);
    int32_t x_of(int32_t line, int32_t offset);
    int32_t offset_in_line(int32_t line, int32_t x);
    bool has_empty_last_line() const;
    bool soft_line_end(int32_t line);
    bool hilite_span(int32_t line, const Range& sel, int32_t& x0, int32_t& x1);
    CaretPoint caret_point(int32_t offset, bool atLineEnd);
    Rect line_rect(int32_t line);
    void invalidate(const Rect& r);
    void invalidate_from_line(int32_t line, bool toBottom);
    void invalidate_caret();

    // Drawing.
    void draw_line(gfx::Port& port, int32_t line, const Range& sel, bool hilite);

    // Keys and clicks.
    int32_t word_start(int32_t offset) const;
    int32_t word_end(int32_t offset) const;
    Range word_at(int32_t offset) const;
    Range paragraph_at(int32_t offset) const;
    int32_t vertical_move(int32_t lines, bool& atLineEnd);
    void move_caret(int32_t to, bool extend, bool atLineEnd = false);
    EmbeddedObject* object_at_point(Point p, int32_t* offset);
    void track_selection(Point start, uint16_t modifiers, int clickCount);
    bool start_drag(Point where);

    uint32_t features_;
    Rect dest_, view_;
    TextHost* host_ = nullptr;
    void* refCon_ = nullptr;
    std::function<bool()> clickLoop_;
    std::map<uint32_t, std::any> userInfo_;

    std::string text_;
    std::vector<Run> runs_;  // never empty; runs_[0].start == 0
    std::vector<Style> styles_;
    std::map<Style, int32_t> styleIndex_;
    std::vector<std::unique_ptr<EmbeddedObject>> objects_;  // by offset
    std::optional<Style> typingStyle_;

    int32_t selAnchor_ = 0, selFree_ = 0;
    bool selAtLineEnd_ = false;  // the caret shows at the end of a wrapped line, not the next start
    int32_t goalX_ = -1;         // the x that up and down keys keep

    std::vector<Line> lines_;
    bool layoutDirty_ = true;

    bool active_ = false;
    bool caretOn_ = false;
    uint32_t caretTick_ = 0;
    bool caretReset_ = true;
    int32_t dropOffset_ = -1;

    std::optional<Action> undo_;
    int groupDepth_ = 0;
    std::optional<Action> group_;
    bool typingOpen_ = false;  // typing at typingCaret_ goes on in the last action
    int32_t typingCaret_ = -1;
    bool undoing_ = false;
    uint64_t version_ = 0, nextVersion_ = 0, savedVersion_ = 0;
    uint32_t changes_ = 0;
};

}  // namespace tolvane::text
