#include "platform/codemem/codemem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

// The permission field ("rw-p", "r-xp", ...) of the mapping that holds p, from /proc/self/maps.
std::string permissions_of(const void* p) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        auto dash = range.find('-');
        auto lo = std::stoull(range.substr(0, dash), nullptr, 16);
        auto hi = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (a >= lo && a < hi) return perms;
    }
    return "";
}

// A function `int f()` returning 42, in the host's machine code.
std::vector<std::uint8_t> answer_function() {
#if defined(__x86_64__)
    return {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax,42; ret
#elif defined(__powerpc__) && defined(__BIG_ENDIAN__)
    return {0x38, 0x60, 0x00, 0x2A, 0x4E, 0x80, 0x00, 0x20};  // li r3,42; blr
#else
    return {};
#endif
}

TEST(CodeMemory, WritableUntilSealedThenExecutableOnly) {
    auto code = answer_function();
    if (code.empty()) GTEST_SKIP() << "no sample code for this processor";
    code_memory mem(code.size());
    ASSERT_EQ(mem.bytes().size(), code.size());
    EXPECT_EQ(permissions_of(mem.address()).substr(0, 3), "rw-");
    std::memcpy(mem.bytes().data(), code.data(), code.size());
    mem.seal();
    EXPECT_TRUE(mem.sealed());
    EXPECT_TRUE(mem.bytes().empty());
    EXPECT_EQ(permissions_of(mem.address()).substr(0, 3), "r-x");
    auto fn = reinterpret_cast<int (*)()>(const_cast<void*>(mem.address()));
    EXPECT_EQ(fn(), 42);
    mem.seal();  // a second seal changes nothing
    EXPECT_EQ(fn(), 42);
}

TEST(CodeMemory, RewrittenBlockRunsTheNewCode) {
    // Two blocks filled one after the other at (likely) recycled addresses must each run what was
    // written into them, not a stale copy.
    auto code = answer_function();
    if (code.empty()) GTEST_SKIP() << "no sample code for this processor";
    for (std::uint8_t value : {7, 99}) {
        auto c = code;
#if defined(__x86_64__)
        c[1] = value;
#else
        c[3] = value;
#endif
        code_memory mem(c.size());
        std::memcpy(mem.bytes().data(), c.data(), c.size());
        mem.seal();
        auto fn = reinterpret_cast<int (*)()>(const_cast<void*>(mem.address()));
        EXPECT_EQ(fn(), value);
    }
}

TEST(CodeMemory, MoveTransfersOwnership) {
    code_memory a(100);
    const void* where = a.address();
    code_memory b(std::move(a));
    EXPECT_EQ(b.address(), where);
    EXPECT_EQ(b.size(), 100u);
    EXPECT_EQ(a.address(), nullptr);
    EXPECT_TRUE(a.bytes().empty());
    code_memory c(1);
    c = std::move(b);
    EXPECT_EQ(c.address(), where);
}

}  // namespace
