// The choose-variables dialog of a graph window: the x variable from a pop-up menu and the list of
// plotted variables, picked from the model's variables and the document's one-dimensional
// datasets. The chooser view also serves the parameter-plot dialog in its quantity mode, where
// each chosen variable carries one of the derived kinds (initial, final, minimum ...).
#pragma once

#include <array>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/list_box.h"
#include "platform/ui/controls.h"
#include "graphs/output_window.h"

namespace tolvane {

constexpr int16_t kChooseDataLayout = 133;

class TolvaneDoc;

class ChooseYView : public ui::View, public ui::Listener, public ui::Broadcaster {
public:
    // Pane ids inside the view.
    enum : ui::PaneIDT {
        available_list = 101,
        add_button = 102,
        remove_button = 103,
        chosen_list = 104,
        visible_box = 105,
        right_box = 106,
        first_kind_box = 107  // 107-114: kinds 0-7
    };

    // An available variable: a model symbol, or ~id of a dataset.
    class VItem : public ItemListBox::Item {
    public:
        VItem(const TolvaneDoc& doc, int sym) : doc_(doc), sym(sym) {}
        std::string operator()() const override;
        const TolvaneDoc& doc_;
        int sym;
    };
    // A chosen variable and the index of its available item (-1 when none).
    class YItem : public ItemListBox::Item {
    public:
        YItem(const TolvaneDoc& doc, const OutVar& v, int avail)
            : doc_(doc), var(v), avail(avail) {}
        std::string operator()() const override;
        const TolvaneDoc& doc_;
        OutVar var;
        int avail;
    };

    // The panes are made here; quantity adds the eight kind check boxes. The lists stand at the
    // frame's left and right edges, as high as the view's content; the frame is as high as that.
    ChooseYView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                bool quantity);
    // The height of the view's content: its lists, the boxes below them and, with quantities, the
    // two rows of the kinds' boxes.
    static int32_t height(bool quantity);

    void init(const std::vector<OutVar>& vars);
    int count_vars() const { return chosen_->count_items(); }
    // Appends the chosen variables; false (with the message shown and the variable selected) when a
    // variable has no kind in quantity mode.
    bool validate(std::vector<OutVar>& out);
    // Removes chosen item index; keep: in quantity mode a symbol's last item stays without kind.
    void remove(int index, bool keep);

    ItemListBox& available() const { return *avail_; }
    ItemListBox& chosen() const { return *chosen_; }

    void ListenToMessage(ui::MessageT message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void add_selected();
    void chosen_selection();
    YItem* chosen_item(int i) const;

    TolvaneDoc& doc_;
    bool quantity_;
    // The panes, set as they are built; the kinds' boxes only in quantity mode.
    ItemListBox* avail_;
    ItemListBox* chosen_;
    ui::PushButton* add_;
    ui::PushButton* remove_;
    ui::CheckBox* visible_;
    ui::CheckBox* right_;
    std::array<ui::CheckBox*, vc_count> kinds_{};
};

class ChooseData : public DialogBox {
public:
    enum : ui::PaneIDT { chooser_pane = 1, xvar_popup = 2 };

    // The dialog of graph window w's document, with its panes, hidden.
    ChooseData(ui::Commander* owner, OutputWindow& w);
    ChooseYView* chooser() const { return view_; }
    ui::PopupMenu* xmenu() const { return xmenu_; }

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    OutputWindow& w_;
    // The panes, set as they are built.
    ui::PopupMenu* xmenu_ = nullptr;
    ChooseYView* view_ = nullptr;
    std::vector<int> xsyms_;
};

// Registers the dialog's layout.
void register_choose_data_layout();

}  // namespace tolvane
