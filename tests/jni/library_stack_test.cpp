#include "jni/library_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/xerr.h"
#include "tests/support/long_inputs.h"

namespace tolvane::kalvex {
namespace {

// Far less stack than the work below needs: a stack overflow ends the test program.
constexpr std::size_t thread_stack = 64u << 10;

// Recurses depth levels deep with a page of stack each and answers depth.
[[gnu::noinline]] int burn(int depth) {
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    page[sizeof page - 1] = 1;
    if (depth == 0) return 0;
    const int below = burn(depth - 1);
    return below + (page[0] == static_cast<char>(depth) ? page[sizeof page - 1] : 0);
}

// The calling thread's own stack holds the frame of the function that asks.
[[gnu::noinline]] bool on_own_stack() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    const auto low = reinterpret_cast<std::uintptr_t>(addr);
    return here >= low && here < low + size;
}

TEST(LibraryStack, DeepWorkRunsOnAThreadWithASmallStack) {
    test::on_small_stack(thread_stack, [] {
        // 4 MB of frames, and again after a visit to the thread's stack in the middle.
        EXPECT_EQ(on_library_stack([] { return burn(1024); }), 1024);
        EXPECT_EQ(on_library_stack([] {
                      const int first = burn(512);
                      const int visit = on_thread_stack([] { return burn(4); });
                      return first + visit + burn(512);
                  }),
                  1028);
    });
}

// Work for the Java side (a dataset fetched while a model is built) runs on the thread's own stack,
// everything else of an entry on the library's.
TEST(LibraryStack, EachSideRunsWhereItSays) {
    test::on_small_stack(thread_stack, [] {
        EXPECT_TRUE(on_own_stack());
        EXPECT_TRUE(on_thread_stack([] { return on_own_stack(); })) << "outside any entry";
        on_library_stack([] {
            EXPECT_FALSE(on_own_stack());
            EXPECT_TRUE(on_thread_stack([] { return on_own_stack(); }));
            EXPECT_FALSE(on_own_stack()) << "back from the thread's stack";
            EXPECT_FALSE(on_library_stack([] { return on_own_stack(); })) << "nested";
            on_thread_stack([] {
                EXPECT_FALSE(on_library_stack([] { return on_own_stack(); }))
                    << "an entry made from the thread's side";
            });
        });
        EXPECT_TRUE(on_own_stack());
    });
}

TEST(LibraryStack, ExceptionsReachTheirCallerOnTheOtherStack) {
    test::on_small_stack(thread_stack, [] {
        try {
            on_library_stack([] {
                burn(256);
                throw xerr("thrown on the library stack");
            });
            ADD_FAILURE() << "no exception";
        } catch (const xerr& e) {
            EXPECT_STREQ(e.what(), "thrown on the library stack");
        }
        // Thrown on the thread's side, caught by the work, which goes on.
        const int after = on_library_stack([] {
            try {
                on_thread_stack([] { throw std::runtime_error("thrown on the thread's stack"); });
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "thrown on the thread's stack");
            }
            return burn(256);
        });
        EXPECT_EQ(after, 256);
        // Not caught by the work: it reaches the entry.
        EXPECT_THROW(on_library_stack([] { on_thread_stack([] { throw std::range_error("x"); }); }),
                     std::range_error);
        // A move-only result comes back.
        auto p = on_library_stack([] { return std::make_unique<int>(burn(8)); });
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, 8);
    });
}

// An entry that the Java side makes while an outer entry waits on the thread's stack must not run
// on the stack where the outer entry's frames wait.
TEST(LibraryStack, EntriesMadeFromTheThreadSideKeepTheOuterFramesIntact) {
    test::on_small_stack(thread_stack, [] {
        const int total = on_library_stack([] {
            volatile unsigned pattern[4096];
            for (unsigned i = 0; i < 4096; ++i) pattern[i] = i * 2654435761u;
            const int inner = on_thread_stack([] {
                return on_library_stack([] {
                    const int deeper =
                        on_thread_stack([] { return on_library_stack([] { return burn(1024); }); });
                    return deeper + burn(1024);
                });
            });
            for (unsigned i = 0; i < 4096; ++i)
                if (pattern[i] != i * 2654435761u) return -1;
            return inner;
        });
        EXPECT_EQ(total, 2048);
    });
}

// The work starts with the thread's rounding and flags; the flags it raises are its own, and a visit
// to the thread's side neither sees nor clears them.
TEST(LibraryStack, FloatingPointFlagsStayWithTheirSide) {
    test::on_small_stack(thread_stack, [] {
        on_library_stack([] { std::feraiseexcept(FE_UNDERFLOW); });  // the stack is not new
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_INEXACT);
        ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
        on_library_stack([] {
            EXPECT_EQ(std::fegetround(), FE_UPWARD);
            EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
            std::feraiseexcept(FE_DIVBYZERO);
            on_thread_stack([] {
                EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
                std::feclearexcept(FE_ALL_EXCEPT);
                std::feraiseexcept(FE_OVERFLOW);
            });
            EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
            EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
        });
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW) << "as the visit left them";
        std::feclearexcept(FE_ALL_EXCEPT);
    });
}

// A thread pool's threads come and go: each takes its stacks with it.
TEST(LibraryStack, StacksAreUnmappedWhenTheirThreadEnds) {
    const long page = sysconf(_SC_PAGESIZE);
    for (int k = 0; k < 4; ++k) {
        std::uintptr_t outer = 0, inner = 0;
        std::thread t([&] {
            on_library_stack([&] {
                outer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                on_thread_stack([&] {
                    on_library_stack([&] {
                        inner = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                    });
                });
            });
        });
        t.join();
        for (std::uintptr_t a : {outer, inner}) {
            ASSERT_NE(a, 0u);
            unsigned char resident = 0;
            void* at = reinterpret_cast<void*>(a & ~static_cast<std::uintptr_t>(page - 1));
            EXPECT_EQ(mincore(at, static_cast<std::size_t>(page), &resident), -1)
                << "still mapped after thread " << k;
            EXPECT_EQ(errno, ENOMEM);
        }
    }
}

}  // namespace
}  // namespace tolvane::kalvex
