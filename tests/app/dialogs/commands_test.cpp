#include "app/dialogs/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "platform/ui/menu.h"

using namespace tolvane;

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

// Each menu's letter lies in its title and no two menus of the bar share one; each item's letter
// lies in its text and no two items of one menu share one; no two items anywhere share a key
// equivalent, and none takes a key that a window keeps for itself.
TEST(Commands, MenuLettersAndKeysNeverCollide) {
    std::set<char> titleLetters;
    std::set<int16_t> ids;
    std::map<std::pair<char, bool>, std::string> keys;
    for (const MenuSpec& m : menus) {
        EXPECT_TRUE(ids.insert(m.id).second) << "menu " << m.id << " twice";
        if (m.title != nullptr) {
            EXPECT_NE(ui::MnemonicIndex(m.title, m.mnemonic), std::string::npos) << m.title;
            EXPECT_TRUE(titleLetters.insert(lower(m.mnemonic)).second)
                << m.title << " shares its letter";
        }
        std::set<char> letters;
        for (const MenuEntry& e : m.items) {
            const std::string text = e.text;
            if (text == "-") continue;
            EXPECT_NE(ui::MnemonicIndex(text, e.mnemonic), std::string::npos)
                << text << " lacks its letter";
            EXPECT_TRUE(letters.insert(lower(e.mnemonic)).second) << text << " shares its letter";
            if (e.submenu != 0) {
                EXPECT_TRUE(std::any_of(
                    std::begin(menus), std::end(menus),
                    [&](const MenuSpec& s) { return s.id == e.submenu && s.title == nullptr; }))
                    << text << " opens no submenu";
            }
            if (e.key == 0) continue;
            const auto [at, fresh] = keys.emplace(std::pair(lower(e.key), e.shift), text);
            EXPECT_TRUE(fresh) << text << " has the key of " << at->second;
            if (!e.shift) {
                EXPECT_EQ(std::count(std::begin(window_keys), std::end(window_keys), lower(e.key)),
                          0)
                    << text << " takes a window's own key";
            }
        }
    }
}

// The letters as the toolkit's menus use them: at a word start where there is one, and items added
// at run time take the first letter still free.
TEST(Commands, MnemonicsSitAtWordStartsAndRunTimeItemsTakeFreeLetters) {
    struct Case {
        const char* text;
        char mnemonic;
        size_t at;
    };
    const Case cases[] = {
        {"Save As\xC9", 'a', 5},    // the word "As", not the a of "Save"
        {"Check DT", 'k', 4},       // inside a word when no word starts with it
        {"Runge-Kutta 4", 'k', 6},  // a hyphen separates words
        {"Sensitivity\xC9", 'y', 10},   {"Quit", 'x', std::string::npos},
        {"Quit", 0, std::string::npos},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::MnemonicIndex(c.text, c.mnemonic), c.at) << c.text;

    // The integration methods as the program lists them, after a fixed item of the same menu.
    ui::Menu m(999, "");
    ui::MenuItem fixed;
    fixed.text = "Runge Test";
    fixed.mnemonic = 'r';
    m.AppendItem(fixed);
    for (const char* name : {"Euler's Method", "Runge-Kutta 2", "Runge-Kutta 4", "Auto-stepsize",
                             "Rosenbrock (stiff)", "-", "EEE"})
        m.AppendItem(name);
    // An item whose text a window has changed so that it lacks its own letter takes a free one.
    ui::MenuItem renamed;
    renamed.text = "Zap";
    renamed.mnemonic = 'q';
    m.AppendItem(renamed);
    std::string letters;
    for (int16_t i = 1; i <= m.CountItems(); ++i)
        letters += m.MnemonicOf(i) != 0 ? m.MnemonicOf(i) : '_';
    EXPECT_EQ(letters, "rek4as__z");
}
