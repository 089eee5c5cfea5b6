#include "results/fft.h"

#include <cmath>
#include <stdexcept>

#include "engine/fft.h"
#include "engine/fpex.h"
#include "engine/interpolate.h"
#include "engine/numeric.h"

namespace tolvane {
namespace {

const char* const too_few_points = "Fast fourier transform requires two or more data points";
const char* const fp_error = "Floating-point error occurred during FFT calculation";

// Clears the floating-point flags for the work it guards and gives the caller's environment back
// when it goes, on every path out.
class flags_scope {
public:
    flags_scope() { fpex::reset(); }
    ~flags_scope() { saved_.restore(); }
    flags_scope(const flags_scope&) = delete;
    flags_scope& operator=(const flags_scope&) = delete;

private:
    fpenv saved_;
};

// The dominant peak of amp[0 .. n-1], frequency step df, ignoring frequency 0: the first local
// maximum whose slopes into and out of it change sign (with the curvature negative) and whose
// height is at least a tenth of the largest amplitude. When no point passes, the point of the
// largest amplitude; and when that is point 1, point 1 whatever passed.
int find_peak(const float* amp, int n, double df) {
    int big = 1;
    for (int k = 2; k < n; ++k)
        if (amp[k] > amp[big]) big = k;
    if (big == 1) return 1;
    const double threshold = 0.1 * amp[big];
    auto slope = [&](int k) { return (static_cast<double>(amp[k]) - amp[k - 1]) / df; };

    if (n >= 5 && slope(2) > 0 && slope(3) < 0 && slope(4) < 0 && (slope(3) - slope(2)) / df < 0 &&
        amp[2] >= threshold)
        return 2;
    for (int a = 3; a < n - 2; ++a) {
        if ((slope(a - 1) > 0 || slope(a + 2) < 0) && slope(a) > 0 && slope(a + 1) < 0 &&
            (slope(a + 1) - slope(a)) / df < 0 && amp[a] >= threshold)
            return a;
    }
    return big;
}

}  // namespace

void DSFFT::realft(float* data, std::size_t n) {
    four1(data, n >> 1);
    const double theta = 3.141592653589793 / static_cast<double>(n >> 1);
    const float c1 = 0.5f, c2 = -0.5f;
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    // Frequency k = i and its mirror n/2 - i, together.
    for (std::size_t i = 1; i < (n >> 2); ++i) {
        const std::size_t i1 = 2 * i, i2 = i1 + 1, i3 = n - 2 * i, i4 = i3 + 1;
        const float h1r = c1 * (data[i1] + data[i3]);
        const float h1i = c1 * (data[i2] - data[i4]);
        const float h2r = -c2 * (data[i2] + data[i4]);
        const float h2i = c2 * (data[i1] - data[i3]);
        data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        wtemp = wr;
        wr = wtemp * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const float h1r = data[0];
    data[0] = h1r + data[1];
    data[1] = h1r - data[1];
}

DSFFT::DSFFT(const RCPtr<XYDataset>& d) {
    const int m = d ? d->getN() : 0;
    if (m < 2) throw std::runtime_error(too_few_points);
    unsigned long N = 2;
    while (N < static_cast<unsigned long>(m)) N <<= 1;
    n_ = static_cast<int>(N / 2 + 1);
    amp_ = std::make_unique<float[]>(static_cast<size_t>(n_));
    std::unique_ptr<float[]> buf = std::make_unique<float[]>(N);

    flags_scope scope;
    // Resample onto N points spanning exactly the data's x range.
    XYInterpolate at(d);
    const double x0 = d->getX(0);
    const double dx = (d->getX(m - 1) - x0) / static_cast<double>(N - 1);
    bool finite = true;
    for (unsigned long i = 0; i < N; ++i) {
        buf[i] = static_cast<float>(at(x0 + static_cast<double>(i) * dx));
        finite = finite && std::isfinite(buf[i]);
    }
    if (!finite) throw std::runtime_error(fp_error);

    realft(buf.get(), N);

    const double s = 2.0 / static_cast<double>(N);
    amp_[0] = static_cast<float>(s * std::fabs(buf[0]));
    amp_[static_cast<size_t>(n_ - 1)] = static_cast<float>(s * std::fabs(buf[1]));
    for (int k = 1; k < n_ - 1; ++k) {
        const double re = buf[2 * static_cast<size_t>(k)], im = buf[2 * static_cast<size_t>(k) + 1];
        amp_[static_cast<size_t>(k)] = static_cast<float>(s * std::sqrt(re * re + im * im));
    }
    df_ = 1.0 / (dx * static_cast<double>(N));

    fpex flags;
    if (flags.any() || !std::isfinite(df_)) throw std::runtime_error(fp_error);
    for (int k = 0; k < n_; ++k)
        if (!std::isfinite(amp_[static_cast<size_t>(k)])) throw std::runtime_error(fp_error);
    peak_ = find_peak(amp_.get(), n_, df_);
}

}  // namespace tolvane
