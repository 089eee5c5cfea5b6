/*
 * Lists a document's datasets in a list box, one DItem row per dataset, whose text is computed
 * from the manager by operator(). Import, Rename and Remove buttons sit below the list. List and
 * button messages come to ListenToMessage, which hands the work to the document. update takes one
 * changed dataset id and moves, redraws, adds or removes its row so that row numbers match the
 * manager's positions. FinishCreateSelf fills the list and attaches the listeners.
 */
#include "app/windows/datasets_window.h"

#include <algorithm>

#include "results/plot/drawing.h"
#include "app/documents/document.h"
#include "results/dataset_import.h"

namespace tolvane {

namespace {

const std::string content_name = "Datasets";
constexpr int32_t kWidth = 340, kHeight = 260, kMargin = 10, kButtonW = 90, kButtonH = 28;

ui::Rect next_place() {
    static int n = 0;
    const ui::Rect d = ui::DesktopBounds();
    const int step = 24 * (n++ % 8);
    // Datasets windows start lower on the desktop, 620 across and 480 down, and cascade in steps
    // of 24.
    return ui::Rect::FromSize(d.left + 620 + step, d.top + 480 + step, kWidth, kHeight);
}

}  // namespace

std::string DatasetsWindow::DItem::operator()() const { return dataset_item_text(dsm_, id_); }

DatasetsWindow::DatasetsWindow(TolvaneDoc& doc)
    : DatasetsWindowBase(&doc, next_place(),
                         ui::wattr::Regular | ui::wattr::CloseBox | ui::wattr::Resizable),
      doc_(doc) {
    // The window stays wide enough for three buttons and four margins: 3 * 90 + 4 * 10 = 310.
    SetMinSize(3 * kButtonW + 4 * kMargin, 160);
    list_ =
        new ItemListBox(this, list_pane, ui::Rect::FromSize(0, 0, 100, 100), application_text());
    import_ = new ui::PushButton(this, import_button, ui::Rect(), "Import\xC9", import_button);
    rename_ = new ui::PushButton(this, rename_button, ui::Rect(), "Rename\xC9", rename_button);
    remove_ = new ui::PushButton(this, remove_button, ui::Rect(), "Remove", remove_button);
    layout();
    UpdateTitle();
}

const std::string* DatasetsWindow::ContentName() const { return &content_name; }

void DatasetsWindow::layout() {
    const int32_t w = GetFrame().width(), h = GetFrame().height();
    list_->PlaceInSuperAt(kMargin, kMargin);
    // The list fills the space above the button row but is never shorter than 40; a 260-high frame
    // gives 260 - 30 - 28 = 202.
    list_->ResizeFrameTo(w - 2 * kMargin, std::max(40, h - 3 * kMargin - kButtonH));
    const int32_t top = h - kMargin - kButtonH;
    import_->PlaceInSuperAt(kMargin, top);
    import_->ResizeFrameTo(kButtonW, kButtonH);
    remove_->PlaceInSuperAt(w - kMargin - kButtonW, top);
    remove_->ResizeFrameTo(kButtonW, kButtonH);
    // Rename sits left of Remove: at w - 200 it leaves a 10-wide gap before Remove at w - 100.
    rename_->PlaceInSuperAt(w - 2 * (kMargin + kButtonW), top);
    rename_->ResizeFrameTo(kButtonW, kButtonH);
}

void DatasetsWindow::ResizeFrameBy(int32_t dw, int32_t dh) {
    Window::ResizeFrameBy(dw, dh);
    if (remove_ != nullptr) layout();
}

void DatasetsWindow::FinishCreateSelf() {
    const DatasetManager& dsm = doc_.get_dsm();
    DatasetManager::Enum e(dsm);
    // Ids come from the manager's enumerator until it returns a negative one; the list is
    // refreshed once, after all rows are added.
    for (int id = e.nextID(); id >= 0; id = e.nextID()) list_->add_item(new DItem(dsm, id), false);
    list_->Refresh();
    for (ui::Broadcaster* b :
         std::initializer_list<ui::Broadcaster*>{list_, import_, rename_, remove_})
        b->AddListener(this);
    enable_buttons();
}

int DatasetsWindow::selected() const {
    // With no selection, or a row that is not a DItem, the result is -1.
    const auto* item = dynamic_cast<const DItem*>(list_->get_sel_item());
    return item != nullptr ? item->id() : -1;
}

void DatasetsWindow::enable_buttons() {
    const bool any = list_->get_sel_item() != nullptr;
    any ? rename_->Enable() : rename_->Disable();
    any ? remove_->Enable() : remove_->Disable();
}

void DatasetsWindow::update(int id) {
    const DatasetManager& dsm = doc_.get_dsm();
    int row = -1;
    for (int i = 0; i < list_->count_items(); ++i)
        if (static_cast<const DItem*>(list_->get_item(i))->id() == id) row = i;
    const int pos = dsm.exists(id) ? dsm.getPosition(id) : -1;
    // If the row is already at the manager's position, only its text changed, so it is redrawn.
    // Otherwise it is removed and reinserted; for example, a rename that moves a dataset from
    // position 2 to 0 removes row 2 and inserts at 0. A removed dataset has pos -1 and is only
    // taken out; a new one has row -1 and is only inserted.
    if (row >= 0 && row == pos) {
        list_->redraw_item(row);
        return;
    }
    if (row >= 0) list_->remove_item(row);
    if (pos >= 0) list_->insert_item(pos, new DItem(dsm, id));
    enable_buttons();
}

void DatasetsWindow::select(int id) {
    const DatasetManager& dsm = doc_.get_dsm();
    if (dsm.exists(id)) list_->set_select(dsm.getPosition(id));
}

void DatasetsWindow::ListenToMessage(ui::MessageT message, void* param) {
    switch (message) {
    case list_pane:
        // A double-click renames.
        if (param != nullptr && selected() >= 0) {
            ListenToMessage(rename_button, nullptr);
            return;
        }
        enable_buttons();
        break;
    case import_button: {
        const int id = doc_.import_dataset(true);
        if (id >= 0) select(id);
        break;
    }
    case rename_button: {
        const int id = selected();
        if (id < 0) break;
        doc_.rename_dataset(id);
        // A rename can move the row to a new place in name order, so the selection follows the id.
        select(id);
        break;
    }
    case remove_button: {
        const int id = selected();
        // The row itself goes when the document reports the removal through update.
        if (id >= 0) doc_.discard_dataset(id);
        break;
    }
    default: break;
    }
}

void DatasetsWindow::AttemptClose() {
    if (TolvaneDoc::GetDoc(this).AllowSubRemoval(this)) DoClose();
}

}  // namespace tolvane
