/*
 * Computes a complex FFT in place on interleaved real and imaginary parts. A bit-reversal pass
 * moves each value to its bit-reversed slot, then butterfly passes over spans of 1, 2, 4, ...
 * complex values combine them. Only the float and double instantiations at the end are compiled
 * here.
 */
#include "engine/fft.h"

#include <cmath>
#include <utility>

namespace tolvane {

template <class T>
void four1(T* data, std::size_t nn) {
    const std::size_t n = 2 * nn;
    // Bit-reversal reordering: j is the bit-reversed position of the value at i.
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        // Adds one to j in reversed bit order by clearing set bits from the top down. For nn = 4,
        // j runs through slots 0, 4, 2, 6, which are values 0, 2, 1, 3.
        std::size_t m = nn;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Butterflies of growing span; each product is formed in double precision and rounded to T.
    std::size_t mmax = 2;
    while (n > mmax) {
        const std::size_t istep = mmax << 1;
        const double theta = 6.28318530717959 / static_cast<double>(mmax);
        double wtemp = std::sin(0.5 * theta);
        // wpr equals cos(theta) - 1, formed through a sine so small angles keep their precision;
        // each m step rotates (wr, wi) by theta.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (std::size_t m = 0; m < mmax; m += 2) {
            for (std::size_t i = m; i < n; i += istep) {
                const std::size_t k = i + mmax;
                const T tempr = static_cast<T>(wr * data[k] - wi * data[k + 1]);
                const T tempi = static_cast<T>(wr * data[k + 1] + wi * data[k]);
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

template void four1<float>(float* data, std::size_t nn);
template void four1<double>(double* data, std::size_t nn);

}  // namespace tolvane
