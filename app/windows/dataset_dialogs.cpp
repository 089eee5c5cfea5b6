#include "app/windows/dataset_dialogs.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/dialogs/alerts.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "app/dialogs/folders.h"
#include "platform/ui/application.h"
#include "results/dataset_import.h"

namespace tolvane {

namespace {

// The document's OK/Cancel question (registered by the document).

constexpr int32_t kButtonW = 90, kButtonH = 28;

// A modal dialog of this content size, centred across the desktop and a quarter down.
ui::Rect dialog_place(int32_t w, int32_t h) {
    const ui::Rect d = ui::DesktopBounds();
    return ui::Rect::FromSize(d.left + (d.width() - w) / 2, d.top + d.height() / 4, w, h);
}

// OK and Cancel at the bottom right; OK is the default.
ui::PushButton* add_buttons(DialogBox& d, int32_t w, int32_t h, const char* ok) {
    return add_ok_cancel(
        d, ui::Rect::FromSize(w - 16 - kButtonW, h - 14 - kButtonH, kButtonW, kButtonH), ok);
}

}  // namespace

bool load_matrix(const std::filesystem::path& file, matrix<float>& m) {
    try {
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        if (!in.is_open()) {
            const int err = errno != 0 ? errno : ENOENT;
            throw ui::PlatformError(err, std::strerror(err));
        }
        in.exceptions(std::ios::badbit);
        read_matrix(in, m);
        return true;
    } catch (const std::exception& e) {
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
    const bool command = (key.modifiers & (ui::mod::Command | ui::mod::Control)) != 0;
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
    if (kept == text) return false;
    SetDescriptor(kept);
    return true;
}

// ---- ImportDataset

namespace {
constexpr int32_t kImportW = 400, kImportH = 282;
}

ImportDataset::ImportDataset(ui::Commander* owner, DatasetManager& dsm, const matrix<float>& m,
                             const std::string& fileName, bool allow2D)
    : DialogBox(owner, dialog_place(kImportW, kImportH), ui::wattr::Modal), dsm_(dsm), m_(m) {
    SetDescriptor("Import Dataset");
    const int32_t w = kImportW;
    new ui::StaticText(this, size, ui::Rect::FromSize(20, 16, w - 40, 20),
                       import_text::matrix_size(m.nrows(), m.ncols()));
    new ui::StaticText(this, 0, ui::Rect::FromSize(20, 50, 50, 20), "Name:");
    new ui::StaticText(this, 0, ui::Rect::FromSize(72, 50, 12, 20), "#");
    name_ = new DatasetNameField(this, this, name, ui::Rect::FromSize(86, 47, w - 106, 24),
                                 dataset_name_from_file(fileName), name);
    oneD_ = new ui::RadioButton(this, one_d, ui::Rect::FromSize(20, 86, w - 40, 22),
                                "One-dimensional: x and y from two columns", one_d, 1);
    columns_ = new ui::GroupBox(this, columns, ui::Rect::FromSize(40, 112, w - 60, 52), "");
    new ui::StaticText(columns_, 0, ui::Rect::FromSize(12, 16, 70, 20), "X column:");
    x_ = new ui::EditField(columns_, this, x_column, ui::Rect::FromSize(84, 13, 56, 24), "1",
                           ui::msg::Nothing);
    new ui::StaticText(columns_, 0, ui::Rect::FromSize(170, 16, 70, 20), "Y column:");
    y_ = new ui::EditField(columns_, this, y_column, ui::Rect::FromSize(242, 13, 56, 24), "2",
                           ui::msg::Nothing);
    twoD_ = new ui::RadioButton(this, two_d, ui::Rect::FromSize(20, 176, w - 40, 22),
                                "Two-dimensional: the whole table", two_d, 0);
    new ui::StaticText(this, 0, ui::Rect::FromSize(44, 200, w - 64, 20),
                       "Its first row and first column hold the axes.");
    if (!allow2D) twoD_->Disable();
    ok_ = add_buttons(*this, w, kImportH, "Import");
}

void ImportDataset::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    name_->AddListener(this);
    oneD_->AddListener(this);
    twoD_->AddListener(this);
    name_->clean();
    name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
    SetLatentSub(name_);
    name_->SelectAll();
}

int ImportDataset::DoModal(ui::Commander* owner, DatasetManager& dsm, const matrix<float>& m,
                           const std::string& fileName, bool allow2D) {
    int result = -1;
    auto* d = new ImportDataset(owner, dsm, m, fileName, allow2D);
    d->result_ = &result;
    d->FinishCreate();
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
    const std::string dsname = "#" + name_->GetDescriptor();
    const bool twoD = twoD_->GetValue() != 0;
    int xc = 0, yc = 0;
    try {
        if (!twoD) {
            const double x = float_input(*x_), y = float_input(*y_);
            if (std::optional<ImportProblem> p = check_import_1d(m_, x, y))
                throw InputError(p->field == ImportField::x_column ? x_ : y_, p->message);
            xc = static_cast<int>(x) - 1;
            yc = static_cast<int>(y) - 1;
        } else if (std::optional<ImportProblem> p = check_import_2d(m_)) {
            error_msg(p->message);
            return false;
        }
        const int existing = dsm_.find(dsname);
        if (existing >= 0 && !ask_ok_cancel(import_text::replace_question(dsm_.getName(existing))))
            return false;
        const int id = store_import(dsm_, dsname, m_, twoD, xc, yc);
        if (result_ != nullptr) *result_ = id;
        return true;
    } catch (const InputError& e) {
        e.report();
    } catch (const std::exception& e) {
        error_msg(e.what());
    }
    return false;
}

bool ImportDataset::HandleMessage(int32_t message, void* param) {
    switch (message) {
    case msg::OK: return commit();
    case msg::Cancel: return true;
    case name:
        if (!name_->clean()) name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
        return false;
    case one_d:
    case two_d:
        if (param != nullptr && *static_cast<int32_t*>(param) != 0) choose(message == two_d);
        return false;
    default: return false;
    }
}

// ---- RenameDataset

namespace {
constexpr int32_t kRenameW = 360, kRenameH = 120;
}

RenameDataset::RenameDataset(ui::Commander* owner, DatasetManager& dsm, int id)
    : DialogBox(owner, dialog_place(kRenameW, kRenameH), ui::wattr::Modal), dsm_(dsm), id_(id) {
    SetDescriptor("Rename Dataset");
    std::string shown = dsm.getName(id);
    if (!shown.empty() && shown[0] == '#') shown.erase(0, 1);
    new ui::StaticText(this, 0, ui::Rect::FromSize(20, 24, 50, 20), "Name:");
    new ui::StaticText(this, 0, ui::Rect::FromSize(72, 24, 12, 20), "#");
    name_ = new DatasetNameField(this, this, name, ui::Rect::FromSize(86, 21, kRenameW - 106, 24),
                                 shown, name);
    ok_ = add_buttons(*this, kRenameW, kRenameH, "Rename");
}

void RenameDataset::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    name_->AddListener(this);
    name_->GetDescriptor().empty() ? ok_->Disable() : ok_->Enable();
    SetLatentSub(name_);
    name_->SelectAll();
}

bool RenameDataset::DoModal(ui::Commander* owner, DatasetManager& dsm, int id) {
    bool renamed = false;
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
        if (other >= 0 && other != id_) {
            error_msg(import_text::already_exists(to));
            return false;
        }
        const std::string from = dsm_.getName(id_);
        try {
            dsm_.rename(id_, to);
        } catch (const std::exception& e) {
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
