/*
 * Ties panes to toolkit widgets and hands the toolkit's mouse, wheel, paint and drag events to
 * pane methods, wrapping each call in Application::Guard. A pane either draws itself into a cached
 * offscreen image that its PaneCanvas copies to the screen, or wraps a native widget. Either way
 * the widget carries a property pointing back to its pane. Views own their sub-panes through subs_
 * and delete them last-first. The click count, the last press and the mouse's button, position and
 * modifiers are file-wide state: canvas events write it, StillDown, GetMouse and CountClick read
 * it, and a pane's destructor removes itself from it.
 */
#include "platform/ui/pane.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QVariant>
#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/cursor.h"
#include "platform/ui/drag.h"
#include "platform/ui/pane_widget.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window.h"

namespace tolvane::ui {

namespace {
const char* kPaneProperty = "tolvanePane";

// The last click counted: its pane, place, time and the run's count. CountClick both reads and
// replaces it.
struct ClickState {
    Pane* pane = nullptr;
    Point where;
    quint64 when = 0;  // the toolkit's event time (ms; the X server's time under X)
    int count = 0;
} g_click;
// The last press handed to a pane, so that the double-click event the toolkit sends after the
// press of the same click is not counted twice.
struct {
    Pane* pane = nullptr;
    quint64 when = 0;
} g_lastPress;

// Mouse state as last seen by any canvas event; StillDown and GetMouse read these instead of
// asking the toolkit.
bool g_mouseDown = false;
QPoint g_mouseGlobal;
Qt::KeyboardModifiers g_mods;
}  // namespace

// A widget without the property gives null, since an invalid QVariant converts to a null pointer.
Pane* PaneOfWidget(QWidget* w) {
    if (w == nullptr) return nullptr;
    return static_cast<Pane*>(w->property(kPaneProperty).value<void*>());
}
void SetPaneOfWidget(QWidget* w, Pane* p) {
    w->setProperty(kPaneProperty, QVariant::fromValue(static_cast<void*>(p)));
}

// Example with a 400 ms interval: a click at (10,10), then one at (13,12) on the same pane 300 ms
// later, gives 2. Moving 5 pixels on either axis, changing pane, or exceeding the interval
// restarts at 1. The check when >= g_click.when keeps the unsigned subtraction from wrapping if
// times go backwards.
int CountClick(Pane* p, Point where, quint64 when, bool secondOfDouble) {
    const bool near =
        std::abs(where.h - g_click.where.h) <= 4 && std::abs(where.v - g_click.where.v) <= 4;
    const bool samePlace = p == g_click.pane && near;
    const auto interval = static_cast<quint64>(QApplication::doubleClickInterval());
    // The toolkit's own double-click judgement overrides our timing and counts at least 2, even on
    // another pane or place.
    if (secondOfDouble)
        g_click.count = samePlace ? std::max(g_click.count + 1, 2) : 2;
    else if (samePlace && when >= g_click.when && when - g_click.when <= interval)
        ++g_click.count;
    else
        g_click.count = 1;
    // The reference moves to every click, so each click in a run is measured from the one before
    // it, not from the first.
    g_click.pane = p;
    g_click.where = where;
    g_click.when = when;
    return g_click.count;
}

void NoteMouse(bool down, const QPoint& global, Qt::KeyboardModifiers mods) {
    g_mouseDown = down;
    g_mouseGlobal = global;
    g_mods = mods;
}

PaneCanvas::PaneCanvas(Pane* pane, QWidget* parent) : QWidget(parent), pane_(pane) {
    SetPaneOfWidget(this, pane);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);  // moves without a button reach AdjustMouseSelf
}

// The image is remade when the widget's size no longer matches it. The pane repaints only when
// dirty_ is set, otherwise the cached pixels are copied as they are.
void PaneCanvas::paintEvent(QPaintEvent*) {
    if (pane_ == nullptr || !pane_->drawsSelf_) return;
    Application::Guard([&] {
        if (!pane_->image_ || pane_->image_->width() != width() ||
            pane_->image_->height() != height()) {
            pane_->image_ = std::make_unique<gfx::Image>(pane_->GetLocalFrame());
            pane_->dirty_ = true;
        }
        if (pane_->dirty_) pane_->PaintInto(*pane_->image_);
        const gfx::Image& im = *pane_->image_;
        // A pane of zero width or height draws nothing, so no QImage is built over an empty
        // buffer.
        if (im.width() <= 0 || im.height() <= 0) return;
        // The pixels are wrapped without copying: four bytes a pixel, rows packed, read as 32-bit
        // RGB with the top byte ignored; im stays alive until drawImage returns.
        QImage q(reinterpret_cast<const uchar*>(im.pixels()), im.width(), im.height(),
                 im.width() * 4, QImage::Format_RGB32);
        QPainter p(this);
        p.drawImage(0, 0, q);
    });
}

void PaneCanvas::mousePressEvent(QMouseEvent* e) {
    // The toolkit marks the press that completes a double-click (within the platform's interval and
    // distance, by the window system's own event times).
    Click(e, (e->flags() & Qt::MouseEventCreatedDoubleClick) != 0);
}

void PaneCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
    // Sent after the press of the same click, or in its place: counted once either way.
    if (pane_ != nullptr && g_lastPress.pane == pane_ && g_lastPress.when == e->timestamp()) {
        NoteMouse(true, e->globalPosition().toPoint(), e->modifiers());
        return;
    }
    Click(e, true);
}

// The button is noted as down even for a canvas with no pane. The count and g_lastPress are stored
// before HandleClick, so anything it calls already sees this press.
void PaneCanvas::Click(QMouseEvent* e, bool secondOfDouble) {
    NoteMouse(true, e->globalPosition().toPoint(), e->modifiers());
    if (pane_ == nullptr) return;
    MouseDown m;
    m.where = FromQPoint(e->position().toPoint());
    m.modifiers = ModifiersFromQt(e->modifiers());
    Pane* p = pane_;
    m.clickCount = CountClick(p, m.where, e->timestamp(), secondOfDouble);
    g_lastPress.pane = p;
    g_lastPress.when = e->timestamp();
    Application::Guard([&] { p->HandleClick(m); });
}

// With a button held, only the mouse state changes. AdjustMouseSelf, which sets the cursor, is
// asked only when no button is down.
void PaneCanvas::mouseMoveEvent(QMouseEvent* e) {
    const bool down = e->buttons() != Qt::NoButton;
    NoteMouse(down, e->globalPosition().toPoint(), e->modifiers());
    if (pane_ == nullptr || down) return;
    Point where = FromQPoint(e->position().toPoint());
    uint16_t mods = ModifiersFromQt(e->modifiers());
    Pane* p = pane_;
    Application::Guard([&] { p->AdjustMouseSelf(where, mods); });
}

void PaneCanvas::leaveEvent(QEvent*) {
    // Whatever the mouse enters next sets its own cursor; the toolkit's controls want the arrow.
    if (pane_ != nullptr) SetCursor(CursorShape::Arrow);
}

// Either the picture type or PNG counts as a picture. GetPicture lets OfferedPicture read the
// offered bytes by type through Data.
bool DropOffer::HasPicture() const { return HasData(kPictureMimeType) || HasData(kPngMimeType); }

std::optional<gfx::Picture> DropOffer::GetPicture() const {
    return OfferedPicture([this](const std::string& type) { return Data(type); });
}

namespace {

// The toolkit's drag data as a DropOffer.
class ToolkitDropOffer : public DropOffer {
public:
    // where, modifiers and fromThisProgram are copied at construction; the toolkit gives a source
    // only for drags from this application. data_ is the event's own data, so the offer must not
    // outlive the event.
    ToolkitDropOffer(const QDropEvent& e) : data_(e.mimeData()) {
        where = FromQPoint(e.position().toPoint());
        modifiers = ModifiersFromQt(e.modifiers());
        fromThisProgram = e.source() != nullptr;
    }
    bool HasText() const override { return data_ != nullptr && data_->hasText(); }
    std::optional<std::string> Text() const override {
        if (!HasText()) return std::nullopt;
        return FromQString(data_->text());
    }
    bool HasData(const std::string& mimeType) const override {
        // MIME type names are converted as Latin-1; with no mime data, no format is offered.
        return data_ != nullptr && data_->hasFormat(QString::fromLatin1(mimeType.c_str()));
    }
    std::optional<std::string> Data(const std::string& mimeType) const override {
        if (!HasData(mimeType)) return std::nullopt;
        QByteArray b = data_->data(QString::fromLatin1(mimeType.c_str()));
        return std::string(b.constData(), static_cast<size_t>(b.size()));
    }

private:
    const QMimeData* data_;
};

}  // namespace

// Example: a touchpad sending 40 three times builds up 40, 80, 120. The first two events are
// accepted without scrolling; the third makes one notch, which at 3 lines a notch asks WheelSelf
// for 3 lines and leaves 0. Integer division truncates toward zero, so -150 gives -1 notch and a
// rest of -30.
void PaneCanvas::wheelEvent(QWheelEvent* e) {
    if (pane_ == nullptr) return QWidget::wheelEvent(e);
    // 120 eighths of a degree make one notch; a notch scrolls the platform's number of lines.
    wheelRest_ += e->angleDelta().y();
    const int notches = wheelRest_ / 120;
    // A part notch is accepted so the event does not travel to parent widgets while the rest
    // builds up.
    if (notches == 0) {
        e->accept();
        return;
    }
    wheelRest_ -= notches * 120;
    bool used = false;
    Pane* p = pane_;
    const Point where = FromQPoint(e->position().toPoint());
    const int32_t lines = notches * QApplication::wheelScrollLines();
    const uint16_t mods = ModifiersFromQt(e->modifiers());
    Application::Guard([&] { used = p->WheelSelf(where, lines, mods); });
    // A wheel the pane did not use is ignored, so the toolkit offers it to the parent widget.
    if (used)
        e->accept();
    else
        e->ignore();
}

// Entering is treated as a move, so the pane decides from the first position whether it would take
// the drop.
void PaneCanvas::dragEnterEvent(QDragEnterEvent* e) { dragMoveEvent(e); }

void PaneCanvas::dragMoveEvent(QDragMoveEvent* e) {
    bool take = false;
    if (pane_ != nullptr) {
        ToolkitDropOffer offer(*e);
        Pane* p = pane_;
        Application::Guard([&] { take = p->DragOverSelf(offer); });
    }
    if (take) {
        // Only a copy is ever accepted, so the source keeps its data.
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void PaneCanvas::dragLeaveEvent(QDragLeaveEvent*) {
    if (pane_ == nullptr) return;
    Pane* p = pane_;
    Application::Guard([&] { p->DragLeaveSelf(); });
}

void PaneCanvas::dropEvent(QDropEvent* e) {
    bool taken = false;
    if (pane_ != nullptr) {
        ToolkitDropOffer offer(*e);
        Pane* p = pane_;
        Application::Guard([&] { taken = p->DropSelf(offer); });
    }
    if (taken) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

// Clearing the down flag here is what ends a StillDown loop.
void PaneCanvas::mouseReleaseEvent(QMouseEvent* e) {
    NoteMouse(false, e->globalPosition().toPoint(), e->modifiers());
    if (pane_ == nullptr) return;
    Point where = FromQPoint(e->position().toPoint());
    Pane* p = pane_;
    Application::Guard([&] { p->MouseUpSelf(where); });
}

// A self-drawing pane gets a new PaneCanvas, made a child of the super view's widget, or without
// parent when there is no super.
Pane::Pane(View* super, PaneIDT id, const Rect& frame) : id_(id), super_(super), frame_(frame) {
    Attach(super, new PaneCanvas(this, super != nullptr ? super->GetWidget() : nullptr));
}

Pane::Pane(View* super, PaneIDT id, const Rect& frame, QWidget* native)
    : id_(id), super_(super), frame_(frame) {
    Attach(super, native);
}

// Only with a super is the widget reparented, placed from frame_ and shown; a root pane's widget
// is left as it is. Joining the super's subs_ is what makes that view delete the pane.
void Pane::Attach(View* super, QWidget* w) {
    widget_ = w;
    if (widget_ != nullptr) {
        if (super != nullptr && widget_->parentWidget() != super->GetWidget())
            widget_->setParent(super->GetWidget());
        SetPaneOfWidget(widget_, this);
        UpdateWidgetGeometry();
        if (super != nullptr) widget_->show();
    }
    if (super != nullptr) super->subs_.push_back(this);
}

// Attach is given no super, so the pane is not added to subs_ a second time. That also skips
// reparenting and placing, which are done here instead, with visibility taken from shown_.
void Pane::SetWidget(QWidget* w) {
    QWidget* old = widget_;
    widget_ = nullptr;
    Attach(nullptr, w);
    if (super_ != nullptr && w != nullptr) {
        w->setParent(super_->GetWidget());
        UpdateWidgetGeometry();
        w->setVisible(shown_);
    }
    if (old != nullptr) {
        if (auto* c = dynamic_cast<PaneCanvas*>(old)) c->detach();
        delete old;
    }
}

// While a view deletes its subs_ it has already popped this pane, so no search is needed. The
// click records forget the pane so that a new pane at the same address does not continue its click
// count.
Pane::~Pane() {
    if (super_ != nullptr && !super_->deleting_) {
        auto& v = super_->subs_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    if (g_click.pane == this) g_click.pane = nullptr;
    if (g_lastPress.pane == this) g_lastPress.pane = nullptr;
    if (widget_ != nullptr) {
        if (auto* c = dynamic_cast<PaneCanvas*>(widget_)) c->detach();
        SetPaneOfWidget(widget_, nullptr);
        // Sub-panes' widgets are children of ours: they were deleted with their panes already.
        delete widget_;
        widget_ = nullptr;
    }
}

// Null when the root pane is not a WindowPane.
WindowPane* Pane::GetWindow() const {
    const Pane* p = this;
    while (p->super_ != nullptr) p = p->super_;
    return dynamic_cast<WindowPane*>(const_cast<Pane*>(p));
}

// Every enclosing view's offset is added except the root's. Example: a pane at (5,5) in a view at
// (10,20) in a window gives (15,25). A root pane gives its local frame.
Rect Pane::GetFrameInWindow() const {
    Rect r = frame_;
    for (const View* v = super_; v != nullptr && v->super_ != nullptr; v = v->super_)
        r = r.offset(v->frame_.left, v->frame_.top);
    return super_ == nullptr ? GetLocalFrame() : r;
}

// Only sub-panes' widgets are placed from frame_.
void Pane::UpdateWidgetGeometry() {
    if (widget_ == nullptr || super_ == nullptr) return;
    widget_->setGeometry(ToQRect(frame_));
}

void Pane::PlaceInSuperAt(int32_t h, int32_t v) {
    frame_ = frame_.offset(h - frame_.left, v - frame_.top);
    UpdateWidgetGeometry();
}

void Pane::ResizeFrameBy(int32_t dw, int32_t dh) {
    frame_.right += dw;
    frame_.bottom += dh;
    UpdateWidgetGeometry();
    dirty_ = true;
}

// shown_ is the pane's own flag; IsVisible also requires every enclosing pane to be shown.
void Pane::Show() {
    if (shown_) return;
    shown_ = true;
    if (widget_ != nullptr && super_ != nullptr) widget_->show();
    ShowSelf();
}

void Pane::Hide() {
    if (!shown_) return;
    shown_ = false;
    if (widget_ != nullptr && super_ != nullptr) widget_->hide();
    HideSelf();
}

bool Pane::IsVisible() const {
    for (const Pane* p = this; p != nullptr; p = p->super_)
        if (!p->shown_) return false;
    return true;
}

void Pane::Enable() {
    if (enabled_) return;
    enabled_ = true;
    if (widget_ != nullptr) widget_->setEnabled(true);
    EnableSelf();
    Refresh();
}

void Pane::Disable() {
    if (!enabled_) return;
    enabled_ = false;
    if (widget_ != nullptr) widget_->setEnabled(false);
    DisableSelf();
    Refresh();
}

// A disabled pane anywhere up the chain disables this one; HandleClick drops clicks on it.
bool Pane::IsEnabled() const {
    for (const Pane* p = this; p != nullptr; p = p->super_)
        if (!p->enabled_) return false;
    return true;
}

bool Pane::IsActive() const {
    WindowPane* w = GetWindow();
    return w != nullptr && w->IsWindowActive();
}

void Pane::SetAcceptsDrops(bool on) {
    if (widget_ != nullptr) widget_->setAcceptDrops(on);
}

void Pane::SetDescriptor(std::string_view text) {
    descriptor_ = std::string(text);
    Refresh();
}

void Pane::Refresh() {
    dirty_ = true;
    if (widget_ != nullptr) widget_->update();
}

// Gives a port onto the cached image for drawing outside a paint event. The image is brought up to
// date first, so the drawing adds to its current content, and update schedules the copy to screen.
std::unique_ptr<gfx::Port> Pane::FocusDraw() {
    if (!image_ || image_->width() != frame_.width() || image_->height() != frame_.height()) {
        image_ = std::make_unique<gfx::Image>(GetLocalFrame());
        PaintInto(*image_);
    } else if (dirty_) {
        PaintInto(*image_);
    }
    if (widget_ != nullptr) widget_->update();
    auto port = image_->port();
    port->RGBBackColor(backColor_);
    return port;
}

// dirty_ is cleared before DrawSelf, so a Refresh made while drawing stays pending for the next
// paint.
void Pane::PaintInto(gfx::Image& im) {
    auto port = im.port();
    port->RGBBackColor(backColor_);
    port->EraseRect(im.bounds());
    dirty_ = false;
    DrawSelf(*port);
}

// repaint paints at once instead of scheduling, so drawing done through FocusDraw reaches the
// screen before this returns.
void Pane::UpdatePort() {
    if (widget_ != nullptr) widget_->repaint();
}

// Const, yet it may remake or repaint the cached image: image_ and dirty_ act as a cache, changed
// through a const_cast. Null when drawsSelf_ is off.
const gfx::Image* Pane::GetImage() const {
    if (!drawsSelf_) return nullptr;
    auto* self = const_cast<Pane*>(this);
    if (!image_ || image_->width() != frame_.width() || image_->height() != frame_.height()) {
        self->image_ = std::make_unique<gfx::Image>(GetLocalFrame());
        self->dirty_ = true;
    }
    if (dirty_) self->PaintInto(*self->image_);
    return image_.get();
}

// Records into a picture rather than pixels, erasing first as PaintInto does; the cached image and
// dirty_ are left untouched.
gfx::Picture Pane::RecordDrawing() {
    gfx::Recorder rec(GetLocalFrame());
    rec.RGBBackColor(backColor_);
    rec.EraseRect(GetLocalFrame());
    DrawSelf(rec);
    return rec.take();
}

// Children are asked every time, each guarding itself the same way; finished_ keeps
// FinishCreateSelf to one call however often FinishCreate is reached.
void Pane::FinishCreate() {
    FinishCreateChildren();
    if (!finished_) {
        finished_ = true;
        FinishCreateSelf();
    }
}

Pane* Pane::FindPaneByID(PaneIDT id) { return id_ == id ? this : nullptr; }

void Pane::Activate() {
    ActivateSelf();
    if (drawnByActivation_) Refresh();
}

void Pane::Deactivate() {
    DeactivateSelf();
    if (drawnByActivation_) Refresh();
}

void Pane::AdjustMouseSelf(Point, uint16_t) { SetCursor(CursorShape::Arrow); }

// A click in an inactive window selects the window and still goes to the pane.
void Pane::HandleClick(const MouseDown& m) {
    if (!IsEnabled()) return;
    WindowPane* w = GetWindow();
    if (w != nullptr && !w->IsWindowActive()) w->Select();
    ClickSelf(m);
}

View::View(View* super, PaneIDT id, const Rect& frame) : Pane(super, id, frame) {}
View::View(View* super, PaneIDT id, const Rect& frame, QWidget* native)
    : Pane(super, id, frame, native) {}

View::~View() {
    // Tells each sub-pane's destructor that subs_ is being emptied here, so it does not search it.
    deleting_ = true;
    // Later panes first, so that panes made inside earlier ones' widgets go before their parents.
    while (!subs_.empty()) {
        Pane* p = subs_.back();
        subs_.pop_back();
        delete p;
    }
}

// Depth-first in subs_ order, the view's own ID first; the first match wins.
Pane* View::FindPaneByID(PaneIDT id) {
    if (GetPaneID() == id) return this;
    for (Pane* p : subs_)
        if (Pane* f = p->FindPaneByID(id)) return f;
    return nullptr;
}

namespace {
// A type's name as written in the code ("tolvane::ui::EditField").
std::string TypeName(const std::type_info& t) {
    // The demangled name is malloc'd and freed by the unique_ptr. When demangling fails, the raw
    // name is used.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : t.name();
}
}  // namespace

// Example message: "pane 12: expected a tolvane::ui::EditField, found a tolvane::ui::Pane". typeid
// of *found gives its dynamic type.
void ThrowMissingPane(PaneIDT id, const std::type_info& wanted, const Pane* found) {
    std::string what = "pane " + std::to_string(id) + ": expected a " + TypeName(wanted);
    what += found == nullptr ? ", found none" : ", found a " + TypeName(typeid(*found));
    throw MissingPane(what);
}

// Deletes one sub-pane outside the view's destructor; a pane that is not a sub is left alone.
// deleting_ is set only around the delete so that its destructor skips the search, then restored.
void View::DeleteSubPane(Pane* p) {
    auto it = std::find(subs_.begin(), subs_.end(), p);
    if (it == subs_.end()) return;
    subs_.erase(it);
    bool d = deleting_;
    deleting_ = true;
    delete p;
    deleting_ = d;
}

// The loop runs over a copy, so sub-panes added or removed during a child's FinishCreate do not
// invalidate it; newly added ones are not finished by this pass.
void View::FinishCreateChildren() {
    std::vector<Pane*> copy = subs_;
    for (Pane* p : copy) p->FinishCreate();
}

void View::Activate() {
    Pane::Activate();
    std::vector<Pane*> copy = subs_;
    for (Pane* p : copy) p->Activate();
}

void View::Deactivate() {
    Pane::Deactivate();
    std::vector<Pane*> copy = subs_;
    for (Pane* p : copy) p->Deactivate();
}

// Runs pending events so that a release can reach mouseReleaseEvent, then reports the flag it
// sets. Without an Application, no events run and the last state seen is returned.
bool StillDown() {
    Application* app = Application::Get();
    if (app != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return g_mouseDown;
}

// The last position seen by any canvas, in p's widget coordinates; the origin when the pane has no
// widget.
Point GetMouse(const Pane& p) {
    QWidget* w = p.GetWidget();
    if (w == nullptr) return Point{};
    return FromQPoint(w->mapFromGlobal(g_mouseGlobal));
}

// Forgetting the pane makes the next click count 1, whatever its place and time.
void ResetClickCount() { g_click.pane = nullptr; }

// Read from the toolkit now, unlike g_mods, which holds the modifiers of the last mouse event.
uint16_t GetCurrentModifiers() { return ModifiersFromQt(QApplication::keyboardModifiers()); }

}  // namespace tolvane::ui
