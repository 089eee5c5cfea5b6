#include "platform/ui/menu.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window.h"

namespace tolvane::ui {

namespace {

// Mnemonics are ASCII letters and digits, compared without case.
bool is_mnemonic_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Whether an item shows its own mnemonic: it has one and its text (which a window may change)
// holds it.
bool own_mnemonic(const MenuItem& it) {
    return it.mnemonic != 0 && it.text != "-" &&
           MnemonicIndex(it.text, it.mnemonic) != std::string::npos;
}

// The mnemonic of every item of a menu in order (0 for separators and for an item that finds no
// free letter): its own, or the first free word start of its text, else its first free letter.
std::string menu_mnemonics(const Menu& m) {
    std::string taken;
    for (int16_t i = 1; i <= m.CountItems(); ++i)
        if (own_mnemonic(m.Item(i))) taken += lower(m.Item(i).mnemonic);
    std::string out;
    for (int16_t i = 1; i <= m.CountItems(); ++i) {
        const MenuItem& it = m.Item(i);
        char chosen = 0;
        if (own_mnemonic(it)) {
            chosen = lower(it.mnemonic);
        } else if (it.text != "-") {
            const std::string& t = it.text;
            auto free_at = [&](size_t k) {
                return is_mnemonic_char(t[k]) && taken.find(lower(t[k])) == std::string::npos;
            };
            for (int pass = 0; pass < 2 && chosen == 0; ++pass)
                for (size_t k = 0; k < t.size() && chosen == 0; ++k) {
                    const bool wordStart = k == 0 || !is_mnemonic_char(t[k - 1]);
                    if ((pass == 1 || wordStart) && free_at(k)) chosen = lower(t[k]);
                }
            if (chosen != 0) taken += chosen;
        }
        out += chosen;
    }
    return out;
}

}  // namespace

size_t MnemonicIndex(std::string_view text, char mnemonic) {
    if (!is_mnemonic_char(mnemonic)) return std::string_view::npos;
    const char m = lower(mnemonic);
    size_t first = std::string_view::npos;
    for (size_t k = 0; k < text.size(); ++k) {
        if (lower(text[k]) != m) continue;
        if (k == 0 || !is_mnemonic_char(text[k - 1])) return k;
        if (first == std::string_view::npos) first = k;
    }
    return first;
}

int16_t Menu::AppendItem(std::string_view text, CommandT command, char key, bool shift) {
    MenuItem it;
    it.text = std::string(text);
    it.command = command;
    it.keyEquivalent = key;
    it.shift = shift;
    return AppendItem(std::move(it));
}

int16_t Menu::AppendItem(MenuItem item) {
    items_.push_back(std::move(item));
    return CountItems();
}

int16_t Menu::AppendSubmenu(std::string_view text, int16_t submenuID, char mnemonic) {
    MenuItem it;
    it.text = std::string(text);
    it.submenu = submenuID;
    it.mnemonic = mnemonic;
    return AppendItem(std::move(it));
}

void Menu::InsertItem(int16_t after, std::string_view text, CommandT command) {
    MenuItem it;
    it.text = std::string(text);
    it.command = command;
    size_t pos =
        std::clamp<size_t>(static_cast<size_t>(std::max<int16_t>(after, 0)), 0, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), it);
}

void Menu::RemoveItem(int16_t item) {
    if (item >= 1 && item <= CountItems()) items_.erase(items_.begin() + (item - 1));
}

CommandT Menu::CommandOf(int16_t item) const {
    const MenuItem& it = Item(item);
    if (it.submenu != 0) return cmd::MenuTitleBase + it.submenu;
    return it.command != cmd::Nothing ? it.command : SyntheticCommand(id_, item);
}

char Menu::MnemonicOf(int16_t item) const {
    Item(item);  // throws for an item that does not exist
    return menu_mnemonics(*this)[static_cast<size_t>(item - 1)];
}

void Menu::UpdateStatus(Commander* from) {
    CommandStatus title = Commander::ProcessCommandStatus(cmd::MenuTitleBase + id_, from);
    bool any = false;
    for (int16_t i = 1; i <= CountItems(); ++i) {
        MenuItem& it = Item(i);
        if (it.text == "-") continue;
        if (it.defaultText.empty()) it.defaultText = it.text;
        CommandStatus s = Commander::ProcessCommandStatus(CommandOf(i), from);
        it.enabled = s.enabled;
        it.marked = s.usesMark && s.marked;
        // A name given for one window must not stay on the item when another window's chain is asked.
        it.text = s.name.empty() ? it.defaultText : s.name;
        any = any || s.enabled;
    }
    titleEnabled_ = title.enabled || any;
}

MenuBar& MenuBar::Get() {
    static MenuBar bar;
    return bar;
}

Menu* MenuBar::InstallMenu(std::unique_ptr<Menu> m, int16_t before, bool hierarchical) {
    Menu* raw = m.get();
    RemoveMenu(raw->GetID());
    auto it = std::find_if(menus_.begin(), menus_.end(), [&](const Entry& e) {
        return before != 0 && e.menu->GetID() == before;
    });
    menus_.insert(it, Entry{std::move(m), hierarchical});
    return raw;
}

void MenuBar::RemoveMenu(int16_t id) {
    menus_.erase(std::remove_if(menus_.begin(), menus_.end(),
                                [&](const Entry& e) { return e.menu->GetID() == id; }),
                 menus_.end());
}

Menu* MenuBar::FetchMenu(int16_t id) const {
    for (const Entry& e : menus_)
        if (e.menu->GetID() == id) return e.menu.get();
    return nullptr;
}

std::vector<Menu*> MenuBar::GetBarMenus() const {
    std::vector<Menu*> out;
    for (const Entry& e : menus_)
        if (!e.hierarchical) out.push_back(e.menu.get());
    return out;
}

void MenuBar::Clear() { menus_.clear(); }

int16_t MenuBar::FindMnemonicMenu(char c) const {
    if (c == 0) return 0;
    for (const Entry& e : menus_)
        if (!e.hierarchical && e.menu->GetMnemonic() != 0 &&
            lower(e.menu->GetMnemonic()) == lower(c))
            return e.menu->GetID();
    return 0;
}

CommandT MenuBar::FindKeyCommand(const KeyPress& k) const {
    if ((k.modifiers & mod::Command) == 0 || k.charCode == 0) return cmd::Nothing;
    bool shift = (k.modifiers & mod::Shift) != 0;
    auto lower = [](unsigned char c) { return c < 128 ? std::tolower(c) : c; };
    for (const Entry& e : menus_)
        for (int16_t i = 1; i <= e.menu->CountItems(); ++i) {
            const MenuItem& it = e.menu->Item(i);
            if (it.keyEquivalent == 0 || it.shift != shift) continue;
            if (lower(static_cast<unsigned char>(it.keyEquivalent)) == lower(k.charCode))
                return e.menu->CommandOf(i);
        }
    return cmd::Nothing;
}

bool MenuBar::ChooseItem(int16_t menuID, int16_t item, Commander* from) {
    Menu* m = FetchMenu(menuID);
    if (m == nullptr || item < 1 || item > m->CountItems()) return false;
    m->UpdateStatus(from);
    if (!m->Item(item).enabled) return false;
    Commander::ProcessCommand(m->CommandOf(item), nullptr, from);
    return true;
}

void MenuBar::UpdateMenus() {
    for (const Entry& e : menus_) e.menu->UpdateStatus();
}

namespace {

// Our menu bars never take the keyboard: Escape in an open menu closes it and the next keys go to
// the window at once (the toolkit would keep the bar's title highlighted and give it every key
// until a second Escape), and Alt pressed alone does nothing. Mnemonics still open menus.
class MenuBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* menu_bar_style() {
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new MenuBarStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style.data();
}

// For end-to-end tests: with TOLVANE_MENU_LOG naming a file, every menu that opens appends one
// line to it: the window's title, the menu's title and the items as shown, tab-separated, each
// item "+" (enabled) or "-" (disabled) and its text (UTF-8); separators are left out.
void log_menu(const WindowPane* owner, const std::string& title, const Menu& m) {
    const char* path = std::getenv("TOLVANE_MENU_LOG");
    if (path == nullptr || path[0] == 0) return;
    QString line = owner != nullptr ? ToQString(owner->GetDescriptor()) : QString();
    line += QLatin1Char('\t') + ToQString(title);
    for (int16_t i = 1; i <= m.CountItems(); ++i) {
        const MenuItem& it = m.Item(i);
        if (it.text == "-") continue;
        line += QLatin1Char('\t');
        line += QLatin1Char(it.enabled || it.submenu != 0 ? '+' : '-');
        line += ToQString(it.text);
    }
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), f);
        std::fclose(f);
    }
}

// The toolkit's text for an item or title: ampersands, plain characters in our texts, doubled, and
// one put before the mnemonic, which the toolkit then shows underlined.
QString toolkit_text(const std::string& text, char mnemonic) {
    const size_t at = MnemonicIndex(text, mnemonic);
    const QString t = ToQString(text);  // one character for each Mac Roman byte
    QString out;
    for (qsizetype k = 0; k < t.size(); ++k) {
        if (static_cast<size_t>(k) == at) out += QLatin1Char('&');
        out += t[k];
        if (t[k] == QLatin1Char('&')) out += QLatin1Char('&');
    }
    return out;
}

void fill_qmenu(QMenu* qm, int16_t menuID, WindowPane* owner, const std::string& title);

// Rebuilds a toolkit menu from the model each time it opens, with the status of its items as the
// target chain of the window whose bar shows it gives them.
void fill_qmenu(QMenu* qm, int16_t menuID, WindowPane* owner, const std::string& title) {
    // The submenus made the last time go with their items (the menu owns them, not their items).
    for (QMenu* sub : qm->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
    qm->clear();
    Menu* m = MenuBar::Get().FetchMenu(menuID);
    if (m == nullptr) return;
    m->UpdateStatus(owner != nullptr ? owner->GetMenuTarget() : nullptr);
    log_menu(owner, title, *m);
    const std::string mnemonics = menu_mnemonics(*m);
    for (int16_t i = 1; i <= m->CountItems(); ++i) {
        const MenuItem& it = m->Item(i);
        if (it.text == "-") {
            qm->addSeparator();
            continue;
        }
        QString text = toolkit_text(it.text, mnemonics[static_cast<size_t>(i - 1)]);
        if (it.submenu != 0) {
            QMenu* sub = qm->addMenu(text);
            int16_t subID = it.submenu;
            std::string subTitle = it.text;
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, subID, owner, subTitle] {
                Application::Guard([&] { fill_qmenu(sub, subID, owner, subTitle); });
            });
            continue;
        }
        if (it.keyEquivalent != 0) {
            text += QStringLiteral("\tCtrl+");
            if (it.shift) text += QStringLiteral("Shift+");
            text += QChar(std::toupper(static_cast<unsigned char>(it.keyEquivalent)));
        }
        QAction* a = qm->addAction(text);
        a->setEnabled(it.enabled);
        a->setCheckable(it.marked);
        a->setChecked(it.marked);
        QObject::connect(a, &QAction::triggered, a, [menuID, i, owner] {
            Application::Guard([&] {
                MenuBar::Get().ChooseItem(menuID, i,
                                          owner != nullptr ? owner->GetMenuTarget() : nullptr);
            });
        });
    }
}

}  // namespace

bool IsMenuOpen() { return QApplication::activePopupWidget() != nullptr; }

QWidget* MenuBar::MakeToolkitMenuBar(QWidget* parent, WindowPane* owner) {
    auto* bar = new QMenuBar(parent);
    bar->setNativeMenuBar(false);
    bar->setStyle(menu_bar_style());
    for (Menu* m : GetBarMenus()) {
        QMenu* qm = bar->addMenu(toolkit_text(m->GetTitle(), m->GetMnemonic()));
        int16_t id = m->GetID();
        std::string title = m->GetTitle();
        QObject::connect(qm, &QMenu::aboutToShow, qm, [qm, id, owner, title] {
            Application::Guard([&] { fill_qmenu(qm, id, owner, title); });
        });
    }
    return bar;
}

// ---- Keys

uint16_t ModifiersFromQt(Qt::KeyboardModifiers m) {
    uint16_t r = 0;
    if (m & Qt::ControlModifier) r |= mod::Command;
    if (m & Qt::ShiftModifier) r |= mod::Shift;
    if (m & Qt::AltModifier) r |= mod::Option;
    if (m & Qt::MetaModifier) r |= mod::Control;
    return r;
}

namespace {

// Virtual key codes of the letter and digit keys on a US keyboard.
uint8_t letter_code(char c) {
    static const char* row = "asdfhgzxcv?bqweryt123465=97-80]ou[ip?lj'k;\\,/nm.";
    for (int i = 0; row[i] != 0; ++i)
        if (row[i] == c && c != '?') return static_cast<uint8_t>(i);
    if (c == '`') return 0x32;
    return 0xFF;
}

}  // namespace

KeyPress KeyFromQt(const QKeyEvent& e) {
    KeyPress k;
    k.modifiers = ModifiersFromQt(e.modifiers());
    k.autoRepeat = e.isAutoRepeat();
    bool keypad = (e.modifiers() & Qt::KeypadModifier) != 0;
    switch (e.key()) {
    case Qt::Key_Return:
        k.keyCode = key::Return;
        k.charCode = 13;
        return k;
    case Qt::Key_Enter:
        k.keyCode = key::Enter;
        k.charCode = 3;
        return k;
    case Qt::Key_Escape:
        k.keyCode = key::Escape;
        k.charCode = 27;
        return k;
    case Qt::Key_Tab:
        k.keyCode = key::Tab;
        k.charCode = 9;
        return k;
    case Qt::Key_Backtab:
        k.keyCode = key::Tab;
        k.charCode = 9;
        k.modifiers |= mod::Shift;
        return k;
    case Qt::Key_Backspace:
        k.keyCode = key::Backspace;
        k.charCode = 8;
        return k;
    case Qt::Key_Delete:
        k.keyCode = key::ForwardDelete;
        k.charCode = 127;
        return k;
    case Qt::Key_Home:
        k.keyCode = key::Home;
        k.charCode = 1;
        return k;
    case Qt::Key_End:
        k.keyCode = key::End;
        k.charCode = 4;
        return k;
    case Qt::Key_PageUp:
        k.keyCode = key::PageUp;
        k.charCode = 11;
        return k;
    case Qt::Key_PageDown:
        k.keyCode = key::PageDown;
        k.charCode = 12;
        return k;
    case Qt::Key_Left:
        k.keyCode = key::Left;
        k.charCode = 28;
        return k;
    case Qt::Key_Right:
        k.keyCode = key::Right;
        k.charCode = 29;
        return k;
    case Qt::Key_Up:
        k.keyCode = key::Up;
        k.charCode = 30;
        return k;
    case Qt::Key_Down:
        k.keyCode = key::Down;
        k.charCode = 31;
        return k;
    case Qt::Key_Space:
        k.keyCode = key::Space;
        k.charCode = ' ';
        return k;
    case Qt::Key_Period:
        k.keyCode = keypad ? key::KeypadPeriod : key::Period;
        k.charCode = '.';
        return k;
    default: break;
    }
    int qk = e.key();
    if (qk >= Qt::Key_A && qk <= Qt::Key_Z) {
        char c = static_cast<char>('a' + (qk - Qt::Key_A));
        k.keyCode = letter_code(c);
        k.charCode = static_cast<uint8_t>((k.modifiers & mod::Shift) ? std::toupper(c) : c);
        return k;
    }
    QString t = e.text();
    if (!t.isEmpty() && t[0].unicode() >= 32) {
        int b = gfx::unicode_to_macroman(t[0].unicode());
        k.charCode = b < 0 ? '?' : static_cast<uint8_t>(b);
    } else if (qk >= 32 && qk < 127) {
        k.charCode = static_cast<uint8_t>(qk);
    }
    if (k.charCode < 128) k.keyCode = letter_code(static_cast<char>(std::tolower(k.charCode)));
    return k;
}

bool RouteKeyPress(const KeyPress& k) {
    // Menu key equivalents come first, so that a field with the focus never swallows them.
    CommandT c = MenuBar::Get().FindKeyCommand(k);
    if (c != cmd::Nothing) {
        // In front of a window that never takes the target they act as its own menu bar's items do.
        Commander* from = nullptr;
        WindowPane* front = WindowPane::GetFrontWindow();
        if (front != nullptr && front->IsWindowActive() && front->HasAttribute(wattr::NoTarget))
            from = front->GetMenuTarget();
        CommandStatus s = Commander::ProcessCommandStatus(c, from);
        if (s.enabled) Commander::ProcessCommand(c, nullptr, from);
        return true;
    }
    if (StopKeys::Take(k)) return true;
    Commander* t = Commander::GetTarget();
    if (t == nullptr) t = Commander::GetTopCommander();
    if (t == nullptr) return false;
    k.native = false;
    bool handled = t->HandleKeyPress(k);
    if (k.native) return false;
    return handled;
}

}  // namespace tolvane::ui
