// The one-sided amplitude spectrum of an x-y dataset, itself a dataset of frequency against
// amplitude, with the index of its dominant peak.
//
// The data are resampled linearly onto N equally spaced x values spanning exactly the dataset's x
// range (N the smallest power of two, at least 2, not below the point count), transformed in single
// precision, and scaled by 2/N, the zero-frequency term included: a cosine of amplitude A on point k
// shows A there, a constant c shows 2c at frequency 0. Frequencies are in cycles per unit of x.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/dataset.h"
#include "engine/rcptr.h"

namespace tolvane {

class DSFFT : public XYDataset {
public:
    // Computes the spectrum of d. Throws std::runtime_error "Fast fourier transform requires two or
    // more data points" for fewer than 2 points, and "Floating-point error occurred during FFT
    // calculation" when the data hold a non-finite value or the computation raises invalid
    // operation, overflow or division by zero (first and last x equal, for one). The caller's
    // floating-point flags are left as they were.
    explicit DSFFT(const RCPtr<XYDataset>& d);

    int getN() const override { return n_; }
    double getX(int i) const override { return i * df_; }
    double getY(int i) const override { return amp_[static_cast<size_t>(i)]; }
    // Index of the dominant peak, 1 or more (see fft.cpp).
    int getPeak() const { return peak_; }
    // Frequency step between points.
    double getDF() const { return df_; }

    // The transform of n real values in place (n a power of 2, at least 2), by the complex
    // transform of the n reals as n/2 complex values (engine/fft.h): leaves the real parts of
    // frequency 0 and of the Nyquist frequency in elements 0 and 1, and the real and imaginary
    // parts of frequency k in elements 2k and 2k + 1.
    static void realft(float* data, std::size_t n);

private:
    int n_ = 0;
    int peak_ = 1;
    std::unique_ptr<float[]> amp_;
    double df_ = 0;
};

}  // namespace tolvane
