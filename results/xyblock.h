// Datasets whose points can be read a block at a time: readers of many points (the curves of a
// graph) take a block with one call instead of two virtual calls per point.
#pragma once

namespace tolvane {

class XYBlock {
public:
    // Points first .. first + n - 1 (inside 0 .. getN() - 1, not checked) into x[0 .. n - 1] and
    // y[0 .. n - 1], each value exactly as getX and getY give it.
    virtual void get_points(int first, int n, double* x, double* y) const = 0;

protected:
    // Never deleted through this interface.
    ~XYBlock() = default;
};

}  // namespace tolvane
