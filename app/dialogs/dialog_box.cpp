/*
 * Implements DialogBox, a window that finds a default owner when none is given, is built from a
 * layout, listens to its push buttons and closes on any message HandleMessage accepts, keeping
 * that message as the modal result. DoModal points modalResult_ and modalDone_ at its own locals,
 * runs the modal loop until the done flag is set, then flushes pending deletions. DoClose and the
 * destructor both set that flag, so the loop ends however the dialog goes. Keys, the close box and
 * menu commands are sent to the default and cancel buttons, or disabled while the dialog is in
 * front. DrawSelf erases the dialog except over the list boxes that FinishCreateSelf collected.
 */
#include "app/dialogs/dialog_box.h"

#include "app/dialogs/list_box.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tolvane {
namespace {

// One finder shared by every dialog, held in a function-local static so it exists before any
// SetDocumentFinder call; it is empty until one is installed.
std::function<ui::Commander*(ui::Commander*)>& document_finder() {
    static std::function<ui::Commander*(ui::Commander*)> f;
    return f;
}

// The push buttons of a view and of the views inside it.
void collect_buttons(const ui::View& v, std::vector<ui::PushButton*>& out) {
    // Recurses into every nested view, so buttons inside groups are counted too; close_button
    // depends on that total count.
    for (ui::Pane* p : v.GetSubPanes()) {
        if (auto* b = dynamic_cast<ui::PushButton*>(p)) out.push_back(b);
        if (auto* sub = dynamic_cast<const ui::View*>(p)) collect_buttons(*sub, out);
    }
}

// Adds the window frame of every ListBox at any depth into r, so DrawSelf can leave those areas
// unerased.
void collect_list_boxes(ui::View* v, gfx::Region& r) {
    for (ui::Pane* p : v->GetSubPanes()) {
        if (dynamic_cast<ListBox*>(p) != nullptr) r.unite(p->GetFrameInWindow());
        if (auto* sub = dynamic_cast<ui::View*>(p)) collect_list_boxes(sub, r);
    }
}

}  // namespace

DialogBox::DialogBox(ui::Commander* owner, const ui::Rect& contentBounds, uint32_t attributes)
    : ui::WindowPane(owner, contentBounds, attributes | ui::wattr::Dialog) {}

// Ends a modal run if the dialog is destroyed without passing through DoClose, because DoModal's
// loop waits on the flag this points to.
DialogBox::~DialogBox() {
    if (modalDone_ != nullptr) *modalDone_ = true;
}

void DialogBox::SetDocumentFinder(std::function<ui::Commander*(ui::Commander*)> finder) {
    document_finder() = std::move(finder);
}

DialogBox* DialogBox::Create(int16_t layout, ui::Commander* owner) {
    // With no owner, the installed finder is asked for the document above the current target. If
    // there is no finder, no target, or the finder returns null, the top commander is used
    // instead.
    if (owner == nullptr) {
        ui::Commander* from = ui::Commander::GetTarget();
        if (document_finder() && from != nullptr) owner = document_finder()(from);
        if (owner == nullptr) owner = ui::Commander::GetTopCommander();
    }
    ui::WindowPane* w = ui::MakeWindowFromLayout(layout, owner);
    if (w == nullptr) return nullptr;
    auto* d = dynamic_cast<DialogBox*>(w);
    // A layout that makes some other kind of window is closed again so it is not left open; the
    // caller sees null, as for an unknown layout.
    if (d == nullptr) {
        // Not a dialog: it is not wanted here.
        w->DoClose();
        return nullptr;
    }
    return d;
}

int32_t DialogBox::DoModal(int16_t layout, ui::Commander* owner) {
    DialogBox* d = Create(layout, owner);
    // 0 is returned when no dialog could be made, since no message was received.
    return d != nullptr ? d->DoModal() : 0;
}

int32_t DialogBox::DoModal(int16_t layout, const std::string& text, ui::Commander* owner) {
    DialogBox* d = Create(layout, owner);
    if (d == nullptr) return 0;
    // Only pane 1 takes the text; a layout without pane 1 runs with no message shown.
    if (ui::Pane* p = d->FindPaneByID(1)) p->SetDescriptor(text);
    return d->DoModal();
}

int32_t DialogBox::DoModal() {
    int32_t result = 0;
    bool done = false;
    // These pointers aim at this frame's locals and are valid only during RunModal; DoClose clears
    // them before the dialog is gone.
    modalResult_ = &result;
    modalDone_ = &done;
    ui::RunModal(*this, [&] { return done; });
    // The dialog deletes itself on close; make sure it is gone before returning. Windows closed
    // meanwhile go too, except one whose event started this run (its menu is still on the stack):
    // that one goes once its event is over.
    if (ui::Application* app = ui::Application::Get()) app->FlushDeletions();
    return result;
}

// Every message closes the dialog; a subclass returns false to keep it open, for example for a
// checkbox's message.
bool DialogBox::HandleMessage(int32_t, void*) { return true; }

void DialogBox::ListenToMessage(ui::MessageT message, void* param) {
    // A message the subclass declines leaves the dialog open and the result unchanged.
    if (!HandleMessage(message, param)) return;
    // The message becomes DoModal's return value, for example 901 when Cancel is clicked.
    if (modalResult_ != nullptr) *modalResult_ = message;
    DoClose();
}

ui::Control* DialogBox::close_button() const {
    std::vector<ui::PushButton*> buttons;
    collect_buttons(*this, buttons);
    auto with_id = [&](ui::PaneIDT id) -> ui::PushButton* {
        if (id == 0) return nullptr;
        for (ui::PushButton* b : buttons)
            if (b->GetPaneID() == id) return b;
        return nullptr;
    };
    // The cancel button comes first. Otherwise the default button is used only when it is the
    // dialog's sole push button, so a lone OK can close the dialog but a dialog with several
    // buttons and no cancel cannot.
    if (ui::PushButton* cancel = with_id(GetCancelButtonID())) return cancel;
    if (buttons.size() == 1) return with_id(GetDefaultButtonID());
    return nullptr;
}

bool DialogBox::HasCloseBox() const {
    return close_button() != nullptr || ui::WindowPane::HasCloseBox();
}

void DialogBox::AttemptClose() {
    // The simulated click sends the button's message, so the close box gives the same result as
    // that button. Without such a button, a close box the window was made with closes it directly.
    if (ui::Control* b = close_button())
        b->SimulateHotSpotClick(10);
    else if (ui::WindowPane::HasCloseBox())
        ui::WindowPane::AttemptClose();
}

void DialogBox::DoClose() {
    // Setting the flag and then clearing both pointers keeps the destructor that follows from
    // touching DoModal's locals.
    if (modalDone_ != nullptr) *modalDone_ = true;
    modalDone_ = nullptr;
    modalResult_ = nullptr;
    ui::WindowPane::DoClose();
}

bool DialogBox::HandleKeyPress(const ui::KeyPress& key) {
    auto click = [&](ui::PaneIDT id) {
        // An id of 0 means no such button is set, so nothing is clicked.
        if (auto* b = dynamic_cast<ui::Control*>(FindPaneByID(id)); b != nullptr && id != 0)
            b->SimulateHotSpotClick(10);
    };
    if (key.keyCode == ui::key::Return || key.keyCode == ui::key::Enter) {
        click(GetDefaultButtonID());
    } else if (key.keyCode == ui::key::Escape ||
               ((key.modifiers & ui::mod::Command) &&
                (key.keyCode == ui::key::Period || key.keyCode == ui::key::KeypadPeriod))) {
        click(GetCancelButtonID());
    } else if (key.keyCode == ui::key::Tab) {
        // Only Tab goes on to the window, to move between fields; every other key is swallowed.
        ui::WindowPane::HandleKeyPress(key);
    }
    // Every key that reaches a dialog counts as handled.
    return true;
}

void DialogBox::FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) {
    // While a dialog is in front only About and the items of the application menu (128) are
    // available.
    constexpr int16_t kApplicationMenu = 128;
    // About, the application menu's title and that menu's synthetic items go on to the window's
    // own handling; every other command is disabled.
    const bool available =
        command == ui::cmd::About || command == ui::cmd::MenuTitleBase + kApplicationMenu ||
        (ui::IsSyntheticCommand(command) && ui::SyntheticMenu(command) == kApplicationMenu);
    if (available) {
        ui::WindowPane::FindCommandStatus(command, status);
        return;
    }
    status.enabled = false;
}

void DialogBox::FinishCreateSelf() {
    // Only push buttons that sit directly in the dialog get it as their listener; buttons nested
    // in views are not hooked here.
    for (ui::Pane* p : GetSubPanes())
        if (auto* b = dynamic_cast<ui::PushButton*>(p)) b->AddListener(this);
    // The region is reset before collecting so it holds only the current list boxes.
    listRegion_ = gfx::Region();
    collect_list_boxes(this, listRegion_);
}

void DialogBox::DrawSelf(gfx::Port& port) {
    // Clipping out the list boxes keeps the erase from wiping their contents.
    gfx::Region clip(GetLocalFrame());
    clip.subtract(listRegion_);
    port.SetClip(clip);
    port.EraseRect(GetLocalFrame());
}

ui::PushButton* add_ok_cancel(DialogBox& dialog, const ui::Rect& ok_frame, const char* ok_title,
                              ui::PaneIDT ok_id) {
    auto* ok = new ui::PushButton(&dialog, ok_id, ok_frame, ok_title, msg::OK);
    const int32_t w = ok_frame.width();
    // Cancel takes OK's size and stands w + 10 pixels to its left: an OK at left 300 and 80 wide
    // puts Cancel at left 210. Its pane id is msg::Cancel.
    new ui::PushButton(
        &dialog, msg::Cancel,
        ui::Rect::FromSize(ok_frame.left - w - 10, ok_frame.top, w, ok_frame.height()), "Cancel",
        msg::Cancel);
    dialog.SetDefaultButton(ok_id);
    dialog.SetCancelButton(msg::Cancel);
    return ok;
}

}  // namespace tolvane
