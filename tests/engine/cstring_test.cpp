#include "engine/cstring.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvane {
namespace {

TEST(Cstring, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},       {"ab", "abc", -1},        {"abc", "ab", 1},
        {"b", "A", 1},           {"A", "b", -1},           {"", "", 0},
        {"", "a", -1},           {"Zeta", "zETA", 0},      {"a[", "A_", -1},  // '[' < '_'
        {"\xE9t\xE9", "a", -1},  {"z", "\xE9", 1},         {"\x80", "\xFF", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cstring::cmp(c.a, c.b), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(cstring::cmp(c.b, c.a), -c.want) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(Cstring, OrdersCaseInsensitiveMaps) {
    std::map<std::string, int, cstring::Less> m;
    m["Prey"] = 1;
    EXPECT_EQ(m.count("PREY"), 1u);
    m["predator"] = 2;
    m["\xC4pfel"] = 3;  // a Mac Roman letter sorts before all ASCII names
    EXPECT_EQ(m.begin()->second, 3);
    EXPECT_TRUE(cstring::equal("Delay", "DELAY"));
    EXPECT_FALSE(cstring::equal("Delay", "DELAYS"));
}

}  // namespace
}  // namespace tolvane
