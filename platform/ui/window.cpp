#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QMargins>
#include <QWindow>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/menu.h"
#include "platform/ui/pane_widget.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/wm_frame.h"
#include "platform/ui/x11.h"

namespace tolvane::ui {

namespace {

std::vector<WindowPane*> g_order;  // front to back
std::vector<WindowPane*> g_all;    // creation order
uint64_t g_asks = 0;               // the number of the last request to activate a window
uint64_t g_answered = 0;           // the number of the last request the toolkit has answered
bool g_activationPosted = false;   // the front window is to be activated after this event step

std::function<void(WindowPane&)> g_modalHook;
// A modal run going: its window (null once the window is gone), and whether the window went while
// in front, the front then falling back to the next window in the list.
struct ModalRun {
    WindowPane* window;
    bool wentInFront = false;
};
std::vector<ModalRun> g_modalRuns;  // the newest last
// The windows that events are being delivered to, the innermost delivery last; null where the
// window has gone meanwhile.
std::vector<WindowPane*> g_handling;

// The frame a window manager puts around a window of each kind (dialog or not, resizable or not:
// it may decorate them differently), as margins around the top-level widget: asked of the window
// manager before the first window of a kind is shown, then as last seen on the screen. Zero
// without a window manager.
struct KnownFrame {
    bool asked = false;
    std::optional<QMargins> margins;
};
KnownFrame g_frames[4];

KnownFrame& known_frame(const WindowPane& w) {
    return g_frames[(w.HasAttribute(wattr::Dialog) ? 1 : 0) |
                    (w.HasAttribute(wattr::Resizable) ? 2 : 0)];
}

// The frame expected around a window that is not yet on the screen.
QMargins expected_frame(const WindowPane& w) {
    KnownFrame& k = known_frame(w);
    if (!k.margins && !k.asked) {
        k.asked = true;
        k.margins = AskWindowManagerFrame(*w.GetFrameWidget());
    }
    return k.margins.value_or(QMargins());
}

// The rectangle of the size of `r` centred over `over`, moved onto the desktop where it would stick
// out.
Rect centred(const Rect& over, const Rect& r) {
    const Rect d = DesktopBounds();
    const int32_t left = std::clamp(over.left + (over.width() - r.width()) / 2, d.left,
                                    std::max(d.left, d.right - r.width()));
    const int32_t top = std::clamp(over.top + (over.height() - r.height()) / 2, d.top,
                                   std::max(d.top, d.bottom - r.height()));
    return Rect::FromSize(left, top, r.width(), r.height());
}

// Lays the frame's menu bar and content out at the frame's size now. The layout follows the
// frame's resize events, and a hidden frame gets them only once it is shown: until then the content
// would stay where the layout put it in the frame's first size, the toolkit's default one.
void lay_out(QWidget& frame) {
    QLayout* l = frame.layout();
    const QRect laid = l->geometry(), r = frame.rect();
    if (laid.width() != r.width() || laid.bottom() != r.bottom()) l->invalidate();
    l->activate();
}

void erase(std::vector<WindowPane*>& v, WindowPane* w) {
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
}

// The top-level widget: an optional menu bar above the content pane.
class WindowFrame : public QWidget {
public:
    explicit WindowFrame(WindowPane* w) : w_(w) {}
    void detach() { w_ = nullptr; }
    WindowPane* pane() const { return w_; }

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        // A bounded wait that keeps the windows painted holds the user's actions back, closing too.
        if (w_ == nullptr || IsInputHeld()) return;
        WindowPane* w = w_;
        Application::Guard([&] {
            if (w->HasCloseBox()) w->AttemptClose();
        });
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::ActivationChange && w_ != nullptr && isActiveWindow()) {
            WindowPane* w = w_;
            Application::Guard([&] { w->OnActivationFromToolkit(); });
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (w_ != nullptr) {
            WindowPane* w = w_;
            Application::Guard([&] { w->OnResizeFromToolkit(); });
        }
    }

private:
    WindowPane* w_;
};

// Tells the window when the toolkit's window is first exposed: the window manager has framed and
// mapped it by then.
class ExposeWatch : public QObject {
public:
    ExposeWatch(WindowPane* w, QWindow* handle) : QObject(handle), w_(w) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
            WindowPane* w = w_;
            Application::Guard([&] { w->OnExposedFromToolkit(); });
        }
        return false;
    }

private:
    WindowPane* w_;
};

// The window that a toolkit object belongs to: the one whose frame is at the top of the object's
// parents (a popup menu's lead through its menu bar to the frame, a menu item's through its menu),
// for a toolkit window the one of its widget. Null for anything else.
WindowPane* window_of(QObject* o) {
    if (o->isWindowType()) {
        auto* handle = static_cast<QWindow*>(o);
        // A toolkit window that has no native window yet has no events for its widget either.
        o = handle->handle() != nullptr ? QWidget::find(handle->winId()) : nullptr;
        if (o == nullptr) return nullptr;
    }
    while (QObject* parent = o->parent()) o = parent;
    auto* frame = dynamic_cast<WindowFrame*>(o);
    return frame != nullptr ? frame->pane() : nullptr;
}

}  // namespace

EventDelivery::EventDelivery(QObject* receiver) {
    // Windows live on the main thread; the toolkit's own threads deliver events too.
    if (receiver->thread() != QCoreApplication::instance()->thread()) return;
    if (WindowPane* w = window_of(receiver)) {
        g_handling.push_back(w);
        counted_ = true;
    }
}

EventDelivery::~EventDelivery() {
    if (counted_) g_handling.pop_back();
}

bool IsHandlingEvent(const Commander& c) {
    for (const WindowPane* w : g_handling)
        for (const Commander* x = w; x != nullptr; x = x->GetSuperCommander())
            if (x == &c) return true;
    return false;
}

WindowPane::WindowPane(Commander* super, const Rect& contentBounds, uint32_t attributes)
    : View(nullptr, 0, Rect::FromSize(0, 0, contentBounds.width(), contentBounds.height())),
      Commander(super),
      attributes_(attributes) {
    auto* frame = new WindowFrame(this);
    frameWidget_ = frame;
    SetPaneOfWidget(frame, this);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (HasAttribute(wattr::Regular)) {
        if (QWidget* bar = MenuBar::Get().MakeToolkitMenuBar(frame, this)) layout->setMenuBar(bar);
    }
    QWidget* content = GetWidget();
    content->setParent(frame);
    content->setFixedSize(contentBounds.width(), contentBounds.height());
    content->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(content);
    if (HasAttribute(wattr::Dialog)) SetBackColor(gfx::RGBColor{0xEEEE, 0xEEEE, 0xEEEE});
    // A dialog keeps the size of its content: the frame's size is fixed, so that a window manager
    // neither offers to maximise it nor lets it be resized.
    if (HasAttribute(wattr::Dialog) && !HasAttribute(wattr::Resizable))
        layout->setSizeConstraint(QLayout::SetFixedSize);
    if (HasAttribute(wattr::Modal)) frame->setWindowModality(Qt::ApplicationModal);
    Qt::WindowFlags flags = HasAttribute(wattr::Dialog) ? Qt::Dialog : Qt::Window;
    flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (HasAttribute(wattr::CloseBox)) flags |= Qt::WindowCloseButtonHint;
    if (HasAttribute(wattr::Resizable)) flags |= Qt::WindowMaximizeButtonHint;
    frame->setWindowFlags(flags);
    drawsSelf_ = true;
    g_all.push_back(this);
    g_order.push_back(this);
    frame->adjustSize();
    if (HasAttribute(wattr::Resizable)) {
        content->setMinimumSize(minW_, minH_);
        content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // The frame's corner goes where the content's was asked to be.
    const QMargins m = frame_margins();
    frame->setGeometry(
        QRect(QPoint(contentBounds.left + m.left(), contentBounds.top + m.top()), frame->size()));
}

WindowPane::~WindowPane() {
    if (active_) active_ = false;
    erase(g_order, this);
    erase(g_all, this);
    // A modal run whose window goes ends with the run; until then no other window takes its place.
    for (ModalRun& run : g_modalRuns)
        if (run.window == this) run.window = nullptr;
    std::replace(g_handling.begin(), g_handling.end(), this, static_cast<WindowPane*>(nullptr));
    for (WindowPane* w : g_all)
        if (w->keptAbove_ == this) {
            w->keptAbove_ = nullptr;
            if (QWindow* h = w->frameWidget_->windowHandle()) h->setTransientParent(nullptr);
        }
    if (auto* f = dynamic_cast<WindowFrame*>(frameWidget_)) f->detach();
    SetPaneOfWidget(frameWidget_, nullptr);
    // The content pane's widget goes with the frame: take it out of the pane first.
    QWidget* frame = frameWidget_;
    frameWidget_ = nullptr;
    // Sub-panes are deleted by ~View; the content widget by ~Pane. Detach the content from the
    // frame so that the frame does not delete it twice.
    if (QWidget* content = GetWidget()) content->setParent(nullptr);
    frame->hide();
    delete frame;
}

std::string WindowPane::GetDescriptor() const { return title_; }

void WindowPane::SetDescriptor(std::string_view title) {
    title_ = std::string(title);
    frameWidget_->setWindowTitle(ToQString(title_));
}

void WindowPane::ShowWindow() { ShowFrame(false); }

void WindowPane::ShowFrame(bool selecting) {
    if (visible_) return;
    visible_ = true;
    // A window manager gives the focus to a window when it first maps it: a window shown without
    // being selected must leave the focus where it is.
    frameWidget_->setAttribute(Qt::WA_ShowWithoutActivating, !selecting);
    // The close box may have come with what was put in the window after it was made (a dialog's
    // cancel button): the frame is shown with it or without it as the window has it now. The
    // toolkit's window is told directly: changing the widget's flags goes through a reparenting
    // that moves a window placed before it is shown.
    if (const bool closeBox = HasCloseBox();
        frameWidget_->windowFlags().testFlag(Qt::WindowCloseButtonHint) != closeBox) {
        const Qt::WindowFlags flags =
            frameWidget_->windowFlags().setFlag(Qt::WindowCloseButtonHint, closeBox);
        frameWidget_->overrideWindowFlags(flags);
        if (QWindow* h = frameWidget_->windowHandle()) h->setFlags(flags);
    }
    // The toolkit hands the attribute to the native window only when it makes it; a window shown
    // again reads it from this property of its handle.
    if (QWindow* h = frameWidget_->windowHandle())
        h->setProperty("_q_showWithoutActivating", !selecting);
    frameWidget_->show();
    QWindow* handle = frameWidget_->windowHandle();
    if (handle != nullptr && handle->findChild<ExposeWatch*>() == nullptr)
        handle->installEventFilter(new ExposeWatch(this, handle));
    ShowSelfWindow();
}

void WindowPane::HideWindow() {
    if (!visible_) return;
    visible_ = false;
    activateWhenShown_ = false;
    frameWidget_->hide();
    // A window manager may frame the window anew when it comes back.
    frameKnown_ = false;
    wmFrame_.reset();
    // Hidden windows go behind the visible ones.
    erase(g_order, this);
    g_order.push_back(this);
    if (active_) {
        MakeActive(false);
        if (!g_modalRuns.empty() && g_modalRuns.back().window == this)
            g_modalRuns.back().wentInFront = true;
        for (WindowPane* w : g_order)
            if (w->visible_ && !w->closing_) {
                w->Select();
                break;
            }
    }
    HideSelfWindow();
}

void WindowPane::Select() { SelectWindow(true); }

void WindowPane::Raise() {
    if (!visible_ || closing_) return;
    frameWidget_->raise();
    RaiseKept();
    RaiseFloating();
    SendRequests();
}

void WindowPane::RaiseKept() {
    for (WindowPane* w : g_all)
        if (w->keptAbove_ == this && w->visible_ && !w->closing_) w->frameWidget_->raise();
}

void WindowPane::RaiseFloating() {
    // An open menu stays above every window.
    if (floating_ || IsMenuOpen()) return;
    for (const ModalRun& run : g_modalRuns)
        if (run.window != nullptr && run.window->visible_ && !run.window->closing_) return;
    for (WindowPane* w : g_all)
        if (w->floating_ && w->visible_ && !w->closing_) {
            w->frameWidget_->raise();
            w->RaiseKept();
        }
}

void WindowPane::SelectWindow(bool tellToolkit) {
    if (closing_) return;
    ShowFrame(true);
    erase(g_order, this);
    g_order.insert(g_order.begin(), this);
    for (WindowPane* w : g_order)
        if (w != this && w->active_) w->MakeActive(false);
    if (tellToolkit) {
        Raise();
        PostActivation();
    }
    if (!active_) MakeActive(true);
}

void WindowPane::PostActivation() {
    // Windows selected in one step (a document opening its windows) make one request, for the one
    // left in front: a request each would be answered in turns by the toolkit and, in between, by a
    // window manager focusing each new window, and the last answer need not be the front's.
    if (g_activationPosted) return;
    g_activationPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            g_activationPosted = false;
            if (WindowPane* front = GetFrontWindow()) front->AskToolkitToActivate();
        },
        Qt::QueuedConnection);
}

void WindowPane::AskToolkitToActivate() {
    // Of a window the X server has not shown yet, the toolkit keeps the request and makes it when
    // it learns that the window is mapped. On a busy machine that can be after the window manager
    // has given the window the keyboard and the user has taken it to another window: the late
    // request would take it back. So the request waits until the window is shown, and is made then
    // only if the keyboard has not been taken elsewhere meanwhile (OnExposedFromToolkit). It is
    // numbered now all the same: an answer to an earlier request that comes meanwhile is a late one.
    asked_ = ++g_asks;
    if (!frameKnown_ && X11Connection() != nullptr) {
        activateWhenShown_ = true;
        focusAtAsk_ = InputFocus();
        return;
    }
    frameWidget_->activateWindow();
    // A window manager raises the window it activates.
    RaiseFloating();
    SendRequests();
}

void WindowPane::MakeActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (active) {
        Activate();
        if (!HasAttribute(wattr::NoTarget)) RestoreTarget();
    } else {
        Deactivate();
        // The target leaves a window that is no longer in front.
        if (IsOnDuty()) SwitchTarget(GetSuperCommander());
    }
}

Commander* WindowPane::GetMenuTarget() {
    if (IsOnDuty()) return GetTarget();
    Commander* c = this;
    while (c->GetLatentSub() != nullptr) c = c->GetLatentSub();
    return c;
}

void WindowPane::OnActivationFromToolkit() {
    // The window system answers requests in the order they were made: once this window's is
    // answered, a request made before it and not answered yet will not be.
    const uint64_t answered = asked_ > g_answered ? asked_ : 0;
    if (answered != 0) g_answered = answered;
    if (active_ || closing_ || !visible_) return;
    WindowPane* front = GetFrontWindow();
    // A modal window keeps the front while it runs.
    if (front != nullptr && front != this && front->HasAttribute(wattr::Modal) && front->visible_)
        return;
    // A late answer to a request that a later one has overtaken, as when windows are shown and
    // selected in quick succession and the first is activated once they all are: the front stays
    // where the program put it, and the toolkit is asked again for it.
    if (answered != 0 && answered != g_asks && front != nullptr && front != this) {
        PostActivation();
        return;
    }
    // The toolkit has activated the window already. Asking it again would answer a late
    // activation of one window with a request that a later one answers in turn: two windows
    // selected in quick succession would take the front from each other without end.
    SelectWindow(false);
}

void WindowPane::OnResizeFromToolkit() {
    QWidget* content = GetWidget();
    int32_t dw = content->width() - GetFrame().width();
    int32_t dh = content->height() - GetFrame().height();
    if (dw != 0 || dh != 0) ResizeFrameBy(dw, dh);
}

void WindowPane::AttemptClose() { DoClose(); }

void WindowPane::DoClose() {
    if (closing_) return;
    HideWindow();
    closing_ = true;
    erase(g_order, this);
    if (IsOnDuty()) SwitchTarget(GetSuperCommander());
    if (Application* app = Application::Get())
        app->DeleteLater(std::unique_ptr<WindowPane>(this));
    else
        delete this;
}

void WindowPane::OnExposedFromToolkit() {
    if (frameKnown_ || !visible_) return;
    frameKnown_ = true;
    if (std::exchange(activateWhenShown_, false) && asked_ == g_asks) {
        // Asked for still (no window was asked for since), and the keyboard is still in the window
        // of the program that had it then, or none of the program's windows had it then (it was
        // on its way as a window closed, and where the window manager put it next was not chosen
        // by the user); not when it has it already.
        const uint32_t focus = InputFocus();
        if (focus != frameWidget_->winId() && (focusAtAsk_ == 0 || focus == focusAtAsk_))
            AskToolkitToActivate();
    }
    if (const std::optional<QMargins> m = WindowManagerFrame(*frameWidget_))
        wmFrame_ = FrameWidths{m->left(), m->top(), m->right(), m->bottom()};
    known_frame(*this).margins = frame_margins();
    const std::optional<Rect> asked = std::exchange(placing_, std::nullopt);
    if (const std::optional<Rect> owner = std::exchange(centring_, std::nullopt)) {
        // Centred with the frame expected: again with the real one, the content keeping its size.
        Place(centred(*owner, GetStructureBounds()));
        return;
    }
    FrameKnown(asked ? &*asked : nullptr);
}

void WindowPane::FrameKnown(const Rect* asked) {
    if (asked != nullptr && GetStructureBounds() != *asked) Place(*asked);
}

Rect WindowPane::GetContentBounds() const {
    QWidget* content = GetWidget();
    lay_out(*frameWidget_);
    const QRect client = frameWidget_->geometry();
    return Rect::FromSize(client.x() + content->x(), client.y() + content->y(), content->width(),
                          content->height());
}

Rect WindowPane::GetStructureBounds() const {
    const QMargins m = frame_margins();
    return FromQRect(frameWidget_->geometry().marginsAdded(m));
}

QMargins WindowPane::frame_margins() const {
    if (!frameKnown_) return expected_frame(*this);
    if (wmFrame_) return QMargins(wmFrame_->left, wmFrame_->top, wmFrame_->right, wmFrame_->bottom);
    const QRect f = frameWidget_->frameGeometry(), g = frameWidget_->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

void WindowPane::Place(const Rect& structure) {
    QWidget* content = GetWidget();
    const Rect s = GetStructureBounds(), c = GetContentBounds();
    const int32_t w = structure.width() - (s.width() - c.width());
    const int32_t h = structure.height() - (s.height() - c.height());
    if (w != c.width() || h != c.height()) {
        if (HasAttribute(wattr::Resizable)) {
            // The frame's layout sizes the content: resize the frame by the same amount.
            frameWidget_->resize(frameWidget_->width() + w - c.width(),
                                 frameWidget_->height() + h - c.height());
            lay_out(*frameWidget_);
            content->resize(w, h);
        } else {
            content->setFixedSize(w, h);
            frameWidget_->adjustSize();
        }
        OnResizeFromToolkit();
    }
    // The top-level widget is placed inside the frame: a window manager keeps it there and puts its
    // frame around it (the toolkit asks for static gravity once a window is placed so).
    const QMargins m = frame_margins();
    frameWidget_->setGeometry(
        QRect(QPoint(structure.left + m.left(), structure.top + m.top()), frameWidget_->size()));
}

void WindowPane::SetContentBounds(const Rect& g) {
    placing_.reset();
    centring_.reset();
    const Rect s = GetStructureBounds(), c = GetContentBounds();
    Place(Rect{g.top - (c.top - s.top), g.left - (c.left - s.left),
               g.bottom + (s.bottom - c.bottom), g.right + (s.right - c.right)});
}

void WindowPane::SetStructureBounds(const Rect& g) {
    centring_.reset();
    Place(g);
    if (!frameKnown_) placing_ = g;
}

void WindowPane::BelongTo(WindowPane& owner) {
    // The windows exist in the window system from here on, so that the relation reaches it before
    // this one is shown.
    frameWidget_->winId();
    owner.frameWidget_->winId();
    frameWidget_->windowHandle()->setTransientParent(owner.frameWidget_->windowHandle());
}

void WindowPane::CenterOver(WindowPane& owner) {
    BelongTo(owner);
    const Rect o = owner.GetStructureBounds();
    SetStructureBounds(centred(o, GetStructureBounds()));
    // The frame may turn out other than expected (a window manager slow to say): then the window is
    // centred again once it is known.
    if (!frameKnown_) centring_ = o;
}

void WindowPane::KeepAbove(WindowPane& owner) {
    if (&owner == this) return;
    keptAbove_ = &owner;
    // The toolkit tells the window manager when it next maps the window; a shown one is told now.
    BelongTo(owner);
    if (visible_) {
        SetTransientFor(frameWidget_->windowHandle(), owner.frameWidget_->windowHandle());
        if (!closing_) frameWidget_->raise();
    }
}

void WindowPane::SetDefaultButton(PaneIDT id) {
    if (auto* old = dynamic_cast<PushButton*>(FindPaneByID(defaultButton_))) old->SetDefault(false);
    defaultButton_ = id;
    if (auto* b = dynamic_cast<PushButton*>(FindPaneByID(id))) b->SetDefault(true);
}

void WindowPane::SetCancelButton(PaneIDT id) { cancelButton_ = id; }

std::vector<WindowPane*> WindowPane::GetWindowList() {
    std::vector<WindowPane*> out;
    for (WindowPane* w : g_order)
        if (w->visible_) out.push_back(w);
    return out;
}

WindowPane* WindowPane::GetFrontWindow() {
    for (WindowPane* w : g_order)
        if (w->visible_ && !w->closing_) return w;
    return nullptr;
}

std::vector<WindowPane*> WindowPane::AllWindows() { return g_all; }

void WindowPane::BeTarget() {
    if (QWidget* c = GetWidget()) c->setFocus();
}

bool WindowPane::HandleKeyPress(const KeyPress& key) {
    if (key.keyCode == key::Tab && (key.modifiers & (mod::Command | mod::Option)) == 0) {
        // Tab and Shift-Tab move between the window's edit fields.
        std::vector<EditField*> fields;
        std::function<void(View*)> collect = [&](View* v) {
            for (Pane* p : v->GetSubPanes()) {
                if (auto* f = dynamic_cast<EditField*>(p);
                    f != nullptr && f->IsVisible() && f->IsEnabled())
                    fields.push_back(f);
                if (auto* sv = dynamic_cast<View*>(p)) collect(sv);
            }
        };
        collect(this);
        if (!fields.empty()) {
            auto it =
                std::find(fields.begin(), fields.end(), dynamic_cast<EditField*>(GetTarget()));
            size_t n = fields.size(), i;
            if (it == fields.end())
                i = 0;
            else if (key.modifiers & mod::Shift)
                i = (static_cast<size_t>(it - fields.begin()) + n - 1) % n;
            else
                i = (static_cast<size_t>(it - fields.begin()) + 1) % n;
            SwitchTarget(fields[i]);
            fields[i]->SelectAll();
            return true;
        }
    }
    return Commander::HandleKeyPress(key);
}

bool WindowPane::ObeyCommand(CommandT command, void* param) {
    if (command == cmd::Close && HasAttribute(wattr::CloseBox)) {
        AttemptClose();
        return true;
    }
    return Commander::ObeyCommand(command, param);
}

void WindowPane::FindCommandStatus(CommandT command, CommandStatus& status) {
    if (command == cmd::Close) {
        status.enabled = HasAttribute(wattr::CloseBox);
        return;
    }
    Commander::FindCommandStatus(command, status);
}

namespace {

// Where a modal run found the target and the keyboard when it started, to give them back when it
// ends. The modal window's owner does not matter: whether a dialog belongs to a text window, to its
// text pane or to the document, the pane that had the target gets it back, and the window in front
// the keyboard, also where no window manager gives it back. A run that has put another window in
// front leaves that window there, with its own target.
//
// When the run's window went while in front (`fellBack`), the window now in front is only the
// next one in the list, which need not be the one found: a window that takes no target is hidden
// while its document is off the target chain (an application's dialog in front of it takes the
// document off) and comes back behind the others. The window found in front then comes to the
// front again, unless it is closing.
class ModalStart {
public:
    ModalStart() : target_(Commander::GetTarget()), front_(WindowPane::GetFrontWindow()) {}
    void GiveBack(bool fellBack) const {
        auto* found = static_cast<WindowPane*>(front_.get());
        WindowPane* front = WindowPane::GetFrontWindow();
        if (fellBack && found != nullptr && found != front && !found->IsClosing()) {
            found->Select();
            front = found;
        }
        if (front == nullptr || found != front) return;
        if (Commander* target = target_.get()) Commander::SwitchTarget(target);
        WindowPane::PostActivation();
    }

private:
    CommanderWatch target_, front_;
};

}  // namespace

bool WindowPane::KeepsTarget() const {
    return !g_modalRuns.empty() && g_modalRuns.back().window == this && visible_ && active_ &&
           !closing_;
}

void RunModal(WindowPane& w, const std::function<bool()>& done) {
    Application* app = Application::Get();
    const ModalStart start;
    g_modalRuns.push_back(ModalRun{&w});
    if (!w.IsWindowVisible()) w.GetFrameWidget()->setWindowModality(Qt::ApplicationModal);
    w.Select();
    if (g_modalHook) {
        auto hook = g_modalHook;
        Application::Guard([&] { hook(w); });
    }
    while (!done() && app != nullptr) app->ProcessNextEvent();
    const bool fellBack = g_modalRuns.back().wentInFront;
    g_modalRuns.pop_back();
    start.GiveBack(fellBack);
}

int RunToolkitDialog(QDialog& dialog) {
    const ModalStart start;
    WindowPane* front = WindowPane::GetFrontWindow();
    if (dialog.parentWidget() == nullptr && front != nullptr)
        dialog.setParent(front->GetFrameWidget(), dialog.windowFlags());
    const int result = dialog.exec();
    start.GiveBack(false);
    return result;
}

void SetModalHook(std::function<void(WindowPane&)> hook) { g_modalHook = std::move(hook); }
int ModalDepth() { return static_cast<int>(g_modalRuns.size()); }

namespace {
std::vector<StopKeys*> g_stopKeys;  // oldest first
}  // namespace

StopKeys::StopKeys(std::function<void()> stop) : stop_(std::move(stop)) {
    g_stopKeys.push_back(this);
}

StopKeys::~StopKeys() { std::erase(g_stopKeys, this); }

bool StopKeys::Take(const KeyPress& key) {
    const bool stopKey = key.keyCode == key::Escape ||
                         ((key.modifiers & mod::Command) != 0 &&
                          (key.keyCode == key::Period || key.keyCode == key::KeypadPeriod));
    if (!stopKey || g_stopKeys.empty() || !g_modalRuns.empty()) return false;
    g_stopKeys.back()->stop_();
    return true;
}

}  // namespace tolvane::ui
