// The text pane: its geometry, whole-line scrolling, the routing of keys between the pane and the
// menus, undo texts, style tracking, loading and saving through TWStorage with pictures and
// reaction objects, the checks on objects from outside, read-only panes, Insert Picture and
// printing.
#include "app/text/text_editor.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <unistd.h>

#include "app/dialogs/commands.h"
#include "app/text/text_objects.h"
#include "tests/app/editor_fixture.h"
#include "platform/gfx/image.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/menu.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "results/numfmt.h"
#include "app/printing/printout.h"
#include "tests/support/temp_folder.h"

namespace tolvane {
namespace {

using namespace testing;

std::string Lines(int n, bool finalReturn = false) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "line " + std::to_string(i);
        if (i + 1 < n || finalReturn) s += '\r';
    }
    return s;
}

// Gives the offset in the text where the given line begins, as the pane's engine has laid it out.
// The scrolling tests use it to put the caret on a chosen line.
int32_t LineStart(TextEditor& te, int line) { return te.Engine().GetLineRange(line).start; }

TEST(TextEditor, Geometry) {
    EditorWindow ew;
    TextEditor& te = *ew.te;
    // The text inside the frame's 1-pixel ring with a 4-pixel margin; the scroll bar, 16 pixels
    // wide, at the right inside the ring, 3 pixels from the text.
    EXPECT_EQ(te.TextRect(), (ui::Rect{4, 4, 196, 280}));
    // The rectangles are top, left, bottom, right, so the frame is 300 wide and 200 high. The bar
    // runs across from 280 + 3 = 283 to 300 - 1 = 299, and down from 1 to 199.
    EXPECT_EQ(te.ScrollBarRect(), (ui::Rect{1, 283, 199, 299}));
    EXPECT_EQ(te.GetScrollBar().GetFrame(), te.ScrollBarRect());
    EXPECT_EQ(te.Engine().GetViewRect(), te.TextRect());
    // Resizing keeps the parts in place and the top line at the top.
    te.SetText(Lines(80));
    te.ScrollToLine(10);
    // Grows the frame 40 across and 60 down. The text's bottom moves from 196 to 256 and its right
    // from 280 to 320, and the bar follows to 323..339.
    te.ResizeFrameBy(40, 60);
    EXPECT_EQ(te.TextRect(), (ui::Rect{4, 4, 256, 320}));
    EXPECT_EQ(te.GetScrollBar().GetFrame(), (ui::Rect{1, 323, 259, 339}));
    EXPECT_EQ(te.Engine().GetViewRect(), te.TextRect());
    EXPECT_EQ(te.TopLine(), 10);
    EXPECT_EQ(te.Engine().GetDestRect().top, te.TextRect().top - te.Engine().LineTop(10));
}

TEST(TextEditor, ScrollsByWholeLinesAndPageKeysLeaveTheCaret) {
    EditorWindow ew(Lines(60));
    TextEditor& te = *ew.te;
    text::TextEngine& e = te.Engine();
    // The number of whole lines the view holds. The view is 196 - 4 = 192 high, so a line height
    // of 16 would give 192 / 16 = 12.
    const int32_t shown = te.TextRect().height() / e.LineHeight(0);
    // A caret below the view comes to the bottom line, and the text's top lies on a line's top.
    te.SetSelect(LineStart(te, 40), 0);
    // The caret's line becomes the last whole line shown. With 12 lines shown, the top line is 40
    // - 12 + 1 = 29.
    EXPECT_EQ(te.TopLine(), 40 - shown + 1);
    EXPECT_EQ(e.GetDestRect().top, te.TextRect().top - e.LineTop(te.TopLine()));
    // A selection below the top line and taller than the view shows its start at the top.
    te.ScrollToLine(0);
    te.SetSelect(LineStart(te, 5), LineStart(te, 50) - LineStart(te, 5));
    EXPECT_EQ(te.TopLine(), 5);
    // Page Down and Page Up scroll a page; the selection stays.
    const TextEditor::Selection before = te.GetSelect();
    // HandleKeyPress returning true means the pane took the key. A page is one line less than the
    // view, so one line of the old view stays in sight after the scroll.
    EXPECT_TRUE(te.HandleKeyPress(Key(0, ui::key::PageDown)));
    EXPECT_EQ(te.TopLine(), 5 + shown - 1);
    EXPECT_TRUE(te.HandleKeyPress(Key(0, ui::key::PageUp)));
    EXPECT_EQ(te.TopLine(), 5);
    EXPECT_EQ(te.GetSelect().start, before.start);
    EXPECT_EQ(te.GetSelect().length, before.length);
    // A text ending with a return: the caret reaches the empty last line, which scrolls into view.
    te.SetText(Lines(60, true));
    // Puts the caret at the very end, after the final return, on the empty last line.
    te.SetSelect(e.GetTextLength(), 0);
    EXPECT_EQ(te.TopLine(), te.LastTopLine());
    const text::CaretPoint c = e.GetPoint(e.GetTextLength());
    // The caret's whole line, from its top down by its height, must lie inside the text rectangle.
    EXPECT_LE(c.where.v + c.lineHeight, te.TextRect().bottom);
}

TEST(TextEditor, KeysGoToTheTextOrUpTheChain) {
    EditorWindow ew("alpha beta");
    TextEditor& te = *ew.te;
    // Each row holds a key and says whether the spy, which stands above the pane in the chain,
    // should receive it exactly once.
    struct Row {
        const char* name;
        ui::KeyPress key;
        bool toChain;
    };
    const Row rows[] = {
        {"a letter", Key('x'), false},
        {"Command and a letter", Key('q', 12, ui::mod::Command), true},
        {"Control and a letter", Key('q', 12, ui::mod::Control), true},
        {"Command and Return", Key(13, ui::key::Return, ui::mod::Command), true},
        {"Command and an arrow", Key(28, ui::key::Left, ui::mod::Command), false},
        {"Control and an arrow", Key(29, ui::key::Right, ui::mod::Control), false},
        {"Command and End", Key(4, ui::key::End, ui::mod::Command), false},
        {"Escape", Key(27, ui::key::Escape), false},
    };
    for (const Row& r : rows) {
        // The spy is cleared before each key, so the count measures only that key.
        ew.spy.keys.clear();
        // Every key is reported as handled, whether the pane typed it, acted on it or passed it
        // up.
        EXPECT_TRUE(te.HandleKeyPress(r.key)) << r.name;
        EXPECT_EQ(ew.spy.keys.size(), r.toChain ? 1u : 0u) << r.name;
    }
    // The typed letter went in; Command with the arrow moved the caret to the line's start.
    EXPECT_EQ(te.GetText(), "xalpha beta");
}

TEST(TextEditor, MenuKeyEquivalentsComeBeforeThePane) {
    EditorWindow ew("f(a[b]c)");
    TextEditor& te = *ew.te;
    // Installs an Edit menu whose items carry the key equivalents 'a' and 'm'. Key clicks then go
    // through the widget, so the menu bar can claim them before the pane does.
    ui::MenuBar& bar = ui::MenuBar::Get();
    auto edit = std::make_unique<ui::Menu>(menu_id::Edit, "Edit");
    edit->AppendItem("Select All", cmd::SelectAll, 'a');
    edit->AppendItem("Balance", cmd::Balance, 'm');
    bar.InstallMenu(std::move(edit));
    QWidget* widget = te.GetWidget();
    te.SetSelect(5, 0);  // inside [b]
    QTest::keyClick(widget, Qt::Key_M, Qt::ControlModifier);
    // With the caret at 5, just after "b", the first Balance selects "[b]": start 3, length 3. The
    // second Balance widens this to "(a[b]c)": start 1, length 7. Select All then covers all 8
    // characters.
    EXPECT_EQ(te.GetSelect().start, 3);
    EXPECT_EQ(te.GetSelect().length, 3);
    QTest::keyClick(widget, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(te.GetSelect().start, 1);
    EXPECT_EQ(te.GetSelect().length, 7);
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(te.GetSelect().length, 8);
    // Without a menu item, Ctrl and a letter types nothing.
    QTest::keyClick(widget, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(te.GetText(), "f(a[b]c)");
    // Takes the Edit menu out again, so later tests see the bar without it.
    bar.RemoveMenu(menu_id::Edit);
}

TEST(TextEditor, UndoItemNamesTheAction) {
    // Cut and Paste go through the clipboard that this scope provides.
    ClipboardScope clip;
    EditorWindow ew("one two three");
    TextEditor& te = *ew.te;
    text::TextEngine& e = te.Engine();
    // Returns the name of the Undo item, or "(disabled)" when the item cannot be used.
    auto undoText = [&] {
        ui::CommandStatus s;
        te.FindCommandStatus(cmd::Undo, s);
        return s.enabled ? s.name : std::string("(disabled)");
    };
    EXPECT_EQ(undoText(), "(disabled)");
    struct Row {
        const char* name;
        std::function<void()> act;
        const char* expect;
    };
    // The rows run in order on one pane, and each leaves the state that the next one builds on.
    // For example, Paste inserts what Cut has just put on the clipboard.
    const Row rows[] = {
        {"typing", [&] { Type(te, "zz"); }, "Undo Typing"},
        {"undone", [&] { te.ObeyCommand(cmd::Undo, nullptr); }, "Redo Typing"},
        {"cut",
         [&] {
             e.SetSelection(0, 3);
             te.ObeyCommand(cmd::Cut, nullptr);
         },
         "Undo Cut"},
        {"paste", [&] { te.ObeyCommand(cmd::Paste, nullptr); }, "Undo Paste"},
        {"clear",
         [&] {
             e.SetSelection(0, 2);
             te.ObeyCommand(cmd::Clear, nullptr);
         },
         "Undo Clear"},
        {"style",
         [&] {
             e.SetSelection(0, 2);
             te.ToggleFace(gfx::face::bold);
         },
         "Undo Style Change"},
        {"picture",
         [&] {
             // Brackets the insertion as a single action of the insert_picture kind, so the item
             // is worded for it.
             e.BeginAction();
             e.InsertObject(text_objects::kPicture, "x");
             e.EndAction(editor_action::insert_picture);
         },
         "Undo Insert Picture"},
        {"program action",
         [&] {
             // An action whose kind has no wording of its own leaves the item as a plain "Undo".
             e.BeginAction();
             e.Insert("q");
             e.EndAction(editor_action::replace_all);
         },
         "Undo"},
    };
    for (const Row& r : rows) {
        r.act();
        EXPECT_EQ(undoText(), r.expect) << r.name;
    }
    ui::CommandStatus copy;
    // Copy keeps its plain name whatever the undo state is.
    te.FindCommandStatus(cmd::Copy, copy);
    EXPECT_EQ(copy.name, "Copy");
}

// Counts only StyleChanged broadcasts and ignores every other message.
struct StyleCounter : ui::Listener {
    int changes = 0;
    void ListenToMessage(ui::MessageT m, void*) override {
        // The comparison adds 1 or 0 to the count.
        changes += m == editor_msg::StyleChanged;
    }
};

TEST(TextEditor, StyleTrackingBroadcastsOncePerChange) {
    EditorWindow ew("plain bold");
    TextEditor& te = *ew.te;
    StyleCounter counter;
    te.AddListener(&counter);
    // Selects "bold", offsets 6 to 9 of "plain bold", and makes it Courier bold, so the text now
    // has two runs.
    te.SetSelect(6, 4);
    te.SetFont(gfx::font::courier);
    te.ToggleFace(gfx::face::bold);
    // Resets the count, so only the selections that follow are counted.
    counter.changes = 0;
    te.SetSelect(0, 10);  // two fonts, bold and plain
    EXPECT_EQ(counter.changes, 1);
    // A mix of fonts gives -1 for the font, while the size 12 is shared. The face is 0 because the
    // plain part has no face, and only faces common to the whole selection count.
    EXPECT_EQ(te.ContinuousFont(), -1);
    EXPECT_EQ(te.ContinuousSize(), 12);
    EXPECT_EQ(te.ContinuousFace(), 0);
    TextStyle s;
    // GetStyle returns false when the selection is not one single style.
    EXPECT_FALSE(te.GetStyle(s));
    te.SetSelect(1, 8);  // still mixed: nothing new to say
    EXPECT_EQ(counter.changes, 1);
    // Offsets 7 and 8 lie inside "bold", so the selection has one style again. That is something
    // new to report, and the count becomes 2.
    te.SetSelect(7, 2);
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(te.ContinuousFont(), gfx::font::courier);
    EXPECT_EQ(te.ContinuousFace(), gfx::face::bold);
    // The program's restyling sets the reaction objects' font and size as well.
    te.SetStyle(TextStyle{gfx::font::monaco, 0, 14, {}});
    EXPECT_EQ(te.ObjectFont(), gfx::font::monaco);
    EXPECT_EQ(te.ObjectSize(), 14);
}

// A storage with two style runs, a picture and two reactions, and initial concentrations.
TWStorage RichStorage() {
    // The picture's frame is 30 wide and 20 high (top, left, bottom, right), and a box is painted
    // inside it.
    gfx::Recorder rec(gfx::Rect{0, 0, 20, 30});
    rec.PaintRect(gfx::Rect{2, 2, 10, 10});
    TWStorage s;
    // Objects sit on blanks, as a saved text has them.
    s.setText("Title\rrates:  \rand    end\r");
    TextStyle title{gfx::font::helvetica, face_bold, 18, {}};
    TextStyle body{gfx::font::geneva, 0, 12,
                   RGBColor{0, 0, 0x8080}};  // as the stored form keeps it
    // The title style covers the first 6 characters and the body style covers the other 20.
    s.addStyleRun(title, 6);
    s.addStyleRun(body, static_cast<int>(s.getText().size()) - 6);
    // The two reactions are numbered 1 and 4. A later test expects a pasted copy to get the next
    // number after the highest, 5.
    s.addObject(13, TWStorage::type_crxn, testing::RxnRecord(1, "A+B", "C", 2.0f, 0.25f));
    s.addObject(19, TWStorage::type_crxn, testing::RxnRecord(4, "C", "2D"));
    s.addObject(20, TWStorage::type_pict, gfx::EncodePicture(rec.take()));
    return s;
}

// Compares style values rather than style indices, since the two style tables may number their
// entries differently. Objects are compared position by position, walking both maps in their own
// order.
void ExpectSameStorage(const TWStorage& a, const TWStorage& b) {
    EXPECT_EQ(a.getText(), b.getText());
    ASSERT_EQ(a.runs().size(), b.runs().size());
    for (size_t i = 0; i < a.runs().size(); ++i) {
        EXPECT_EQ(a.runs()[i].count, b.runs()[i].count) << "run " << i;
        EXPECT_EQ(a.style(a.runs()[i].style), b.style(b.runs()[i].style)) << "run " << i;
    }
    ASSERT_EQ(a.objects().size(), b.objects().size());
    // Both maps are walked together. Their sizes were asserted equal, so ib never runs past its
    // end.
    for (auto ia = a.objects().begin(), ib = b.objects().begin(); ia != a.objects().end();
         ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second->getType(), ib->second->getType());
        EXPECT_EQ(ia->second->getHandle(), ib->second->getHandle()) << "object at " << ia->first;
    }
}

TEST(TextEditor, LoadAndSaveRoundTripRunsPicturesAndReactions) {
    EditorWindow ew;
    TextEditor& te = *ew.te;
    const TWStorage in = RichStorage();
    te.Load(in);
    // settle lets pending layout run before the objects' sizes are read.
    ew.settle();
    // Reactions joined the pane's generator; objects are measured.
    ASSERT_TRUE(te.has_gen());
    EXPECT_TRUE(te.get_gen().exists(1));
    EXPECT_TRUE(te.get_gen().exists(4));
    EXPECT_FALSE(te.IsLayoutPending());
    text::EmbeddedObject* rxn = te.Engine().ObjectAt(13);
    ASSERT_NE(rxn, nullptr);
    // The reaction object is drawn taller than 40 pixels.
    EXPECT_GT(rxn->size().h, 40);
    text::EmbeddedObject* pict = te.Engine().ObjectAt(20);
    ASSERT_NE(pict, nullptr);
    EXPECT_EQ(pict->size(), (gfx::Point{34, 22}));  // the 30 x 20 frame, 4 more across and 2 down
    bool redo = false;
    // Loading is not an undoable action, so afterwards there is nothing to undo.
    EXPECT_EQ(te.Engine().GetUndoInfo(redo), text::action::none);
    TWStorage out;
    te.Save(out);
    ExpectSameStorage(in, out);
    // The stored form of what was saved reads back the same.
    std::stringstream ss;
    {
        State::OutStream os(ss);
        out.save(os);
        // The output stream is closed in its own block, before ss is rewound and read back.
        os.close();
    }
    ss.seekg(0);
    State::InStream is(ss);
    TWStorage back;
    // Loads from the start of the stream, which seekg has just rewound.
    back.load(is);
    ExpectSameStorage(in, back);
    // Loading another text takes the reactions of the first out of the generator.
    TWStorage plain;
    plain.setText("nothing here");
    // Loading a text without objects must take reactions 1 and 4 out of the pane's generator.
    te.Load(plain);
    EXPECT_FALSE(te.get_gen().exists(1));
    EXPECT_FALSE(te.get_gen().exists(4));
}

TEST(TextEditor, APastedReactionIsRenumberedAndTheOriginalKeepsItsNumber) {
    ClipboardScope clip;
    EditorWindow ew;
    TextEditor& te = *ew.te;
    te.Load(RichStorage());
    // The object at 13 is one character long, so this selection copies exactly reaction 1.
    te.SetSelect(13, 1);
    te.ObeyCommand(cmd::Copy, nullptr);
    te.SetSelect(static_cast<int>(te.GetText().size()), 0);
    te.ObeyCommand(cmd::Paste, nullptr);
    chemrxn::gen& g = te.get_gen();
    EXPECT_TRUE(g.exists(1));
    EXPECT_TRUE(g.exists(5));  // the next after the highest, 4
    // The original object at 13 keeps record number 1.
    EXPECT_EQ(RecordNumber(te.Engine().ObjectAt(13)->data()), 1);
    int32_t at = -1;
    // Searches past offset 20, where the picture is, and reports in at the offset of the pasted
    // object at the end.
    te.Engine().FindNextObject(20, &at);
    ASSERT_GT(at, 20);
    EXPECT_EQ(RecordNumber(te.Engine().ObjectAt(at)->data()), 5);
    // Pasting it again gives yet another number.
    te.ObeyCommand(cmd::Paste, nullptr);
    // A second paste of the same clipboard gets the next number, 6.
    EXPECT_TRUE(g.exists(6));
}

TEST(TextEditor, UndoOfADeletionRestoresTheReaction) {
    EditorWindow ew;
    TextEditor& te = *ew.te;
    te.Load(RichStorage());
    te.SetSelect(13, 1);
    // Clearing the object takes it out of both the text and the generator.
    te.ObeyCommand(cmd::Clear, nullptr);
    EXPECT_FALSE(te.get_gen().exists(1));
    EXPECT_EQ(te.Engine().ObjectAt(13), nullptr);
    te.ObeyCommand(cmd::Undo, nullptr);
    EXPECT_TRUE(te.get_gen().exists(1));
    ASSERT_NE(te.Engine().ObjectAt(13), nullptr);
    EXPECT_EQ(RecordNumber(te.Engine().ObjectAt(13)->data()), 1);
    // Redo takes it out again.
    te.ObeyCommand(cmd::Undo, nullptr);
    EXPECT_FALSE(te.get_gen().exists(1));
}

// A styled scrap of "<" + object + ">" with the object's record.
text::Scrap ObjectScrap(text::ObjectType type, const std::string& data) {
    // The text is "<", an object mark and ">", with one object at offset 1. The tests expect "<>"
    // to remain when the object is refused.
    text::Scrap s;
    s.text = std::string("<") + text::kObjectMark + ">";
    s.objects.push_back(text::Scrap::Object{1, type, data, gfx::Point{}});
    return s;
}

// A drop offer with no plain text. It offers styled text only when styled is set, and any other
// format listed in other by its MIME type.
class Offer : public ui::DropOffer {
public:
    std::optional<std::string> styled;
    // Other formats on offer, by MIME type (the forms of a dragged picture).
    std::map<std::string, std::string> other;
    bool HasText() const override { return false; }
    std::optional<std::string> Text() const override { return std::nullopt; }
    bool HasData(const std::string& t) const override {
        // Styled text counts as offered only when styled holds a value, so an Offer left empty
        // offers nothing.
        return (t == ui::kStyledTextMimeType && styled) || other.count(t) != 0;
    }
    std::optional<std::string> Data(const std::string& t) const override {
        if (t == ui::kStyledTextMimeType) return styled;
        auto it = other.find(t);
        if (it == other.end()) return std::nullopt;
        return it->second;
    }
};

TEST(TextEditor, PastedAndDroppedObjectsPassTheChecksOfAStoredText) {
    std::string longLeft = RawRxnRecord(3, "A", "B");
    longLeft[7] = 100;  // left side 100 bytes long: past the record's end
    std::string hugeRight = RawRxnRecord(3, "A", "B");
    hugeRight[8] = '\x7F';  // a right side of about 2 GB
    struct Row {
        const char* name;
        text::ObjectType type;
        std::string data;
        bool taken;
    };
    const Row rows[] = {
        {"a sound reaction", text_objects::kReaction, RxnRecord(3, "2A", "B+C"), true},
        {"a short record", text_objects::kReaction, std::string(12, '\0'), false},
        {"a side longer than the record", text_objects::kReaction, longLeft, false},
        {"a length near the int limit", text_objects::kReaction, hugeRight, false},
        {"a side that is not reaction notation", text_objects::kReaction,
         RawRxnRecord(3, "A+)", "B"), false},
        {"a picture", text_objects::kPicture, "bytes", true},
        {"an empty picture", text_objects::kPicture, "", false},
    };
    for (const Row& r : rows) {
        // Each row is tried once by pasting and once by dropping. Each try uses a fresh window and
        // clipboard, so nothing carries over between tries.
        for (const bool drop : {false, true}) {
            ClipboardScope clip;
            EditorWindow ew("xy");
            TextEditor& te = *ew.te;
            const text::Scrap s = ObjectScrap(r.type, r.data);
            if (drop) {
                Offer o;
                o.styled = s.Encode();
                // Drops at the point of offset 1, between "x" and "y".
                o.where = te.Engine().GetPoint(1).where;
                te.DropSelf(o);
            } else {
                // The clipboard holds "<>" as plain text beside the styled form.
                clip.clip.PutTextAndData("<>", ui::kStyledTextMimeType, s.Encode());
                te.SetSelect(1, 0);
                te.ObeyCommand(cmd::Paste, nullptr);
            }
            const std::string how = std::string(r.name) + (drop ? " (dropped)" : " (pasted)");
            // A taken object shows up both as an engine object and as a mark in the text. A
            // refused one leaves "<>", so the text around it still comes in.
            EXPECT_EQ(te.Engine().FindNextObject(-1) != nullptr, r.taken) << how;
            EXPECT_EQ(te.GetText().find(text::kObjectMark) != std::string::npos, r.taken) << how;
            if (!r.taken) {
                EXPECT_NE(te.GetText().find("<>"), std::string::npos) << how;
            }
            if (r.type == text_objects::kReaction) {
                // has_gen is checked first, since a pane that never held a reaction may have no
                // generator. A refused reaction must never reach it under number 3.
                EXPECT_EQ(te.has_gen() && te.get_gen().exists(3), r.taken) << how;
            }
        }
    }
}

TEST(TextEditor, ReadOnlyPanesRefuseEveryEdit) {
    ClipboardScope clip;
    EditorWindow ew("rate = 1");
    TextEditor& te = *ew.te;
    // Typed before the pane becomes read-only, so the undo row has an action it could undo.
    Type(te, "x");
    te.SetReadOnly(true);
    EXPECT_TRUE(te.IsReadOnly());
    clip.clip.PutText("pasted");
    // Sets the Find and Replace texts, so Replace and Replace All have something they could
    // change.
    TextEditor::FindText() = "rate";
    TextEditor::ReplaceText() = "speed";
    ModalAnswers modals;
    const std::string before = te.GetText();
    struct Row {
        const char* name;
        std::function<void()> act;
    };
    Offer o;
    o.styled = text::Scrap::FromPlainText("dropped").Encode();
    const Row rows[] = {
        {"typing", [&] { Type(te, "abc"); }},
        {"backspace", [&] { te.HandleKeyPress(Key(8, ui::key::Backspace)); }},
        {"cut",
         [&] {
             te.SetSelect(0, 4);
             te.ObeyCommand(cmd::Cut, nullptr);
         }},
        {"paste", [&] { te.ObeyCommand(cmd::Paste, nullptr); }},
        {"clear",
         [&] {
             te.SetSelect(0, 4);
             te.ObeyCommand(cmd::Clear, nullptr);
         }},
        {"undo", [&] { te.ObeyCommand(cmd::Undo, nullptr); }},
        {"drop",
         [&] {
             o.where = te.Engine().GetPoint(2).where;
             te.DropSelf(o);
         }},
        {"replace",
         [&] {
             te.SetSelect(1, 4);
             te.Replace();
         }},
        {"replace all", [&] { te.ReplaceAll(); }},
        {"font",
         [&] {
             te.SetSelect(0, 4);
             te.SetFont(gfx::font::courier);
         }},
        {"face", [&] { te.ToggleFace(gfx::face::bold); }},
    };
    // No row may change the text or the engine's modification count.
    for (const Row& r : rows) {
        const uint32_t mods = te.Engine().GetModCount();
        r.act();
        EXPECT_EQ(te.GetText(), before) << r.name;
        EXPECT_EQ(te.Engine().GetModCount(), mods) << r.name;
    }
    // The face row left the first characters plain.
    EXPECT_FALSE(te.Engine().GetRunInfo(1).style.face & gfx::face::bold);
    te.SetSelect(0, 4);
    // With text selected, the editing commands are disabled, while Copy, Select All, Find and
    // Balance stay enabled.
    for (ui::CommandT c : {cmd::Undo, cmd::Cut, cmd::Paste, cmd::Clear, cmd::Replace}) {
        ui::CommandStatus s;
        te.FindCommandStatus(c, s);
        EXPECT_FALSE(s.enabled) << "command " << c;
    }
    for (ui::CommandT c : {cmd::Copy, cmd::SelectAll, cmd::Find, cmd::Balance}) {
        ui::CommandStatus s;
        te.FindCommandStatus(c, s);
        EXPECT_TRUE(s.enabled) << "command " << c;
    }
    // The program's own restyling still applies (a document's text style).
    te.SetStyle(TextStyle{gfx::font::monaco, 0, 10, {}});
    // Run 0 has size 10, which shows that SetStyle took effect on a read-only pane.
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.size, 10);
}

TEST(TextEditor, ClicksBroadcastToTheWindow) {
    EditorWindow ew("alpha beta");
    TextEditor& te = *ew.te;
    // Records every message except StyleChanged, which clicks can also cause by moving the
    // selection. The int payload is kept, or -1 when there is none.
    struct Recorder : ui::Listener {
        std::vector<std::pair<ui::MessageT, int>> heard;
        void ListenToMessage(ui::MessageT m, void* p) override {
            if (m != editor_msg::StyleChanged)
                heard.emplace_back(m, p != nullptr ? *static_cast<int*>(p) : -1);
        }
    } rec;
    te.AddListener(&rec);
    const ui::Point inWord = te.Engine().GetPoint(2).where;
    // The third field is given 1 and then 2, which the pane reports as a single click followed by
    // a double click.
    te.ClickSelf(ui::MouseDown{inWord, 0, 1});
    te.ClickSelf(ui::MouseDown{inWord, 0, 2});
    using P = std::pair<ui::MessageT, int>;
    EXPECT_EQ(rec.heard,
              (std::vector<P>{{editor_msg::SingleClick, -1}, {editor_msg::DoubleClick, -1}}));
    // A double-click on a reaction names it first; the plain double-click follows.
    TWStorage s;
    s.setText("r:  ");
    // Reaction record 7 sits at offset 3, the second blank of "r:  ".
    s.addObject(3, TWStorage::type_crxn, RxnRecord(7, "A", "B"));
    te.Load(s);
    ew.settle();
    rec.heard.clear();
    const text::CaretPoint c = te.Engine().GetPoint(3);
    // A point 5 pixels right of where the object starts and half a line down, which lies inside
    // the object.
    const ui::Point onObject{c.where.h + 5, c.where.v + c.lineHeight / 2};
    te.ClickSelf(ui::MouseDown{onObject, 0, 2});
    EXPECT_EQ(rec.heard,
              (std::vector<P>{{editor_msg::DoubleClick, 7}, {editor_msg::DoubleClick, -1}}));
}

// ---- Printing

// A picture of the given frame that frames itself.
std::string FramedPicture(int32_t w, int32_t h) {
    // The frame is w wide and h high, and the picture outlines that frame.
    gfx::Recorder r(gfx::Rect::FromSize(0, 0, w, h));
    r.FrameRect(gfx::Rect::FromSize(0, 0, w, h));
    return gfx::EncodePicture(r.take());
}

// Fills the pane with paragraphs: "T" a line of text, a number a picture that many pixels high.
void Compose(TextEditor& te, const std::vector<std::string>& parts) {
    text::TextEngine& e = te.Engine();
    // Clears the text first. Returns then separate the parts into paragraphs. Text lines are named
    // by their index, and pictures are 60 wide.
    e.SetText(text::Scrap::FromPlainText(""));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) e.Insert("\r");
        if (parts[i] == "T")
            e.Insert("text " + std::to_string(i));
        else
            e.InsertObject(text_objects::kPicture, FramedPicture(60, std::stoi(parts[i])));
    }
}

TEST(TextEditorPrinting, PagesBreakBetweenLinesAroundTallObjects) {
    // Top 100, left 50, bottom 500, right 450.
    const gfx::Rect area{100, 50, 500, 450};  // 400 pixels high
    struct Row {
        const char* name;
        std::vector<std::string> parts;
        int pages;
    } rows[] = {
        {"a few lines of text: one page", {"T", "T", "T"}, 1},
        {"pictures of 250: one a page", {"250", "250", "250"}, 3},
        {"pictures of 180: two a page", {"180", "180", "180"}, 2},
        {"text around a picture taller than the page", {"T", "900", "T"}, 3},
        {"a picture taller than the page alone", {"900"}, 1},
        {"a picture taller than the page last", {"T", "T", "900"}, 2},
        {"a line and a picture fill a page; the next line starts another", {"T", "370", "T"}, 2},
        {"a picture that does not fit below a line starts the next page", {"T", "390", "T"}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorWindow ew;
        Compose(*ew.te, row.parts);
        // countPages lays out the print copy and its page tops. PageTops, PrintCopy and printPage
        // use what it built, and printCleanup ends the print job.
        ASSERT_EQ(ew.te->countPages(area, 1.0f), row.pages);
        const std::vector<int32_t>& tops = ew.te->PageTops();
        text::TextEngine& copy = *ew.te->PrintCopy();
        // Holds pages + 1 entries: the top of each page, then the end of the last line.
        ASSERT_EQ(tops.size(), static_cast<size_t>(row.pages) + 1);
        EXPECT_EQ(tops.front(), area.top);
        EXPECT_EQ(tops.back(), area.top + copy.LineTop(copy.CountLines() - 1) +
                                   copy.LineHeight(copy.CountLines() - 1));
        for (size_t i = 0; i + 1 < tops.size(); ++i) {
            // Every page starts at a line and holds whole lines within the page, or one line that is
            // taller than the page.
            const int32_t line = copy.LineAtHeight(tops[i] - area.top);
            EXPECT_EQ(area.top + copy.LineTop(line), tops[i]) << "page " << i;
            const int32_t band = tops[i + 1] - tops[i];
            EXPECT_GT(band, 0) << "page " << i;
            // Only a single line taller than the page may make a band taller than the area.
            if (band > area.height()) {
                EXPECT_EQ(copy.LineHeight(line), band) << "page " << i;
            }
            // Drawn from the top of the page area, nothing outside it.
            gfx::Image sheet(gfx::Rect{0, 0, 600, 1200});
            ew.te->printPage(*sheet.port(), area, 1.0f, static_cast<int>(i));
            int outside = 0, inside = 0;
            for (int32_t v = 0; v < 600; ++v)
                for (int32_t h = 0; h < 1200; ++h) {
                    if (sheet.pixel(h, v) == 0xFFFFFFFFu) continue;
                    (area.contains(gfx::Point{h, v}) ? inside : outside)++;
                }
            EXPECT_EQ(outside, 0) << "page " << i;
            EXPECT_GT(inside, 0) << "page " << i;
        }
        ew.te->printCleanup();
    }
}

TEST(TextEditorPrinting, ALongTextFillsWholePagesAtThePrintersScale) {
    // The scale is about 4.17.
    const float scale = 300.0f / 72.0f;
    // The area is 1500 - 300 = 1200 high.
    const gfx::Rect area{300, 300, 1500, 2250};
    for (int lines : {1, 40, 500}) {
        SCOPED_TRACE(lines);
        EditorWindow ew;
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += (i ? "\r" : "") + std::string("x = ") + std::to_string(i);
        ew.te->SetText(text);
        // Selects all the text, so SetStyle restyles every line as Monaco 10.
        ew.te->SetSelect(0, static_cast<int>(text.size()));
        ew.te->SetStyle(TextStyle{gfx::font::monaco, 0, 10, RGBColor{}});
        const int pages = ew.te->countPages(area, scale);
        // Every line is the same height: as many whole lines a page as fit.
        text::TextEngine& copy = *ew.te->PrintCopy();
        gfx::TextState t;
        t.font = gfx::font::monaco;
        // The print copy's runs carry the font size scaled, as fx2s gives it.
        t.size = fx2s(10 * scale);
        EXPECT_EQ(copy.GetRunInfo(0).style.size, t.size);
        const int32_t lineH = copy.LineHeight(0);
        EXPECT_GE(lineH, gfx::FontMetrics(t).ascent + gfx::FontMetrics(t).descent);
        const int perPage = area.height() / lineH;
        // Pages are lines divided by lines per page, rounded up. For example, with 40 lines to a
        // page, 500 lines take 13 pages and 40 lines take 1.
        EXPECT_EQ(pages, (lines + perPage - 1) / perPage);
        // The last page ends with the last line; the first starts with the first.
        auto strings = [&](int page) {
            // Records the drawing instead of painting it, and keeps only the non-empty DrawString
            // texts, one for each line drawn.
            gfx::Recorder rec(gfx::Rect{0, 0, 3300, 2550});
            ew.te->printPage(rec, area, scale, page);
            std::vector<std::string> out;
            for (const gfx::Picture::Item& it : rec.picture().items())
                if (it.op == gfx::Picture::Op::DrawString && !it.s.empty()) out.push_back(it.s);
            return out;
        };
        EXPECT_EQ(strings(0).front(), "x = 0");
        EXPECT_EQ(strings(pages - 1).back(), "x = " + std::to_string(lines - 1));
        // The first page holds min(lines, perPage) lines.
        EXPECT_EQ(static_cast<int>(strings(0).size()), std::min(lines, perPage));
        // A page past the last draws nothing; after the cleanup no page does.
        EXPECT_TRUE(strings(pages).empty());
        ew.te->printCleanup();
        // After the cleanup, even page 0 draws nothing.
        EXPECT_TRUE(strings(0).empty());
    }
}

// ---- Insert Picture

struct FakeOpenDialog : ui::FileDialogs {
    // The path that the open dialog returns, or nullopt for a cancelled dialog.
    std::optional<std::string> answer;
    std::string title;
    std::vector<std::string> filters;
    std::optional<ui::SaveChoice> AskSave(const std::string&, const std::string&,
                                          const std::vector<std::string>&) override {
        // The save dialog always cancels.
        return std::nullopt;
    }
    std::optional<std::string> AskOpen(const std::string& t) override {
        title = t;
        return answer;
    }
    std::optional<std::string> AskOpenFiltered(const std::string& t,
                                               const std::vector<std::string>& f) override {
        // Records the filters and then answers like a plain open dialog, which also records the
        // title.
        filters = f;
        return AskOpen(t);
    }
    // Installs itself as the file dialogs for as long as it lives.
    FakeOpenDialog() { ui::FileDialogs::Set(this); }
    ~FakeOpenDialog() override { ui::FileDialogs::Set(nullptr); }
};

using testing::TempFolder;

// A PNG file of a w x h image in one colour.
std::string PngFile(int w, int h) {
    // An RGB32 image in one colour, encoded to PNG in memory through a QBuffer.
    QImage q(w, h, QImage::Format_RGB32);
    q.fill(qRgb(10, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    q.save(&buffer, "PNG");
    return std::string(png.constData(), static_cast<size_t>(png.size()));
}

TEST(TextEditor, InsertPictureTakesPictureFilesAsOneUndoableAction) {
    TempFolder dir;
    FakeOpenDialog dialog;
    EditorWindow ew("ab");
    TextEditor& te = *ew.te;
    te.SetSelect(1, 0);
    // Commands and their status go through the Commander, with the pane as its target.
    ui::Commander::SwitchTarget(&te);
    EXPECT_TRUE(ui::Commander::ProcessCommandStatus(cmd::InsertPicture).enabled);
    // Cancelled: nothing.
    ui::Commander::ProcessCommand(cmd::InsertPicture);
    EXPECT_EQ(dialog.title, "Insert Picture");
    EXPECT_EQ(te.GetText(), "ab");
    // One of our picture files.
    const std::string pict = FramedPicture(40, 30);
    // The file holds zero bytes followed by the encoded picture. Only the picture itself is
    // expected as the object's data.
    dialog.answer = dir.write("frame.pict", std::string(512, '\0') + pict);
    ui::Commander::ProcessCommand(cmd::InsertPicture);
    ASSERT_EQ(te.GetText().size(), 3u);
    text::EmbeddedObject* o = te.Engine().ObjectAt(1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type(), text_objects::kPicture);
    EXPECT_EQ(o->data(), pict);
    // The 40 x 30 frame, 4 more across and 2 more down.
    EXPECT_EQ(o->size(), (gfx::Point{44, 32}));
    EXPECT_EQ(ui::Commander::ProcessCommandStatus(cmd::Undo).name, "Undo Insert Picture");
    ui::Commander::ProcessCommand(cmd::Undo);
    EXPECT_EQ(te.GetText(), "ab");
    // After Undo, the item offers Redo under the same name.
    EXPECT_EQ(ui::Commander::ProcessCommandStatus(cmd::Undo).name, "Redo Insert Picture");
    // A PNG image: stored as our picture holding it, shown at its size.
    dialog.answer = dir.write("photo.png", PngFile(12, 9));
    te.SetSelect(0, 0);
    ui::Commander::ProcessCommand(cmd::InsertPicture);
    o = te.Engine().ObjectAt(0);
    ASSERT_NE(o, nullptr);
    std::optional<gfx::Picture> p = gfx::DecodePicture(o->data());
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->items().at(0).op, gfx::Picture::Op::Image);
    // The 12 x 9 image plus 4 across and 2 down gives 16 x 11.
    EXPECT_EQ(o->size(), (gfx::Point{16, 11}));
    // The stored text keeps it as a picture and loads it back.
    TWStorage saved;
    te.Save(saved);
    ASSERT_EQ(saved.objects().count(0), 1u);
    // The saved object at offset 0 holds the same data as the one in the pane.
    EXPECT_EQ(saved.objects().at(0)->getHandle(), o->data());
    // Read-only: no inserting.
    te.SetReadOnly(true);
    EXPECT_FALSE(ui::Commander::ProcessCommandStatus(cmd::InsertPicture).enabled);
}

TEST(TextEditor, APictureFileThatDoesNotDecodeIsRefusedAndNothingInserted) {
    TempFolder dir;
    FakeOpenDialog dialog;
    EditorWindow ew("ab");
    TextEditor& te = *ew.te;
    ui::Commander::SwitchTarget(&te);
    struct Case {
        // Each case gives a file name, the file's contents and the one alert that is expected.
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"short.pict", std::string(100, 'x'),
         "Can't insert picture \xD2short.pict\xD3 (the file is too short to hold a picture)"},
        {"junk.pict", std::string(512, '\0') + std::string(300, 'j'),
         "Can't insert picture \xD2junk.pict\xD3 (the file does not hold a picture)"},
        {"broken.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'z'),
         "Can't insert picture \xD2"
         "broken.png\xD3 (the image cannot be read)"},
    };
    for (const Case& c : cases) {
        // Each write also becomes the dialog's answer for the next Insert Picture.
        dialog.answer = dir.write(c.name, c.file);
        ModalAnswers answers;
        ui::Commander::ProcessCommand(cmd::InsertPicture);
        // Exactly one alert with the message is expected, with no change to the text and nothing
        // to undo.
        EXPECT_EQ(answers.texts, std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(te.GetText(), "ab") << c.name;
        bool redo = false;
        EXPECT_EQ(te.Engine().GetUndoInfo(redo), text::action::none) << c.name;
    }
    // A file that is gone.
    ModalAnswers answers;
    // A path that was never written, so InsertPictureFile returns false.
    EXPECT_FALSE(te.InsertPictureFile(dir.path / "gone.pict"));
    EXPECT_EQ(answers.texts,
              std::vector<std::string>{
                  "Can't insert picture \xD2gone.pict\xD3 (the file cannot be read)"});
}

// ---- Pictures pasted and dropped

// The stored form of a w x h picture that is a drawing (a frame and a filled box), as a copied
// graph is.
gfx::Picture Drawing(int32_t w, int32_t h) {
    gfx::Recorder r(gfx::Rect::FromSize(0, 0, w, h));
    r.FrameRect(gfx::Rect::FromSize(0, 0, w, h));
    // Paints an 8 by 6 box at 4, 4 inside the frame.
    r.PaintRect(gfx::Rect::FromSize(4, 4, 8, 6));
    return r.take();
}

TEST(TextEditor, APictureOnTheClipboardOrDroppedComesInAsAnInsertedOneDoes) {
    const gfx::Picture graph = Drawing(40, 30);
    // The graph encoded in the program's own form, which the rows expect to come in unchanged.
    const std::string ours = gfx::EncodePicture(graph);
    const std::string png = PngFile(12, 9);
    struct Row {
        const char* name;
        bool drop;
        // What is on offer, by MIME type; empty: a graph copied (our form and its PNG).
        std::map<std::string, std::string> offered;
        // The object that comes in: its data (empty: a picture that holds the 12 x 9 PNG image),
        // and its size; no size: nothing comes in, though Paste is enabled.
        std::string data;
        std::optional<gfx::Point> size;
        const char* undo;
    };
    const Row rows[] = {
        {"a copied graph: our form, not its pixels",
         false,
         {},
         ours,
         gfx::Point{44, 32},
         "Undo Paste"},
        {"another program's PNG image",
         false,
         {{ui::kPngMimeType, png}},
         "",
         gfx::Point{16, 11},
         "Undo Paste"},
        {"a damaged picture of ours beside a sound PNG",
         false,
         {{ui::kPictureMimeType, "TVPICT01 damaged"}, {ui::kPngMimeType, png}},
         "",
         gfx::Point{16, 11},
         "Undo Paste"},
        {"a PNG image past the limits of a decoded image",
         false,
         {{ui::kPngMimeType, PngFile(16385, 1)}},
         "",
         std::nullopt,
         ""},
        {"a dragged graph dropped: our form, not its pixels",
         true,
         {{ui::kPictureMimeType, ours}, {ui::kPngMimeType, png}},
         ours,
         gfx::Point{44, 32},
         "Undo Drag"},
    };
    // Each row gets a fresh clipboard and a fresh window.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ClipboardScope clip;
        EditorWindow ew("ab");
        TextEditor& te = *ew.te;
        text::TextEngine& e = te.Engine();
        te.SetSelect(1, 0);
        if (r.drop) {
            Offer o;
            o.other = r.offered;
            o.where = e.GetPoint(1).where;
            // DragOverSelf must accept the offer, and DropSelf returns whether anything came in.
            EXPECT_TRUE(te.DragOverSelf(o));
            EXPECT_EQ(te.DropSelf(o), r.size.has_value());
        } else {
            if (r.offered.empty())
                clip.clip.PutPicture(graph);
            else
                clip.clip.data = r.offered;
            // Paste is enabled even for the row where nothing comes in.
            EXPECT_TRUE(ui::Commander::ProcessCommandStatus(cmd::Paste).enabled);
            ui::Commander::ProcessCommand(cmd::Paste);
        }
        bool redo = false;
        if (!r.size) {
            EXPECT_EQ(te.GetText(), "ab");
            EXPECT_EQ(e.GetUndoInfo(redo), text::action::none);
            continue;
        }
        // One picture object of the picture's size where the caret was.
        ASSERT_EQ(te.GetText(), std::string("a\x01"
                                            "b"));
        const text::EmbeddedObject* o = e.ObjectAt(1);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->type(), text_objects::kPicture);
        EXPECT_EQ(o->size(), *r.size);
        const std::string data = o->data();
        // Rows that name data must match it exactly. Otherwise the data must decode to a picture
        // with a 12 x 9 frame and a single Image item.
        if (!r.data.empty()) {
            EXPECT_EQ(data, r.data);
        } else {
            std::optional<gfx::Picture> p = gfx::DecodePicture(data);
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(p->frame(), gfx::Rect::FromSize(0, 0, 12, 9));
            ASSERT_EQ(p->items().size(), 1u);
            EXPECT_EQ(p->items()[0].op, gfx::Picture::Op::Image);
        }
        // Undo takes it out; Redo brings it back.
        EXPECT_EQ(ui::Commander::ProcessCommandStatus(cmd::Undo).name, r.undo);
        ui::Commander::ProcessCommand(cmd::Undo);
        EXPECT_EQ(te.GetText(), "ab");
        EXPECT_EQ(e.FindNextObject(-1), nullptr);
        // The second Undo acts as Redo.
        ui::Commander::ProcessCommand(cmd::Undo);
        ASSERT_NE(e.ObjectAt(1), nullptr);
        // Stored as a picture, read back from the stored form, and loaded as one.
        TWStorage saved;
        te.Save(saved);
        std::stringstream ss;
        {
            State::OutStream os(ss);
            saved.save(os);
            os.close();
        }
        ss.seekg(0);
        State::InStream is(ss);
        TWStorage back;
        back.load(is);
        ASSERT_EQ(back.objects().count(1), 1u);
        EXPECT_EQ(back.objects().at(1)->getType(), TWStorage::type_pict);
        // A fresh window loads the text that was read back from the stored form.
        EditorWindow other;
        other.te->Load(back);
        other.settle();
        const text::EmbeddedObject* loaded = other.e().ObjectAt(1);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->data(), data);
        EXPECT_EQ(loaded->size(), *r.size);
        // Printed at twice the size.
        ASSERT_GT(other.te->countPages(gfx::Rect{0, 0, 700, 500}, 2.0f), 0);
        const text::EmbeddedObject* printed = other.te->PrintCopy()->ObjectAt(1);
        ASSERT_NE(printed, nullptr);
        // The picture is scaled by 2 and the padding is added unscaled. So {44, 32} gives {84, 62}
        // and {16, 11} gives {28, 20}.
        EXPECT_EQ(printed->size(), (gfx::Point{2 * (r.size->h - 4) + 4, 2 * (r.size->v - 2) + 2}));
        other.te->printCleanup();
    }
}

}  // namespace
}  // namespace tolvane
