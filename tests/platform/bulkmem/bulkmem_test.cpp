#include "platform/bulkmem/bulkmem.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// A block with its size and the byte it was filled with.
struct Block {
    unsigned char* p;
    size_t n;
    unsigned char fill;
};

Block make(size_t n, unsigned char fill) {
    auto* p = static_cast<unsigned char*>(bulkmem::allocate(n));
    if (p != nullptr) std::memset(p, fill, n);
    return Block{p, n, fill};
}

// Whether every byte of b still holds its fill: a block that overlaps another loses it.
bool intact(const Block& b) {
    for (size_t i = 0; i < b.n; ++i)
        if (b.p[i] != b.fill) return false;
    return true;
}

// Sizes on both sides of the block alignment, of the largest block cut from a slab (512 KB) and
// of a slab (2 MB).
const size_t sizes[] = {0,
                        1,
                        63,
                        64,
                        65,
                        4096,
                        30016,
                        (512 << 10) - 1,
                        512 << 10,
                        (512 << 10) + 1,
                        (2 << 20) - 64,
                        2 << 20,
                        (2 << 20) + 1,
                        (5 << 20) + 3};

TEST(BulkMem, BlocksAreAlignedWritableAndApart) {
    std::vector<Block> blocks;
    for (int round = 0; round < 3; ++round)
        for (size_t n : sizes) {
            blocks.push_back(make(n, static_cast<unsigned char>(blocks.size() + 1)));
            ASSERT_NE(blocks.back().p, nullptr) << n;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back().p) % 64, 0u) << n;
        }
    for (const Block& b : blocks) EXPECT_TRUE(intact(b)) << b.n;
    for (const Block& b : blocks) bulkmem::release(b.p);
    bulkmem::release(nullptr);
}

// Many slabs' worth of blocks, and some large ones, released in an order that empties slabs that
// are not the current one (kept or given back) and then taken again, the large ones by blocks of
// other sizes: the memory given out twice never overlaps a live block.
TEST(BulkMem, MemoryOfReleasedBlocksIsUsedAgainWithoutOverlap) {
    auto size = [](int i, size_t small) {
        return i % 50 == 5 ? (size_t{1} << 20) + 4096 * static_cast<size_t>(i % 7)
                           : small + 64 * static_cast<size_t>(i % 7);
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 1000; ++i) blocks.push_back(make(size(i, 30000), 1));
    // Keep every tenth; release the rest.
    std::vector<Block> kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i % 10 == 0)
            kept.push_back(blocks[i]);
        else
            bulkmem::release(blocks[i].p);
    }
    for (int i = 0; i < 1000; ++i)
        kept.push_back(make(size(i + 25, 20000), static_cast<unsigned char>(2 + i % 200)));
    for (const Block& b : kept) EXPECT_TRUE(intact(b)) << b.n;
    for (const Block& b : kept) bulkmem::release(b.p);
}

// A shrunk block keeps its first bytes; blocks taken after it (which may take the tail it gave
// back) do not overlap them.
TEST(BulkMem, ShrinkKeepsTheFirstBytes) {
    for (size_t n : {size_t{100000}, size_t{3} << 20}) {
        Block a = make(n, 7);
        a.p = static_cast<unsigned char*>(bulkmem::shrink(a.p, n, n / 3));
        a.n = n / 3;
        ASSERT_NE(a.p, nullptr);
        Block b = make(n / 2, 9);
        EXPECT_TRUE(intact(a)) << n;
        EXPECT_TRUE(intact(b)) << n;
        // Shrinking to nothing, and a size that is no smaller, leave a block that can be released.
        a.p = static_cast<unsigned char*>(bulkmem::shrink(a.p, a.n, a.n));
        a.p = static_cast<unsigned char*>(bulkmem::shrink(a.p, a.n, 0));
        bulkmem::release(a.p);
        bulkmem::release(b.p);
    }
}

// A block shrunk while blocks cut after it from the same slab live gives nothing back: neither
// they nor the blocks taken after the shrink overlap it or each other. (Each size is tried a few
// times, as the first block may end a slab.)
TEST(BulkMem, ShrinkOfAnEarlierBlockLeavesTheLaterOnesAlone) {
    for (size_t n : {size_t{1000}, size_t{30016}, size_t{200000}}) {
        for (int round = 0; round < 3; ++round) {
            Block a = make(n, 3);
            Block b = make(n, 4);
            a.n = n / 4;
            a.p = static_cast<unsigned char*>(bulkmem::shrink(a.p, n, a.n));
            Block c = make(n, 5);
            EXPECT_TRUE(intact(a)) << n;
            EXPECT_TRUE(intact(b)) << n;
            EXPECT_TRUE(intact(c)) << n;
            for (const Block& x : {a, b, c}) bulkmem::release(x.p);
        }
    }
}

// Threads taking and releasing blocks side by side, as runs of the library's several models
// may: no block is given to two of them.
TEST(BulkMem, ThreadsDoNotShareBlocks) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            std::vector<Block> live;
            for (int i = 0; i < 3000; ++i) {
                live.push_back(
                    make(1000 + 997 * (i % 50), static_cast<unsigned char>(t * 50 + i % 50)));
                if (live.size() > 40) {
                    if (!intact(live.front())) ++failures[static_cast<size_t>(t)];
                    bulkmem::release(live.front().p);
                    live.erase(live.begin());
                }
            }
            for (const Block& b : live) {
                if (!intact(b)) ++failures[static_cast<size_t>(t)];
                bulkmem::release(b.p);
            }
        });
    for (std::thread& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace tolvane
