// The text pane: its geometry, whole-line scrolling, the routing of keys between the pane and the
// menus, undo texts, style tracking, loading and saving through TWStorage with pictures and
// reaction objects, the checks on objects from outside, and read-only panes.
#include "app/text_editor.h"

#include <QTest>

#include "app/commands.h"
#include "app/text_objects.h"
#include "editor_fixture.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/menu.h"

#include <sstream>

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

int32_t LineStart(TextEditor& te, int line) { return te.Engine().GetLineRange(line).start; }

TEST(TextEditor, Geometry) {
  EditorWindow ew;
  TextEditor& te = *ew.te;
  // The text inside the frame's 1-pixel ring with a 4-pixel margin; the scroll bar, 16 pixels
  // wide, at the right inside the ring, 3 pixels from the text.
  EXPECT_EQ(te.TextRect(), (ui::Rect{4, 4, 196, 280}));
  EXPECT_EQ(te.ScrollBarRect(), (ui::Rect{1, 283, 199, 299}));
  EXPECT_EQ(te.GetScrollBar().GetFrame(), te.ScrollBarRect());
  EXPECT_EQ(te.Engine().GetViewRect(), te.TextRect());
  // Resizing keeps the parts in place and the top line at the top.
  te.SetText(Lines(80));
  te.ScrollToLine(10);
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
  const int32_t shown = te.TextRect().height() / e.LineHeight(0);
  // A caret below the view comes to the bottom line, and the text's top lies on a line's top.
  te.SetSelect(LineStart(te, 40), 0);
  EXPECT_EQ(te.TopLine(), 40 - shown + 1);
  EXPECT_EQ(e.GetDestRect().top, te.TextRect().top - e.LineTop(te.TopLine()));
  // A selection below the top line and taller than the view shows its start at the top.
  te.ScrollToLine(0);
  te.SetSelect(LineStart(te, 5), LineStart(te, 50) - LineStart(te, 5));
  EXPECT_EQ(te.TopLine(), 5);
  // Page Down and Page Up scroll a page; the selection stays.
  const TextEditor::Selection before = te.GetSelect();
  EXPECT_TRUE(te.HandleKeyPress(Key(0, ui::key::PageDown)));
  EXPECT_EQ(te.TopLine(), 5 + shown - 1);
  EXPECT_TRUE(te.HandleKeyPress(Key(0, ui::key::PageUp)));
  EXPECT_EQ(te.TopLine(), 5);
  EXPECT_EQ(te.GetSelect().start, before.start);
  EXPECT_EQ(te.GetSelect().length, before.length);
  // A text ending with a return: the caret reaches the empty last line, which scrolls into view.
  te.SetText(Lines(60, true));
  te.SetSelect(e.GetTextLength(), 0);
  EXPECT_EQ(te.TopLine(), te.LastTopLine());
  const text::CaretPoint c = e.GetPoint(e.GetTextLength());
  EXPECT_LE(c.where.v + c.lineHeight, te.TextRect().bottom);
}

TEST(TextEditor, KeysGoToTheTextOrUpTheChain) {
  EditorWindow ew("alpha beta");
  TextEditor& te = *ew.te;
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
    ew.spy.keys.clear();
    EXPECT_TRUE(te.HandleKeyPress(r.key)) << r.name;
    EXPECT_EQ(ew.spy.keys.size(), r.toChain ? 1u : 0u) << r.name;
  }
  // The typed letter went in; Command with the arrow moved the caret to the line's start.
  EXPECT_EQ(te.GetText(), "xalpha beta");
}

TEST(TextEditor, MenuKeyEquivalentsComeBeforeThePane) {
  EditorWindow ew("f(a[b]c)");
  TextEditor& te = *ew.te;
  ui::MenuBar& bar = ui::MenuBar::Get();
  auto edit = std::make_unique<ui::Menu>(menu_id::Edit, "Edit");
  edit->AppendItem("Select All", cmd::SelectAll, 'a');
  edit->AppendItem("Balance", cmd::Balance, 'm');
  bar.InstallMenu(std::move(edit));
  QWidget* widget = te.GetWidget();
  te.SetSelect(5, 0);  // inside [b]
  QTest::keyClick(widget, Qt::Key_M, Qt::ControlModifier);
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
  bar.RemoveMenu(menu_id::Edit);
}

TEST(TextEditor, UndoItemNamesTheAction) {
  ClipboardScope clip;
  EditorWindow ew("one two three");
  TextEditor& te = *ew.te;
  text::TextEngine& e = te.Engine();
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
  const Row rows[] = {
      {"typing", [&] { Type(te, "zz"); }, "Undo Typing"},
      {"undone", [&] { te.ObeyCommand(cmd::Undo, nullptr); }, "Redo Typing"},
      {"cut", [&] { e.SetSelection(0, 3); te.ObeyCommand(cmd::Cut, nullptr); }, "Undo Cut"},
      {"paste", [&] { te.ObeyCommand(cmd::Paste, nullptr); }, "Undo Paste"},
      {"clear", [&] { e.SetSelection(0, 2); te.ObeyCommand(cmd::Clear, nullptr); }, "Undo Clear"},
      {"style", [&] { e.SetSelection(0, 2); te.ToggleFace(gfx::face::bold); }, "Undo Style Change"},
      {"picture",
       [&] {
         e.BeginAction();
         e.InsertObject(text_objects::kPicture, "x");
         e.EndAction(editor_action::insert_picture);
       },
       "Undo Insert Picture"},
      {"program action", [&] { e.BeginAction(); e.Insert("q"); e.EndAction(editor_action::replace_all); }, "Undo"},
  };
  for (const Row& r : rows) {
    r.act();
    EXPECT_EQ(undoText(), r.expect) << r.name;
  }
  ui::CommandStatus copy;
  te.FindCommandStatus(cmd::Copy, copy);
  EXPECT_EQ(copy.name, "Copy");
}

struct StyleCounter : ui::Listener {
  int changes = 0;
  void ListenToMessage(ui::MessageT m, void*) override { changes += m == editor_msg::StyleChanged; }
};

TEST(TextEditor, StyleTrackingBroadcastsOncePerChange) {
  EditorWindow ew("plain bold");
  TextEditor& te = *ew.te;
  StyleCounter counter;
  te.AddListener(&counter);
  te.SetSelect(6, 4);
  te.SetFont(gfx::font::courier);
  te.ToggleFace(gfx::face::bold);
  counter.changes = 0;
  te.SetSelect(0, 10);  // two fonts, bold and plain
  EXPECT_EQ(counter.changes, 1);
  EXPECT_EQ(te.ContinuousFont(), -1);
  EXPECT_EQ(te.ContinuousSize(), 12);
  EXPECT_EQ(te.ContinuousFace(), 0);
  TextStyle s;
  EXPECT_FALSE(te.GetStyle(s));
  te.SetSelect(1, 8);  // still mixed: nothing new to say
  EXPECT_EQ(counter.changes, 1);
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
  gfx::Recorder rec(gfx::Rect{0, 0, 20, 30});
  rec.PaintRect(gfx::Rect{2, 2, 10, 10});
  TWStorage s;
  // Objects sit on blanks, as a saved text has them.
  s.setText("Title\rrates:  \rand    end\r");
  TextStyle title{gfx::font::helvetica, face_bold, 18, {}};
  TextStyle body{gfx::font::geneva, 0, 12, RGBColor{0, 0, 0x8080}};  // as the stored form keeps it
  s.addStyleRun(title, 6);
  s.addStyleRun(body, static_cast<int>(s.getText().size()) - 6);
  s.addObject(13, TWStorage::type_crxn, testing::RxnRecord(1, "A+B", "C", 2.0f, 0.25f));
  s.addObject(19, TWStorage::type_crxn, testing::RxnRecord(4, "C", "2D"));
  s.addObject(20, TWStorage::type_pict, gfx::EncodePicture(rec.take()));
  return s;
}

void ExpectSameStorage(const TWStorage& a, const TWStorage& b) {
  EXPECT_EQ(a.getText(), b.getText());
  ASSERT_EQ(a.runs().size(), b.runs().size());
  for (size_t i = 0; i < a.runs().size(); ++i) {
    EXPECT_EQ(a.runs()[i].count, b.runs()[i].count) << "run " << i;
    EXPECT_EQ(a.style(a.runs()[i].style), b.style(b.runs()[i].style)) << "run " << i;
  }
  ASSERT_EQ(a.objects().size(), b.objects().size());
  for (auto ia = a.objects().begin(), ib = b.objects().begin(); ia != a.objects().end(); ++ia, ++ib) {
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
  ew.settle();
  // Reactions joined the pane's generator; objects are measured.
  ASSERT_TRUE(te.has_gen());
  EXPECT_TRUE(te.get_gen().exists(1));
  EXPECT_TRUE(te.get_gen().exists(4));
  EXPECT_FALSE(te.IsLayoutPending());
  text::EmbeddedObject* rxn = te.Engine().ObjectAt(13);
  ASSERT_NE(rxn, nullptr);
  EXPECT_GT(rxn->size().h, 40);
  text::EmbeddedObject* pict = te.Engine().ObjectAt(20);
  ASSERT_NE(pict, nullptr);
  EXPECT_EQ(pict->size(), (gfx::Point{34, 22}));  // the 30 x 20 frame, 4 more across and 2 down
  bool redo = false;
  EXPECT_EQ(te.Engine().GetUndoInfo(redo), text::action::none);
  TWStorage out;
  te.Save(out);
  ExpectSameStorage(in, out);
  // The stored form of what was saved reads back the same.
  std::stringstream ss;
  {
    State::OutStream os(ss);
    out.save(os);
    os.close();
  }
  ss.seekg(0);
  State::InStream is(ss);
  TWStorage back;
  back.load(is);
  ExpectSameStorage(in, back);
  // Loading another text takes the reactions of the first out of the generator.
  TWStorage plain;
  plain.setText("nothing here");
  te.Load(plain);
  EXPECT_FALSE(te.get_gen().exists(1));
  EXPECT_FALSE(te.get_gen().exists(4));
}

TEST(TextEditor, APastedReactionIsRenumberedAndTheOriginalKeepsItsNumber) {
  ClipboardScope clip;
  EditorWindow ew;
  TextEditor& te = *ew.te;
  te.Load(RichStorage());
  te.SetSelect(13, 1);
  te.ObeyCommand(cmd::Copy, nullptr);
  te.SetSelect(static_cast<int>(te.GetText().size()), 0);
  te.ObeyCommand(cmd::Paste, nullptr);
  chemrxn::gen& g = te.get_gen();
  EXPECT_TRUE(g.exists(1));
  EXPECT_TRUE(g.exists(5));  // the next after the highest, 4
  EXPECT_EQ(RecordNumber(te.Engine().ObjectAt(13)->data()), 1);
  int32_t at = -1;
  te.Engine().FindNextObject(20, &at);
  ASSERT_GT(at, 20);
  EXPECT_EQ(RecordNumber(te.Engine().ObjectAt(at)->data()), 5);
  // Pasting it again gives yet another number.
  te.ObeyCommand(cmd::Paste, nullptr);
  EXPECT_TRUE(g.exists(6));
}

TEST(TextEditor, UndoOfADeletionRestoresTheReaction) {
  EditorWindow ew;
  TextEditor& te = *ew.te;
  te.Load(RichStorage());
  te.SetSelect(13, 1);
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
  text::Scrap s;
  s.text = std::string("<") + text::kObjectMark + ">";
  s.objects.push_back(text::Scrap::Object{1, type, data, gfx::Point{}});
  return s;
}

class Offer : public ui::DropOffer {
 public:
  std::optional<std::string> styled;
  bool HasText() const override { return false; }
  std::optional<std::string> Text() const override { return std::nullopt; }
  bool HasData(const std::string& t) const override { return t == ui::kStyledTextMimeType && styled; }
  std::optional<std::string> Data(const std::string& t) const override { return HasData(t) ? styled : std::nullopt; }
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
      {"a side that is not reaction notation", text_objects::kReaction, RawRxnRecord(3, "A+)", "B"), false},
      {"a picture", text_objects::kPicture, "bytes", true},
      {"an empty picture", text_objects::kPicture, "", false},
  };
  for (const Row& r : rows) {
    for (const bool drop : {false, true}) {
      ClipboardScope clip;
      EditorWindow ew("xy");
      TextEditor& te = *ew.te;
      const text::Scrap s = ObjectScrap(r.type, r.data);
      if (drop) {
        Offer o;
        o.styled = s.Encode();
        o.where = te.Engine().GetPoint(1).where;
        te.DropSelf(o);
      } else {
        clip.clip.PutTextAndData("<>", ui::kStyledTextMimeType, s.Encode());
        te.SetSelect(1, 0);
        te.ObeyCommand(cmd::Paste, nullptr);
      }
      const std::string how = std::string(r.name) + (drop ? " (dropped)" : " (pasted)");
      EXPECT_EQ(te.Engine().FindNextObject(-1) != nullptr, r.taken) << how;
      EXPECT_EQ(te.GetText().find(text::kObjectMark) != std::string::npos, r.taken) << how;
      if (!r.taken) {
        EXPECT_NE(te.GetText().find("<>"), std::string::npos) << how;
      }
      if (r.type == text_objects::kReaction) {
        EXPECT_EQ(te.has_gen() && te.get_gen().exists(3), r.taken) << how;
      }
    }
  }
}

TEST(TextEditor, ReadOnlyPanesRefuseEveryEdit) {
  ClipboardScope clip;
  EditorWindow ew("rate = 1");
  TextEditor& te = *ew.te;
  Type(te, "x");
  te.SetReadOnly(true);
  EXPECT_TRUE(te.IsReadOnly());
  clip.clip.PutText("pasted");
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
      {"cut", [&] { te.SetSelect(0, 4); te.ObeyCommand(cmd::Cut, nullptr); }},
      {"paste", [&] { te.ObeyCommand(cmd::Paste, nullptr); }},
      {"clear", [&] { te.SetSelect(0, 4); te.ObeyCommand(cmd::Clear, nullptr); }},
      {"undo", [&] { te.ObeyCommand(cmd::Undo, nullptr); }},
      {"drop", [&] { o.where = te.Engine().GetPoint(2).where; te.DropSelf(o); }},
      {"replace", [&] { te.SetSelect(1, 4); te.Replace(); }},
      {"replace all", [&] { te.ReplaceAll(); }},
      {"font", [&] { te.SetSelect(0, 4); te.SetFont(gfx::font::courier); }},
      {"face", [&] { te.ToggleFace(gfx::face::bold); }},
  };
  for (const Row& r : rows) {
    const uint32_t mods = te.Engine().GetModCount();
    r.act();
    EXPECT_EQ(te.GetText(), before) << r.name;
    EXPECT_EQ(te.Engine().GetModCount(), mods) << r.name;
  }
  EXPECT_FALSE(te.Engine().GetRunInfo(1).style.face & gfx::face::bold);
  te.SetSelect(0, 4);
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
  EXPECT_EQ(te.Engine().GetRunInfo(0).style.size, 10);
}

TEST(TextEditor, ClicksBroadcastToTheWindow) {
  EditorWindow ew("alpha beta");
  TextEditor& te = *ew.te;
  struct Recorder : ui::Listener {
    std::vector<std::pair<ui::MessageT, int>> heard;
    void ListenToMessage(ui::MessageT m, void* p) override {
      if (m != editor_msg::StyleChanged) heard.emplace_back(m, p != nullptr ? *static_cast<int*>(p) : -1);
    }
  } rec;
  te.AddListener(&rec);
  const ui::Point inWord = te.Engine().GetPoint(2).where;
  te.ClickSelf(ui::MouseDown{inWord, 0, 1});
  te.ClickSelf(ui::MouseDown{inWord, 0, 2});
  using P = std::pair<ui::MessageT, int>;
  EXPECT_EQ(rec.heard, (std::vector<P>{{editor_msg::SingleClick, -1}, {editor_msg::DoubleClick, -1}}));
  // A double-click on a reaction names it first; the plain double-click follows.
  TWStorage s;
  s.setText("r:  ");
  s.addObject(3, TWStorage::type_crxn, RxnRecord(7, "A", "B"));
  te.Load(s);
  ew.settle();
  rec.heard.clear();
  const text::CaretPoint c = te.Engine().GetPoint(3);
  const ui::Point onObject{c.where.h + 5, c.where.v + c.lineHeight / 2};
  te.ClickSelf(ui::MouseDown{onObject, 0, 2});
  EXPECT_EQ(rec.heard, (std::vector<P>{{editor_msg::DoubleClick, 7}, {editor_msg::DoubleClick, -1}}));
}

}  // namespace
}  // namespace tolvane
