#include "results/range.h"

#include <cstring>

#include "engine/dataset.h"

namespace tolvane {

void Range::add(const float* v, size_t n) {
    // Eight lanes, each taking every eighth value without a branch: eight short chains of
    // comparisons instead of one long one, run four at a time in two vector registers each. A
    // float converts to double exactly, so comparing in floats gives the same answers. Values that
    // compare equal are the same number but for the sign of zero; one by one, an end of 0 keeps
    // the first zero taken (an old end of 0 included), which is put right after the lanes.
    constexpr size_t k = 8;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    using f4 = float __attribute__((vector_size(16)));
    using i4 = int __attribute__((vector_size(16)));
    struct Lanes {
        f4 lo = {inf, inf, inf, inf}, hi = -lo, am = lo;
        i4 bad = {}, zero = {};
        void add(f4 x) {
            // A cast between vectors of one size keeps the bits: |x| by clearing the sign.
            const f4 a = (f4)((i4)x & 0x7FFFFFFF);
            const i4 finite = a <= largest;  // false for infinities and NaNs
            const i4 is_zero = x == 0;
            bad |= ~finite;
            zero |= is_zero;
            const f4 xl = finite ? x : inf, xh = finite ? x : -inf;
            const f4 xa = (finite & ~is_zero) ? a : inf;
            lo = xl < lo ? xl : lo;
            hi = xh > hi ? xh : hi;
            am = xa < am ? xa : am;
        }
    } first, second;
    size_t i = 0;
    for (; i + k <= n; i += k) {
        f4 x0, x1;
        std::memcpy(&x0, v + i, sizeof x0);
        std::memcpy(&x1, v + i + 4, sizeof x1);
        first.add(x0);
        second.add(x1);
    }
    float lo[k], hi[k], am[k];
    int bad[k], zero[k];
    for (size_t j = 0; j < 4; ++j) {
        lo[j] = first.lo[j];
        lo[j + 4] = second.lo[j];
        hi[j] = first.hi[j];
        hi[j + 4] = second.hi[j];
        am[j] = first.am[j];
        am[j + 4] = second.am[j];
        bad[j] = first.bad[j] != 0;
        bad[j + 4] = second.bad[j] != 0;
        zero[j] = first.zero[j] != 0;
        zero[j + 4] = second.zero[j] != 0;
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
