// The engine driven as a user drives it (keys, clicks, drags, the clipboard), its objects and
// their handlers, read-only instances, its drawing through the recording port, and the styled
// scrap's exchange form.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_io.h"
#include "platform/text/engine.h"
#include "platform/ui/application.h"
#include "text_fixture.h"

namespace tolvane::text {
namespace {

using namespace testing;
using gfx::Recorder;

constexpr uint32_t kFeatures = FeatureBit(Feature::Undo) | FeatureBit(Feature::DragAndDrop) |
                               FeatureBit(Feature::OutlineHilite);
constexpr ObjectType kBox = FourCC("BOXX");

struct Engine {
    explicit Engine(std::string_view text = {}, int32_t width = 300, uint32_t features = kFeatures)
        : e(Rect{0, 0, 400, width}, Rect{0, 0, 400, width}, features) {
        e.SetHost(&host);
        e.Insert(text);
        e.ClearUndo();
        e.ResetModCount();
        e.SetSelection(0, 0);
    }
    ScriptedHost host;
    TextEngine e;
};

Point PointOf(TextEngine& e, int32_t offset) {
    CaretPoint c = e.GetPoint(offset);
    return Point{c.where.h + 1, c.where.v + c.lineHeight / 2};
}

// ---- Keys

struct KeyCase {
    const char* name;
    Range sel;  // anchor = start, free end = end
    std::vector<ui::KeyPress> keys;
    Range after;
    int32_t freeEnd;
};

TEST(TextEngineKeys, Movement) {
    // Lines: "alpha beta|", "gamma|", "" (the empty last line), in a font whose characters are
    // all alike wide, so that columns are characters.
    Engine x("alpha beta\rgamma\r");
    x.e.SetSelection(0, kTextEnd);
    x.e.SetStyle(style_mode::font, Style{gfx::font::courier, 0, 12, gfx::kBlack});
    const uint16_t shift = ui::mod::Shift, cmd = ui::mod::Command;
    const KeyCase cases[] = {
        {"right", {0, 0}, {KeyCode(ui::key::Right)}, {1, 1}, 1},
        {"left at the start stays", {0, 0}, {KeyCode(ui::key::Left)}, {0, 0}, 0},
        {"right collapses a selection to its end", {2, 5}, {KeyCode(ui::key::Right)}, {5, 5}, 5},
        {"left collapses to its start", {2, 5}, {KeyCode(ui::key::Left)}, {2, 2}, 2},
        {"shift extends",
         {2, 2},
         {KeyCode(ui::key::Right, shift), KeyCode(ui::key::Right, shift)},
         {2, 4},
         4},
        {"shift shrinks back over the anchor",
         {2, 3},
         {KeyCode(ui::key::Left, shift), KeyCode(ui::key::Left, shift)},
         {1, 2},
         1},
        {"word right", {0, 0}, {KeyCode(ui::key::Right, cmd)}, {5, 5}, 5},
        {"word right again", {5, 5}, {KeyCode(ui::key::Right, ui::mod::Option)}, {10, 10}, 10},
        {"word left", {8, 8}, {KeyCode(ui::key::Left, cmd)}, {6, 6}, 6},
        {"down keeps the column", {3, 3}, {KeyCode(ui::key::Down)}, {14, 14}, 14},
        {"down to the empty last line", {14, 14}, {KeyCode(ui::key::Down)}, {17, 17}, 17},
        {"up from the first line goes to the start", {3, 3}, {KeyCode(ui::key::Up)}, {0, 0}, 0},
        {"down past the end goes to the end", {17, 17}, {KeyCode(ui::key::Down)}, {17, 17}, 17},
        {"home", {14, 14}, {KeyCode(ui::key::Home)}, {11, 11}, 11},
        {"end stops before the return", {11, 11}, {KeyCode(ui::key::End)}, {16, 16}, 16},
        {"shift end", {1, 1}, {KeyCode(ui::key::End, shift)}, {1, 10}, 10},
        {"command end: the end of the text", {1, 1}, {KeyCode(ui::key::End, cmd)}, {17, 17}, 17},
        {"command up: the start", {14, 14}, {KeyCode(ui::key::Up, cmd)}, {0, 0}, 0},
        {"up from a selection starts at its start", {12, 15}, {KeyCode(ui::key::Up)}, {1, 1}, 1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        x.e.SetSelection(c.sel.start, c.sel.end);
        for (const ui::KeyPress& k : c.keys) EXPECT_TRUE(x.e.Key(k));
        EXPECT_EQ(x.e.GetSelection(), c.after);
        EXPECT_EQ(x.e.GetSelFree(), c.freeEnd);
    }
    EXPECT_EQ(x.e.GetText(), "alpha beta\rgamma\r");
}

TEST(TextEngineKeys, EditingKeys) {
    Engine x("ab");
    x.e.SetSelection(1, 1);
    x.e.Key(KeyCode(ui::key::Backspace));
    EXPECT_EQ(x.e.GetText(), "b");
    x.e.Key(KeyCode(ui::key::ForwardDelete));
    EXPECT_EQ(x.e.GetText(), "");
    x.e.Key(KeyCode(ui::key::Backspace));  // nothing left: nothing happens
    Type(x.e, "a\tb");
    ui::KeyPress enter = Char(3);
    x.e.Key(enter);
    EXPECT_EQ(x.e.GetText(), "a\tb\r");
    // Keys the engine does not take: command keys, escape, control characters.
    EXPECT_FALSE(x.e.Key(Char('z', ui::mod::Command)));
    EXPECT_FALSE(x.e.Key(Char(27)));
    EXPECT_FALSE(x.e.Key(Char(kObjectMark)));
    EXPECT_EQ(x.e.GetText(), "a\tb\r");
    // Mac Roman letters above 127 are typed as they are.
    Type(x.e, "\x8a");
    EXPECT_EQ(x.e.GetText(), "a\tb\r\x8a");
}

TEST(TextEngineKeys, EndOfAWrappedLineKeepsTheCaretThere) {
    Engine x("aaaa bbbb cccc dddd eeee ffff", 70);
    ASSERT_GT(x.e.CountLines(), 1);
    const Range first = x.e.GetLineRange(0);
    x.e.SetSelection(1, 1);
    x.e.Key(KeyCode(ui::key::End));
    EXPECT_EQ(x.e.GetSelection(), (Range{first.end, first.end}));
    // The caret is drawn at the end of the first line, not at the start of the second.
    Recorder rec(Rect{0, 0, 400, 70});
    x.e.Activate();
    x.e.Update(rec);
    const std::string ops = rec.picture().Describe();
    const CaretPoint nextStart = x.e.GetPoint(first.end);
    const std::string caretAtNext =
        "PaintRect " + std::to_string(nextStart.where.h) + " " + std::to_string(nextStart.where.v);
    EXPECT_EQ(ops.find(caretAtNext), std::string::npos) << ops;
}

// ---- Clicks

TEST(TextEngineClicks, SingleDoubleTripleShiftAndDrag) {
    Engine x("rate = k1*Alpha + k2\rsecond line here\rthird");
    auto& e = x.e;
    // Single: the caret.
    e.Click(PointOf(e, 3), 0, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{3, 3}));
    // Double: the word (identifier characters) under the mouse; past a line's end, its last word.
    e.Click(PointOf(e, 12), 0, 2, 0);
    EXPECT_EQ(e.GetSelection(), (Range{10, 15}));
    e.Click(Point{250, PointOf(e, 12).v}, 0, 2, 0);
    EXPECT_EQ(e.GetSelection(), (Range{18, 20}));
    e.Click(PointOf(e, 9), 0, 2, 0);  // the operator alone
    EXPECT_EQ(e.GetSelection(), (Range{9, 10}));
    // Triple: the line with its return.
    e.Click(PointOf(e, 25), 0, 3, 0);
    EXPECT_EQ(e.GetSelection(), (Range{21, 38}));
    // Shift-click extends from the anchor, either way.
    e.Click(PointOf(e, 3), 0, 1, 0);
    e.Click(PointOf(e, 30), ui::mod::Shift, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{3, 30}));
    EXPECT_EQ(e.GetSelAnchor(), 3);
    e.Click(PointOf(e, 1), ui::mod::Shift, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{1, 3}));
    // Drag-select: the selection follows the mouse; the click loop runs on each step.
    e.SetSelection(0, 0);
    int loops = 0;
    e.SetClickLoop([&] { return ++loops > 0; });
    x.host.path = {PointOf(e, 5), PointOf(e, 14), PointOf(e, 24)};
    e.Click(PointOf(e, 2), 0, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{2, 24}));
    EXPECT_EQ(loops, 3);
    // Dragging back above the anchor selects backwards.
    e.SetSelection(0, 0);
    x.host.path = {PointOf(e, 0)};
    e.Click(PointOf(e, 7), 0, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{0, 7}));
    EXPECT_EQ(e.GetSelFree(), 0);
    // Double-click and drag extends by words.
    e.SetSelection(0, 0);
    x.host.path = {PointOf(e, 17)};
    e.Click(PointOf(e, 11), 0, 2, 0);
    EXPECT_EQ(e.GetSelection(), (Range{10, 18}));
    // A click loop that says stop ends the tracking.
    e.SetSelection(0, 0);
    e.SetClickLoop([] { return false; });
    x.host.path = {PointOf(e, 30)};
    e.Click(PointOf(e, 2), 0, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{2, 2}));
    // A click in the selection that does not move places the caret.
    e.SetSelection(0, 10);
    x.host.path.clear();
    e.Click(PointOf(e, 4), 0, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{4, 4}));
}

TEST(TextEngineClicks, ClickBelowAndPastLines) {
    Engine x("one\rtwo\r");
    x.e.Click(Point{200, PointOf(x.e, 1).v}, 0, 1, 0);
    EXPECT_EQ(x.e.GetSelection(), (Range{3, 3}));  // before the return
    x.e.Click(Point{5, 390}, 0, 1, 0);
    EXPECT_EQ(x.e.GetSelection(), (Range{8, 8}));  // the empty last line
}

// ---- Objects

// Handlers that log their calls and keep a registry of numbered objects, as reactions are kept.
struct ObjectLog {
    std::vector<std::string> calls;
    std::set<std::string> live;
    ObjectHandlers handlers(TextEngine* e) {
        ObjectHandlers h;
        h.measure = [this, e](EmbeddedObject& o, bool measureOnly) {
            EXPECT_EQ(o.owner(), e);
            calls.push_back(std::string(measureOnly ? "measure " : "new ") + o.data());
            // An object whose number is taken gets the next free one, written into its data.
            if (!measureOnly) {
                int n = std::stoi(o.data());
                while (live.count(std::to_string(n))) ++n;
                o.data() = std::to_string(n);
                live.insert(o.data());
            }
            return Point{20, 30};
        };
        h.release = [this](EmbeddedObject& o, bool disposing) {
            calls.push_back(std::string(disposing ? "dispose " : "free ") + o.data());
            if (!disposing) live.erase(o.data());
            return true;
        };
        h.click = [this](Point, uint16_t mods, uint32_t, EmbeddedObject& o) {
            calls.push_back(std::string((mods & kDoubleClickModifier) ? "double " : "click ") +
                            o.data());
            return (mods & kDoubleClickModifier) != 0;
        };
        h.draw = [this](gfx::Port& port, const Rect& r, EmbeddedObject& o) {
            calls.push_back("draw " + o.data());
            port.FrameRect(r);
        };
        h.plainText = [](const EmbeddedObject& o) { return "[" + o.data() + "]"; };
        return h;
    }
};

TEST(TextEngineObjects, HandlersAndTheirMoments) {
    ClipboardScope clip;
    auto x = std::make_unique<Engine>("ab");
    auto& e = x->e;
    ObjectLog log;
    TextEngine::InstallObjectHandlers(kBox, log.handlers(&e), &e);
    e.SetSelection(1, 1);
    e.InsertObject(kBox, "1");
    EXPECT_EQ(e.GetTextLength(), 3);
    EXPECT_EQ(e.GetChar(1), static_cast<uint8_t>(kObjectMark));
    int32_t at = -2;
    EmbeddedObject* obj = e.FindNextObject(-1, &at);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(obj->type(), kBox);
    EXPECT_EQ(obj->size(), (Point{20, 30}));  // the measure handler's natural size
    EXPECT_EQ(e.FindNextObject(1), nullptr);
    EXPECT_EQ(e.ObjectAt(1), obj);
    // Its line is as tall as the object (it stands on the baseline).
    EXPECT_GE(e.LineHeight(0), 30);
    // One character for the arrows.
    e.SetSelection(0, 0);
    e.Key(KeyCode(ui::key::Right));
    e.Key(KeyCode(ui::key::Right));
    EXPECT_EQ(e.GetSelection(), (Range{2, 2}));
    // Copy and paste: the copy is measured as new and renumbers itself; the first keeps its number.
    e.SetSelection(1, 2);
    e.Copy();
    EXPECT_EQ(clip.clip.text, "[1]");
    e.SetSelection(3, 3);
    e.Paste();
    EXPECT_EQ(e.ObjectAt(1)->data(), "1");
    EXPECT_EQ(e.ObjectAt(3)->data(), "2");
    // Deleting frees; undoing the deletion brings it back through the measure handler.
    log.calls.clear();
    e.SetSelection(1, 2);
    e.Key(KeyCode(ui::key::Backspace));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"free 1"}));
    e.Undo();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"free 1", "new 1"}));
    ASSERT_NE(e.ObjectAt(1), nullptr);
    // Clicks: a single click selects the object; a double-click is the handler's.
    log.calls.clear();
    const CaretPoint c = e.GetPoint(1);
    const Point inObject{c.where.h + 5, c.where.v + e.LineHeight(0) - 10};
    e.Click(inObject, 0, 1, 0);
    EXPECT_EQ(e.GetSelection(), (Range{1, 2}));
    e.Click(inObject, 0, 2, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"click 1", "double 1"}));
    // Drawing calls the draw handler with the object's box on the baseline.
    log.calls.clear();
    Recorder rec(Rect{0, 0, 400, 300});
    e.Update(rec);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"draw 1", "draw 2"}));
    // Sizes set by the program stand, and the line follows.
    e.SetObjectSize(*e.ObjectAt(1), Point{40, 60});
    EXPECT_GE(e.LineHeight(0), 60);
    // The instance's end disposes of what is left.
    log.calls.clear();
    x.reset();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dispose 1", "dispose 2"}));
}

TEST(TextEngineObjects, GlobalHandlersAndOwnHandlers) {
    int global = 0, own = 0;
    ObjectHandlers g;
    g.measure = [&](EmbeddedObject&, bool) {
        ++global;
        return Point{8, 8};
    };
    TextEngine::InstallObjectHandlers(kBox, g);
    Engine a, b;
    ObjectHandlers o;
    o.measure = [&](EmbeddedObject&, bool) {
        ++own;
        return Point{9, 9};
    };
    TextEngine::InstallObjectHandlers(kBox, o, &b.e);
    a.e.InsertObject(kBox, "");
    b.e.InsertObject(kBox, "");
    EXPECT_EQ(global, 1);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(a.e.ObjectAt(0)->size(), (Point{8, 8}));
    EXPECT_EQ(b.e.ObjectAt(0)->size(), (Point{9, 9}));
    // A given size stands; RemeasureObjects asks for the size only.
    a.e.InsertObject(kBox, "", Point{3, 4});
    EXPECT_EQ(a.e.ObjectAt(1)->size(), (Point{3, 4}));
    a.e.RemeasureObjects();
    EXPECT_EQ(a.e.ObjectAt(1)->size(), (Point{8, 8}));
    TextEngine::RemoveObjectHandlers(kBox);
}

TEST(TextEngineObjects, UntrustedScrapsAreMadeSound) {
    Engine x("ab");
    Scrap s;
    s.text = std::string("x\x01y\x01z\x01", 6);
    s.objects.push_back(Scrap::Object{1, kBox, "good", Point{5, 5}});
    s.objects.push_back(Scrap::Object{2, kBox, "not on a mark", Point{5, 5}});
    s.objects.push_back(Scrap::Object{5, kBox, "huge", Point{1 << 30, -4}});
    s.objects.push_back(Scrap::Object{99, kBox, "outside", Point{5, 5}});
    s.runs.push_back(Scrap::Run{4, Style{}});
    s.runs.push_back(Scrap::Run{-3, Style{1, 1, 12, gfx::kBlack}});
    x.e.SetSelection(1, 1);
    x.e.Insert(s);
    // The mark at 3 had no object: gone. The objects on marks stay; sizes are bounded.
    EXPECT_EQ(x.e.GetText(), std::string("ax\x01yz\x01"
                                         "b",
                                         7));
    ASSERT_NE(x.e.ObjectAt(2), nullptr);
    ASSERT_NE(x.e.ObjectAt(5), nullptr);
    EXPECT_EQ(x.e.ObjectAt(2)->data(), "good");
    EXPECT_LE(x.e.ObjectAt(5)->size().h, 32767);
    EXPECT_GT(x.e.ObjectAt(5)->size().v, 0);
    // Plain text from outside: line feeds become returns, object marks and NULs go.
    x.e.SetSelection(0, kTextEnd);
    x.e.Insert(std::string_view("a\r\nb\nc\x01\0d", 9));
    EXPECT_EQ(x.e.GetText(), "a\rb\rcd");
}

TEST(TextEngineObjects, TheAcceptHandlerScreensObjectsFromOutside) {
    ClipboardScope clip;
    ObjectHandlers h;
    h.accept = [](const Scrap::Object& o) { return o.data != "bad"; };
    TextEngine::InstallObjectHandlers(kBox, h);
    Scrap s;
    s.text = std::string("<\x01|\x01>", 5);
    s.objects.push_back(Scrap::Object{1, kBox, "good", Point{5, 5}});
    s.objects.push_back(Scrap::Object{3, kBox, "bad", Point{5, 5}});
    const std::string kept = std::string("<\x01|>", 4);
    // Inserted as a scrap, pasted and dropped: the refused object goes with its mark.
    Engine a;
    a.e.Insert(s);
    EXPECT_EQ(a.e.GetText(), kept);
    Engine b;
    clip.clip.PutTextAndData("<|>", ui::kStyledTextMimeType, s.Encode());
    EXPECT_TRUE(b.e.Paste());
    EXPECT_EQ(b.e.GetText(), kept);
    Engine c("ab");
    EXPECT_TRUE(c.e.Drop(PointOf(c.e, 1), s, false));
    EXPECT_EQ(c.e.GetText(), "a" + kept + "b");
    ASSERT_NE(c.e.ObjectAt(2), nullptr);
    EXPECT_EQ(c.e.ObjectAt(2)->data(), "good");
    TextEngine::RemoveObjectHandlers(kBox);
}

// ---- Clipboard, drags, read-only

TEST(TextEngineClipboard, StylesAndObjectsTravel) {
    ClipboardScope clip;
    Engine x("plain bold\rmore");
    x.e.SetSelection(6, 10);
    x.e.SetStyle(style_mode::face, Style{1, gfx::face::bold, 12, gfx::kBlack});
    x.e.SetSelection(10, 10);
    x.e.InsertObject(kBox, "obj", Point{12, 12});
    x.e.SetSelection(0, 12);
    ASSERT_TRUE(x.e.Cut());
    // Other programs get text with line feeds; we get the styled form.
    EXPECT_EQ(clip.clip.text, "plain bold\n");
    EXPECT_EQ(x.e.GetText(), "more");
    Engine y("");
    ASSERT_TRUE(y.e.CanPaste());
    ASSERT_TRUE(y.e.Paste());
    EXPECT_EQ(y.e.GetText(), "plain bold\x01\r");
    EXPECT_EQ(y.e.GetRunInfo(7).style.face, gfx::face::bold);
    EXPECT_EQ(y.e.GetRunInfo(2).style.face, 0);
    ASSERT_NE(y.e.ObjectAt(10), nullptr);
    EXPECT_EQ(y.e.ObjectAt(10)->data(), "obj");
    // Text that another program put there.
    clip.clip.PutText("from\nelsewhere");
    y.e.SetSelection(0, kTextEnd);
    y.e.Paste();
    EXPECT_EQ(y.e.GetText(), "from\relsewhere");
    // Nothing to paste.
    clip.clip.text.reset();
    EXPECT_FALSE(y.e.CanPaste());
    EXPECT_FALSE(y.e.Paste());
}

struct SmartCase {
    const char* name;
    const char* text;
    Range sel;
    bool cut;  // else paste "word"
    const char* after;
};

TEST(TextEngineClipboard, IntelligentCutAndPaste) {
    const SmartCase cases[] = {
        {"cut a middle word takes one blank", "the quick brown", {4, 9}, true, "the brown"},
        {"cut the last word takes the blank before", "the quick", {4, 9}, true, "the"},
        {"cut the first word takes the blank after", "the quick", {0, 3}, true, "quick"},
        {"cut before a period takes the blank before", "the quick.", {4, 9}, true, "the."},
        {"cut part of a word takes no blank", "the quick", {4, 6}, true, "the ick"},
        {"paste between words adds blanks", "thequick", {3, 3}, false, "the word quick"},
        {"paste after a blank adds none before", "the quick", {4, 4}, false, "the word quick"},
        {"paste before punctuation adds none after", "a.", {1, 1}, false, "a word."},
    };
    for (const SmartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardScope clip;
        Engine x(c.text, 300, kFeatures | FeatureBit(Feature::IntelligentCutPaste));
        x.e.SetSelection(c.sel.start, c.sel.end);
        if (c.cut) {
            x.e.Cut();
        } else {
            clip.clip.PutText("word");
            x.e.Paste();
        }
        EXPECT_EQ(x.e.GetText(), c.after);
    }
}

TEST(TextEngineClipboard, APictureIsPastedOnlyWhereAHandlerDrawsPicturesAndAfterText) {
    ClipboardScope clip;
    Recorder r(Rect{0, 0, 20, 10});
    r.PaintRect(Rect{2, 2, 8, 6});
    const gfx::Picture pic = r.take();
    clip.clip.PutPicture(pic);
    Engine x("ab");
    x.e.SetSelection(1, 1);
    // Nothing here could draw it.
    EXPECT_FALSE(x.e.TakesPictures());
    EXPECT_FALSE(x.e.CanPaste());
    EXPECT_FALSE(x.e.Paste());
    EXPECT_EQ(x.e.GetText(), "ab");
    ObjectHandlers h;
    h.draw = [](gfx::Port&, const Rect&, EmbeddedObject&) {};
    TextEngine::InstallObjectHandlers(kPictureObject, h, &x.e);
    EXPECT_TRUE(x.e.CanPaste());
    EXPECT_TRUE(x.e.Paste());
    EXPECT_EQ(x.e.GetText(),
              "a\x01"
              "b");
    ASSERT_NE(x.e.ObjectAt(1), nullptr);
    EXPECT_EQ(x.e.ObjectAt(1)->type(), kPictureObject);
    EXPECT_EQ(x.e.ObjectAt(1)->data(), gfx::EncodePicture(pic));
    EXPECT_EQ(x.e.GetSelection(), (Range{2, 2}));
    bool redo = false;
    EXPECT_EQ(x.e.GetUndoInfo(redo), action::paste);
    // Text offered beside a picture is what the other program meant to give a text.
    clip.clip.text = "words";
    EXPECT_TRUE(x.e.Paste());
    EXPECT_EQ(x.e.GetText(),
              "a\x01"
              "wordsb");
    TextEngine::RemoveObjectHandlers(kPictureObject, &x.e);
}

TEST(TextEngineClipboard, DropsFromElsewhere) {
    Engine x("one two");
    Scrap s = Scrap::FromPlainText("NEW");
    EXPECT_TRUE(x.e.DragOver(PointOf(x.e, 3)));
    EXPECT_TRUE(x.e.Drop(PointOf(x.e, 3), s, false));
    EXPECT_EQ(x.e.GetText(), "oneNEW two");
    EXPECT_EQ(x.e.GetSelection(), (Range{3, 6}));
    bool redo;
    EXPECT_EQ(x.e.GetUndoInfo(redo), action::drag);
    // A drag that comes back onto its own selection changes nothing.
    x.host.dragMoves = true;
    x.host.dropInto = &x.e;
    x.host.dropAt = PointOf(x.e, 4);
    x.e.Click(PointOf(x.e, 4), 0, 1, 0);
    EXPECT_EQ(x.e.GetText(), "oneNEW two");
    EXPECT_EQ(x.host.drags, 1);
    // A drag dropped into another instance copies.
    Engine y("target");
    x.host.dropInto = &y.e;
    x.host.dropAt = PointOf(y.e, 6);
    x.e.SetSelection(0, 3);
    x.e.Click(PointOf(x.e, 1), 0, 1, 0);
    EXPECT_EQ(y.e.GetText(), "targetone");
    EXPECT_EQ(x.e.GetText(), "oneNEW two");
}

TEST(TextEngineReadOnly, RefusesEveryEdit) {
    ClipboardScope clip;
    Engine x("fixed text", 300, kFeatures | FeatureBit(Feature::ReadOnly));
    Engine other("other");
    other.e.SetSelection(0, 2);
    other.e.Copy();
    const int beeps = ui::BeepCount();
    auto& e = x.e;
    e.SetSelection(0, 5);
    Type(e, "x");
    e.Key(KeyCode(ui::key::Backspace));
    e.Key(KeyCode(ui::key::ForwardDelete));
    EXPECT_FALSE(e.Cut());
    EXPECT_FALSE(e.Clear());
    EXPECT_FALSE(e.CanPaste());
    EXPECT_FALSE(e.Paste());
    EXPECT_FALSE(e.DragOver(PointOf(e, 2)));
    EXPECT_FALSE(e.Drop(PointOf(e, 2), Scrap::FromPlainText("dropped"), false));
    EXPECT_EQ(e.GetText(), "fixed text");
    EXPECT_EQ(ui::BeepCount(), beeps + 3);
    // Its own drag out copies, never moves.
    x.host.dragMoves = true;
    x.host.dropInto = &e;
    x.host.dropAt = PointOf(e, 10);
    e.Click(PointOf(e, 2), 0, 1, 0);
    EXPECT_EQ(e.GetText(), "fixed text");
    // Selecting and copying still work; nothing is there to undo.
    EXPECT_TRUE(e.Copy());
    EXPECT_EQ(clip.clip.text, "fixed");
    bool redo;
    EXPECT_EQ(e.GetUndoInfo(redo), action::none);
    EXPECT_FALSE(e.Undo());
    e.Key(KeyCode(ui::key::Right));
    EXPECT_EQ(e.GetSelection(), (Range{5, 5}));
    // The program itself may still change it.
    e.SetSelection(0, kTextEnd);
    e.Insert("new");
    EXPECT_EQ(e.GetText(), "new");
}

// ---- Drawing

TEST(TextEngineDrawing, OpForOp) {
    Engine x("ab cd\rxyz");
    x.e.SetSelection(3, 5);
    x.e.SetStyle(style_mode::face | style_mode::color,
                 Style{1, gfx::face::bold, 12, RGBColor{0xFFFF, 0, 0}});
    x.e.SetSelection(1, 7);
    x.e.Activate();
    Recorder rec(Rect{0, 0, 400, 300});
    x.e.Update(rec);
    gfx::TextState plain, bold;
    bold.face = gfx::face::bold;
    const gfx::FontInfo fi = gfx::FontMetrics(plain);
    const int32_t h = fi.ascent + fi.descent + fi.leading;
    const int32_t wa = gfx::TextWidth(plain, "a"), wab = gfx::TextWidth(plain, "ab ");
    const int32_t wx = gfx::TextWidth(plain, "x");
    auto rect = [](const char* op, int32_t l, int32_t t, int32_t r, int32_t b) {
        return std::string(op) + " " + std::to_string(l) + " " + std::to_string(t) + " " +
               std::to_string(r) + " " + std::to_string(b);
    };
    auto str = [](int32_t hh, int32_t v, const char* s) {
        return "DrawString " + std::to_string(hh) + " " + std::to_string(v) + " \"" + s + "\"";
    };
    const std::string plainText = "Text font 1 face 0 size 12 mode 1";
    const std::string boldText = "Text font 1 face 1 size 12 mode 1";
    const std::vector<std::string> expected = {
        // Line 1: background, the selection to the right edge (it goes on), "ab " then "cd".
        rect("EraseRect", 0, 0, 300, h),
        "Fore b5b5 d5d5 ffff",
        rect("PaintRect", wa, 0, 300, h),
        plainText,
        "Fore 0 0 0",
        str(0, fi.ascent, "ab "),
        boldText,
        "Fore ffff 0 0",
        str(wab, fi.ascent, "cd"),
        // Line 2: the selection up to after "x", the text.
        rect("EraseRect", 0, h, 300, 2 * h),
        "Fore b5b5 d5d5 ffff",
        rect("PaintRect", 0, h, wx, 2 * h),
        plainText,
        "Fore 0 0 0",
        str(0, h + fi.ascent, "xyz"),
        // Below the text.
        rect("EraseRect", 0, 2 * h, 300, 400),
    };
    EXPECT_EQ(DrawingOps(rec.picture()), expected);
    // No caret with a selection; with a caret, one black line of the line's height.
    x.e.SetSelection(2, 2);
    Recorder rec2(Rect{0, 0, 400, 300});
    x.e.Update(rec2);
    const auto ops = DrawingOps(rec2.picture());
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops.back(), rect("PaintRect", wa + gfx::TextWidth(plain, "b"), 0,
                               wa + gfx::TextWidth(plain, "b") + 1, h));
    // Inactive: the caret goes and a selection turns grey.
    x.e.Deactivate();
    x.e.SetSelection(0, 2);
    Recorder rec3(Rect{0, 0, 400, 300});
    x.e.Update(rec3);
    EXPECT_EQ(DrawingOps(rec3.picture())[1], "Fore dcdc dcdc dcdc");
}

TEST(TextEngineDrawing, RecordingReplaysToTheSamePixelsAndPartsMatchTheWhole) {
    Engine x("Styled text with\tatab, an object \x01 and a long line that wraps around.\rEnd\r",
             180);
    ObjectHandlers h;
    h.draw = [](gfx::Port& port, const Rect& r, EmbeddedObject&) {
        port.RGBForeColor(RGBColor{0, 0x8080, 0});
        port.PaintRect(r.inset(2, 2));
    };
    TextEngine::InstallObjectHandlers(kBox, h, &x.e);
    x.e.SetSelection(33, 33);
    x.e.InsertObject(kBox, "", Point{14, 20});
    x.e.SetSelection(0, 6);
    x.e.SetStyle(style_mode::face | style_mode::size,
                 Style{1, gfx::face::italic | gfx::face::underline, 16, gfx::kBlack});
    x.e.SetSelection(20, 50);
    x.e.Activate();
    const Rect bounds{0, 0, 200, 180};
    Recorder rec(bounds);
    x.e.Update(rec);
    gfx::Image direct(bounds);
    x.e.Update(*direct.port());
    gfx::Image replay = gfx::Render(rec.picture());
    EXPECT_TRUE(replay == direct);
    // Drawing one line's band alone gives the same pixels as drawing everything.
    gfx::Image parts(bounds);
    for (int32_t line = 0; line <= x.e.CountLines(); ++line) {
        const int32_t top = x.e.LineTop(line);
        gfx::Region band(Rect{top, 0, top + x.e.LineHeight(line), 180});
        x.e.Update(*parts.port(), &band);
    }
    gfx::Region below(Rect{x.e.TextHeight(), 0, 200, 180});
    x.e.Update(*parts.port(), &below);
    EXPECT_TRUE(parts == direct);
}

TEST(TextEngineDrawing, CaretBlinks) {
    Engine x("abc");
    x.e.Activate();
    x.e.Idle(100);
    EXPECT_TRUE(x.e.CaretShown());
    x.host.invalid.clear();
    x.e.Idle(110);
    EXPECT_TRUE(x.e.CaretShown());
    x.e.Idle(100 + 40);
    EXPECT_FALSE(x.e.CaretShown());
    EXPECT_FALSE(x.host.invalid.empty());
    x.e.Idle(100 + 80);
    EXPECT_TRUE(x.e.CaretShown());
    // Typing shows it at once.
    x.e.Idle(100 + 120);
    EXPECT_FALSE(x.e.CaretShown());
    Type(x.e, "d");
    EXPECT_TRUE(x.e.CaretShown());
}

// ---- The styled scrap's exchange form

TEST(Scrap, EncodeDecodeRoundTrip) {
    Scrap s;
    s.text = std::string(
        "ab\x01"
        "c\rd",
        6);
    s.runs = {{0, Style{}}, {2, Style{20, 3, 18, RGBColor{1, 2, 3}}}};
    s.objects = {{2, FourCC("CRxn"), std::string("\0\0\0\1xyz", 7), Point{30, 40}}};
    std::optional<Scrap> back = Scrap::Decode(s.Encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
}

TEST(Scrap, DecodeRefusesDamagedBytes) {
    Scrap s;
    s.text = "hello\x01";
    s.runs = {{0, Style{}}, {3, Style{1, 1, 12, gfx::kBlack}}};
    s.objects = {{5, FourCC("PICT"), "picture", Point{10, 10}}};
    const std::string good = s.Encode();
    struct Bad {
        const char* name;
        std::string bytes;
    };
    std::string wrongSig = good;
    wrongSig[0] = 'X';
    std::string hugeText = good;
    hugeText[8] = '\xFF', hugeText[9] = '\xFF', hugeText[10] = '\xFF', hugeText[11] = '\x7F';
    std::string hugeRuns = good;
    const size_t runsAt = 8 + 4 + s.text.size();
    hugeRuns[runsAt + 3] = '\x40';
    const Bad cases[] = {
        {"empty", ""},
        {"signature", wrongSig},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"text length past the end", hugeText},
        {"run count past the end", hugeRuns},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Scrap::Decode(c.bytes).has_value());
    }
    // Any damage at all decodes to nothing or to a sound scrap.
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) {
        std::string b = good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<char>(rng());
        if (rng() % 5 == 0) b.resize(rng() % b.size());
        std::optional<Scrap> d = Scrap::Decode(b);
        if (!d) continue;
        for (const Scrap::Object& o : d->objects) {
            ASSERT_GE(o.offset, 0);
            ASSERT_LT(o.offset, d->length());
            ASSERT_EQ(d->text[static_cast<size_t>(o.offset)], kObjectMark);
        }
        ASSERT_EQ(std::count(d->text.begin(), d->text.end(), kObjectMark),
                  static_cast<std::ptrdiff_t>(d->objects.size()));
        if (!d->runs.empty()) {
            ASSERT_EQ(d->runs.front().start, 0);
        }
        Engine x("z");
        x.e.Insert(*d);  // and the engine takes it
    }
}

}  // namespace
}  // namespace tolvane::text
