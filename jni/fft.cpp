#include "jni/fft.h"

#include <cmath>
#include <utility>

namespace tolvane::kalvex {

int fft_size(int rows) {
    int n = 2;
    while (n < rows && n <= (1 << 29)) n *= 2;
    return n;
}

void four1(double* data, int nn) {
    // The textbook algorithm counts from 1.
    double* d = data - 1;
    const long n = 2L * nn;
    long j = 1;
    for (long i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(d[j], d[i]);
            std::swap(d[j + 1], d[i + 1]);
        }
        long m = nn;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    long mmax = 2;
    while (n > mmax) {
        const long istep = mmax << 1;
        const double theta = 6.28318530717959 / static_cast<double>(mmax);
        double wtemp = std::sin(0.5 * theta);
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (long m = 1; m < mmax; m += 2) {
            for (long i = m; i <= n; i += istep) {
                const long k = i + mmax;
                const double tempr = wr * d[k] - wi * d[k + 1];
                const double tempi = wr * d[k + 1] + wi * d[k];
                d[k] = d[i] - tempr;
                d[k + 1] = d[i + 1] - tempi;
                d[i] += tempr;
                d[i + 1] += tempi;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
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

    four1(work.data(), nfft);

    std::vector<double> out(static_cast<size_t>(nfft / 2 + 1));
    const double scale = 2.0 / nfft;
    for (size_t k = 0; k < out.size(); ++k) {
        const double re = work[2 * k], im = work[2 * k + 1];
        out[k] = scale * std::sqrt(re * re + im * im);
    }
    return out;
}

}  // namespace tolvane::kalvex
