// Flows at given states, and the nullclines of two reservoirs traced on a grid.
//
// calc_flows evaluates the derivatives of chosen scalar reservoirs at states the model did not run
// through: for each point it sets the reservoirs, recomputes the converters of the flow list from
// them and evaluates every flow. The nullcline tracer uses it on a grid over a rectangle of two
// reservoirs' values and contours the curves on which dx/dt = 0 and dy/dt = 0; each curve comes
// back as an XYDataset of segment end points.
#pragma once

#include <vector>

#include "engine/dataset.h"

namespace tolvane {

class model;
class symbol;

// For each k < count, values[k] holds one value of reservoir syms[k] per point (npoints of them);
// on return each value is replaced by that reservoir's derivative at the same point. The model is
// initialised with the interpreter once; at every point the given reservoirs take the point's
// values, the converters of the flow list are recomputed (with their limits) from them, and
// everything else keeps its initial value.
// Returns true when no invalid operation, overflow or division by zero occurred during the call.
// Throws xerr "'<name>' is not a scalar reservoir" before touching anything when a symbol is not
// a reservoir without dimensions. Leaves the model at the last point.
bool calc_flows(model& m, int count, symbol* const* syms, int npoints, double* const* values);

// A grid point and the derivative sampled there.
struct point {
    double x = 0, y = 0, z = 0;

    void set(double px, double py, double pz) { x = px, y = py, z = pz; }
    void copyFrom(const point& p) { *this = p; }
};

// One segment of a nullcline.
class cline {
public:
    void set(const point& a, const point& b) { a_ = a, b_ = b; }
    void endPoints(point& a, point& b) const { a = a_, b = b_; }

private:
    point a_, b_;
};

// The point where the derivative between a and b is zero, by linear interpolation (z of the
// result 0). False, with out untouched, when a.z equals b.z.
bool interpolate(const point& a, const point& b, point& out);

class nullcline {
public:
    // A nullcline as a dataset: its own copies of n x and y values.
    class DSNC : public XYDataset {
    public:
        DSNC() = default;
        DSNC(int n, const double* x, const double* y);
        int getN() const override { return static_cast<int>(x_.size()); }
        // 0 for an index outside the data.
        double getX(int i) const override;
        double getY(int i) const override;

    private:
        std::vector<double> x_, y_;
    };

    // The nullclines of reservoirs xsym and ysym (symbol indices) over the rectangle.
    nullcline(model* m, int xsym, int ysym, double xmin, double xmax, double ymin, double ymax);

    // Tries grids of 501, 1001, ... 5001 points a side, from the coarsest, until one completes
    // with at least one segment; true then. A size is abandoned when the flows raise a
    // floating-point exception or a cell is crossed four times. False at once when the symbols are
    // not two different scalar reservoirs of the model. When the model fails to initialise, its
    // error is thrown (with no segments kept), so that the caller can show it.
    bool getNullcline();

    // New datasets (the caller takes them into an RCPtr) holding the first end point of each
    // segment of the x-, respectively y-nullcline, in the order found.
    DSNC* xClineDS() const { return dataset(xlines_); }
    DSNC* yClineDS() const { return dataset(ylines_); }

    bool found() const { return found_; }
    const std::vector<cline>& xsegments() const { return xlines_; }
    const std::vector<cline>& ysegments() const { return ylines_; }
    // The points a side of the last grid tried (0 before any).
    int grid_size() const { return size_; }

    // The grid sizes tried: first, first + step, ... up to last. Tests use small grids; the
    // default is 501 to 5001 in steps of 500.
    void set_grid_sizes(int first, int last, int step);

private:
    // One grid size; false when it was abandoned.
    bool trace(int n);
    static DSNC* dataset(const std::vector<cline>& lines);

    bool found_ = false;
    int xsym_, ysym_;
    std::vector<cline> xlines_, ylines_;
    point lo_, hi_;
    model* m_;
    double xmin_, xmax_, ymin_, ymax_;
    int first_ = 501, last_ = 5001, step_ = 500;
    int size_ = 0;
};

}  // namespace tolvane
