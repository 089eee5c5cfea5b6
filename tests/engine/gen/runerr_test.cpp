// The error slot of helpers called from generated code.
#include "engine/gen/runerr.h"
#include "engine/xerr.h"

#include <gtest/gtest.h>

namespace {

using namespace tolvane;

TEST(GenRunError, GuardKeepsTheFirstErrorAndRethrowsItsType) {
    gen_clear_error();
    EXPECT_EQ(gen_guard([] {}), gen_status_ok);
    EXPECT_FALSE(gen_has_error());
    EXPECT_EQ(gen_guard([] { throw xerr_parse("first", 3, 4); }), gen_status_error);
    // A second failure while the slot is full still returns gen_status_error, but the rethrow
    // below shows that the first error was kept, with its type and position.
    EXPECT_EQ(gen_guard([] { throw xerr("second"); }), gen_status_error);
    EXPECT_TRUE(gen_has_error());
    try {
        gen_rethrow_error();
        FAIL() << "no error rethrown";
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "first");
        EXPECT_EQ(e.get_pos(), 3);
    }
    // Rethrowing empties the slot, so a second rethrow finds nothing and returns normally.
    EXPECT_FALSE(gen_has_error());
    EXPECT_NO_THROW(gen_rethrow_error());
}

}  // namespace
