/*
 * Table-driven checks of StringTokenizer. Construction drops delimiter runs at both ends of the
 * text and collapses inner runs to a single delimiter. Then countTokens, hasMoreTokens and
 * nextToken hand out the pieces in order. A second test shows that nextToken with an explicit
 * delimiter splits once by it and leaves the stored delimiter in place for later calls.
 */
#include "flowchart_link/string_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::flowchart {
namespace {

struct TokenCase {
    const char* name;
    std::string text;
    std::string delimiter;
    std::string remaining;  // after construction
    int count;
    std::vector<std::string> tokens;  // nextToken() until nothing is left
};

TEST(StringTokenizer, NormalisesAndHandsOutTokens) {
    const TokenCase cases[] = {
        {"one token", "ab", ",", "ab", 1, {"ab"}},
        {"runs and both ends", ",,a,,b,,", ",", "a,b", 2, {"a", "b"}},
        {"only delimiters", ",,,", ",", "", 0, {}},
        {"empty text", "", ",", "", 0, {}},
        {"empty delimiter holds nothing", "a,b", "", "", 0, {}},
        {"empty fields between blanks",
         "InvalidIcon  5 null\n",
         " ",
         "InvalidIcon 5 null\n",
         3,
         {"InvalidIcon", "5", "null\n"}},
        {"longer delimiter", "::a::b::::c::", "::", "a::b::c", 3, {"a", "b", "c"}},
        {"delimiter made of its own halves", "aaaa", "aa", "", 0, {}},
        {"greeting",
         "HelloFromVisualTolvane -1 2.0\n",
         "HelloFromVisualTolvane -1",
         " 2.0\n",
         1,
         {" 2.0\n"}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        StringTokenizer t(c.text, c.delimiter);
        EXPECT_EQ(t.remainingString(), c.remaining);
        EXPECT_EQ(t.countTokens(), c.count);
        std::vector<std::string> got;
        while (t.hasMoreTokens()) got.push_back(t.nextToken());
        EXPECT_EQ(got, c.tokens);
        // Once the tokens run out, nextToken gives an empty string and countTokens gives zero,
        // instead of failing.
        EXPECT_EQ(t.nextToken(), "");
        EXPECT_EQ(t.countTokens(), 0);
    }
}

TEST(StringTokenizer, OneOffDelimiterLeavesTheStoredOne) {
    // The Java version reply: the loop runs countTokens() + 1 times and keeps the last token.
    StringTokenizer t("GetJavaVersion -1 1.4.2\n", "GetJavaVersion ");
    EXPECT_EQ(t.countTokens(), 1);
    // The stored delimiter has already been stripped, so the text is "-1 1.4.2\n". Splitting on
    // "-1 " first gives the empty text before it and then the rest, which is why the reply's loop
    // keeps the last token.
    EXPECT_EQ(t.nextToken("-1 "), "");
    EXPECT_EQ(t.nextToken("-1 "), "1.4.2\n");
    EXPECT_FALSE(t.hasMoreTokens());

    StringTokenizer u("a b-1 c d", " ");
    // "a b-1 c d": the one-off "-1 " yields "a b"; the stored " " then splits off "c" and leaves
    // "d".
    EXPECT_EQ(u.nextToken("-1 "), "a b");
    EXPECT_EQ(u.nextToken(), "c");
    EXPECT_EQ(u.remainingString(), "d");
    EXPECT_EQ(u.nextToken(""), "d");
}

}  // namespace
}  // namespace tolvane::flowchart
