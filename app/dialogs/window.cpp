/*
 * Keeps the Window menu in step with the program's regular windows, and gives those windows their
 * titles and desktop-relative bounds. The WindowMenu constructed last is reachable through
 * Current. Windows add themselves when shown and remove themselves when hidden or destroyed. The
 * menu maps each listed window to item first_ plus its index, so the order of windows_ and the
 * menu's trailing items must stay matched. Titles use one namer installed for all windows, and
 * each retitle refreshes the menu texts.
 */
#include "app/dialogs/window.h"

#include <algorithm>

#include "platform/ui/application.h"

namespace tolvane {
namespace {

// Set by the last WindowMenu constructed, and cleared only by that same menu's destructor.
WindowMenu* g_windowMenu = nullptr;

std::function<const std::string*(ui::Commander*)>& document_namer() {
    // Empty until SetDocumentNamer is called; until then UpdateTitle names no document.
    static std::function<const std::string*(ui::Commander*)> f;
    return f;
}

}  // namespace

WindowMenu::WindowMenu(int16_t menuID) : menuID_(menuID) {
    ui::Menu* m = ui::MenuBar::Get().FetchMenu(menuID);
    // Window items follow the menu's own items and count from 1: a menu with 3 items puts the
    // first window at item 4.
    first_ = static_cast<int16_t>((m != nullptr ? m->CountItems() : 0) + 1);
    g_windowMenu = this;
}

WindowMenu::~WindowMenu() {
    if (g_windowMenu == this) g_windowMenu = nullptr;
}

WindowMenu* WindowMenu::Current() { return g_windowMenu; }

void WindowMenu::wMenuAdd(ui::WindowPane* w) {
    // A window already listed is not added twice, which keeps the index-to-item match.
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) return;
    windows_.push_back(w);
    if (ui::Menu* m = ui::MenuBar::Get().FetchMenu(menuID_)) m->AppendItem(w->GetDescriptor());
}

void WindowMenu::wMenuRemove(ui::WindowPane* w) {
    auto it = std::find(windows_.begin(), windows_.end(), w);
    if (it == windows_.end()) return;
    // The item number is taken before erasing, because it depends on the window's index. The later
    // windows' items then move up by one, just as their indices do.
    int16_t item = static_cast<int16_t>(first_ + (it - windows_.begin()));
    windows_.erase(it);
    if (ui::Menu* m = ui::MenuBar::Get().FetchMenu(menuID_)) m->RemoveItem(item);
}

void WindowMenu::Update() {
    ui::Menu* m = ui::MenuBar::Get().FetchMenu(menuID_);
    if (m == nullptr) return;
    ui::WindowPane* front = nullptr;
    // The front window is the first regular one the window list gives; non-regular windows never
    // take the check.
    for (ui::WindowPane* w : ui::WindowPane::GetWindowList())
        if (w->HasAttribute(ui::wattr::Regular)) {
            front = w;
            break;
        }
    for (size_t i = 0; i < windows_.size(); ++i) {
        int16_t item = static_cast<int16_t>(first_ + i);
        // Stops where the menu has fewer items than listed windows.
        if (item > m->CountItems()) break;
        m->Item(item).text = windows_[i]->GetDescriptor();
        m->Item(item).marked = windows_[i] == front;
    }
}

ui::WindowPane* WindowMenu::WindowOfCommand(ui::CommandT c) const {
    // Example: first_ 4 and a synthetic command for item 5 of this menu give windows_[1]. Commands
    // of other menus, or items outside the window range, give null.
    if (!ui::IsSyntheticCommand(c) || ui::SyntheticMenu(c) != menuID_) return nullptr;
    int i = ui::SyntheticItem(c) - first_;
    if (i < 0 || i >= static_cast<int>(windows_.size())) return nullptr;
    return windows_[static_cast<size_t>(i)];
}

bool WindowMenu::Choose(ui::CommandT c) {
    ui::WindowPane* w = WindowOfCommand(c);
    if (w == nullptr) return false;
    w->Select();
    return true;
}

bool WindowMenu::FindStatus(ui::CommandT c, ui::CommandStatus& status) {
    ui::WindowPane* w = WindowOfCommand(c);
    if (w == nullptr) return false;
    // Refreshes every item's text and check before answering.
    Update();
    ui::WindowPane* front = nullptr;
    for (ui::WindowPane* x : ui::WindowPane::GetWindowList())
        if (x->HasAttribute(ui::wattr::Regular)) {
            front = x;
            break;
        }
    status.enabled = true;
    status.usesMark = true;
    status.marked = w == front;
    status.name = w->GetDescriptor();
    return true;
}

Window::Window(ui::Commander* super, const ui::Rect& contentBounds, uint32_t attributes)
    : ui::WindowPane(super, contentBounds, attributes) {
    // The document hears of the window's activation.
    if (auto* l = dynamic_cast<ui::Listener*>(super)) AddListener(l);
}

Window::~Window() {
    // Only regular windows are ever added, so only they are removed; wMenuRemove ignores a window
    // that was never listed.
    if (HasAttribute(ui::wattr::Regular))
        if (WindowMenu* m = WindowMenu::Current()) m->wMenuRemove(this);
}

void Window::SetDocumentNamer(std::function<const std::string*(ui::Commander*)> namer) {
    document_namer() = std::move(namer);
}

void Window::ActivateSelf() { BroadcastMessage(kWindowActivated, this); }

void Window::ShowSelfWindow() {
    if (HasAttribute(ui::wattr::Regular))
        if (WindowMenu* m = WindowMenu::Current()) m->wMenuAdd(this);
}

void Window::HideSelfWindow() {
    if (HasAttribute(ui::wattr::Regular))
        if (WindowMenu* m = WindowMenu::Current()) m->wMenuRemove(this);
}

void Window::UpdateTitle() {
    const std::string* content = ContentName();
    // The namer is asked about the super-commander; a null answer means the window is not under a
    // document.
    const std::string* doc = document_namer() ? document_namer()(GetSuperCommander()) : nullptr;
    std::string title;
    if (doc != nullptr) {
        title = *doc;
        // Example: document "Model" and content "Equations" give "Model - Equations"; with neither
        // name, the title is empty.
        if (content != nullptr) title += " - " + *content;
    } else if (content != nullptr) {
        title = *content;
    }
    SetDescriptor(title);
    // The menu's item texts follow the new title.
    if (WindowMenu* m = WindowMenu::Current()) m->Update();
}

void Window::GetBounds(ui::Rect& r) const {
    ui::Rect d = ui::DesktopBounds();
    // Relative to the desktop's top-left corner, the form that SetBounds takes back.
    r = GetStructureBounds().offset(-d.left, -d.top);
}

void Window::SetBounds(const ui::Rect& r) {
    if (r.empty()) return;
    const ui::Rect d = ui::DesktopBounds();
    const int32_t W = d.width(), H = d.height();
    const ui::Point minSize = GetMinSize();
    int32_t w = r.width(), h = r.height();
    // Each dimension is clamped to at least the minimum size and at most the desktop's extent.
    if (w < minSize.h)
        w = minSize.h;
    else if (w > W)
        w = W;
    if (h < minSize.v)
        h = minSize.v;
    else if (h > H)
        h = H;
    ui::Rect n = ui::Rect::FromSize(r.left, r.top, w, h);
    int32_t dh = 0, dv = 0;
    // The rectangle is then shifted back inside the desktop along each axis. Example: with W 1024,
    // left 900 and width 300, right is 1200, so dh is -176 and the window starts at 724.
    if (n.left < 0)
        dh = -n.left;
    else if (n.right > W)
        dh = W - n.right;
    if (n.top < 0)
        dv = -n.top;
    else if (n.bottom > H)
        dv = H - n.bottom;
    // Converts from desktop-relative back to screen coordinates.
    n = n.offset(dh + d.left, dv + d.top);
    // Structure to content by the frame around the content; a window that is not yet on the screen
    // takes off its real frame once the window manager has put it on.
    SetStructureBounds(n);
}

}  // namespace tolvane
