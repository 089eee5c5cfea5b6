#include "engine/lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/fpex.h"
#include "engine/randgen.h"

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
