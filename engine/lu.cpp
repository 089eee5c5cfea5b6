#include "engine/lu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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
    block_ = ::operator new(off + un * un * sizeof(double));
    restore_rows(static_cast<double**>(block_), n);
}

double* LUMatrix::values(double** a, int n) noexcept {
    return reinterpret_cast<double*>(reinterpret_cast<std::byte*>(a) +
                                     values_offset(static_cast<size_t>(n)));
}

void LUMatrix::restore_rows(double** a, int n) noexcept {
    double* v = values(a, n);
    for (size_t i = 0, un = static_cast<size_t>(n); i < un; ++i) a[i] = v + i * un;
}

std::size_t LUMatrix::page_size() noexcept {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

void LUMatrix::populate_bands(double** a, int n, const int* lo, const int* hi) noexcept {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it
#endif
    const std::uintptr_t page = page_size();
    const double* v = values(a, n);
    const size_t un = static_cast<size_t>(n);
    for (size_t i = 0; i < un; ++i) {
        if (lo[i] >= hi[i]) continue;
        const auto first = reinterpret_cast<std::uintptr_t>(v + i * un + lo[i]) & ~(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(v + i * un + hi[i]);
        if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return;
    }
}

// ---- Decomposition --------------------------------------------------------------------------
//
// Crout's method forms every entry as a sum taken term by term in index order,
//     s = a_ij;  for k < m: s = s - a_ik * a_kj,
// and the result must be that sum's, bit for bit. A banded matrix (a stiff model's 2I - hJ) holds
// mostly zeros and most terms have a zero factor. The decomposition leaves out what cannot change
// a bit:
// - While every value of the matrix is finite, a term with a zero factor is a zero, a_ik * a_kj =
//   +0 or -0 (the exclusive or of the factors' sign bits), and raises nothing.
// - s - (+-0) is s for every s but -0: -0 - (-0) is +0. So the leading terms whose factor in row i
//   of L or in column j of U is zero are left out, except when s starts as -0 (a structural zero of
//   2I - hJ does). Then s stays -0 while every term is +0 (the factors' sign bits agree) and turns
//   +0 for good at the first term that is -0: the runs of equal sign bits at the start of row i and
//   of column j tell which happens, and in the rare case they do not, those terms are taken.
// - Outside a band of columns a row holds only zeros of one sign. Those entries are known without
//   reading them (columnwise reads of a large matrix miss the cache), and an entry is written only
//   when its bits change (the band then grows to hold it). The bands are found by a first look at
//   every entry, or given by a caller that knows them (lu_decomp_banded), who then learns the
//   factors' bands. What a given matrix holds outside its bands is never read: a caller need not
//   write it, nor touch its pages.
// - Rows wholly outside the band of the column at hand change nothing and are not visited: above
//   the diagonal, the leading rows whose entries from column j on are zeros like all their entries
//   of L; below it, the trailing rows still as given, with only zeros up to column j. Each column
//   then costs about the band's width.
// What is known of a row is kept with it through exchanges. When a value that is not finite turns
// up (in the matrix given, or made: an overflow, the infinite reciprocal of a zero pivot), the rest
// of the decomposition is the textbook's, reading everything; so is all of it when that knowledge
// cannot be had. The zeros outside the bands are then written first, where they were given.

namespace {

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t infinity_bits = std::uint64_t{0x7FF} << 52;

bool is_negative_zero(double v) { return v == 0 && std::signbit(v); }

// The leading runs of a row of L (from column 0) or a column of U (from row 0) so far.
struct lead {
    int zeros = 0;  // entries that are +0 or -0 before the first that is not
    int same = 0;   // entries with the sign bit of the first, before the first that differs
    bool first_neg = false;  // the sign bit of the first

    // The runs of k zeros with the sign bit neg.
    static lead zeros_of(int k, bool neg) { return lead{k, k, k > 0 && neg}; }

    // Notes entry k, the next one.
    void add(int k, double v) {
        const bool neg = std::signbit(v);
        if (k == 0) first_neg = neg;
        if (zeros == k && v == 0) ++zeros;
        if (same == k && neg == first_neg) ++same;
    }
};

// What the decomposition knows of one row.
struct row_info {
    // Every entry outside columns [lo, hi) is +0, or -0 when zero_neg is set.
    int lo = 0, hi = 0;
    bool zero_neg = false;
    lead l;  // the row's entries of L so far
    // Set by the first look: the least lo of this row and all below it, as given.
    int lo_below = 0;

    double zero() const { return zero_neg ? -0.0 : 0.0; }
    bool outside(int k) const { return k < lo || k >= hi; }

    // What a look at a row tells beyond its band: its largest and smallest magnitudes as the bits
    // of non-negative doubles (which order as the doubles do). The largest at or above the bits of
    // infinity means that the row holds an infinity or a NaN; the smallest 0, that it holds a zero.
    struct magnitudes {
        std::uint64_t big = 0, small = ~std::uint64_t{0};
    };

    // Looks at a row of n entries as given.
    magnitudes scan(const double* row, int n) {
        *this = row_info{};
        const double z = row[0] == 0 ? row[0] : row[n - 1];
        zero_neg = std::signbit(z);
        // When neither end is a zero, the band is the whole row.
        const bool ends_zero = z == 0;
        const std::uint64_t zbits = std::bit_cast<std::uint64_t>(z);
        magnitudes m;
        int first = n, last = -1;
        for (int k = 0; k < n; ++k) {
            const std::uint64_t b = std::bit_cast<std::uint64_t>(row[k]);
            m.big = std::max(m.big, b & ~sign_bit);
            m.small = std::min(m.small, b & ~sign_bit);
            if (b != zbits || !ends_zero) {
                first = std::min(first, k);
                last = k;
            }
        }
        lo = first;
        hi = last + 1;
        if (first == n) hi = n;  // all zeros: an empty band
        return m;
    }

    // Takes a row of n entries as given with its band b, looking only inside it.
    magnitudes take(const double* row, int n, const lu_band& b) {
        *this = row_info{};
        lo = b.lo;
        hi = b.hi;
        zero_neg = b.neg;
        magnitudes m;
        if (lo > 0 || hi < n) m.small = 0;  // zeros outside
        for (int k = lo; k < hi; ++k) {
            const std::uint64_t mag = std::bit_cast<std::uint64_t>(row[k]) & ~sign_bit;
            m.big = std::max(m.big, mag);
            m.small = std::min(m.small, mag);
        }
        return m;
    }
};

// The rows' knowledge, kept per thread and grown as needed, so that a decomposition does not
// allocate once a matrix of its size has been seen; null when the memory cannot be had.
row_info* row_infos(int n) {
    thread_local std::vector<row_info> infos;
    try {
        if (infos.size() < static_cast<size_t>(n)) infos.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return infos.data();
}

// s minus the terms k in [from, to) of entry (i, j), as the textbook takes them.
double terms(double s, double** a, int i, int j, int from, int to) {
    const double* ai = a[i];
    for (int k = from; k < to; ++k) {
        const double t = ai[k] * a[k][j];
        s -= t;
    }
    return s;
}

class crout {
public:
    crout(double** a, double* scale, int n)
        : a_(a), scale_(scale), piv_(pivot_record(a, n)), n_(n), rows_(row_infos(n)) {}

    // Each row's scale factor, 1 / its largest magnitude (infinite for a zero row), and its band:
    // looked for, or taken from given. A matrix without zeros has nothing to leave out: the
    // textbook's way is the quicker.
    void first_look(const lu_band* given) {
        if (given) {
            given_ = given;
            if (!rows_) write_given_zeros();
        }
        bool zeros = false;
        for (int i = 0; i < n_; ++i) {
            row_info own;
            row_info& r = rows_ ? rows_[i] : own;
            const row_info::magnitudes m = given ? r.take(a_[i], n_, given[i]) : r.scan(a_[i], n_);
            zeros = zeros || m.small == 0;
            if (m.big < infinity_bits) {
                scale_[i] = 1 / std::bit_cast<double>(m.big);
                continue;
            }
            if (given_) write_given_zeros();
            rows_ = nullptr;  // the largest magnitude as the textbook finds it, NaNs passed over
            double t = 0;
            for (int j = given ? given[i].lo : 0, end = given ? given[i].hi : n_; j < end; ++j)
                if (std::fabs(a_[i][j]) > t) t = std::fabs(a_[i][j]);
            scale_[i] = 1 / t;
        }
        if (!zeros) forget_rows();
        if (!rows_) return;
        int least = n_;
        for (int i = n_ - 1; i >= 0; --i) rows_[i].lo_below = least = std::min(least, rows_[i].lo);
    }

    // The bands of the factors, when what is known of the rows lasted to the end.
    bool bands(lu_band* out) const {
        if (!rows_) return false;
        for (int i = 0; i < n_; ++i) out[i] = lu_band{rows_[i].lo, rows_[i].hi, rows_[i].zero_neg};
        return true;
    }

    void column(int j) {
        lead col = upper(j);
        const int p = lower(j, col);
        if (p != j) {
            std::swap(a_[j], a_[p]);
            std::swap(scale_[j], scale_[p]);
            if (rows_) std::swap(rows_[j], rows_[p]);
        }
        piv_[j] = p;
        if (j < n_ - 1) multipliers(j);
    }

private:
    // The entries of column j above the diagonal, rows 0 .. j - 1; returns the leads of the column.
    lead upper(int j) {
        lead col;
        int i = 0;
        if (rows_) {
            // The leading rows that end before column j, whose zeros and entries of L all have
            // the sign bit of row 0's zeros: each keeps its entry, and the column leads with them.
            const bool neg = rows_[0].zero_neg;
            while (top_ < j && quiet_above(rows_[top_], top_, j, neg)) ++top_;
            col = lead::zeros_of(top_, neg);
            i = top_;
        }
        for (; i < j; ++i) {
            if (rows_) {
                const double s = sum(i, j, i, col);
                col.add(i, s);
                put(i, j, s);
            } else {
                a_[i][j] = terms(a_[i][j], a_, i, j, 0, i);
            }
        }
        return col;
    }

    static bool quiet_above(const row_info& r, int i, int j, bool neg) {
        return r.hi <= j && r.zero_neg == neg &&
               (i == 0 || (r.l.first_neg == neg && r.l.same == i));
    }

    // The entries of column j from the diagonal down; returns the pivot row: the one of largest
    // scaled magnitude, the later row on a tie.
    int lower(int j, const lead& col) {
        if (rows_) bottom(j);
        double big = 0;
        int p = j;
        for (int i = j; i < n_; ++i) {
            if (rows_ && i == bottom_) {
                // The trailing rows keep their zeros, which weigh nothing against a pivot.
                const bool keep = j == 0 || (col.first_neg && col.same >= j);
                if (keep && big > 0) break;
                open_bottom(j);
            }
            double s;
            if (rows_) {
                s = sum(i, j, j, col);
                put(i, j, s);
            } else {
                s = terms(a_[i][j], a_, i, j, 0, j);
                a_[i][j] = s;
            }
            const double w = scale_[i] * std::fabs(s);
            if (w >= big) {
                big = w;
                p = i;
            }
        }
        return p;
    }

    // Divides the entries below the pivot by it.
    void multipliers(int j) {
        const double d = 1 / (rows_ ? get(j, j) : a_[j][j]);
        if (!std::isfinite(d)) forget_rows();
        for (int i = j + 1; i < n_; ++i) {
            if (rows_ && i == bottom_) {
                if (!std::signbit(d)) break;  // the trailing rows' zeros keep their signs
                open_bottom(j);
            }
            if (rows_) {
                const double v = get(i, j) * d;
                rows_[i].l.add(j, v);
                put(i, j, v);
            } else {
                a_[i][j] *= d;
            }
        }
    }

    // Moves the start of the trailing rows past every row whose band reaches column j; the rows
    // passed get the leads of their j zeros.
    void bottom(int j) {
        const int from = bottom_;
        bottom_ = std::max(bottom_, j + 1);
        while (bottom_ < n_ && rows_[bottom_].lo_below <= j) ++bottom_;
        for (int i = from; i < bottom_; ++i) rows_[i].l = lead::zeros_of(j, rows_[i].zero_neg);
    }

    // Visits the trailing rows from now on, one by one, with the leads of their j zeros.
    void open_bottom(int j) {
        for (int i = bottom_; i < n_; ++i) rows_[i].l = lead::zeros_of(j, rows_[i].zero_neg);
        bottom_ = n_;
    }

    // Entry (i, j), read only inside row i's band.
    double get(int i, int j) const {
        const row_info& r = rows_[i];
        return r.outside(j) ? r.zero() : a_[i][j];
    }

    // Stores v as entry (i, j), unless it is outside the band and keeps its bits there. A value
    // that is not finite ends the use of what is known of the rows.
    void put(int i, int j, double v) {
        if (!std::isfinite(v)) forget_rows();
        if (rows_ && rows_[i].outside(j)) {
            row_info& r = rows_[i];
            if (v == 0 && std::signbit(v) == r.zero_neg) return;
            const int lo = std::min(r.lo, j), hi = std::max(r.hi, j + 1);
            if (given_) {
                // The entries the band takes in besides this one are its zeros.
                double* row = a_[i];
                if (r.lo >= r.hi) {
                    std::fill(row + lo, row + hi, r.zero());
                } else {
                    std::fill(row + lo, row + r.lo, r.zero());
                    std::fill(row + r.hi, row + hi, r.zero());
                }
            }
            r.lo = lo;
            r.hi = hi;
        }
        a_[i][j] = v;
    }

    // The sum for entry (i, j) over its m terms (see above); col holds the leads of column j of U
    // over at least m entries.
    double sum(int i, int j, int m, const lead& col) const {
        const lead& row = rows_[i].l;
        double s = get(i, j);
        const int skip = std::min(m, std::max(row.zeros, col.zeros));
        if (skip > 0 && is_negative_zero(s)) {
            // -0 stays -0 through the zero terms exactly while their factors' sign bits agree.
            if (row.first_neg != col.first_neg) {
                s = 0.0;
            } else {
                const int agree = std::min(row.same, col.same);
                if (agree < skip) {
                    if (row.same != col.same)
                        s = 0.0;  // at `agree` exactly one sign bit changes
                    else
                        s = known_terms(s, i, j, agree, skip);
                }
            }
        }
        return known_terms(s, i, j, skip, m);
    }

    // terms(), reading only inside the bands where a given matrix holds anything else outside
    // them.
    double known_terms(double s, int i, int j, int from, int to) const {
        if (!given_) return terms(s, a_, i, j, from, to);
        for (int k = from; k < to; ++k) {
            const double t = get(i, k) * get(k, j);
            s -= t;
        }
        return s;
    }

    // Ends the use of what is known of the rows; the textbook's way then reads every entry, so
    // the zeros outside the bands of a given matrix are written first.
    void forget_rows() {
        if (rows_ && given_) {
            for (int i = 0; i < n_; ++i) {
                const row_info& r = rows_[i];
                std::fill(a_[i], a_[i] + r.lo, r.zero());
                std::fill(a_[i] + std::max(r.lo, r.hi), a_[i] + n_, r.zero());
            }
        }
        given_ = nullptr;
        rows_ = nullptr;
    }

    // The zeros outside the bands given, before any row is exchanged.
    void write_given_zeros() {
        for (int i = 0; i < n_; ++i) {
            const lu_band& b = given_[i];
            const double z = b.neg ? -0.0 : 0.0;
            std::fill(a_[i], a_[i] + b.lo, z);
            std::fill(a_[i] + std::max(b.lo, b.hi), a_[i] + n_, z);
        }
        given_ = nullptr;
    }

    double** a_;
    double* scale_;
    int* piv_;
    int n_;
    // What is known of the rows, by position; null once the textbook takes over.
    row_info* rows_;
    // The bands given, while the entries outside them may hold anything.
    const lu_band* given_ = nullptr;
    int top_ = 0;     // rows above it are left alone (upper)
    int bottom_ = 0;  // rows from it down are still as given, zeros up to the column at hand
};

}  // namespace

void imc_lu_decomp(double** a, double* scale, int n) {
    if (n < 1) return;
    crout c(a, scale, n);
    c.first_look(nullptr);
    for (int j = 0; j < n; ++j) c.column(j);
}

bool lu_decomp_banded(double** a, double* scale, int n, lu_band* bands) {
    if (n < 1) return false;
    crout c(a, scale, n);
    c.first_look(bands);
    for (int j = 0; j < n; ++j) c.column(j);
    return c.bands(bands);
}

// ---- Solution -------------------------------------------------------------------------------
//
// The same rule for the substitutions, without counts kept: a row's zeros are found by looking,
// from the edge of its band when the bands are known. Forward, the leading terms whose factor in L
// is zero are left out while the b they meet are finite and s is neither -0 nor a NaN (a
// signalling NaN would be quieted by the first term); backward, likewise the trailing terms whose
// factor in U is zero. With the bands known, nothing outside them is read: the terms taken there
// are formed with the band's zero.

namespace {

// Whether row[k .. k + 4) are all zeros, either sign.
bool four_zeros(const double* row, int k) {
    std::uint64_t any = 0;
    for (int i = 0; i < 4; ++i) any |= std::bit_cast<std::uint64_t>(row[k + i]) << 1;
    return any == 0;
}

// The first k in [from, to) with row[k] not zero, else to.
[[gnu::always_inline]] inline int first_nonzero(const double* row, int from, int to) {
    while (to - from >= 4 && four_zeros(row, from)) from += 4;
    while (from < to && row[from] == 0) ++from;
    return from;
}

// One past the last k in [from, to) with row[k] not zero, else from.
[[gnu::always_inline]] inline int end_nonzero(const double* row, int from, int to) {
    while (to - from >= 4 && four_zeros(row, to - 4)) to -= 4;
    while (to > from && row[to - 1] == 0) --to;
    return to;
}

// s may lose zero terms without a change of bits.
bool zero_terms_keep(double s) { return !std::isnan(s) && !(s == 0 && std::signbit(s)); }

// One row of the factors: its entries, and with the bands known, its band, outside which it holds
// the band's zero whatever its memory holds.
template <bool banded>
struct factor_row {
    const double* a;
    int lo = 0, hi = 0;
    double zero = 0;

    factor_row(const double* row, int n, const lu_band* bands, int i) : a(row) {
        if constexpr (banded) {
            lo = std::min(bands[i].lo, n);
            hi = std::max(lo, std::min(bands[i].hi, n));
            zero = bands[i].neg ? -0.0 : 0.0;
        } else {
            hi = n;
        }
    }

    double at(int k) const { return k >= lo && k < hi ? a[k] : zero; }

    // s minus the terms k in [from, to), row[k] x b[k], in index order.
    double minus(double s, const double* b, int from, int to) const {
        int k = from;
        for (const int e = std::min(to, lo); k < e; ++k) {
            const double t = zero * b[k];
            s -= t;
        }
        for (const int e = std::min(to, hi); k < e; ++k) {
            const double t = a[k] * b[k];
            s -= t;
        }
        for (; k < to; ++k) {
            const double t = zero * b[k];
            s -= t;
        }
        return s;
    }
    // first_nonzero and end_nonzero over [from, to), looking only inside the band.
    int first(int from, int to) const {
        const int f = std::max(from, lo), e = std::min(to, hi);
        if (f >= e) return to;
        const int k = first_nonzero(a, f, e);
        return k < e ? k : to;
    }
    int end(int from, int to) const {
        const int f = std::max(from, lo), e = std::min(to, hi);
        if (f >= e) return from;
        const int k = end_nonzero(a, f, e);
        return k > f ? k : from;
    }
};

// The substitutions, looking for zeros from the edges of the bands when banded.
template <bool banded>
void substitute(double** a, double* b, int n, const lu_band* bands) {
    const int* piv = pivot_record(a, n);
    int finite = 0;  // b[0 .. finite) are finite
    for (int i = 0; i < n; ++i) {
        const int p = piv[i];
        double s = b[p];
        b[p] = b[i];
        const factor_row<banded> row(a[i], n, bands, i);
        int k = 0;
        if (zero_terms_keep(s)) k = row.first(0, finite);
        s = row.minus(s, b, k, i);
        b[i] = s;
        if (finite == i && std::isfinite(s)) finite = i + 1;
    }
    int nonfinite = -1;  // the last k with b[k] not finite, among those solved
    for (int i = n - 1; i >= 0; --i) {
        const factor_row<banded> row(a[i], n, bands, i);
        const int end = std::max(row.end(i + 1, n), nonfinite + 1);
        double s = row.minus(b[i], b, i + 1, end);
        if (!zero_terms_keep(s)) s = row.minus(s, b, end, n);
        b[i] = s / row.at(i);
        if (nonfinite < 0 && !std::isfinite(b[i])) nonfinite = i;
    }
}

}  // namespace

void imc_lu_solve(double** a, double* b, int n) { substitute<false>(a, b, n, nullptr); }

void lu_solve_banded(double** a, double* b, int n, const lu_band* bands) {
    substitute<true>(a, b, n, bands);
}

}  // namespace tolvane
