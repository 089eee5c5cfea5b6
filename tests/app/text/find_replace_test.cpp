// Find, replace and bracket balancing in the text pane, and the find dialogs.
#include "app/text/find_replace.h"

#include "app/dialogs/commands.h"
#include "tests/app/editor_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"

namespace tolvane {
namespace {

using namespace testing;

// Sets the search settings for a test and puts them back afterwards.
struct Search {
    Search(std::string find, bool entireWord = false, bool wrap = false, std::string replace = "") {
        TextEditor::FindText() = std::move(find);
        TextEditor::ReplaceText() = std::move(replace);
        TextEditor::EntireWord() = entireWord;
        TextEditor::WrapAround() = wrap;
    }
    ~Search() {
        TextEditor::FindText().clear();
        TextEditor::ReplaceText().clear();
        TextEditor::EntireWord() = false;
        TextEditor::WrapAround() = false;
    }
};

TEST(Find, MatchIgnoresCaseAndKeepsToWholeWords) {
    struct Row {
        const char* name;
        const char* text;
        const char* find;
        bool entireWord;
        int pos;
        int expect;
    };
    const Row rows[] = {
        {"same case", "DT = 1", "DT", false, 0, 2},
        {"other case", "rate = 1", "RATE", false, 0, 4},
        {"inside a longer name", "DTMAX = 1", "DT", false, 0, 2},
        {"entire word: not before letters", "DTMAX = 1", "DT", true, 0, -1},
        {"entire word: not after a digit", "X2DT = 1", "DT", true, 2, -1},
        {"entire word: not before a digit", "DT2 = 1", "DT", true, 0, -1},
        {"entire word: before a blank", "DT = 1", "DT", true, 0, 2},
        {"entire word: between operators", "x=DT*2", "DT", true, 2, 2},
        {"entire word: after an apostrophe", "x'", "x", true, 0, 1},
        {"entire word: an accented letter is part of a name",
         "\x8E"
         "DT",
         "DT", true, 1, -1},
        {"accented lower finds upper", "caf\x83", "CAF\x8E", false, 0, 4},  // café / CAFÉ
        {"accented upper finds lower",
         "\x82"
         "a",
         "\x8D"
         "A",
         false, 0, 2},                                               // Ça / çA
        {"y with diaeresis", "\xD8", "\xD9", false, 0, 1},           // ÿ / Ÿ
        {"oe ligature", "\xCF", "\xCE", false, 0, 1},                // œ / Œ
        {"a and the accented a differ", "a", "\x87", false, 0, -1},  // a / á
        {"does not run past the end", "ra", "rate", false, 0, -1},
        {"empty find text", "abc", "", false, 0, -1},
    };
    for (const Row& r : rows) {
        Search s(r.find, r.entireWord);
        EXPECT_EQ(TextEditor::match(r.text, r.pos), r.expect) << r.name;
    }
}

TEST(Find, FindNextSearchesOnFromTheSelectionAndWrapsOnce) {
    EditorWindow ew("rate = 1\rgrowth = rate*2\r");
    TextEditor& te = *ew.te;
    const int first = 0, second = 18;
    Search s("RATE");
    te.SetSelect(0, 0);
    const int beeps = ui::BeepCount();
    EXPECT_TRUE(te.FindNext());
    EXPECT_EQ(te.GetSelect().start, first);
    EXPECT_TRUE(te.FindNext());
    EXPECT_EQ(te.GetSelect().start, second);
    // Without wrap-around the end stops it, with a beep.
    EXPECT_FALSE(te.FindNext());
    EXPECT_EQ(ui::BeepCount(), beeps + 1);
    EXPECT_EQ(te.GetSelect().start, second);
    // With it the search goes round once: to the first occurrence before the caret.
    TextEditor::WrapAround() = true;
    EXPECT_TRUE(te.FindNext());
    EXPECT_EQ(te.GetSelect().start, first);
    EXPECT_EQ(te.GetSelect().length, 4);
    // Nothing anywhere: a beep, wrap-around or not.
    TextEditor::FindText() = "speed";
    EXPECT_FALSE(te.FindNext());
    EXPECT_EQ(ui::BeepCount(), beeps + 2);
    // An empty find text beeps at once.
    TextEditor::FindText().clear();
    EXPECT_FALSE(te.FindNext());
    EXPECT_EQ(ui::BeepCount(), beeps + 3);
    // Find Again is the same search, enabled only with a find text.
    ui::CommandStatus status;
    te.FindCommandStatus(cmd::FindAgain, status);
    EXPECT_FALSE(status.enabled);
    TextEditor::FindText() = "growth";
    te.FindCommandStatus(cmd::FindAgain, status);
    EXPECT_TRUE(status.enabled);
    te.ObeyCommand(cmd::FindAgain, nullptr);
    EXPECT_EQ(te.GetSelect().start, 9);
}

TEST(Find, ReplaceAndCanReplace) {
    EditorWindow ew("k = 1\rkk = k*2");
    TextEditor& te = *ew.te;
    Search s("k", true, false, "rate");
    te.SetSelect(0, 1);
    EXPECT_TRUE(te.CanReplace());
    te.SetSelect(6, 1);  // the first k of kk: not a whole word
    EXPECT_FALSE(te.CanReplace());
    te.SetSelect(0, 2);  // more than the match
    EXPECT_FALSE(te.CanReplace());
    te.SetSelect(11, 1);
    te.Replace();
    EXPECT_EQ(te.GetText(), "k = 1\rkk = rate*2");
    // The inserted text is selected, with no blanks added around it.
    EXPECT_EQ(te.GetSelect().start, 11);
    EXPECT_EQ(te.GetSelect().length, 4);
}

TEST(Find, ReplaceAllIsOneUndoableActionWithItsCount) {
    struct Row {
        const char* name;
        const char* text;
        const char* find;
        bool entireWord;
        const char* replace;
        const char* expect;
        const char* message;
    };
    const Row rows[] = {
        {"whole words", "a = 1\ra2 = a + b*a\r", "a", true, "alpha",
         "alpha = 1\ra2 = alpha + b*alpha\r", "3 replacement(s) made."},
        {"the replacement holds the find text", "xx x", "x", false, "xx", "xxxx xx",
         "3 replacement(s) made."},
        {"no case", "Rate RATE rate", "rATE", false, "r", "r r r", "3 replacement(s) made."},
        {"by nothing", "a-b-c", "-", false, "", "abc", "2 replacement(s) made."},
        {"not found", "abc", "z", false, "y", "abc", "0 replacement(s) made."},
        {"an empty find text", "abc", "", false, "y", "abc", "0 replacement(s) made."},
    };
    for (const Row& r : rows) {
        EditorWindow ew(r.text);
        TextEditor& te = *ew.te;
        Search s(r.find, r.entireWord, false, r.replace);
        ModalAnswers modals;
        te.SetSelect(2, 0);
        const int expected = r.message[0] - '0';
        EXPECT_EQ(te.ReplaceAll(), expected) << r.name;
        EXPECT_EQ(te.GetText(), r.expect) << r.name;
        ASSERT_EQ(modals.texts.size(), 1u) << r.name;
        EXPECT_EQ(modals.texts[0], r.message) << r.name;
        // One Undo takes every replacement back.
        if (expected > 0) {
            te.ObeyCommand(cmd::Undo, nullptr);
            EXPECT_EQ(te.GetText(), r.text) << r.name;
        }
    }
}

// A text with the selection marked: '|' a caret, '<' and '>' a range. Returns the plain text.
std::string Marked(const std::string& m, int& start, int& length) {
    std::string t;
    start = length = 0;
    for (char c : m) {
        if (c == '|' || c == '<')
            start = static_cast<int>(t.size());
        else if (c == '>')
            length = static_cast<int>(t.size()) - start;
        else
            t += c;
    }
    return t;
}

TEST(Balance, SelectsTheEnclosingPair) {
    struct Row {
        const char* name;
        const char* before;  // the selection before
        const char* after;   // after, or null when balance finds nothing
    };
    const Row rows[] = {
        {"caret in parentheses", "f(a|b)", "f<(ab)>"},
        {"from the pair outwards", "f<(ab)>", nullptr},
        {"nested: the inner pair first", "x[(a|)]", "x[<(a)>]"},
        {"then the next pair out", "x[<(a)>]", "x<[(a)]>"},
        {"a pair before the caret is stepped over", "{(a) |b}", "<{(a) b}>"},
        {"a selection across brackets", "(a<[b]c>d)", "<(a[b]cd)>"},
        {"mismatched closer", "(a[b|)c]", nullptr},
        {"unclosed", "(a|b", nullptr},
        {"no brackets", "a|b", nullptr},
        {"caret at the start", "|(a)", nullptr},
        {"brackets of every kind", "{[(|)]}", "{[<()>]}"},
    };
    for (const Row& r : rows) {
        int start, length;
        const std::string text = Marked(r.before, start, length);
        EditorWindow ew(text);
        TextEditor& te = *ew.te;
        te.SetSelect(start, length);
        const int beeps = ui::BeepCount();
        te.ObeyCommand(cmd::Balance, nullptr);
        if (r.after == nullptr) {
            EXPECT_EQ(ui::BeepCount(), beeps + 1) << r.name;
            EXPECT_EQ(te.GetSelect().start, start) << r.name;
            EXPECT_EQ(te.GetSelect().length, length) << r.name;
        } else {
            int s2, l2;
            Marked(r.after, s2, l2);
            EXPECT_EQ(ui::BeepCount(), beeps) << r.name;
            EXPECT_EQ(te.GetSelect().start, s2) << r.name;
            EXPECT_EQ(te.GetSelect().length, l2) << r.name;
        }
    }
}

TEST(Balance, NestingLimit) {
    // An opener whose pair holds 31 nested levels of its kind is matched; one that holds 32 is not.
    for (int inner : {30, 31, 32}) {
        const std::string text = std::string(inner + 1, '(') + "x" + std::string(inner + 1, ')');
        const int expect = inner <= 31 ? static_cast<int>(text.size()) - 1 : -1;
        EXPECT_EQ(TextEditor::bscan(text, 0), expect) << inner << " levels inside";
        // Backwards from the closer, the same limit.
        EXPECT_EQ(TextEditor::bscan(text, static_cast<int>(text.size()) - 1), inner <= 31 ? 0 : -1)
            << inner << " levels inside, backwards";
    }
    // Brackets of other kinds in between do not count against it, as long as they pair up.
    EXPECT_EQ(TextEditor::bscan("([{}])", 0), 5);
    EXPECT_EQ(TextEditor::bscan("([)]", 0), -1);
    EXPECT_EQ(TextEditor::bscan("ab", 0), -1);
}

TEST(FindDialog, FindClosesWhenItFindsReplaceStaysOpen) {
    EditorWindow ew("rate = 1\rgrowth = rate*2");
    TextEditor& te = *ew.te;
    Search s("");
    te.ObeyCommand(cmd::Find, nullptr);
    auto* d = dynamic_cast<FindReplace*>(ui::WindowPane::GetFrontWindow());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDescriptor(), "Find");
    EXPECT_EQ(d->FindPaneByID(FindReplace::kReplaceField), nullptr);
    ui::Pane* findButton = d->FindPaneByID(FindReplace::kFindButton);
    EXPECT_FALSE(findButton->IsEnabled());
    d->FindPaneByID(FindReplace::kFindField)->SetDescriptor("RATE");
    EXPECT_EQ(TextEditor::FindText(), "RATE");
    EXPECT_TRUE(findButton->IsEnabled());
    // OK and Cancel leave it open.
    d->ListenToMessage(msg::OK, nullptr);
    d->ListenToMessage(msg::Cancel, nullptr);
    EXPECT_FALSE(d->IsClosing());
    dynamic_cast<ui::Control*>(findButton)->SimulateHotSpotClick(10);
    EXPECT_EQ(te.GetSelect().start, 0);
    EXPECT_EQ(te.GetSelect().length, 4);
    EXPECT_TRUE(d->IsClosing());
    ui::Application::Get()->FlushDeletions();

    te.ObeyCommand(cmd::Replace, nullptr);
    auto* r = dynamic_cast<FindReplace*>(ui::WindowPane::GetFrontWindow());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetDescriptor(), "Find and Replace");
    EXPECT_EQ(r->FindPaneByID(FindReplace::kFindField)->GetDescriptor(), "RATE");
    auto click = [&](ui::PaneIDT id) {
        dynamic_cast<ui::Control*>(r->FindPaneByID(id))->SimulateHotSpotClick(10);
    };
    // The selection is a match: Replace and Replace and Find are enabled.
    EXPECT_TRUE(r->FindPaneByID(FindReplace::kReplaceButton)->IsEnabled());
    r->FindPaneByID(FindReplace::kReplaceField)->SetDescriptor("speed");
    EXPECT_EQ(TextEditor::ReplaceText(), "speed");
    click(FindReplace::kReplaceAndFind);
    EXPECT_EQ(te.GetText(), "speed = 1\rgrowth = rate*2");
    EXPECT_EQ(te.GetSelect().start, 19);
    EXPECT_FALSE(r->IsClosing());
    click(FindReplace::kEntireWord);
    EXPECT_TRUE(TextEditor::EntireWord());
    click(FindReplace::kWrapAround);
    EXPECT_TRUE(TextEditor::WrapAround());
    te.SetSelect(0, 0);
    click(FindReplace::kFindButton);  // stays open after a find
    EXPECT_FALSE(r->IsClosing());
    EXPECT_EQ(te.GetSelect().start, 19);
    EXPECT_TRUE(r->FindPaneByID(FindReplace::kReplaceButton)->IsEnabled());
    {
        ModalAnswers modals;
        click(FindReplace::kReplaceAll);
        ASSERT_EQ(modals.texts.size(), 1u);
        EXPECT_EQ(modals.texts[0], "1 replacement(s) made.");
    }
    EXPECT_EQ(te.GetText(), "speed = 1\rgrowth = speed*2");
    click(FindReplace::kClose);
    EXPECT_TRUE(r->IsClosing());
    ui::Application::Get()->FlushDeletions();
}

TEST(FindDialog, GoesWithItsPane) {
    auto* ew = new EditorWindow("abc");
    ew->te->ObeyCommand(cmd::Find, nullptr);
    auto* d = dynamic_cast<FindReplace*>(ui::WindowPane::GetFrontWindow());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Owner(), ew->te);
    delete ew;  // the pane goes first; its dialog closes and is deleted with the window
    for (ui::WindowPane* w : ui::WindowPane::AllWindows())
        EXPECT_EQ(dynamic_cast<FindReplace*>(w), nullptr);
}

// The frames of every pane of the two dialogs, each as high as its rows; rearranging the code that
// lays them out must keep every pane where it is.
const std::vector<PaneFrame> kFindFrames = {
    {0, 0, 0, 470, 134},   {0, 16, 19, 92, 20},  {1, 116, 16, 338, 26}, {5, 116, 52, 140, 22},
    {6, 266, 52, 150, 22}, {2, 378, 90, 76, 28}, {9, 16, 90, 76, 28},
};
const std::vector<PaneFrame> kReplaceFrames = {
    {0, 0, 0, 580, 170},    {0, 16, 19, 92, 20},   {1, 116, 16, 448, 26}, {0, 16, 55, 92, 20},
    {3, 116, 52, 448, 26},  {5, 116, 88, 140, 22}, {6, 266, 88, 150, 22}, {2, 488, 126, 76, 28},
    {7, 348, 126, 132, 28}, {4, 260, 126, 80, 28}, {8, 156, 126, 96, 28}, {9, 16, 126, 76, 28},
};

TEST(FindDialog, EveryPaneStandsWhereItDid) {
    EditorWindow ew("abc");
    Search s("");
    for (ui::CommandT c : {cmd::Find, cmd::Replace}) {
        ew.te->ObeyCommand(c, nullptr);
        auto* d = dynamic_cast<FindReplace*>(ui::WindowPane::GetFrontWindow());
        ASSERT_NE(d, nullptr);
        expect_pane_frames(*d, c == cmd::Find ? kFindFrames : kReplaceFrames);
        expect_good_layout(*d);
        d->AttemptClose();
        ui::Application::Get()->FlushDeletions();
    }
}

}  // namespace
}  // namespace tolvane
