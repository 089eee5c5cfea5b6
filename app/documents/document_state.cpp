// The document's saved state: its tool settings and the model-state string it writes from a
// compiled model and restores into a new one.
#include <memory>

#include "app/documents/document.h"
#include "results/saved_state.h"

namespace tolvane {

// The document as the saved state sees it.
class DocumentStateHost final : public StateHost {
public:
    // Passes every call through to the document it references. The document keeps it in
    // state_host_, so the host lives no longer than the document.
    explicit DocumentStateHost(TolvaneDoc& d) : d_(d) {}

    const model* state_model() const override { return d_.get_model(); }
    int count_parm() const override { return d_.count_parm(); }
    const ParmInfo& get_parm(int i) const override { return d_.get_parm(i); }
    const ParmInfo* find_parm(const std::string& name) const override { return d_.find_parm(name); }
    const DatasetManager& state_datasets() const override { return d_.get_dsm(); }
    void restore_imethod(int method) override { d_.set_imethod(method, false); }
    void restore_parm(const ParmInfo& p, double value) override { d_.set_parm(p, value, false); }
    std::vector<SliderInfo> get_sliders() const override { return d_.get_sliders(); }
    // With update false, set_sliders only stores the list: no sliders window is closed, rebuilt or
    // opened, and the document is not marked modified.
    void restore_sliders(const std::vector<SliderInfo>& s) override { d_.set_sliders(s, false); }
    bool get_mrparm(int parm, MRunParm& out) const override { return d_.get_mrparm(parm, out); }
    void set_mrparm(const MRunParm& s, bool makeCurrent) override { d_.set_mrparm(s, makeCurrent); }
    std::optional<int> get_cur_mrparm() const override { return d_.get_cur_mrparm(); }
    MRunMode get_mrmode() const override { return d_.get_mrmode(); }
    void set_mrmode(MRunMode m) override { d_.set_mrmode(m); }
    const CurveFitInfo& get_curve_fit() const override { return d_.get_curve_fit(); }
    void set_curve_fit(const CurveFitInfo& r) override { d_.set_curve_fit(r); }
    const OptimizeInfo& get_optimize() const override { return d_.get_optimize(); }
    void set_optimize(const OptimizeInfo& r) override { d_.set_optimize(r); }
    const BVPInfo& get_boundary_value() const override { return d_.get_boundary_value(); }
    void set_boundary_value(const BVPInfo& r) override { d_.set_boundary_value(r); }
    const SensitivityInfo& get_sensitivity() const override { return d_.get_sensitivity(); }
    void set_sensitivity(const SensitivityInfo& r) override { d_.set_sensitivity(r); }
    std::vector<GraphWindowState> save_graph_windows() const override {
        return d_.save_graph_windows();
    }
    void restore_graph_windows(const std::vector<GraphWindowState>& e) override {
        d_.restore_graph_windows(e);
    }
    // state_later_ is handed back exactly as the last restore stored it, so a save writes out what
    // was read.
    std::vector<StoredItem> save_later_items() const override { return d_.state_later_; }
    void restore_later_items(const std::vector<StoredItem>& items) override {
        d_.state_later_ = items;
    }

private:
    TolvaneDoc& d_;
};

// With update true, the sliders window follows the list. An empty list closes the window after its
// bounds are remembered. A non-empty list rebuilds an open window or opens a new one. In each of
// these cases the document is then marked modified.
void TolvaneDoc::set_sliders(const std::vector<SliderInfo>& sliders, bool update) {
    sliders_ = sliders;
    if (!update) return;
    if (sliders_.empty()) {
        if (SliderBarBase* w = sliderw_) {
            remember_bounds(w);
            // The pointer is cleared before the close, so the document no longer refers to the
            // window while it closes.
            sliderw_ = nullptr;
            w->DoClose();
        }
    } else if (sliderw_ != nullptr) {
        sliderw_->rebuild();
    } else {
        ViewSliders();
    }
    modified_ = true;
}

// Made on first use and kept afterwards, so every save and restore goes through the same host.
StateHost& TolvaneDoc::state_host() {
    if (!state_host_) state_host_ = std::make_shared<DocumentStateHost>(*this);
    return *state_host_;
}

std::string TolvaneDoc::save_state() const {
    // Saving only reads through the host.
    return State::saveModel(const_cast<TolvaneDoc&>(*this).state_host());
}

// The state string is read back through the same host that wrote it, restoring parameters, sliders
// and settings into the current model.
void TolvaneDoc::restore_state(const std::string& state) {
    State::restoreModel(state, state_host());
}

// Without a graph host, the states kept from the last restore are returned unchanged. A document
// without graphs therefore saves its graph windows as it read them.
std::vector<GraphWindowState> TolvaneDoc::save_graph_windows() {
    GraphHost* g = hosts_.graphs;
    return g != nullptr ? g->save_graphs(*this) : graph_states_;
}

// Without a graph host, the entries are only kept for a later save.
void TolvaneDoc::restore_graph_windows(const std::vector<GraphWindowState>& entries) {
    if (GraphHost* g = hosts_.graphs) {
        g->restore_graphs(*this, entries);
        return;
    }
    graph_states_ = entries;
}

}  // namespace tolvane
