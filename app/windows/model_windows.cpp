/*
 * Gives documents their parameters, datasets and sliders windows and runs the slider and dataset
 * dialogs, all through one ModelWindowHost. The host is a function-local static created on the
 * first call to model_windows and shared by every document. Each new window is passed through
 * finished before it is returned.
 */
#include "app/windows/model_windows.h"

#include "app/dialogs/folders.h"
#include "app/documents/document.h"
#include "app/windows/dataset_dialogs.h"
#include "app/windows/datasets_window.h"
#include "app/windows/parameter_window.h"
#include "app/windows/sliders.h"
#include "platform/ui/layout.h"

namespace tolvane {

namespace {

class DocumentModelWindows final : public ModelWindowHost {
public:
    ParameterWindowBase* make_parameters(TolvaneDoc& doc) override {
        return finished(new ParameterWindow(doc));
    }
    DatasetsWindowBase* make_datasets(TolvaneDoc& doc) override {
        return finished(new DatasetsWindow(doc));
    }
    SliderBarBase* make_sliders(TolvaneDoc& doc) override {
        register_slider_layouts();
        auto* w = dynamic_cast<SliderBar*>(ui::MakeWindowFromLayout(kSlidersWindowLayout, &doc));
        // If the layout builds some other kind of window, the cast gives null and no sliders
        // window is returned.
        return w != nullptr ? finished(w) : nullptr;
    }
    void define_sliders(TolvaneDoc& doc, int select) override { DefineSliders::Run(doc, select); }
    int import_dataset(TolvaneDoc& doc, const std::filesystem::path& file, bool allow2D) override {
        matrix<float> m;
        {
            // The busy cursor lasts only while the file is read. If reading fails, load_matrix has
            // already shown the error, and -1 means no dataset.
            ui::BusyCursor busy;
            if (!load_matrix(file, m)) return -1;
        }
        return ImportDataset::DoModal(&doc, doc.get_dsm(), m, display_name(file), allow2D);
    }
    bool rename_dataset(TolvaneDoc& doc, int id) override {
        return RenameDataset::DoModal(&doc, doc.get_dsm(), id);
    }
};

}  // namespace

ModelWindowHost& model_windows() {
    static DocumentModelWindows host;
    return host;
}

}  // namespace tolvane
