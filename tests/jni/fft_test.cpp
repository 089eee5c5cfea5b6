#include "jni/fft.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/fpex.h"

namespace tolvane::kalvex {
namespace {

// Results with a time column 0 and a value column 1.
matrix<double> run_of(const std::vector<double>& t, const std::vector<double>& y) {
    matrix<double> m(static_cast<int>(t.size()), 2);
    for (size_t r = 0; r < t.size(); ++r) {
        m[static_cast<int>(r)][0] = t[r];
        m[static_cast<int>(r)][1] = y[r];
    }
    return m;
}

// The textbook discrete Fourier transform, sum of x_j exp(2 pi i j k / N), as four1 defines it.
std::vector<std::complex<double>> dft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> c(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            c[k] += x[j] * std::polar(1.0, 2 * M_PI * double(j * k % n) / double(n));
    return c;
}

TEST(Fft, Size) {
    const struct {
        int rows, n;
    } rows[] = {{0, 2}, {1, 2},       {2, 2},       {3, 4},      {4, 4},
                {5, 8}, {1000, 1024}, {1001, 1024}, {1025, 2048}};
    for (auto r : rows) EXPECT_EQ(fft_size(r.rows), r.n) << r.rows;
}

TEST(Fft, Four1MatchesTextbookTransform) {
    for (int n : {2, 4, 8, 64, 256}) {
        SCOPED_TRACE(n);
        std::vector<double> re(static_cast<size_t>(n)), data(2 * static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            re[static_cast<size_t>(j)] = std::sin(0.37 * j * j) + 0.25 * j;
            data[2 * static_cast<size_t>(j)] = re[static_cast<size_t>(j)];
        }
        four1(data.data(), n);
        const auto ref = dft(re);
        for (size_t k = 0; k < ref.size(); ++k) {
            EXPECT_NEAR(data[2 * k], ref[k].real(), 1e-9 * n) << k;
            EXPECT_NEAR(data[2 * k + 1], ref[k].imag(), 1e-9 * n) << k;
        }
    }
}

TEST(Fft, Frequencies) {
    // 3 rows from 0 to 10: N = 4, df = 3 / 40.
    const auto f = fft_frequencies(0, 10, 3);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], 0);
    EXPECT_DOUBLE_EQ(f[1], 0.075);
    EXPECT_DOUBLE_EQ(f[2], 0.15);
    const auto g = fft_frequencies(1, 2, 1001);
    ASSERT_EQ(g.size(), 513u);
    EXPECT_DOUBLE_EQ(g[512], 512 * 1023.0 / 1024.0);
}

TEST(Fft, ConstantColumn) {
    const auto a = fft_amplitudes(run_of({0, 1, 2, 3, 4}, {3, 3, 3, 3, 3}), 0, 1);
    ASSERT_EQ(a.size(), 5u);  // N = 8
    EXPECT_DOUBLE_EQ(a[0], 6.0);
    for (size_t k = 1; k < a.size(); ++k) EXPECT_NEAR(a[k], 0, 1e-15) << k;
}

// A cosine on a bin of the transform: amplitude 1 there (the zero and Nyquist bins get the same
// factor 2/N, so a pure Nyquist cosine shows 2).
TEST(Fft, CosineOnABin) {
    const int n = 64, bin = 5;
    std::vector<double> t(n), y(n);
    for (int j = 0; j < n; ++j) {
        t[static_cast<size_t>(j)] = j * 0.5;
        y[static_cast<size_t>(j)] = std::cos(2 * M_PI * bin * j / n);
    }
    const auto a = fft_amplitudes(run_of(t, y), 0, 1);
    ASSERT_EQ(a.size(), 33u);
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], k == bin ? 1.0 : 0.0, 1e-12) << k;
}

// Unevenly spaced times are resampled linearly onto N equal steps from the first to the last
// time, then transformed; the oracle resamples with its own search and transforms textbook-wise.
TEST(Fft, ResamplesUnevenTimes) {
    const std::vector<double> t = {0, 0.1, 0.5, 0.6, 1.7, 2.0, 2.05, 3.3, 4.0};
    std::vector<double> y;
    for (double x : t) y.push_back(std::exp(-x) * std::sin(3 * x) + x);
    const int n = fft_size(static_cast<int>(t.size()));  // 16
    std::vector<double> s(static_cast<size_t>(n));
    const double dt = (t.back() - t.front()) / (n - 1);
    double time = t.back();
    for (int j = n - 1; j >= 1; --j, time -= dt) {
        size_t r = 0;
        while (r + 2 < t.size() && t[r + 1] <= time) ++r;
        s[static_cast<size_t>(j)] = y[r] + (y[r + 1] - y[r]) * (time - t[r]) / (t[r + 1] - t[r]);
    }
    s[0] = y[0];
    const auto ref = dft(s);
    const auto a = fft_amplitudes(run_of(t, y), 0, 1);
    ASSERT_EQ(a.size(), static_cast<size_t>(n / 2 + 1));
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], 2.0 / n * std::abs(ref[k]), 1e-12) << k;
}

// Rounding in the backward steps can put the earliest sample times before the first stored time;
// the search must stop at the first row (extrapolating from the first interval).
TEST(Fft, SearchStaysWithinRows) {
    // Times whose differences do not add up exactly: the last backward step lands a hair before
    // t0 for some of these; every case must give finite amplitudes.
    for (double t0 : {0.1, 0.3, 1e-9, 7.7}) {
        SCOPED_TRACE(t0);
        std::vector<double> t, y;
        for (int r = 0; r < 1000; ++r) {
            t.push_back(t0 + r * 0.1);
            y.push_back(std::sin(0.01 * r));
        }
        const auto a = fft_amplitudes(run_of(t, y), 0, 1);
        for (double v : a) ASSERT_TRUE(std::isfinite(v));
    }
    // A run whose time falls (STOPTIME before STARTTIME): every row but the last lies after the
    // sample times, so every search ends at row 0.
    const auto a = fft_amplitudes(run_of({10, 7.5, 5, 2.5, 0}, {1, 2, 4, 8, 16}), 0, 1);
    ASSERT_EQ(a.size(), 5u);
    for (double v : a) EXPECT_TRUE(std::isfinite(v));
}

TEST(Fft, EqualTimesRaiseAFloatingPointError) {
    fpex::reset();
    const auto a = fft_amplitudes(run_of({2, 2}, {1, 5}), 0, 1);
    EXPECT_TRUE(fpex().any());
    fpex::reset();
}

}  // namespace
}  // namespace tolvane::kalvex
