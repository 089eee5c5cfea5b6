#include "engine/cstring.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace {

TEST(Cstring, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},      {"ab", "abc", -1},   {"abc", "ab", 1},
        {"b", "A", 1},          {"A", "b", -1},      {"", "", 0},
        {"", "a", -1},          {"Zeta", "zETA", 0}, {"a[", "A_", -1},  // '[' < '_'
        {"\xE9t\xE9", "a", -1}, {"z", "\xE9", 1},    {"\x80", "\xFF", -1},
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

// The symbol table's index: names found in any case, the first number kept for a name, erased
// names gone while the others stay, across the growth of a table of many names.
TEST(Cstring, NameTableFindsInsertsAndErases) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) names.push_back((i % 2 ? "Name" : "x") + std::to_string(i));
    names.push_back("NAME1");
    cstring::name_table t([&names](int n) { return std::string_view(names[size_t(n)]); });
    EXPECT_EQ(t.find("x0"), -1);
    EXPECT_FALSE(t.erase("x0"));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(t.insert(i), i);
        if (i % 3 == 0) {
            EXPECT_TRUE(t.erase(names[size_t(i / 2)]));
            EXPECT_EQ(t.insert(i / 2), i / 2);
        }
    }
    EXPECT_EQ(t.insert(5000), 1);  // NAME1 is Name1, filed already
    const std::string gone = "name4999";
    EXPECT_TRUE(t.erase(gone));
    EXPECT_FALSE(t.erase(gone));
    for (int i = 0; i < 4999; ++i) {
        std::string upper = names[size_t(i)];
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        ASSERT_EQ(t.find(upper), i) << upper;
    }
    EXPECT_EQ(t.find(gone), -1);
    EXPECT_EQ(t.find("x"), -1);
    EXPECT_EQ(cstring::hash("Prey"), cstring::hash("pREY"));
}

}  // namespace
}  // namespace tolvane
