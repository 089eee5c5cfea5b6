// The document's run settings, text style, the equations selection on behalf of the flowchart
// editor, and the dataset look-ups of its models.
#include <algorithm>

#include "app/documents/document.h"
#include "app/dialogs/errors.h"

namespace tolvane {

void TolvaneDoc::set_xstop(bool on) {
    xstop_ = on;
    if (model_) model_->set_xstop(on);
}

void TolvaneDoc::set_fast(bool on) {
    fast_ = on;
    if (model_) model_->set_fast(on);
}

void TolvaneDoc::set_style(const TextStyle& s) {
    style_ = s;
    if (eqw_ != nullptr) eqw_->SetTextStyle(s);
    // The graphs draw their labels, tables and readouts in the style.
    if (hosts_.graphs != nullptr) hosts_.graphs->style_changed(*this);
}

void TolvaneDoc::select_equations(int start, int length) {
    if (eqw_ == nullptr) return;
    // The numbers may come from the flowchart editor: the range is clamped to the text.
    const long long size = static_cast<long long>(eqw_->GetText().size());
    long long a = start, b = static_cast<long long>(start) + length;
    if (a > b) std::swap(a, b);
    a = std::clamp(a, 0LL, size);
    b = std::clamp(b, 0LL, size);
    eqw_->SetSelection(static_cast<int>(a), static_cast<int>(b));
}

RCPtr<XYDataset> TolvaneDoc::getDataset(const std::string& name) {
    const int id = dsm_.find(name);
    if (id < 0) throw DatasetError(name, "not found");
    if (dsm_.is2D(id)) throw DatasetError(name, "is a matrix and requires two arguments");
    return dsm_.getDataset(id);
}

RCPtr<XYZDataset> TolvaneDoc::getDataset2(const std::string& name) {
    const int id = dsm_.find(name);
    if (id < 0) throw DatasetError(name, "not found");
    if (!dsm_.is2D(id)) throw DatasetError(name, "is a vector and requires one argument");
    return dsm_.getDataset2(id);
}

std::string TolvaneDoc::var_name(const VarID& v, int el) const {
    if (v.sym < 0) return dsm_.getName(~v.sym);
    return model_var_name(model_.get(), v, el);
}

bool TolvaneDoc::vdim_match(const RunInfo& r) const {
    if (model_ && vdim_mismatch(*model_, r) < 0) return true;
    error_msg(error_item::arrays_changed_shape);
    return false;
}

}  // namespace tolvane
