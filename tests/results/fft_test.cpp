// The amplitude spectrum against a textbook discrete Fourier transform of the resampled signal,
// its sizes, frequency step, peak rule and failures.
#include "results/fft.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/test_model.h"

namespace tolvane {
namespace {

using test::points;

// The textbook transform, sum of x_j exp(2 pi i j k / N), in double precision.
std::vector<std::complex<double>> dft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> c(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            c[k] += x[j] * std::polar(1.0, 2 * M_PI * double(j * k % n) / double(n));
    return c;
}

size_t transform_length(size_t m) {
    size_t n = 2;
    while (n < m) n *= 2;
    return n;
}

// The oracle: resample linearly onto N points spanning the x range (own bracket search), then
// amplitudes (2/N)|c_k| for k = 0 .. N/2.
std::vector<double> reference_spectrum(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = transform_length(x.size());
    const double dx = (x.back() - x.front()) / double(n - 1);
    std::vector<double> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = x.front() + double(i) * dx;
        size_t r = 0;
        while (r + 2 < x.size() && x[r + 1] <= t) ++r;
        const double f = std::clamp((t - x[r]) / (x[r + 1] - x[r]), 0.0, 1.0);
        s[i] = y[r] + (y[r + 1] - y[r]) * f;
    }
    const auto c = dft(s);
    std::vector<double> a(n / 2 + 1);
    for (size_t k = 0; k < a.size(); ++k) a[k] = 2.0 / double(n) * std::abs(c[k]);
    return a;
}

RCPtr<XYDataset> data(std::vector<double> x, std::vector<double> y) {
    return RCPtr<XYDataset>(new points(std::move(x), std::move(y)));
}

// n samples at x = i * h of f(i).
template <class F>
RCPtr<XYDataset> sampled(int n, double h, F f) {
    std::vector<double> x, y;
    for (int i = 0; i < n; ++i) {
        x.push_back(i * h);
        y.push_back(f(i));
    }
    return data(x, y);
}

std::string error_of(const RCPtr<XYDataset>& d) {
    try {
        DSFFT f(d);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(RealFFT, MatchesTextbookTransform) {
    for (unsigned long n : {2ul, 4ul, 8ul, 64ul, 512ul}) {
        SCOPED_TRACE(n);
        std::vector<double> x(n);
        std::vector<float> buf(n);
        for (size_t j = 0; j < n; ++j) {
            x[j] = std::sin(0.37 * double(j * j)) + 0.25 * double(j) - 3;
            buf[j] = static_cast<float>(x[j]);
            x[j] = buf[j];  // the oracle transforms the same single-precision values
        }
        DSFFT::realft(buf.data(), n);
        const auto c = dft(x);
        const double tol = 2e-6 * double(n) * 4;
        EXPECT_NEAR(buf[0], c[0].real(), tol);
        EXPECT_NEAR(buf[1], c[n / 2].real(), tol);
        for (size_t k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(buf[2 * k], c[k].real(), tol) << k;
            EXPECT_NEAR(buf[2 * k + 1], c[k].imag(), tol) << k;
        }
    }
}

TEST(Spectrum, SizesAndFrequencyStep) {
    struct Case {
        int m;
        int n;
    };
    for (Case c : {Case{2, 2}, Case{3, 3}, Case{5, 5}, Case{1024, 513}, Case{1025, 1025}}) {
        SCOPED_TRACE(c.m);
        DSFFT f(sampled(c.m, 0.5, [](int i) { return i % 3; }));
        EXPECT_EQ(f.getN(), c.n);
        const double dx = 0.5 * (c.m - 1) / (2 * (c.n - 1) - 1);
        EXPECT_DOUBLE_EQ(f.getDF(), 1 / (dx * 2 * (c.n - 1)));
        EXPECT_EQ(f.getX(0), 0);
        EXPECT_DOUBLE_EQ(f.getX(c.n - 1), (c.n - 1) * f.getDF());
    }
    // 1000 points over 0 .. 10: N = 1024, dx = 10/1023, df = 1/(1024 dx).
    DSFFT f(sampled(1000, 10.0 / 999, [](int i) { return std::sin(i * 0.1); }));
    EXPECT_EQ(f.getN(), 513);
    EXPECT_DOUBLE_EQ(f.getDF(), 1 / (1024 * (10.0 / 1023)));
    EXPECT_NEAR(f.getDF(), 0.0999, 1e-4);
}

// A cosine of amplitude 3 on point 7 shows 3 there and nothing elsewhere; the whole spectrum
// equals the textbook one.
TEST(Spectrum, CosineOnOnePoint) {
    const int n = 64, k = 7;
    std::vector<double> x, y;
    for (int i = 0; i < n; ++i) {
        x.push_back(i * 0.25);
        y.push_back(3 * std::cos(2 * M_PI * k * i / n));
    }
    DSFFT f(data(x, y));
    const auto ref = reference_spectrum(x, y);
    ASSERT_EQ(f.getN(), 33);
    for (int i = 0; i < f.getN(); ++i) {
        EXPECT_NEAR(f.getY(i), ref[static_cast<size_t>(i)], 2e-5) << i;
        EXPECT_NEAR(f.getY(i), i == k ? 3.0 : 0.0, 2e-5) << i;
    }
    EXPECT_DOUBLE_EQ(f.getDF(), 1 / (0.25 * 64));
    // No slope leads into point 7 from a rising neighbour, so no local peak passes; the peak is
    // the point of the largest amplitude.
    EXPECT_EQ(f.getPeak(), k);
}

TEST(Spectrum, ConstantIsTwiceItsValueAtZero) {
    DSFFT f(sampled(100, 0.1, [](int) { return 2.5; }));
    EXPECT_NEAR(f.getY(0), 5.0, 1e-5);
    for (int i = 1; i < f.getN(); ++i) EXPECT_NEAR(f.getY(i), 0, 1e-5) << i;
    EXPECT_EQ(f.getPeak(), 1);
}

TEST(Spectrum, UnevenPointsAgainstTheOracle) {
    const std::vector<double> x = {0, 0.1, 0.5, 0.6, 1.7, 2.0, 2.05, 3.3, 4.0, 4.4, 5.9};
    std::vector<double> y;
    for (double v : x) y.push_back(std::exp(-v) * std::sin(3 * v) + v);
    DSFFT f(data(x, y));
    const auto ref = reference_spectrum(x, y);
    ASSERT_EQ(f.getN(), 9);
    for (int i = 0; i < f.getN(); ++i)
        EXPECT_NEAR(f.getY(i), ref[static_cast<size_t>(i)], 1e-5) << i;
}

// A signal made of cosines on points 1 .. 31 with the given amplitudes.
RCPtr<XYDataset> tones(const std::vector<double>& amp) {
    return sampled(64, 1, [&](int i) {
        double s = 0;
        for (size_t k = 1; k < amp.size(); ++k)
            s += amp[k] * std::cos(2 * M_PI * double(k) * i / 64);
        return s;
    });
}

TEST(Spectrum, PeakRule) {
    struct Case {
        const char* name;
        std::vector<double> amp;  // from point 0
        int peak;
    };
    std::vector<double> rise6(32), second(32), early(32), low_first(32);
    for (int k = 1; k < 32; ++k) rise6[static_cast<size_t>(k)] = 1.0 / (1 + std::abs(k - 6));
    // Largest at point 1, a smaller peak at 6 that passes the tests.
    for (int k = 1; k < 32; ++k) second[static_cast<size_t>(k)] = 0.5 / (1 + std::abs(k - 6));
    second[1] = 10;
    // A peak at 2 (the rule's own case for the second point).
    early = {0, 1, 3, 2, 1, 0.5, 0.25};
    early.resize(32, 0.1);
    // Rising from 1 to a single maximum at 20, below a tenth of it up to 4.
    for (int k = 1; k < 32; ++k) low_first[static_cast<size_t>(k)] = 1.0 / (1 + std::abs(k - 20));
    const Case cases[] = {
        {"single maximum at 6", rise6, 6},
        {"largest at 1 wins", second, 1},
        {"peak at 2", early, 2},
        {"single maximum at 20", low_first, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSFFT f(tones(c.amp));
        for (size_t k = 1; k < c.amp.size(); ++k) ASSERT_NEAR(f.getY(int(k)), c.amp[k], 1e-4) << k;
        EXPECT_EQ(f.getPeak(), c.peak);
    }
    DSFFT two(data({0, 1}, {1, 3}));
    EXPECT_EQ(two.getN(), 2);
    EXPECT_EQ(two.getPeak(), 1);
}

TEST(Spectrum, Failures) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string few = "Fast fourier transform requires two or more data points";
    const std::string fp = "Floating-point error occurred during FFT calculation";
    struct Case {
        const char* name;
        RCPtr<XYDataset> d;
        std::string message;
    };
    const Case cases[] = {
        {"no data", RCPtr<XYDataset>(), few},
        {"no points", data({}, {}), few},
        {"one point", data({1}, {1}), few},
        {"NaN value", data({0, 1, 2, 3}, {1, nan, 2, 3}), fp},
        {"infinite value", data({0, 1, 2, 3}, {1, 2, inf, 3}), fp},
        {"equal first and last x", data({2, 2, 2}, {1, 2, 3}), fp},
        {"NaN x", data({0, nan, 2}, {1, 2, 3}), fp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_INEXACT);
        EXPECT_EQ(error_of(c.d), c.message);
        // The caller's flags are as they were.
        EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
        EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW));
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace tolvane
