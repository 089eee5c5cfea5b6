/*
 * Runs the model many times for the batch, parameter-plot, sensitivity and step-size tools, and
 * hands the finished runs to the graph windows. Each tool loop marks the document busy, shows a
 * Progress dialog, sets a parameter before each run and puts its value back afterwards. When
 * run_model reports a retry, the loop restarts the progress count and drops what it had gathered.
 * The runs are saved only after the busy scope has closed. obey_batch_command recompiles the
 * model, opens the dialogs and starts the matching tool.
 */
#include "graphs/batch_runs.h"

#include <algorithm>

#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"
#include "results/numfmt.h"
#include "results/batch.h"
#include "graphs/batch_dialogs.h"
#include "graphs/busy_scope.h"
#include "graphs/output_window.h"
#include "graphs/run_commands.h"
#include "graphs/running.h"

namespace tolvane {

namespace {

// Texts shown by the tools.
const std::string runs_differ =
    "The runs of the batch stored different numbers of values, so they cannot be averaged.";
const std::string step_set_by_equations =
    "The step size cannot be checked because the equations define it.";

// The progress dialog of a tool; closed when the tool's loop ends.
class Progress {
public:
    // The methods treat a null r_ as no dialog, so stop() then returns false and the loop is never
    // stopped from the dialog.
    Progress(TolvaneDoc& d, int n, bool delay) : r_(Running::Create(&d, n, delay)) {}
    // Closing in the destructor also closes the dialog when a loop is left by an exception.
    // close() nulls r_, so an explicit close() followed by the destructor closes only once.
    ~Progress() { close(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // One more run is about to start; true when the user asked to stop.
    bool stop() { return r_ != nullptr && r_->increment(); }
    // Called after a retry so that the counter starts over with the runs made again.
    void restart() {
        if (r_ != nullptr) r_->restart();
    }
    void close() {
        if (r_ != nullptr) r_->DoClose();
        r_ = nullptr;
    }

private:
    Running* r_;
};

// The graph window that shows a tool's runs as they finish: the first one, in use order, that
// plots against time (or, unless time_only, against another variable) and is neither locked nor a
// table. Null when there is none.
OutputWindow* incremental_window(const TolvaneDoc& d, bool time_only) {
    // Parameter plots, locked windows and tables are skipped; the first window left in the
    // document's order wins.
    for (OutputWindow* w : d.graph_windows()) {
        if (w->is_pplot() || w->is_lock() || w->is_table()) continue;
        if (time_only && w->get_xvar() != model::TIME) continue;
        return w;
    }
    return nullptr;
}

// Offers runs to the graph windows in order: the first replacing what they show, the others added,
// the windows brought forward with the last.
void save_runs(TolvaneDoc& d, const std::vector<RCPtr<RunInfo>>& runs) {
    // With three runs, the first replaces what is shown (add false), and the second and third are
    // added. Only the third brings the windows forward.
    for (size_t k = 0; k < runs.size(); ++k) save_run(d, runs[k], k > 0, k + 1 == runs.size());
}

// Shows the last of a tool's runs at once in the incremental window (none: nothing), numbered as
// save_runs will number it when the tool ends: the first as a run that replaces what the windows
// show, each next one after the one before. So the window's title and strip count the runs made
// so far, and keep their numbers at the end.
void show_at_once(TolvaneDoc& d, OutputWindow* inc, const std::vector<RCPtr<RunInfo>>& runs) {
    if (inc == nullptr || runs.empty()) return;
    RunInfo& run = *runs.back();
    const size_t n = runs.size();
    // For example, if calc_irun gives 4 for the first run, the next two get 5 and 6.
    run.irun = n == 1 ? calc_irun(d, run.xsym, false) : runs[n - 2]->irun + 1;
    inc->incremental_save(runs.back());
}

}  // namespace

// Returns without running when the document is busy, has no model or has no current series. It
// also returns when the series or mode is not valid for the parameter, or when prepare_run fails.
void do_multiple_runs(TolvaneDoc& d) {
    const std::optional<int> series = d.get_cur_mrparm();
    if (d.is_busy() || d.get_model() == nullptr || !series) return;
    MRunParm s;
    const MRunMode mode = d.get_mrmode();
    if (!d.get_mrparm(*series, s) || !d.valid_mrmode(s.parm, static_cast<int>(mode))) return;
    if (!prepare_run(d, nullptr)) return;
    switch (mode) {
    case MRunMode::separate: do_separate(d, s); break;
    case MRunMode::mean: do_mean(d, s, false); break;
    case MRunMode::mean_sd: do_mean(d, s, true); break;
    }
}

void do_separate(TolvaneDoc& d, const MRunParm& s) {
    // A negative index is a series with no parameter, which repeats the same run s.n times. A
    // nonnegative index that no longer finds a parameter ends the tool.
    const ParmInfo* p = s.parm >= 0 ? d.find_parm(s.parm) : nullptr;
    if (s.parm >= 0 && p == nullptr) return;
    const double saved = p != nullptr ? p->value() : 0;
    OutputWindow* inc = incremental_window(d, false);
    // A retry changes DT or TOLERANCE: not while the series itself sets that parameter.
    const bool offer_retry = p == nullptr || p != d.retry_parm();
    std::vector<RCPtr<RunInfo>> runs;
    {
        BusyScope busy(d);
        Progress progress(d, s.n, false);
        // The loop ends after s.n runs, on a stop from the user, or on a missing or incomplete
        // run.
        while (static_cast<int>(runs.size()) < s.n && !progress.stop()) {
            // The value index is the count of runs kept, so after a retry clears them the series
            // starts again from its first value.
            if (p != nullptr) d.set_parm(*p, s.value(static_cast<int>(runs.size())), false);
            bool retry = false;
            RCPtr<RunInfo> run = d.run_model(offer_retry ? &retry : nullptr);
            if (retry) {
                progress.restart();
                runs.clear();
                if (inc != nullptr) inc->incremental_clear(true);
                continue;
            }
            if (!run) break;
            if (p != nullptr) {
                std::string label;
                catdec(p->value(), 4, label);
                run->set_label(label);
            }
            runs.push_back(run);
            show_at_once(d, inc, runs);
            // An incomplete run is kept and shown, but no further runs are made.
            if (!run->complete) break;
        }
        // Progress is closed and the parameter is restored before the busy scope ends, so they
        // happen whether the loop finished or stopped.
        progress.close();
        if (p != nullptr) d.set_parm(*p, saved, false);
        if (inc != nullptr) inc->incremental_clear(false);
    }
    save_runs(d, runs);
}

void do_mean(TolvaneDoc& d, const MRunParm& s, bool sd) {
    const ParmInfo* p = s.parm >= 0 ? d.find_parm(s.parm) : nullptr;
    if (s.parm >= 0 && p == nullptr) return;
    const double saved = p != nullptr ? p->value() : 0;
    // Accumulates the runs; with sd true it also gives the standard deviation.
    BatchMean sums(sd);
    {
        BusyScope busy(d);
        Progress progress(d, s.n, false);
        int i = 0;
        while (i < s.n && !progress.stop()) {
            if (p != nullptr) d.set_parm(*p, s.value(i), false);
            bool retry = false;
            RCPtr<RunInfo> run = d.run_model(&retry);
            if (retry) {
                progress.restart();
                sums.clear();
                i = 0;
                continue;
            }
            // A failed or incomplete run is not added, so the result covers only complete runs.
            if (!run || !run->complete) break;
            // The first run has nothing to compare with. Each later run must match the sums'
            // dimensions and sizes before it is added.
            if (i >= 1) {
                if (!d.vdim_match(*sums.sum())) break;
                // A series that sets the run's length through an equation gives runs of other sizes.
                if (!sums.fits(*run)) {
                    error_msg(runs_differ);
                    break;
                }
            }
            sums.add(run);
            ++i;
        }
        progress.close();
        if (p != nullptr) d.set_parm(*p, saved, false);
    }
    // Whatever was accumulated before the loop ended is saved.
    save_runs(d, sums.finish());
}

void do_parameter_plot(TolvaneDoc& d, const ParmInfo* p) {
    model* m = d.get_model();
    if (d.is_busy() || m == nullptr) return;
    MRunParm s;
    if (p == nullptr || !d.get_mrparm(p->idx, s) || !prepare_run(d, p)) {
        error_msg(error_item::no_parameter_series);
        return;
    }
    // Spectra of runs with uneven steps need the times of the rows.
    if (kinds_need_spectrum(d.get_kinds()) && (imeth_var(m->get_imethod()) || m->get_udt()))
        m->isym(model::TIME).set_result();
    RCPtr<RunInfo> plot;
    try {
        // The RunInfo constructor can throw; the message is shown and nothing runs.
        plot = RCPtr<RunInfo>(new RunInfo(*m, d.get_kinds(), p->idx));
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    const double saved = p->value();
    const bool offer_retry = p != d.retry_parm();
    int i = 0;
    {
        BusyScope busy(d);
        Progress progress(d, s.n, false);
        while (i < s.n && !progress.stop()) {
            d.set_parm(*p, s.value(i), false);
            bool retry = false;
            RCPtr<RunInfo> run = d.run_model(offer_retry ? &retry : nullptr);
            if (retry) {
                progress.restart();
                i = 0;
                continue;
            }
            if (!run || !run->complete) break;
            try {
                // The plot gets its s.n rows from the model on the first run. Later runs must
                // match the plot's dimensions.
                if (i == 0)
                    plot->pr_alloc(*d.get_model(), s.n);
                else if (!d.vdim_match(*plot))
                    break;
                pplot_fill_row(*plot, i, *run, s.value(i));
            } catch (const std::exception& e) {
                error_msg(e.what());
                break;
            }
            // The plot reports the total time and step count of all its runs.
            plot->ticks += run->ticks;
            plot->nsteps += run->nsteps;
            ++i;
        }
        progress.close();
        d.set_parm(*p, saved, false);
    }
    // A plot that is missing any row, after a stop or failure, is discarded.
    if (i == s.n) save_run(d, plot, false, true);
}

void do_sensitivity(TolvaneDoc& d) {
    if (d.is_busy() || d.get_model() == nullptr) return;
    std::vector<const ParmInfo*> parms;
    // Chosen parameters that the document no longer finds are skipped.
    for (int sym : d.get_sensitivity().parms)
        if (const ParmInfo* q = d.find_parm(sym)) parms.push_back(q);
    if (parms.empty()) return;
    OutputWindow* inc = incremental_window(d, true);
    std::vector<RCPtr<RunInfo>> kept;
    {
        BusyScope busy(d);
        // One base run plus one run per parameter.
        Progress progress(d, static_cast<int>(parms.size()) + 1, false);
        RCPtr<RunInfo> base;
        while (kept.size() < parms.size() && !progress.stop()) {
            bool retry = false;
            // The first pass makes the unperturbed base run that every quotient is taken against.
            if (!base) {
                RCPtr<RunInfo> run = d.run_model(&retry);
                if (retry) {
                    progress.restart();
                    continue;
                }
                if (!run || !run->complete) break;
                base = run;
                continue;
            }
            const ParmInfo* q = parms[kept.size()];
            const double v = q->value(), step = sensitivity_step(v);
            // The value is restored right after the run, before the retry check, so a retry never
            // leaves the step added.
            d.set_parm(*q, v + step, false);
            RCPtr<RunInfo> run = d.run_model(&retry);
            d.set_parm(*q, v, false);
            if (retry) {
                progress.restart();
                // A retry changed the step, so the base run is made again as well and every kept
                // run is dropped.
                base.clear();
                kept.clear();
                if (inc != nullptr) inc->incremental_clear(true);
                continue;
            }
            if (!run || !run->complete || !d.vdim_match(*base)) break;
            // A false result means the run and base no longer have the same array shapes.
            if (!sensitivity_quotient(*run, *base, step)) {
                error_msg(error_item::arrays_changed_shape);
                break;
            }
            run->set_label(sensitivity_label(q->name(true)));
            kept.push_back(run);
            show_at_once(d, inc, kept);
        }
        progress.close();
        if (inc != nullptr) inc->incremental_clear(false);
    }
    save_runs(d, kept);
}

void do_check_dt(TolvaneDoc& d) {
    if (d.is_busy() || d.get_model() == nullptr) return;
    if (!prepare_run(d, nullptr)) return;
    // A variable-step method has its tolerance checked instead of DT, which changes the report's
    // title.
    const bool tolerance = imeth_var(d.get_model()->get_imethod());
    const ParmInfo* q = d.retry_parm();
    // With no retry parameter, the equations define the step, so there is nothing to shrink.
    if (q == nullptr) {
        error_msg(step_set_by_equations);
        return;
    }
    RCPtr<RunInfo> base, fine;
    {
        BusyScope busy(d);
        Progress progress(d, 2, true);
        for (;;) {
            // Stop is checked before the base run and again before the fine run.
            if (progress.stop()) break;
            bool retry = false;
            base = d.run_model(&retry);
            if (retry) {
                progress.restart();
                continue;
            }
            if (!base || !base->complete || progress.stop()) break;
            const double v = q->value();
            // The fine run uses a tenth of the value; for example, a step of 0.5 becomes 0.05.
            d.set_parm(*q, 0.1 * v, false);
            fine = d.run_model(&retry);
            // On success the value is restored. On a retry it is left as the failure dialog set
            // it, and the base run uses it.
            if (!retry) {
                d.set_parm(*q, v, false);
                break;
            }
            // The failure dialog changed the step: both runs again from there.
            progress.restart();
            base.clear();
            fine.clear();
        }
        progress.close();
    }
    // The base run replaces what is shown and comes forward only when no fine run follows. The
    // fine run is added after it.
    if (base) save_run(d, base, false, !fine);
    if (fine) save_run(d, fine, true, true);
    // The report needs both runs; after a stop or failure only the saved runs remain.
    if (base && fine) CheckDTReport::Show(d, fine, base, tolerance);
}

bool obey_batch_command(TolvaneDoc& d, ui::CommandT c) {
    switch (c) {
    case cmd::BatchRuns:
        // A failed recompile or missing model still counts as handled, so the command goes no
        // further.
        if (!d.recompile(false, false) || d.get_model() == nullptr) return true;
        if (DialogBox::DoModal(kMultipleRunsLayout, &d) == msg::OK) do_multiple_runs(d);
        return true;
    case cmd::RepeatBatch:
        // Repeats the document's stored series and mode without opening the dialog.
        if (d.recompile(false, false)) do_multiple_runs(d);
        return true;
    case cmd::ParameterPlot: {
        if (!d.recompile(false, false) || d.get_model() == nullptr) return true;
        if (const ParmInfo* p = ParameterPlot::DoModal(&d)) do_parameter_plot(d, p);
        return true;
    }
    case cmd::Sensitivity: {
        if (!d.recompile(false, false) || d.get_model() == nullptr) return true;
        const model& m = *d.get_model();
        // Sensitivities need a fixed step, so a variable-step method or a user-defined step is
        // refused before the dialog opens.
        if (imeth_var(m.get_imethod()) || m.get_udt()) {
            error_msg(error_item::sensitivity_needs_fixed_dt);
            return true;
        }
        if (DialogBox::DoModal(kSensitivityLayout, &d) == msg::OK && prepare_run(d, nullptr))
            do_sensitivity(d);
        return true;
    }
    case cmd::CheckDT:
        if (d.recompile(false, false)) do_check_dt(d);
        return true;
    // Other commands are left to the caller.
    default: return false;
    }
}

}  // namespace tolvane
