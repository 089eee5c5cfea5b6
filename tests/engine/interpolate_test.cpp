/*
 * Tests XYInterpolate, which does linear interpolation over points and clamps outside the range,
 * and XYZInterpolate, which does bilinear interpolation over a grid. In the grid, row 0 holds the
 * column axis, column 0 holds the row axis, and the other cells hold z. The counted dataset
 * records how many x values a lookup reads, to show that XYInterpolate walks or hunts from its
 * last bracket. The grid dataset checks each read against its bounds and records which rows of
 * interior cells are touched.
 */
#include "engine/interpolate.h"
#include "tests/support/fpcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tolvane {
namespace {

using test::qnan;

// Points that count how often each is read.
class counted : public XYDataset {
public:
    counted(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {}
    int getN() const override { return static_cast<int>(x_.size()); }
    double getX(int i) const override {
        // mutable lets the const getX count reads.
        ++reads;
        return x_.at(static_cast<size_t>(i));
    }
    double getY(int i) const override { return y_.at(static_cast<size_t>(i)); }
    mutable int reads = 0;

private:
    std::vector<double> x_, y_;
};

// A grid whose reads are checked against its bounds and recorded.
class grid : public XYZDataset {
public:
    grid(int m, int n, std::vector<double> cells) : m_(m), n_(n), cells_(std::move(cells)) {}
    int getM() const override { return m_; }
    int getN() const override { return n_; }
    double getZ(int r, int c) const override {
        EXPECT_TRUE(r >= 0 && r < m_ && c >= 0 && c < n_) << r << ", " << c;
        // Only interior cells are recorded, so the axis reads in row 0 and column 0 are left out.
        if (r > 0 && c > 0) rows_read.push_back(r);
        return cells_.at(static_cast<size_t>(r * n_ + c));
    }
    mutable std::vector<int> rows_read;

private:
    int m_, n_;
    std::vector<double> cells_;
};

TEST(XYInterpolate, LinearInsideClampedOutside) {
    struct Case {
        const char* what;
        double x, want;
    };
    // The data are (0, 0) and (10, 100), so 5 lies halfway and gives 50, and values outside clamp
    // to 0 or 100.
    const Case cases[] = {
        {"middle", 5, 50},          {"below the first x", -1, 0}, {"beyond the last x", 12, 100},
        {"at the last x", 10, 100}, {"at the first x", 0, 0},     {"NaN", qnan, qnan},
    };
    for (const Case& c : cases) {
        XYInterpolate f(RCPtr<XYDataset>(new counted({0, 10}, {0, 100})));
        const double got = f(c.x);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(XYInterpolate, BracketWalksAndHuntsToTheSameValues) {
    std::vector<double> x, y;
    for (int i = 0; i < 1000; ++i) {
        // Each x rises 0.5 per point with an offset of 0 to 0.2, so the points stay strictly
        // increasing: point 2 is 1.2, point 3 is 1.5.
        x.push_back(i * 0.5 + (i % 3) * 0.1);
        y.push_back(std::sin(i * 0.01) * 100);
    }
    auto* data = new counted(x, y);
    RCPtr<XYDataset> keep(data);
    XYInterpolate walking(keep);
    // Small rises walk the bracket along: a few reads per call.
    walking(0.05);
    // A rise of 0.37 is less than one interval, so each call moves the bracket at most one step. A
    // fresh interpolator with no history must give the same value.
    for (double t = 0.05; t < 499; t += 0.37) {
        data->reads = 0;
        const double got = walking(t);
        EXPECT_LE(data->reads, 6) << t;
        XYInterpolate fresh(keep);
        EXPECT_EQ(got, fresh(t)) << t;
    }
    // A jump from the first interval to the last, and back, hunts in doubling steps.
    XYInterpolate jumping(keep);
    jumping(0.1);
    data->reads = 0;
    // From the first interval to the last of 1000 points in under 40 reads, far fewer than a
    // linear walk.
    const double far = jumping(498.9);
    EXPECT_LT(data->reads, 40);
    XYInterpolate fresh(keep);
    EXPECT_EQ(far, fresh(498.9));
    EXPECT_EQ(jumping(0.3), XYInterpolate(keep)(0.3));
}

TEST(XYInterpolate, DegenerateData) {
    // With no dataset or no points the result is NaN. A single point gives its y everywhere.
    XYInterpolate none;
    EXPECT_TRUE(std::isnan(none(1)));
    XYInterpolate empty(RCPtr<XYDataset>(new counted({}, {})));
    EXPECT_TRUE(std::isnan(empty(1)));
    XYInterpolate one(RCPtr<XYDataset>(new counted({3}, {7})));
    for (double x : {-5.0, 3.0, 9.0}) EXPECT_EQ(one(x), 7) << x;
}

TEST(XYZInterpolate, BilinearAndClamped) {
    // Rows x = 1, 2; columns y = 10, 20; z = [[1, 2], [3, 4]].
    struct Case {
        const char* what;
        double x, y, want;
    };
    const Case cases[] = {
        {"first corner", 1, 10, 1},   {"last corner", 2, 20, 4},      {"middle", 1.5, 15, 2.5},
        {"below both axes", 0, 0, 1}, {"beyond both axes", 5, 50, 4}, {"on a row", 2, 15, 3.5},
        {"NaN x", qnan, 15, qnan},    {"NaN y", 1.5, qnan, qnan},
    };
    for (const Case& c : cases) {
        // Cells row by row: axis row [_, 10, 20], then x = 1 with z 1, 2, then x = 2 with z 3, 4.
        // On row x = 2, y = 15 lies halfway between 3 and 4, giving 3.5.
        auto* g = new grid(3, 3, {0, 10, 20, 1, 1, 2, 2, 3, 4});
        XYZInterpolate f;
        f.attach(RCPtr<XYZDataset>(g));
        const double got = f(c.x, c.y);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_DOUBLE_EQ(got, c.want) << c.what;
    }
}

TEST(XYZInterpolate, ExactRowReadsOneRow) {
    auto* g = new grid(4, 3, {0, 10, 20, 1, 1, 2, 2, 3, 4, 3, 5, 6});
    XYZInterpolate f;
    f.attach(RCPtr<XYZDataset>(g));
    g->rows_read.clear();
    // x = 2 lies exactly on grid row 2, so only z 3 and 4 are needed: 3 + 0.2 * (4 - 3) = 3.2.
    EXPECT_DOUBLE_EQ(f(2, 12), 3.2);
    for (int r : g->rows_read) EXPECT_EQ(r, 2);
}

TEST(XYZInterpolate, GridWithoutInteriorGivesNaN) {
    XYZInterpolate f;
    EXPECT_TRUE(std::isnan(f(1, 1)));
    // A single row holds only the axis, with no interior cells, so any lookup gives NaN.
    f.attach(RCPtr<XYZDataset>(new grid(1, 3, {0, 10, 20})));
    EXPECT_TRUE(std::isnan(f(1, 10)));
}

}  // namespace
}  // namespace tolvane
