// The complex fast Fourier transform that the graph windows' spectra (single precision) and the
// JNI library's spectra (double precision) share.
#pragma once

#include <cstddef>

namespace tolvane {

// Replaces nn complex values (data[2k] the real part, data[2k + 1] the imaginary part of value k)
// by their discrete Fourier transform, exponent sign +, no scaling: bit-reversal reordering, then
// Danielson-Lanczos butterflies with twiddle factors made by a trigonometric recurrence in double
// precision. nn is a power of two. Instantiated for float and double.
template <class T>
void four1(T* data, std::size_t nn);

}  // namespace tolvane
