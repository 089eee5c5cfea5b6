// Linear interpolation over tabulated data: XYInterpolate over the points of an XYDataset, and
// XYZInterpolate, bilinear, over the grid of an XYZDataset.
//
// Both keep the bracket of the previous call, so that a run of nearby look-ups (the usual case,
// as TIME advances) costs a few comparisons each. The data is shared by reference count.
#pragma once

#include "engine/dataset.h"
#include "engine/rcptr.h"

namespace tolvane {

class XYInterpolate {
public:
    XYInterpolate() = default;
    // Binds the data and, when not null, resets the bracket.
    explicit XYInterpolate(const RCPtr<XYDataset>& data) { attach(data); }

    // Rebinds the data and, when not null, resets the bracket.
    void attach(const RCPtr<XYDataset>& data);
    // The bracket spans all the points again.
    void reset();

    const RCPtr<XYDataset>& data() const { return data_; }

    // y at x, linear between neighbouring points (x ascending), the first y below the first x and
    // the last y at and beyond the last x. NaN without data or points, and for a NaN x.
    double operator()(double x);

private:
    RCPtr<XYDataset> data_;
    int last_ = -1;  // index of the last point
    int lo_ = 0;     // bracket of the previous call
    int hi_ = -1;
};

class XYZInterpolate {
public:
    // The row axis of a grid as points (x = column 0 of rows 1 .. M-1, y = the row number), and
    // the column axis (x = row 0 of columns 1 .. N-1, y = the column number); interpolating over
    // them gives a fractional row or column number.
    class XMap : public XYDataset {
    public:
        explicit XMap(const RCPtr<XYZDataset>& grid) : grid_(grid) {}
        int getN() const override { return grid_->getM() - 1; }
        double getX(int i) const override { return grid_->getZ(i + 1, 0); }
        double getY(int i) const override { return i + 1; }

    private:
        RCPtr<XYZDataset> grid_;
    };

    class YMap : public XYDataset {
    public:
        explicit YMap(const RCPtr<XYZDataset>& grid) : grid_(grid) {}
        int getN() const override { return grid_->getN() - 1; }
        double getX(int i) const override { return grid_->getZ(0, i + 1); }
        double getY(int i) const override { return i + 1; }

    private:
        RCPtr<XYZDataset> grid_;
    };

    XYZInterpolate() = default;

    // Binds the grid (null unbinds) and resets both axes.
    void attach(const RCPtr<XYZDataset>& grid);

    const RCPtr<XYZDataset>& data() const { return grid_; }

    // z at (x, y), bilinear inside the grid and clamped to its edges outside. Reads no cell
    // beyond the grid: NaN without a grid, for a grid without interior cells, and for a NaN x or
    // y.
    double operator()(double x, double y);

private:
    RCPtr<XYZDataset> grid_;
    XYInterpolate rows_;
    XYInterpolate cols_;
};

}  // namespace tolvane
