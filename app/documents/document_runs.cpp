// One run of the model, the document's own. The commands that run it and show the runs belong to
// the graph windows (graphs/run_commands.h, graphs/batch_runs.h).
#include "app/documents/document.h"

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/expression.h"

namespace tolvane {

RCPtr<RunInfo> TolvaneDoc::run_model(bool* retry) {
    if (retry != nullptr) *retry = false;
    if (!model_) return {};
    RCPtr<RunInfo> run;
    bool failed = false;
    try {
        run = RCPtr<RunInfo>(new RunInfo(*model_, kinds_, model::TIME));
        failed = run->run(*model_);
    } catch (const std::exception& e) {
        error_msg(e.what());
        return {};
    }
    if (!failed) return run;
    ui::Beep();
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
    set_parm(*p, (tolerance ? 0.1 : 0.5) * p->value(), false);
    modified_ = true;
    *retry = true;
    return {};
}

const ParmInfo* TolvaneDoc::retry_parm() const {
    if (!model_) return nullptr;
    return find_parm(imeth_var(model_->get_imethod()) ? model::TOLERANCE : model::DT);
}

}  // namespace tolvane
