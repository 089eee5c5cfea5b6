// The saved state of a document with a compiled model: State::saveModel writes the model-state
// string (storage/model_state.h) from the document's method, changed parameters and tool
// records; State::restoreModel applies one to a document whose model was just compiled, resolving
// every name again. A name that no longer resolves is dropped, and every record is checked as the
// dialog that edits it would check it: a record that fails is dropped and the rest restored.
//
// The graph windows' entries (item 11) are read and written by the graph-window code through the
// host (StateHost::save_graph_windows, restore_graph_windows); State::readOutVar, writeOutVar and
// readScale are the pieces of their stored form that this file owns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/parameters.h"
#include "storage/model_state.h"
#include "storage/settings_records.h"
#include "results/dataset_manager.h"
#include "results/runinfo.h"

namespace tolvane {

// What the saved state reads and writes: the model document, or a stand-in in tests. Records name
// parameters and variables by symbol index and datasets by id.
class StateHost {
public:
    // The compiled model; saving and restoring need one.
    virtual const model* state_model() const = 0;
    // The displayed parameters in symbol order, and the one of a symbol name (any case).
    virtual int count_parm() const = 0;
    virtual const ParmInfo& get_parm(int i) const = 0;
    virtual const ParmInfo* find_parm(const std::string& name) const = 0;
    virtual const DatasetManager& state_datasets() const = 0;

    // Restoring: the method without marking the document modified, and a parameter's value
    // without showing it at once.
    virtual void restore_imethod(int method) = 0;
    virtual void restore_parm(const ParmInfo& p, double value) = 0;

    virtual std::vector<SliderInfo> get_sliders() const = 0;
    // Replaces the sliders without opening the sliders window.
    virtual void restore_sliders(const std::vector<SliderInfo>& sliders) = 0;
    // Batch series by parameter symbol index (-1: the series without parameter).
    virtual bool get_mrparm(int parm, MRunParm& out) const = 0;
    virtual void set_mrparm(const MRunParm& s, bool makeCurrent) = 0;
    virtual std::optional<int> get_cur_mrparm() const = 0;
    virtual MRunMode get_mrmode() const = 0;
    virtual void set_mrmode(MRunMode m) = 0;
    virtual const CurveFitInfo& get_curve_fit() const = 0;
    virtual void set_curve_fit(const CurveFitInfo& r) = 0;
    virtual const OptimizeInfo& get_optimize() const = 0;
    virtual void set_optimize(const OptimizeInfo& r) = 0;
    virtual const BVPInfo& get_boundary_value() const = 0;
    virtual void set_boundary_value(const BVPInfo& r) = 0;
    virtual const SensitivityInfo& get_sensitivity() const = 0;
    virtual void set_sensitivity(const SensitivityInfo& r) = 0;

    // The graph windows, most recently active first: each entry's bounds, x parameter, lock and
    // overlay flags and each window's own state. A host without graph windows keeps the entries it
    // was given and gives them back.
    virtual std::vector<GraphWindowState> save_graph_windows() const = 0;
    virtual void restore_graph_windows(const std::vector<GraphWindowState>& entries) = 0;
    // Items of a later release's state, kept so that a save writes them back.
    virtual std::vector<StoredItem> save_later_items() const = 0;
    virtual void restore_later_items(const std::vector<StoredItem>& items) = 0;

protected:
    ~StateHost() = default;
};

namespace State {

// The state string of a host with a compiled model (std::logic_error without one).
std::string saveModel(const StateHost& host);
// Applies a state string to a host with a compiled model (std::logic_error without one). Damaged
// bytes throw the stream errors after what was read before the damage has been applied.
void restoreModel(const std::string& s, StateHost& host);

// The symbol index of a displayed variable of that name (any case), without array dimensions
// unless `arrays`; -1 otherwise.
int find_var(const StateHost& host, const std::string& name, bool arrays);

// One plotted variable as a graph window stores it: {0 name (a dataset's with its "#", empty for
// an empty slot), 1 kind (-1 the value itself; a negative value marks an empty slot), 2 visible,
// 3 on the right axis}.
struct OutVarRecord {
    VarID var;
    bool empty = false;  // an empty slot (var is then symbol -1, the value itself)
    bool visible = true;
    bool right = false;
};
// Reads sub-stream id: false when it names nothing that exists now (or a kind that is not a
// kind), or is an absent slot.
bool readOutVar(InStream& s, int id, const StateHost& host, OutVarRecord& out);
// Writes v as sub-stream id (the kind only when it is not the value itself).
void writeOutVar(OutStream& s, int id, const StateHost& host, const OutVarRecord& v);

// Whether stored axis limits make a fixed scale: finite, min < max, divisions from 1 on, and both
// limits above 0 on a logarithmic axis. Readers of scales and zoom entries make any other axis
// automatic.
bool fixed_scale_ok(double min, double max, int ndiv, bool log);
// Most divisions a stored scale keeps; more are cut to it.
inline constexpr int kMaxStoredDivisions = 20;

// Reads an older axis-scale record {0 divisions, 1 min, 2 max} into a scale (a struct with min,
// max, ndiv, automatic and log): automatic and linear unless the record makes a fixed scale.
template <class Scale>
void readScale(InStream& s, int id, Scale& scale) {
    InStream r(s, id);
    scale.automatic = true;
    scale.log = false;
    const int ndiv = r.readInt(0, 0);
    if (ndiv <= 0) return;
    const double min = r.readDouble(1, 0.0), max = r.readDouble(2, 0.0);
    if (!fixed_scale_ok(min, max, ndiv, false)) return;
    scale.min = min;
    scale.max = max;
    scale.ndiv = ndiv > kMaxStoredDivisions ? kMaxStoredDivisions : ndiv;
    scale.automatic = false;
}

}  // namespace State

}  // namespace tolvane
