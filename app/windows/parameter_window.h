// The parameters window of a model document: the compiled model's visible parameters with their
// values (a "*" marks a value that differs from the equations'), a field to type a new value (an
// expression such as 2*pi), Reset to the equations' value, the integration-method popup and a Run
// button; the list can be copied and saved as text.
//
// The window holds no pointer into the document's parameter list: rows are visible indexes and
// changes arrive as symbol indexes, so a compile that rebuilds the list leaves nothing dangling.
#pragma once

#include <set>
#include <string>

#include "app/dialogs/list_box.h"
#include "app/documents/document_windows.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TolvaneDoc;
struct ParmInfo;

// Pane ids of the window.
namespace parm_pane {
constexpr ui::PaneIDT method = 1;
constexpr ui::PaneIDT reset = 2;
constexpr ui::PaneIDT value = 3;
constexpr ui::PaneIDT list = 4;
constexpr ui::PaneIDT run = 5;
}  // namespace parm_pane

// The list text: per visible parameter its name (with "INIT " for a state variable's initial
// value), a tab, the value as fmtdec gives it with 6 digits, and a carriage return.
std::string parameter_list_text(const TolvaneDoc& doc);

class ParameterList : public ListBox {
public:
    ParameterList(ui::View* super, TolvaneDoc& doc, const ui::Rect& frame);
    // One row per visible parameter; the widest name is measured again.
    void refresh();
    // Redraws the row of a parameter (symbol index).
    void redraw(int symbolIndex);
    // The selected parameter, or null.
    const ParmInfo* get_parm() const;
    // Selects the row of a parameter (symbol index); none when it is not visible.
    void select_parm(int symbolIndex);
    // The name of the parameter selected last (kept while the rows are rebuilt), "" for none.
    const std::string& selected_name() const { return selected_; }
    // Where a row's value and "*" go (pixels from the cell's left).
    int value_left() const { return 2 + widest_ + gap_; }
    int mark_left() const { return 2 + widest_ + gap_ / 2; }

protected:
    void DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) override;
    void SelectionChanged() override;
    // A click on the row already selected chooses it again: the list broadcasts as for a new
    // selection, so that the window shows its value afresh, ready to be typed over.
    void ClickCell(int32_t row, const ui::MouseDown& m) override;

private:
    TolvaneDoc& doc_;
    gfx::TextState text_;
    std::string selected_;
    int widest_ = 0;
    int gap_ = 0;
};

// A field whose Copy takes the selected text, or, with nothing selected, goes to the window (which
// copies the whole list). The up and down arrows go to the window, which moves the selection.
class ParameterField : public ui::EditField {
public:
    using ui::EditField::EditField;
    bool HandleKeyPress(const ui::KeyPress& key) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
};

class ParameterWindow : public ParameterWindowBase, public ui::Listener {
public:
    explicit ParameterWindow(TolvaneDoc& doc);

    const std::string* ContentName() const override;
    // Method items enabled for the model, the model's method chosen, the list rebuilt (the
    // selected parameter stays selected while it is visible). Safe without a compiled model.
    void refresh() override;
    // Shows a parameter's value in the field (null empties and disables it); Reset is enabled
    // when the parameter's value differs from the equations'. The field is left alone while a
    // typed value is being applied.
    void edit_parm(const ParmInfo* p);
    // Redraws the rows of the changed parameters (symbol indexes) and the field's value.
    void update_parms(const std::set<int>& changed) override;

    void ListenToMessage(ui::MessageT message, void* param) override;
    // The up and down arrows select the parameter above or below.
    bool HandleKeyPress(const ui::KeyPress& key) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void AttemptClose() override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;

    ParameterList& list() { return *list_; }
    ui::EditField& field() { return *field_; }
    ui::PopupMenu& methods() { return *popup_; }
    ui::PushButton& reset_button() { return *reset_; }

protected:
    void FinishCreateSelf() override;

private:
    void layout();
    void reset_selected();
    void apply_field();

    TolvaneDoc& doc_;
    ui::PopupMenu* popup_;
    ui::PushButton* reset_;
    ParameterField* field_;
    ParameterList* list_;
    ui::PushButton* run_;
    bool editing_ = false;  // a typed value is being applied
    bool filling_ = false;  // the field's text is being set by the window
};

}  // namespace tolvane
