// Commanders: the chain of objects that menu commands and key presses travel along. The target is
// the commander that receives them first; each commander passes what it does not handle to its
// super-commander, up to the application at the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::ui {

using CommandT = int32_t;

// Command numbers the layer itself knows about; the program's own numbers start at 1001.
namespace cmd {
constexpr CommandT Nothing = 0;
constexpr CommandT About = 1;
constexpr CommandT New = 2;
constexpr CommandT Open = 3;
constexpr CommandT Close = 4;
constexpr CommandT Save = 5;
constexpr CommandT SaveAs = 6;
constexpr CommandT Revert = 7;
constexpr CommandT PageSetup = 8;
constexpr CommandT Print = 9;
constexpr CommandT Quit = 10;
constexpr CommandT Undo = 11;
constexpr CommandT Cut = 12;
constexpr CommandT Copy = 13;
constexpr CommandT Paste = 14;
constexpr CommandT Clear = 15;
constexpr CommandT SelectAll = 16;
constexpr CommandT Preferences = 27;
// A menu's title: 2000 + the menu's id.
constexpr CommandT MenuTitleBase = 2000;
}  // namespace cmd

// A menu item without a command of its own is sent as a synthetic command that names its menu and
// item (items count from 1). Synthetic commands are negative.
constexpr CommandT SyntheticCommand(int16_t menuID, int16_t item) {
    return -((static_cast<int32_t>(menuID) << 16) | static_cast<uint16_t>(item));
}
constexpr bool IsSyntheticCommand(CommandT c) { return c < 0; }
constexpr int16_t SyntheticMenu(CommandT c) { return static_cast<int16_t>((-c) >> 16); }
constexpr int16_t SyntheticItem(CommandT c) { return static_cast<int16_t>((-c) & 0xFFFF); }

// What FindCommandStatus reports for one command: enabled, a check mark, and an item text (empty
// keeps the menu's own text). Texts are Mac Roman.
struct CommandStatus {
    bool enabled = false;
    bool usesMark = false;
    bool marked = false;
    std::string name;
};

// Modifier bits of key presses and clicks (Command is the Ctrl key, Option the Alt key, Control the
// Meta key).
namespace mod {
constexpr uint16_t Command = 0x0100;
constexpr uint16_t Shift = 0x0200;
constexpr uint16_t CapsLock = 0x0400;
constexpr uint16_t Option = 0x0800;
constexpr uint16_t Control = 0x1000;
}  // namespace mod

// Virtual key codes of the keys the program looks at (fixed codes of a US keyboard's keys).
namespace key {
constexpr uint8_t Return = 0x24;
constexpr uint8_t Tab = 0x30;
constexpr uint8_t Space = 0x31;
constexpr uint8_t Backspace = 0x33;
constexpr uint8_t Escape = 0x35;
constexpr uint8_t Period = 0x2F;
constexpr uint8_t KeypadPeriod = 0x41;
constexpr uint8_t Enter = 0x4C;
constexpr uint8_t Home = 0x73;
constexpr uint8_t PageUp = 0x74;
constexpr uint8_t ForwardDelete = 0x75;
constexpr uint8_t End = 0x77;
constexpr uint8_t PageDown = 0x79;
constexpr uint8_t Left = 0x7B;
constexpr uint8_t Right = 0x7C;
constexpr uint8_t Down = 0x7D;
constexpr uint8_t Up = 0x7E;
}  // namespace key

// One key press: the character (Mac Roman; letters in upper case only with Shift), the virtual key
// code and the modifiers. A pane built on a native widget sets `native` when it wants the widget to
// take the key itself.
struct KeyPress {
    uint8_t charCode = 0;
    uint8_t keyCode = 0xFF;
    uint16_t modifiers = 0;
    bool autoRepeat = false;
    mutable bool native = false;
};

class Commander {
public:
    explicit Commander(Commander* super = nullptr);
    virtual ~Commander();
    Commander(const Commander&) = delete;
    Commander& operator=(const Commander&) = delete;

    Commander* GetSuperCommander() const { return super_; }
    void SetSuperCommander(Commander* super);
    const std::vector<Commander*>& GetSubCommanders() const { return subs_; }

    // Handles a command; the default passes it to the super-commander. Returns true when handled.
    virtual bool ObeyCommand(CommandT command, void* param);
    // Fills in the status of a command; the default asks the super-commander.
    virtual void FindCommandStatus(CommandT command, CommandStatus& status);
    // Handles a key press; the default passes it to the super-commander. Returns true when handled.
    virtual bool HandleKeyPress(const KeyPress& key);

    // The commander that receives commands and keys first (null before any is set).
    static Commander* GetTarget() { return target_; }
    // Makes `c` the target: commanders leaving the chain hear DontBeTarget, those joining it
    // BeTarget. Returns false when the current target refuses to let go, or when a commander that
    // keeps the target (KeepsTarget) would leave the chain.
    static bool SwitchTarget(Commander* c);
    bool IsTarget() const { return target_ == this; }
    // True while this commander is on the chain from the target up.
    bool IsOnDuty() const;

    // The sub-commander that becomes the target when this one is restored (a window's last field).
    // Switching the target makes each commander on the new chain its super-commander's latent
    // sub-commander, all but those that stand on their own (windows).
    void SetLatentSub(Commander* sub) { latent_ = sub; }
    Commander* GetLatentSub() const { return latent_; }
    // Makes the latent sub-commander (followed down) or this commander the target.
    void RestoreTarget();

    // Sends a command along the chain that starts at `from`: by default the target, the top
    // commander when there is no target.
    static bool ProcessCommand(CommandT command, void* param = nullptr, Commander* from = nullptr);
    static CommandStatus ProcessCommandStatus(CommandT command, Commander* from = nullptr);
    // The commander at the top of the chain (the application), null before one exists.
    static Commander* GetTopCommander() { return top_; }

protected:
    // Hooks around a change of target. AllowDontBeTarget may refuse (the target stays).
    virtual bool AllowDontBeTarget(Commander* /*newTarget*/) { return true; }
    virtual void BeTarget() {}
    virtual void DontBeTarget() {}
    // True for a commander that its super-commander never takes as its latent sub-commander: a
    // window, which comes back by being selected. A dialog that belongs to another window or to
    // its pane must not take the place of what that window restores when it is selected again.
    virtual bool StandsAlone() const { return false; }
    // True while the target may not leave this commander: a switch to a commander outside it is
    // refused. A modal window keeps the target while it runs in front, so that keys and commands
    // reach it whatever a commander joining its chain (its owner) does in BeTarget.
    virtual bool KeepsTarget() const { return false; }
    static void SetTopCommander(Commander* c) { top_ = c; }

private:
    Commander* super_ = nullptr;
    std::vector<Commander*> subs_;
    Commander* latent_ = nullptr;
    static Commander* target_;
    static Commander* top_;
};

// A commander held across event steps (what a modal run gives back when it ends): it reads null
// once the commander is gone.
class CommanderWatch {
public:
    explicit CommanderWatch(Commander* c);
    ~CommanderWatch();
    CommanderWatch(const CommanderWatch&) = delete;
    CommanderWatch& operator=(const CommanderWatch&) = delete;
    Commander* get() const { return c_; }

private:
    friend class Commander;
    Commander* c_;
};

}  // namespace tolvane::ui
