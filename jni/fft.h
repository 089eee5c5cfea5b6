// The amplitude spectrum of one column of a run's results, resampled onto equally spaced times.
#pragma once

#include <vector>

#include "engine/fft.h"  // four1, the transform itself
#include "engine/matrix.h"

namespace tolvane::kalvex {

// The transform length for rows stored rows: the smallest power of two that is at least rows,
// and at least 2.
int fft_size(int rows);

// The frequency axis of a spectrum of rows rows from time t0 to tlast: fft_size(rows) / 2 + 1
// values, each the previous one plus (N - 1) / (N (tlast - t0)), starting at 0.
std::vector<double> fft_frequencies(double t0, double tlast, int rows);

// The amplitudes (2/N)|c_k|, k = 0 .. N/2, of column col of results, after resampling it linearly
// onto N equally spaced times from the first to the last value of column tcol (stored times need
// not be equally spaced). results has at least 2 rows. Throws std::bad_alloc without memory.
std::vector<double> fft_amplitudes(const matrix<double>& results, int tcol, int col);

}  // namespace tolvane::kalvex
