// The model as expression trees see it: a symbol table with case-insensitive look-up, each symbol's
// shape and values, and the run data that holds the current array indices.
//
// This is the part of the model that linking and evaluating trees needs. Model construction from
// equations, ordering, the data area and the run entry points build on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/cstring.h"
#include "engine/enode.h"

namespace tolvane {

// Run data: what the model's entry points and built-ins read about the step in progress.
struct rdata {
    double h = 0;              // size of the step in progress (0 during initialisation)
    double dt = 0;             // DT for fixed steps, DTMAX for variable ones
    double* deriv = nullptr;   // derivative vector being applied, null during initialisation
    int counter = 0;           // element counter of the array equation being evaluated
    int index[3] = {0, 0, 0};  // current first, second and third index
};

class symbol {
public:
    symbol(model& m, std::string name, int pos, int len);

    model& getmodel() const { return *m_; }
    const std::string& get_name() const { return name_; }
    int get_pos() const { return pos_; }
    int get_len() const { return len_; }
    // Where the symbol is first defined in the text.
    void set_place(int pos, int len) { pos_ = pos; len_ = len; }

    // -1 until the first equation, then 0 (scalar) or 1 to 3.
    int get_ndim() const { return ndim_; }
    // 1 for a scalar, else the element count.
    int get_size() const { return static_cast<int>(values_.size()); }
    // Element count and lowest index of dimension k; k beyond ndim throws "invalid dimension".
    int get_nel(int k) const;
    int get_idx(int k) const;

    // Makes the symbol a scalar (no counts) or an array with these element counts and lowest
    // indices per dimension; values start at 0.
    void set_shape(const std::vector<int>& counts, const std::vector<int>& lowest);

    // The value (scalar) or the values (array), in storage order.
    double* get_ptr() { return values_.data(); }

    // The zero-based element number selected by the index trees (each rounded with round_int), or
    // -1 when any index lies outside its dimension.
    int calc_index(const std::vector<exptr>& indices) const;

private:
    model* m_;
    std::string name_;
    int pos_, len_;
    int ndim_ = -1;
    std::vector<int> nel_, idx_;
    std::vector<double> values_;
};

class model {
public:
    model() = default;
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    int nsym() const { return static_cast<int>(syms_.size()); }
    symbol& isym(int i) { return *syms_[static_cast<size_t>(i)]; }
    const symbol& isym(int i) const { return *syms_[static_cast<size_t>(i)]; }
    // The symbol's index, or -1 (case-insensitive).
    int find(const std::string& name) const;

    // The index of the symbol with this name, made when new; a symbol without a position yet
    // (len 0) takes pos and len.
    int add_symbol(const std::string& name, int pos, int len);

    rdata* get_rdata() { return &rdata_; }

private:
    std::vector<std::unique_ptr<symbol>> syms_;
    std::map<std::string, int, cstring::Less> names_;
    rdata rdata_;
};

}  // namespace tolvane
