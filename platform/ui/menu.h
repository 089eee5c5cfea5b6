// Menus built in code and shared by every window: one menu bar model that each document window
// shows. Items are enabled through the target chain each time a menu opens; key equivalents
// (Command + a character) are looked up here before any widget sees the key.
//
// Every menu and item may have a mnemonic, a letter or digit of its text that the toolkit shows
// underlined: Alt with a menu's mnemonic opens that menu of the window's bar, and an item's
// mnemonic typed in the open menu chooses the item (or opens its submenu). Items added at run time
// without one (windows, methods, model files) get the first letter still free in their menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/commander.h"

class QWidget;

namespace tolvane::ui {

class WindowPane;

struct MenuItem {
    std::string text;                 // Mac Roman; "-" is a separator
    CommandT command = cmd::Nothing;  // Nothing: a synthetic command naming menu and item is sent
    char keyEquivalent = 0;           // with Command; compared without case
    bool shift = false;               // the key equivalent needs Shift too
    char mnemonic = 0;                // compared without case; 0: the first one free in the menu
    int16_t submenu = 0;              // id of a submenu, 0 for none
    // Last status shown (kept for tests).
    bool enabled = false;
    bool marked = false;
    // The text shown when no commander names the item: its text when its status was first asked.
    std::string defaultText;
};

// Where a mnemonic shows in a text: at the first word that starts with it, else at its first
// occurrence (compared without case; words are separated by anything but letters and digits).
// npos when the text lacks it.
size_t MnemonicIndex(std::string_view text, char mnemonic);

class Menu {
public:
    Menu(int16_t id, std::string_view title, char mnemonic = 0)
        : id_(id), title_(title), mnemonic_(mnemonic) {}
    int16_t GetID() const { return id_; }
    const std::string& GetTitle() const { return title_; }
    void SetTitle(std::string_view t) { title_ = std::string(t); }
    // The title's mnemonic, 0 for none.
    char GetMnemonic() const { return mnemonic_; }

    // Items count from 1. Returns the new item's number.
    int16_t AppendItem(std::string_view text, CommandT command = cmd::Nothing, char key = 0,
                       bool shift = false);
    int16_t AppendItem(MenuItem item);
    int16_t AppendSubmenu(std::string_view text, int16_t submenuID, char mnemonic = 0);
    void InsertItem(int16_t after, std::string_view text, CommandT command = cmd::Nothing);
    void RemoveItem(int16_t item);
    void RemoveAllItems() { items_.clear(); }
    int16_t CountItems() const { return static_cast<int16_t>(items_.size()); }
    MenuItem& Item(int16_t item) { return items_.at(static_cast<size_t>(item - 1)); }
    const MenuItem& Item(int16_t item) const { return items_.at(static_cast<size_t>(item - 1)); }
    // The command an item sends.
    CommandT CommandOf(int16_t item) const;
    // The mnemonic an item shows (lower case): its own, or for an item without one (or whose text,
    // changed by a window, lacks it) the first letter or digit of its text that no item before it
    // has taken, word starts first; 0 when none is left.
    char MnemonicOf(int16_t item) const;

    // Asks the chain from `from` (by default the target) for every item's status and the title's
    // (2000 + id) and stores them. An item that no commander names shows its default text.
    void UpdateStatus(Commander* from = nullptr);
    bool IsTitleEnabled() const { return titleEnabled_; }

private:
    int16_t id_;
    std::string title_;
    char mnemonic_;
    std::vector<MenuItem> items_;
    bool titleEnabled_ = true;
};

// True while a menu of the toolkit is open (a menu bar's or a pop-up's).
bool IsMenuOpen();

class MenuBar {
public:
    static MenuBar& Get();

    // Installs a menu in the bar (before the menu with id `before`, or at the end); a menu that is
    // only a submenu is installed with `hierarchical` true and does not show in the bar.
    Menu* InstallMenu(std::unique_ptr<Menu> m, int16_t before = 0, bool hierarchical = false);
    void RemoveMenu(int16_t id);
    Menu* FetchMenu(int16_t id) const;
    std::vector<Menu*> GetBarMenus() const;

    // The command of a key equivalent, Nothing when no item has it.
    CommandT FindKeyCommand(const KeyPress& k) const;
    // Chooses an item as the user would: updates its status and sends its command along the chain
    // from `from` (by default the target) when it is enabled. Returns true when the command was sent.
    bool ChooseItem(int16_t menuID, int16_t item, Commander* from = nullptr);
    // Updates every menu's status (before a menu opens, and in tests).
    void UpdateMenus();

    // Internal: a toolkit menu bar showing this model in the window `owner`, owned by `parent`
    // (the window's frame). Its menus show and send the commands of that window's target chain.
    QWidget* MakeToolkitMenuBar(QWidget* parent, WindowPane* owner);
    // Internal: the id of the bar menu whose title's mnemonic is `c` (compared without case), 0 for
    // none.
    int16_t FindMnemonicMenu(char c) const;
    void Clear();

private:
    struct Entry {
        std::unique_ptr<Menu> menu;
        bool hierarchical;
    };
    std::vector<Entry> menus_;
};

}  // namespace tolvane::ui
