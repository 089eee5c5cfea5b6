/*
 * Reads a file of numbers into a matrix and runs the modal dialogs that store it as a named
 * dataset or rename one. Each dialog's pane frames are computed once, on first use, and cached in
 * a static; the constructor builds the panes from them. FinishCreateSelf attaches the listeners
 * and sets OK's state, so the static DoModal functions call FinishCreate before running the
 * dialog. The name field refuses disallowed characters as they are typed and strips them from its
 * text when the dialog asks. The dialogs add the "#" themselves whenever they look up or store a
 * name. DoModal hands the dialog a pointer to a local that it fills only on a successful OK.
 */
#include "app/windows/dataset_dialogs.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/dialogs/alerts.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "app/dialogs/folders.h"
#include "platform/ui/application.h"
#include "platform/ui/rows.h"
#include "results/dataset_import.h"

namespace tolvane {

namespace {

// The space between the dialogs' rows; OK and Cancel's width; a field's height.
constexpr int32_t kRowGap = 12, kButtonW = 90, kFieldH = 24;

// A modal dialog of this content size, centred across the desktop and a quarter down.
ui::Rect dialog_place(int32_t w, int32_t h) {
    return dialog_rows::centred(w, h, dialog_rows::desktop_part(4));
}

// The row of a dataset's name: "Name:", the "#" every name begins with, and the field.
struct NameFrames {
    ui::Rect label, hash, field;
};

NameFrames name_row(ui::Column& c) {
    // The field takes whatever width is left after the 50-wide label and the 12-wide "#".
    ui::Row r = c.NextRow(kFieldH, 2);
    NameFrames f;
    f.label = r.Next(50, 20, 3);
    f.hash = r.Next(12, 20, 3);
    f.field = r.Rest(kFieldH);
    return f;
}

DatasetNameField* add_name_row(DialogBox& d, const NameFrames& f, ui::PaneIDT id,
                               const std::string& name) {
    new ui::StaticText(&d, 0, f.label, "Name:");
    new ui::StaticText(&d, 0, f.hash, "#");
    // The field's message is its pane id, so its edits reach the dialog's HandleMessage as `name`.
    return new DatasetNameField(&d, &d, id, f.field, name, id);
}

}  // namespace

bool load_matrix(const std::filesystem::path& file, matrix<float>& m) {
    try {
        // Cleared so that a value left over from an earlier call is not reported; if opening fails
        // with errno still 0, ENOENT is reported instead.
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        if (!in.is_open()) {
            const int err = errno != 0 ? errno : ENOENT;
            throw ui::PlatformError(err, std::strerror(err));
        }
        // Only a read error (badbit) makes the stream throw; reaching the end of the file or a
        // failed conversion does not raise from the stream itself.
        in.exceptions(std::ios::badbit);
        read_matrix(in, m);
        return true;
    } catch (const std::exception& e) {
        // Any exception, whether from opening or from reading, ends as one message naming the
        // file, and the caller gets false.
        error_msg(import_text::error_importing(display_name(file)), e);
        return false;
    }
}

// ---- DatasetNameField

DatasetNameField::DatasetNameField(ui::View* super, ui::Commander* superCommander, ui::PaneIDT id,
                                   const ui::Rect& frame, std::string_view text,
                                   ui::MessageT message)
    : ui::EditField(super, superCommander, id, frame, text, message) {}

bool DatasetNameField::HandleKeyPress(const ui::KeyPress& key) {
    // Chords with Command or Control always reach the field, so shortcuts keep working; characters
    // they bring in are removed later by clean.
    const bool command = (key.modifiers & (ui::mod::Command | ui::mod::Control)) != 0;
    // Codes below 32, and 127, count as editing keys and always pass. For example, backspace (8)
    // reaches the field, while a disallowed printing character beeps and is consumed.
    const bool printing = key.charCode >= 32 && key.charCode != 127;
    if (!command && printing && !is_dataset_name_char(key.charCode)) {
        ui::Beep();
        return true;
    }
    return ui::EditField::HandleKeyPress(key);
}

bool DatasetNameField::clean() {
    const std::string text = GetDescriptor();
    std::string kept;
    for (char c : text)
        if (is_dataset_name_char(static_cast<unsigned char>(c))) kept += c;
    // False means nothing was removed and the text is left untouched.
    if (kept == text) return false;
    SetDescriptor(kept);
    return true;
}

// ---- ImportDataset

namespace {

constexpr int32_t kImportW = 400;

// Where the import dialog's panes stand, and its height.
struct ImportFrames {
    ui::Rect size;
    NameFrames name;
    ui::Rect one_d, columns, x_label, x, y_label, y;  // the columns' panes inside their box
    ui::Rect two_d, note, ok;
    int32_t height = 0;
};

ImportFrames import_frames() {
    ImportFrames f;
    ui::Column c = dialog_rows::column(kImportW, kRowGap);
    const int32_t width = c.Area().width();
    f.size = c.Next(width, 20);
    f.name = name_row(c);
    // Each choice, with what belongs to it indented close below it: the columns of a
    // one-dimensional dataset in a box, a note on the two-dimensional one under its words.
    constexpr int32_t kBoxIndent = 20, kNoteIndent = 24;
    f.one_d = c.Next(width, 22);
    // The columns' panes are created inside the group box, so their frames are computed in a
    // separate column in the box's own coordinates.
    ui::Column inside(12, 14, width - kBoxIndent - 12, 0);
    ui::Row xy = inside.NextRow(kFieldH, 2);
    f.x_label = xy.Next(70, 20, 3);
    f.x = xy.Next(56, kFieldH);
    xy.Space(28);
    f.y_label = xy.Next(70, 20, 3);
    f.y = xy.Next(56, kFieldH);
    // The box is as tall as the rows inside it plus 14 below them.
    const int32_t boxH = inside.Bottom() + 14;
    // A space of 4 - 12 = -8 takes back most of the row gap, so the box stands just 4 below its
    // radio button.
    c.Space(4 - kRowGap);
    ui::Row box = c.NextRow(boxH);
    box.Space(kBoxIndent);
    f.columns = box.Rest(boxH);
    f.two_d = c.Next(width, 22);
    // In the same way, this leaves only 2 between the two-dimensional button and its note.
    c.Space(2 - kRowGap);
    ui::Row note = c.NextRow(20);
    note.Space(kNoteIndent);
    f.note = note.Rest(20);
    f.ok = dialog_rows::last_button(c, kButtonW);
    f.height = dialog_rows::height(c);
    return f;
}

const ImportFrames& import_layout() {
    // Computed on the first call and then shared; both the base initializer and the constructor
    // body read it.
    static const ImportFrames f = import_frames();
    return f;
}

}  // namespace

// m_ is a reference, so the matrix must live until the dialog closes; DoModal returns only after
// the modal run ends.
ImportDataset::ImportDataset(ui::Commander* owner, DatasetManager& dsm, const matrix<float>& m,
                             const std::string& fileName, bool allow2D)
    : DialogBox(owner, dialog_place(kImportW, import_layout().height), ui::wattr::Modal),
      dsm_(dsm),
      m_(m) {
    SetDescriptor("Import Dataset");
    const ImportFrames& f = import_layout();
    new ui::StaticText(this, size, f.size, import_text::matrix_size(m.nrows(), m.ncols()));
    name_ = add_name_row(*this, f.name, name, dataset_name_from_file(fileName));
    oneD_ = new ui::RadioButton(this, one_d, f.one_d, "One-dimensional: x and y from two columns",
                                one_d, 1);
    columns_ = new ui::GroupBox(this, columns, f.columns, "");
    new ui::StaticText(columns_, 0, f.x_label, "X column:");
    x_ = new ui::EditField(columns_, this, x_column, f.x, "1", ui::msg::Nothing);
    new ui::StaticText(columns_, 0, f.y_label, "Y column:");
    y_ = new ui::EditField(columns_, this, y_column, f.y, "2", ui::msg::Nothing);
    twoD_ = new ui::RadioButton(this, two_d, f.two_d, "Two-dimensional: the whole table", two_d, 0);
    new ui::StaticText(this, 0, f.note, "Its first row and first column hold the axes.");
    // One-dimensional is already chosen, so disabling the other choice leaves a valid selection.
    if (!allow2D) twoD_->Disable();
    ok_ = add_ok_cancel(*this, f.ok, "Import");
}

void ImportDataset::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    name_->AddListener(this);
    oneD_->AddListener(this);
    twoD_->AddListener(this);
    // A name proposed from the file name can hold disallowed characters, so it is cleaned first;
    // if nothing is left, OK starts disabled.
    name_->clean();
    name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
    SetLatentSub(name_);
    name_->SelectAll();
}

int ImportDataset::DoModal(ui::Commander* owner, DatasetManager& dsm, const matrix<float>& m,
                           const std::string& fileName, bool allow2D) {
    // Stays -1 unless commit stores a dataset, so Cancel gives -1.
    int result = -1;
    auto* d = new ImportDataset(owner, dsm, m, fileName, allow2D);
    // Points at a local of this call, so it is valid only while the modal run lasts.
    d->result_ = &result;
    d->FinishCreate();
    // Qualified so that it calls the base's modal loop and not this class's static DoModal.
    d->DialogBox::DoModal();
    return result;
}

void ImportDataset::choose(bool twoD) {
    (twoD ? oneD_ : twoD_)->SetValueQuietly(0);
    if (twoD) {
        columns_->Disable();
    } else {
        columns_->Enable();
    }
}

bool ImportDataset::commit() {
    // The field holds the name without "#"; the name is looked up and stored with it.
    const std::string dsname = "#" + name_->GetDescriptor();
    const bool twoD = twoD_->GetValue() != 0;
    int xc = 0, yc = 0;
    try {
        if (!twoD) {
            // The dialog numbers columns from 1. Once check_import_1d accepts the entries, they
            // are truncated and shifted to 0-based: entries 1 and 2 give xc 0 and yc 1.
            const double x = float_input(*x_), y = float_input(*y_);
            if (std::optional<ImportProblem> p = check_import_1d(m_, x, y))
                throw InputError(p->field == ImportField::x_column ? x_ : y_, p->message);
            xc = static_cast<int>(x) - 1;
            yc = static_cast<int>(y) - 1;
        } else if (std::optional<ImportProblem> p = check_import_2d(m_)) {
            // A two-dimensional problem belongs to no field, so it is shown as a plain message and
            // the dialog stays open.
            error_msg(p->message);
            return false;
        }
        const int existing = dsm_.find(dsname);
        // An existing dataset of the same name is replaced only after the user agrees; Cancel
        // keeps the dialog open.
        if (existing >= 0 && !ask_ok_cancel(import_text::replace_question(dsm_.getName(existing))))
            return false;
        // For a two-dimensional import, xc and yc stay 0.
        const int id = store_import(dsm_, dsname, m_, twoD, xc, yc);
        if (result_ != nullptr) *result_ = id;
        return true;
    } catch (const InputError& e) {
        e.report();
    } catch (const std::exception& e) {
        error_msg(e.what());
    }
    // A failure keeps the dialog open, so the entries can be corrected.
    return false;
}

bool ImportDataset::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case msg::OK: return commit();
    // Closing on Cancel leaves the caller's result at -1.
    case msg::Cancel: return true;
    case name:
        // After each edit, OK is enabled only while the name is not empty.
        if (!name_->clean()) name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
        return false;
    case one_d:
    case two_d:
        // Radio buttons pass a pointer to their new value; only the button being turned on
        // switches the choice, and a value of 0 is ignored.
        if (param != nullptr && *static_cast<int32_t*>(param) != 0) choose(message == two_d);
        return false;
    default: return false;
    }
}

// ---- RenameDataset

namespace {

constexpr int32_t kRenameW = 360;

// Where the rename dialog's panes stand, and its height: the name, then the buttons.
struct RenameFrames {
    NameFrames name;
    ui::Rect ok;
    int32_t height = 0;
};

RenameFrames rename_frames() {
    RenameFrames f;
    ui::Column c = dialog_rows::column(kRenameW, kRowGap);
    f.name = name_row(c);
    f.ok = dialog_rows::last_button(c, kButtonW);
    f.height = dialog_rows::height(c);
    return f;
}

const RenameFrames& rename_layout() {
    static const RenameFrames f = rename_frames();
    return f;
}

}  // namespace

RenameDataset::RenameDataset(ui::Commander* owner, DatasetManager& dsm, int id)
    : DialogBox(owner, dialog_place(kRenameW, rename_layout().height), ui::wattr::Modal),
      dsm_(dsm),
      id_(id) {
    SetDescriptor("Rename Dataset");
    std::string shown = dsm.getName(id);
    // Stored names begin with "#", and it is dropped for display; a name without it is shown as it
    // is.
    if (!shown.empty() && shown[0] == '#') shown.erase(0, 1);
    name_ = add_name_row(*this, rename_layout().name, name, shown);
    ok_ = add_ok_cancel(*this, rename_layout().ok, "Rename");
}

void RenameDataset::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    name_->AddListener(this);
    // The current name is shown uncleaned, as the manager holds it.
    name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
    SetLatentSub(name_);
    name_->SelectAll();
}

bool RenameDataset::DoModal(ui::Commander* owner, DatasetManager& dsm, int id) {
    bool renamed = false;
    // For an unknown id no dialog opens, and the result is false.
    if (!dsm.exists(id)) return false;
    auto* d = new RenameDataset(owner, dsm, id);
    d->renamed_ = &renamed;
    d->FinishCreate();
    d->DialogBox::DoModal();
    return renamed;
}

bool RenameDataset::HandleMessage(int32_t message, void*) {
    switch (message) {
    case msg::OK: {
        const std::string to = "#" + name_->GetDescriptor();
        const int other = dsm_.find(to);
        // A match with this dataset itself is allowed: keeping the same name renames to it again,
        // and renamed stays false because to equals from.
        if (other >= 0 && other != id_) {
            error_msg(import_text::already_exists(to));
            return false;
        }
        const std::string from = dsm_.getName(id_);
        try {
            dsm_.rename(id_, to);
        } catch (const std::exception& e) {
            // If the manager refuses, the dialog stays open with the reason shown.
            error_msg(e.what());
            return false;
        }
        if (renamed_ != nullptr) *renamed_ = to != from;
        return true;
    }
    case msg::Cancel: return true;
    case name:
        if (!name_->clean()) name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
        return false;
    default: return false;
    }
}

}  // namespace tolvane
