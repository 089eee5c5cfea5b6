/*
 * Builds display names of model symbols and stored results from a symbol name, a kind suffix and
 * an element's bracketed indices. It also finds where a run's stored shapes stop matching a
 * model's.
 */
#include "results/varname.h"

namespace tolvane {

std::string element_suffix(const std::vector<VecDim>& dims, int el) {
    if (dims.empty()) return "";
    if (el < 0) return "[]";
    std::vector<long long> index(dims.size());
    // Peels indices from the last dimension, which varies fastest. Example: nel {3, 2}, idx {0, 0}
    // and el = 5 give 5 % 2 = 1, rest 2, so the result is "[2,1]".
    long long rest = el;
    for (size_t d = dims.size() - 1; d > 0; --d) {
        // A dimension with no elements is treated as having one.
        const long long n = dims[d].nel > 0 ? dims[d].nel : 1;
        index[d] = dims[d].idx + rest % n;
        rest /= n;
    }
    // The first dimension takes the remaining quotient without bounds.
    index[0] = dims[0].idx + rest;
    std::string s = "[";
    for (size_t d = 0; d < index.size(); ++d) {
        if (d) s += ',';
        s += std::to_string(index[d]);
    }
    return s + "]";
}

std::string model_var_name(const model* m, const VarID& v, int el) {
    if (!m || v.sym < 0 || v.sym >= m->nsym()) return "?";
    const symbol& s = m->isym(v.sym);
    return s.get_name() + kind_suffix(v.kind) + element_suffix(symbol_shape(s), el);
}

std::string run_var_name(const RunInfo& r, int i, int el) {
    return r.get_sym_name(i) + kind_suffix(r.get_vid(i).kind) + element_suffix(r.get_adim(i), el);
}

int vdim_mismatch(const model& m, const RunInfo& r) {
    for (int i = 0; i < r.nres; ++i) {
        const int sym = r.get_vid(i).sym;
        // A symbol index that the model lacks counts as a mismatch, just as a differing shape
        // does.
        if (sym < 0 || sym >= m.nsym() || symbol_shape(m.isym(sym)) != r.get_adim(i)) return i;
    }
    return -1;
}

}  // namespace tolvane
