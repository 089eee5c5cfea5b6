/*
 * Drives one TolvaneDoc at a time, opened from model text in a temporary folder, through
 * compiling, parameter visibility, batch-mode checks, command enabling, saving and reopening,
 * close questions and dataset look-ups. Modals and SaveTo take the place of the user: one answers
 * modal dialogs from a queue, the other answers the save dialog with a path. Their constructors
 * install them and their destructors remove them, so each one lasts exactly as long as the test
 * that declares it. Most tests end with close_all so that no document is carried into the next
 * test, and tests that change the global Prefs put back the value they saved.
 */
#include "app/documents/document.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/dialogs/commands.h"
#include "app/dialogs/dialog_box.h"
#include "app/prefs/prefs.h"
#include "app/text/text_windows.h"
#include "platform/files/appledouble.h"
#include "platform/files/safe_save.h"
#include "platform/ui/controls.h"
#include "platform/ui/services.h"
#include "tests/app/doc_fixture.h"
#include "tests/support/oldfile_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/doc_windows.h"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// Answers every modal dialog: records its pane-1 text and what the equations window had selected
// when it showed, then clicks the answer (OK unless told otherwise).
struct Modals {
    // One record per dialog; selStart and selEnd stay -1 when doc is unset or the document has no
    // equations window.
    struct Seen {
        std::string text;
        int selStart = -1, selEnd = -1;
    };
    // Kept in the order the dialogs appeared.
    std::vector<Seen> seen;
    // Button pane IDs used first-in, first-out; each dialog takes one, and an empty queue means
    // OK.
    std::vector<int32_t> answers;
    // Set by the test after opening the document; until then no selection is recorded.
    TolvaneDoc* doc = nullptr;
    Modals() {
        // The hook runs for each modal window as it is shown, before the code that opened it gets
        // the answer.
        ui::SetModalHook([this](ui::WindowPane& w) {
            Seen s;
            if (ui::Pane* p = w.FindPaneByID(1)) s.text = p->GetDescriptor();
            if (doc != nullptr && doc->equations_window() != nullptr) {
                s.selStart = tolvane::testing::equations_window(*doc)->GetSelectionStart();
                s.selEnd = tolvane::testing::equations_window(*doc)->GetSelectionEnd();
            }
            seen.push_back(s);
            // The answer doubles as the pane ID of the button to click.
            int32_t answer = msg::OK;
            if (!answers.empty()) {
                answer = answers.front();
                // Removing the front entry keeps the queue in order across several dialogs.
                answers.erase(answers.begin());
            }
            // If no control has that ID, the cast yields null and nothing is clicked.
            if (auto* b = dynamic_cast<ui::Control*>(w.FindPaneByID(answer)))
                b->SimulateHotSpotClick(10);
        });
    }
    // Clears the hook so that a later dialog never calls into this destroyed object.
    ~Modals() { ui::SetModalHook(nullptr); }
};

// Saves go to a path the test names.
struct SaveTo : ui::FileDialogs {
    // Empty means decline: AskSave then returns no choice.
    std::string path;
    // The file name the document offered in the dialog, kept so the test can check it.
    std::string proposed;
    std::optional<ui::SaveChoice> AskSave(const std::string&, const std::string& name,
                                          const std::vector<std::string>&) override {
        proposed = name;
        if (path.empty()) return std::nullopt;
        return ui::SaveChoice{path, 0, false};
    }
    // Open dialogs are always declined.
    std::optional<std::string> AskOpen(const std::string&) override { return std::nullopt; }
    // Registers this object for every file dialog until it is destroyed.
    SaveTo() { ui::FileDialogs::Set(this); }
    ~SaveTo() override { ui::FileDialogs::Set(nullptr); }
};

using doc_testing::close_all;
using doc_testing::open_text;
using doc_testing::slurp;
using tolvane::testing::TempFolder;

// Walks every parameter in list order and, when visibleOnly is set, keeps only those is_vis_parm
// accepts.
std::vector<std::string> names(const TolvaneDoc& d, bool visibleOnly) {
    std::vector<std::string> out;
    for (int i = 0; i < d.count_parm(); ++i) {
        const ParmInfo& p = d.get_parm(i);
        if (!visibleOnly || d.is_vis_parm(p)) out.push_back(p.name(true));
    }
    return out;
}

// A fixed-step model with one state x decaying at rate k; lines end in carriage returns, and the
// trigger line gives the document a trigger symbol to find.
const char* const kDecay =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.1\rd/dt(x) = -k*x\rINIT x = 1\rk = 2\rtrigger = x\r";

TEST(DocumentCompile, ParameterListsFollowTheMethodsVisibilityRules) {
    TempFolder t;
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::string> visible;
    };
    // The expected visible names, in order: a variable step swaps DT for DTMIN, DTMAX and
    // TOLERANCE, a root finder adds ROOTTOL, and a custom DT shows INIT DT and DTMAX in place of
    // DT.
    const Row rows[] = {
        {"fixed step", kDecay, {"STARTTIME", "STOPTIME", "DT", "DTOUT", "INIT x", "k"}},
        {"variable step",
         "METHOD auto\rd/dt(x) = -k*x\rINIT x = 1\rk = 2\r",
         {"STARTTIME", "STOPTIME", "DTMIN", "DTMAX", "DTOUT", "TOLERANCE", "INIT x", "k"}},
        {"root finder",
         "METHOD euler\rGUESS y = 1\rROOTS y = y*y - a\rLIMIT y >= 0\rLIMIT y <= 10\ra = 2\r",
         {"STARTTIME", "STOPTIME", "DT", "DTOUT", "ROOTTOL", "a"}},
        {"custom DT under a fixed step",
         "METHOD RK4\rINIT DT = 0.1\rNEXT DT = IF TIME < 5 THEN 0.1 ELSE 0.05\r"
         "d/dt(x) = -k*x\rINIT x = 1\rk = 2\r",
         {"STARTTIME", "STOPTIME", "INIT DT", "DTMAX", "DTOUT", "INIT x", "k"}},
    };
    // Each row opens its own document and closes it before the next row, so rows share no state.
    for (const Row& r : rows) {
        TolvaneDoc* d = open_text(r.text, t.path);
        ASSERT_TRUE(d->compile_model(false)) << r.name;
        // Every displayed parameter is listed: the system symbols first, then the model's.
        const std::vector<std::string> all = names(*d, false);
        // Checked before all[0] is read.
        ASSERT_GE(all.size(), 8u) << r.name;
        EXPECT_EQ(all[0], "STARTTIME") << r.name;
        EXPECT_EQ(names(*d, true), r.visible) << r.name;
        EXPECT_EQ(d->count_vis_parm(), static_cast<int>(r.visible.size())) << r.name;
        close_all();
    }
}

TEST(DocumentCompile, ChangingTheMethodChangesTheVisibleParametersAndTrigger) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    EXPECT_EQ(d->get_itrigger(), d->get_model()->find("trigger"));
    // With true the method change marks the document modified, as the next check requires.
    d->set_imethod(model::iml.find("auto"), true);
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(names(*d, true), (std::vector<std::string>{"STARTTIME", "STOPTIME", "DTMIN", "DTMAX",
                                                         "DTOUT", "TOLERANCE", "INIT x", "k"}));
    // A hidden parameter carries the visible index of the one before it.
    const ParmInfo* dt = d->find_parm("DT");
    ASSERT_NE(dt, nullptr);
    EXPECT_FALSE(d->is_vis_parm(*dt));
    // DT follows STOPTIME in the list and is hidden under the auto method, so it shares STOPTIME's
    // visible index.
    EXPECT_EQ(dt->get_vidx(), d->find_parm("STOPTIME")->get_vidx());
    close_all();
}

TEST(DocumentCompile, ValidBatchModes) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    // k is a model symbol index; STOPTIME and DTMIN are fixed system indices.
    const int k = d->get_model()->find("k"), stop = model::STOPTIME, dtmin = model::DTMIN;
    struct Row {
        const char* name;
        const char* method;
        int parm, mode;
        bool valid;
    };
    // Modes 0 to 2 are separate runs, mean, and mean with s.d. A mean rejects a system parameter
    // and a variable step, mode 3 is out of range, a hidden parameter is refused, and no parameter
    // (-1) with a mean is accepted.
    const Row rows[] = {
        {"separate runs, user parameter", "rk4", k, 0, true},
        {"mean, user parameter", "rk4", k, 1, true},
        {"mean and s.d., user parameter", "rk4", k, 2, true},
        {"mean, system parameter", "rk4", stop, 1, false},
        {"separate runs, system parameter", "rk4", stop, 0, true},
        {"mean without parameter", "rk4", -1, 1, true},
        {"mode above 2", "rk4", k, 3, false},
        {"hidden parameter", "rk4", dtmin, 0, false},
        {"mean with a variable step", "auto", k, 1, false},
        {"separate runs with a variable step", "auto", k, 0, true},
    };
    for (const Row& r : rows) {
        // Validity depends on the current method, so each row sets its own method first.
        d->set_imethod(model::iml.find(r.method), false);
        EXPECT_EQ(d->valid_mrmode(r.parm, r.mode), r.valid) << r.name;
    }
    close_all();
}

// In this text ')' sits at offset 14: "a = 1\r" fills offsets 0 to 5, and "b = 2 + " fills 6 to
// 13. The selection seen by the dialog must therefore be 14 to 15.
TEST(DocumentCompile, AParseErrorSelectsItsTextBeforeTheMessageShows) {
    TempFolder t;
    Modals modals;
    const std::string text = "a = 1\rb = 2 + )\rc = 3\r";
    TolvaneDoc* d = open_text(text, t.path);
    // Set only now, because the document did not exist before open_text.
    modals.doc = d;
    // true lets the error message show; a failed compile leaves the document with no model.
    EXPECT_FALSE(d->compile_model(true));
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].selStart, static_cast<int>(text.find(')')));
    EXPECT_EQ(modals.seen[0].selEnd, static_cast<int>(text.find(')')) + 1);
    EXPECT_FALSE(modals.seen[0].text.empty());
    EXPECT_EQ(d->get_model(), nullptr);
    close_all();
}

TEST(DocumentCompile, RecompileGateAndItsDialog) {
    TempFolder t;
    Modals modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    // No model yet: Compile compiles without asking.
    EXPECT_TRUE(d->need_compile());
    EXPECT_TRUE(d->recompile(true, false));
    EXPECT_TRUE(modals.seen.empty());
    EXPECT_FALSE(d->need_compile());
    // With a model and the ask flag set, Compile asks; Cancel keeps the old model.
    model* before = d->get_model();
    // Prefs is global, so its old flags are kept here and restored at the end.
    const int general = Prefs.general;
    Prefs.general |= PREFS::gen_ask_recompile;
    // Cancel makes recompile return false and leaves the existing model in place.
    modals.answers = {msg::Cancel};
    EXPECT_FALSE(d->recompile(true, false));
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].text, doc_text::recompile_question);
    EXPECT_EQ(d->get_model(), before);
    // Revert compiles nothing and keeps the model.
    modals.answers = {msg::ThirdButton};
    EXPECT_TRUE(d->recompile(true, false));
    EXPECT_EQ(d->get_model(), before);
    // Run's gate (force and quiet) never asks.
    EXPECT_TRUE(d->recompile(true, true));
    // Still two: only the Cancel and Revert calls asked a question.
    EXPECT_EQ(modals.seen.size(), 2u);
    Prefs.general = general;
    close_all();
}

TEST(DocumentCompile, WithoutTheRecompilePreferenceChangedEquationsWaitForCompileOrRun) {
    TempFolder t;
    Modals modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    const int general = Prefs.general;
    // With the ask flag cleared, none of the recompile calls below shows a question.
    Prefs.general &= ~PREFS::gen_ask_recompile;
    TWStorage edited;
    edited.setText("d/dt(x) = -k*x\rINIT x = 1\rk = 3\r");
    // Loading new text into the equations window is enough to make need_compile true.
    d->equations_window()->LoadStorage(edited);
    ASSERT_TRUE(d->need_compile());
    model* before = d->get_model();
    // The gate of every other command keeps the old model...
    Prefs.general &= ~PREFS::gen_auto_recompile;
    EXPECT_TRUE(d->recompile(false, false));
    EXPECT_EQ(d->get_model(), before);
    // ...unless the preference asks for a compile; Run's gate always compiles.
    Prefs.general |= PREFS::gen_auto_recompile;
    EXPECT_TRUE(d->recompile(false, false));
    EXPECT_NE(d->get_model(), before);
    // The new model takes k from the edited text.
    EXPECT_EQ(d->find_parm("k")->value(), 3);
    edited.setText("d/dt(x) = -k*x\rINIT x = 1\rk = 4\r");
    d->equations_window()->LoadStorage(edited);
    Prefs.general &= ~PREFS::gen_auto_recompile;
    // With auto recompile off again, the force-and-quiet gate still compiles and picks up k = 4.
    EXPECT_TRUE(d->recompile(true, true));
    EXPECT_EQ(d->find_parm("k")->value(), 4);
    EXPECT_TRUE(modals.seen.empty());
    Prefs.general = general;
    close_all();
}

TEST(DocumentCommands, EnablingFollowsTheTable) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    auto on = [&](ui::CommandT c) {
        ui::CommandStatus s;
        d->FindCommandStatus(c, s);
        return s.enabled;
    };
    // The first item of the Methods menu, addressed by menu ID and 1-based item number.
    const ui::CommandT method1 = ui::SyntheticCommand(menu_id::Methods, 1);
    struct Row {
        const char* name;
        ui::CommandT command;
        // The expected enabled state before any compile, after compiling, and while the document
        // is busy.
        bool fresh, compiled, busy;
    };
    const Row rows[] = {
        {"Save", cmd::Save, false, false, false},
        {"Save As", cmd::SaveAs, true, true, true},
        {"Close", cmd::CloseDocument, true, true, true},
        {"Equations", cmd::ViewEquations, true, true, true},
        {"Notes", cmd::ViewNotes, true, true, true},
        {"Compile", cmd::Compile, true, false, false},
        {"method item", method1, false, true, false},
        {"Run (not built)", cmd::Run, false, false, false},
        {"Parameters", cmd::ViewParameters, true, true, false},
        {"Datasets", cmd::ViewDatasets, true, true, true},
        {"New Graph (not built)", cmd::NewGraph, false, false, false},
        {"Repeat batch (not built)", cmd::RepeatBatch, false, false, false},
        {"Stack (no graphs)", cmd::StackWindows, false, false, false},
        {"Show Flowchart (not built)", cmd::ShowFlowchart, false, false, false},
    };
    // Each command is checked in the three states in turn, with the state changing between the
    // loops.
    for (const Row& r : rows) EXPECT_EQ(on(r.command), r.fresh) << r.name << " fresh";
    ASSERT_TRUE(d->compile_model(false));
    for (const Row& r : rows) EXPECT_EQ(on(r.command), r.compiled) << r.name << " compiled";
    d->set_busy(true);
    for (const Row& r : rows) EXPECT_EQ(on(r.command), r.busy) << r.name << " busy";
    d->set_busy(false);
    // The current method's item is checked.
    ui::CommandStatus s;
    // Method items are numbered from 1, so the method at list index i is item i + 1.
    d->FindCommandStatus(
        ui::SyntheticCommand(menu_id::Methods, static_cast<int16_t>(model::iml.find("rk4") + 1)),
        s);
    EXPECT_TRUE(s.usesMark && s.marked);
    close_all();
}

// Changes the method, a parameter, a dataset and the xstop flag before saving, so the file holds
// all four.
TEST(Document, SaveAndOpenGiveBackTheFileByteForByte) {
    TempFolder t;
    SaveTo to;
    TolvaneDoc* d = open_text(kDecay, t.path, "first.tvm");
    ASSERT_TRUE(d->compile_model(false));
    d->set_imethod(model::iml.find("euler"), true);
    d->set_parm(*d->find_parm("k"), 3.5, false);
    DatasetManager& dm = d->get_dsm();
    // Three rows of (r, r*r): (0,0), (1,1), (2,4); columns 0 and 1 are passed to import1D.
    matrix<float> m(3, 2);
    for (int r = 0; r < 3; ++r)
        m[r][0] = static_cast<float>(r), m[r][1] = static_cast<float>(r * r);
    dm.import1D(dm.add("#squares"), m, 0, 1);
    d->set_xstop(false);
    to.path = (t.path / "second.tvm").string();
    ASSERT_TRUE(d->AskSaveAs());
    // Save As offers the document's current file name.
    EXPECT_EQ(to.proposed, "first.tvm");
    EXPECT_EQ(d->GetDescriptor(), "second.tvm");
    EXPECT_FALSE(d->IsModified());
    close_all();

    // Reopens by building a document straight from the saved path.
    TolvaneDoc* back = new TolvaneDoc(ui::Commander::GetTopCommander(),
                                      tolvane::testing::window_hosts(), t.path / "second.tvm");
    EXPECT_FALSE(back->get_xstop());
    // The dataset was stored as "#squares"; finding it as "#SQUARES" shows the look-up ignores
    // case.
    EXPECT_EQ(back->get_dsm().find("#SQUARES"), 0);
    ASSERT_TRUE(back->compile_model(false));
    EXPECT_EQ(back->get_model()->get_imethod(), model::iml.find("euler"));
    EXPECT_EQ(back->find_parm("k")->value(), 3.5);
    to.path = (t.path / "third.tvm").string();
    ASSERT_TRUE(back->AskSaveAs());
    // The reloaded document, saved again, writes the same bytes, so every saved field was read
    // back unchanged.
    EXPECT_EQ(slurp(t.path / "second.tvm"), slurp(t.path / "third.tvm"));
    close_all();
}

TEST(Document, UntitledDocumentsAndTheSaveAsProposal) {
    SaveTo to;
    Modals modals;
    // The template is static; it stays set for every untitled document made after this call.
    TolvaneDoc::set_template("x = 1\r");
    TolvaneDoc* d =
        new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
    EXPECT_EQ(d->GetDescriptor().rfind("Untitled ", 0), 0u);
    // An untitled document proposes its title plus ".tvm".
    EXPECT_EQ(d->ProposedFileName(), d->GetDescriptor() + ".tvm");
    ASSERT_NE(d->equations_window(), nullptr);
    EXPECT_EQ(d->equations_window()->GetDescriptor(), d->GetDescriptor() + " - Equations");
    // Closing a modified untitled document asks; Cancel in the save dialog keeps it open.
    d->SetModified(true);
    // OK leads to the save dialog, and SaveTo's empty path declines it.
    modals.answers = {msg::OK};
    EXPECT_FALSE(d->AttemptClose());
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].text, "Save changes to \xD2" + d->GetDescriptor() + "\xD3?");
    // Don't Save closes it.
    modals.answers = {msg::ThirdButton};
    EXPECT_TRUE(d->AttemptClose());
    // Closed documents are freed here, before the document list is checked.
    TolvaneDoc::FlushClosed();
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
}

TEST(Document, AFailedSaveIsShownAndKeepsTheOldFile) {
    TempFolder t;
    Modals modals;
    SaveTo to;
    TolvaneDoc* d = open_text(kDecay, t.path, "keep.tvm");
    const std::string before = slurp(t.path / "keep.tvm");
    // The folder does not exist, so writing there fails.
    to.path = (t.path / "no such folder" / "x.tvm").string();
    EXPECT_FALSE(d->AskSaveAs());
    ASSERT_EQ(modals.seen.size(), 1u);
    // Only the prefix is fixed; the reason in parentheses comes from the system.
    EXPECT_EQ(modals.seen[0].text.rfind("Can't save \xD2x.tvm\xD3 (", 0), 0u)
        << modals.seen[0].text;
    // After the failure the document keeps its old name and file.
    EXPECT_EQ(d->GetDescriptor(), "keep.tvm");
    EXPECT_EQ(slurp(t.path / "keep.tvm"), before);
    close_all();
}

TEST(Document, AReadOnlyFileIsNotReplaced) {
    TempFolder t;
    Modals modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    const fs::path file = t.path / "m.tvm";
    const std::string before = slurp(file);
    ::chmod(file.c_str(), 0444);
    d->SetModified(true);
    d->do_save();
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].text,
              "Can't save \xD2m.tvm\xD3 (the file is read-only: Permission denied)");
    EXPECT_EQ(slurp(file), before);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The failed save leaves the file's permission bits as they were.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Nothing was saved, so the document stays modified.
    EXPECT_TRUE(d->IsModified());
    ::chmod(file.c_str(), 0644);
    close_all();
}

// Finder information beside a file: the stationery flag opens it untitled, saving empties the
// resource fork and keeps the Finder information.
TEST(Document, TheSidecarBesideAModelFile) {
    TempFolder t;
    SaveTo to;
    const std::string fork = "old resources";
    // flags != 0 is treated as stationery below; 0 is an ordinary file.
    for (const int flags : {0, 0x0800}) {
        SCOPED_TRACE(flags);
        TolvaneDoc* d = open_text(kDecay, t.path, "s.tvm");
        // open_text writes s.tvm to disk; the document is closed before its sidecar is written.
        close_all();
        // The AppleDouble sidecar named after the model file, with the usual "._" prefix.
        const fs::path side = t.path / "._s.tvm";
        files::replace_file(side, oldfile::apple_double(fork, flags));
        d = new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts(),
                           t.path / "s.tvm");
        const bool stationery = flags != 0;
        // Stationery opens untitled with no file behind it; an ordinary file opens as itself.
        EXPECT_EQ(d->HasFile(), !stationery);
        if (stationery) {
            const std::string untitled = d->GetDescriptor();
            EXPECT_EQ(untitled.rfind("Untitled ", 0), 0u) << untitled;
            // Saving asks for a name; the stationery stays as it was.
            to.path = (t.path / "filled.tvm").string();
            // With no file, saving goes through SaveTo, which answers with filled.tvm.
            d->do_save();
            EXPECT_EQ(to.proposed, untitled + ".tvm");
            EXPECT_EQ(d->GetDescriptor(), "filled.tvm");
            // The sidecar of the stationery file still holds its original fork.
            EXPECT_EQ(files::read_sidecar(t.path / "s.tvm")->resource_fork, fork);
        } else {
            EXPECT_EQ(d->GetDescriptor(), "s.tvm");
            d->SetModified(true);
            d->do_save();
            const std::optional<files::AppleDouble> ad = files::read_sidecar(t.path / "s.tvm");
            ASSERT_TRUE(ad);
            // Saving empties the resource fork, while the Finder information matches what was
            // written before.
            EXPECT_EQ(ad->resource_fork, "");
            ASSERT_TRUE(ad->finder_info);
            const std::string written = oldfile::apple_double(fork, 0);
            EXPECT_EQ(ad->finder_info, files::parse_apple_double(written).finder_info);
        }
        close_all();
    }
}

TEST(Document, ClosingAnEditedEquationsWindowKeepsTheEditAndMarksTheDocument) {
    TempFolder t;
    Modals modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    // With the notes window open, closing the equations window does not close the document.
    d->ViewNotes();
    TWStorage edited;
    edited.setText("x = 2\r");
    d->equations_window()->LoadStorage(edited);
    // Marked changed so that closing the window hands its text to the document.
    d->equations_window()->SetChanged(true);
    d->equations_window()->AttemptClose();
    ASSERT_EQ(d->equations_window(), nullptr);
    EXPECT_TRUE(d->IsModified());
    // With the window gone, the document still holds the edited text.
    EXPECT_EQ(d->current_equations().getText(), "x = 2\r");
    // Closing the document asks before the edit is lost.
    modals.answers = {msg::Cancel};
    EXPECT_FALSE(d->AttemptClose());
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].text, "Save changes to \xD2m.tvm\xD3?");
    close_all();
}

TEST(Document, FileDialogsStartInTheFolderOfTheDocumentInFront) {
    TempFolder one, two, last;
    // b lives one folder deeper, so the start folder must be the file's own folder and not the
    // temporary root.
    fs::create_directory(two.path / "sub");
    TolvaneDoc* a = open_text(kDecay, one.path, "a.tvm");
    TolvaneDoc* b = open_text(kDecay, two.path / "sub", "b.tvm");
    b->equations_window()->Select();
    EXPECT_EQ(fs::path(ui::FileDialogs::StartFolder()), two.path / "sub");
    a->equations_window()->Select();
    EXPECT_EQ(fs::path(ui::FileDialogs::StartFolder()), one.path);
    // An untitled document in front: the folder of the file last chosen, else the home folder.
    TolvaneDoc::set_template("x = 1\r");
    TolvaneDoc* untitled =
        new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
    untitled->equations_window()->Select();
    // The folder of the last chosen file is used when the front document has no file.
    ui::FileDialogs::NoteChosen((last.path / "chosen.txt").string());
    EXPECT_EQ(fs::path(ui::FileDialogs::StartFolder()), last.path);
    // A folder that has gone is passed over.
    ui::FileDialogs::NoteChosen((last.path / "gone" / "chosen.txt").string());
    // That folder does not exist, so the start folder falls back to home.
    EXPECT_EQ(ui::FileDialogs::StartFolder(), QDir::homePath().toStdString());
    a->equations_window()->Select();
    // a's file moves away and its folder is removed, so the front document's folder no longer
    // exists.
    fs::rename(one.path / "a.tvm", two.path / "a.tvm");
    fs::remove(one.path);
    EXPECT_EQ(ui::FileDialogs::StartFolder(), QDir::homePath().toStdString());
    close_all();
}

TEST(Document, ClosingTheLastWindowClosesTheDocument) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    d->ViewNotes();
    ASSERT_NE(d->notes_window(), nullptr);
    EXPECT_EQ(d->notes_window()->GetDescriptor(), "m.tvm - Notes");
    d->notes_window()->AttemptClose();
    EXPECT_EQ(d->notes_window(), nullptr);
    // Closing notes leaves the equations window, so the document stays.
    EXPECT_EQ(TolvaneDoc::Documents().size(), 1u);
    d->equations_window()->AttemptClose();
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
    // The document list is already empty; this frees the closed document.
    TolvaneDoc::FlushClosed();
}

// Where a close question stands when it is asked: its text, whether the window right behind it
// is the front window of the document it names, and whether it is centred over that window (to a
// pixel).
struct QuestionPlace {
    // Pane 1's text, as in Modals.
    std::string text;
    bool over_its_document = false;
    bool centred = false;
    // Equality and printing let EXPECT_EQ compare vectors of places and show them on failure.
    friend bool operator==(const QuestionPlace&, const QuestionPlace&) = default;
    friend std::ostream& operator<<(std::ostream& o, const QuestionPlace& q) {
        return o << q.text << (q.over_its_document ? " over its document" : " elsewhere")
                 << (q.centred ? ", centred" : ", off centre");
    }
};

// A question counts as over a document only when its text is that document's save-changes text, it
// is the front window, and the document's first window is right behind it.
QuestionPlace place_of(ui::WindowPane& question) {
    QuestionPlace q;
    if (ui::Pane* p = question.FindPaneByID(1)) q.text = p->GetDescriptor();
    const std::vector<ui::WindowPane*> order = ui::WindowPane::GetWindowList();
    for (TolvaneDoc* d : TolvaneDoc::Documents()) {
        const std::vector<Window*> own = d->Windows();
        if (q.text != doc_text::save_changes(d->GetDescriptor()) || own.empty() ||
            order.size() < 2 || order[0] != &question || order[1] != own.front())
            continue;
        q.over_its_document = true;
        const ui::Rect a = question.GetStructureBounds(), b = own.front()->GetStructureBounds();
        // Edge sums are twice the centres, so a tolerance of 2 allows one pixel. For example, sums
        // of 420 and 421 differ by 1 and count as centred.
        q.centred = std::abs((a.left + a.right) - (b.left + b.right)) <= 2 &&
                    std::abs((a.top + a.bottom) - (b.top + b.bottom)) <= 2;
    }
    return q;
}

// Quit asks about each changed document in turn, and File > Close of a document from a window
// behind another's: each question stands over the front window of the document it names, which
// has come to the front with all its windows, whichever window was in front before.
TEST(Document, CloseQuestionsStandOverTheirDocumentInFront) {
    TempFolder t;
    doc_testing::ScriptedModals modals;
    std::vector<QuestionPlace> seen;
    // The next question is looked at, then answered with `id`.
    auto answer = [&](ui::PaneIDT id) {
        // id is captured by value because answer returns before the handler runs; seen is captured
        // by reference so the handler can append to it.
        modals.then([&seen, id](ui::WindowPane& w) {
            seen.push_back(place_of(w));
            doc_testing::ScriptedModals::click(w, id);
        });
    };
    // a gets two windows, equations and notes, which the size check below relies on.
    TolvaneDoc* a = open_text(kDecay, t.path, "a.tvm", {DocWindow::equations, DocWindow::notes});
    TolvaneDoc::set_template("x = 1\r");
    TolvaneDoc* b =
        new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
    TolvaneDoc* c = open_text(kDecay, t.path, "c.tvm");
    // Each window in a place of its own; c's in front, then b's, then a's.
    int n = 0;
    for (TolvaneDoc* d : {a, b, c}) {
        d->SetModified(true);
        for (Window* w : d->Windows()) {
            // Window n is placed at (100 + 100n, 60 + 80n), 320 by 200. a's two windows take n = 0
            // and 1, b's takes 2 and c's takes 3; selecting each in turn leaves c's in front.
            w->SetContentBounds(ui::Rect::FromSize(100 + 100 * n, 60 + 80 * n, 320, 200));
            w->Select();
            ++n;
        }
    }
    ASSERT_EQ(a->Windows().size(), 2u);
    const std::string qa = doc_text::save_changes("a.tvm"),
                      qb = doc_text::save_changes(b->GetDescriptor()),
                      qc = doc_text::save_changes("c.tvm");

    // Quit: Don't Save for a, Cancel for b, which ends the round.
    answer(msg::ThirdButton);
    answer(msg::Cancel);
    // Quit fails because b's Cancel stops the round; a has already closed without saving.
    EXPECT_FALSE(TolvaneDoc::AttemptCloseAll());
    EXPECT_EQ(seen, (std::vector<QuestionPlace>{{qa, true, true}, {qb, true, true}}));
    // File > Close from c's window, which stands behind b's now.
    ASSERT_NE(ui::WindowPane::GetFrontWindow(), c->equations_window());
    seen.clear();
    answer(msg::ThirdButton);
    // File > Close sent to c's window.
    c->equations_window()->ObeyCommand(cmd::Close, nullptr);
    EXPECT_EQ(seen, (std::vector<QuestionPlace>{{qc, true, true}}));
    // Quit again: b's question, and the round ends with every document closed.
    seen.clear();
    answer(msg::ThirdButton);
    // Only b remains, and Don't Save closes it, so the round succeeds.
    EXPECT_TRUE(TolvaneDoc::AttemptCloseAll());
    EXPECT_EQ(seen, (std::vector<QuestionPlace>{{qb, true, true}}));
    EXPECT_TRUE(TolvaneDoc::Documents().empty());
    close_all();
}

// A document with no window shown (as a linked one whose flowchart is all the user sees) is asked
// about where alerts stand by default: not over another document's window, as if about that one.
TEST(Document, AQuestionAboutADocumentWithoutWindowsStandsOverNoOther) {
    TempFolder t;
    doc_testing::ScriptedModals modals;
    TolvaneDoc* shown = open_text(kDecay, t.path, "shown.tvm");
    TolvaneDoc* hidden = open_text(kDecay, t.path, "hidden.tvm");
    // Hidden, the document has no window shown.
    hidden->equations_window()->HideWindow();
    shown->equations_window()->Select();
    hidden->SetModified(true);
    ui::Rect alert, front;
    modals.then([&](ui::WindowPane& w) {
        alert = w.GetStructureBounds();
        front = shown->equations_window()->GetStructureBounds();
        doc_testing::ScriptedModals::click(w, msg::ThirdButton);
    });
    EXPECT_TRUE(hidden->AttemptClose());
    ASSERT_EQ(modals.texts(), (std::vector<std::string>{doc_text::save_changes("hidden.tvm")}));
    // Doubled centres are compared exactly: any exact match over the other document's window fails
    // the test.
    EXPECT_FALSE(alert.left + alert.right == front.left + front.right &&
                 alert.top + alert.bottom == front.top + front.bottom)
        << "centred over the other document's window";
    close_all();
}

TEST(Document, GetDocWalksFromAPaneToItsDocument) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    // Starts from the text editor pane inside the equations window.
    EXPECT_EQ(&TolvaneDoc::GetDoc(&tolvane::testing::equations_window(*d)->GetTE()), d);
    // A window with no commander and no document, so GetDoc finds nothing above it.
    ui::WindowPane* loose = new ui::WindowPane(nullptr, ui::Rect::FromSize(0, 0, 50, 50), 0);
    try {
        TolvaneDoc::GetDoc(loose);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetDoc: TolvaneDoc not found");
    }
    try {
        TolvaneDoc::GetDoc(nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetDoc: LCommander not found");
    }
    // DoClose disposes of the loose window.
    loose->DoClose();
    close_all();
}

TEST(Document, DocumentNumbersFromResponses) {
    struct Row {
        const char* line;
        int number;
    };
    // The first run of digits is read: "12abc34" gives 12. Values above 2147483647 give -1, so "x
    // 2147483648" gives -1, and leading zeros are allowed ("007" gives 7).
    const Row rows[] = {
        {"doc 12 closed", 12},
        {"12abc34", 12},
        {"no digits", -1},
        {"", -1},
        {"x 2147483647", 2147483647},
        {"x 2147483648", -1},
        {"x 99999999999999999999999", -1},
        {"007", 7},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TolvaneDoc::GetDocNumberFromResponse(r.line), r.number) << r.line;
}

TEST(Document, DatasetLookUpsForTheEngine) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    DatasetManager& dm = d->get_dsm();
    matrix<float> m(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = 1;
    // #map is a 3 by 3 matrix, #line a vector from columns 0 and 1, and #empty holds no data.
    dm.import2D(dm.add("#map"), m);
    dm.import1D(dm.add("#line"), m, 0, 1);
    dm.add("#empty");
    // Returns the DatasetError text, or an empty string when nothing is thrown.
    auto error = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const DatasetError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error([&] { d->getDataset("#nope"); }), "Dataset \xD2#nope\xD3 not found");
    // Found despite the different case; the message repeats the name as it was asked for.
    EXPECT_EQ(error([&] { d->getDataset("#MAP"); }),
              "Dataset \xD2#MAP\xD3 is a matrix and requires two arguments");
    EXPECT_EQ(error([&] { d->getDataset2("#line"); }),
              "Dataset \xD2#line\xD3 is a vector and requires one argument");
    // Three rows of the matrix give three points.
    EXPECT_EQ(d->getDataset("#line")->getN(), 3);
    EXPECT_EQ(d->getDataset("#empty")->getN(), 0);
    EXPECT_EQ(d->getDataset2("#map")->getM(), 3);
    close_all();
}

// The message of kept runs that no longer fit the model's arrays is shown by number; its text
// stands with the error dialog, so it reads the same in this program, which has no graph windows.
TEST(Document, KeptRunsWhoseArraysChangedShapeAreRefusedWithTheirMessage) {
    TempFolder t;
    // v is an array of three elements.
    const std::string before = "METHOD EULER\rSTOPTIME = 1\rDT = 0.5\rv[1..3] = i\r";
    TolvaneDoc* d = open_text(before, t.path);
    ASSERT_TRUE(d->compile_model(false));
    model& m = *d->get_model();
    m.clear_results();
    // v is marked as a result so the run keeps its values.
    m.isym(m.find("v")).set_result();
    RunInfo run(m, {}, model::TIME);
    run.run(m);
    // The run was made with this model, so its array shapes match.
    EXPECT_TRUE(d->vdim_match(run));

    TWStorage after;
    // v grows to four elements, so the kept run no longer fits.
    after.setText("METHOD EULER\rSTOPTIME = 1\rDT = 0.5\rv[1..4] = i\r");
    d->equations_window()->LoadStorage(after);
    ASSERT_TRUE(d->compile_model(false));
    // Installed only now, so seen holds just the vdim_match message.
    Modals modals;
    EXPECT_FALSE(d->vdim_match(run));
    ASSERT_EQ(modals.seen.size(), 1u);
    EXPECT_EQ(modals.seen[0].text,
              "The arrays of the model have changed shape since the runs were made.");
    close_all();
}

TEST(Prefs, ADamagedFileIsReplacedAtOnceByACompleteOne) {
    TempFolder t;
    // Prefs is global; the saved copy is put back at the end.
    PREFS saved = Prefs;
    Prefs = PREFS();
    Prefs.graph = 3;
    std::ostringstream os;
    Prefs.write(os);
    // The full text minus its last 3 bytes makes a damaged file.
    std::ofstream(t.path / prefs_file_name, std::ios::binary)
        << os.str().substr(0, os.str().size() - 3);
    Prefs = PREFS();
    // Loading finds the damaged file and writes it again whole.
    load_prefs(t.path);
    PREFS check;
    // A fresh PREFS reading the same folder now finds a complete, current file.
    EXPECT_EQ(check.load(t.path), PREFS::Source::current);
    Prefs = saved;
}

}  // namespace
