// The stiff method's matrices: the Jacobian J of the flows at the current state, and 2I - hJ
// decomposed, in the block's LU matrices (J the first, 2I - hJ the second).
//
// Formed column by column, J costs one trial step per state value, and 2I - hJ its n^2 entries
// written and read. But most models' flows each read a few state values, and where a model shows
// which (model::flow_reads) and adding zero leaves every state value as it is (while k1 is
// finite), an entry whose flow does not read its column's state value comes out as
// (k1_i - k1_i) / d = +0. J is then kept as its other entries only, formed by groups of columns
// of which no flow reads two: one trial step perturbs a whole group, and each flow is still
// evaluated with only its own column's value perturbed. 2I - hJ is written and decomposed over
// each row's band, the rest of the row being the -0 that -h x +0 gives (known, never written), and
// the solves keep to the factors' bands. Every value is the one the column-by-column way gives,
// bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/lu.h"
#include "engine/model.h"
#include "engine/plugin.h"

namespace tolvane {

// What the stiff method knows of its matrices, kept with the block's storage: the pattern of J
// for the arrays' layout it was found for, its groups and the rows' bands. No member throws.
class stiff_matrix {
public:
    // A new run: the arrays may have been laid out anew.
    void begin_run() noexcept {
        layout_checked_ = false;
        by_groups_ = 0;
    }
    // J at the current state, by groups where it can be (uses work vector 0).
    void jacobian(const IMETH_ARG* a);
    // 2I - hJ, decomposed in place (work vector 1 is the scaling scratch).
    void factor(const IMETH_ARG* a, double h);
    // b = (2I - hJ)^-1 b with the factors.
    void solve(const IMETH_ARG* a, double* b) const;

    // The bytes of what it keeps.
    std::size_t bytes() const noexcept;
    // The matrices were allocated anew: nothing of them has been written yet.
    void matrices_allocated() noexcept {
        whole_ = false;
        widest_ = 0;
    }
    // The bytes of the block's two LU matrices of n x n that it has written: every entry once it
    // formed or decomposed them whole, else the rows' bands of the second (the first is not used)
    // and the row tables.
    std::size_t touched(int n) const noexcept;

    // The Jacobians of this run formed by groups, and the trial steps each took (for tests).
    int jacobians_by_groups() const { return by_groups_; }
    int groups() const { return has_pattern_ ? static_cast<int>(group_start_.size()) - 1 : 0; }
    // Below this many state values J is formed column by column: a trial step of so small a model
    // costs less than the bookkeeping of the groups and the bands.
    static constexpr int default_groups_from = 6;
    // Process-wide: the least number of state values whose J is formed by groups where it can be
    // (tests move it, to compare both ways).
    static void set_groups_from(int n);

private:
    bool prepare(const IMETH_ARG* a);
    bool derive(const model& m, int n);
    void group_columns(int n);
    void jacobian_by_groups(const IMETH_ARG* a);
    void form_banded(double** A, int n, double h);

    // The pattern, for the layout in layout_ (empty when there is none: model::array_layout
    // always writes at least one word).
    std::vector<std::int32_t> layout_, layout_now_;
    bool layout_checked_ = false;  // this run's layout compared with layout_
    bool has_pattern_ = false;
    // J by rows: entry e (in column pattern_.cols[e]) is values_[e].
    model::flow_pattern pattern_;
    std::vector<double> values_;
    // The groups: group g is the columns group_cols_[group_start_[g] .. group_start_[g + 1]),
    // whose entries are group_entries_[entries_start_[g] .. entries_start_[g + 1]).
    struct group_entry {
        int entry;   // in values_
        int row;     // its flow
        int member;  // its column's place in the group
    };
    std::vector<int> group_start_, group_cols_, entries_start_;
    std::vector<group_entry> group_entries_;
    std::vector<double> saved_, step_;  // a group's state values and perturbations
    // Row i's band in 2I - hJ, [lo_[i], hi_[i]): its pattern and its diagonal.
    std::vector<int> lo_, hi_;

    bool sparse_ = false;         // J is values_ (else the first LU matrix)
    bool banded_ = false;         // bands_ holds the factors' bands, in pointer order
    std::vector<lu_band> bands_;  // the bands given to the decomposition, then those it left
    int by_groups_ = 0;
    // What has been written of the LU matrices since they were allocated: every entry, else the
    // rows' bands, at most widest_ wide, of the second.
    bool whole_ = false;
    int widest_ = 0;
};

}  // namespace tolvane
