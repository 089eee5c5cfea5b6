/*
 * Normalises the text once at construction so that countTokens can count delimiters and nextToken
 * can cut tokens from the front with a plain find and erase; the overload with a one-off delimiter
 * works on text normalised for the constructor's delimiter.
 */
#include "flowchart_link/string_tokenizer.h"

namespace tolvane::flowchart {

StringTokenizer::StringTokenizer(std::string_view text, std::string_view delimiter) {
    if (text.empty() || delimiter.empty()) return;
    delimiter_ = delimiter;
    // Runs of delimiters become one.
    std::string t;
    t.reserve(text.size());
    const std::size_t d = delimiter.size();
    for (std::size_t i = 0; i < text.size();) {
        // With ",", the text ",,a,,b" collapses to ",a,b": one delimiter is copied and the while
        // loop skips each repeat after it.
        if (text.substr(i, d) == delimiter) {
            t += delimiter;
            i += d;
            while (text.substr(i, d) == delimiter) i += d;
        } else {
            t += text[i++];
        }
    }
    // Collapsing leaves at most one delimiter at each end, so one erase per end is enough: ",a,b"
    // becomes "a,b".
    if (t.size() >= d && std::string_view(t).substr(0, d) == delimiter) t.erase(0, d);
    if (t.size() >= d && std::string_view(t).substr(t.size() - d) == delimiter)
        t.erase(t.size() - d);
    text_ = std::move(t);
}

int StringTokenizer::countTokens() const {
    if (text_.empty()) return 0;
    int n = 1;
    for (std::size_t at = text_.find(delimiter_); at != std::string::npos;
         at = text_.find(delimiter_, at + delimiter_.size()))
        ++n;
    return n;
}

std::string StringTokenizer::nextToken() { return nextToken(delimiter_); }

std::string StringTokenizer::nextToken(std::string_view delimiter) {
    if (text_.empty()) return "";
    const std::size_t at = delimiter.empty() ? std::string::npos : text_.find(delimiter);
    std::string token;
    if (at == std::string::npos) {
        token.swap(text_);
    } else {
        token = text_.substr(0, at);
        text_.erase(0, at + delimiter.size());
    }
    return token;
}

}  // namespace tolvane::flowchart
