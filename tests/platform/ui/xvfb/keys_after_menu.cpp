// Keys typed while a menu closes, under a real X server. The X server sends them to the menu's
// window, which has the keyboard until the program lets it go; on a busy machine the program takes
// them only after it has closed the menu, and the toolkit has destroyed that window by then. A key
// equivalent typed so must still act, a plain key reach the target, and a second Escape (typed for
// the menu as well) do nothing, in both ways the program can meet them: every key already there
// when it takes the Escape (sent through the X server's XTEST extension, on a connection of their
// own, as a user's keyboard sends them), or the keys coming once the program has closed the menu,
// still addressed to the menu's window (sent as the X server would have made them had it taken
// them before the program's request to let the keyboard go).
//
//   keys_after_menu
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/commander.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/support/xdo.h"

using namespace tolvane;
using namespace tolvane::ui;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;
using tolvane::testing::wait_for;

// Long enough for a loaded machine, short of the test's own limit.
constexpr unsigned kWatchdogSeconds = 50;
constexpr CommandT kDoIt = 1101;

// A document window that counts the command of its menu's item and the plain keys its content
// gets.
class Counting : public WindowPane {
public:
    Counting()
        : WindowPane(Application::Get(), Rect::FromSize(100, 120, 400, 260),
                     wattr::CloseBox | wattr::Regular),
          content(this) {}
    struct Content : Commander {
        using Commander::Commander;
        int keys = 0;
        bool HandleKeyPress(const KeyPress& k) override {
            if (k.modifiers != 0) return Commander::HandleKeyPress(k);
            ++keys;
            return true;
        }
    } content;
    int commands = 0;
    bool ObeyCommand(CommandT c, void* p) override {
        if (c != kDoIt) return WindowPane::ObeyCommand(c, p);
        ++commands;
        return true;
    }
    void FindCommandStatus(CommandT c, CommandStatus& s) override {
        if (c == kDoIt)
            s.enabled = true;
        else
            WindowPane::FindCommandStatus(c, s);
    }
};

// A keyboard of its own: keys pressed and released through XTEST on a second connection.
class Keyboard {
public:
    Keyboard() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        first_ = setup->min_keycode;
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, first_, setup->max_keycode - first_ + 1), nullptr);
        if (map != nullptr) {
            per_ = map->keysyms_per_keycode;
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
            std::free(map);
        }
    }
    ~Keyboard() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0 && per_ > 0; }

    // The keycode of keysym `sym`.
    uint8_t code_of(xcb_keysym_t sym) {
        for (size_t i = 0; i < syms_.size(); ++i)
            if (syms_[i] == sym) return static_cast<uint8_t>(first_ + i / per_);
        check(false, "no key for keysym " + std::to_string(sym));
        return 0;
    }
    // Presses (or releases) the key of keysym `sym`.
    void press(xcb_keysym_t sym, bool down = true) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code_of(sym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    void tap(xcb_keysym_t sym) {
        press(sym);
        press(sym, false);
    }
    // Returns once the X server has taken all that was sent (and sent the events it made).
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    // Sends the press and the release of the key of keysym `sym`, with the modifiers `state`
    // held, to the window `to` of the program as events the X server made for the window `as`.
    void send(xcb_window_t to, xcb_window_t as, xcb_keysym_t sym, uint16_t state) {
        xcb_key_press_event_t e{};
        e.detail = code_of(sym);
        e.root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        e.event = as;
        e.state = state;
        e.same_screen = 1;
        for (uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            e.response_type = type;
            xcb_send_event(c_, 0, to, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&e));
        }
    }

private:
    xcb_connection_t* c_;
    uint8_t first_ = 0;
    int per_ = 0;
    std::vector<xcb_keysym_t> syms_;
};

}  // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    ::alarm(kWatchdogSeconds);
    auto menu = std::make_unique<Menu>(140, "Test", 't');
    menu->AppendItem("Do It", kDoIt, 'k');
    MenuBar::Get().InstallMenu(std::move(menu));
    auto* w = new Counting;
    w->FinishCreate();
    w->ShowWindow();
    w->Select();
    Commander::SwitchTarget(&w->content);
    Keyboard keyboard;
    check(keyboard.ok(), "no second connection to the X server");
    QMenu* m = w->GetFrameWidget()->findChild<QMenuBar*>()->actions().value(0)->menu();
    check(m != nullptr, "the window has no menu");
    if (failures > 0 || m == nullptr) return 1;

    const struct {
        const char* order;
        bool late;
    } rows[] = {
        {"all there before the program takes the Escape", false},
        {"coming for the menu's window once the program has closed the menu", true},
    };
    for (const auto& row : rows) {
        const std::string what = std::string("keys ") + row.order;
        w->commands = w->content.keys = 0;
        check(tolvane::testing::activate(w->GetFrameWidget()),
              what + ": the window has no keyboard");
        m->popup(w->GetFrameWidget()->mapToGlobal(QPoint(20, 40)));
        check(wait_for([&] { return m->isVisible(); }), what + ": the menu does not open");
        tolvane::testing::x_handled();  // the menu has the keyboard
        const auto menu_window = static_cast<xcb_window_t>(m->windowHandle()->winId());
        // The keys that follow the Escape: another Escape (typed for the menu too, it does
        // nothing), Ctrl+K, the menu's key equivalent, then Right.
        keyboard.tap(XK_Escape);
        if (row.late) {
            keyboard.sync();
            check(wait_for([&] { return !m->isVisible(); }),
                  what + ": Escape does not close the menu");
            tolvane::testing::x_handled();
            const auto window = static_cast<xcb_window_t>(w->GetFrameWidget()->winId());
            keyboard.send(window, menu_window, XK_Escape, 0);
            keyboard.send(window, menu_window, XK_k, XCB_MOD_MASK_CONTROL);
            keyboard.send(window, menu_window, XK_Right, 0);
        } else {
            keyboard.tap(XK_Escape);
            keyboard.press(XK_Control_L);
            keyboard.tap(XK_k);
            keyboard.press(XK_Control_L, false);
            keyboard.tap(XK_Right);
        }
        keyboard.sync();
        wait_for([&] { return w->commands > 0 && w->content.keys > 0; }, 10000);
        tolvane::testing::x_handled();
        check(!m->isVisible(), what + ": the menu stays open");
        check(w->commands == 1, what + ": the key equivalent acted " + std::to_string(w->commands) +
                                    " times, not once");
        check(w->content.keys == 1, what + ": the target got " + std::to_string(w->content.keys) +
                                        " plain keys, not one");
    }
    Commander::SwitchTarget(w);
    w->DoClose();
    std::printf("%s\n", failures == 0 ? "1 passed, 0 failed" : "0 passed, 1 failed");
    return failures == 0 ? 0 : 1;
}
