/*
 * Checks an int-handle table that holds shared pointers by kind. A handle carries a slot in its
 * low slot_bits bits and a generation above them. get and remove answer null, not an error, for a
 * wrong kind, a bad number or a handle of another generation. So a removed handle stays dead when
 * its slot is reused. It also checks that found objects outlive removal and that concurrent add,
 * get and remove keep the count right.
 */
#include "jni/handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace tolvane::kalvex {
namespace {

TEST(Handles, LookUpByKindAndHandle) {
    handle_table t;
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<double>(2.5);
    // Handles are positive and distinct, even across kinds.
    const int ha = t.add(handle_kind::model, a);
    const int hb = t.add(handle_kind::results, b);
    EXPECT_GT(ha, 0);
    EXPECT_GT(hb, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(t.get_as<int>(handle_kind::model, ha), a);
    EXPECT_EQ(t.get_as<double>(handle_kind::results, hb), b);
    EXPECT_EQ(t.size(), 2);

    struct row {
        const char* name;
        handle_kind kind;
        int handle;
    };
    // Each of these must give null: a wrong or none kind, zero, negatives, an empty slot, the
    // right slot with the next generation, and the largest int.
    const row refused[] = {
        {"zero", handle_kind::model, 0},
        {"negative", handle_kind::model, -ha},
        {"other kind", handle_kind::results, ha},
        {"proxy kind", handle_kind::proxy, hb},
        {"none kind", handle_kind::none, ha},
        {"unused slot", handle_kind::model, ha + 7},
        {"other generation", handle_kind::model, ha + (1 << handle_table::slot_bits)},
        {"largest int", handle_kind::model, 0x7FFFFFFF},
    };
    for (const row& r : refused) EXPECT_EQ(t.get(r.kind, r.handle), nullptr) << r.name;
    // A remove with the wrong kind leaves the entry in place, as the unchanged size shows.
    EXPECT_EQ(t.remove(handle_kind::results, ha), nullptr) << "remove with the wrong kind";
    EXPECT_EQ(t.size(), 2);
}

TEST(Handles, RemovedHandleStaysDeadWhenItsSlotIsReused) {
    handle_table t;
    auto first = std::make_shared<int>(1);
    const int h1 = t.add(handle_kind::model, first);
    EXPECT_EQ(t.remove(handle_kind::model, h1), first);
    EXPECT_EQ(t.remove(handle_kind::model, h1), nullptr) << "second remove";
    const int h2 = t.add(handle_kind::model, std::make_shared<int>(2));
    EXPECT_NE(h1, h2);
    // The same low bits mean the same slot; the handles differ only in the generation.
    EXPECT_EQ((h1 ^ h2) & (handle_table::max_slots - 1), 0) << "the slot is reused";
    EXPECT_EQ(t.get(handle_kind::model, h1), nullptr);
    EXPECT_EQ(*t.get_as<int>(handle_kind::model, h2), 2);
    EXPECT_EQ(t.size(), 1);
}

// Handles stay positive ints through many reuses of one slot (the generation wraps).
TEST(Handles, GenerationWrapsWithinPositiveInts) {
    handle_table t;
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
        const int h = t.add(handle_kind::proxy, std::make_shared<int>(i));
        ASSERT_GT(h, 0);
        // The first generation_mask handles from one slot never repeat; past that the generation
        // may wrap, so only positivity is checked.
        if (i < handle_table::generation_mask) {
            EXPECT_TRUE(seen.insert(h).second) << i;
        }
        ASSERT_EQ(*t.get_as<int>(handle_kind::proxy, h), i);
        t.remove(handle_kind::proxy, h);
    }
}

// A caller that found an object keeps it alive after another thread removed its handle.
TEST(Handles, FoundObjectOutlivesRemoval) {
    handle_table t;
    std::weak_ptr<int> watch;
    std::shared_ptr<int> held;
    {
        auto p = std::make_shared<int>(42);
        watch = p;
        const int h = t.add(handle_kind::model, std::move(p));
        // held shares ownership, so after remove drops the table's reference the int lives until
        // held is reset.
        held = t.get_as<int>(handle_kind::model, h);
        t.remove(handle_kind::model, h);
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(*held, 42);
    held.reset();
    EXPECT_TRUE(watch.expired());
}

// Eight threads each add 2000 entries, removing their oldest every third round and the rest at the
// end. Every get must see its own value, and the table must end empty.
TEST(Handles, ConcurrentUse) {
    handle_table t;
    constexpr int threads = 8, rounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            std::vector<int> mine;
            for (int i = 0; i < rounds; ++i) {
                const int value = k * rounds + i;
                const int h = t.add(handle_kind::results, std::make_shared<int>(value));
                mine.push_back(h);
                auto p = t.get_as<int>(handle_kind::results, h);
                if (!p || *p != value) ++wrong;
                if (i % 3 == 0) {
                    t.remove(handle_kind::results, mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (int h : mine) t.remove(handle_kind::results, h);
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(t.size(), 0);
}

}  // namespace
}  // namespace tolvane::kalvex
