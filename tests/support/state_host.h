// A stand-in for the model document in tests of the saved state: it compiles a model from text
// (carriage-return or line-feed line ends), keeps the displayed parameters as the document does
// and holds the tool records and the graph-window entries.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "results/saved_state.h"

namespace tolvane::testing {

// Each setter stores exactly what it is given and each getter hands it back, so a test can save a
// state, clear the records and check what a restore puts back.
class TestStateHost : public StateHost, public ModelClient {
public:
    DatasetManager dsm;
    std::unique_ptr<model> m;
    std::vector<ParmInfo> parms;
    std::vector<SliderInfo> sliders;
    // Multi-run series keyed by the symbol index of their parameter; at most one per parameter.
    std::map<int, MRunParm> series;
    std::optional<int> cur;
    MRunMode mode = MRunMode::separate;
    CurveFitInfo fit;
    OptimizeInfo opt;
    BVPInfo bvp;
    SensitivityInfo sens;
    std::vector<GraphWindowState> graphs;
    std::vector<StoredItem> later;

    // Compiles text into a new model; the records stay (as the document keeps them until it
    // restores a state).
    void compile(const std::string& text) {
        std::istringstream is(text);
        // Assigning destroys the previous model, so the ParmInfo entries, which point at its
        // symbols, must be rebuilt below.
        m = std::make_unique<model>(is, *this);
        parms.clear();
        for (int i = 0; i < m->nsym(); ++i) {
            symbol& s = m->isym(i);
            // Only parameters that are also displayed count; def keeps the value the model
            // compiled to, the default a restore compares with.
            if (!s.is_parameter() || !s.is_display()) continue;
            ParmInfo p;
            p.idx = i;
            p.sym = &s;
            p.def = *s.param();
            parms.push_back(p);
        }
    }
    // Clears what a compile clears before the document restores a state into the new model.
    void clear_records() {
        // Series, the current one and the sliders refer to symbols of the previous model, while
        // the tool records and graph entries are left as they are.
        series.clear();
        cur.reset();
        sliders.clear();
    }
    const ParmInfo* parm(const std::string& name) const { return find_parm(name); }
    // Needs a compiled model; the index is whatever the model's find gives.
    int sym(const std::string& name) const { return m->find(name); }

    // A name that is missing, or that names a matrix, throws DatasetError rather than returning an
    // empty pointer; getDataset2 below is the same check turned round for matrices.
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        const int id = dsm.find(name);
        if (id < 0) throw DatasetError(name, "not found");
        if (dsm.is2D(id)) throw DatasetError(name, "is a matrix and requires two arguments");
        return dsm.getDataset(id);
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        const int id = dsm.find(name);
        if (id < 0) throw DatasetError(name, "not found");
        if (!dsm.is2D(id)) throw DatasetError(name, "is a vector and requires one argument");
        return dsm.getDataset2(id);
    }

    const model* state_model() const override { return m.get(); }
    int count_parm() const override { return static_cast<int>(parms.size()); }
    // i must lie in 0 to count_parm() - 1; it is not checked.
    const ParmInfo& get_parm(int i) const override { return parms[static_cast<std::size_t>(i)]; }
    // Goes from name to symbol index and then searches the displayed parameters, so a name that
    // exists but is not displayed, or is not found at all, gives null.
    const ParmInfo* find_parm(const std::string& name) const override {
        const int i = m->find(name);
        for (const ParmInfo& p : parms)
            if (p.idx == i) return &p;
        return nullptr;
    }
    const DatasetManager& state_datasets() const override { return dsm; }
    void restore_imethod(int method) override { m->set_imethod(method); }
    // Writes the value into the model through the ParmInfo's symbol, not into parms, so def keeps
    // the compiled default.
    void restore_parm(const ParmInfo& p, double value) override { p.poke(value); }
    std::vector<SliderInfo> get_sliders() const override { return sliders; }
    void restore_sliders(const std::vector<SliderInfo>& s) override { sliders = s; }
    // On no series for parm, out is left as it was.
    bool get_mrparm(int parm, MRunParm& out) const override {
        auto it = series.find(parm);
        if (it == series.end()) return false;
        out = it->second;
        return true;
    }
    void set_mrparm(const MRunParm& s, bool makeCurrent) override {
        // A second series for the same parameter replaces the first; the current one changes only
        // when makeCurrent asks it to.
        series[s.parm] = s;
        if (makeCurrent) cur = s.parm;
    }
    std::optional<int> get_cur_mrparm() const override { return cur; }
    MRunMode get_mrmode() const override { return mode; }
    void set_mrmode(MRunMode x) override { mode = x; }
    const CurveFitInfo& get_curve_fit() const override { return fit; }
    void set_curve_fit(const CurveFitInfo& r) override { fit = r; }
    const OptimizeInfo& get_optimize() const override { return opt; }
    void set_optimize(const OptimizeInfo& r) override { opt = r; }
    const BVPInfo& get_boundary_value() const override { return bvp; }
    void set_boundary_value(const BVPInfo& r) override { bvp = r; }
    const SensitivityInfo& get_sensitivity() const override { return sens; }
    void set_sensitivity(const SensitivityInfo& r) override { sens = r; }
    std::vector<GraphWindowState> save_graph_windows() const override { return graphs; }
    void restore_graph_windows(const std::vector<GraphWindowState>& g) override { graphs = g; }
    std::vector<StoredItem> save_later_items() const override { return later; }
    void restore_later_items(const std::vector<StoredItem>& items) override { later = items; }
};

}  // namespace tolvane::testing
