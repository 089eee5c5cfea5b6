// The document's dataset operations: import, rename, remove, and the refresh after each.
#include "app/dialogs/alerts.h"
#include "app/documents/document.h"
#include "platform/ui/services.h"
#include "results/dataset_import.h"

namespace tolvane {

int TolvaneDoc::import_dataset(bool allow2D) {
    const std::optional<std::string> file = ui::FileDialogs::Get().AskOpen("Import Dataset");
    if (!file) return -1;
    const int id = hosts_.windows.import_dataset(*this, *file, allow2D);
    if (id >= 0) update_datasets(id);
    return id;
}

void TolvaneDoc::rename_dataset(int id) {
    if (hosts_.windows.rename_dataset(*this, id)) update_datasets(id);
}

void TolvaneDoc::discard_dataset(int id) {
    if (!dsm_.exists(id)) return;
    if (!ask_ok_cancel(import_text::remove_question(dsm_.getName(id)))) return;
    dsm_.remove(id);
    update_datasets(id);
}

void TolvaneDoc::update_datasets(int id) {
    if (dsw_ != nullptr) dsw_->update(id);
    if (GraphHost* g = hosts_.graphs) g->dataset_changed(*this, id);
    modified_ = true;
}

void TolvaneDoc::select_output(const std::vector<VarID>& ids) {
    if (GraphHost* g = hosts_.graphs) g->select_output(*this, ids);
}

void TolvaneDoc::import_and_plot() {
    // A model that reads the dataset cannot compile before it is imported: the import goes on.
    if (!model_) compile_model(true);
    const int id = import_dataset(true);
    if (id >= 0 && dsm_.exists(id) && !dsm_.is2D(id)) select_output({VarID(~id, vc_value)});
}

}  // namespace tolvane
