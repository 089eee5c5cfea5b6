#include "results/graph_logic.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const std::string ellipsis = "\xC9";

TEST(RunNumbers, FollowTheirRules) {
    struct Row {
        const char* name;
        std::vector<int> runs;
        std::string text;
    } rows[] = {
        {"none", {}, ""},
        {"one", {3}, "Run 3"},
        {"consecutive", {1, 2, 3, 4}, "Runs 1-4"},
        {"two consecutive", {4, 5}, "Runs 4-5"},
        {"two apart", {2, 5}, "Runs 2,5"},
        {"more than two apart", {1, 4, 7}, "Runs 1" + ellipsis + "7"},
        {"a gap among several", {1, 2, 4}, "Runs 1" + ellipsis + "4"},
    };
    for (const Row& r : rows) EXPECT_EQ(run_numbers_text(r.runs), r.text) << r.name;
}

TEST(TitleNames, AreCutAt63WithTheEllipsis) {
    std::string t = "Runs 1-4: ";
    append_cut_names(t, {"A", "B"});
    EXPECT_EQ(t, "Runs 1-4: A, B");

    // Ten names of ten letters: the text before the ellipsis is 63 characters.
    std::vector<std::string> names;
    for (char c = 'a'; c < 'a' + 10; ++c) names.push_back(std::string(10, c));
    t = "Run 1: ";
    append_cut_names(t, names);
    ASSERT_EQ(t.back(), '\xC9');
    EXPECT_EQ(t.size() - 1, 63u);
    EXPECT_EQ(t.substr(0, 7 + 10 + 2), "Run 1: aaaaaaaaaa, ");

    // A name that ends exactly at 61 fits; one more character makes it the cut one.
    t = std::string(50, 'x');
    append_cut_names(t, {std::string(11, 'y')});
    EXPECT_EQ(t.size(), 61u);
    t = std::string(50, 'x');
    append_cut_names(t, {std::string(12, 'y')});
    EXPECT_EQ(t, std::string(50, 'x') + std::string(12, 'y') + ellipsis);
    // Past 63 already: the name adds nothing but the ellipsis.
    t = std::string(70, 'x');
    append_cut_names(t, {"abc"});
    EXPECT_EQ(t, std::string(70, 'x') + ellipsis);
}

TEST(TableField, QuotesOnlyInCommaSeparatedText) {
    struct Row {
        const char* name;
        std::string in;
        char sep;
        std::string out;
    } rows[] = {
        {"plain name", "prey:1", ',', "prey:1"},
        {"array element with tabs", "A[2,1]:1", '\t', "A[2,1]:1"},
        {"array element with commas", "A[2,1]:1", ',', "\"A[2,1]:1\""},
        {"a quote is doubled", "say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"a line end", "a\rb", ',', "\"a\rb\""},
    };
    for (const Row& r : rows) EXPECT_EQ(table_field(r.in, r.sep), r.out) << r.name;
}

TEST(AxisMapping, PixelsAndValuesBothWays) {
    // A y axis: pixel 299 shows 0, pixel 100 shows 10.
    AxisMapping y{0, 10, 299, 100, false};
    EXPECT_DOUBLE_EQ(y.value(299), 0);
    EXPECT_DOUBLE_EQ(y.value(100), 10);
    EXPECT_DOUBLE_EQ(y.pixel(5), 199.5);
    for (double v : {0.0, 1.25, 7.5, 10.0}) EXPECT_NEAR(y.value(y.pixel(v)), v, 1e-12);

    // A logarithmic x axis over three decades: the middle pixel is the geometric middle.
    AxisMapping x{1, 1000, 0, 300, true};
    EXPECT_NEAR(x.value(100), 10, 1e-9);
    EXPECT_NEAR(x.value(150), std::sqrt(1000.0), 1e-9);
    EXPECT_TRUE(std::isnan(x.pixel(0)));
    EXPECT_TRUE(std::isnan(x.pixel(-1)));
}

TEST(AxisMapping, ZoomBandLimits) {
    AxisMapping x{0, 100, 50, 450, false};  // 4 pixels a unit
    double lo = 0, hi = 0;
    ASSERT_TRUE(magnify_limits(x, 90, 250, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 10);
    EXPECT_DOUBLE_EQ(hi, 50);
    // A band taken the wrong way round, or of one pixel, gives nothing.
    EXPECT_FALSE(magnify_limits(x, 250, 90, lo, hi));
    EXPECT_FALSE(magnify_limits(x, 90, 90, lo, hi));
}

TEST(ProgressValue, CountsWholeRunsAndTheCurrentOne) {
    EXPECT_EQ(progress_value(1000.0 / 4, 2, 0.5), 625);
    EXPECT_EQ(progress_value(1000.0, 0, 0), 0);
    EXPECT_EQ(progress_value(1000.0, 0, 1), 1000);
    EXPECT_EQ(progress_value(1000.0 / 3, 1, 0), 333);
}

}  // namespace
