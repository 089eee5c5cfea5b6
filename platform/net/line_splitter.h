// Cuts a byte stream into lines: a line ends with its line feed (kept as its last byte), or when it
// has reached the longest length a reader takes at once, in which case the next line starts with
// the following byte. Bytes after the last complete line wait for more input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::net {

// The most bytes one line holds, its line feed included.
constexpr std::size_t kMaxLineBytes = 10000;

class LineSplitter {
public:
    explicit LineSplitter(std::size_t maxLine = kMaxLineBytes) : max_(maxLine) {}

    // Appends bytes and hands every line completed by them to `line`, in order. A line handed on is
    // never empty and never longer than the maximum.
    void Feed(std::string_view bytes, const std::function<void(std::string&&)>& line);

    // The bytes of the unfinished line.
    const std::string& pending() const { return pending_; }
    void Reset() { pending_.clear(); }

private:
    std::size_t max_;
    std::string pending_;
};

}  // namespace tolvane::net
