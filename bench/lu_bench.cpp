// The LU decomposition and solve on the matrices the stiff method meets:
//   lu/decomp/band/<n>   2I - hJ of an n-element diffusion chain (tridiagonal, with a first row
//                        and column for TIME), as the stiff method forms it;
//   lu/decomp/dense/<n>  a dense matrix of random values, where nothing can be left out;
//   lu/solve/band/<n>    one solve with the decomposed banded matrix.
// Registered when the program loads.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/lu.h"
#include "engine/randgen.h"

namespace tolvane::bench {
namespace {

// Fills m with 2I - hJ for the diffusion chain of n - 1 elements (D = 100) after TIME.
void diffusion_matrix(LUMatrix& m, int n) {
    const double h = 1e-6, D = 100;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double J = 0;
            if (i > 0 && j > 0) {
                const int e = i - 1, f = j - 1, last = n - 2;
                if (f == e) J = e == 0 || e == last ? -D : -2 * D;
                if (f == e - 1 || f == e + 1) J = D;
            }
            m[i][j] = -h * J;
        }
        m[i][i] += 2;
    }
}

void dense_matrix(LUMatrix& m, int n) {
    randgen r;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = r.rand(-1, 1);
}

template <void (*Fill)(LUMatrix&, int)>
void decomp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    LUMatrix m(n);
    std::vector<double> scale(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        m.alloc(n);
        Fill(m, n);
        state.ResumeTiming();
        imc_lu_decomp(&m, scale.data(), n);
        benchmark::DoNotOptimize(m[0]);
    }
}

void solve_band(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    LUMatrix m(n);
    diffusion_matrix(m, n);
    std::vector<double> scale(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    imc_lu_decomp(&m, scale.data(), n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = i % 7 == 0 ? 1.0 : 0.0;
        imc_lu_solve(&m, b.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
}

BENCHMARK(decomp<diffusion_matrix>)
    ->Name("lu/decomp/band")
    ->Arg(1001)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(decomp<dense_matrix>)->Name("lu/decomp/dense")->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(solve_band)->Name("lu/solve/band")->Arg(1001)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane::bench
