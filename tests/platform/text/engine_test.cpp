// The styled-text engine's behaviour: edits and their undo kinds, the modification count, styles,
// line breaks, geometry, keys, clicks, objects, the clipboard, drags and read-only instances.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "platform/text/engine.h"
#include "platform/ui/application.h"
#include "text_fixture.h"

namespace tolvane::text {
namespace {

using namespace testing;

// The feature set every Engine fixture gets by default: Undo lets the edit cases check undo and
// redo, and DragAndDrop lets a click inside a selection start the scripted drag.
constexpr uint32_t kFeatures = FeatureBit(Feature::Undo) | FeatureBit(Feature::DragAndDrop) |
                               FeatureBit(Feature::OutlineHilite);
constexpr ObjectType kBox = FourCC("BOXX");

// Test fixture pairing an engine with a scripted host. The destination and view rectangles are
// both 400 high and `width` wide, so a default Engine wraps at 300.
struct Engine {
    explicit Engine(std::string_view text = {}, int32_t width = 300, uint32_t features = kFeatures)
        : e(Rect{0, 0, 400, width}, Rect{0, 0, 400, width}, features) {
        // The host is installed before the text goes in, so the engine has it from the first edit
        // on.
        e.SetHost(&host);
        e.Insert(text);
        // Clearing undo and resetting the count make the starting text the saved, unmodified
        // state, so each test's own edit is the only undoable action.
        e.ClearUndo();
        e.ResetModCount();
        e.SetSelection(0, 0);
    }
    ScriptedHost host;
    TextEngine e;
};

Style Bold() {
    Style s;
    s.face = gfx::face::bold;
    return s;
}

// The point of an offset, inside its line.
Point PointOf(TextEngine& e, int32_t offset) {
    // One pixel right of the caret and halfway down its line, so the point falls on the character
    // that follows the offset, well inside the line.
    CaretPoint c = e.GetPoint(offset);
    return Point{c.where.h + 1, c.where.v + c.lineHeight / 2};
}

// ---- Edits, their undo kinds, undo and redo

struct EditCase {
    // The name is passed to SCOPED_TRACE. `sel` is the selection before `act` runs, and `selAfter`
    // is the one expected after it.
    const char* name;
    Range sel;
    std::function<void(Engine&)> act;
    std::string text;
    Range selAfter;
    // The undo kind that GetUndoInfo must report, both after the edit and after undo and redo.
    ActionKind kind;
};

TEST(TextEngine, EditsUndoAndRedo) {
    const std::string start = "alpha beta gamma";
    const EditCase cases[] = {
        {"insert replaces the selection",
         {6, 10},
         [](Engine& x) { x.e.Insert("delta"); },
         "alpha delta gamma",
         {11, 11},
         action::unspecified},
        {"typing replaces the selection",
         {6, 10},
         [](Engine& x) { Type(x.e, "xy"); },
         "alpha xy gamma",
         {8, 8},
         action::typing},
        {"backspace past the typing start stays one action",
         {5, 5},
         [](Engine& x) {
             // Caret at 5: "ab" makes "alphaab beta gamma" with the caret at 7. The three
             // backspaces remove b, a and then the original 'a' at 4, leaving "alph beta gamma".
             // All of it is still a single typing action.
             Type(x.e, "ab");
             for (int i = 0; i < 3; ++i) x.e.Key(KeyCode(ui::key::Backspace));
         },
         "alph beta gamma",
         {4, 4},
         action::typing},
        {"forward delete joins the typing",
         {5, 5},
         [](Engine& x) {
             // "X" goes in at 5, and the two forward deletes then remove the blank and the 'b'
             // after it, giving "alphaXeta gamma" with the caret staying at 6.
             Type(x.e, "X");
             x.e.Key(KeyCode(ui::key::ForwardDelete));
             x.e.Key(KeyCode(ui::key::ForwardDelete));
         },
         "alphaXeta gamma",
         {6, 6},
         action::typing},
        {"return is typing",
         {5, 6},
         [](Engine& x) { x.e.Key(KeyCode(ui::key::Return)); },
         "alpha\rbeta gamma",
         {6, 6},
         action::typing},
        {"cut", {0, 6}, [](Engine& x) { x.e.Cut(); }, "beta gamma", {0, 0}, action::cut},
        {"paste",
         {6, 10},
         [](Engine& x) {
             // Copies "al" and then pastes it over "beta" (6..10), so the caret ends at 6 + 2 = 8.
             x.e.SetSelection(0, 2);
             x.e.Copy();
             x.e.SetSelection(6, 10);
             x.e.Paste();
         },
         "alpha al gamma",
         {8, 8},
         action::paste},
        {"clear", {5, 10}, [](Engine& x) { x.e.Clear(); }, "alpha gamma", {5, 5}, action::clear},
        {"delete by the program",
         {5, 10},
         [](Engine& x) { x.e.Delete(); },
         "alpha gamma",
         {5, 5},
         action::clear},
        {"drag moves the selection",
         {0, 6},
         [](Engine& x) {
             // The click at offset 2 falls inside the selection 0..6, so it starts a drag rather
             // than a new selection. The host moves the text and drops it at offset 16, the end of
             // the text. The moved "alpha " then occupies 10..16.
             x.host.dragMoves = true;
             x.host.dropInto = &x.e;
             x.host.dropAt = PointOf(x.e, 16);
             x.e.Click(PointOf(x.e, 2), 0, 1, 0);
         },
         "beta gammaalpha ",
         {10, 16},
         action::drag},
        {"drag with copy",
         {0, 6},
         [](Engine& x) {
             x.host.dragMoves = true;
             x.host.dropInto = &x.e;
             // With dropCopies the source text stays, and the copy lands at 16..22.
             x.host.dropCopies = true;
             x.host.dropAt = PointOf(x.e, 16);
             x.e.Click(PointOf(x.e, 2), 0, 1, 0);
         },
         "alpha beta gammaalpha ",
         {16, 22},
         action::drag},
        {"style change",
         {0, 5},
         [](Engine& x) { x.e.SetStyle(style_mode::face, Bold()); },
         "alpha beta gamma",
         {0, 5},
         action::style_change},
        {"an object is one character",
         {5, 6},
         [](Engine& x) {
             // The object replaces the selected blank with one mark character, and the caret
             // follows the mark at 6.
             x.e.InsertObject(kBox, "data", Point{10, 10});
         },
         "alpha\x01"
         "beta gamma",
         {6, 6},
         action::unspecified},
        {"a group is one action of its kind",
         {0, 0},
         [](Engine& x) {
             // Both inserts fall between BeginAction and EndAction, so one Undo removes "A" and
             // "Z" together. The number passed to EndAction is the kind that GetUndoInfo reports.
             x.e.BeginAction();
             x.e.Insert("A");
             x.e.SetSelection(kTextEnd, kTextEnd);
             x.e.Insert("Z");
             x.e.EndAction(1000);
         },
         "Aalpha beta gammaZ",
         {18, 18},
         1000},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cut, copy and paste cases use the clipboard. The scope is declared before the engine, so
        // it outlives the engine within each iteration.
        ClipboardScope clip;
        Engine x(start);
        // The style-change case splits runs, so the run count shows whether undo and redo also
        // restore run structure.
        const int32_t runsBefore = x.e.CountRuns();
        x.e.SetSelection(c.sel.start, c.sel.end);
        c.act(x);
        EXPECT_EQ(x.e.GetText(), c.text);
        EXPECT_EQ(x.e.GetSelection(), c.selAfter);
        // Starting at true shows that GetUndoInfo writes false rather than leaving the flag alone.
        bool redo = true;
        EXPECT_EQ(x.e.GetUndoInfo(redo), c.kind);
        EXPECT_FALSE(redo);
        EXPECT_NE(x.e.GetModCount(), 0u);
        const int32_t runsAfter = x.e.CountRuns();
        // Undo brings back the text, its runs and its selection; the action then waits to be redone.
        ASSERT_TRUE(x.e.Undo());
        EXPECT_EQ(x.e.GetText(), start);
        EXPECT_EQ(x.e.CountRuns(), runsBefore);
        EXPECT_EQ(x.e.GetSelection(), c.sel);
        EXPECT_EQ(x.e.GetUndoInfo(redo), c.kind);
        EXPECT_TRUE(redo);
        // Undoing back to the saved text brings the count to zero.
        EXPECT_EQ(x.e.GetModCount(), 0u);
        // Redo toggles back.
        ASSERT_TRUE(x.e.Undo());
        EXPECT_EQ(x.e.GetText(), c.text);
        EXPECT_EQ(x.e.CountRuns(), runsAfter);
        EXPECT_EQ(x.e.GetSelection(), c.selAfter);
        EXPECT_EQ(x.e.GetUndoInfo(redo), c.kind);
        EXPECT_FALSE(redo);
    }
}

TEST(TextEngine, TypingMergesUntilTheCaretMoves) {
    Engine x("abc");
    x.e.SetSelection(3, 3);
    Type(x.e, "de");
    // The left arrow moves the caret between 'd' and 'e', which ends the typing action. The "X"
    // typed at 4 starts a new action.
    x.e.Key(KeyCode(ui::key::Left));
    Type(x.e, "X");
    EXPECT_EQ(x.e.GetText(), "abcdXe");
    x.e.Undo();
    EXPECT_EQ(x.e.GetText(), "abcde");  // only the typing after the move
}

TEST(TextEngine, ModificationCount) {
    Engine x("abc");
    EXPECT_EQ(x.e.GetModCount(), 0u);
    x.e.SetSelection(3, 3);
    Type(x.e, "d");
    // The count rises by one for each typed character, even within one typing action.
    EXPECT_EQ(x.e.GetModCount(), 1u);
    Type(x.e, "e");
    EXPECT_EQ(x.e.GetModCount(), 2u);
    x.e.ResetModCount();
    EXPECT_EQ(x.e.GetModCount(), 0u);
    // Typing on after the reset changes the text again, though it is the same action.
    Type(x.e, "f");
    EXPECT_NE(x.e.GetModCount(), 0u);
    x.e.Undo();  // back before the reset: still modified
    EXPECT_EQ(x.e.GetText(), "abc");
    EXPECT_NE(x.e.GetModCount(), 0u);
    x.e.ResetModCount();
    x.e.Undo();  // redo: the text differs from the one saved
    EXPECT_NE(x.e.GetModCount(), 0u);
    // This undo returns to "abc", the text saved at the last reset, so the count is zero. The
    // count measures distance from the saved state, not the number of edits.
    x.e.Undo();
    EXPECT_EQ(x.e.GetModCount(), 0u);
    // Selecting and styling an empty selection are no changes.
    x.e.SetSelection(1, 1);
    x.e.SetStyle(style_mode::face, Bold());
    EXPECT_EQ(x.e.GetModCount(), 0u);
}

TEST(TextEngine, UndoOffAndClearUndo) {
    // Undo is left out of the features, so typing edits the text but records nothing to undo.
    Engine x("abc", 300, FeatureBit(Feature::DragAndDrop));
    Type(x.e, "x");
    bool redo;
    EXPECT_EQ(x.e.GetUndoInfo(redo), action::none);
    EXPECT_FALSE(x.e.Undo());
    x.e.FeatureFlag(Feature::Undo, FlagAction::On);
    Type(x.e, "y");
    EXPECT_EQ(x.e.GetUndoInfo(redo), action::typing);
    x.e.ClearUndo();
    EXPECT_EQ(x.e.GetUndoInfo(redo), action::none);
    // FeatureFlag returns the state from before the call. Off therefore answers 1, and the query
    // after it answers 0.
    EXPECT_EQ(x.e.FeatureFlag(Feature::Undo, FlagAction::Query), 1);
    EXPECT_EQ(x.e.FeatureFlag(Feature::Undo, FlagAction::Off), 1);
    EXPECT_EQ(x.e.FeatureFlag(Feature::Undo, FlagAction::Query), 0);
}

// ---- Styles

struct StyleCase {
    const char* name;
    Range sel;
    // The modes asked for. ContinuousStyle narrows them in place to the attributes that are the
    // same across the whole selection.
    uint16_t askMode;
    uint16_t mode;  // what stays continuous
    uint8_t face;   // the bits every character has
    // The expected return value, true only when every mode asked for is continuous.
    bool all;
};

TEST(TextEngine, ContinuousStyleOverMixedRuns) {
    // "plain BOLD big" : 0..6 plain, 6..10 bold, 10..14 size 18 in Times.
    Engine x("plain BOLD big");
    x.e.SetSelection(6, 10);
    x.e.SetStyle(style_mode::face, Bold());
    Style big;
    big.font = gfx::font::times;
    big.size = 18;
    x.e.SetSelection(10, 14);
    x.e.SetStyle(style_mode::font | style_mode::size, big);
    x.e.SetSelection(7, 9);
    // In face mode this adds italic to 7..9, which is already bold. The runs then read: 0..6
    // plain, 6..7 bold, 7..9 bold italic, 9..10 bold, 10..14 Times 18.
    x.e.SetStyle(style_mode::face,
                 Style{gfx::font::application, gfx::face::italic, 12, gfx::kBlack});
    const StyleCase cases[] = {
        {"plain alone", {0, 5}, style_mode::all, style_mode::all, 0, true},
        {"bold and bold-italic: bold is common",
         {6, 10},
         style_mode::all,
         style_mode::font | style_mode::size | style_mode::color,
         gfx::face::bold,
         false},
        {"across all three", {0, 14}, style_mode::all, style_mode::color, 0, false},
        {"font only, asked alone",
         {6, 10},
         style_mode::font,
         style_mode::font,
         gfx::face::bold,
         true},
        {"caret takes the style before it", {12, 12}, style_mode::all, style_mode::all, 0, true},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        x.e.SetSelection(c.sel.start, c.sel.end);
        uint16_t mode = c.askMode;
        Style s;
        EXPECT_EQ(x.e.ContinuousStyle(mode, s), c.all);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(s.face, c.face);
    }
    // The caret at 12 lies inside the Times 18 run, so the style it takes carries that font and
    // size.
    x.e.SetSelection(12, 12);
    uint16_t mode = style_mode::all;
    Style s;
    x.e.ContinuousStyle(mode, s);
    EXPECT_EQ(s.font, gfx::font::times);
    EXPECT_EQ(s.size, 18);
}

TEST(TextEngine, FaceModes) {
    Engine x("abcdef");
    x.e.SetSelection(0, 3);
    x.e.SetStyle(style_mode::face, Bold());
    auto face_at = [&](int32_t o) { return x.e.GetRunInfo(o).style.face; };
    // Toggle over a mixed range sets the bit everywhere, then clears it everywhere.
    x.e.SetSelection(0, 6);
    // Only 0..3 is bold, so the range is mixed and toggling sets bold throughout. The text then
    // merges into a single run.
    x.e.SetStyle(style_mode::face | style_mode::toggle_face, Bold());
    EXPECT_EQ(face_at(0), gfx::face::bold);
    EXPECT_EQ(face_at(5), gfx::face::bold);
    EXPECT_EQ(x.e.CountRuns(), 1);
    // Now every character is bold, so the same toggle clears it.
    x.e.SetStyle(style_mode::face | style_mode::toggle_face, Bold());
    EXPECT_EQ(face_at(5), 0);
    // Adding keeps the bits there are; replacing sets the face as given; an empty face is plain.
    x.e.SetStyle(style_mode::face, Style{1, gfx::face::italic, 12, gfx::kBlack});
    x.e.SetStyle(style_mode::face, Bold());
    EXPECT_EQ(face_at(2), gfx::face::bold | gfx::face::italic);
    x.e.SetStyle(style_mode::face | style_mode::replace_face,
                 Style{1, gfx::face::underline, 12, gfx::kBlack});
    EXPECT_EQ(face_at(2), gfx::face::underline);
    x.e.SetStyle(style_mode::face, Style{1, 0, 12, gfx::kBlack});
    EXPECT_EQ(face_at(2), 0);
    // The program's combined mode: font, face replaced, size and colour at once.
    Style all{gfx::font::courier, gfx::face::italic, 14, RGBColor{0xFFFF, 0, 0}};
    x.e.SetSelection(2, 4);
    x.e.SetStyle(0x4F, all);
    // The run at 3 takes the whole style as given and spans exactly the selection 2..4.
    EXPECT_EQ(x.e.GetRunInfo(3).style, all);
    EXPECT_EQ(x.e.GetRunInfo(3).range, (Range{2, 4}));
}

TEST(TextEngine, StyleOfTheNextTyping) {
    Engine x("ab");
    x.e.SetSelection(1, 1);
    // Bold set on an empty selection is kept for the next typing, not applied to any existing
    // character.
    x.e.SetStyle(style_mode::face, Bold());
    Type(x.e, "XY");
    EXPECT_EQ(x.e.GetText(), "aXYb");
    // "XY" forms its own bold run 1..3. The 'b' now at 3 keeps its plain face.
    EXPECT_EQ(x.e.GetRunInfo(1).range, (Range{1, 3}));
    EXPECT_EQ(x.e.GetRunInfo(2).style.face, gfx::face::bold);
    EXPECT_EQ(x.e.GetRunInfo(3).style.face, 0);
    // Moving the caret forgets it.
    x.e.SetSelection(4, 4);
    x.e.SetStyle(style_mode::face, Style{1, gfx::face::italic, 12, gfx::kBlack});
    x.e.SetSelection(0, 0);
    // Leaving offset 4 and coming back discards the pending italic, so "Z" comes out plain.
    x.e.SetSelection(4, 4);
    Type(x.e, "Z");
    EXPECT_EQ(x.e.GetRunInfo(4).style.face, 0);
}

TEST(TextEngine, SingleStyledText) {
    Engine x("one two", 300, kFeatures | FeatureBit(Feature::SingleStyle));
    x.e.SetSelection(0, 3);
    // With SingleStyle, a change to part of the text applies to all of it. The one run therefore
    // reaches offset 6 with size 20.
    x.e.SetStyle(style_mode::size, Style{1, 0, 20, gfx::kBlack});
    EXPECT_EQ(x.e.CountRuns(), 1);
    EXPECT_EQ(x.e.GetRunInfo(6).style.size, 20);
    // Pasted styles give way to the one style.
    Scrap s;
    s.text = "X";
    s.runs.push_back(Scrap::Run{0, Bold()});
    x.e.SetSelection(7, 7);
    // The scrap's bold run is not kept, and "X" takes the text's one style.
    x.e.Insert(s);
    EXPECT_EQ(x.e.CountRuns(), 1);
    EXPECT_EQ(x.e.GetRunInfo(7).style.face, 0);
}

// ---- Line breaks and geometry

// Greedy word wrap measured with whole strings: the lines that the engine must produce for text
// without returns or tabs in one style.
std::vector<std::string> OracleWrap(const std::string& text, int32_t width) {
    // Both ends of a line are computed from whole-substring widths in the application font at size
    // 12. This gives a reference independent of the engine's incremental measuring.
    gfx::TextState t;
    t.font = gfx::font::application;
    t.size = 12;
    auto w = [&](size_t a, size_t b) {
        return gfx::TextWidth(t, std::string_view(text).substr(a, b - a));
    };
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t best = 0;
        for (size_t e = start + 1; e <= text.size(); ++e) {
            // A line may end at the end of the text, or just after a run of blanks that is
            // followed by a non-blank. For "ab  cd", the candidates are 4 and 6.
            const bool candidate = e == text.size() || (text[e - 1] == ' ' && text[e] != ' ');
            if (!candidate) continue;
            // Trailing blanks are trimmed before measuring, so they hang past the edge. For "ab
            // cd" at candidate 4, only "ab" is measured, but the line still includes both blanks.
            size_t content = e;
            while (content > start && text[content - 1] == ' ') --content;
            // Widths only grow as `e` advances, so the first candidate that overflows ends the
            // search. `best` keeps the last one that fitted.
            if (w(start, content) > width) break;
            best = e;
        }
        if (best == 0) {  // a word longer than a line breaks between characters
            // At least one character is taken, so `start` always advances, even when a single
            // character is wider than the line.
            best = start + 1;
            while (best < text.size() && w(start, best + 1) <= width) ++best;
        }
        out.push_back(text.substr(start, best - start));
        start = best;
    }
    return out;
}

TEST(TextEngine, WrappedLinesMatchGreedyWrap) {
    const std::string text =
        "The quick brown fox jumps over the lazy dog and keeps running until the line is long "
        "enough to wrap several times, with averyveryveryveryveryverylongwordthatmustbreak   "
        "inside and  two  blanks.";
    // Widths run from 60, narrow enough that the long word must break between characters, up to
    // 1000.
    for (int32_t width : {60, 97, 150, 233, 1000}) {
        SCOPED_TRACE(width);
        Engine x(text, width);
        EXPECT_EQ(Lines(x.e), OracleWrap(text, width));
    }
}

TEST(TextEngine, TextEndingWithReturnHasAnEmptyLastLine) {
    Engine x("one\rtwo\r");
    EXPECT_EQ(Lines(x.e), (std::vector<std::string>{"one|", "two|"}));
    EXPECT_EQ(x.e.CountLines(), 2);
    EXPECT_EQ(x.e.OffsetToLine(8), 1);
    // The caret at the end sits on a line of its own below the last counted line...
    const CaretPoint end = x.e.GetPoint(8);
    EXPECT_EQ(end.where.v, x.e.LineTop(2));
    EXPECT_EQ(end.where.h, 0);
    EXPECT_GT(end.where.v, x.e.GetPoint(7).where.v);
    // The text height includes that uncounted line.
    EXPECT_EQ(x.e.TextHeight(), x.e.LineTop(2) + x.e.LineHeight(2));
    // ... which a click and the down arrow reach.
    EXPECT_EQ(x.e.GetOffset(Point{50, end.where.v + 2}), 8);
    x.e.SetSelection(5, 5);
    x.e.Key(KeyCode(ui::key::Down));
    EXPECT_EQ(x.e.GetSelection(), (Range{8, 8}));
    // Without the final return there is no such line.
    Engine y("one\rtwo");
    EXPECT_EQ(y.e.CountLines(), 2);
    // Without a final return, offset 7 (the end of "two") shares a vertical position with offset
    // 4, the start of "two".
    EXPECT_EQ(y.e.GetPoint(7).where.v, y.e.GetPoint(4).where.v);
    // An empty text has one line.
    Engine z("");
    EXPECT_EQ(z.e.CountLines(), 1);
    EXPECT_EQ(z.e.GetLineRange(0), (Range{0, 0}));
    EXPECT_GT(z.e.TextHeight(), 0);
}

TEST(TextEngine, OffsetsAndPointsRoundTrip) {
    Engine x(
        "Rates:\tk1 = 0.5\rA' = -k1*A\x20\x20\rwrapping text that goes on and on past the edge\r",
        120);
    x.e.SetSelection(0, 6);
    // Setting "Rates:" bold at 18 makes the first line taller than the rest. The round trip then
    // crosses lines of differing heights.
    x.e.SetStyle(style_mode::face | style_mode::size, Style{1, gfx::face::bold, 18, gfx::kBlack});
    for (int32_t o = 0; o <= x.e.GetTextLength(); ++o) {
        const CaretPoint c = x.e.GetPoint(o);
        // A blank hanging past the right edge shows its caret at the edge: no point gives it back.
        if (c.where.h >= 119) continue;
        // A point on the caret's line, just right of it, gives the offset back (a return's offset is
        // where its line ends).
        EXPECT_EQ(x.e.GetOffset(Point{c.where.h + 1, c.where.v + 1}), o) << "offset " << o;
    }
    // A point above the text gives offset 0, and one far below gives the text length.
    EXPECT_EQ(x.e.GetOffset(Point{5, -20}), 0);
    EXPECT_EQ(x.e.GetOffset(Point{5, 1000}), x.e.GetTextLength());
    // The tab (plain, 12) ends at a stop: a multiple of four blanks.
    gfx::TextState plain;
    // The default TextState stands for the plain style at 12. The stop is four of its blanks wide.
    const int32_t stop = 4 * gfx::TextWidth(plain, " ");
    // The tab is at offset 6 (after "Rates:"), so offset 7 is the first position after it.
    const int32_t afterTab = x.e.GetPoint(7).where.h;
    EXPECT_EQ(afterTab % stop, 0);
    EXPECT_GT(afterTab, x.e.GetPoint(6).where.h);
}

TEST(TextEngine, LayoutAfterEditsEqualsLayoutFromScratch) {
    // A fixed seed makes a failing step number reproducible.
    std::mt19937 rng(7);
    const char* pieces[] = {"a",      "word ", " ",   "\r", "longerwordwithoutblanks",
                            "x y z ", "\t",    "\r\r"};
    Engine x("Start of a text that wraps in a narrow view.\rSecond paragraph here.", 110);
    for (int step = 0; step < 300; ++step) {
        const int32_t len = x.e.GetTextLength();
        std::uniform_int_distribution<int32_t> pos(0, len);
        int32_t a = pos(rng), b = pos(rng);
        if (a > b) std::swap(a, b);
        // The selection is capped at 12 characters, so edits stay local and the text does not
        // shrink away.
        if (b - a > 12) b = a + 12;
        x.e.SetSelection(a, b);
        switch (rng() % 4) {
        case 0: x.e.Delete(); break;
        case 1:
            // Sizes range from 9 to 28, so line heights change within and across lines.
            x.e.SetStyle(style_mode::size,
                         Style{1, 0, static_cast<int16_t>(9 + rng() % 20), gfx::kBlack});
            break;
        case 2:
            // An explicit size of 5..54 by 5..44 is given, so the object's layout does not depend
            // on any handler.
            x.e.InsertObject(
                kBox, "",
                Point{static_cast<int32_t>(5 + rng() % 50), static_cast<int32_t>(5 + rng() % 40)});
            break;
        default: x.e.Insert(pieces[rng() % std::size(pieces)]); break;
        }
        // A second engine with no features and the same rectangles gets the whole styled text at
        // once. It is the layout from scratch that the edited engine must match.
        TextEngine fresh(x.e.GetDestRect(), x.e.GetViewRect(), 0);
        fresh.SetText(x.e.CopyRange(0, kTextEnd));
        ASSERT_EQ(Lines(x.e), Lines(fresh)) << "step " << step;
        // One more than CountLines, so the empty line after a final return is compared too.
        const int32_t n = x.e.CountLines() + 1;
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(x.e.LineTop(i), fresh.LineTop(i)) << "step " << step << " line " << i;
            ASSERT_EQ(x.e.LineHeight(i), fresh.LineHeight(i)) << "step " << step << " line " << i;
        }
    }
}

TEST(TextEngine, InhibitedRecalculationWaitsForCalText) {
    Engine x("one two three four five six seven", 60);
    const auto wrapped = Lines(x.e);
    x.e.FeatureFlag(Feature::InhibitRecalc, FlagAction::On);
    x.e.SetSelection(0, kTextEnd);
    x.e.SetStyle(style_mode::size, Style{1, 0, 30, gfx::kBlack});
    // With recalculation inhibited, the size change waits for this explicit CalText, which lays
    // the text out in more lines at size 30.
    x.e.CalText();
    EXPECT_GT(Lines(x.e).size(), wrapped.size());
    x.e.FeatureFlag(Feature::InhibitRecalc, FlagAction::Off);
    // With recalculation back on, returning to size 12 lays the text out at once, matching the
    // original wrap.
    x.e.SetStyle(style_mode::size, Style{1, 0, 12, gfx::kBlack});
    EXPECT_EQ(Lines(x.e), wrapped);
}

TEST(TextEngine, HighlightRegion) {
    Engine x("first line\rsecond line\rthird", 300);
    const gfx::Region one = x.e.GetHiliteRgn(2, 5);
    ASSERT_EQ(one.rects().size(), 1u);
    // On a single line, the region is one rectangle spanning the carets of its two ends.
    EXPECT_EQ(one.rects()[0].left, x.e.GetPoint(2).where.h);
    EXPECT_EQ(one.rects()[0].right, x.e.GetPoint(5).where.h);
    // Across lines: to the right edge on the first, the whole middle line, the start of the last.
    const gfx::Region three = x.e.GetHiliteRgn(6, 26);
    EXPECT_TRUE(three.contains(Point{299, x.e.GetPoint(6).where.v + 2}));
    EXPECT_TRUE(three.contains(Point{1, x.e.GetPoint(12).where.v + 2}));
    EXPECT_FALSE(three.contains(Point{x.e.GetPoint(26).where.h + 1, x.e.GetPoint(26).where.v + 2}));
    // An empty selection has no highlight region.
    EXPECT_TRUE(x.e.GetHiliteRgn(4, 4).empty());
}

TEST(TextEngine, ScrollingMovesTheDestination) {
    Engine x("a\rb\rc");
    const CaretPoint before = x.e.GetPoint(2);
    // Scrolling up by 10 moves the destination rectangle's top to -10 and lifts every caret point
    // by the same amount. GetOffset reads points in the scrolled coordinates.
    x.e.Scroll(0, -10);
    EXPECT_EQ(x.e.GetPoint(2).where.v, before.where.v - 10);
    EXPECT_EQ(x.e.GetDestRect().top, -10);
    EXPECT_EQ(x.e.GetOffset(Point{1, before.where.v - 10 + 1}), 2);
}

}  // namespace
}  // namespace tolvane::text

namespace tolvane::text {
namespace {

TEST(TextEngine, UserInfoAndReference) {
    TextEngine e(Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, 0);
    const uint32_t scal = FourCC("scal"), chem = FourCC("chem");
    float f = 0;
    // User info is keyed by a tag and typed. Reading succeeds only for a present tag holding the
    // requested type.
    EXPECT_FALSE(e.GetUserInfo(scal, f));  // absent
    e.SetUserInfo(scal, 4.1666665f);
    ASSERT_TRUE(e.GetUserInfo(scal, f));
    EXPECT_EQ(f, 4.1666665f);
    int* p = nullptr;
    EXPECT_FALSE(e.GetUserInfo(scal, p));  // another type
    int owner = 5;
    e.SetUserInfo(chem, &owner);
    ASSERT_TRUE(e.GetUserInfo(chem, p));
    EXPECT_EQ(p, &owner);
    EXPECT_TRUE(e.RemoveUserInfo(chem));
    EXPECT_FALSE(e.GetUserInfo(chem, p));
    // The reference is kept apart from the tagged user info.
    e.SetRefCon(&owner);
    EXPECT_EQ(e.GetRefCon(), &owner);
}

// A copy laid out again at the printer's scale (300 dpi against 72) is drawn by the same code: its
// recording replays to the pixels it draws directly, and it is as much taller as its fonts are.
TEST(TextEngine, PrinterScale) {
    // About 4.1667 printer units per screen unit.
    const double scale = 300.0 / 72.0;
    TextEngine screen(Rect{0, 0, 300, 200}, Rect{0, 0, 300, 200}, 0);
    screen.Insert("Notes at the printer's scale.\rA second paragraph long enough to wrap.\r");
    screen.SetSelection(0, 5);
    screen.SetStyle(style_mode::face | style_mode::size,
                    Style{1, gfx::face::bold, 18, gfx::kBlack});
    // 300 × 4.1667 = 1250 and 200 × 4.1667 ≈ 833, so the page is 1250 high and 833 wide in the
    // Rect order used by the fixture.
    const Rect page{0, 0, static_cast<int32_t>(300 * scale), static_cast<int32_t>(200 * scale)};
    TextEngine print(page, page, 0);
    // The copy carries the screen text with its runs, including the bold 18 "Notes".
    print.Insert(screen.CopyRange(0, kTextEnd));
    // Every run's size scaled, run by run, as the printing code does it.
    for (int32_t at = 0; at < print.GetTextLength();) {
        const TextEngine::RunInfo r = print.GetRunInfo(at);
        print.SetSelection(r.range.start, r.range.end);
        Style s = r.style;
        // The +0.5 rounds to the nearest size: 18 × 4.1667 + 0.5 = 75.5 gives 75, and 12 × 4.1667
        // + 0.5 = 50.5 gives 50.
        s.size = static_cast<int16_t>(s.size * scale + 0.5);
        print.SetStyle(style_mode::size, s);
        at = r.range.end;
    }
    EXPECT_EQ(print.GetRunInfo(0).style.size, 75);
    EXPECT_EQ(print.GetRunInfo(10).style.size, 50);
    // Fonts and width grow by the same factor, so the line breaks must come out as on screen.
    EXPECT_EQ(Lines(print), Lines(screen));
    // The height must come within 10% of the screen height times the scale.
    EXPECT_NEAR(print.TextHeight(), screen.TextHeight() * scale, screen.TextHeight() * scale * 0.1);
    gfx::Recorder rec(page);
    // The same drawing goes once into a recording and once straight into an image. Replaying the
    // recording must give identical pixels.
    print.Update(rec);
    gfx::Image direct(page);
    print.Update(*direct.port());
    EXPECT_TRUE(gfx::Render(rec.picture()) == direct);
}

}  // namespace
}  // namespace tolvane::text
