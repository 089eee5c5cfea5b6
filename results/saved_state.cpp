#include "results/saved_state.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace tolvane {

namespace {

// The number of runs a batch dialog accepts.
constexpr int kMinRuns = 2, kMaxRuns = 1000;

bool finite(std::initializer_list<double> v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

const std::string& sym_name(const model& m, int i) {
    static const std::string none;
    return i >= 0 && i < m.nsym() ? m.isym(i).get_name() : none;
}

// A tolerance the dialogs accept, or the default.
double checked_tolerance(double t) { return std::isfinite(t) && t > 0 ? t : kDefaultTolerance; }

// A scalar variable a fit or a boundary condition may use: displayed, without dimensions, and not
// a system symbol (the dialogs offer the variables from symbol 9 on).
int tool_var(const StateHost& h, const std::string& name) {
    const int i = State::find_var(h, name, false);
    return i >= model::nsys ? i : -1;
}

// A one-dimensional dataset of that name, or -1 (the fit dialog offers only those).
int dataset_1d(const DatasetManager& dsm, const std::string& name) {
    if (name.empty()) return -1;
    const int id = dsm.find(name);
    return id >= 0 && !dsm.is2D(id) ? id : -1;
}

// The parameters to vary as their dialogs take them: a displayed parameter that is not a system
// symbol, once each, with finite values in order (min <= guesses <= max).
std::vector<OptParm> checked_optparms(const StateHost& h, const std::vector<StoredOptParm>& list) {
    std::vector<OptParm> out;
    for (const StoredOptParm& s : list) {
        const ParmInfo* p = h.find_parm(s.parm);
        if (p == nullptr || p->idx < model::nsys) continue;
        if (std::any_of(out.begin(), out.end(),
                        [&](const OptParm& o) { return o.get_parm() == p->idx; }))
            continue;
        if (!finite({s.min, s.max, s.guess1, s.guess2})) continue;
        try {
            out.emplace_back(p->idx, s.min, s.max, s.guess1, s.guess2);
        } catch (const std::exception&) {
            // BadRange or BadGuess: the record is dropped.
        }
    }
    return out;
}

std::vector<StoredOptParm> stored_optparms(const model& m, const std::vector<OptParm>& list) {
    std::vector<StoredOptParm> out;
    for (const OptParm& p : list) {
        const std::string& name = sym_name(m, p.get_parm());
        if (name.empty()) continue;
        out.push_back(
            StoredOptParm{name, p.get_min(), p.get_max(), p.get_guess1(), p.get_guess2()});
    }
    return out;
}

// A batch series as the batch dialog takes it; none when it would refuse it.
std::optional<MRunParm> checked_series(const StateHost& h, const StoredSeries& s) {
    if (s.n < kMinRuns || s.n > kMaxRuns) return std::nullopt;
    MRunParm r;
    r.n = s.n;
    if (s.parm.empty()) return r;
    const ParmInfo* p = h.find_parm(s.parm);
    if (p == nullptr || !finite({s.initial, s.final}) || s.initial == s.final) return std::nullopt;
    r.parm = p->idx;
    r.initial = s.initial;
    r.final = s.final;
    r.geometric = s.geometric == 1;
    if (r.geometric && !((s.initial > 0 && s.final > 0) || (s.initial < 0 && s.final < 0)))
        return std::nullopt;
    return r;
}

void apply_method(const ModelState& ms, StateHost& h) {
    if (!ms.imethod) return;
    const int i = model::iml.find(*ms.imethod);
    const PLUGIN_IMETH* r = model::imeth_get(i);
    if (r == nullptr) return;
    // A model with its own DT runs only with methods that have a fixed step (the method menu
    // offers no others).
    if (h.state_model()->get_udt() && r->fixed_step == nullptr) return;
    h.restore_imethod(i);
}

void apply_parameters(const ModelState& ms, StateHost& h) {
    for (const auto& [name, value] : ms.parms)
        if (const ParmInfo* p = h.find_parm(name); p != nullptr && std::isfinite(value))
            h.restore_parm(*p, value);
}

void apply_sliders(const ModelState& ms, StateHost& h) {
    std::vector<SliderInfo> list;
    for (const StoredSlider& s : ms.slider_list) {
        const ParmInfo* p = h.find_parm(s.parm);
        if (p == nullptr) continue;
        // The slider dialog gives each parameter one slider.
        if (std::any_of(list.begin(), list.end(),
                        [&](const SliderInfo& o) { return o.get_parm() == p->idx; }))
            continue;
        try {
            list.push_back(
                SliderInfo::from_stored(p->idx, s.low, s.high, s.increment, s.log, s.negative));
        } catch (const std::exception&) {
        }
    }
    h.restore_sliders(list);
}

// `whole` is false when the stored list broke off: the series read so far are taken (as they
// would have been one by one) but neither the current one nor the mode.
void apply_series(const ModelState& ms, StateHost& h, bool whole) {
    for (std::size_t k = 0; k < ms.series_list.size(); ++k)
        if (std::optional<MRunParm> s = checked_series(h, ms.series_list[k]))
            h.set_mrparm(*s, whole && static_cast<int>(k) == ms.current);
    if (!whole) return;
    // Codes the batch dialog does not know mean separate runs.
    h.set_mrmode(ms.mode >= 0 && ms.mode <= 2 ? static_cast<MRunMode>(ms.mode)
                                              : MRunMode::separate);
}

void apply_fit(const ModelState& ms, StateHost& h) {
    const DatasetManager& dsm = h.state_datasets();
    CurveFitInfo f;
    f.parms = checked_optparms(h, ms.fit_parms);
    for (const StoredFitPair& s : ms.fit_pairs) {
        const int var = tool_var(h, s.var), ds = dataset_1d(dsm, s.dataset);
        // The fit dialog takes a weight only when it is finite and above 0.
        if (var < 0 || ds < 0 || !(std::isfinite(s.weight) && s.weight > 0)) continue;
        f.fits.push_back(CurveFitInfo::FitSpec{var, ds, s.weight});
    }
    f.multiple = ms.fit_multiple;
    f.fitvar = ms.fit_var.empty() ? -1 : tool_var(h, ms.fit_var);
    f.fitds = dataset_1d(dsm, ms.fit_dataset);
    f.tolerance = checked_tolerance(ms.fit_tolerance);
    h.set_curve_fit(f);
}

void apply_optimize(const ModelState& ms, StateHost& h) {
    OptimizeInfo o;
    o.parms = checked_optparms(h, ms.opt_parms);
    o.objective = ms.objective;
    o.tolerance = checked_tolerance(ms.opt_tolerance);
    h.set_optimize(o);
}

void apply_bvp(const ModelState& ms, StateHost& h) {
    BVPInfo b;
    for (const StoredCondition& c : ms.conditions) {
        const int var = tool_var(h, c.var);
        if (var < 0 || !finite({c.x, c.target})) continue;
        b.conds.push_back(BVPInfo::Cond{var, c.x, c.target});
    }
    b.parms = checked_optparms(h, ms.bvp_parms);
    b.tolerance = checked_tolerance(ms.bvp_tolerance);
    h.set_boundary_value(b);
}

void apply_sensitivity(const ModelState& ms, StateHost& h) {
    SensitivityInfo s;
    for (const std::string& name : ms.sensitivity_list) {
        const ParmInfo* p = h.find_parm(name);
        if (p == nullptr || p->idx < model::nsys) continue;
        if (std::find(s.parms.begin(), s.parms.end(), p->idx) != s.parms.end()) continue;
        s.parms.push_back(p->idx);
    }
    h.set_sensitivity(s);
}

}  // namespace

namespace State {

int find_var(const StateHost& host, const std::string& name, bool arrays) {
    const model* m = host.state_model();
    if (m == nullptr || name.empty()) return -1;
    const int i = m->find(name);
    if (i < 0) return -1;
    const symbol& s = m->isym(i);
    return s.is_variable() && s.is_display() && (arrays || s.get_ndim() == 0) ? i : -1;
}

std::string saveModel(const StateHost& h) {
    if (h.state_model() == nullptr) throw std::logic_error("saving a state needs a compiled model");
    const model& m = *h.state_model();
    ModelState ms;
    if (const PLUGIN_IMETH* r = model::imeth_get(m.get_imethod())) ms.imethod = r->name;
    for (int i = 0; i < h.count_parm(); ++i) {
        const ParmInfo& p = h.get_parm(i);
        if (p.modified()) ms.parms.emplace_back(p.sym->get_name(), p.value());
    }
    for (const SliderInfo& s : h.get_sliders()) {
        const std::string& name = sym_name(m, s.get_parm());
        if (name.empty()) continue;
        ms.slider_list.push_back(StoredSlider{name, s.stored_low(), s.stored_high(),
                                              s.stored_increment(), s.get_log(), s.get_negative()});
    }
    // The series without parameter first, then those of the displayed parameters in order.
    const std::optional<int> cur = h.get_cur_mrparm();
    auto add_series = [&](int parm) {
        MRunParm s;
        if (!h.get_mrparm(parm, s)) return;
        if (cur && *cur == parm) ms.current = static_cast<int>(ms.series_list.size());
        StoredSeries r;
        r.n = s.n;
        if (parm >= 0) {
            r.parm = sym_name(m, parm);
            r.geometric = s.geometric ? 1 : 0;
            r.initial = s.initial;
            r.final = s.final;
        }
        ms.series_list.push_back(r);
    };
    add_series(-1);
    for (int i = 0; i < h.count_parm(); ++i) add_series(h.get_parm(i).idx);
    ms.mode = static_cast<int>(h.get_mrmode());

    const DatasetManager& dsm = h.state_datasets();
    const CurveFitInfo& f = h.get_curve_fit();
    ms.fit_parms = stored_optparms(m, f.parms);
    for (const CurveFitInfo::FitSpec& s : f.fits)
        if (dsm.exists(s.dataset))
            ms.fit_pairs.push_back(
                StoredFitPair{sym_name(m, s.var), dsm.getName(s.dataset), s.weight});
    ms.fit_multiple = f.multiple;
    if (f.fitvar >= 0) ms.fit_var = sym_name(m, f.fitvar);
    ms.fit_dataset = dsm.getName(f.fitds);
    ms.fit_tolerance = f.tolerance;

    const OptimizeInfo& o = h.get_optimize();
    ms.opt_parms = stored_optparms(m, o.parms);
    ms.objective = o.objective;
    ms.opt_tolerance = o.tolerance;

    const BVPInfo& b = h.get_boundary_value();
    for (const BVPInfo::Cond& c : b.conds)
        ms.conditions.push_back(StoredCondition{sym_name(m, c.var), c.x, c.target});
    ms.bvp_parms = stored_optparms(m, b.parms);
    ms.bvp_tolerance = b.tolerance;

    for (int p : h.get_sensitivity().parms)
        if (const std::string& name = sym_name(m, p); !name.empty())
            ms.sensitivity_list.push_back(name);

    ms.graph_list = h.save_graph_windows();
    ms.other = h.save_later_items();
    return encode_model_state(ms);
}

void restoreModel(const std::string& s, StateHost& h) {
    using S = ModelState::Section;
    if (h.state_model() == nullptr)
        throw std::logic_error("restoring a state needs a compiled model");
    ModelState ms;
    std::exception_ptr failure;
    try {
        decode_model_state(s, ms);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sections read whole are applied; of the one where the bytes broke off, the parameters
    // and batch series read so far, as they are applied one at a time.
    const S done = ms.complete;
    if (done > S::method) apply_method(ms, h);
    if (done >= S::parameters) apply_parameters(ms, h);
    if (done > S::sliders) apply_sliders(ms, h);
    if (done >= S::series) apply_series(ms, h, done > S::series);
    if (done > S::fit) apply_fit(ms, h);
    if (done > S::optimize) apply_optimize(ms, h);
    if (done > S::bvp) apply_bvp(ms, h);
    if (done > S::sensitivity) apply_sensitivity(ms, h);
    if (done > S::graphs) h.restore_graph_windows(ms.graph_list);
    if (done > S::later) h.restore_later_items(ms.other);
    if (failure) std::rethrow_exception(failure);
}

bool readOutVar(InStream& s, int id, const StateHost& host, OutVarRecord& out) {
    InStream r(s, id);
    const std::string name = r.readString(0);
    OutVarRecord v;
    if (name.empty()) {
        if (r.readInt(1, 0) >= 0) return false;
        v.var = VarID(-1, vc_value);
        v.empty = true;
    } else if (name[0] == '#') {
        const int ds = host.state_datasets().find(name);
        if (ds < 0) return false;
        v.var = VarID(~ds, vc_value);
    } else {
        const int i = find_var(host, name, true);
        const int kind = r.readInt(1, vc_value);
        if (i < 0 || kind < vc_value || kind >= vc_count) return false;
        v.var = VarID(i, static_cast<VarClass>(kind));
    }
    v.visible = r.readBool(2, true);
    v.right = r.readBool(3, false);
    out = v;
    return true;
}

void writeOutVar(OutStream& s, int id, const StateHost& host, const OutVarRecord& v) {
    OutStream w(s, id);
    if (v.empty) {
        w.writeInt(1, -1);
    } else {
        const model* m = host.state_model();
        const std::string name = v.var.sym < 0
                                     ? host.state_datasets().getName(~v.var.sym)
                                     : (m != nullptr ? sym_name(*m, v.var.sym) : std::string());
        w.writeString(0, name);
        if (v.var.kind != vc_value) w.writeInt(1, v.var.kind);
    }
    w.writeBool(2, v.visible);
    w.writeBool(3, v.right);
    w.close();
}

bool fixed_scale_ok(double min, double max, int ndiv, bool log) {
    if (ndiv <= 0 || !std::isfinite(min) || !std::isfinite(max) || !(min < max)) return false;
    return !log || min > 0;
}

}  // namespace State

}  // namespace tolvane
