// The one-sided amplitude spectrum of an x-y dataset, itself a dataset of frequency against
// amplitude, with the index of its dominant peak.
//
// The data are resampled linearly onto N equally spaced x values spanning exactly the dataset's x
// range (N the smallest power of two, at least 2, not below the point count), transformed in single
// precision, and scaled by 2/N, the zero-frequency term included: a cosine of amplitude A on point k
// shows A there, a constant c shows 2c at frequency 0. Frequencies are in cycles per unit of x.
#pragma once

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

    // In-place transforms on a single-precision array indexed from 1 (pass the array's address
    // minus one element). four1: the complex transform of nn complex values (nn a power of 2),
    // exponent sign +, no scaling. realft: the transform of n real values (n a power of 2, at
    // least 2), leaving the real parts of frequency 0 and of the Nyquist frequency in elements 1
    // and 2, and the real and imaginary parts of frequency k in elements 2k + 1 and 2k + 2.
    static void four1(float* data, unsigned long nn);
    static void realft(float* data, unsigned long n);

private:
    int n_ = 0;
    int peak_ = 1;
    std::unique_ptr<float[]> amp_;
    double df_ = 0;
};

}  // namespace tolvane
