// The dialogs of the curve fit, the optimisation and the boundary-value solve. Each fills itself from
// the document's settings record, checks its fields when OK is pressed and only then gives the
// document a new record (and marks it modified); Cancel leaves everything as it was. The
// parameters to vary, with their ranges and two starting guesses, are picked in one reusable view,
// OptParmView.
#pragma once

#include <vector>

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/list_box.h"
#include "results/parameters.h"
#include "storage/settings_records.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TolvaneDoc;

constexpr int16_t kCurveFitLayout = 153;
constexpr int16_t kBoundaryValueLayout = 162;
constexpr int16_t kOptimizeLayout = 174;

// The texts of the dialogs' checks.
namespace solver_dialog_text {
inline const std::string tolerance = "Tolerance must be greater than zero";
inline const std::string tolerance_bvp = "Tolerance must be greater than zero.";
inline const std::string before_start = "X must be greater than or equal to STARTTIME.";
inline const std::string no_variables = "(no variables)";
inline const std::string no_datasets = "(no datasets)";
}  // namespace solver_dialog_text

// The parameters offered to vary: the visible parameters that are not system symbols.
std::vector<const ParmInfo*> offered_parms(const TolvaneDoc& doc);
// The variables offered for fits and conditions: the displayed scalar variables, in symbol order.
std::vector<int> offered_vars(const TolvaneDoc& doc);

// The parameters to vary: the available ones on the left, the chosen ones on the right, and the
// range and guesses of the chosen one being edited below. After Add and Remove it broadcasts its
// own pane id, so that the dialog checks its OK button again.
class OptParmView : public ui::View, public ui::Listener, public ui::Broadcaster {
public:
    enum : ui::PaneIDT {
        available_list = 101,
        add_button = 102,
        remove_button = 103,
        chosen_list = 104,
        edit_group = 105,
        min_field = 106,
        guess1_field = 107,
        guess2_field = 108,
        max_field = 109
    };

    class AItem : public ItemListBox::Item {
    public:
        explicit AItem(const ParmInfo* p) : parm(p) {}
        std::string operator()() const override { return parm->name(true); }
        const ParmInfo* parm;
    };
    class PItem : public ItemListBox::Item {
    public:
        PItem(const OptParm& o, const ParmInfo* p, int avail) : opt(o), parm(p), avail(avail) {}
        std::string operator()() const override { return parm->name(true); }
        OptParm opt;
        const ParmInfo* parm;
        int avail;  // row in the available list
    };

    // The panes are made here; the edit fields take their keys under `fields`.
    OptParmView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
                ui::Commander* fields);

    void setParms(const std::vector<OptParm>& parms);
    // Appends the chosen records in list order.
    void getParms(std::vector<OptParm>& out) const;
    int countParms() const { return chosen_->count_items(); }
    // Commits the parameter being edited; false (with the error reported on its field and the
    // parameter selected again) when a field is not a finite number or the values break the
    // record's rules.
    bool validate();

    ItemListBox& available() const { return *avail_; }
    ItemListBox& chosen() const { return *chosen_; }
    // The chosen parameter being edited, or null.
    const PItem* edited() const { return edit_; }

    void ListenToMessage(ui::MessageT message, void* param) override;
    static constexpr int width = 488;
    static constexpr int height = 262;

protected:
    void FinishCreateSelf() override;

private:
    void add_selected();
    void remove_edited();
    void start_editing();

    TolvaneDoc& doc_;
    ItemListBox* avail_;
    ItemListBox* chosen_;
    ui::PushButton* add_;
    ui::PushButton* remove_;
    ui::GroupBox* group_;
    ui::EditField* min_;
    ui::EditField* guess1_;
    ui::EditField* guess2_;
    ui::EditField* max_;
    PItem* edit_ = nullptr;
};

class CurveFit : public DialogBox {
public:
    enum : ui::PaneIDT {
        parms_view = 1,
        variable_popup = 2,
        dataset_popup = 3,
        import_button = 4,
        multiple_box = 5,
        add_fit_button = 6,
        remove_fit_button = 7,
        fit_list = 8,
        weight_label = 9,
        weight_field = 10,
        tolerance_field = 11,
        ok_button = 13
    };

    // One fit pair.
    class FItem : public ItemListBox::Item {
    public:
        FItem(const TolvaneDoc& doc, const CurveFitInfo::FitSpec& s) : doc_(doc), spec(s) {}
        std::string operator()() const override;
        const TolvaneDoc& doc_;
        CurveFitInfo::FitSpec spec;
    };

    CurveFit(ui::Commander* owner, const gfx::Rect& bounds);

    // The variable pop-up's symbol, or -1; selects a symbol's item.
    int get_fitvar() const;
    void set_fitvar(int sym);
    // The dataset pop-up's dataset id, or -1; selects a dataset's item.
    int get_fitds() const;
    void set_fitds(int id);
    // Lists the one-dimensional datasets in id order, or the disabled "(no datasets)".
    void build_fitds();
    void enable_ok();

    bool HandleMessage(int32_t message, void* param) override;

    OptParmView* parms() const { return view_; }
    ItemListBox* fits() const { return fits_; }

protected:
    void FinishCreateSelf() override;

private:
    void fit_selection();
    void remove_fit();
    bool commit();

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    OptParmView* view_ = nullptr;
    ItemListBox* fits_ = nullptr;
    ui::PopupMenu* variables_ = nullptr;
    ui::PopupMenu* datasets_menu_ = nullptr;
    ui::CheckBox* multiple_ = nullptr;
    ui::PushButton* add_fit_ = nullptr;
    ui::PushButton* remove_fit_ = nullptr;
    ui::StaticText* weight_label_ = nullptr;
    ui::EditField* weight_ = nullptr;
    ui::EditField* tolerance_ = nullptr;
    ui::PushButton* ok_ = nullptr;
    std::vector<int> vars_;      // the variable pop-up's symbols, item k + 1
    std::vector<int> datasets_;  // the dataset pop-up's ids, item k + 1
};

class BoundaryValue : public DialogBox {
public:
    enum : ui::PaneIDT {
        variable_popup = 1,
        target_field = 2,
        time_field = 3,
        add_cond_button = 4,
        remove_cond_button = 5,
        cond_list = 6,
        available_list = 7,
        add_parm_button = 8,
        remove_parm_button = 9,
        unknown_list = 10,
        edit_group = 11,
        min_field = 12,
        max_field = 13,
        tolerance_field = 14,
        ok_button = 16
    };

    class BCItem : public ItemListBox::Item {
    public:
        BCItem(const TolvaneDoc& doc, const BVPInfo::Cond& c) : doc_(doc), cond(c) {}
        std::string operator()() const override;
        const TolvaneDoc& doc_;
        BVPInfo::Cond cond;
    };
    using AItem = OptParmView::AItem;
    using UItem = OptParmView::PItem;

    BoundaryValue(ui::Commander* owner, const gfx::Rect& bounds);

    // Commits the unknown being edited; false with the error reported.
    bool validate();
    void enable_ok();

    bool HandleMessage(int32_t message, void* param) override;

    ItemListBox* conditions() const { return conds_; }
    ItemListBox* available() const { return avail_; }
    ItemListBox* unknowns() const { return unknowns_; }

protected:
    void FinishCreateSelf() override;

private:
    void add_condition();
    void remove_condition();
    void add_parameter();
    void remove_parameter();
    void start_editing();
    bool commit();

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    ItemListBox* conds_ = nullptr;
    ItemListBox* avail_ = nullptr;
    ItemListBox* unknowns_ = nullptr;
    ui::PopupMenu* variables_ = nullptr;
    ui::EditField* target_ = nullptr;
    ui::EditField* time_ = nullptr;
    ui::EditField* min_ = nullptr;
    ui::EditField* max_ = nullptr;
    ui::EditField* tolerance_ = nullptr;
    ui::PushButton* add_cond_ = nullptr;
    ui::PushButton* remove_cond_ = nullptr;
    ui::PushButton* add_parm_ = nullptr;
    ui::PushButton* remove_parm_ = nullptr;
    ui::GroupBox* edit_group_ = nullptr;
    ui::PushButton* ok_ = nullptr;
    UItem* edit_ = nullptr;
    std::vector<int> vars_;
    double starttime_ = 0;
};

class Optimize : public DialogBox {
public:
    enum : ui::PaneIDT { parms_view = 1, objective_field = 2, tolerance_field = 3, ok_button = 5 };

    Optimize(ui::Commander* owner, const gfx::Rect& bounds);
    void enable_ok();
    bool HandleMessage(int32_t message, void* param) override;
    OptParmView* parms() const { return view_; }

protected:
    void FinishCreateSelf() override;

private:
    bool commit();

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    OptParmView* view_ = nullptr;
    ui::EditField* objective_ = nullptr;
    ui::EditField* tolerance_ = nullptr;
    ui::PushButton* ok_ = nullptr;
};

// Registers the three dialogs' layouts.
void register_solver_layouts();

}  // namespace tolvane
