// A growable row-major matrix of plain values in C heap memory: rows of ncols elements, grown by
// reallocation (run results grow one row per output time).
//
// Invariant: nrows <= capacity <= maxrows, where maxrows = 2147483647 / (ncols * sizeof(T)), or
// 2147483647 when ncols <= 0 (then no block is ever allocated).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/xerr.h"

namespace tolvane {

template <class T>
class matrix {
    static_assert(std::is_trivially_copyable_v<T>, "matrix holds plain values only");

public:
    matrix() { init(0, 1); }
    matrix(int rows, int cols) { init(rows, cols); }
    matrix(const matrix& m) { copy(m); }
    matrix(matrix&& m) noexcept { take(m); }
    // Copy and swap: a failed copy leaves this matrix as it was.
    matrix& operator=(const matrix& m) {
        if (this != &m) {
            matrix tmp(m);
            swap(tmp);
        }
        return *this;
    }
    matrix& operator=(matrix&& m) noexcept {
        if (this != &m) {
            std::free(data_);
            take(m);
        }
        return *this;
    }
    ~matrix() { std::free(data_); }

    // Frees the block and makes rows x cols rows (values not initialised). Negative rows count as 0.
    void init(int rows, int cols) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        nrows_ = 0;
        ncols_ = cols;
        maxrows_ = cols <= 0 ? INT_MAX
                             : static_cast<int>(INT_MAX / (static_cast<size_t>(cols) * sizeof(T)));
        rows = std::max(rows, 0);
        reserve(rows);
        nrows_ = rows;
    }

    // Makes room for at least n rows.
    void reserve(int n) {
        if (capacity_ < n && !realloc(n)) throw xerr("matrix::reserve out of memory");
    }

    // Sets the capacity to n rows, keeping the contents up to the smaller size. False when the C
    // library refuses (the matrix is unchanged). Rows beyond a smaller capacity are dropped.
    bool realloc(int n) {
        if (n > maxrows_) throw xerr("matrix::realloc too many rows");
        if (n > 0 && ncols_ > 0) {
            void* p = std::realloc(
                data_, static_cast<size_t>(n) * static_cast<size_t>(ncols_) * sizeof(T));
            if (!p) return false;
            data_ = static_cast<T*>(p);
        } else {
            std::free(data_);
            data_ = nullptr;
        }
        capacity_ = std::max(n, 0);
        nrows_ = std::min(nrows_, capacity_);
        return true;
    }

    // Grows the capacity: doubles it (or makes one row), halving the growth while the C library
    // refuses. A size above maxrows throws at once.
    void expand() {
        int grow = capacity_ > 0 ? capacity_ : 1;
        while (grow > 0) {
            const long long want = static_cast<long long>(capacity_) + grow;
            if (want > maxrows_) throw xerr("matrix::realloc too many rows");
            if (realloc(static_cast<int>(want))) return;
            grow /= 2;
        }
        throw xerr("matrix::expand out of memory");
    }

    // Appends a row (not initialised) and returns its first element.
    T* add_row() {
        if (nrows_ == capacity_) expand();
        return data_ + static_cast<size_t>(nrows_++) * static_cast<size_t>(ncols_);
    }

    // Trims the capacity to the rows in use.
    void compact() {
        if (nrows_ < capacity_) realloc(nrows_);
    }

    // Becomes a copy of m.
    void copy(const matrix& m) {
        if (this == &m) return;
        init(m.nrows_, m.ncols_);
        if (data_)
            std::memcpy(data_, m.data_,
                        static_cast<size_t>(m.nrows_) * static_cast<size_t>(m.ncols_) * sizeof(T));
    }

    // Row r, unchecked.
    T* operator[](int r) const noexcept {
        return data_ + static_cast<size_t>(r) * static_cast<size_t>(ncols_);
    }
    int nrows() const noexcept { return nrows_; }
    int ncols() const noexcept { return ncols_; }
    int capacity() const noexcept { return capacity_; }
    int maxrows() const noexcept { return maxrows_; }
    T* data() const noexcept { return data_; }

    void swap(matrix& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(capacity_, o.capacity_);
        std::swap(nrows_, o.nrows_);
        std::swap(ncols_, o.ncols_);
        std::swap(maxrows_, o.maxrows_);
    }

private:
    // Takes m's block and leaves m empty with one column, as a default matrix.
    void take(matrix& m) noexcept {
        data_ = std::exchange(m.data_, nullptr);
        capacity_ = std::exchange(m.capacity_, 0);
        nrows_ = std::exchange(m.nrows_, 0);
        ncols_ = std::exchange(m.ncols_, 1);
        maxrows_ = std::exchange(m.maxrows_, static_cast<int>(INT_MAX / sizeof(T)));
    }

    T* data_ = nullptr;
    int capacity_ = 0;
    int nrows_ = 0;
    int ncols_ = 0;
    int maxrows_ = 0;
};

}  // namespace tolvane
