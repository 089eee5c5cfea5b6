#include "storage/offsetmap.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Character-level reference: for every source character, whether it survives and its target
// position. A caret position x maps to the target of character x when it survives; a position
// just after a surviving character maps to just after its target; a position inside a removed
// stretch maps to the next surviving character (atEnd) or just after the previous one; position 0
// stays 0 when its character was removed.
class Reference {
public:
    explicit Reference(int n) : alive_(n, true), target_(n) {
        for (int i = 0; i < n; ++i) target_[i] = i;
    }
    void insert(int p, int n) {
        for (int x = p; x < size(); ++x) target_[x] += n;
        if (n < 0)
            for (int x = p; x < p - n; ++x) alive_[x] = false;
    }
    int map(int x, bool atEnd) const {
        if (alive_[x]) return target_[x];
        int prev = x - 1;
        while (prev >= 0 && !alive_[prev]) --prev;
        int next = x + 1;
        while (next < size() && !alive_[next]) ++next;
        if (x == 0) return 0;  // before the first character: nothing moves the origin
        if (prev == x - 1) return target_[prev] + 1;
        if (atEnd && next < size()) return target_[next];
        return prev >= 0 ? target_[prev] + 1 : 0;
    }
    int size() const { return static_cast<int>(alive_.size()); }

private:
    std::vector<bool> alive_;
    std::vector<int> target_;
};

TEST(OffsetMap, NewMapIsIdentity) {
    OffsetMap m;
    for (int x : {0, 1, 17, 1000000})
        for (bool e : {false, true}) EXPECT_EQ(m(x, e), x);
    ASSERT_EQ(m.segments().size(), 1u);
    EXPECT_EQ(m.segments().at(0).length, 0x7fffffff);
}

TEST(OffsetMap, GeneratedTextOfAReactionAtZero) {
    const int g = 7;
    OffsetMap m;
    m.insert(0, -g);
    m.insert(0, 1);
    EXPECT_EQ(m(0, false), 0);
    EXPECT_EQ(m(0, true), 0);  // an empty stretch at 0 stays at 0
    for (int x = 1; x < g; ++x) {
        EXPECT_EQ(m(x, false), 0) << x;
        EXPECT_EQ(m(x, true), 1) << x;
    }
    EXPECT_EQ(m(g, false), 1);
    EXPECT_EQ(m(g, true), 1);
    EXPECT_EQ(m(g + 5, false), 6);
}

TEST(OffsetMap, RemovalPastItsSegmentIsRefusedWithoutChange) {
    OffsetMap m;
    m.insert(10, -5);  // segments [0,10) and [15, ...)
    const auto before = m.segments();
    for (auto [p, n] : {std::pair{8, -3}, std::pair{12, -1}}) {
        try {
            m.insert(p, n);
            ADD_FAILURE() << "insert(" << p << ", " << n << ") accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "internal error in OffsetMap::insert");
        }
        ASSERT_EQ(m.segments().size(), before.size());
        for (const auto& [k, ld] : before) {
            EXPECT_EQ(m.segments().at(k).length, ld.length);
            EXPECT_EQ(m.segments().at(k).delta, ld.delta);
        }
    }
}

TEST(OffsetMap, RemovalInTheLeadingGapIsRefused) {
    OffsetMap m;
    m.insert(0, -5);
    EXPECT_THROW(m.insert(2, -1), std::runtime_error);
    EXPECT_EQ(m(7, false), 2);
}

TEST(OffsetMap, RandomEditsAgreeWithCharacterReference) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int len = 40;
        OffsetMap m;
        Reference ref(len);
        std::uniform_int_distribution<int> pos(0, len - 1), amount(-6, 6), ops(1, 12);
        const int nops = ops(rng);
        std::string log;
        for (int k = 0; k < nops; ++k) {
            const int p = pos(rng);
            const int n = amount(rng);
            if (n == 0 || p - n > len) continue;
            try {
                m.insert(p, n);
            } catch (const std::runtime_error&) {
                continue;  // refused removals leave the map unchanged (tested above)
            }
            ref.insert(p, n);
            log += " insert(" + std::to_string(p) + "," + std::to_string(n) + ")";
        }
        for (int x = 0; x < len; ++x)
            for (bool e : {false, true})
                ASSERT_EQ(m(x, e), ref.map(x, e))
                    << "round " << round << " x " << x << " atEnd " << e << log;
    }
}

}  // namespace
}  // namespace tolvane
