/*
 * Tests fpex, a snapshot of the floating-point exception flags. reset clears the processor's
 * flags, constructing an fpex takes a snapshot, and check takes a new one. any reports only
 * invalid, overflow and divide-by-zero. set installs a given flag set on both the SSE and x87
 * units.
 */
#include "engine/fpex.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace tolvane {
namespace {

// volatile operands keep the compiler from folding the operations, so the flags are raised at run
// time.
volatile double zero = 0.0, one = 1.0, three = 3.0, huge = DBL_MAX, tiny = DBL_MIN;
// A volatile destination keeps each result from being discarded.
volatile double sink;
// On x86-64, long double arithmetic runs on the x87 unit, whose flags C library code may raise.
volatile long double zero_x = 0.0L, three_x = 3.0L, huge_x = LDBL_MAX;
volatile long double sink_x;

TEST(Fpex, OnlyInvalidOverflowAndDivideByZeroCount) {
    struct Case {
        const char* name;
        void (*raise)();
        bool any, invalid, overflow, zerodiv;
    };
    // Inexact and underflow raise flags that any ignores, so their rows expect all false.
    const Case cases[] = {
        {"nothing", [] { sink = one + one; }, false, false, false, false},
        {"inexact", [] { sink = one / three; }, false, false, false, false},
        {"underflow", [] { sink = tiny * tiny; }, false, false, false, false},
        {"invalid", [] { sink = zero / zero; }, true, true, false, false},
        {"overflow", [] { sink = huge * three; }, true, false, true, false},
        {"divide by zero", [] { sink = one / zero; }, true, false, false, true},
        {"long double invalid", [] { sink_x = zero_x / zero_x; }, true, true, false, false},
        {"long double overflow", [] { sink_x = huge_x * three_x; }, true, false, true, false},
    };
    for (const Case& c : cases) {
        fpex::reset();
        c.raise();
        const fpex f;
        EXPECT_EQ(f.any(), c.any) << c.name;
        EXPECT_EQ(f.invalid(), c.invalid) << c.name;
        EXPECT_EQ(f.overflow(), c.overflow) << c.name;
        EXPECT_EQ(f.zerodiv(), c.zerodiv) << c.name;
    }
    // Clearing the flags keeps them from reaching later tests.
    fpex::reset();
}

// set puts back exactly the flags a snapshot took, whichever unit had raised them, and takes away
// the others.
TEST(Fpex, SetPutsBackASnapshotsFlags) {
    const struct {
        const char* name;
        void (*raise)();
    } cases[] = {
        {"none", [] {}},
        {"invalid and inexact",
         [] {
             sink = zero / zero;
             sink = one / three;
         }},
        {"overflow", [] { sink = huge * three; }},
        {"long double divide by zero", [] { sink_x = three_x / zero_x; }},
        {"underflow", [] { sink = tiny * tiny; }},
    };
    for (const auto& c : cases) {
        fpex::reset();
        c.raise();
        const fpex taken;
        // Every counted flag is raised on both units between the snapshot and set, so set must
        // clear them as well as restore the snapshot's flags.
        fpex::reset();
        sink = zero / zero;
        sink = huge * three;
        sink = one / zero;
        sink_x = zero_x / zero_x;
        fpex::set(taken.flags());
        EXPECT_EQ(fpex().flags(), taken.flags()) << c.name;
    }
    fpex::reset();
}

TEST(Fpex, SnapshotStaysUntilChecked) {
    fpex::reset();
    fpex f;
    EXPECT_FALSE(f.any());
    sink = zero / zero;
    EXPECT_FALSE(f.any());  // taken before the operation
    f.check();
    EXPECT_TRUE(f.invalid());
    fpex::reset();
    EXPECT_TRUE(f.invalid());  // reset clears the processor's flags, not the snapshot
    f.check();
    EXPECT_FALSE(f.invalid());
    sink = tiny * tiny;
    f.check();
    EXPECT_TRUE(f.underflow());
    EXPECT_TRUE(f.inexact());
    // Underflow and inexact are visible in the snapshot but do not count for any.
    EXPECT_FALSE(f.any());
    fpex::reset();
}

}  // namespace
}  // namespace tolvane
