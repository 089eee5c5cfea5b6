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

// A column without a bottom says where its rows end, panes beside it included, so that a content
// takes its height from them: the bottom margin below Bottom() is the content's height.
TEST(Rows, ColumnsSayWhereTheirRowsEnd) {
    Column c(20, 16, 380, 12);
    EXPECT_EQ(c.Bottom(), 16) << "no rows yet";
    EXPECT_EQ(c.Used(), 0);
    EXPECT_EQ(c.Next(360, 20), gfx::Rect::FromSize(20, 16, 360, 20));
    Row name = c.NextRow(24, 2);
    EXPECT_EQ(name.Top(), 48);
    EXPECT_EQ(c.Bottom(), 72);
    // A caption drawn close above its field: the space taken back does not shorten the content.
    c.Space(-40);
    EXPECT_EQ(c.Next(100, 10), gfx::Rect::FromSize(20, 44, 100, 10));
    EXPECT_EQ(c.Bottom(), 72);
    EXPECT_EQ(c.Top(), 66);
    // Buttons at the side reach further down than the rows: the next row goes below them.
    Column side(400, 16, 496, 6);
    for (int i = 0; i < 3; ++i) side.Next(96, 28);
    EXPECT_EQ(side.Bottom(), 112);
    EXPECT_EQ(side.Used(), 96);
    c.Below(side.Bottom());
    EXPECT_EQ(c.Bottom(), 112);
    EXPECT_EQ(c.Next(360, 28), gfx::Rect::FromSize(20, 124, 360, 28));
    // Panes beside that end above the rows change nothing.
    c.Below(40);
    EXPECT_EQ(c.Top(), 164);
    EXPECT_EQ(c.Bottom(), 152);
    EXPECT_EQ(c.Used(), 136);
    // A column with an area reports the same; its bottom row is not part of its rows.
    Column boxed(InsideMargins(400, 300, 20, 16, 20, 14), 4);
    boxed.Next(100, 22);
    EXPECT_EQ(boxed.BottomRow(28).Top(), 258);
    EXPECT_EQ(boxed.Bottom(), 38);
}

}  // namespace
