/*
 * These tests check that LineSplitter cuts a byte stream into lines. A line ends after a line
 * feed, or when it reaches kMaxLineBytes without one. Bytes after the last cut are held back as
 * pending. Split feeds chunks into a single splitter, so a line can span chunks. A randomized test
 * checks that how the input is chunked never changes the result.
 */
#include "platform/net/line_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolvane::net {
namespace {

// Collects every line the splitter emits. When pending is given, it also returns the unfinished
// tail left after the last chunk.
std::vector<std::string> Split(const std::vector<std::string>& chunks,
                               std::string* pending = nullptr) {
    LineSplitter s;
    std::vector<std::string> lines;
    for (const std::string& c : chunks) s.Feed(c, [&](std::string&& l) { lines.push_back(l); });
    if (pending) *pending = s.pending();
    return lines;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string pending;
};

TEST(LineSplitter, CutsAtLineFeedsAndAtTheLongestLine) {
    const std::string x10k(10000, 'x');
    const std::string x9999(9999, 'x');
    // The cases take the longest line as 10000 bytes. For example, x10k + "z\n" is cut after the
    // 10000th x with no line feed, and then "z\n" follows.
    const SplitCase cases[] = {
        {"two lines", {"a\nb\n"}, {"a\n", "b\n"}, ""},
        {"across chunks", {"ab", "c\nd", "e\n"}, {"abc\n", "de\n"}, ""},
        {"empty lines", {"\n\n"}, {"\n", "\n"}, ""},
        {"longest line with its line feed", {x9999 + "\n"}, {x9999 + "\n"}, ""},
        {"longest line without one, then the next", {x10k + "z\n"}, {x10k, "z\n"}, ""},
        {"a line feed just past the longest", {x10k + "\n"}, {x10k, "\n"}, ""},
        {"short after long carries nothing over", {x9999 + "\nab\n"}, {x9999 + "\n", "ab\n"}, ""},
        {"unfinished line waits", {"abc"}, {}, "abc"},
        {"zero bytes are bytes", {std::string("a\0b\n", 4)}, {std::string("a\0b\n", 4)}, ""},
        {"nothing", {}, {}, ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pending;
        EXPECT_EQ(Split(c.chunks, &pending), c.lines);
        EXPECT_EQ(pending, c.pending);
    }
}

TEST(LineSplitter, ChunkingNeverChangesTheLines) {
    // A fixed seed makes any failing round repeat.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(std::uniform_int_distribution<int>(0, 40000)(rng), '\0');
        const int lfEvery = std::uniform_int_distribution<int>(2, 30000)(rng);
        // Each byte is a line feed with a chance of about one in lfEvery, and otherwise random.
        // The spacing between line feeds thus runs from short lines to ones past the longest.
        for (char& c : bytes) c = rng() % lfEvery == 0 ? '\n' : static_cast<char>(rng());
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < bytes.size();) {
            // Chunks of 1 to 20000 bytes, so a cut can fall anywhere, including inside a line.
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 20000)(rng);
            chunks.push_back(bytes.substr(at, n));
            at += n;
        }
        std::string pendingWhole, pendingChunked;
        const auto whole = Split({bytes}, &pendingWhole);
        // Chunked and whole input must give the same lines and the same pending tail.
        EXPECT_EQ(Split(chunks, &pendingChunked), whole);
        EXPECT_EQ(pendingChunked, pendingWhole);
        std::string joined;
        for (const std::string& l : whole) {
            ASSERT_FALSE(l.empty());
            ASSERT_LE(l.size(), kMaxLineBytes);
            ASSERT_TRUE(l.back() == '\n' || l.size() == kMaxLineBytes);
            // A line feed appears only as a line's last byte.
            ASSERT_EQ(l.find('\n'), l.back() == '\n' ? l.size() - 1 : std::string::npos);
            joined += l;
        }
        // Joining the lines and the pending tail restores the input, so no byte is lost or added.
        EXPECT_EQ(joined + pendingWhole, bytes);
    }
}

}  // namespace
}  // namespace tolvane::net
