#include "engine/lu.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tolvane {

namespace {

// Bytes before the values: row pointers and pivot slots, padded to the alignment of double.
size_t values_offset(size_t n) {
    const size_t head = n * (sizeof(double*) + sizeof(int));
    return (head + alignof(double) - 1) / alignof(double) * alignof(double);
}

int* pivot_record(double** a, int n) { return reinterpret_cast<int*>(a + n); }

}  // namespace

LUMatrix& LUMatrix::operator=(LUMatrix&& o) noexcept {
    if (this != std::addressof(o)) {
        ::operator delete(block_);
        block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
}

LUMatrix::~LUMatrix() { ::operator delete(block_); }

void LUMatrix::alloc(int n) {
    ::operator delete(block_);
    block_ = nullptr;
    if (n <= 0) return;
    const size_t un = static_cast<size_t>(n);
    const size_t off = values_offset(un);
    // n x n values must not wrap the size (they can, with 32-bit sizes).
    if (un > (SIZE_MAX - off) / sizeof(double) / un) throw std::bad_alloc();
    void* block = ::operator new(off + un * un * sizeof(double));
    auto* rows = static_cast<double**>(block);
    auto* values = reinterpret_cast<double*>(static_cast<std::byte*>(block) + off);
    for (size_t i = 0; i < un; ++i) rows[i] = values + i * un;
    block_ = block;
}

void imc_lu_decomp(double** a, double* scale, int n) {
    if (n < 1) return;
    int* piv = pivot_record(a, n);

    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j) {
            const double t = std::fabs(a[i][j]);
            if (t > big) big = t;
        }
        scale[i] = 1 / big;  // a zero row gives an infinite factor
    }

    for (int j = 0; j < n; ++j) {
        for (int i = 1; i < j; ++i) {
            double s = a[i][j];
            for (int k = 0; k < i; ++k) {
                const double t = a[i][k] * a[k][j];
                s -= t;
            }
            a[i][j] = s;
        }
        // The pivot is the row of largest scaled magnitude; on a tie the later row wins.
        double big = 0;
        int p = j;
        for (int i = j; i < n; ++i) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k) {
                const double t = a[i][k] * a[k][j];
                s -= t;
            }
            a[i][j] = s;
            const double w = scale[i] * std::fabs(s);
            if (w >= big) {
                big = w;
                p = i;
            }
        }
        if (p != j) {
            std::swap(a[j], a[p]);
            std::swap(scale[j], scale[p]);
        }
        piv[j] = p;
        if (j < n - 1) {
            const double d = 1 / a[j][j];
            for (int i = j + 1; i < n; ++i) a[i][j] *= d;
        }
    }
}

void imc_lu_solve(double** a, double* b, int n) {
    const int* piv = pivot_record(a, n);
    for (int i = 0; i < n; ++i) {
        const int p = piv[i];
        double s = b[p];
        b[p] = b[i];
        for (int k = 0; k < i; ++k) {
            const double t = a[i][k] * b[k];
            s -= t;
        }
        b[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < n; ++k) {
            const double t = a[i][k] * b[k];
            s -= t;
        }
        b[i] = s / a[i][i];
    }
}

}  // namespace tolvane
