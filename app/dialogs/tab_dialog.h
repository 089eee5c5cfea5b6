// A dialog with tabs whose panels are made when first shown, checked before the user leaves them
// and committed together on OK.
#pragma once

#include <string>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TabDialogPanel : public ui::View, public ui::Commander {
public:
    TabDialogPanel(ui::View* super, ui::Commander* dialog, ui::PaneIDT id, const ui::Rect& frame)
        : ui::View(super, id, frame), ui::Commander(dialog) {}
    // False keeps the user on this panel (the panel has told why).
    virtual bool validate() { return true; }
    // Writes the panel's settings; called on OK for every panel that was made.
    virtual void commit() = 0;
};

class TabDialog : public DialogBox {
public:
    struct Panel {
        int16_t layout;  // 0: a tab shown disabled, without a panel
        std::string title;
        TabDialogPanel* view = nullptr;
    };

    // `tabsID` is the pane id of the dialog's tab control.
    TabDialog(ui::Commander* owner, const ui::Rect& contentBounds, uint32_t attributes,
              ui::PaneIDT tabsID);

    void add_panel(int16_t layout, const std::string& title);
    bool HandleMessage(int32_t message, void* param) override;
    // Called after every made panel committed on OK.
    virtual void done() {}

    int current_index() const { return current_; }
    TabDialogPanel* shown_panel() const { return shown_; }
    const std::vector<Panel>& panels() const { return panels_; }
    ui::TabsControl* tabs() const { return tabs_; }

protected:
    void FinishCreateSelf() override;
    void ActivateSelf() override;
    // The dialog, with a frame around the panels' area below the tabs.
    void DrawSelf(gfx::Port& port) override;
    void show_panel();
    // A derived class may preset the panel to open on before the layout finishes.
    int current_ = 0;

private:
    ui::PaneIDT tabsID_;
    ui::TabsControl* tabs_ = nullptr;
    TabDialogPanel* shown_ = nullptr;
    std::vector<Panel> panels_;
};

}  // namespace tolvane
