#include "jni/fft.h"

#include <cmath>

namespace tolvane::kalvex {

int fft_size(int rows) {
    int n = 2;
    while (n < rows && n <= (1 << 29)) n *= 2;
    return n;
}

std::vector<double> fft_frequencies(double t0, double tlast, int rows) {
    const int nfft = fft_size(rows);
    const double df = (nfft - 1) / (nfft * (tlast - t0));
    std::vector<double> f(static_cast<size_t>(nfft / 2 + 1));
    f[0] = 0;
    for (size_t k = 1; k < f.size(); ++k) f[k] = f[k - 1] + df;
    return f;
}

std::vector<double> fft_amplitudes(const matrix<double>& results, int tcol, int col) {
    const int rows = results.nrows();
    const int nfft = fft_size(rows);
    auto t = [&](int r) { return results[r][tcol]; };
    auto y = [&](int r) { return results[r][col]; };

    // Resample from the last time backwards; the bracketing row only moves back as the time
    // falls, and never before the first row (rounding can put the earliest times a little before
    // the first stored time; those are extrapolated from the first interval).
    std::vector<double> work(2 * static_cast<size_t>(nfft), 0.0);
    const double dt = (t(rows - 1) - t(0)) / (nfft - 1);
    double time = t(rows - 1);
    int r = rows - 2;
    for (int j = nfft - 1; j >= 1; --j) {
        while (r > 0 && std::isgreater(t(r), time)) --r;
        work[2 * static_cast<size_t>(j)] =
            y(r) + (y(r + 1) - y(r)) * (time - t(r)) / (t(r + 1) - t(r));
        time -= dt;
    }
    work[0] = y(0);

    four1(work.data(), static_cast<size_t>(nfft));

    std::vector<double> out(static_cast<size_t>(nfft / 2 + 1));
    const double scale = 2.0 / nfft;
    for (size_t k = 0; k < out.size(); ++k) {
        const double re = work[2 * k], im = work[2 * k + 1];
        out[k] = scale * std::sqrt(re * re + im * im);
    }
    return out;
}

}  // namespace tolvane::kalvex
