/*
 * Exercises matrix<T>, a row-major block of rows with a fixed column count. add_row grows the
 * capacity by doubling, compact trims it, and reserve and realloc set it. Every growth is bounded
 * by maxrows, and refused growth throws the pinned message. The tests also check that no block
 * exists without columns or rows, and that copy, move and self-assignment keep the contents.
 */
#include "engine/matrix.h"
#include "tests/support/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

namespace tolvane {
namespace {

using test::error_of;

TEST(Matrix, GrowsByDoubling) {
    matrix<float> m(0, 5);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.capacity(), 0);
    // Capacity doubles from 1 only when a new row no longer fits: the 3rd row takes it from 2 to
    // 4, the 5th from 4 to 8, and the 9th from 8 to 16.
    const int want_capacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int r = 0; r < 9; ++r) {
        float* row = m.add_row();
        EXPECT_EQ(m.capacity(), want_capacity[r]) << "after row " << r;
        EXPECT_EQ(m.nrows(), r + 1);
        EXPECT_EQ(row, m[r]);
        for (int c = 0; c < 5; ++c) row[c] = static_cast<float>(10 * r + c);
    }
    EXPECT_EQ(m[8] - m[0], 40);  // row-major, rows of ncols
    // compact shrinks the capacity to the 9 rows in use and must keep every value, as the loop
    // below checks.
    m.compact();
    EXPECT_EQ(m.capacity(), 9);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 5; ++c) ASSERT_EQ(m[r][c], 10 * r + c) << r << "," << c;
}

TEST(Matrix, MaxRows) {
    EXPECT_EQ(matrix<float>(0, 0).maxrows(), INT_MAX);
    EXPECT_EQ(matrix<float>(0, -3).maxrows(), INT_MAX);
    EXPECT_EQ(matrix<float>(0, 1).maxrows(), INT_MAX / 4);
    EXPECT_EQ(matrix<double>(0, 3).maxrows(), INT_MAX / 24);
    // maxrows is INT_MAX divided by the bytes of one row: 1000000 doubles are 8e6 bytes, and
    // 2147483647 / 8e6 rounds down to 268.
    EXPECT_EQ(matrix<double>(0, 1000000).maxrows(), 268);
}

TEST(Matrix, NoColumnsHoldsNoBlock) {
    matrix<float> m(0, 0);
    for (int r = 0; r < 5; ++r) m.add_row();
    EXPECT_EQ(m.nrows(), 5);
    EXPECT_EQ(m.data(), nullptr);
    m.reserve(INT_MAX);
    EXPECT_EQ(m.capacity(), INT_MAX);
    EXPECT_EQ(m.data(), nullptr);
    // Growth beyond the largest int is refused, not overflowed.
    matrix<float> big(0, 0);
    // Doubling from this capacity would pass INT_MAX, so expand throws instead of wrapping.
    big.reserve(INT_MAX / 2 + 1);
    EXPECT_EQ(error_of([&] { big.expand(); }), "matrix::realloc too many rows");
}

TEST(Matrix, TooManyRows) {
    matrix<double> m(0, 1000000);  // maxrows 268
    EXPECT_EQ(error_of([&] { m.reserve(269); }), "matrix::realloc too many rows");
    // A refused reserve leaves the capacity and the block as they were.
    EXPECT_EQ(m.capacity(), 0);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(error_of([&] { matrix<double> n(300, 1000000); }), "matrix::realloc too many rows");
    // Doubling past maxrows is refused at once, without a retry with smaller growth, even though
    // a smaller growth would fit (no columns, so no memory is involved).
    matrix<float> z(0, 0);
    z.reserve(1500000000);
    EXPECT_EQ(error_of([&] { z.expand(); }), "matrix::realloc too many rows");
    EXPECT_EQ(z.capacity(), 1500000000);
}

TEST(Matrix, InitCopyAndAssign) {
    matrix<double> a(3, 2);
    EXPECT_EQ(a.nrows(), 3);
    EXPECT_EQ(a.capacity(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) a[r][c] = r + 0.5 * c;
    matrix<double> b(a);
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(b[2][1], 2.5);
    matrix<double> c(1, 7);
    c = a;
    EXPECT_EQ(c.ncols(), 2);
    EXPECT_EQ(c.nrows(), 3);
    EXPECT_EQ(c[1][1], 1.5);
    c = c;  // self-assignment keeps the contents
    c.copy(c);
    EXPECT_EQ(c[1][1], 1.5);
    matrix<double> d(std::move(c));
    EXPECT_EQ(d[2][0], 2.0);
    EXPECT_EQ(c.nrows(), 0);
    c.add_row()[0] = 4;  // a moved-from matrix is usable
    EXPECT_EQ(c[0][0], 4);
    a.init(0, 4);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.nrows(), 0);
    matrix<double> e;
    EXPECT_EQ(e.ncols(), 1);
    EXPECT_EQ(e.nrows(), 0);
}

TEST(Matrix, ShrinkingKeepsTheInvariant) {
    matrix<int> m(6, 2);
    m[1][1] = 11;
    // realloc to fewer rows than nrows also lowers nrows, so rows past the new end are no longer
    // counted; realloc(0) releases the block.
    EXPECT_TRUE(m.realloc(2));
    EXPECT_EQ(m.nrows(), 2);
    EXPECT_EQ(m[1][1], 11);
    m.realloc(0);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.nrows(), 0);
}

}  // namespace
}  // namespace tolvane
