// Panes: rectangles of a window with an id, nested in views. A pane is either drawn by us (through
// a drawing port, DrawSelf) or is one of the toolkit's own controls (see controls.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/port.h"
#include "platform/ui/broadcaster.h"
#include "platform/ui/commander.h"

class QWidget;

namespace tolvane::ui {

using gfx::Point;
using gfx::Rect;
using PaneIDT = int32_t;

class View;
class WindowPane;

// A click in a pane: where (pane-local), the modifiers and the click count (2 for the second click
// of a double-click, and so on).
struct MouseDown {
    Point where;
    uint16_t modifiers = 0;
    int clickCount = 1;
};

// What is being dragged over a pane that takes drops: where (pane-local), the modifiers, and the
// data in the formats on offer.
class DropOffer {
public:
    virtual ~DropOffer() = default;
    Point where;
    uint16_t modifiers = 0;
    // True when the drag started in this program.
    bool fromThisProgram = false;
    virtual bool HasText() const = 0;
    // The text (Mac Roman), when there is text.
    virtual std::optional<std::string> Text() const = 0;
    virtual bool HasData(const std::string& mimeType) const = 0;
    // The bytes offered under a MIME type (one of this program's own, or a standard one such as
    // image/png), when on offer.
    virtual std::optional<std::string> Data(const std::string& mimeType) const = 0;
    // Whether a picture is on offer, ours or a PNG image, without decoding it.
    bool HasPicture() const;
    // The picture on offer (ui::OfferedPicture): ours, else a PNG image; nothing when neither is
    // there or decodes.
    std::optional<gfx::Picture> GetPicture() const;
};

class Pane {
public:
    // `frame` is in the super-view's coordinates. A null super-view makes a free-standing pane (a
    // window).
    Pane(View* super, PaneIDT id, const Rect& frame);
    virtual ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    PaneIDT GetPaneID() const { return id_; }
    void SetPaneID(PaneIDT id) { id_ = id; }
    View* GetSuperView() const { return super_; }
    WindowPane* GetWindow() const;

    // Frame in the super-view's coordinates; local frame from (0, 0); frame in the window's content.
    Rect GetFrame() const { return frame_; }
    Rect GetLocalFrame() const { return Rect::FromSize(0, 0, frame_.width(), frame_.height()); }
    Rect GetFrameInWindow() const;
    void PlaceInSuperAt(int32_t h, int32_t v);
    void MoveBy(int32_t dh, int32_t dv) { PlaceInSuperAt(frame_.left + dh, frame_.top + dv); }
    virtual void ResizeFrameBy(int32_t dw, int32_t dh);
    void ResizeFrameTo(int32_t w, int32_t h) {
        ResizeFrameBy(w - frame_.width(), h - frame_.height());
    }

    // Visibility and enabling are the pane's own and its super-views'.
    void Show();
    void Hide();
    bool IsVisible() const;
    bool IsShownSelf() const { return shown_; }
    void Enable();
    void Disable();
    bool IsEnabled() const;
    // Active while its window is the front window.
    bool IsActive() const;

    virtual int32_t GetValue() const { return 0; }
    virtual void SetValue(int32_t) {}
    virtual std::string GetDescriptor() const { return descriptor_; }
    virtual void SetDescriptor(std::string_view text);

    // Marks the pane for redrawing; DrawSelf runs at the next paint.
    void Refresh();
    // A port for immediate drawing onto the pane's image; the screen shows it at the next paint.
    // Only for panes drawn by us.
    std::unique_ptr<gfx::Port> FocusDraw();
    // Repaints at once (tests and tracking loops).
    void UpdatePort();
    // What the pane's image holds now (for tests and screenshots); empty for native controls.
    const gfx::Image* GetImage() const;
    // The drawing of DrawSelf into a picture of the local frame (for tests and printing).
    gfx::Picture RecordDrawing();

    // Called once after the whole window is built, sub-panes first.
    void FinishCreate();

    QWidget* GetWidget() const { return widget_; }

    // Hooks for panes drawn by us.
    virtual void DrawSelf(gfx::Port&) {}
    virtual void ClickSelf(const MouseDown&) {}
    virtual void MouseUpSelf(Point) {}
    // The mouse moved over the pane with no button down (pane-local point): the pane sets the
    // cursor it wants there. The default is the arrow.
    virtual void AdjustMouseSelf(Point where, uint16_t modifiers);
    // The mouse wheel turned over the pane by `lines` lines (positive: towards the start of what it
    // shows). True when the pane scrolled; otherwise the wheel goes to the super-view.
    virtual bool WheelSelf(Point /*where*/, int32_t /*lines*/, uint16_t /*modifiers*/) {
        return false;
    }
    // Drops, for panes that take them (SetAcceptsDrops): while something is dragged over the pane,
    // whether it would take it there; the drag left; the drop itself (true when taken).
    void SetAcceptsDrops(bool on);
    virtual bool DragOverSelf(const DropOffer& /*offer*/) { return false; }
    virtual void DragLeaveSelf() {}
    virtual bool DropSelf(const DropOffer& /*offer*/) { return false; }
    // The background the pane's image is erased to before DrawSelf.
    gfx::RGBColor GetBackColor() const { return backColor_; }
    void SetBackColor(const gfx::RGBColor& c) { backColor_ = c; }

    // Finds a pane by id in this pane and below (the pane itself when the id matches).
    virtual Pane* FindPaneByID(PaneIDT id);

    // Internal: activation and the toolkit's calls.
    virtual void Activate();
    virtual void Deactivate();
    void HandleClick(const MouseDown& m);
    void PaintInto(gfx::Image& im);

protected:
    // For panes built on one of the toolkit's widgets (the pane takes ownership of it).
    Pane(View* super, PaneIDT id, const Rect& frame, QWidget* native);
    virtual void FinishCreateSelf() {}
    virtual void ShowSelf() {}
    virtual void HideSelf() {}
    virtual void EnableSelf() {}
    virtual void DisableSelf() {}
    virtual void ActivateSelf() {}
    virtual void DeactivateSelf() {}
    void SetWidget(QWidget* w);
    // True for panes whose image is drawn by DrawSelf.
    bool drawsSelf_ = false;
    // False for panes drawn alike whether their window is in front or not: activating or
    // deactivating the window then keeps their image instead of drawing it again.
    bool drawnByActivation_ = true;

private:
    friend class View;
    friend class WindowPane;
    void Attach(View* super, QWidget* w);
    void UpdateWidgetGeometry();
    virtual void FinishCreateChildren() {}

    PaneIDT id_;
    View* super_;
    Rect frame_;
    bool shown_ = true;
    bool enabled_ = true;
    std::string descriptor_;
    gfx::RGBColor backColor_ = gfx::kWhite;
    QWidget* widget_ = nullptr;
    std::unique_ptr<gfx::Image> image_;
    bool dirty_ = true;
    bool finished_ = false;
    friend class PaneCanvas;
};

// A pane that a view was sure to hold is missing or of another type: the layout and the code that
// uses it disagree.
class MissingPane : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
[[noreturn]] void ThrowMissingPane(PaneIDT id, const std::type_info& wanted, const Pane* found);

// A pane that holds sub-panes (and owns them).
class View : public Pane {
public:
    View(View* super, PaneIDT id, const Rect& frame);
    ~View() override;

    const std::vector<Pane*>& GetSubPanes() const { return subs_; }
    Pane* FindPaneByID(PaneIDT id) override;
    // The pane of that id and type, or null.
    template <class T>
    T* FindPane(PaneIDT id) {
        return dynamic_cast<T*>(FindPaneByID(id));
    }
    // The pane of that id and type, never null: for the panes a layout always builds. Throws
    // MissingPane, naming the id and the type wanted, when there is none or it is of another type.
    template <class T>
    T* RequirePane(PaneIDT id) {
        Pane* p = FindPaneByID(id);
        if (T* t = dynamic_cast<T*>(p)) return t;
        ThrowMissingPane(id, typeid(T), p);
    }
    // Deletes a sub-pane now.
    void DeleteSubPane(Pane* p);

    void Activate() override;
    void Deactivate() override;

protected:
    View(View* super, PaneIDT id, const Rect& frame, QWidget* native);

private:
    friend class Pane;
    void FinishCreateChildren() override;
    std::vector<Pane*> subs_;
    bool deleting_ = false;
};

// Mouse tracking from inside a click handler: lets pending events through and reports whether the
// button is still down and where the mouse is (in the pane's local coordinates).
bool StillDown();
Point GetMouse(const Pane& p);
uint16_t GetCurrentModifiers();
// Starts click counting afresh: the next click counts 1 (after a double-click was acted on).
void ResetClickCount();

}  // namespace tolvane::ui
