#include "engine/lu.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/fpex.h"
#include "engine/numeric.h"
#include "engine/randgen.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using Rows = std::vector<std::vector<double>>;

void fill(LUMatrix& m, const Rows& a) {
    const int n = static_cast<int>(a.size());
    m.alloc(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
}

std::vector<int> pivots(const LUMatrix& m, int n) {
    return std::vector<int>(m.pivots(n), m.pivots(n) + n);
}

TEST(LU, AllocGivesConsecutiveRows) {
    LUMatrix m(3);
    double** rows = &m;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m[i], rows[i]);
    EXPECT_EQ(m[1], m[0] + 3);
    EXPECT_EQ(m[2], m[1] + 3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m[0]) % alignof(double), 0u);
    EXPECT_EQ(static_cast<const void*>(m.pivots(3)), static_cast<const void*>(rows + 3));
    // Rows exchanged by a decomposition are put back in the order allocated.
    double* const first = m[0];
    std::swap(rows[0], rows[2]);
    std::swap(rows[1], rows[2]);
    EXPECT_EQ(LUMatrix::values(rows, 3), first);
    LUMatrix::restore_rows(rows, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m[i], first + 3 * i);
    m[2][2] = 1;  // the last value lies inside the block (ASan checks)
    m.alloc(0);
    EXPECT_EQ(&m, nullptr);
    LUMatrix odd(5);  // an odd count still aligns the values
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(odd[0]) % alignof(double), 0u);
    LUMatrix moved(std::move(odd));
    EXPECT_EQ(&odd, nullptr);
    EXPECT_NE(&moved, nullptr);
}

TEST(LU, SmallCasesPivotRecords) {
    struct Case {
        const char* name;
        Rows a;
        std::vector<int> pivots;
        std::vector<double> b, x;
    };
    const Case cases[] = {
        {"exchange", {{0, 1}, {1, 0}}, {1, 1}, {2, 3}, {3, 2}},
        {"equal weights, later row wins", {{2, 1}, {4, 3}}, {1, 1}, {3, 7}, {1, 1}},
        {"identity 1", {{1}}, {0}, {5}, {5}},
        {"identity 3", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2}, {4, 5, 6}, {4, 5, 6}},
        {"diagonal", {{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}, {0, 1, 2}, {2, 4, 8}, {1, 1, 1}},
        {"reversal", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {2, 1, 2}, {1, 2, 3}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.a.size());
        LUMatrix m;
        fill(m, c.a);
        std::vector<double> scale(n), b = c.b;
        imc_lu_decomp(&m, scale.data(), n);
        EXPECT_EQ(pivots(m, n), c.pivots) << c.name;
        imc_lu_solve(&m, b.data(), n);
        EXPECT_EQ(b, c.x) << c.name;
    }
}

TEST(LU, IdentityIsUnchanged) {
    const int n = 6;
    LUMatrix m(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = i == j;
    double* first = m[0];
    std::vector<double> scale(n);
    imc_lu_decomp(&m, scale.data(), n);
    EXPECT_EQ(m[0], first);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(m.pivots(n)[i], i);
        for (int j = 0; j < n; ++j) EXPECT_EQ(m[i][j], i == j) << i << "," << j;
    }
}

// Crout's method with implicit pivoting written the textbook way: rows are copied when exchanged
// and the permutation is kept as an index vector.
struct Textbook {
    Rows a;
    std::vector<int> indx;

    explicit Textbook(Rows m) : a(std::move(m)), indx(a.size()) {
        const int n = static_cast<int>(a.size());
        std::vector<double> vv(n);
        for (int i = 0; i < n; ++i) {
            double big = 0;
            for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i][j]));
            vv[i] = 1 / big;
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < j; ++i) {
                double sum = a[i][j];
                for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
                a[i][j] = sum;
            }
            double big = 0;
            int imax = j;
            for (int i = j; i < n; ++i) {
                double sum = a[i][j];
                for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
                a[i][j] = sum;
                if (vv[i] * std::fabs(sum) >= big) {
                    big = vv[i] * std::fabs(sum);
                    imax = i;
                }
            }
            if (j != imax) {
                std::swap(a[imax], a[j]);
                std::swap(vv[imax], vv[j]);
            }
            indx[j] = imax;
            if (j != n - 1) {
                const double dum = 1 / a[j][j];
                for (int i = j + 1; i < n; ++i) a[i][j] *= dum;
            }
        }
    }
};

double uniform(randgen& r) { return r.rand(-1, 1); }

TEST(LU, AgreesWithTextbookAndSolves) {
    randgen r;
    for (int n : {1, 2, 3, 5, 8, 13}) {
        for (int trial = 0; trial < 5; ++trial) {
            Rows a(n, std::vector<double>(n));
            for (auto& row : a)
                for (double& v : row) v = uniform(r);
            for (int i = 0; i < n; ++i) a[i][i] += trial % 2 ? 0 : n;  // some diagonally dominant
            std::vector<double> x(n);
            for (double& v : x) v = uniform(r);
            std::vector<double> b(n, 0.0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) b[i] += a[i][j] * x[j];

            LUMatrix m;
            fill(m, a);
            std::vector<double> scale(n), sol = b;
            imc_lu_decomp(&m, scale.data(), n);
            imc_lu_solve(&m, sol.data(), n);

            Textbook t(a);
            EXPECT_EQ(pivots(m, n), t.indx) << "n " << n << " trial " << trial;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    ASSERT_EQ(m[i][j], t.a[i][j])
                        << "n " << n << " trial " << trial << " " << i << "," << j;
                }
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(sol[i], x[i], 1e-9) << "n " << n << " trial " << trial << " i " << i;
        }
    }
}

// The substitutions of the textbook: every sum taken whole, in index order.
void textbook_solve(const Rows& a, const std::vector<int>& indx, std::vector<double>& b) {
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) {
        const int p = indx[static_cast<size_t>(i)];
        double s = b[static_cast<size_t>(p)];
        b[static_cast<size_t>(p)] = b[static_cast<size_t>(i)];
        for (int k = 0; k < i; ++k) s -= a[i][k] * b[static_cast<size_t>(k)];
        b[static_cast<size_t>(i)] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[static_cast<size_t>(i)];
        for (int k = i + 1; k < n; ++k) s -= a[i][k] * b[static_cast<size_t>(k)];
        b[static_cast<size_t>(i)] = s / a[i][i];
    }
}

// Matrices with the zeros, signs and special values that the decomposition leaves out or must not:
// bands of zeros of either sign (2I - hJ of a diffusion chain has -0 everywhere outside its band),
// rows out of order so that pivots exchange them, negative pivots, zero pivots, values that
// overflow, products that underflow to zero, infinities and NaNs, given and made.
struct Maker {
    randgen r;

    double value() { return r.rand(-1, 1); }
    bool chance(double p) { return r.rand(0, 1) < p; }
    double zero() { return chance(0.5) ? -0.0 : 0.0; }
    int index(int n) { return std::min(n - 1, static_cast<int>(r.rand(0, n))); }

    // 2I - hJ for a tridiagonal J whose zeros are +0, as the stiff method forms it.
    Rows stiff(int n, double h) {
        Rows a(n, std::vector<double>(n));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double J = std::abs(i - j) == 1 && i > 0 && j > 0 ? 100 * value()
                                 : i == j && i > 0                      ? -200 * (1 + value())
                                                                        : 0.0;
                a[i][j] = -h * J;
            }
            a[i][i] += 2;
        }
        return a;
    }

    Rows band(int n, int width, bool random_zeros) {
        const double z = zero();
        Rows a(n, std::vector<double>(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a[i][j] = std::abs(i - j) <= width ? value() : random_zeros ? zero() : z;
        return a;
    }

    Rows sparse(int n, double density) {
        Rows a(n, std::vector<double>(n));
        for (auto& row : a)
            for (double& v : row) v = chance(density) ? value() : zero();
        return a;
    }

    Rows dense(int n) { return sparse(n, 1); }

    // Rows exchanged at random: the pivots put them back.
    Rows shuffled(Rows a) {
        for (int i = static_cast<int>(a.size()) - 1; i > 0; --i) std::swap(a[i], a[index(i + 1)]);
        return a;
    }

    // An arrow: a full first row and column on a diagonal.
    Rows arrow(int n) {
        Rows a(n, std::vector<double>(n, -0.0));
        for (int i = 0; i < n; ++i) a[i][i] = 4 + value(), a[0][i] = value(), a[i][0] = value();
        return a;
    }

    // A few entries replaced by v.
    Rows with(Rows a, double v, int count) {
        const int n = static_cast<int>(a.size());
        for (int c = 0; c < count; ++c) a[index(n)][index(n)] = v;
        return a;
    }

    Rows scaled(Rows a, double f) {
        for (auto& row : a)
            for (double& v : row) v *= f;
        return a;
    }

    // Each entry scaled by its own power of ten between 1e-300 and 1e300: multipliers and sums
    // overflow to infinities.
    Rows wide(Rows a) {
        for (auto& row : a)
            for (double& v : row) v *= std::pow(10.0, std::round(r.rand(-300, 300)));
        return a;
    }
};

// Bands that hold a's rows: each row's entries outside [lo, hi) are the zeros of one sign (that
// of its first zero), and a band is widened by up to `wider` columns on each side at random (a
// caller may know less than there is).
std::vector<lu_band> bands_of(const Rows& a, Maker& mk, int wider) {
    const int n = static_cast<int>(a.size());
    std::vector<lu_band> bands;
    for (const auto& row : a) {
        bool neg = true;
        for (double v : row)
            if (v == 0) {
                neg = std::signbit(v);
                break;
            }
        const double z = neg ? -0.0 : 0.0;
        int lo = n, hi = n;
        for (int k = 0; k < n; ++k)
            if (!test::same_bits(row[static_cast<size_t>(k)], z)) {
                if (lo == n) lo = k;
                hi = k + 1;
            }
        if (lo == n) lo = hi = mk.index(n);  // an empty band anywhere
        lo = std::max(0, lo - mk.index(wider + 1));
        hi = std::min(n, hi + mk.index(wider + 1));
        bands.push_back(lu_band{lo, hi, neg});
    }
    return bands;
}

// The decomposition and the solve against the textbook's, bit for bit: every value, the pivots,
// the solution, and the floating-point exceptions raised. Which of two NaNs a product passes on
// is left to the compiler's order of its operands, so NaNs are not told apart (as in the
// comparison of compiled and interpreted runs). Three ways: looking at every entry; with the
// rows' bands given, where the factors' bands must then hold them; and with the bands given and
// anything else outside them (NaNs, zeros of the other sign, numbers), which must never be read:
// inside the factors' bands the values are the textbook's and outside them its entries are the
// bands' zeros, or, where the bands are not known, every value is the textbook's.
void expect_textbook(const Rows& a, const std::vector<double>& b, const std::string& what,
                     Maker& mk) {
    const int n = static_cast<int>(a.size());
    std::feclearexcept(FE_ALL_EXCEPT);
    Textbook t(a);
    std::vector<double> want = b;
    textbook_solve(t.a, t.indx, want);
    const int want_flags = std::fetestexcept(test::all_flags);

    enum { scanned, given, given_over_litter };
    for (int way : {scanned, given, given_over_litter}) {
        const bool banded = way != scanned;
        const std::string how = what + (way == given               ? ", bands given"
                                        : way == given_over_litter ? ", bands given over litter"
                                                                   : "");
        LUMatrix m;
        fill(m, a);
        std::vector<lu_band> bands = bands_of(a, mk, banded ? 2 : 0);
        if (way == given_over_litter) {
            for (int i = 0; i < n; ++i) {
                const lu_band& r = bands[static_cast<size_t>(i)];
                const double litter = mk.chance(0.4)   ? test::qnan
                                      : mk.chance(0.5) ? (r.neg ? 0.0 : -0.0)
                                                       : mk.value();
                for (int j = 0; j < n; ++j)
                    if (j < r.lo || j >= r.hi) m[i][j] = litter;
            }
        }
        std::vector<double> scale(static_cast<size_t>(n)), got = b;
        std::feclearexcept(FE_ALL_EXCEPT);
        bool known = false;
        if (banded)
            known = lu_decomp_banded(&m, scale.data(), n, bands.data());
        else
            imc_lu_decomp(&m, scale.data(), n);
        if (known)
            lu_solve_banded(&m, got.data(), n, bands.data());
        else
            imc_lu_solve(&m, got.data(), n);
        const int got_flags = std::fetestexcept(test::all_flags);
        std::feclearexcept(FE_ALL_EXCEPT);

        ASSERT_EQ(pivots(m, n), t.indx) << how;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const lu_band& r = bands[static_cast<size_t>(i)];
                if (way == given_over_litter && known && (j < r.lo || j >= r.hi)) {
                    ASSERT_TRUE(test::same_bits(t.a[i][j], r.neg ? -0.0 : 0.0))
                        << how << ": " << test::show(t.a[i][j]) << " at " << i << "," << j
                        << " outside the band [" << r.lo << ", " << r.hi << ")";
                    continue;
                }
                ASSERT_TRUE(test::same(m[i][j], t.a[i][j]))
                    << how << " at " << i << "," << j << ": " << test::show(m[i][j]) << " against "
                    << test::show(t.a[i][j]);
            }
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(test::same(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)]))
                << how << " x" << i << ": " << test::show(got[static_cast<size_t>(i)])
                << " against " << test::show(want[static_cast<size_t>(i)]);
        EXPECT_EQ(test::flag_names(got_flags), test::flag_names(want_flags)) << how;
        for (int i = 0; known && way == given && i < n; ++i) {
            const lu_band& r = bands[static_cast<size_t>(i)];
            ASSERT_TRUE(0 <= r.lo && r.lo <= r.hi && r.hi <= n) << how << " row " << i;
            for (int j = 0; j < n; ++j) {
                if (j >= r.lo && j < r.hi) continue;
                ASSERT_TRUE(test::same_bits(m[i][j], r.neg ? -0.0 : 0.0))
                    << how << ": " << test::show(m[i][j]) << " at " << i << "," << j
                    << " outside the band [" << r.lo << ", " << r.hi << ")";
            }
        }
    }
}

TEST(LU, LeavesOutOnlyWhatCannotChangeABit) {
    Maker mk;
    const double snan = _snan_d();
    struct Kind {
        const char* name;
        std::function<Rows(int)> make;
    };
    const Kind kinds[] = {
        {"dense", [&](int n) { return mk.dense(n); }},
        {"stiff", [&](int n) { return mk.stiff(n, 1e-3); }},
        {"stiff, large step", [&](int n) { return mk.stiff(n, 10); }},
        {"stiff, rows out of order", [&](int n) { return mk.shuffled(mk.stiff(n, 1e-3)); }},
        {"band 1", [&](int n) { return mk.band(n, 1, false); }},
        {"band 3", [&](int n) { return mk.band(n, 3, false); }},
        {"band 2, zeros of both signs", [&](int n) { return mk.band(n, 2, true); }},
        {"band 2, rows out of order", [&](int n) { return mk.shuffled(mk.band(n, 2, false)); }},
        {"sparse 10%", [&](int n) { return mk.sparse(n, 0.1); }},
        {"sparse 40%", [&](int n) { return mk.sparse(n, 0.4); }},
        {"arrow", [&](int n) { return mk.arrow(n); }},
        {"arrow, rows out of order", [&](int n) { return mk.shuffled(mk.arrow(n)); }},
        {"zeros only", [&](int n) { return mk.sparse(n, 0); }},
        {"singular: zeros on the diagonal",
         [&](int n) {
             Rows a = mk.band(n, 1, false);
             for (int i = 0; i < n; i += 3) a[i][i] = mk.zero();
             return a;
         }},
        {"overflowing", [&](int n) { return mk.scaled(mk.band(n, 2, false), 1e300); }},
        {"magnitudes far apart", [&](int n) { return mk.wide(mk.band(n, 2, false)); }},
        {"subnormal pivots, infinite reciprocals",
         [&](int n) { return mk.scaled(mk.band(n, 1, false), 1e-310); }},
        {"subnormal diagonal", [&](int n) { return mk.scaled(mk.band(n, 0, false), 1e-310); }},
        {"underflowing products", [&](int n) { return mk.scaled(mk.sparse(n, 0.3), 1e-170); }},
        {"an infinity", [&](int n) { return mk.with(mk.band(n, 1, false), test::inf, 1); }},
        {"a NaN", [&](int n) { return mk.with(mk.stiff(n, 1e-3), test::qnan, 1); }},
        {"a signalling NaN", [&](int n) { return mk.with(mk.band(n, 1, false), snan, 1); }},
    };
    for (const Kind& k : kinds) {
        for (int n : {1, 2, 3, 4, 7, 12, 30, 61}) {
            for (int trial = 0; trial < 4; ++trial) {
                const Rows a = k.make(n);
                std::vector<double> b(static_cast<size_t>(n));
                for (double& v : b) v = mk.chance(0.3) ? mk.zero() : mk.value();
                if (trial >= 2) b[static_cast<size_t>(mk.index(n))] = trial == 2 ? test::inf : snan;
                expect_textbook(a, b,
                                std::string(k.name) + ", n " + std::to_string(n) + ", trial " +
                                    std::to_string(trial),
                                mk);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(LU, SingularMatrixRaisesDivideByZero) {
    LUMatrix m;
    fill(m, {{1, 2}, {2, 4}});
    std::vector<double> scale(2), b = {1, 1};
    fpex::reset();
    imc_lu_decomp(&m, scale.data(), 2);
    imc_lu_solve(&m, b.data(), 2);
    EXPECT_TRUE(fpex().zerodiv());
    EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]));
    fpex::reset();
}

TEST(LU, EmptyDoesNothing) {
    LUMatrix m;
    imc_lu_decomp(&m, nullptr, 0);
    imc_lu_solve(&m, nullptr, 0);
}

}  // namespace
}  // namespace tolvane
