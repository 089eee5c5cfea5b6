// Windows: top-level panes that are also commanders. The layer keeps its own front-to-back order;
// the front window is the active one and its latent sub-commander the target.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/pane.h"

namespace tolvane::ui {

// Window attributes.
namespace wattr {
constexpr uint32_t Regular = 1;      // a document window: has the menu bar, listed in the Window menu
constexpr uint32_t Modal = 2;        // blocks other windows while shown
constexpr uint32_t CloseBox = 4;
constexpr uint32_t Resizable = 8;
constexpr uint32_t Dialog = 16;      // a dialog's frame and background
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

  // Shows the window (without bringing it to the front).
  void ShowWindow();
  void HideWindow();
  bool IsWindowVisible() const { return visible_; }
  // Brings the window to the front, shows it and makes it active.
  void Select();
  bool IsWindowActive() const { return active_; }

  // Asks to close (the close box, the Close command): the default closes with DoClose.
  virtual void AttemptClose();
  // Hides the window, leaves the window list and deletes the window at the next event step.
  virtual void DoClose();
  bool IsClosing() const { return closing_; }

  // Content rectangle in global coordinates and structure rectangle (frame included). Under a
  // window manager a window just shown gets its frame a moment later; both then wait for it.
  Rect GetContentBounds() const;
  Rect GetStructureBounds() const;
  void SetContentBounds(const Rect& globalBounds);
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
  // Every window that exists, in creation order.
  static std::vector<WindowPane*> AllWindows();

  // Keys: Tab moves the target to the next edit field of the window.
  bool HandleKeyPress(const KeyPress& key) override;
  bool ObeyCommand(CommandT command, void* param) override;
  void FindCommandStatus(CommandT command, CommandStatus& status) override;

  // Internal: the toolkit's frame widget.
  QWidget* GetFrameWidget() const { return frameWidget_; }
  void OnActivationFromToolkit(bool active);
  void OnResizeFromToolkit();

 protected:
  void BeTarget() override;
  void ActivateSelf() override {}
  void DeactivateSelf() override {}
  // Called when the window is shown or hidden by ShowWindow / HideWindow.
  virtual void ShowSelfWindow() {}
  virtual void HideSelfWindow() {}

 private:
  void MakeActive(bool active);
  // Select, with or without asking the toolkit to raise and activate the window.
  void SelectWindow(bool tellToolkit);
  // Waits until a shown window has the frame its window manager gives it (see window.cpp).
  void AwaitFrame() const;
  uint32_t attributes_;
  QWidget* frameWidget_ = nullptr;
  // The widths of the window manager's frame round the window, once known (framed_); none without
  // a window manager.
  struct FrameWidths {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
  };
  mutable FrameWidths frame_;
  mutable bool framed_ = false;
  bool visible_ = false;
  bool active_ = false;
  bool closing_ = false;
  int32_t minW_ = 50, minH_ = 30;
  PaneIDT defaultButton_ = 0;
  PaneIDT cancelButton_ = 0;
  std::string title_;
};

// Modal runs. RunModal shows and selects the window, makes it modal, calls the modal hook and runs
// event steps until `done` says so (or the window closes).
void RunModal(WindowPane& w, const std::function<bool()>& done);
// A test sets a hook that answers modal windows: it is called once each modal run has started.
void SetModalHook(std::function<void(WindowPane&)> hook);
int ModalDepth();

}  // namespace tolvane::ui
