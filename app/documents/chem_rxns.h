// The chemical-reactions dialog: the reactions of a model listed, added, changed and removed, the
// initial concentrations of their substances set, and the way reaction objects are shown in the
// equations window chosen.
//
// The dialog works on a reaction generator that the document fills from the equations before it
// opens: reactions are added to and removed from it at once, and the document writes them back
// into the text only when the dialog ends with OK (it discards the generator on Cancel). The
// display flags (ChemRxnFlags bits) change only on OK.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/list_box.h"
#include "engine/chemrxn.h"
#include "platform/ui/controls.h"

namespace tolvane {

class ChemRxns : public DialogBox {
public:
    static constexpr int16_t kLayout = 172;
    // Panes (the OK button is pane 16 with the message msg::OK; Cancel is pane msg::Cancel).
    enum : ui::PaneIDT {
        field_left = 1,
        field_right = 2,
        field_kf = 3,
        field_kr = 4,
        button_add = 5,
        button_modify = 6,
        button_remove = 7,
        list_reactions = 8,
        list_inits = 9,
        field_init = 10,
        box_rate = 11,
        box_kf_kr = 12,
        box_init = 13,
        box_diff = 14,
        button_ok = 16,
    };
    static inline const std::string too_large = "rate constant too large";

    // A row of the reaction list: "n: left <--> right".
    class RItem : public ItemListBox::Item {
    public:
        explicit RItem(const chemrxn::rxn& r) : rxn(r) {}
        std::string operator()() const override;
        chemrxn::rxn rxn;
    };
    // A row of the initial-concentration list: "INIT name = value", the value as the generator
    // holds it now.
    class IItem : public ItemListBox::Item {
    public:
        IItem(const chemrxn::generator& g, std::string n) : gen(g), name(std::move(n)) {}
        std::string operator()() const override;
        const chemrxn::generator& gen;
        std::string name;
    };

    // Runs the dialog on the generator and the display flags with the row of reaction `select`
    // selected (0: none); returns the closing message (msg::OK or msg::Cancel).
    static int32_t DoModal(ui::Commander* owner, chemrxn::generator& gen, std::uint8_t& flags,
                           int select);

    ChemRxns(ui::Commander* owner, chemrxn::generator& gen, std::uint8_t& flags);
    bool HandleMessage(int32_t message, void* param) override;

    // The reaction of the four fields under number n; InputError on the field at fault (a side that
    // is not reaction notation, a rate constant that is not a number or does not fit a float). An
    // empty rate constant is 1.
    chemrxn::rxn input_reaction(int n);
    // Runs `edit` on the reactions: an input error is shown on its field, any other error in the
    // error dialog (false then); else the dialog is changed and the list's selection goes.
    bool edit_reactions(const std::function<void()>& edit);
    void add_reaction();
    void modify_reaction();
    void remove_reaction();
    // The initial-concentration list made again from the generator's substances.
    void build_inits();

protected:
    void FinishCreateSelf() override;

private:
    void fill_reactions(int select);
    void reaction_selected();
    void init_selected();
    void init_typed();
    // Something changed: OK is enabled and becomes the default button.
    void changed();

    chemrxn::generator& gen_;
    std::uint8_t& flags_;
    // The panes, set as they are built.
    ui::EditField* left_ = nullptr;
    ui::EditField* right_ = nullptr;
    ui::EditField* kf_ = nullptr;
    ui::EditField* kr_ = nullptr;
    ui::PushButton* add_ = nullptr;
    ui::PushButton* modify_ = nullptr;
    ui::PushButton* remove_ = nullptr;
    ItemListBox* rxns_ = nullptr;
    ItemListBox* inits_ = nullptr;
    ui::EditField* init_ = nullptr;
    std::array<ui::CheckBox*, 4> boxes_{};  // the display flags, as flag_boxes lists them
    ui::PushButton* ok_ = nullptr;
};

}  // namespace tolvane
