#include "results/range.h"

#include "engine/dataset.h"

namespace tolvane {

void Range::add(const float* v, size_t n) {
    // Eight lanes, each taking every eighth value without a branch: eight short chains of
    // comparisons instead of one long one, which the compiler may also run side by side. A float
    // converts to double exactly, so comparing in floats gives the same answers. Values that
    // compare equal are the same number but for the sign of zero; one by one, an end of 0 keeps
    // the first zero taken (an old end of 0 included), which is put right after the lanes.
    constexpr size_t k = 8;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    float lo[k], hi[k], am[k];
    int bad[k] = {}, zero[k] = {};
    for (size_t j = 0; j < k; ++j) {
        lo[j] = am[j] = inf;
        hi[j] = -inf;
    }
    size_t i = 0;
    for (; i + k <= n; i += k)
        for (size_t j = 0; j < k; ++j) {
            const float x = v[i + j], a = std::fabs(x);
            const bool finite = a <= largest;  // false for infinities and NaNs
            bad[j] |= !finite;
            zero[j] |= x == 0;
            const float xl = finite ? x : inf, xh = finite ? x : -inf;
            const float xa = finite && x != 0 ? a : inf;
            lo[j] = xl < lo[j] ? xl : lo[j];
            hi[j] = xh > hi[j] ? xh : hi[j];
            am[j] = xa < am[j] ? xa : am[j];
        }
    // The last few, one by one into the first lanes.
    for (size_t j = 0; i < n; ++i, ++j) {
        const float x = v[i], a = std::fabs(x);
        if (!(a <= largest)) {
            bad[j] = 1;
            continue;
        }
        zero[j] |= x == 0;
        if (x < lo[j]) lo[j] = x;
        if (x > hi[j]) hi[j] = x;
        if (x != 0 && a < am[j]) am[j] = a;
    }

    double l = min_, h = max_;
    for (size_t j = 0; j < k; ++j) {
        l = std::min(l, static_cast<double>(lo[j]));
        h = std::max(h, static_cast<double>(hi[j]));
        amin_ = std::min(amin_, static_cast<double>(am[j]));
        bad_ = bad_ || bad[j];
        zero_ = zero_ || zero[j];
    }
    auto first_zero = [&] {
        size_t z = 0;
        while (v[z] != 0) ++z;
        return static_cast<double>(v[z]);
    };
    if (l == 0 && min_ != 0) l = first_zero();
    if (h == 0 && max_ != 0) h = first_zero();
    min_ = l;
    max_ = h;
}

void XYRange::add(const XYDataset& d) {
    const int n = d.getN();
    for (int i = 0; i < n; ++i) {
        x.add(d.getX(i));
        y.add(d.getY(i));
    }
}

}  // namespace tolvane
