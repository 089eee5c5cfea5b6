#include "engine/stiffmat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

#include "engine/imc.h"

namespace tolvane {

namespace {

// Columns of the Jacobian formed before they are written to J (jacobian_by_columns).
constexpr int jacobian_tile = 8;

std::atomic<int> groups_from{stiff_matrix::default_groups_from};

// The perturbation of state value y in its column of the Jacobian.
double perturbation(double y) { return std::fmax(std::fabs(y) * 0x1p-30, 0x1p-60); }

// True when adding zero leaves every state value as it is and k1 is finite: the trial flows with
// h = 0 then see the current state.
bool state_keeps_zero_steps(const IMETH_ARG* a) {
    for (int i = 0; i < a->n; ++i) {
        const double y = *a->y[i];
        if (!std::isfinite(a->k1[i]) || std::isnan(y) || (y == 0 && std::signbit(y))) return false;
    }
    return true;
}

// J by columns (d = max(|y_j| x 2^-30, 2^-60), the derivatives at the perturbed state a trial
// step of length 0), put back from a saved copy of y_j, not by subtracting d again. With scratch
// (8 rows of n doubles) the columns are formed a few at a time and written to J row by row: J
// written column by column misses the cache at every row of a large matrix.
void jacobian_by_columns(const IMETH_ARG* a, double** J, double* const* scratch) {
    const int n = a->n;
    double* w0 = a->work[0];
    const double* k1 = a->k1;
    // The trial flows of column j into w0; answers the perturbation.
    auto trial = [&](int j) {
        double* yj = const_cast<double*>(a->y[j]);
        const double saved = *yj;
        const double d = perturbation(saved);
        *yj = saved + d;
        imc_trial_step(a->model, k1, w0, 0);
        *yj = saved;
        return d;
    };
    if (!scratch || n < jacobian_tile) {
        for (int j = 0; j < n; ++j) {
            const double d = trial(j);
            for (int i = 0; i < n; ++i) J[i][j] = (w0[i] - k1[i]) / d;
        }
        return;
    }
    for (int j0 = 0; j0 < n; j0 += jacobian_tile) {
        const int width = std::min(jacobian_tile, n - j0);
        for (int k = 0; k < width; ++k) {
            const double d = trial(j0 + k);
            for (int i = 0; i < n; ++i) scratch[k][i] = (w0[i] - k1[i]) / d;
        }
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < width; ++k) J[i][j0 + k] = scratch[k][i];
    }
}

}  // namespace

void stiff_matrix::set_groups_from(int n) { groups_from = n; }

std::size_t stiff_matrix::touched(int n) const noexcept {
    const std::size_t un = n > 0 ? static_cast<std::size_t>(n) : 0;
    const std::size_t table = 2 * un * (sizeof(double*) + sizeof(int));
    if (whole_) return table + 2 * un * un * sizeof(double);
    // The rows' bands of the second matrix, each on a page of its own at least.
    return table +
           un * (LUMatrix::page_size() + static_cast<std::size_t>(widest_) * sizeof(double));
}

std::size_t stiff_matrix::bytes() const noexcept {
    auto of = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return of(layout_) + of(layout_now_) + of(pattern_.start) + of(pattern_.cols) + of(values_) +
           of(group_start_) + of(group_cols_) + of(entries_start_) + of(group_entries_) +
           of(saved_) + of(step_) + of(lo_) + of(hi_) + of(bands_);
}

// The pattern of this run's layout: found again only when the layout changed since it was found.
bool stiff_matrix::prepare(const IMETH_ARG* a) {
    if (layout_checked_) return has_pattern_;
    layout_checked_ = true;
    try {
        a->model->array_layout(layout_now_);
        if (layout_now_ == layout_) return has_pattern_;
        layout_.clear();  // matches no layout until derive has finished
        has_pattern_ = derive(*a->model, a->n);
        layout_.swap(layout_now_);
    } catch (const std::bad_alloc&) {
        has_pattern_ = false;
    }
    return has_pattern_;
}

// Everything the pattern gives: J's entries by groups of columns, the rows' bands. False when
// there is no pattern, or one so full that grouping its columns would cost more than forming J
// column by column.
bool stiff_matrix::derive(const model& m, int n) {
    // In 64 bits, which n x n cannot overflow.
    const std::uint64_t cells = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
    const std::uint64_t most = cells / 4 + 64;
    if (!m.flow_reads(pattern_, static_cast<std::size_t>(std::min<std::uint64_t>(most, INT_MAX))))
        return false;
    const std::vector<int>& start = pattern_.start;
    const std::vector<int>& cols = pattern_.cols;
    std::uint64_t work = 0;  // of the grouping: the squares of the rows' lengths
    for (int i = 0; i < n; ++i) {
        const std::uint64_t len = static_cast<std::uint64_t>(start[i + 1] - start[i]);
        work += len * len;
    }
    if (work > 4 * cells + 1024) return false;

    values_.assign(cols.size(), 0.0);
    lo_.resize(static_cast<std::size_t>(n));
    hi_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        lo_[i] = hi_[i] = i;
        for (int e = start[i]; e < start[i + 1]; ++e) {
            lo_[i] = std::min(lo_[i], cols[e]);
            hi_[i] = std::max(hi_[i], cols[e]);
        }
        ++hi_[i];
    }
    group_columns(n);
    bands_.resize(static_cast<std::size_t>(n));
    return true;
}

// Greedy grouping: each column takes the first group that holds no column sharing a flow with it.
// A column that no flow reads joins the first group: its perturbation is still made, for what it
// may raise.
void stiff_matrix::group_columns(int n) {
    const std::vector<int>& start = pattern_.start;
    const std::vector<int>& cols = pattern_.cols;
    // The entries by columns: column j's are by_col[col_start[j] .. col_start[j + 1]), each with
    // its row.
    std::vector<int> col_start(static_cast<std::size_t>(n) + 1, 0), row_of(cols.size());
    std::vector<int> by_col(cols.size());
    for (int c : cols) ++col_start[c + 1];
    for (int j = 0; j < n; ++j) col_start[j + 1] += col_start[j];
    std::vector<int> next(col_start.begin(), col_start.end() - 1);
    for (int i = 0; i < n; ++i)
        for (int e = start[i]; e < start[i + 1]; ++e) {
            row_of[e] = i;
            by_col[next[cols[e]]++] = e;
        }

    std::vector<int> group(static_cast<std::size_t>(n), -1);
    std::vector<int> taken;  // taken[g] == j: group g holds a column sharing a flow with j
    for (int j = 0; j < n; ++j) {
        for (int k = col_start[j]; k < col_start[j + 1]; ++k) {
            const int i = row_of[by_col[k]];
            for (int e = start[i]; e < start[i + 1]; ++e)
                if (group[cols[e]] >= 0) taken[group[cols[e]]] = j;
        }
        int g = 0;
        while (g < static_cast<int>(taken.size()) && taken[g] == j) ++g;
        if (g == static_cast<int>(taken.size())) taken.push_back(-1);
        group[j] = g;
    }

    // The groups' columns in order, and each group's entries with their rows and their columns'
    // places in the group.
    const std::size_t groups = taken.size();
    group_start_.assign(groups + 1, 0);
    for (int g : group) ++group_start_[g + 1];
    for (std::size_t g = 0; g < groups; ++g) group_start_[g + 1] += group_start_[g];
    group_cols_.resize(static_cast<std::size_t>(n));
    next.assign(group_start_.begin(), group_start_.end() - 1);
    for (int j = 0; j < n; ++j) group_cols_[next[group[j]]++] = j;
    group_entries_.clear();
    entries_start_.assign(1, 0);
    int widest = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        for (int m = 0; m < group_start_[g + 1] - group_start_[g]; ++m) {
            const int j = group_cols_[group_start_[g] + m];
            for (int k = col_start[j]; k < col_start[j + 1]; ++k)
                group_entries_.push_back(group_entry{by_col[k], row_of[by_col[k]], m});
        }
        entries_start_.push_back(static_cast<int>(group_entries_.size()));
        widest = std::max(widest, group_start_[g + 1] - group_start_[g]);
    }
    saved_.resize(static_cast<std::size_t>(widest));
    step_.resize(static_cast<std::size_t>(widest));
}

void stiff_matrix::jacobian(const IMETH_ARG* a) {
    sparse_ = a->n >= groups_from && prepare(a) && state_keeps_zero_steps(a);
    if (sparse_) {
        jacobian_by_groups(a);
        return;
    }
    // The second matrix is formed anew from J after this, so its rows serve as scratch meanwhile.
    jacobian_by_columns(a, a->lu[0], a->lu[1]);
    whole_ = true;
}

void stiff_matrix::jacobian_by_groups(const IMETH_ARG* a) {
    double* w0 = a->work[0];
    const double* k1 = a->k1;
    const int groups = static_cast<int>(group_start_.size()) - 1;
    for (int g = 0; g < groups; ++g) {
        const int* members = group_cols_.data() + group_start_[g];
        const int count = group_start_[g + 1] - group_start_[g];
        for (int m = 0; m < count; ++m) {
            double* yj = const_cast<double*>(a->y[members[m]]);
            saved_[m] = *yj;
            step_[m] = perturbation(saved_[m]);
            *yj = saved_[m] + step_[m];
        }
        imc_trial_step(a->model, k1, w0, 0);
        for (int m = 0; m < count; ++m) *const_cast<double*>(a->y[members[m]]) = saved_[m];
        const group_entry* x = group_entries_.data();
        for (int k = entries_start_[g], end = entries_start_[g + 1]; k < end; ++k)
            values_[x[k].entry] = (w0[x[k].row] - k1[x[k].row]) / step_[x[k].member];
    }
    ++by_groups_;
}

void stiff_matrix::factor(const IMETH_ARG* a, double h) {
    const int n = a->n;
    double** A = a->lu[1];
    // -h x +0: what 2I - hJ holds where J is +0 (-0 for every step that is a positive number).
    const double zero = -h * 0.0;
    if (sparse_ && std::bit_cast<std::uint64_t>(zero) == std::bit_cast<std::uint64_t>(-0.0)) {
        form_banded(A, n, h);
        banded_ = lu_decomp_banded(A, a->work[1], n, bands_.data());
        whole_ = whole_ || !banded_;  // the decomposition wrote every entry
        for (int i = 0; banded_ && i < n; ++i)
            widest_ = std::max(widest_, bands_[i].hi - bands_[i].lo);
        return;
    }
    for (int i = 0; i < n; ++i) {
        double* ai = A[i];
        if (sparse_) {
            std::fill_n(ai, n, zero);
            for (int e = pattern_.start[i]; e < pattern_.start[i + 1]; ++e)
                ai[pattern_.cols[e]] = -h * values_[e];
        } else {
            const double* ji = a->lu[0][i];
            for (int j = 0; j < n; ++j) ai[j] = -h * ji[j];
        }
        ai[i] += 2;
    }
    imc_lu_decomp(A, a->work[1], n);
    banded_ = false;
    whole_ = true;
}

// 2I - hJ over each row's band, in the rows in the order allocated. Nothing outside the bands is
// written: the decomposition and the solves never read there, so that forming and decomposing a
// banded system touches no more of the matrix than its bands and their fill.
void stiff_matrix::form_banded(double** A, int n, double h) {
    LUMatrix::restore_rows(A, n);
    // Nothing written yet since the matrices were allocated: their bands' pages are asked for at
    // once.
    if (!whole_ && widest_ == 0) LUMatrix::populate_bands(A, n, lo_.data(), hi_.data());
    double* values = LUMatrix::values(A, n);
    for (int i = 0; i < n; ++i) {
        double* row = values + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
        std::fill(row + lo_[i], row + hi_[i], -0.0);
        for (int e = pattern_.start[i]; e < pattern_.start[i + 1]; ++e)
            row[pattern_.cols[e]] = -h * values_[e];
        row[i] += 2;
        bands_[i] = lu_band{lo_[i], hi_[i], true};
    }
}

void stiff_matrix::solve(const IMETH_ARG* a, double* b) const {
    if (banded_)
        lu_solve_banded(a->lu[1], b, a->n, bands_.data());
    else
        imc_lu_solve(a->lu[1], b, a->n);
}

}  // namespace tolvane

extern "C" void imc_jacobian(const IMETH_ARG* a, double** J) {
    tolvane::jacobian_by_columns(a, J, nullptr);
}
