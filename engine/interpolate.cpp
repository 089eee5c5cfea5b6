#include "engine/interpolate.h"

#include <cmath>
#include <limits>

namespace tolvane {

namespace {

constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void XYInterpolate::attach(const RCPtr<XYDataset>& data) {
    data_ = data;
    if (data_) reset();
}

void XYInterpolate::reset() {
    lo_ = 0;
    last_ = hi_ = data_ ? data_->getN() - 1 : -1;
}

double XYInterpolate::operator()(double x) {
    if (!data_ || last_ < 0) return qnan;
    const XYDataset& d = *data_;
    int lo = lo_, hi = hi_;
    double xlo = d.getX(lo), xhi = d.getX(hi);

    if (std::isgreaterequal(x, xhi)) {
        // Hunt upwards in doubling steps.
        long long s = 1;
        do {
            lo = hi;
            if (s > last_ - lo) {
                hi = last_;
                if (lo == last_) {
                    lo_ = lo, hi_ = hi;
                    return d.getY(last_);
                }
            } else {
                hi = lo + static_cast<int>(s);
            }
            s *= 2;
            xlo = xhi;
            xhi = d.getX(hi);
        } while (std::isgreaterequal(x, xhi));
    } else if (std::isless(x, xlo)) {
        // Hunt downwards in doubling steps.
        long long s = 1;
        do {
            hi = lo;
            if (s > lo) {
                lo = 0;
                if (hi == 0) {
                    lo_ = lo, hi_ = hi;
                    return d.getY(0);
                }
            } else {
                lo = hi - static_cast<int>(s);
            }
            s *= 2;
            xhi = xlo;
            xlo = d.getX(lo);
        } while (std::isless(x, xlo));
    }

    while (hi - lo >= 2) {
        const int m = (lo + hi) / 2;
        const double xm = d.getX(m);
        if (std::isgreaterequal(x, xm))
            lo = m, xlo = xm;
        else
            hi = m, xhi = xm;
    }
    lo_ = lo, hi_ = hi;
    if (x == xlo) return d.getY(lo);
    return ((xhi - x) * d.getY(lo) + (x - xlo) * d.getY(hi)) / (xhi - xlo);
}

void XYZInterpolate::attach(const RCPtr<XYZDataset>& grid) {
    grid_ = grid;
    if (grid_) {
        rows_.attach(RCPtr<XYDataset>(new XMap(grid_)));
        cols_.attach(RCPtr<XYDataset>(new YMap(grid_)));
    } else {
        rows_.attach(RCPtr<XYDataset>());
        cols_.attach(RCPtr<XYDataset>());
    }
}

namespace {

// Splits a fractional row or column number of an axis with n cells (numbered 1 .. n) into its
// whole part and the fraction towards the next. Rounding in the interpolation can carry the
// number a hair outside 1 .. n: it is held to the axis, so that no cell beyond the grid (nor the
// axis row or column) is read. False for NaN and for an axis without cells.
bool split(double r, int n, int& whole, double& frac) {
    if (std::isnan(r) || n < 1) return false;
    if (std::isless(r, 1.0)) {
        whole = 1;
        frac = 0;
        return true;
    }
    if (std::isgreaterequal(r, static_cast<double>(n))) {
        whole = n;
        frac = 0;
        return true;
    }
    whole = static_cast<int>(r);
    frac = r - whole;
    return true;
}

}  // namespace

double XYZInterpolate::operator()(double x, double y) {
    if (!grid_) return qnan;
    const XYZDataset& g = *grid_;
    int ri, ci;
    double rf, cf;
    if (!split(rows_(x), g.getM() - 1, ri, rf) || !split(cols_(y), g.getN() - 1, ci, cf))
        return qnan;
    double z = g.getZ(ri, ci);
    if (std::isgreater(rf, 0.0)) z = z + rf * (g.getZ(ri + 1, ci) - z);
    if (std::isgreater(cf, 0.0)) {
        double z2 = g.getZ(ri, ci + 1);
        if (std::isgreater(rf, 0.0)) z2 = z2 + rf * (g.getZ(ri + 1, ci + 1) - z2);
        z = z + cf * (z2 - z);
    }
    return z;
}

}  // namespace tolvane
