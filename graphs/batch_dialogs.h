// The dialogs of the tools that run a model several times: the series editor (a parameter, the
// number of runs and the first and last values, with the list of the values), the batch dialog,
// the parameter-plot dialog, the sensitivity dialog and the step-size check's report.
#pragma once

#include <string>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/list_box.h"
#include "results/parameters.h"
#include "platform/ui/controls.h"
#include "results/runinfo.h"

namespace tolvane {

class ChooseYView;
class OutputWindow;
class TolvaneDoc;

constexpr int16_t kMultipleRunsLayout = 139;
constexpr int16_t kParameterPlotLayout = 140;
constexpr int16_t kSensitivityLayout = 163;
constexpr int16_t kCheckDTReportLayout = 167;

// The texts of the series editor's checks.
namespace series_text {
inline const std::string bad_runs = "Number of runs must be between 2 and 1000";
inline const std::string same_values = "Initial and final values must be different";
inline const std::string bad_geometric =
    "For geometric series, initial and final values must be nonzero and the same sign";
}  // namespace series_text

// The values of a series, one row each (one row of "???" for a series of fewer than 2 runs; no
// rows without a parameter).
class MRunValueList : public ListBox {
public:
    MRunValueList(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame);
    void set_mrparm(const MRunParm& s);
    const MRunParm& get_mrparm() const { return s_; }
    // The text of row r (from 1).
    std::string row_text(int32_t row) const;

protected:
    void DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) override;

private:
    MRunParm s_;
};

// The series editor. It broadcasts its pane id when the user chooses another parameter.
class SeriesView : public ui::View, public ui::Listener, public ui::Broadcaster {
public:
    enum : ui::PaneIDT {
        parm_popup = 101,
        runs_field = 102,
        values_group = 103,
        initial_field = 104,
        final_field = 105,
        linear_button = 106,
        geometric_button = 107,
        value_list = 108
    };

    // With offer_none the pop-up starts with "(None)", a series without parameter. The fields take
    // typing under `fields` (the dialog).
    SeriesView(ui::View* super, ui::PaneIDT id, const gfx::Rect& frame, TolvaneDoc& doc,
               ui::Commander* fields, bool offer_none);

    // Shows p's series (null: "(None)", or the first parameter when "(None)" is not offered).
    void select(const ParmInfo* p);
    // The chosen parameter; null for "(None)".
    const ParmInfo* get_parm() const;
    // The series the fields describe; false when they do not make one (shown to the user when
    // report is true, on the field at fault).
    bool validate(MRunParm& out, bool report);
    // The fields from the document's series of the chosen parameter (or the defaults: 3 runs from
    // the parameter's value to itself).
    void set_fields();
    // The value list from the fields.
    void update_values();

    ui::PopupMenu& popup() const { return *popup_; }
    MRunValueList& values() const { return *list_; }

    void ListenToMessage(ui::MessageT message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    int first_parm_item() const { return none_ ? 3 : 1; }

    TolvaneDoc& doc_;
    bool none_;
    ui::PopupMenu* popup_;
    ui::EditField* runs_;
    ui::GroupBox* group_;
    ui::EditField* initial_;
    ui::EditField* final_;
    ui::RadioButton* linear_;
    ui::RadioButton* geometric_;
    MRunValueList* list_;
};

// The batch dialog: the series and the mode (separate runs, mean, mean and standard deviation).
class MultipleRuns : public DialogBox {
public:
    enum : ui::PaneIDT {
        series_pane = 1,
        separate_button = 2,
        mean_button = 3,
        mean_sd_button = 4,
        ok_button = 6
    };

    MultipleRuns(ui::Commander* owner, const gfx::Rect& bounds);
    SeriesView& series() const { return *view_; }
    int mode() const { return mode_; }

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void enable();

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    SeriesView* view_ = nullptr;
    ui::RadioButton* modes_[3] = {};  // separate, mean, mean and standard deviation
    ui::PushButton* ok_ = nullptr;
    int mode_ = -1;
};

// The parameter-plot dialog: the series, the variables with their statistics, and whether a new
// graph window shows the plot.
class ParameterPlot : public DialogBox {
public:
    enum : ui::PaneIDT { series_pane = 1, chooser_pane = 2, new_window_box = 3, run_button = 6 };

    ParameterPlot(ui::Commander* owner, const gfx::Rect& bounds);

    // Opens the dialog under `from` (a graph window, whose parameter and variables it shows, or the
    // document). The parameter to plot when the user chose Run; null for OK (everything set up,
    // nothing run) and Cancel.
    static const ParmInfo* DoModal(ui::Commander* from);

    SeriesView& series() const { return *view_; }
    ChooseYView& chooser() const { return *chooser_; }
    OutputWindow* target() const { return target_; }

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void enable_run();
    OutputWindow* first_window_of(const ParmInfo* p) const;

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    SeriesView* view_ = nullptr;
    ChooseYView* chooser_ = nullptr;
    ui::CheckBox* new_window_ = nullptr;
    ui::PushButton* run_ = nullptr;
    ui::PushButton* ok_ = nullptr;
    OutputWindow* target_ = nullptr;
    const ParmInfo** result_ = nullptr;
};

// The sensitivity dialog: the parameters whose sensitivities are run, in order.
class SensitivityRuns : public DialogBox {
public:
    enum : ui::PaneIDT {
        available_list = 1,
        add_button = 2,
        remove_button = 3,
        chosen_list = 4,
        ok_button = 6
    };

    // A parameter of either list; in the chosen list with the row of its available item.
    class PItem : public ItemListBox::Item {
    public:
        PItem(std::string name, int sym, int avail)
            : name_(std::move(name)), sym(sym), avail(avail) {}
        std::string operator()() const override { return name_; }
        std::string name_;
        int sym;
        int avail;
    };

    SensitivityRuns(ui::Commander* owner, const gfx::Rect& bounds);
    ItemListBox& available() const { return *avail_; }
    ItemListBox& chosen() const { return *chosen_; }

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void add_selected();
    void remove_selected();

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    ItemListBox* avail_ = nullptr;
    ItemListBox* chosen_ = nullptr;
    ui::PushButton* add_ = nullptr;
    ui::PushButton* remove_ = nullptr;
    ui::PushButton* ok_ = nullptr;
};

// The step-size check's report: for a stored value chosen from the pop-up, the largest
// difference between the base run and the fine run and where it first occurs, the root mean square
// difference, and the same for the relative difference.
class CheckDTReport : public DialogBox {
public:
    enum : ui::PaneIDT { ok_button = 1, var_popup = 2, first_figure = 3 };  // figures 3 to 8

    CheckDTReport(ui::Commander* owner, const gfx::Rect& bounds);

    // Opens the report modally on the two runs; tolerance: titled for a variable-step method.
    static void Show(TolvaneDoc& doc, const RCPtr<RunInfo>& fine, const RCPtr<RunInfo>& base,
                     bool tolerance);

    void init(const RCPtr<RunInfo>& fine, const RCPtr<RunInfo>& base);
    // Fills the figures for the fine run's Result `result`.
    void build_report(int result);
    // The six figures as shown.
    std::vector<std::string> figures() const;
    ui::PopupMenu& popup() const { return *popup_; }

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    TolvaneDoc* doc_ = nullptr;
    RCPtr<RunInfo> fine_, base_;
    std::vector<int> results_;  // the fine run's Result of each pop-up item
    ui::PopupMenu* popup_ = nullptr;
    ui::StaticText* figures_[6] = {};
};

// Registers the layouts above; install_graph_windows() does, once.
void register_batch_layouts();

}  // namespace tolvane
