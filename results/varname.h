// Display names of stored values, and whether a run still fits a model's shapes.
//
// The model document implements VarNames: it knows the current model and the datasets. The free
// functions do the model's part of the work, so that the document only adds the dataset names.
#pragma once

#include <string>
#include <vector>

#include "results/runinfo.h"

namespace tolvane {

class VarNames {
public:
    // The display name of stored value v: a dataset's name when v.sym < 0, otherwise as
    // model_var_name gives it.
    virtual std::string var_name(const VarID& v, int el) const = 0;
    // True when every Result of r has exactly the shape that the current model's symbol of the
    // same index has; otherwise the user is told (message 4) and false.
    virtual bool vdim_match(const RunInfo& r) const = 0;

protected:
    ~VarNames() = default;
};

// The indices of element el of an array of these dimensions in brackets, row-major (the last
// dimension varies fastest): "[2,1]"; "[]" when el < 0; "" for a scalar.
std::string element_suffix(const std::vector<VecDim>& dims, int el);

// The name of v's symbol in m, then the kind's suffix (none for the value itself), then for an
// array the element's indices: "X(s.d.)", "A[2,1]", "A[]". Shapes are the model's as it stands.
// A symbol index that m does not have (a run kept across a recompile), a dataset id (v.sym < 0) or
// no model gives "?".
std::string model_var_name(const model* m, const VarID& v, int el);

// The display name of element el of Result i of r as the run was made: the name its symbol had
// then, the kind's suffix, and for an array the element's indices in the run's own shape ("[]"
// when el < 0). A run kept across a recompile keeps the names and indices its values were computed
// with, whatever the model has made of its symbols since.
std::string run_var_name(const RunInfo& r, int i, int el);

// The index of the first Result of r whose shape differs from that of the symbol of the same
// index in m, or that names a symbol m does not have; -1 when every Result fits.
int vdim_mismatch(const model& m, const RunInfo& r);

}  // namespace tolvane
