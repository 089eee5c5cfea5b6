// The base of the program's dialogs: built from a layout, closed by a control message that
// HandleMessage accepts, run modally or not.
#pragma once

#include <functional>
#include <string>

#include "platform/gfx/region.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/window.h"

namespace tolvane {

namespace msg {
constexpr ui::MessageT OK = 900;
constexpr ui::MessageT Cancel = 901;
constexpr ui::MessageT ThirdButton = 2002;
}  // namespace msg

// Enables or disables a pane of a dialog; nothing for none.
inline void set_enabled(ui::Pane* pane, bool on) {
    if (pane == nullptr) return;
    if (on)
        pane->Enable();
    else
        pane->Disable();
}

class DialogBox;

// The dialog's OK button (pane `ok_id`, titled `ok_title`, sending msg::OK) at `ok_frame`, and
// Cancel of the same size 10 pixels to its left; Return presses OK and Escape Cancel. Returns OK.
ui::PushButton* add_ok_cancel(DialogBox& dialog, const ui::Rect& ok_frame,
                              const char* ok_title = "OK", ui::PaneIDT ok_id = msg::OK);

class DialogBox : public ui::WindowPane, public ui::Listener {
public:
    DialogBox(ui::Commander* owner, const ui::Rect& contentBounds, uint32_t attributes);
    ~DialogBox() override;

    // The dialog of a layout under `owner`; with a null owner, the first document commander met
    // from the keyboard target up, else the application. Null when the layout makes no DialogBox.
    static DialogBox* Create(int16_t layout, ui::Commander* owner);
    // Create and run modally; returns the message that closed the dialog.
    static int32_t DoModal(int16_t layout, ui::Commander* owner);
    // Create under `owner` (null: the default owner), put the text into pane 1 and run modally.
    static int32_t DoModal(int16_t layout, const std::string& text, ui::Commander* owner = nullptr);
    // Runs this dialog modally; the dialog is gone when it returns.
    int32_t DoModal();

    // Says whether a message closes the dialog (default: every message does).
    virtual bool HandleMessage(int32_t message, void* param);
    void ListenToMessage(ui::MessageT message, void* param) override;

    bool HandleKeyPress(const ui::KeyPress& key) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    // The close box answers the dialog as Escape does: it clicks the cancel button, or, in a
    // dialog without one, the default button when it is the dialog's only button (an alert's OK).
    // A dialog with neither has no close box (unless it was made with one, which closes it).
    bool HasCloseBox() const override;
    void AttemptClose() override;
    void DoClose() override;
    void DrawSelf(gfx::Port& port) override;

    // How the default owner is found: a function that returns the document commander on the chain
    // from a commander up, or null. The document class installs it.
    static void SetDocumentFinder(std::function<ui::Commander*(ui::Commander*)> finder);

protected:
    void FinishCreateSelf() override;

private:
    // The button the close box clicks; null for none.
    ui::Control* close_button() const;

    gfx::Region listRegion_;
    int32_t* modalResult_ = nullptr;
    bool* modalDone_ = nullptr;
};

}  // namespace tolvane
