// Value ranges for scaling axes: the extent of a set of numbers together with the smallest
// non-zero magnitude (the lower end of a logarithmic axis) and whether a non-finite value or a zero
// was seen (either rules out a logarithmic axis as the data stands).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tolvane {

class XYDataset;

class Range {
public:
    // Empty: min +inf, max -inf, amin +inf, no flags.
    Range() = default;

    // A NaN or an infinity only sets bad; 0 sets zero; any other value widens min and max and
    // lowers amin to its magnitude.
    void add(double v) {
        if (!std::isfinite(v)) {
            bad_ = true;
            return;
        }
        if (v < min_) min_ = v;
        if (v > max_) max_ = v;
        if (v == 0)
            zero_ = true;
        else if (std::fabs(v) < amin_)
            amin_ = std::fabs(v);
    }
    // n floats in order, with the result of n calls of add(double).
    void add(const float* v, size_t n);
    void add(const Range& r) {
        min_ = std::min(min_, r.min_);
        max_ = std::max(max_, r.max_);
        amin_ = std::min(amin_, r.amin_);
        bad_ = bad_ || r.bad_;
        zero_ = zero_ || r.zero_;
    }

    double min() const { return min_; }
    double max() const { return max_; }
    // The smallest non-zero magnitude seen (+inf when none).
    double amin() const { return amin_; }
    // The largest magnitude: the larger of max and -min (-inf when empty).
    double amax() const { return std::max(max_, -min_); }
    bool bad() const { return bad_; }
    // The range cannot be drawn on a logarithmic axis as it stands.
    bool abad() const { return bad_ || zero_; }
    bool zero() const { return zero_; }
    // No finite value was offered.
    bool empty() const { return !(min_ <= max_); }

private:
    double min_ = std::numeric_limits<double>::infinity();
    double max_ = -std::numeric_limits<double>::infinity();
    double amin_ = std::numeric_limits<double>::infinity();
    bool bad_ = false;
    bool zero_ = false;
};

// The x and the y extent of a set of points.
class XYRange {
public:
    XYRange() = default;
    explicit XYRange(const XYDataset& d) { add(d); }

    // Every point of d: x to x, y to y.
    void add(const XYDataset& d);
    void add(const XYRange& r) {
        x.add(r.x);
        y.add(r.y);
    }

    Range x, y;
};

}  // namespace tolvane
