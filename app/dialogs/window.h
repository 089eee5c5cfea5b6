// The base of the program's document windows: they tell their document when they come to the
// front (message 2001), keep saved bounds on the desktop, are listed in the Window menu while shown
// and are titled after their document and content.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace tolvane {

// Message a window broadcasts when it is activated (parameter: the window).
constexpr ui::MessageT kWindowActivated = 2001;

// The Window menu: one item per shown regular window after the menu's own items; the item of the
// front window is checked and choosing an item selects its window. The application owns one.
class WindowMenu {
public:
    // `menu` is the Window menu of the menu bar; its items up to now stay in front.
    explicit WindowMenu(int16_t menuID);
    ~WindowMenu();
    static WindowMenu* Current();

    void wMenuAdd(ui::WindowPane* w);
    void wMenuRemove(ui::WindowPane* w);
    // Item texts from the windows' titles, the check on the front window.
    void Update();
    // The window of a synthetic command of this menu, null when it is not one of its window items.
    ui::WindowPane* WindowOfCommand(ui::CommandT c) const;
    // Selects the window of such a command; true when it was one.
    bool Choose(ui::CommandT c);
    // Status of a command of the menu's window items; false when it is not one of them.
    bool FindStatus(ui::CommandT c, ui::CommandStatus& status);
    const std::vector<ui::WindowPane*>& Windows() const { return windows_; }
    int16_t FirstWindowItem() const { return first_; }

private:
    int16_t menuID_;
    int16_t first_;
    std::vector<ui::WindowPane*> windows_;
};

class Window : public ui::WindowPane, public ui::Broadcaster {
public:
    Window(ui::Commander* super, const ui::Rect& contentBounds, uint32_t attributes);
    ~Window() override;

    // The name of what the window shows ("Equations"); null for none.
    virtual const std::string* ContentName() const { return nullptr; }
    // Title: the document's name, " - " and the content name under a document; the content name
    // alone otherwise. The document's name comes from its commander (see SetDocumentNamer).
    void UpdateTitle();
    // Structure bounds relative to the desktop's top-left corner.
    void GetBounds(ui::Rect& r) const;
    // Places the window at saved structure bounds, kept on the desktop and at least the minimum size.
    void SetBounds(const ui::Rect& r);

    // The document's name for a super-commander that is a document; the document class installs it.
    static void SetDocumentNamer(std::function<const std::string*(ui::Commander*)> namer);

protected:
    void ActivateSelf() override;
    void ShowSelfWindow() override;
    void HideSelfWindow() override;
};

}  // namespace tolvane
