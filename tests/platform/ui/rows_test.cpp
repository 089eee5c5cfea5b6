#include "platform/ui/rows.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::ui;

namespace {

// A row hands out boxes from both ends and the rest between them; spaces widen the gaps.
TEST(Rows, BoxesFromTheLeftFromTheRightAndTheRest) {
    Row r(20, 100, 508, 2);
    EXPECT_EQ(r.Next(64, 20, 4), gfx::Rect::FromSize(20, 104, 64, 20));
    EXPECT_EQ(r.Next(150, 26), gfx::Rect::FromSize(86, 100, 150, 26));
    r.Space(12);
    EXPECT_EQ(r.Next(60, 20), gfx::Rect::FromSize(250, 100, 60, 20));
    EXPECT_EQ(r.Left(), 312);
    EXPECT_EQ(r.NextFromRight(82, 28, -1), gfx::Rect::FromSize(426, 99, 82, 28));
    EXPECT_EQ(r.NextFromRight(40, 28), gfx::Rect::FromSize(384, 100, 40, 28));
    EXPECT_EQ(r.Rest(26), gfx::Rect::FromSize(312, 100, 70, 26));
    EXPECT_EQ(r.Top(), 100);
}

// A column stacks rows `spacing` apart, extra space where asked, and puts one row at the bottom of
// its area whatever came before.
TEST(Rows, ColumnsStackRowsAndKeepOneAtTheBottom) {
    const gfx::Rect area = InsideMargins(528, 560, 20, 16, 20, 16);
    EXPECT_EQ(area, gfx::Rect::FromSize(20, 16, 488, 528));
    Column c(area, 10);
    EXPECT_EQ(c.Next(488, 262), gfx::Rect::FromSize(20, 16, 488, 262));
    c.Space(8);
    Row r = c.NextRow(26, 2);
    EXPECT_EQ(r.Top(), 296);
    EXPECT_EQ(r.Next(64, 20), gfx::Rect::FromSize(20, 296, 64, 20));
    EXPECT_EQ(c.Top(), 332);
    c.Space(-4);
    EXPECT_EQ(c.Next(300, 22), gfx::Rect::FromSize(20, 328, 300, 22));
    EXPECT_EQ(c.Rest(), gfx::Rect::FromSize(20, 360, 488, 184));
    Row bottom = c.BottomRow(28, 10);
    EXPECT_EQ(bottom.NextFromRight(90, 28), gfx::Rect::FromSize(418, 516, 90, 28));
    EXPECT_EQ(bottom.NextFromRight(90, 28), gfx::Rect::FromSize(318, 516, 90, 28));
    EXPECT_EQ(c.Top(), 360) << "the bottom row takes nothing from the rows above";
}

}  // namespace
