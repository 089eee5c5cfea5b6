// Datasets whose points can be read a block at a time: readers of many points (the curves of a
// graph) take a block with one call instead of two virtual calls per point.
#pragma once

namespace tolvane {

// A series against time stored as floats: point i is (start + i * dt, y[i]).
struct XYSteps {
    double start = 0, dt = 0;
    const float* y = nullptr;
};

class XYBlock {
public:
    // Points first .. first + n - 1 (inside 0 .. getN() - 1, not checked) into x[0 .. n - 1] and
    // y[0 .. n - 1], each value exactly as getX and getY give it.
    virtual void get_points(int first, int n, double* x, double* y) const = 0;
    // Whether the points are a series against time stored as floats (then described in s): a
    // reader may then find a run of points by its x without reading each one.
    virtual bool get_steps(XYSteps& s) const {
        (void)s;
        return false;
    }

protected:
    // Never deleted through this interface.
    ~XYBlock() = default;
};

}  // namespace tolvane
