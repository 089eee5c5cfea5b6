// The document's run commands. A run ends in the graph windows, which the graphs library builds on
// top of this one: the installed graph host carries the commands out. Without one a document
// cannot run.
#include "app/documents/document.h"

#include "app/dialogs/expression.h"

namespace tolvane {

namespace {

GraphHost* g_host = nullptr;

}  // namespace

void TolvaneDoc::set_graph_host(GraphHost* host) { g_host = host; }
GraphHost* TolvaneDoc::graph_host() { return g_host; }

bool TolvaneDoc::prepare_run(const ParmInfo* ivar) {
    return g_host != nullptr && g_host->prepare_run(*this, ivar);
}

void TolvaneDoc::do_single() {
    if (g_host != nullptr) g_host->do_single(*this);
}

RCPtr<RunInfo> TolvaneDoc::run_model(bool* retry) {
    if (g_host != nullptr) return g_host->run_model(*this, retry);
    if (retry != nullptr) *retry = false;
    return {};
}

const ParmInfo* TolvaneDoc::retry_parm() const {
    if (!model_) return nullptr;
    return find_parm(imeth_var(model_->get_imethod()) ? model::TOLERANCE : model::DT);
}

void TolvaneDoc::do_multiple_runs() {
    if (g_host != nullptr) g_host->do_multiple_runs(*this);
}

void TolvaneDoc::do_separate(const MRunParm& s) {
    if (g_host != nullptr) g_host->do_separate(*this, s);
}

void TolvaneDoc::do_mean(const MRunParm& s, bool sd) {
    if (g_host != nullptr) g_host->do_mean(*this, s, sd);
}

void TolvaneDoc::do_parameter_plot(const ParmInfo* p) {
    if (g_host != nullptr) g_host->do_parameter_plot(*this, p);
}

void TolvaneDoc::do_sensitivity() {
    if (g_host != nullptr) g_host->do_sensitivity(*this);
}

void TolvaneDoc::do_check_dt() {
    if (g_host != nullptr) g_host->do_check_dt(*this);
}

void TolvaneDoc::save_run(const RCPtr<RunInfo>& run, bool append, bool front) {
    if (g_host != nullptr) g_host->save_run(*this, run, append, front);
}

int TolvaneDoc::calc_irun(int xsym, bool append) const {
    return g_host != nullptr ? g_host->calc_irun(*this, xsym, append) : 0;
}

void TolvaneDoc::discard_runs(OutputWindow& w, bool all) {
    if (g_host != nullptr) g_host->discard_runs(*this, w, all);
}

OutputWindow* TolvaneDoc::new_output_window() {
    return g_host != nullptr ? g_host->new_output_window(*this) : nullptr;
}

}  // namespace tolvane
