// Windows: top-level panes that are also commanders. The layer keeps its own front-to-back order;
// the front window is the active one and its latent sub-commander the target.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/pane.h"

class QDialog;
class QMargins;
class QObject;

namespace tolvane::ui {

// Window attributes.
namespace wattr {
constexpr uint32_t Regular = 1;  // a document window: has the menu bar, listed in the Window menu
constexpr uint32_t Modal = 2;    // blocks other windows while shown
constexpr uint32_t CloseBox = 4;
constexpr uint32_t Resizable = 8;
constexpr uint32_t Dialog = 16;  // a dialog's frame and background
// Never the keyboard target: selecting the window leaves the target where the window it replaced
// in front put it (that window's super-commander); its menus and key equivalents act on it.
constexpr uint32_t NoTarget = 32;
}  // namespace wattr

class WindowPane : public View, public Commander {
public:
    // `contentBounds` is the content rectangle in global coordinates. The window starts hidden.
    WindowPane(Commander* super, const Rect& contentBounds, uint32_t attributes);
    ~WindowPane() override;

    uint32_t GetAttributes() const { return attributes_; }
    bool HasAttribute(uint32_t a) const { return (attributes_ & a) != 0; }

    // The window's title.
    std::string GetDescriptor() const override;
    void SetDescriptor(std::string_view title) override;

    // Shows the window without bringing it to the front or taking the focus.
    void ShowWindow();
    void HideWindow();
    bool IsWindowVisible() const { return visible_; }
    // Brings the window to the front, shows it and makes it active.
    void Select();
    // Puts the visible window above the others on the screen without activating it: the keys stay
    // where they are. The request reaches the window system at once, also during long work.
    void Raise();
    // A floating window stays above the program's other windows while it is shown (a progress
    // dialog whose Stop button must stay in reach): whenever the program raises or activates
    // another window, the floating one is raised again in the same step, so that a window manager
    // takes the two requests in turn and no click can land on the other window in between. The
    // window of a modal run that is shown stays above it.
    void SetFloating(bool floating) { floating_ = floating; }
    bool IsWindowActive() const { return active_; }

    // Where the commands chosen from this window's own menu bar go: the target while it lies in this
    // window, else the commander that becomes the target when the window is selected.
    Commander* GetMenuTarget();

    // Asks to close (the close box, the Close command): the default closes with DoClose.
    virtual void AttemptClose();
    // Whether the window has a close box: its frame shows one (as it is shown: a window manager
    // reads it then) and the window manager's close request calls AttemptClose; without one the
    // request is ignored. By default a window made with the CloseBox attribute has one.
    virtual bool HasCloseBox() const { return HasAttribute(wattr::CloseBox); }
    // Hides the window, leaves the window list and deletes the window at the next event step.
    virtual void DoClose();
    bool IsClosing() const { return closing_; }

    // Content rectangle in global coordinates and structure rectangle (frame included: the menu bar
    // and the frame a window manager puts around the window). That frame is known only once the
    // window is on the screen; until then the frame the window manager said it would put around a
    // window of the same kind stands in, else the one last seen around such a window, else none.
    Rect GetContentBounds() const;
    Rect GetStructureBounds() const;
    // Places the content at these global bounds; its size stays when the window manager's frame turns
    // out other than expected.
    void SetContentBounds(const Rect& globalBounds);
    // Places the window so that its structure rectangle is `globalBounds`. A window not yet on the
    // screen is placed again once its frame is known, so that the structure keeps these bounds.
    void SetStructureBounds(const Rect& globalBounds);
    // Makes a window not yet shown belong to `owner` (a window manager keeps it above its owner) and
    // places it centred over the owner, on the desktop.
    void CenterOver(WindowPane& owner);
    // Makes the window belong to `owner` from now on, shown or not, and puts it above the owner
    // where it stands: a window manager keeps it above the owner, and without one the layer puts it
    // back above whenever it brings the owner forward. The tie ends when either window goes.
    void KeepAbove(WindowPane& owner);
    void SetMinSize(int32_t w, int32_t h) { minW_ = w, minH_ = h; }
    Point GetMinSize() const { return Point{minW_, minH_}; }

    // Default and cancel buttons (pane ids; 0 for none).
    void SetDefaultButton(PaneIDT id);
    void SetCancelButton(PaneIDT id);
    PaneIDT GetDefaultButtonID() const { return defaultButton_; }
    PaneIDT GetCancelButtonID() const { return cancelButton_; }

    // Windows front to back (visible ones; hidden windows are at the end).
    static std::vector<WindowPane*> GetWindowList();
    static WindowPane* GetFrontWindow();
    // Asks the toolkit, once the present event step is over, to activate the window then in front
    // (as after a toolkit's own dialog, which gives the keyboard back to nobody without a window
    // manager).
    static void PostActivation();
    // Every window that exists, in creation order.
    static std::vector<WindowPane*> AllWindows();

    // Keys: Tab moves the target to the next edit field of the window.
    bool HandleKeyPress(const KeyPress& key) override;
    bool ObeyCommand(CommandT command, void* param) override;
    void FindCommandStatus(CommandT command, CommandStatus& status) override;

    // Internal: the toolkit's frame widget.
    QWidget* GetFrameWidget() const { return frameWidget_; }
    void OnActivationFromToolkit();
    void OnResizeFromToolkit();
    // The window is on the screen and the window manager's frame around it is known.
    void OnExposedFromToolkit();

protected:
    void BeTarget() override;
    bool StandsAlone() const override { return true; }
    // The modal window that runs in front (the newest modal run's, shown and active) keeps the
    // target until it closes or another window is selected over it.
    bool KeepsTarget() const override;
    void ActivateSelf() override {}
    void DeactivateSelf() override {}
    // Called when the window is shown or hidden by ShowWindow / HideWindow.
    virtual void ShowSelfWindow() {}
    virtual void HideSelfWindow() {}
    // Called once the frame is known after the window was shown, with the structure bounds last
    // asked for before then (null when none were); the default places the window there again.
    virtual void FrameKnown(const Rect* asked);

private:
    void MakeActive(bool active);
    // Shows the frame; a window that is not being selected does not take the focus.
    void ShowFrame(bool selecting);
    // Sizes and moves the frame widget so that the structure, with the frame as now known or
    // expected, has these global bounds.
    void Place(const Rect& structure);
    // The frame around the top-level widget (menu bar and content): as the window manager has put it
    // or, until then, as expected.
    QMargins frame_margins() const;
    // Select, with or without asking the toolkit to raise and activate the window.
    void SelectWindow(bool tellToolkit);
    // Raises the shown windows kept above this one (KeepAbove) over it.
    void RaiseKept();
    // Raises the floating windows (SetFloating) again over this one, just raised or activated.
    void RaiseFloating();
    // Makes the window belong to `owner` in the window system (a window manager keeps it above).
    void BelongTo(WindowPane& owner);
    // Asks the toolkit to activate the window; the request is numbered in `asked_` until answered.
    // For a window the X server has not shown yet, the request waits until it is (see
    // OnExposedFromToolkit).
    void AskToolkitToActivate();
    uint32_t attributes_;
    QWidget* frameWidget_ = nullptr;
    bool visible_ = false;
    bool active_ = false;
    bool closing_ = false;
    bool floating_ = false;
    bool frameKnown_ = false;
    std::optional<Rect> placing_;  // structure bounds asked for before the frame was known
    std::optional<Rect>
        centring_;  // the owner's structure, centred over before the frame was known
    // The frame the window manager says it put around the shown window: the widths of its sides.
    struct FrameWidths {
        int32_t left, top, right, bottom;
    };
    std::optional<FrameWidths> wmFrame_;
    int32_t minW_ = 50, minH_ = 30;
    WindowPane* keptAbove_ = nullptr;  // the owner this window stays above (KeepAbove)
    uint64_t asked_ = 0;               // the number of its last request to be activated
    // A request to be activated waiting for the window to be shown, and the native window that had
    // the keyboard when it was made.
    bool activateWhenShown_ = false;
    uint32_t focusAtAsk_ = 0;
    PaneIDT defaultButton_ = 0;
    PaneIDT cancelButton_ = 0;
    std::string title_;
};

// True while the toolkit is delivering an event to a window whose commander chain holds `c`: the
// window itself, the window or pane that owns it, its document. Their code and the toolkit's are on
// the stack and go on using them when the event's handling returns, so a window or document that
// closes meanwhile (say from inside a modal run the event started) is deleted only once it is over.
bool IsHandlingEvent(const Commander& c);

// Deletes the closed windows or documents in `doomed` that no event is being handled for (see
// IsHandlingEvent), and those that deleting them closes; the others stay in it for a later call.
template <class T>
void DeleteClosed(std::vector<std::unique_ptr<T>>& doomed) {
    for (bool deleted = true; deleted && !doomed.empty();) {
        deleted = false;
        std::vector<std::unique_ptr<T>> batch;
        batch.swap(doomed);
        for (std::unique_ptr<T>& x : batch) {
            if (IsHandlingEvent(*x)) {
                doomed.push_back(std::move(x));
            } else {
                x.reset();
                deleted = true;
            }
        }
    }
}

// Internal: while it lives, the window that the toolkit object `receiver` belongs to (a widget in
// the window's frame, a menu of its bar or an item of such a menu, or the toolkit's window of one of
// them) counts as handling an event. The toolkit application makes one around every event.
class EventDelivery {
public:
    explicit EventDelivery(QObject* receiver);
    ~EventDelivery();
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;

private:
    bool counted_ = false;
};

// Modal runs. RunModal shows and selects the window, makes it modal, calls the modal hook and runs
// event steps until `done` says so (or the window closes). When it ends, the target and the keyboard
// go back to where they were when it started, whichever commander owns the modal window, unless
// the run has put another window in front.
void RunModal(WindowPane& w, const std::function<bool()>& done);
// Runs one of the toolkit's own dialogs (file, page setup, print, colour) modally, as RunModal runs
// ours: over the window in front, which a window manager keeps it above, and giving the target and
// the keyboard back when it ends, also without a window manager. Returns the dialog's result.
int RunToolkitDialog(QDialog& dialog);
// A test sets a hook that answers modal windows: it is called once each modal run has started.
void SetModalHook(std::function<void(WindowPane&)> hook);
int ModalDepth();

// The stop keys of long work: while a handler is installed, Escape and Command-period typed in any
// of our windows call the newest one instead of going to the target, unless a modal window is up
// (its own Cancel takes them). A progress dialog installs one while its work runs, so that the
// keys stop the work whichever window the user clicked meanwhile.
class StopKeys {
public:
    explicit StopKeys(std::function<void()> stop);
    ~StopKeys();
    StopKeys(const StopKeys&) = delete;
    StopKeys& operator=(const StopKeys&) = delete;
    // Calls the newest handler when the key is a stop key and no modal window is up.
    static bool Take(const KeyPress& key);

private:
    std::function<void()> stop_;
};

}  // namespace tolvane::ui
