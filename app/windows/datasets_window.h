// The datasets window of a model document: its datasets in name order, each with its size, and
// the buttons Import, Rename and Remove.
#pragma once

#include <string>

#include "app/dialogs/list_box.h"
#include "app/documents/document_windows.h"
#include "platform/ui/controls.h"
#include "results/dataset_manager.h"

namespace tolvane {

class TolvaneDoc;

class DatasetsWindow : public DatasetsWindowBase, public ui::Listener {
public:
    static constexpr int16_t kLayout = 168;
    // Pane ids (and the messages they send).
    enum : ui::PaneIDT { list_pane = 1, import_button = 2, rename_button = 3, remove_button = 4 };

    // One row: a dataset's name and " (n points)" or " [rows x cols]".
    class DItem : public ItemListBox::Item {
    public:
        DItem(const DatasetManager& dsm, int id) : dsm_(dsm), id_(id) {}
        std::string operator()() const override;
        int id() const { return id_; }

    private:
        const DatasetManager& dsm_;
        int id_;
    };

    explicit DatasetsWindow(TolvaneDoc& doc);

    const std::string* ContentName() const override;
    // Shows a change of dataset id: its row is redrawn, moved to its place in name order, added
    // or removed.
    void update(int id) override;
    // Selects the row of dataset id.
    void select(int id);
    // The id of the selected dataset, -1 when none.
    int selected() const;

    void ListenToMessage(ui::MessageT message, void* param) override;
    void AttemptClose() override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;

    ItemListBox& list() { return *list_; }

protected:
    void FinishCreateSelf() override;

private:
    void layout();
    void enable_buttons();

    TolvaneDoc& doc_;
    ItemListBox* list_;
    ui::PushButton* import_;
    ui::PushButton* rename_;
    ui::PushButton* remove_;
};

}  // namespace tolvane
