// Flows at given states, and nullclines traced on a grid, with analytic nullclines as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/nullcline.h"
#include "engine/rcptr.h"
#include "engine/xerr.h"
#include "test_model.h"
#include "tests/support/errors.h"

namespace tolvane {
namespace {

symbol* sym(model& m, const char* name) { return &m.isym(m.find(name)); }

// calc_flows of the named reservoirs; values[k] in, derivatives out.
bool flows(model& m, std::vector<const char*> names, std::vector<std::vector<double>>& values) {
    std::vector<symbol*> syms;
    std::vector<double*> v;
    for (size_t k = 0; k < names.size(); ++k) {
        syms.push_back(sym(m, names[k]));
        v.push_back(values[k].data());
    }
    return calc_flows(m, static_cast<int>(syms.size()), syms.data(),
                      static_cast<int>(values[0].size()), v.data());
}

std::string flows_error(model& m, std::vector<const char*> names) {
    std::vector<std::vector<double>> v(names.size(), std::vector<double>{1, 2});
    try {
        flows(m, names, v);
    } catch (const xerr& e) {
        return e.what();
    }
    return "";
}

TEST(CalcFlows, HarmonicOscillatorAtGivenStates) {
    auto m = test::build_model("INIT x = 5 FLOW x = y INIT y = 7 FLOW y = -x");
    std::vector<std::vector<double>> v = {{0, 1, -2.5, 3}, {1, 0.5, 4, -1}};
    EXPECT_TRUE(flows(*m, {"x", "y"}, v));
    EXPECT_EQ(v[0], (std::vector<double>{1, 0.5, 4, -1}));    // dx/dt = y
    EXPECT_EQ(v[1], (std::vector<double>{-0, -1, 2.5, -3}));  // dy/dt = -x
    // The model is left at the last point.
    EXPECT_EQ(*sym(*m, "x")->value_ptr(), 3);
    EXPECT_EQ(*sym(*m, "y")->value_ptr(), -1);
}

// The other reservoirs keep their initial values; converters follow the given reservoirs at every
// point (with their limits), not a value from an earlier point or from initialisation.
TEST(CalcFlows, ConvertersFollowEveryPoint) {
    auto m = test::build_model(
        "INIT x = 1 FLOW x = k INIT y = 2 FLOW y = c INIT z = 10 FLOW z = x "
        "k = x*z + 1 c = min(k, 20) + z LIMIT c <= 25");
    std::vector<std::vector<double>> v = {{0, 1, 3}};
    EXPECT_TRUE(flows(*m, {"x"}, v));
    EXPECT_EQ(v[0], (std::vector<double>{1, 11, 31}));
    std::vector<std::vector<double>> w = {{0, 1, 3}};
    EXPECT_TRUE(flows(*m, {"y"}, w));
    // x stays at its initial 1: k = 11, c = min(11, 20) + 10 = 21.
    EXPECT_EQ(w[0], (std::vector<double>{21, 21, 21}));
    std::vector<std::vector<double>> u = {{0, 0.5, 3}};
    EXPECT_TRUE(flows(*m, {"x"}, u));
    EXPECT_EQ(*sym(*m, "c")->value_ptr(), 25);  // min(31, 20) + 10 = 30, limited to 25
}

TEST(CalcFlows, RefusesWhatIsNotAScalarReservoir) {
    auto m = test::build_model(
        "INIT x = 1 FLOW x = -x k = 2*x INIT v[1..2] = 0 FLOW v[1..2] = 1 NEXT n = n INIT n = 1");
    const struct {
        const char* name;
        std::vector<const char*> syms;
        std::string error;
    } rows[] = {
        {"converter", {"x", "k"}, "'k' is not a scalar reservoir"},
        {"array reservoir", {"v"}, "'v' is not a scalar reservoir"},
        {"difference equation", {"n"}, "'n' is not a scalar reservoir"},
        {"parameter", {"STOPTIME"}, "'STOPTIME' is not a scalar reservoir"},
        {"reservoir", {"x"}, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(flows_error(*m, r.syms), r.error) << r.name;
    // Nothing is changed when a symbol is refused.
    std::vector<std::vector<double>> v = {{4, 5}, {6, 7}};
    EXPECT_THROW(flows(*m, {"x", "k"}, v), xerr);
    EXPECT_EQ(v[0], (std::vector<double>{4, 5}));
}

TEST(CalcFlows, FloatingPointTroubleGivesFalseButEveryPoint) {
    auto m = test::build_model("INIT x = 1 FLOW x = 1/x INIT y = 1 FLOW y = 2*y");
    std::vector<std::vector<double>> v = {{2, 0, 4}, {1, 2, 3}};
    EXPECT_FALSE(flows(*m, {"x", "y"}, v));
    EXPECT_EQ(v[0][0], 0.5);
    EXPECT_TRUE(std::isinf(v[0][1]));
    EXPECT_EQ(v[0][2], 0.25);
    EXPECT_EQ(v[1], (std::vector<double>{2, 4, 6}));
    // The flags of an earlier call do not leak into the next.
    std::vector<std::vector<double>> w = {{2}, {1}};
    EXPECT_TRUE(flows(*m, {"x", "y"}, w));
}

TEST(Interpolate, CrossingsOfOneEdge) {
    const struct {
        const char* name;
        point a, b;
        bool found;
        double x, y;
    } rows[] = {
        {"sign change", {0, 0, -1}, {2, 4, 1}, true, 1, 2},
        {"quarter way", {0, 0, -1}, {4, 0, 3}, true, 1, 0},
        {"zero at first end", {1, 1, 0}, {2, 1, 5}, true, 1, 1},
        {"zero at second end", {1, 1, -5}, {1, 3, 0}, true, 1, 3},
        {"both ends zero", {1, 1, 0}, {2, 1, 0}, false, 0, 0},
        {"equal non-zero ends", {1, 1, 2}, {2, 1, 2}, false, 0, 0},
    };
    for (const auto& r : rows) {
        point out;
        out.set(-9, -9, -9);
        EXPECT_EQ(interpolate(r.a, r.b, out), r.found) << r.name;
        if (!r.found) continue;
        EXPECT_EQ(out.x, r.x) << r.name;
        EXPECT_EQ(out.y, r.y) << r.name;
        EXPECT_EQ(out.z, 0) << r.name;
    }
}

TEST(Nullcline, DatasetKeepsItsOwnCopies) {
    double x[] = {1, 2, 3}, y[] = {4, 5, 6};
    RCPtr<XYDataset> d(new nullcline::DSNC(3, x, y));
    x[1] = 99;
    y[2] = 99;
    ASSERT_EQ(d->getN(), 3);
    EXPECT_EQ(d->getX(1), 2);
    EXPECT_EQ(d->getY(2), 6);
    RCPtr<XYDataset> empty(new nullcline::DSNC);
    EXPECT_EQ(empty->getN(), 0);
    EXPECT_EQ(empty->getX(0), 0);
    EXPECT_EQ(empty->getY(0), 0);
}

// dx/dt = y, dy/dt = -x on [-1, 1]^2: the x-nullcline on y = 0, the y-nullcline on x = 0, both
// found on the first grid.
TEST(Nullcline, HarmonicOscillator) {
    auto m = test::build_model("INIT x = 0.3 FLOW x = y INIT y = 0.2 FLOW y = -x");
    nullcline nc(m.get(), m->find("x"), m->find("y"), -1, 1, -1, 1);
    ASSERT_TRUE(nc.getNullcline());
    EXPECT_TRUE(nc.found());
    EXPECT_EQ(nc.grid_size(), 501);
    ASSERT_FALSE(nc.xsegments().empty());
    ASSERT_FALSE(nc.ysegments().empty());
    for (const cline& c : nc.xsegments()) {
        point a, b;
        c.endPoints(a, b);
        EXPECT_NEAR(a.y, 0, 1e-12);
        EXPECT_NEAR(b.y, 0, 1e-12);
    }
    for (const cline& c : nc.ysegments()) {
        point a, b;
        c.endPoints(a, b);
        EXPECT_NEAR(a.x, 0, 1e-12);
        EXPECT_NEAR(b.x, 0, 1e-12);
    }
    // The dataset holds each segment's first end, in order.
    RCPtr<XYDataset> xd(nc.xClineDS());
    ASSERT_EQ(xd->getN(), static_cast<int>(nc.xsegments().size()));
    for (int i = 0; i < xd->getN(); ++i) {
        point a, b;
        nc.xsegments()[static_cast<size_t>(i)].endPoints(a, b);
        EXPECT_EQ(xd->getX(i), a.x);
        EXPECT_EQ(xd->getY(i), a.y);
    }
    RCPtr<XYDataset> yd(nc.yClineDS());
    EXPECT_EQ(yd->getN(), static_cast<int>(nc.ysegments().size()));
}

// Lotka-Volterra: dx/dt = x (a - b y), dy/dt = y (d x - c). Inside x, y > 0 the x-nullcline is
// the line y = a/b and the y-nullcline the line x = c/d; neither lies on a grid line, so each of
// the 500 columns (rows) of cells holds exactly one segment.
TEST(Nullcline, PredatorPreyAgainstTheAnalyticLines) {
    auto m = test::build_model(
        "a = 1 b = 0.7 c = 1 d = 0.6 "
        "INIT x = 1 FLOW x = x*(a - b*y) INIT y = 1 FLOW y = y*(d*x - c)");
    const double ynull = 1 / 0.7, xnull = 1 / 0.6;
    nullcline nc(m.get(), m->find("x"), m->find("y"), 0.25, 3.5, 0.5, 3);
    ASSERT_TRUE(nc.getNullcline());
    EXPECT_EQ(nc.grid_size(), 501);
    RCPtr<XYDataset> xd(nc.xClineDS()), yd(nc.yClineDS());
    ASSERT_EQ(xd->getN(), 500);
    ASSERT_EQ(yd->getN(), 500);
    for (int i = 0; i < 500; ++i) {
        EXPECT_NEAR(xd->getY(i), ynull, 1e-12) << i;
        EXPECT_NEAR(yd->getX(i), xnull, 1e-12) << i;
    }
    // The x-nullcline spans the rectangle from left to right, the y-nullcline bottom to top.
    point a, b;
    nc.xsegments().front().endPoints(a, b);
    EXPECT_NEAR(std::min(a.x, b.x), 0.25, 1e-12);
    nc.ysegments().front().endPoints(a, b);
    EXPECT_NEAR(std::min(a.y, b.y), 0.5, 1e-12);
    nc.xsegments().back().endPoints(a, b);
    EXPECT_NEAR(std::max(a.x, b.x), 3.5, 1e-12);
    nc.ysegments().back().endPoints(a, b);
    EXPECT_NEAR(std::max(a.y, b.y), 3, 1e-12);
}

// dx/dt = (x - 250.5)(y - 250.5) has a saddle inside a cell of the 501-point grid over [0, 500]^2,
// whose four edges are all crossed: that size is abandoned. On the 1001-point grid the saddle is a
// grid point and no cell is crossed four times. Every segment then spans at most one cell of the
// finer grid (half a unit), so none is left from the coarse one.
TEST(Nullcline, FourCrossingsAbandonASize) {
    auto m = test::build_model(
        "INIT x = 0 FLOW x = (x - 250.5)*(y - 250.5) INIT y = 0 FLOW y = x - 100");
    nullcline nc(m.get(), m->find("x"), m->find("y"), 0, 500, 0, 500);
    ASSERT_TRUE(nc.getNullcline());
    EXPECT_EQ(nc.grid_size(), 1001);
    ASSERT_FALSE(nc.xsegments().empty());
    for (const cline& c : nc.xsegments()) {
        point a, b;
        c.endPoints(a, b);
        EXPECT_LE(std::fabs(a.x - b.x), 0.5);
        EXPECT_LE(std::fabs(a.y - b.y), 0.5);
        EXPECT_EQ((a.x - 250.5) * (a.y - 250.5), 0);
        EXPECT_EQ((b.x - 250.5) * (b.y - 250.5), 0);
    }
    ASSERT_FALSE(nc.ysegments().empty());
    for (const cline& c : nc.ysegments()) {
        point a, b;
        c.endPoints(a, b);
        EXPECT_EQ(a.x, 100);
        EXPECT_EQ(b.x, 100);
    }
}

// Rectangles where nothing is traced: false, no segments, and the grid size the tracer stopped at.
// A field without a zero completes every size (small grids keep the test short; the default
// schedule ends at 5001 points a side); floating-point trouble abandons every size.
TEST(Nullcline, NothingTraced) {
    struct row {
        const char* name;
        const char* text;
        bool small_grids;  // sizes 5 to 25 by 10
        int last_size;
    };
    const row rows[] = {
        {"no zero in the rectangle", "INIT x = 0 FLOW x = 1 + x*x INIT y = 0 FLOW y = 2 + y", true,
         25},
        {"floating-point trouble at every size",
         "INIT x = 0 FLOW x = 1/(x - x) INIT y = 0 FLOW y = x", false, 5001},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = test::build_model(r.text);
        nullcline nc(m.get(), m->find("x"), m->find("y"), -1, 1, -1, 1);
        if (r.small_grids) nc.set_grid_sizes(5, 25, 10);
        EXPECT_FALSE(nc.getNullcline());
        EXPECT_EQ(nc.grid_size(), r.last_size);
        EXPECT_TRUE(nc.xsegments().empty());
        EXPECT_TRUE(nc.ysegments().empty());
        RCPtr<XYDataset> xd(nc.xClineDS());
        EXPECT_EQ(xd->getN(), 0);
    }
}

// A model that cannot be initialised gives up at the first size and hands its error to the caller
// (calc_flows passes it on), which shows it where the nullclines would be.
TEST(Nullcline, ModelThatFailsToInitialiseThrowsItsError) {
    auto m = test::build_model(
        "n = 3 INIT v[1..n] = 0 FLOW v[1..n] = 1 INIT x = 0 FLOW x = y INIT y = 0 FLOW y = -x");
    *m->isym(m->find("n")).param() = 1e12;
    nullcline nc(m.get(), m->find("x"), m->find("y"), -1, 1, -1, 1);
    EXPECT_EQ(test::error_of([&] { nc.getNullcline(); }), "too many array elements");
    EXPECT_FALSE(nc.found());
    EXPECT_EQ(nc.grid_size(), 501);
    EXPECT_TRUE(nc.xsegments().empty());
    EXPECT_TRUE(nc.ysegments().empty());
}

// Symbol indices are checked against the table before anything is evaluated.
TEST(Nullcline, BadSymbolsGiveFalseAtOnce) {
    auto m = test::build_model(
        "INIT x = 0 FLOW x = y INIT y = 0 FLOW y = -x k = x INIT v[1..2] = 0 FLOW v[1..2] = 1");
    const int x = m->find("x"), y = m->find("y");
    const struct {
        const char* name;
        int xs, ys;
    } rows[] = {
        {"negative x", -1, y},
        {"negative y", x, -1},
        {"x past the table", m->nsym(), y},
        {"y past the table", x, m->nsym() + 100},
        {"same symbol", x, x},
        {"converter", m->find("k"), y},
        {"array reservoir", x, m->find("v")},
        {"system parameter", model::STOPTIME, y},
    };
    for (const auto& r : rows) {
        nullcline nc(m.get(), r.xs, r.ys, -1, 1, -1, 1);
        EXPECT_FALSE(nc.getNullcline()) << r.name;
        EXPECT_EQ(nc.grid_size(), 0) << r.name;
    }
    nullcline none(nullptr, x, y, -1, 1, -1, 1);
    EXPECT_FALSE(none.getNullcline());
}

}  // namespace
}  // namespace tolvane
