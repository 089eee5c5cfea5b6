// Splits a text at a delimiter string. At construction every run of delimiters becomes one, and
// one delimiter at the very start and one at the very end are dropped, so ",,a,,b,," with "," holds
// "a,b". Tokens are handed out from the front.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::flowchart {

class StringTokenizer {
public:
    // With an empty text or delimiter the tokenizer holds nothing.
    StringTokenizer(std::string_view text, std::string_view delimiter);

    // 0 for an empty text, else the delimiters in it (not overlapping) plus one.
    int countTokens() const;
    bool hasMoreTokens() const { return !text_.empty(); }
    // The text before the first delimiter (the whole text when there is none), which is removed
    // together with that delimiter; "" when nothing is left.
    std::string nextToken();
    // The same with a one-off delimiter (the text is not normalised for it). An empty delimiter
    // hands out the whole text.
    std::string nextToken(std::string_view delimiter);
    std::string remainingString() const { return text_; }

private:
    std::string text_;
    std::string delimiter_;
};

}  // namespace tolvane::flowchart
