/*
 * Tests GRAPH tables stepped through a run, and dataset look-ups that the model resolves through a
 * client. The client serves datasets by name from two maps: one for the single-argument form and
 * one for the two-argument form. It counts every request per name, and throws dataset_error for
 * names it does not hold. The counts let the tests check when datasets are fetched, and the
 * exception lets them check that a missing dataset aborts initialisation.
 */
#include "engine/graph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/xerr.h"
#include "step_model.h"

namespace tolvane {
namespace {

using test::cells;
using test::points;

class dataset_error : public xerr {
public:
    using xerr::xerr;
};

// A model owner with named datasets; counts the fetches.
class client : public ModelClient {
public:
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        // Counted before the lookup, so failed requests are counted as well.
        ++fetches[name];
        auto it = one.find(name);
        if (it == one.end()) throw dataset_error("unknown dataset " + name);
        return it->second;
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        ++fetches[name];
        auto it = two.find(name);
        if (it == two.end()) throw dataset_error("unknown dataset " + name);
        return it->second;
    }
    std::map<std::string, RCPtr<XYDataset>> one;
    std::map<std::string, RCPtr<XYZDataset>> two;
    std::map<std::string, int> fetches;
};

TEST(Graph, TableInARun) {
    test::stepper r("DT = 1 y = GRAPH(TIME * 2 - 1) (0, 0) (10, 100)");
    // TIME 0 gives an argument of -1, which is clamped to the first point (0); TIME 6 gives 11,
    // which is clamped to the last point (100); TIME 2 gives 3, interpolated to 30.
    const double want[] = {0, 10, 30, 50, 70, 90, 100, 100};
    for (double w : want) {
        EXPECT_EQ(r.get("y"), w) << r.time();
        r.step();
    }
    // A new run starts from the first interval again and gives the same values.
    r.init();
    EXPECT_EQ(r.get("y"), 0);
}

TEST(Graph, NotInALimit) {
    // A GRAPH inside a LIMIT condition is rejected when the model is built.
    EXPECT_THROW(test::build_model("x = 1 LIMIT x <= GRAPH(x) (0, 0) (1, 1)"), xerr);
}

TEST(Dataset, OneAndTwoDimensionalLookUpsThroughTheClient) {
    client c;
    c.one["#level"] = RCPtr<XYDataset>(new points({0, 2, 4}, {1, 5, 3}));
    c.two["#map"] = RCPtr<XYZDataset>(new cells(3, 3, {0, 10, 20, 1, 1, 2, 2, 3, 4}));
    test::stepper r("DT = 0.5 a = #level(TIME) b = #map(1 + TIME, 10 + 10 * TIME)", &c);
    struct Row {
        double a, b;
    };
    // Column a interpolates the points linearly, e.g. TIME 0.5 gives 1 + 0.5 × (5 - 1) / 2 = 2.
    const Row rows[] = {{1, 1},   {2, 2.5}, {3, 4},   {4, 4}, {5, 4},
                        {4.5, 4}, {4, 4},   {3.5, 4}, {3, 4}};
    for (const Row& w : rows) {
        EXPECT_DOUBLE_EQ(r.get("a"), w.a) << r.time();
        EXPECT_DOUBLE_EQ(r.get("b"), w.b) << r.time();
        r.step();
    }
    // Fetched afresh at every initialisation (the stepper initialises twice to learn DT).
    EXPECT_EQ(c.fetches["#level"], 2);
    r.init();
    // The explicit init adds one fetch per dataset.
    EXPECT_EQ(c.fetches["#level"], 3);
    EXPECT_EQ(c.fetches["#map"], 3);
}

TEST(Dataset, MissingDatasetFailsTheInitialisation) {
    client c;
    EXPECT_THROW(test::stepper("y = #nothere(TIME)", &c), dataset_error);
    // Both the one-argument and the two-argument forms throw the client's own exception type
    // unchanged.
    EXPECT_THROW(test::stepper("y = #nothere(TIME, 1)", &c), dataset_error);
}

}  // namespace
}  // namespace tolvane
