// The equations, notes and help windows: their controls, key equivalents and commands, saving as
// text, and the guide's examples checked against the engine.
#include "app/text/text_windows.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/dialogs/commands.h"
#include "app/documents/document.h"
#include "app/text/equation_help.h"
#include "app/prefs/prefs.h"
#include "tests/app/editor_fixture.h"
#include "tests/support/doc_windows.h"
#include "engine/builtin.h"
#include "engine/model.h"
#include "platform/gfx/fonts.h"

namespace tolvane {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Throws DatasetError for any dataset name, so a guide example that reads a dataset fails to
// compile.
struct NoDatasets : ModelClient {
    RCPtr<XYDataset> getDataset(const std::string& n) override {
        throw DatasetError(n, "not found");
    }
    RCPtr<XYZDataset> getDataset2(const std::string& n) override {
        throw DatasetError(n, "not found");
    }
};

// A new document (closed at the end) with its equations window.
struct Doc {
    // The template is set before the document is made, so its equations window starts with "x =
    // 1\r", which the editing test relies on.
    Doc() {
        TolvaneDoc::set_template("x = 1\r");
        d = new TolvaneDoc(ui::Application::Get(), tolvane::testing::window_hosts());
    }
    ~Doc() {
        // Closes without saving, then flushes closed documents and pending deletions so nothing
        // outlives the test.
        d->confirm_close(SaveOption::no);
        TolvaneDoc::FlushClosed();
        ui::Application::Get()->FlushDeletions();
    }
    TolvaneDoc* d;
};

// Installs itself as the file dialogs for its lifetime; AskSave records the title and proposed
// name and answers with path, and AskOpen answers with nothing.
struct SaveTo : ui::FileDialogs {
    std::string path, title, proposed;
    std::optional<ui::SaveChoice> AskSave(const std::string& t, const std::string& name,
                                          const std::vector<std::string>&) override {
        title = t;
        proposed = name;
        return ui::SaveChoice{path, 0, false};
    }
    std::optional<std::string> AskOpen(const std::string&) override { return std::nullopt; }
    SaveTo() { ui::FileDialogs::Set(this); }
    ~SaveTo() override { ui::FileDialogs::Set(nullptr); }
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Read in binary so the file's returns come back untranslated.
    return ss.str();
}

TEST(EquationWindow, RunButtonFollowsTheRunCommandsStatus) {
    Doc doc;
    EquationWindow* w = tolvane::testing::equations_window(*doc.d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(*w->ContentName(), "Equations");
    auto* run = w->FindPane<ui::BevelButton>(EquationWindow::kRunButton);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->GetDescriptor(), "Run");
    // Going false, true, false checks both changes; after each, the button's enabled state must
    // equal the status the document reports for Run.
    for (bool busy : {false, true, false}) {
        doc.d->set_busy(busy);
        w->UpdateRunButton();
        ui::CommandStatus s;
        doc.d->FindCommandStatus(cmd::Run, s);
        EXPECT_EQ(run->IsEnabled(), s.enabled) << "busy " << busy;
    }
    // The pane is single-styled: the document's text style applies to all of it.
    EXPECT_TRUE(w->GetTE().Engine().IsOn(text::Feature::SingleStyle));
    // Its commands: Save Equations As and the find-and-replace dialog.
    ui::CommandStatus s;
    w->FindCommandStatus(cmd::SaveWindowAs, s);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.name, "Save Equations As\xC9");
}

TEST(EquationWindow, PrintAndPreviewReachTheWindowFromItsText) {
    Doc doc;
    EquationWindow* w = tolvane::testing::equations_window(*doc.d);
    ASSERT_NE(w, nullptr);
    w->Select();
    w->GetTE().RestoreTarget();
    // Making the text pane the command target means the Print status is asked of the text, which
    // must pass it on to the window.
    ui::Commander::SwitchTarget(&w->GetTE());
    ui::CommandStatus print = ui::Commander::ProcessCommandStatus(cmd::Print);
    EXPECT_TRUE(print.enabled);
    EXPECT_EQ(print.name, "Print Equations\xC9");
    EXPECT_TRUE(ui::Commander::ProcessCommandStatus(cmd::PrintPreview).enabled);
}

TEST(EquationWindow, SavingAsTextWritesTheGeneratedEquationsWithReturns) {
    Doc doc;
    EquationWindow* w = tolvane::testing::equations_window(*doc.d);
    TWStorage s;
    s.setText("k = 2\r \rz = 1\n");
    // Offset 6 is the character after "k = 2\r"; on saving, the object there is replaced by its
    // reaction's generated equations.
    s.addObject(6, TWStorage::type_crxn, RxnRecord(1, "A+B", "C", 2.0f, 0.5f));
    w->LoadStorage(s);
    // An independent generator gives the block the saved text should hold.
    chemrxn::gen g;
    g.add(chemrxn::rxn(1, "A+B", "C", 2.0f, 0.5f));
    const std::string block = g.generate(1);
    // The trailing newline of the stored text is expected as a return.
    const std::string expected = "k = 2\r" + block + "\rz = 1\r";
    EXPECT_EQ(w->TextFileBytes(), expected);
    EXPECT_EQ(expected.find('\n'), std::string::npos);
    // Through the command and its save dialog.
    const fs::path file = fs::temp_directory_path() / ("eqns_" + std::to_string(getpid()) + ".txt");
    SaveTo dialogs;
    dialogs.path = file.string();
    w->ObeyCommand(cmd::SaveWindowAs, nullptr);
    EXPECT_EQ(dialogs.title, "Save Equations As");
    EXPECT_EQ(dialogs.proposed, doc.d->GetDescriptor() + " Equations");
    EXPECT_EQ(ReadFile(file), expected);
    fs::remove(file);
}

TEST(EquationWindow, TheDocumentKeepsWhatTheWindowHolds) {
    Doc doc;
    EquationWindow* w = tolvane::testing::equations_window(*doc.d);
    EXPECT_FALSE(doc.d->IsModified());
    // Caret after "x = 1", so typing "0" gives "x = 10\r".
    w->GetTE().SetSelect(5, 0);
    Type(w->GetTE(), "0");
    EXPECT_TRUE(doc.d->IsModified());
    EXPECT_EQ(doc.d->current_equations().getText(), "x = 10\r");
    doc.d->SetModified(false);
    EXPECT_FALSE(w->IsChanged());
    // A parse error is selected in the window before its message shows.
    Type(w->GetTE(), " +");
    // Catches the error message box so the test can count it: exactly one.
    ModalAnswers modals;
    EXPECT_FALSE(doc.d->compile_model(true));
    ASSERT_EQ(modals.texts.size(), 1u);
    EXPECT_EQ(w->GetSelectionStart(), 9);
}

TEST(EquationWindow, AnErrorAfterAReactionIsSelectedWhereTheUserSeesIt) {
    Doc doc;
    EquationWindow* w = tolvane::testing::equations_window(*doc.d);
    // The reaction's generated equations stand in the compiled text, one character in the window.
    TWStorage s;
    // Sixteen characters in the window; the object at offset 6 takes the place of the space.
    s.setText("k = 2\r \ry = k +\r");
    s.addObject(6, TWStorage::type_crxn, RxnRecord(1, "A", "B"));
    w->LoadStorage(s);
    ModalAnswers modals;
    EXPECT_FALSE(doc.d->compile_model(true));
    ASSERT_EQ(modals.texts.size(), 1u);
    // The error is at the end of the text: after "y = k +" and its return.
    EXPECT_EQ(w->GetSelectionStart(), 16);
    // Mended, the model compiles with the reaction's equations in it.
    w->GetTE().SetSelect(14, 1);
    Type(w->GetTE(), "+ 1");
    // If compiling fails, the second message box's text is shown.
    EXPECT_TRUE(doc.d->compile_model(true)) << (modals.texts.size() > 1 ? modals.texts[1] : "");
    // RXN1 in the compiled model shows the reaction's equations were put in place of its object.
    EXPECT_GE(doc.d->get_model()->find("RXN1"), 0);
}

TEST(NotesWindow, PopupsButtonsAndKeyEquivalents) {
    Doc doc;
    doc.d->ViewNotes();
    NotesWindow* w = tolvane::testing::notes_window(*doc.d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(*w->ContentName(), "Notes");
    TextEditor& te = w->GetTE();
    EXPECT_FALSE(te.Engine().IsOn(text::Feature::SingleStyle));
    auto* font = w->FindPane<ui::PopupMenu>(NotesWindow::kFontPopup);
    auto* size = w->FindPane<ui::PopupMenu>(NotesWindow::kSizePopup);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(size, nullptr);
    // Item 1 is a disabled "?" shown when the selection has more than one value; the size popup
    // then lists the 13 table sizes as items 2 to 14.
    EXPECT_EQ(font->GetItemText(1), "?");
    EXPECT_FALSE(font->IsItemEnabled(1));
    EXPECT_EQ(size->GetItemText(1), "?");
    ASSERT_EQ(size->CountItems(), 14);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(size->GetItemText(i + 2), std::to_string(NotesWindow::sztbl[i]));
    auto* bold = w->FindPane<ui::BevelButton>(NotesWindow::kBold);
    auto* italic = w->FindPane<ui::BevelButton>(NotesWindow::kItalic);
    auto* underline = w->FindPane<ui::BevelButton>(NotesWindow::kUnderline);
    ASSERT_TRUE(bold && italic && underline);

    te.SetText("first second");
    te.SetSelect(0, 5);
    // The size popup applies its size; the font popup its family.
    size->SetValue(9);  // 18
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.size, 18);
    int courier = 0;
    // The font is found by its item text, so the test does not rely on the order of the listed
    // fonts.
    for (int i = 2; i <= font->CountItems(); ++i)
        if (font->GetItemText(i) == "Courier") courier = i;
    ASSERT_GT(courier, 0);
    font->SetValue(courier);
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.font, gfx::font::courier);
    // Command-B toggles bold; Command-Shift-B does not; the buttons show the face.
    EXPECT_TRUE(w->HandleKeyPress(Key('b', 11, ui::mod::Command)));
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.face, gfx::face::bold);
    EXPECT_EQ(bold->GetValue(), 1);
    // With Shift added the key is not taken as bold, so the face stays bold.
    w->HandleKeyPress(Key('B', 11, ui::mod::Command | ui::mod::Shift));
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.face, gfx::face::bold);
    w->HandleKeyPress(Key('i', 34, ui::mod::Command));
    w->HandleKeyPress(Key('u', 32, ui::mod::Command));
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.face,
              gfx::face::bold | gfx::face::italic | gfx::face::underline);
    // Clicking the italic button turns italic off and keeps the other faces.
    italic->SimulateHotSpotClick(10);
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.face, gfx::face::bold | gfx::face::underline);
    // The controls follow the selection: two fonts and sizes show "?", as does a size not listed.
    te.SetSelect(0, 12);
    EXPECT_EQ(font->GetValue(), 1);
    EXPECT_EQ(size->GetValue(), 1);
    EXPECT_EQ(bold->GetValue(), 0);
    te.SetSelect(7, 3);
    EXPECT_EQ(font->GetItemText(font->GetValue()), "Geneva");
    EXPECT_EQ(size->GetItemText(size->GetValue()), "12");
    // 13 is not in the size table, so the popup falls back to "?".
    te.SetSize(13);
    EXPECT_EQ(size->GetValue(), 1);
    te.SetSelect(1, 2);
    EXPECT_EQ(bold->GetValue(), 1);
    EXPECT_EQ(underline->GetValue(), 1);
    EXPECT_EQ(italic->GetValue(), 0);
}

TEST(NotesWindow, SetChoiceIgnoresCaseAndDiacritics) {
    Doc doc;
    doc.d->ViewNotes();
    auto* popup = doc.d->notes_window()->FindPane<ui::PopupMenu>(NotesWindow::kSizePopup);
    popup->AppendItem("Caf\x8E");  // Café
    // "CAFE" must match the last item appended; "7" matches no item, so the choice falls back to
    // item 1.
    NotesWindow::set_choice(*popup, "CAFE");
    EXPECT_EQ(popup->GetValue(), popup->CountItems());
    NotesWindow::set_choice(*popup, "7");
    EXPECT_EQ(popup->GetValue(), 1);
}

TEST(EquationHelp, AReadOnlyGuide) {
    auto* h = new EquationHelp(ui::Application::Get());
    h->FinishCreate();
    EXPECT_EQ(h->GetDescriptor(), "Equation Help");
    TextEditor& te = h->GetTE();
    EXPECT_TRUE(te.IsReadOnly());
    // A match at position 0 means the text starts with the guide's title.
    EXPECT_EQ(te.GetText().rfind("The Equation Language", 0), 0u);
    const std::string before = te.GetText();
    Type(te, "typed");
    EXPECT_EQ(te.GetText(), before);
    // Headings are bold and larger than the body text.
    EXPECT_EQ(te.Engine().GetRunInfo(0).style.face, gfx::face::bold);
    EXPECT_GT(te.Engine().GetRunInfo(0).style.size, 12);
    // Closing the guide stores its bounds in the preferences, checked after the deletion is
    // flushed.
    h->AttemptClose();
    ui::Application::Get()->FlushDeletions();
    EXPECT_GT(Prefs.help_bounds.right, Prefs.help_bounds.left);
}

TEST(EquationHelp, TheGuidesExamplesCompileAndItsFunctionsExist) {
    int models = 0;
    for (const HelpParagraph& p : equation_help_paragraphs()) {
        // Only paragraphs that are whole models are compiled on their own.
        if (!p.whole_model) continue;
        ++models;
        std::istringstream in(p.text);
        NoDatasets client;
        try {
            // Building the model compiles the example; any exception is reported with the
            // example's text and the loop goes on.
            model m(in, client);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "example does not compile: " << e.what() << "\n" << p.text;
        }
    }
    // At least five whole-model examples must be present.
    EXPECT_GE(models, 5);
    for (const std::string& f : equation_help_functions())
        EXPECT_NE(bftable().find(f), nullptr) << f;
    // Every built-in the guide names appears in its text.
    std::string all;
    // Paragraphs are joined with returns so a function name is found anywhere in the guide.
    for (const HelpParagraph& p : equation_help_paragraphs()) all += p.text + "\r";
    for (const std::string& f : equation_help_functions())
        EXPECT_NE(all.find(f), std::string::npos) << f;
}

}  // namespace
}  // namespace tolvane
