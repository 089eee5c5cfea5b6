#include "graphs/solver_commands.h"

#include <algorithm>
#include <memory>

#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/prefs/prefs.h"
#include "results/evaluators.h"
#include "results/solvers.h"
#include "graphs/busy_scope.h"
#include "graphs/output_state.h"
#include "graphs/output_window.h"
#include "graphs/run_commands.h"
#include "graphs/running.h"
#include "graphs/solver_dialogs.h"

namespace tolvane {

namespace {

// The document and the progress dialog that a search opens (without a bar: it shows the phase and
// the best value). The dialog closes with the host, unless the preference keeps it open to show
// the final value; it then closes itself when the user clicks Done, and stays in front of the
// graph window that shows the document's runs (the one that shows the run made with what was
// found, when there is one).
class DocSolverHost : public SolverHost {
public:
    explicit DocSolverHost(TolvaneDoc& d) : d_(d), dialog_(Running::Create(&d, 0, true)) {}
    ~DocSolverHost() {
        if (dialog_ != nullptr) dialog_->DoClose();
    }
    DocSolverHost(const DocSolverHost&) = delete;
    DocSolverHost& operator=(const DocSolverHost&) = delete;

    const ParmInfo* find_parm(int symbolIndex) const override { return d_.find_parm(symbolIndex); }
    void set_parm(const ParmInfo& p, double value) override { d_.set_parm(p, value, false); }
    bool increment() override { return dialog_ != nullptr && dialog_->increment(); }
    void set_message(const std::string& text) override {
        if (dialog_ != nullptr) dialog_->set_message(text);
    }
    void set_value(double v) override {
        if (dialog_ != nullptr) dialog_->set_value(v);
    }
    void report(const std::string& text) override { error_msg(text); }
    bool keeps_progress() const override { return (Prefs.general & PREFS::gen_keep_solver) != 0; }
    void set_done() override {
        if (dialog_ == nullptr) return;
        dialog_->set_done();
        dialog_ = nullptr;  // it is the user's now
        if (!d_.graph_windows().empty())
            Running::keep_finished_over(d_, *d_.graph_windows().front());
    }

private:
    TolvaneDoc& d_;
    Running* dialog_;
};

}  // namespace

std::vector<VarID> fit_output(const CurveFitInfo& info) {
    std::vector<VarID> ids;
    auto add = [&](const VarID& v) {
        if (std::find(ids.begin(), ids.end(), v) == ids.end()) ids.push_back(v);
    };
    if (info.multiple) {
        for (const CurveFitInfo::FitSpec& f : info.fits) {
            add(VarID(f.var, vc_value));
            add(VarID(~f.dataset, vc_value));
        }
    } else {
        add(VarID(info.fitvar, vc_value));
        add(VarID(~info.fitds, vc_value));
    }
    std::sort(ids.begin(), ids.end(), [](const VarID& a, const VarID& b) { return a.sym < b.sym; });
    return ids;
}

void do_curve_fit(TolvaneDoc& doc) {
    if (doc.is_busy() || !doc.recompile(false, false)) return;
    if (DialogBox::DoModal(kCurveFitLayout, &doc) != msg::OK) return;
    const CurveFitInfo info = doc.get_curve_fit();
    // The evaluator is made before the progress dialog: a disjoint dataset fails before any run.
    std::unique_ptr<CurveFitEval> eval;
    try {
        eval = std::make_unique<CurveFitEval>(*doc.get_model(), info, doc.get_dsm());
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    bool solved;
    {
        BusyScope busy(doc);
        try {
            DocSolverHost host(doc);
            RunSimplex s(host, info.parms, info.tolerance, std::move(eval));
            solved = s.run();
        } catch (const std::exception& e) {
            error_msg(e.what());
            return;
        }
    }
    if (!solved) return;
    select_output_window(doc, fit_output(info));
    do_single(doc);
}

void do_optimize(TolvaneDoc& doc) {
    if (doc.is_busy() || !doc.recompile(false, false)) return;
    if (DialogBox::DoModal(kOptimizeLayout, &doc) != msg::OK) return;
    const OptimizeInfo info = doc.get_optimize();
    std::unique_ptr<OptimizeEval> eval;
    try {
        eval = std::make_unique<OptimizeEval>(*doc.get_model(), info.objective);
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    BusyScope busy(doc);
    try {
        DocSolverHost host(doc);
        RunSimplex s(host, info.parms, info.tolerance, std::move(eval));
        s.run();
    } catch (const std::exception& e) {
        error_msg(e.what());
    }
}

void do_boundary_value(TolvaneDoc& doc) {
    if (doc.is_busy() || !doc.recompile(false, false)) return;
    if (DialogBox::DoModal(kBoundaryValueLayout, &doc) != msg::OK) return;
    const BVPInfo info = doc.get_boundary_value();
    bool solved;
    {
        BusyScope busy(doc);
        try {
            DocSolverHost host(doc);
            RunNewton s(host, info.parms, info.tolerance,
                        std::make_unique<BVPEval>(*doc.get_model(), host, info));
            solved = s.run();
        } catch (const std::exception& e) {
            error_msg(e.what());
            return;
        }
    }
    if (!solved) return;
    std::vector<VarID> ids;
    for (const BVPInfo::Cond& c : info.conds)
        if (std::none_of(ids.begin(), ids.end(), [&](const VarID& v) { return v.sym == c.var; }))
            ids.emplace_back(c.var, vc_value);
    std::sort(ids.begin(), ids.end(), [](const VarID& a, const VarID& b) { return a.sym < b.sym; });
    select_output_window(doc, ids);
    do_single(doc);
}

}  // namespace tolvane
