// Importing a dataset from a text file of numbers, and renaming one: the file reader with its
// error report, and the import and rename dialogs (their rules and texts are in
// results/dataset_import.h).
#pragma once

#include <filesystem>
#include <string>

#include "app/dialogs/dialog_box.h"
#include "engine/matrix.h"
#include "platform/ui/controls.h"
#include "results/dataset_manager.h"

namespace tolvane {

// Reads a file of numbers into m; a failure is shown as "Error importing “name”" with the reason,
// and the result is false.
bool load_matrix(const std::filesystem::path& file, matrix<float>& m);

// A dataset name's field: typed characters that cannot follow the "#" of a dataset name are
// refused (editing keys pass), and such characters pasted in are taken out.
class DatasetNameField : public ui::EditField {
public:
    DatasetNameField(ui::View* super, ui::Commander* superCommander, ui::PaneIDT id,
                     const ui::Rect& frame, std::string_view text, ui::MessageT message);
    bool HandleKeyPress(const ui::KeyPress& key) override;
    // Takes out the characters a name cannot hold; true when there were any.
    bool clean();
};

// The import dialog: the matrix's size, the name (without "#", proposed from the file's name), and
// one-dimensional (X and Y columns) or two-dimensional (the whole table, its first row and column
// the axes).
class ImportDataset : public DialogBox {
public:
    static constexpr int16_t kLayout = 170;
    // Pane ids.
    enum : ui::PaneIDT {
        size = 1,
        name = 2,
        one_d = 3,
        columns = 4,
        x_column = 5,
        y_column = 6,
        two_d = 7
    };

    // The id of the imported dataset, or -1 when cancelled. allow2D false disables the
    // two-dimensional choice.
    static int DoModal(ui::Commander* owner, DatasetManager& dsm, const matrix<float>& m,
                       const std::string& fileName, bool allow2D);

    ImportDataset(ui::Commander* owner, DatasetManager& dsm, const matrix<float>& m,
                  const std::string& fileName, bool allow2D);
    // Closes on Cancel, and on OK when the entries pass their checks; other messages keep it open.
    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void choose(bool twoD);
    bool commit();

    DatasetManager& dsm_;
    const matrix<float>& m_;
    DatasetNameField* name_;
    ui::RadioButton* oneD_;
    ui::RadioButton* twoD_;
    ui::GroupBox* columns_;
    ui::EditField* x_;
    ui::EditField* y_;
    ui::PushButton* ok_;
    int* result_ = nullptr;
};

// The rename dialog: the dataset's name without "#".
class RenameDataset : public DialogBox {
public:
    static constexpr int16_t kLayout = 169;
    enum : ui::PaneIDT { name = 1 };

    // True when the dataset got a new name.
    static bool DoModal(ui::Commander* owner, DatasetManager& dsm, int id);

    RenameDataset(ui::Commander* owner, DatasetManager& dsm, int id);
    // Closes on Cancel, and on OK when the entries pass their checks; other messages keep it open.
    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    DatasetManager& dsm_;
    int id_;
    DatasetNameField* name_;
    ui::PushButton* ok_;
    bool* renamed_ = nullptr;
};

}  // namespace tolvane
