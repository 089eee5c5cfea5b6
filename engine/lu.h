// Dense LU decomposition with scaled partial pivoting (Crout), and the matching solve.
//
// A matrix is handed to the routines as its table of row pointers, so rows are exchanged by
// exchanging pointers; the pivot record lives in the same block right after the row pointers, which
// is why the table must come from an LUMatrix. The two routines keep their C names: plug-in
// integration methods call them.
#pragma once

#include <cstddef>
#include <utility>

namespace tolvane {

// An n x n matrix of doubles in one allocation: n row pointers, n int pivot slots, padding to the
// alignment of double, then the values row after row. The row pointers start out pointing at the
// consecutive rows; after a decomposition they may be in any order.
class LUMatrix {
public:
    LUMatrix() noexcept = default;
    explicit LUMatrix(int n) { alloc(n); }
    LUMatrix(const LUMatrix&) = delete;
    LUMatrix& operator=(const LUMatrix&) = delete;
    LUMatrix(LUMatrix&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    LUMatrix& operator=(LUMatrix&& o) noexcept;
    ~LUMatrix();

    // Replaces the block by one for n x n values (not initialised); n <= 0 leaves it empty.
    void alloc(int n);

    // The row-pointer table that imc_lu_decomp and imc_lu_solve take; null when empty.
    double** operator&() const noexcept { return static_cast<double**>(block_); }
    // Row i in the current pointer order.
    double* operator[](int i) const noexcept { return static_cast<double**>(block_)[i]; }
    // The pivot record of an n x n matrix: pivot j is the row position exchanged with j.
    const int* pivots(int n) const noexcept {
        return reinterpret_cast<const int*>(static_cast<double**>(block_) + n);
    }

    // The values, row after row in the order allocated, of the n x n matrix whose row-pointer
    // table is a (one of an LUMatrix).
    static double* values(double** a, int n) noexcept;
    // Points the table back at the rows in the order allocated.
    static void restore_rows(double** a, int n) noexcept;
    // Asks the system for the pages that entries [lo[i], hi[i]) of each row i (in the order
    // allocated) lie in, ahead of their first writes: one request per row costs a fraction of the
    // faults those writes would take one page at a time, which on a virtual machine are the most
    // of a first run over a banded system. Where the system cannot, the writes fault as before.
    static void populate_bands(double** a, int n, const int* lo, const int* hi) noexcept;
    // The system's page size: the unit in which it gives the matrices memory.
    static std::size_t page_size() noexcept;

private:
    void* block_ = nullptr;
};

extern "C" {

// Decomposes a in place into L (below the diagonal, unit diagonal implied) and U (on and above it)
// for the rows in pointer order, and writes the pivot record after the row pointers. scale is
// scratch for n doubles. A singular matrix is not detected: its factors fill with infinities and
// NaN and divide-by-zero is raised. Nothing happens for n < 1.
void imc_lu_decomp(double** a, double* scale, int n);

// Solves A x = b in place (b becomes x) with the factors and pivot record of imc_lu_decomp.
void imc_lu_solve(double** a, double* b, int n);

}  // extern "C"

// What is known of row i of a matrix: every entry outside columns [lo, hi) is +0, or -0 when neg
// is set.
struct lu_band {
    int lo, hi;
    bool neg;
};

// imc_lu_decomp, bit for bit, of a matrix whose rows' bands are given (bands[i] for the row at
// position i of the table): only the entries inside them are read. Returns true with the bands of
// the factors in bands (for the rows in their new pointer order; they may have grown), or false
// when they are not known: a value that is not finite turned up and the rest of the decomposition
// looked at everything.
bool lu_decomp_banded(double** a, double* scale, int n, lu_band* bands);

// imc_lu_solve, bit for bit, with the factors' bands as lu_decomp_banded left them.
void lu_solve_banded(double** a, double* b, int n, const lu_band* bands);

}  // namespace tolvane
