// Sliders over model parameters: the definition dialog that edits a document's slider list, and
// the sliders window that shows one panel per slider. Letting go of a moved slider sets its
// parameter and runs the model (not while the Alt key is held).
//
// The panels name their slider by its index in the document's list and their parameter by symbol
// index: the list and the parameters are rebuilt by every compile, and the window is rebuilt with
// them. The run that a release asks for happens at the next idle time, once the slider's own event
// handling has returned: the run recompiles, and the recompile rebuilds the panels.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/list_box.h"
#include "storage/settings_records.h"
#include "app/documents/document_windows.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TolvaneDoc;
struct ParmInfo;

constexpr int16_t kDefineSlidersLayout = 142;
constexpr int16_t kSlidersWindowLayout = 143;

// The definition dialog.
class DefineSliders : public DialogBox {
public:
    enum : ui::PaneIDT {
        parm_list = 1,
        add_button = 2,
        remove_button = 3,
        slider_list = 4,
        settings_group = 5,
        linear_button = 6,
        log_button = 7,
        min_field = 8,
        max_field = 9,
        inc_label = 10,
        inc_field = 11
    };

    // A parameter of the list: its name with "INIT " for a state variable's initial value.
    class PItem : public ItemListBox::Item {
    public:
        explicit PItem(std::string name, int sym) : name_(std::move(name)), sym(sym) {}
        std::string operator()() const override { return name_; }
        std::string name_;
        int sym;
    };
    // A slider of the list and the row of its parameter in the parameter list (-1 when not listed).
    class SItem : public ItemListBox::Item {
    public:
        SItem(std::string name, const SliderInfo& s, int row)
            : name_(std::move(name)), info(s), row(row) {}
        std::string operator()() const override { return name_; }
        std::string name_;
        SliderInfo info;
        int row;
    };

    DefineSliders(ui::Commander* owner, const gfx::Rect& bounds);

    // Opens the dialog on doc's sliders, with slider `select` chosen (-1: none); true when the
    // user confirmed (the document then has the new list).
    static bool Run(TolvaneDoc& doc, int select);

    // Chooses slider index in the slider list, as a click on it would.
    void select(int index);
    int editing() const { return edit_; }
    ItemListBox& parameters() const { return *plist_; }
    ItemListBox& sliders() const { return *slist_; }

    bool HandleMessage(int32_t message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void set_fields();
    // Stores the fields in the slider being edited; false (with the message shown and the slider
    // chosen again) when they do not make a slider.
    bool validate();
    void add_selected();
    void remove_edited();
    SItem* item(int index) const;
    double current_value(int sym) const;

    TolvaneDoc* doc_ = nullptr;
    // The panes, set once the dialog is built.
    ItemListBox* plist_ = nullptr;
    ItemListBox* slist_ = nullptr;
    ui::PushButton* add_ = nullptr;
    ui::PushButton* remove_ = nullptr;
    ui::GroupBox* settings_ = nullptr;
    ui::RadioButton* linear_ = nullptr;
    ui::RadioButton* log_ = nullptr;
    ui::EditField* min_ = nullptr;
    ui::EditField* max_ = nullptr;
    ui::EditField* inc_ = nullptr;
    ui::StaticText* inc_label_ = nullptr;
    int edit_ = -1;
    bool selecting_ = false;  // the slider list's selection is being put back by validate
};

class SliderBar;

// One slider of the sliders window.
class SliderPanel : public ui::View, public ui::Listener {
public:
    enum : ui::PaneIDT {
        slider_pane = 1,
        name_pane = 2,
        value_pane = 3,
        arrows_pane = 4,
        zoom_box = 5
    };
    // The slider's release.
    static constexpr ui::MessageT kReleased = 6;

    SliderPanel(SliderBar& bar, TolvaneDoc& doc, const gfx::Rect& frame);

    // Takes slider index of the document's list.
    void init(int index);
    // The slider's position and the value caption from the parameter's current value.
    void update();
    // Enabled while the slider's parameter is shown in the compiled model.
    void enable();
    // The width that shows the whole name caption.
    int pref_width() const;

    int index() const { return index_; }
    int parm() const { return work_.get_parm(); }
    const SliderInfo& working() const { return work_; }
    ui::Slider& slider() const { return *slider_; }
    std::string value_text() const;
    std::string name_text() const;

    void ListenToMessage(ui::MessageT message, void* param) override;
    void ClickSelf(const ui::MouseDown& m) override;
    void DrawSelf(gfx::Port& port) override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;

private:
    // The user let go: the value of the slider's position, unless the parameter has it already,
    // goes to the parameter, and the model runs unless with_option.
    void released(bool with_option);
    const ParmInfo* parameter() const;

    SliderBar& bar_;
    TolvaneDoc& doc_;
    int index_ = -1;
    SliderInfo work_;
    ui::Slider* slider_;
    ui::Pane* name_;
    ui::Pane* value_;
    ui::LittleArrows* arrows_;
    ui::CheckBox* zoom_;
    bool moved_ = false;
};

// The sliders window of a document.
class SliderBar : public SliderBarBase, public ui::IdleTask {
public:
    explicit SliderBar(TolvaneDoc& doc);
    ~SliderBar() override;

    const std::string* ContentName() const override;
    // The panels again, from the document's list; the window takes their size at its place.
    void rebuild() override;
    // Shows the new values of the changed parameters (symbol indexes).
    void update_parms(const std::set<int>& changed) override;
    // Each panel enabled while its parameter is shown.
    void enable() override;
    // Places the window with its top-left corner at r's (the current one when r is empty), at the
    // size its panels need.
    void place(const ui::Rect& r) override;

    const std::vector<SliderPanel*>& panels() const { return panels_; }
    // A panel asks for its parameter to take value and, with run, for a run; carried out at the
    // next idle time.
    void request(int parm, double value, bool run);
    // A double-click asks for the definition dialog on slider index (-1: none chosen), opened at
    // the next idle time.
    void request_define(int index);
    bool has_request() const { return pending_.has_value() || define_.has_value(); }

    void SpendTime() override;
    void ClickSelf(const ui::MouseDown& m) override;
    void DrawSelf(gfx::Port& port) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void AttemptClose() override;

protected:
    void FinishCreateSelf() override;
    void FrameKnown(const ui::Rect* asked) override;

private:
    struct Request {
        int parm;
        double value;
        bool run;
    };
    void build();

    TolvaneDoc& doc_;
    std::vector<SliderPanel*> panels_;
    ui::Point size_{0, 0};  // content size from build
    std::optional<Request> pending_;
    std::optional<int> define_;
};

// Registers the dialog's and the window's layouts (done when they are first needed).
void register_slider_layouts();

}  // namespace tolvane
