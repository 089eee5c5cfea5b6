/*
 * Drives the datasets window and its import and rename dialogs end to end, on a document opened
 * from equation text in a temporary folder. FileAnswers supplies the file chooser's answer.
 * ScriptedModals scripts each modal: a callback queued with then() runs on the open dialog,
 * answer() queues the button for each question box, and seen records every modal's title and text
 * in order. Each test then checks the dataset manager, the window's rows and selection, and the
 * document's modified flag, and ends with close_all.
 */
#include "app/windows/datasets_window.h"

#include "app/windows/dataset_dialogs.h"
#include "tests/app/doc_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"

using namespace tolvane;
using namespace tolvane::doc_testing;

namespace {

// Processes three pending application events, so work the window queued after opening is done
// before the test reads its list.
void settle() {
    for (int i = 0; i < 3; ++i) ui::Application::Get()->ProcessNextEvent();
}

// Each list item is a callable that yields its row text, so each is invoked; the result follows
// the displayed row order.
std::vector<std::string> rows(DatasetsWindow& w) {
    std::vector<std::string> out;
    for (int i = 0; i < w.list().count_items(); ++i) out.push_back((*w.list().get_item(i))());
    return out;
}

using S = ScriptedModals;

TEST(Datasets, ImportThroughTheDialogsAndUseInAModel) {
    TempFolder t;
    FileAnswers files;
    S modals;
    TolvaneDoc* d = open_text("METHOD RK4\rSTOPTIME = 2\ry = #run2finaltxt(TIME)\r", t.path);
    // The model compiles; it fetches its datasets when a run starts.
    ASSERT_TRUE(d->compile_model(false));
    // Datasets are looked up only when a run starts, so compiling succeeded and the missing name
    // surfaces from init_i as an exception; ADD_FAILURE covers the case where nothing is thrown.
    try {
        d->get_model()->init_i();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Dataset \xD2#run2finaltxt\xD3 not found");
    }
    d->ViewDatasets();
    DatasetsWindow* w = tolvane::testing::datasets_window(*d);
    ASSERT_NE(w, nullptr);
    settle();
    EXPECT_TRUE(rows(*w).empty());
    EXPECT_FALSE(w->FindPaneByID(DatasetsWindow::rename_button)->IsEnabled());

    // The default name drops what a name cannot hold: "run 2 (final).txt" loses its spaces,
    // parentheses and dot and becomes run2finaltxt, the name the equations use. The header line is
    // not data, so three rows remain.
    files.open = t.write("run 2 (final).txt", "time, value\n0,1.5\n1,2.5\n2,3\n").string();
    std::string size, name;
    bool twoEnabled = false;
    // The dialog's fields are read inside the callback, because the dialog is gone once OK is
    // clicked.
    modals.then([&](ui::WindowPane& dlg) {
        size = dlg.FindPaneByID(ImportDataset::size)->GetDescriptor();
        name = dlg.FindPaneByID(ImportDataset::name)->GetDescriptor();
        twoEnabled = dlg.FindPaneByID(ImportDataset::two_d)->IsEnabled();
        S::click(dlg, msg::OK);
    });
    // Clearing the flag first lets the IsModified check below show that the import itself marked
    // the document.
    d->SetModified(false);
    S::click(*w, DatasetsWindow::import_button);
    EXPECT_EQ(files.titles.back(), "Import Dataset");
    EXPECT_EQ(modals.seen.at(0).title, "Import Dataset");
    EXPECT_EQ(size, "3 rows, 2 columns");
    EXPECT_EQ(name, "run2finaltxt");
    EXPECT_TRUE(twoEnabled);
    // A 1-D row shows the name with its "#" and the point count: three data rows give 3 points.
    EXPECT_EQ(rows(*w), std::vector<std::string>{"#run2finaltxt (3 points)"});
    // selected() gives the dataset id, not the list row; the two differ once the rows are sorted.
    EXPECT_EQ(w->selected(), 0);
    EXPECT_TRUE(w->FindPaneByID(DatasetsWindow::rename_button)->IsEnabled());
    EXPECT_TRUE(d->IsModified());
    // The model that reads it starts a run now with the imported values.
    ASSERT_TRUE(d->compile_model(false));
    model& m = *d->get_model();
    m.init_i();
    // At the start TIME is 0, so y takes the Y paired with X 0, which is 1.5.
    EXPECT_EQ(*m.isym(m.find("y")).get_ptr(), 1.5);
    // The upper-case name still finds the dataset, so lookup ignores case; getY(1) is the second
    // point's Y.
    EXPECT_EQ(d->getDataset("#RUN2FINALTXT")->getY(1), 2.5);
    close_all();
}

TEST(Datasets, TheImportDialogChecksItsEntries) {
    TempFolder t;
    FileAnswers files;
    S modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    files.open = t.write("table.txt", "0 1 2\n1 5 6\n1 7 8\n").string();
    // 1-D: X column 0, then X and Y the same, then an X column that does not increase, then
    // columns 2 and 3; each problem is shown and the dialog stays open.
    modals.then([&](ui::WindowPane& dlg) {
        S::type(dlg, ImportDataset::name, "t");
        // Columns in the dialog count from 1. "0" is out of range. 2 and 2 are the same column.
        // Column 1 holds 0,1,1, which does not increase. 4 exceeds the 3 columns. Then 2 and 3 are
        // accepted: X 1,5,7 and Y 2,6,8.
        for (auto [x, y] : {std::pair{"0", "2"}, {"2", "2"}, {"1", "2"}, {"2", "4"}, {"2", "3"}}) {
            S::type(dlg, ImportDataset::x_column, x);
            S::type(dlg, ImportDataset::y_column, y);
            S::click(dlg, msg::OK);
        }
    });
    // The true argument offers the 2-D choice. The call returns the new dataset's id, or -1 when
    // the dialog is cancelled.
    const int id = d->import_dataset(true);
    // The first text is the import dialog's size line; each later one is an error box, all shown
    // while the dialog stayed open.
    EXPECT_EQ(modals.texts(),
              (std::vector<std::string>{"3 rows, 3 columns", "X column must be between 1 and 3",
                                        "X and Y columns must be different",
                                        "X column data are not monotonically increasing",
                                        "Y column must be between 1 and 3"}));
    ASSERT_EQ(id, 0);
    EXPECT_EQ(d->get_dsm().getName(id), "#t");
    // The third point's Y is row 3 of column 3, which is 8.
    EXPECT_EQ(d->get_dsm().getDataset(id)->getY(2), 8);

    // 2-D: the first column repeats 1.
    modals.seen.clear();
    // In 2-D the first column is X, so the column fields are disabled. OK fails because that
    // column repeats 1; one_d re-enables the fields before Cancel.
    modals.then([&](ui::WindowPane& dlg) {
        S::click(dlg, ImportDataset::two_d);
        EXPECT_FALSE(dlg.FindPaneByID(ImportDataset::x_column)->IsEnabled());
        S::click(dlg, msg::OK);
        S::click(dlg, ImportDataset::one_d);
        EXPECT_TRUE(dlg.FindPaneByID(ImportDataset::x_column)->IsEnabled());
        S::click(dlg, msg::Cancel);
    });
    // seen was cleared above, so texts() holds only this dialog's messages.
    EXPECT_EQ(d->import_dataset(true), -1);
    EXPECT_EQ(modals.texts(),
              (std::vector<std::string>{
                  "3 rows, 3 columns", "X data in first column are not monotonically increasing"}));

    // Without the two-dimensional choice.
    modals.then([&](ui::WindowPane& dlg) {
        // With false passed, the 2-D choice cannot be picked.
        EXPECT_FALSE(dlg.FindPaneByID(ImportDataset::two_d)->IsEnabled());
        S::click(dlg, msg::Cancel);
    });
    EXPECT_EQ(d->import_dataset(false), -1);
    close_all();
}

TEST(Datasets, ImportingUnderAnExistingNameAsksToReplace) {
    TempFolder t;
    FileAnswers files;
    S modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    matrix<float> m(2, 2);
    m[0][0] = 0, m[0][1] = 1, m[1][0] = 1, m[1][1] = 2;
    // add returns the new id, so #other gets 0 and #data gets 1. import1D takes zero-based
    // columns, unlike the dialog's fields.
    d->get_dsm().import1D(d->get_dsm().add("#other"), m, 0, 1);
    d->get_dsm().import1D(d->get_dsm().add("#data"), m, 0, 1);
    files.open = t.write("grid.txt", "0 1 2\n1 5 6\n2 7 8\n").string();
    modals.then([&](ui::WindowPane& dlg) {
        // "DATA" matches #data regardless of case, so OK first asks whether to replace it.
        S::type(dlg, ImportDataset::name, "DATA");
        S::click(dlg, ImportDataset::two_d);
        S::click(dlg, msg::OK);  // the question is answered Cancel: the dialog stays
        S::click(dlg, msg::OK);  // answered OK
    });
    modals.answer(msg::Cancel);
    modals.answer(msg::OK);
    d->ViewDatasets();
    const int id = d->import_dataset(true);
    EXPECT_EQ(modals.seen.at(1).text, "Replace existing dataset \xD2#data\xD3?");
    // Three modals appear: the import dialog, the question answered Cancel, and the question
    // answered OK.
    EXPECT_EQ(modals.seen.size(), 3u);
    // Replacing keeps id 1, takes the new spelling and becomes 2-D. Its row shows the grid size
    // instead of a point count.
    EXPECT_EQ(id, 1);  // the existing id
    EXPECT_TRUE(d->get_dsm().is2D(id));
    EXPECT_EQ(d->get_dsm().getName(id), "#DATA");
    // Rows are sorted by name ignoring case, so #DATA comes before #other.
    EXPECT_EQ(rows(*tolvane::testing::datasets_window(*d)),
              (std::vector<std::string>{"#DATA [3x3]", "#other (2 points)"}));
    close_all();
}

TEST(Datasets, RenameAndRemoveFromTheWindow) {
    TempFolder t;
    S modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    DatasetManager& dsm = d->get_dsm();
    matrix<float> m(2, 2);
    m[0][0] = 0, m[0][1] = 1, m[1][0] = 1, m[1][1] = 2;
    // Ids follow the order of adding, 0 to 2 for #b, #A and #c. The rows sort as #A, #b, #c.
    for (const char* n : {"#b", "#A", "#c"}) dsm.import1D(dsm.add(n), m, 0, 1);
    d->ViewDatasets();
    DatasetsWindow& w = *tolvane::testing::datasets_window(*d);
    EXPECT_EQ(rows(w),
              (std::vector<std::string>{"#A (2 points)", "#b (2 points)", "#c (2 points)"}));

    // #b to "a": taken by #A; then to "z", which moves it to the end and keeps it selected.
    w.select(0);  // #b has id 0 and the second row
    ASSERT_EQ(w.list().get_select(), 1);
    ASSERT_EQ(w.selected(), 0);
    std::string shown;
    // "a" collides with #A regardless of case, so an error box appears and the dialog stays open;
    // "z" is then accepted.
    modals.then([&](ui::WindowPane& dlg) {
        shown = dlg.FindPaneByID(RenameDataset::name)->GetDescriptor();
        S::type(dlg, RenameDataset::name, "a");
        S::click(dlg, msg::OK);
        S::type(dlg, RenameDataset::name, "z");
        S::click(dlg, msg::OK);
    });
    S::click(w, DatasetsWindow::rename_button);
    // The rename field shows the name without its "#".
    EXPECT_EQ(shown, "b");
    EXPECT_EQ(modals.seen.at(1).text, "Dataset \xD2#a\xD3 already exists");
    EXPECT_EQ(rows(w),
              (std::vector<std::string>{"#A (2 points)", "#c (2 points)", "#z (2 points)"}));
    // Id 0 stays selected; its row moves to index 2 because #z now sorts last.
    EXPECT_EQ(w.selected(), 0);
    EXPECT_EQ(w.list().get_select(), 2);

    // Remove #c: asked, and gone from the window; the id is not given again.
    modals.seen.clear();
    // Row index 1 is #c.
    w.list().set_select(1);
    // The first question is answered Cancel, so nothing is removed; the second click's question is
    // answered OK.
    modals.answer(msg::Cancel);
    S::click(w, DatasetsWindow::remove_button);
    EXPECT_EQ(rows(w).size(), 3u);
    modals.answer(msg::OK);
    S::click(w, DatasetsWindow::remove_button);
    EXPECT_EQ(modals.seen.at(0).text, "Are you sure you want to remove \xD2#c\xD3?");
    EXPECT_EQ(rows(w), (std::vector<std::string>{"#A (2 points)", "#z (2 points)"}));
    EXPECT_EQ(dsm.find("#c"), -1);
    // After the removal no row is selected, so Remove is disabled.
    EXPECT_FALSE(w.FindPaneByID(DatasetsWindow::remove_button)->IsEnabled());
    // The next id is 3, not the freed 2: ids are not reused.
    EXPECT_EQ(dsm.add("#new"), 3);
    close_all();
}

TEST(Datasets, FileErrorsAreReportedWithTheFileName) {
    TempFolder t;
    FileAnswers files;
    S modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    struct Row {
        const char* name;
        std::string text;
        std::string message;
    };
    // Each case pairs the file text with the whole expected message: rows of different lengths,
    // then too little data.
    const Row rowsOf[] = {
        {"ragged", "1 2 3\n4 5\n", "Error importing \xD2ragged.txt\xD3 (array is not square)"},
        {"short", "1 2\n",
         "Error importing \xD2short.txt\xD3 (file must contain at least two rows and two columns of data)"},
    };
    for (const Row& r : rowsOf) {
        modals.seen.clear();
        files.open = t.write(std::string(r.name) + ".txt", r.text).string();
        EXPECT_EQ(d->import_dataset(true), -1) << r.name;
        // The only modal is the error box; the file is rejected before the import dialog opens.
        ASSERT_EQ(modals.seen.size(), 1u) << r.name;  // the error, no import dialog
        EXPECT_EQ(modals.seen[0].text, r.message) << r.name;
    }
    modals.seen.clear();
    files.open = (t.path / "missing.txt").string();
    EXPECT_EQ(d->import_dataset(true), -1);
    ASSERT_EQ(modals.seen.size(), 1u);
    // rfind at position 0 acts as a prefix test; the reason after the parenthesis is not compared.
    EXPECT_EQ(modals.seen[0].text.rfind("Error importing \xD2missing.txt\xD3 (", 0), 0u);
    close_all();
}

TEST(Datasets, NameFieldsTakeOnlyNameCharacters) {
    TempFolder t;
    S modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    matrix<float> m(2, 2);
    m[0][0] = 0, m[0][1] = 1, m[1][0] = 1, m[1][1] = 2;
    modals.then([&](ui::WindowPane& dlg) {
        auto* f = dynamic_cast<DatasetNameField*>(dlg.FindPaneByID(ImportDataset::name));
        ASSERT_NE(f, nullptr);
        // Sends one key press to the name field and returns k.native. Code 0xFF stands for a plain
        // character with no special key. The checks below expect true for name characters and
        // editing keys and false for the rest.
        auto key = [&](uint8_t c, uint8_t code = 0xFF) {
            ui::KeyPress k;
            k.charCode = c;
            k.keyCode = code;
            f->HandleKeyPress(k);
            return k.native;
        };
        EXPECT_TRUE(key('a'));
        EXPECT_TRUE(key('7'));
        EXPECT_TRUE(key('_'));
        EXPECT_FALSE(key('-'));
        EXPECT_FALSE(key(' '));
        EXPECT_FALSE(key('#'));
        EXPECT_TRUE(key(8, ui::key::Backspace));
        EXPECT_TRUE(key(28, ui::key::Left));
        // Pasted text loses what a name cannot hold; an empty name disables OK.
        f->SetDescriptor("my data-1");
        EXPECT_EQ(f->GetDescriptor(), "mydata1");
        f->SetDescriptor("");
        EXPECT_FALSE(dlg.FindPaneByID(msg::OK)->IsEnabled());
        f->SetDescriptor("x");
        EXPECT_TRUE(dlg.FindPaneByID(msg::OK)->IsEnabled());
        S::click(dlg, msg::OK);
    });
    // DoModal is called with a matrix directly, bypassing the file chooser; it returns the new id,
    // 0 here, and the typed name gets its "#".
    EXPECT_EQ(ImportDataset::DoModal(d, d->get_dsm(), m, "--.txt", true), 0);
    EXPECT_EQ(d->get_dsm().getName(0), "#x");
    close_all();
}

TEST(Datasets, TheWindowComesBackWithTheFile) {
    TempFolder t;
    FileAnswers files;
    TolvaneDoc* d = open_text(kDecay, t.path);
    matrix<float> m(2, 2);
    m[0][0] = 0, m[0][1] = 1, m[1][0] = 1, m[1][1] = 2;
    d->get_dsm().import1D(d->get_dsm().add("#kept"), m, 0, 1);
    d->ViewDatasets();
    files.save = (t.path / "with datasets.tvm").string();
    ASSERT_TRUE(d->AskSaveAs());
    close_all();
    // Opening the saved file brings back the datasets window with its dataset, and the model is
    // still not compiled.
    TolvaneDoc* back =
        new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts(),
                       t.path / "with datasets.tvm");
    ASSERT_NE(back->datasets_window(), nullptr);
    EXPECT_EQ(rows(*tolvane::testing::datasets_window(*back)),
              std::vector<std::string>{"#kept (2 points)"});
    EXPECT_EQ(back->get_model(), nullptr);  // the datasets window needs no compile
    close_all();
}

// Where every pane of the import and rename dialogs stands. The rename dialog's name row is at the
// top margin, as the import dialog's first row is, and its buttons close below it.
const std::vector<tolvane::testing::PaneFrame> kImportFrames = {
    {0, 0, 0, 400, 280},   {1, 20, 16, 360, 20},    {0, 20, 51, 50, 20},     {0, 72, 51, 12, 20},
    {2, 86, 48, 294, 24},  {3, 20, 84, 360, 22},    {4, 40, 110, 340, 52},   {0, 52, 127, 70, 20},
    {5, 124, 124, 56, 24}, {0, 210, 127, 70, 20},   {6, 282, 124, 56, 24},   {7, 20, 174, 360, 22},
    {0, 44, 198, 336, 20}, {900, 290, 238, 90, 28}, {901, 190, 238, 90, 28},
};
const std::vector<tolvane::testing::PaneFrame> kRenameFrames = {
    {0, 0, 0, 360, 102},  {0, 20, 19, 50, 20},    {0, 72, 19, 12, 20},
    {1, 86, 16, 254, 24}, {900, 250, 60, 90, 28}, {901, 150, 60, 90, 28},
};

// The import and rename dialogs stand where the tables say and pass the layout checks, as does
// the window they come from.
TEST(Datasets, TheDialogsAndTheWindowAreLaidOutWell) {
    TempFolder t;
    FileAnswers files;
    S modals;
    TolvaneDoc* d = open_text(kDecay, t.path);
    // Two rows and two columns is the least a file may hold, as the file-error test requires.
    files.open = t.write("levels.txt", "0 1\n1 2\n").string();
    modals.then([&](ui::WindowPane& dlg) {
        tolvane::testing::expect_pane_frames(dlg, kImportFrames);
        tolvane::testing::expect_good_layout(dlg);
        S::click(dlg, msg::OK);
    });
    const int id = d->import_dataset(true);
    ASSERT_GE(id, 0);
    d->ViewDatasets();
    DatasetsWindow& w = *tolvane::testing::datasets_window(*d);
    tolvane::testing::expect_good_layout(w);
    // A selected dataset enables Rename, so the click below opens the rename dialog.
    w.select(id);
    modals.then([&](ui::WindowPane& dlg) {
        tolvane::testing::expect_pane_frames(dlg, kRenameFrames);
        tolvane::testing::expect_good_layout(dlg);
        S::click(dlg, msg::Cancel);
    });
    S::click(w, DatasetsWindow::rename_button);
    // The two modals are the import dialog and the rename dialog.
    EXPECT_EQ(modals.seen.size(), 2u);
    close_all();
}

}  // namespace
