// The document's run commands. One run of the model is the document's own; everything else ends in
// the graph windows, which the graphs library builds on top of this one: the document's graph host
// carries it out. Without one a document cannot run.
#include "app/documents/document.h"

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"

namespace tolvane {

// A document without a graph host cannot prepare a run, so the answer is false before any host is
// asked.
bool TolvaneDoc::prepare_run(const ParmInfo* ivar) {
    return hosts_.graphs != nullptr && hosts_.graphs->prepare_run(*this, ivar);
}

void TolvaneDoc::do_single() {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_single(*this);
}

// Runs the compiled model once over time into a new RunInfo. It returns empty when there is no
// model, when building or running throws (the message is shown), or when the user accepts a retry.
// A run that failed and is not retried is still returned. When retry is given it starts false and
// becomes true only on an accepted retry.
RCPtr<RunInfo> TolvaneDoc::run_model(bool* retry) {
    if (retry != nullptr) *retry = false;
    if (!model_) return {};
    RCPtr<RunInfo> run;
    bool failed = false;
    try {
        run = RCPtr<RunInfo>(new RunInfo(*model_, kinds_, model::TIME));
        // run() returns true when the run failed, not when it succeeded.
        failed = run->run(*model_);
    } catch (const std::exception& e) {
        error_msg(e.what());
        return {};
    }
    if (!failed) return run;
    ui::Beep();
    // Only a caller that passed retry is offered a smaller step. Without retry, or when no step
    // parameter is found, the user sees only the floating-point message.
    const ParmInfo* p = retry != nullptr ? retry_parm() : nullptr;
    if (p == nullptr) {
        DialogBox::DoModal(doc_layout::floating_point, doc_text::floating_point);
        return run;
    }
    const bool tolerance = p->idx == model::TOLERANCE;
    const int32_t answer =
        DialogBox::DoModal(tolerance ? doc_layout::retry_tolerance : doc_layout::retry_dt,
                           tolerance ? doc_text::retry_tolerance : doc_text::retry_dt);
    if (answer != msg::OK) return run;
    // The tolerance is cut to a tenth and the step to half. A tolerance of 1e-4 becomes 1e-5, and
    // a DT of 0.02 becomes 0.01.
    set_parm(*p, (tolerance ? 0.1 : 0.5) * p->value(), false);
    modified_ = true;
    *retry = true;
    return {};
}

// Methods for which imeth_var holds are tuned through TOLERANCE, and all others through DT. The
// result is null when there is no model or find_parm finds no such parameter.
const ParmInfo* TolvaneDoc::retry_parm() const {
    if (!model_) return nullptr;
    return find_parm(imeth_var(model_->get_imethod()) ? model::TOLERANCE : model::DT);
}

void TolvaneDoc::do_multiple_runs() {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_multiple_runs(*this);
}

void TolvaneDoc::do_separate(const MRunParm& s) {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_separate(*this, s);
}

void TolvaneDoc::do_mean(const MRunParm& s, bool sd) {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_mean(*this, s, sd);
}

void TolvaneDoc::do_parameter_plot(const ParmInfo* p) {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_parameter_plot(*this, p);
}

void TolvaneDoc::do_sensitivity() {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_sensitivity(*this);
}

void TolvaneDoc::do_check_dt() {
    if (hosts_.graphs != nullptr) hosts_.graphs->do_check_dt(*this);
}

void TolvaneDoc::save_run(const RCPtr<RunInfo>& run, bool append, bool front) {
    if (hosts_.graphs != nullptr) hosts_.graphs->save_run(*this, run, append, front);
}

// 0 when the document has no graph host.
int TolvaneDoc::calc_irun(int xsym, bool append) const {
    return hosts_.graphs != nullptr ? hosts_.graphs->calc_irun(*this, xsym, append) : 0;
}

void TolvaneDoc::discard_runs(OutputWindow& w, bool all) {
    if (hosts_.graphs != nullptr) hosts_.graphs->discard_runs(*this, w, all);
}

// Null when the document has no graph host, so callers must check before using the window.
OutputWindow* TolvaneDoc::new_output_window() {
    return hosts_.graphs != nullptr ? hosts_.graphs->new_output_window(*this) : nullptr;
}

}  // namespace tolvane
