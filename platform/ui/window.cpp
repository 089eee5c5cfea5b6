#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/menu.h"
#include "platform/ui/pane_widget.h"
#include "platform/ui/qt_bridge.h"

namespace tolvane::ui {

namespace {

std::vector<WindowPane*> g_order;  // front to back
std::vector<WindowPane*> g_all;    // creation order
std::function<void(WindowPane&)> g_modalHook;
int g_modalDepth = 0;

void erase(std::vector<WindowPane*>& v, WindowPane* w) {
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
}

// ---- The window manager's frames
//
// A window manager draws a frame (title bar, borders) round each window once it is shown, and says
// how wide it is in the window's _NET_FRAME_EXTENTS property. The toolkit learns it later still,
// and until then takes the window for frameless: its structure would be its content, and a move
// would put the content where the frame belongs. Saved window places must come back where they
// were, so a shown window's structure comes from that property, waited for (a second at most),
// and windows are placed by their content.

xcb_connection_t* x_connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t x_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// The values of a property of a window, empty when it has none.
std::vector<uint32_t> x_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                 xcb_atom_t type) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
  if (r != nullptr && r->type == type && r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    values.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return values;
}

// Whether a window manager runs that reports its frames; asked once.
bool frames_reported(xcb_connection_t* c) {
  static const bool reported = [c] {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::vector<uint32_t> supported =
        x_property(c, root, x_atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), x_atom(c, "_NET_FRAME_EXTENTS")) !=
           supported.end();
  }();
  return reported;
}

// The top-level widget: an optional menu bar above the content pane.
class WindowFrame : public QWidget {
 public:
  explicit WindowFrame(WindowPane* w) : w_(w) {}
  void detach() { w_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    // A bounded wait that keeps the windows painted holds the user's actions back, closing too.
    if (w_ == nullptr || IsInputHeld()) return;
    WindowPane* w = w_;
    Application::Guard([&] {
      if (w->HasAttribute(wattr::CloseBox)) w->AttemptClose();
    });
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && w_ != nullptr && isActiveWindow()) {
      WindowPane* w = w_;
      Application::Guard([&] { w->OnActivationFromToolkit(true); });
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

}  // namespace

WindowPane::WindowPane(Commander* super, const Rect& contentBounds, uint32_t attributes)
    : View(nullptr, 0, Rect::FromSize(0, 0, contentBounds.width(), contentBounds.height())),
      Commander(super), attributes_(attributes) {
  auto* frame = new WindowFrame(this);
  frameWidget_ = frame;
  SetPaneOfWidget(frame, this);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (HasAttribute(wattr::Regular)) {
    if (QWidget* bar = MenuBar::Get().MakeToolkitMenuBar(frame)) layout->setMenuBar(bar);
  }
  QWidget* content = GetWidget();
  content->setParent(frame);
  content->setFixedSize(contentBounds.width(), contentBounds.height());
  content->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(content);
  if (HasAttribute(wattr::Dialog)) SetBackColor(gfx::RGBColor{0xEEEE, 0xEEEE, 0xEEEE});
  if (HasAttribute(wattr::Modal)) frame->setWindowModality(Qt::ApplicationModal);
  Qt::WindowFlags flags = HasAttribute(wattr::Dialog) ? Qt::Dialog : Qt::Window;
  flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  if (HasAttribute(wattr::CloseBox)) flags |= Qt::WindowCloseButtonHint;
  if (HasAttribute(wattr::Resizable)) flags |= Qt::WindowMaximizeButtonHint;
  frame->setWindowFlags(flags);
  drawsSelf_ = true;
  g_all.push_back(this);
  g_order.push_back(this);
  frame->move(contentBounds.left, contentBounds.top);
  frame->adjustSize();
  if (HasAttribute(wattr::Resizable)) {
    content->setMinimumSize(minW_, minH_);
    content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

WindowPane::~WindowPane() {
  if (active_) active_ = false;
  erase(g_order, this);
  erase(g_all, this);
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

void WindowPane::ShowWindow() {
  if (visible_) return;
  visible_ = true;
  frameWidget_->show();
  ShowSelfWindow();
}

void WindowPane::HideWindow() {
  if (!visible_) return;
  visible_ = false;
  frameWidget_->hide();
  // Hidden windows go behind the visible ones.
  erase(g_order, this);
  g_order.push_back(this);
  if (active_) {
    MakeActive(false);
    for (WindowPane* w : g_order)
      if (w->visible_ && !w->closing_) {
        w->Select();
        break;
      }
  }
  HideSelfWindow();
}

void WindowPane::Select() { SelectWindow(true); }

void WindowPane::SelectWindow(bool tellToolkit) {
  if (closing_) return;
  ShowWindow();
  erase(g_order, this);
  g_order.insert(g_order.begin(), this);
  for (WindowPane* w : g_order)
    if (w != this && w->active_) w->MakeActive(false);
  if (tellToolkit) {
    frameWidget_->raise();
    frameWidget_->activateWindow();
  }
  if (!active_) MakeActive(true);
}

void WindowPane::MakeActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  if (active) {
    Activate();
    RestoreTarget();
  } else {
    Deactivate();
    // The target leaves a window that is no longer in front.
    if (IsOnDuty()) SwitchTarget(GetSuperCommander());
  }
}

void WindowPane::OnActivationFromToolkit(bool active) {
  if (active && !active_ && !closing_ && visible_) {
    // A modal window keeps the front while it runs.
    WindowPane* front = GetFrontWindow();
    if (front != nullptr && front != this && front->HasAttribute(wattr::Modal) && front->visible_)
      return;
    // The toolkit has activated the window already. Asking it again would answer a late
    // activation of one window with a request that a later one answers in turn: two windows
    // selected in quick succession would take the front from each other without end.
    SelectWindow(false);
  }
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

void WindowPane::AwaitFrame() const {
  if (framed_ || !frameWidget_->isVisible()) return;
  xcb_connection_t* c = x_connection();
  if (c == nullptr || !frames_reported(c)) {
    framed_ = true;
    return;
  }
  const xcb_window_t w = static_cast<xcb_window_t>(frameWidget_->winId());
  const xcb_atom_t extents = x_atom(c, "_NET_FRAME_EXTENTS");
  const QDeadlineTimer deadline(1000);
  std::vector<uint32_t> widths;  // left, right, top, bottom
  // Each query is a round trip, which also sends the request to show the window on its way.
  while ((widths = x_property(c, w, extents, XCB_ATOM_CARDINAL)).size() != 4 &&
         !deadline.hasExpired())
    QThread::msleep(2);
  if (widths.size() == 4) {
    const auto at = [&](size_t i) { return static_cast<int32_t>(widths[i]); };
    frame_ = FrameWidths{at(0), at(1), at(2), at(3)};
  }
  framed_ = true;
}

Rect WindowPane::GetContentBounds() const {
  AwaitFrame();
  QWidget* content = GetWidget();
  QPoint tl = content->mapToGlobal(QPoint(0, 0));
  if (!frameWidget_->isVisible()) tl = frameWidget_->pos() + content->pos();
  return Rect::FromSize(tl.x(), tl.y(), content->width(), content->height());
}

Rect WindowPane::GetStructureBounds() const {
  AwaitFrame();
  // The frame as the toolkit knows it, or as the window manager has said it is where the toolkit
  // does not know it yet.
  const QRect own = frameWidget_->geometry(), known = frameWidget_->frameGeometry();
  const QRect fg =
      own.marginsAdded(QMargins(std::max(frame_.left, own.left() - known.left()),
                                std::max(frame_.top, own.top() - known.top()),
                                std::max(frame_.right, known.right() - own.right()),
                                std::max(frame_.bottom, known.bottom() - own.bottom())));
  Rect content = GetContentBounds();
  // The frame must hold the content even where the platform reports no decorations yet.
  return Rect{std::min(fg.top(), content.top), std::min(fg.left(), content.left),
              std::max(fg.top() + fg.height(), content.bottom),
              std::max(fg.left() + fg.width(), content.right)};
}

void WindowPane::SetContentBounds(const Rect& g) {
  AwaitFrame();
  QWidget* content = GetWidget();
  Rect now = GetContentBounds();
  if (g.width() != now.width() || g.height() != now.height()) {
    if (HasAttribute(wattr::Resizable)) {
      // The frame's layout sizes the content: resize the frame by the same amount.
      int dw = frameWidget_->width() - content->width();
      int dh = frameWidget_->height() - content->height();
      frameWidget_->resize(g.width() + dw, g.height() + dh);
      frameWidget_->layout()->activate();
      content->resize(g.width(), g.height());
    } else {
      content->setFixedSize(g.width(), g.height());
      frameWidget_->adjustSize();
    }
    OnResizeFromToolkit();
  }
  // A shown window is placed by its own area (the toolkit may not know its frame yet); a hidden
  // one by its frame's corner, as the toolkit places a window it has not shown.
  const QPoint corner = QPoint(g.left, g.top) - content->pos();
  if (frameWidget_->isVisible())
    frameWidget_->setGeometry(QRect(corner, frameWidget_->size()));
  else
    frameWidget_->move(corner);
  // Moving a window places its frame; where the content lands depends on the decorations the
  // platform adds, so correct by what it reports.
  Rect placed = GetContentBounds();
  if (placed.left != g.left || placed.top != g.top)
    frameWidget_->move(frameWidget_->pos() + QPoint(g.left - placed.left, g.top - placed.top));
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
        if (auto* f = dynamic_cast<EditField*>(p); f != nullptr && f->IsVisible() && f->IsEnabled())
          fields.push_back(f);
        if (auto* sv = dynamic_cast<View*>(p)) collect(sv);
      }
    };
    collect(this);
    if (!fields.empty()) {
      auto it = std::find(fields.begin(), fields.end(), dynamic_cast<EditField*>(GetTarget()));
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

void RunModal(WindowPane& w, const std::function<bool()>& done) {
  Application* app = Application::Get();
  ++g_modalDepth;
  if (!w.IsWindowVisible()) w.GetFrameWidget()->setWindowModality(Qt::ApplicationModal);
  w.Select();
  if (g_modalHook) {
    auto hook = g_modalHook;
    Application::Guard([&] { hook(w); });
  }
  while (!done() && app != nullptr) app->ProcessNextEvent();
  --g_modalDepth;
}

void SetModalHook(std::function<void(WindowPane&)> hook) { g_modalHook = std::move(hook); }
int ModalDepth() { return g_modalDepth; }

}  // namespace tolvane::ui
