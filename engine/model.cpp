#include "engine/model.h"

#include "engine/numeric.h"
#include "engine/xerr.h"

namespace tolvane {

symbol::symbol(model& m, std::string name, int pos, int len)
    : m_(&m), name_(std::move(name)), pos_(pos), len_(len), values_(1, 0.0) {}

int symbol::get_nel(int k) const {
    if (k < 0 || k >= ndim_) throw xerr("invalid dimension");
    return nel_[static_cast<size_t>(k)];
}

int symbol::get_idx(int k) const {
    if (k < 0 || k >= ndim_) throw xerr("invalid dimension");
    return idx_[static_cast<size_t>(k)];
}

void symbol::set_shape(const std::vector<int>& counts, const std::vector<int>& lowest) {
    ndim_ = static_cast<int>(counts.size());
    nel_ = counts;
    idx_ = lowest;
    idx_.resize(counts.size(), 0);
    size_t n = 1;
    for (int c : counts) n *= static_cast<size_t>(c > 0 ? c : 0);
    values_.assign(n, 0.0);
}

int symbol::calc_index(const std::vector<exptr>& indices) const {
    long long k = 0;
    for (size_t d = 0; d < indices.size(); ++d) {
        int i = round_int(indices[d]->eval());
        if (d >= nel_.size()) return -1;
        // The offset within the dimension, as an unsigned value so that indices below the lowest
        // one are out of range too.
        unsigned off = static_cast<unsigned>(i) - static_cast<unsigned>(idx_[d]);
        if (off >= static_cast<unsigned>(nel_[d])) return -1;
        k = k * nel_[d] + off;
    }
    return static_cast<int>(k);
}

int model::find(const std::string& name) const {
    auto it = names_.find(name);
    return it == names_.end() ? -1 : it->second;
}

int model::add_symbol(const std::string& name, int pos, int len) {
    auto [it, added] = names_.emplace(name, nsym());
    if (added) {
        syms_.push_back(std::make_unique<symbol>(*this, name, pos, len));
    } else {
        symbol& s = *syms_[static_cast<size_t>(it->second)];
        if (s.get_len() == 0) s.set_place(pos, len);
    }
    return it->second;
}

}  // namespace tolvane
