// Compiling a document's equations, its displayed parameters, batch-series bookkeeping and the
// document's commands.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/documents/flowchart.h"
#include "app/documents/model_settings.h"
#include "app/prefs/prefs.h"
#include "engine/xerr.h"

namespace tolvane {

// Without a model a compile is always needed. Otherwise only the equation text counts: both sides
// are read through getEquations without an offset map, so a change that leaves that text the same
// needs no compile.
bool TolvaneDoc::need_compile() const {
    if (!model_) return true;
    // A linked document's equations change only by the editor's pushes.
    if (is_linked()) return link_changed_;
    return current_equations().getEquations(nullptr) != last_compiled_.getEquations(nullptr);
}

// With the ask preference off this answers msg::OK at once, as if Compile had been chosen. A
// dialog that cannot be made gives 0, which recompile treats like Compile.
int32_t TolvaneDoc::alert_recompile() const {
    if ((Prefs.general & PREFS::gen_ask_recompile) == 0) return msg::OK;
    DialogBox* d = DialogBox::Create(doc_layout::recompile, nullptr);
    if (d == nullptr) return 0;
    d->FindPaneByID(1)->SetDescriptor(doc_text::recompile_question);
    // A linked document's equations are the ones the editor last sent, which its flowchart and its
    // file hold: there is nothing to revert to.
    if (is_linked()) d->FindPaneByID(msg::ThirdButton)->Hide();
    return d->DoModal();
}

// With no model there is no question and nothing to revert to, so it goes straight to compiling.
// force with quiet also skips the question. Without force and with auto-recompile off it returns
// true and keeps the old model. Any answer other than Cancel or Revert compiles.
bool TolvaneDoc::recompile(bool force, bool quiet) {
    if (!need_compile() && !force) return true;
    if (model_ && !(force && quiet)) {
        if (!force && (Prefs.general & PREFS::gen_auto_recompile) == 0) return true;
        const int32_t answer = alert_recompile();
        if (answer == msg::Cancel) return false;
        // Revert is honoured only when unlinked, since the button is hidden for linked documents.
        // The open window gets the old text because current_equations reads the window; otherwise
        // the stored equations are replaced. Either way the document counts as changed.
        if (answer == msg::ThirdButton && !is_linked()) {
            // Revert: the text of the last compile comes back; nothing is compiled.
            if (eqw_ != nullptr) {
                eqw_->LoadStorage(last_compiled_);
                eqw_->SetChanged(true);
            } else {
                equations_ = last_compiled_;
                modified_ = true;
            }
            return true;
        }
    }
    return compile_model(true);
}

bool TolvaneDoc::compile_model(bool report) {
    // A linked document compiles once the editor has found no invalid icons; until then the editor
    // is asked to check them and answers later. An editor that does not have the flowchart cannot
    // answer: the equations it last sent are compiled.
    if (report && equation_status_ != 2 && editor_has_flowchart()) {
        vt()->checkEquations(link_number_);
        return false;
    }
    ui::BusyCursor busy;
    OffsetMap map;
    const TWStorage source = current_equations();
    std::unique_ptr<model> m;
    // The new model is built into the local m, so a failure leaves model_, last_compiled_ and
    // link_changed_ as they were.
    try {
        const std::string text = source.getEquations(&map);
        std::istringstream is(text);
        m = std::make_unique<model>(is, *this);
        last_compiled_ = source;
        link_changed_ = false;
    } catch (const xerr_parse& e) {
        if (report) {
            ViewEquations();
            // The error's position and length are measured in the text that was compiled; the
            // offset map filled by getEquations turns them back into positions in the window's
            // text.
            const int start = map(e.get_pos(), false), end = map(e.get_pos() + e.get_len(), true);
            if (eqw_ != nullptr) eqw_->SetSelection(start, end);
            // The selection is drawn before the message covers the window.
            if (ui::Application* app = ui::Application::Get()) app->ProcessPendingEvents();
            error_msg(e.what());
        }
        return false;
    } catch (const std::exception& e) {
        if (report) error_msg(e.what());
        return false;
    }
    // The displayed-parameter records of the old model go with it: everything that names a
    // parameter keeps its symbol index, and what the new model does not have is dropped.
    if (model_) {
        if (GraphHost* g = hosts_.graphs) g->model_replaced(*this);
        try {
            state_ = save_state();
        } catch (const std::exception& e) {
            if (report) error_msg(e.what());
        }
    }
    // Pending values name symbol indexes of the old model, so they are dropped and idling stops.
    pending_.clear();
    StopIdling();
    model_ = std::move(m);
    build_parameters();
    series_.clear();
    cur_series_.reset();
    sliders_.clear();
    // The records named the old model's symbols; the saved state brings them back by name.
    fit_ = {};
    optimize_ = {};
    bvp_ = {};
    sensitivity_ = {};
    itrigger_ = -1;
    // The symbol named "trigger" counts only when it is a scalar variable; otherwise itrigger_
    // stays -1.
    const int t = model_->find("trigger");
    if (t >= 0) {
        const symbol& s = model_->isym(t);
        if (s.is_variable() && s.get_ndim() == 0) itrigger_ = t;
    }
    if (!state_.empty()) {
        try {
            restore_state(state_);
        } catch (const std::exception& e) {
            if (report) error_msg(e.what());
        }
        // Cleared after one restore, so a later compile starts only from the state saved at that
        // time.
        state_.clear();
    }
    // The document's stop and speed settings are carried into every new model.
    model_->set_xstop(xstop_);
    model_->set_fast(fast_);
    if (parmw_ != nullptr) parmw_->refresh();
    if (sliderw_ != nullptr) sliderw_->rebuild();
    return true;
}

void TolvaneDoc::build_parameters() {
    // Entries are added in ascending symbol index, and find_parm's binary search on idx relies on
    // that order. def keeps each parameter's value as compiled.
    parms_.clear();
    for (int i = 0; i < model_->nsym(); ++i) {
        symbol& s = model_->isym(i);
        if (!s.is_parameter() || !s.is_display()) continue;
        ParmInfo p;
        p.idx = i;
        p.sym = &s;
        p.def = *s.param();
        parms_.push_back(p);
    }
    update_vis_parm();
}

void TolvaneDoc::update_vis_parm() {
    // vidx is the position among visible parameters. A hidden one repeats the number of the last
    // visible one before it, or -1. Example: visibility yes, no, yes gives vidx 0, 0, 1 and nvis_
    // 2.
    int counter = -1;
    for (ParmInfo& p : parms_) {
        if (parameter_visible(*model_, p.idx)) ++counter;
        p.vidx = counter;
    }
    nvis_ = counter + 1;
}

const ParmInfo* TolvaneDoc::get_vis_parm(int k) const {
    if (k < 0 || k >= nvis_) return nullptr;
    // vidx never decreases along parms_, so a binary search can find k. The first entry holding k
    // is the visible one; the hidden entries after it repeat its number.
    auto it = std::lower_bound(parms_.begin(), parms_.end(), k, ParmInfo::VCmp());
    return it == parms_.end() ? nullptr : &*it;
}

// A hidden parameter's vidx leads back to an earlier visible entry, or to null for -1. Example:
// with visibility yes, no, the second entry has vidx 0, get_vis_parm(0) returns the first, so the
// answer is false.
bool TolvaneDoc::is_vis_parm(const ParmInfo& p) const { return get_vis_parm(p.vidx) == &p; }

const ParmInfo* TolvaneDoc::find_parm(const std::string& name) const {
    if (!model_) return nullptr;
    return find_parm(model_->find(name));
}

const ParmInfo* TolvaneDoc::find_parm(int symbolIndex) const {
    auto it = std::lower_bound(parms_.begin(), parms_.end(), symbolIndex, ParmInfo::SCmp());
    // Only an exact symbol-index match counts; a non-parameter index gives null.
    return it != parms_.end() && it->idx == symbolIndex ? &*it : nullptr;
}

void TolvaneDoc::set_imethod(int method, bool update) {
    if (!model_) return;
    model_->set_imethod(method);
    // Which parameters are visible depends on the method, so the visible numbering is rebuilt even
    // without update.
    update_vis_parm();
    if (!update) return;
    if (parmw_ != nullptr) parmw_->refresh();
    if (sliderw_ != nullptr) sliderw_->enable();
    modified_ = true;
}

void TolvaneDoc::set_parm(const ParmInfo& p, double value, bool now) {
    p.poke(value);
    // The first queued value starts idling, so one SpendTime serves a burst of changes; repeated
    // changes of one parameter collapse in the set.
    if (pending_.empty()) StartIdling();
    pending_.insert(p.idx);
    if (now) SpendTime();
}

void TolvaneDoc::SpendTime() {
    // The parameter window and the slider bar take the pending values when they exist.
    const std::set<int> changed = std::move(pending_);
    pending_.clear();
    StopIdling();
    if (parmw_ != nullptr) parmw_->update_parms(changed);
    if (sliderw_ != nullptr) sliderw_->update_parms(changed);
}

bool TolvaneDoc::get_mrparm(int parm, MRunParm& out) const {
    auto it = series_.find(parm);
    if (it == series_.end()) return false;
    out = it->second;
    return true;
}

void TolvaneDoc::set_mrparm(const MRunParm& s, bool makeCurrent) {
    // One series per parameter: a new one replaces the old.
    series_[s.parm] = s;
    if (makeCurrent) cur_series_ = s.parm;
}

bool TolvaneDoc::valid_mrmode(int parm, int mode) const {
    if (mode < 0 || mode > 2 || !model_) return false;
    // A negative parm is the series without a parameter. System symbols have indexes below
    // model::nsys, and modes 1 and 2 refuse them.
    if (parm >= 0) {
        const ParmInfo* p = find_parm(parm);
        if (p == nullptr || !is_vis_parm(*p)) return false;
    }
    if (mode == 0) return true;
    return imeth_fixed(model_->get_imethod()) && !model_->get_udt() &&
           (parm < 0 || parm >= model::nsys);
}

bool TolvaneDoc::rule_holds(CommandRule rule) const {
    switch (rule) {
    case CommandRule::always: return true;
    // Commands decided by a window stay off here; a window of their kind enables them itself.
    case CommandRule::by_window: return false;
    case CommandRule::modified_or_untitled: return IsModified() || !HasFile();
    case CommandRule::needs_compile: return need_compile();
    case CommandRule::linked: return is_linked();
    case CommandRule::not_linked: return !is_linked();
    case CommandRule::has_graphs: return !graphs_.empty();
    case CommandRule::graphs: return hosts_.graphs != nullptr;
    case CommandRule::current_series: {
        if (!cur_series_ || hosts_.graphs == nullptr) return false;
        return valid_mrmode(*cur_series_, static_cast<int>(mode_));
    }
    }
    return false;
}

void TolvaneDoc::FindCommandStatus(ui::CommandT c, ui::CommandStatus& status) {
    if (const CommandInfo* info = find_command(document_commands, c)) {
        // The base call supplies the item text; enabled is then set again from the rule, which is
        // false for by_window.
        if (info->rule == CommandRule::by_window)
            ui::Commander::FindCommandStatus(c, status);  // its item text
        status.enabled = rule_holds(info->rule) && !(info->model && busy_);
        if (c == cmd::Sliders) status.name = sliderw_ != nullptr ? "Hide Sliders" : "Show Sliders";
        return;
    }
    if (ui::IsSyntheticCommand(c) && ui::SyntheticMenu(c) == menu_id::Methods) {
        // Methods menu items count from 1 and methods from 0. With a custom DT only methods that
        // have a fixed step can be chosen.
        const int method = ui::SyntheticItem(c) - 1;
        const PLUGIN_IMETH* m = model::imeth_get(method);
        status.enabled =
            m != nullptr && model_ && !busy_ && (!model_->get_udt() || m->fixed_step != nullptr);
        status.usesMark = true;
        status.marked = model_ && model_->get_imethod() == method;
        return;
    }
    if (ui::IsSyntheticCommand(c) && ui::SyntheticMenu(c) == menu_id::Scripts) {
        status.enabled = true;
        return;
    }
    ui::Commander::FindCommandStatus(c, status);
}

bool TolvaneDoc::ObeyCommand(ui::CommandT c, void* param) {
    if (const CommandInfo* info = find_command(document_commands, c)) {
        // A command reaching the document unclaimed, or a model command while busy, is reported as
        // handled, so it goes no further up the chain.
        if (info->rule == CommandRule::by_window) return true;  // no window of its kind took it
        if (info->model && busy_) return true;
    }
    // The graph host gets the command before the document's own cases.
    if (GraphHost* g = hosts_.graphs; g != nullptr && g->obey_command(*this, c)) return true;
    switch (c) {
    case cmd::Save: do_save(); return true;
    case cmd::SaveAs: AskSaveAs(); return true;
    case cmd::Close:
    case cmd::CloseDocument: AttemptClose(); return true;
    case cmd::ViewEquations: ViewEquations(); return true;
    case cmd::ViewNotes: ViewNotes(); return true;
    case cmd::ViewParameters: ViewParameters(); return true;
    case cmd::ViewDatasets: ViewDatasets(); return true;
    case cmd::Compile: recompile(true, false); return true;
    case cmd::ModelSettings: ModelSettings::Run(*this); return true;
    case cmd::DefineSliders:
    case cmd::EditSliders: {
        // Sliders need a compiled model. DefineSliders may carry a pointer to an int index;
        // without one -1 is passed.
        if (!recompile(false, false) || !model_) return true;
        const int* index = c == cmd::DefineSliders ? static_cast<const int*>(param) : nullptr;
        hosts_.windows.define_sliders(*this, index != nullptr ? *index : -1);
        return true;
    }
    case cmd::Sliders:
        // An open sliders window handles Sliders itself, which the item shows as Hide Sliders.
        if (sliderw_ != nullptr)
            sliderw_->ObeyCommand(cmd::Sliders, nullptr);
        else if (recompile(false, false) && model_)
            ViewSliders();
        return true;
    case cmd::ShowFlowchart: toggle_flowchart(); return true;
    case cmd::DiscardFlowchart: discard_flowchart(); return true;
    case cmd::Reactions: do_chemrxns(0); return true;
    case cmd::ImportAndPlot:
        // What it imports shows in a graph window.
        if (hosts_.graphs != nullptr) import_and_plot();
        return true;
    case cmd::EditReaction:
        do_chemrxns(param != nullptr ? *static_cast<const int*>(param) : 0);
        return true;
    default: break;
    }
    if (ui::IsSyntheticCommand(c) && ui::SyntheticMenu(c) == menu_id::Methods) {
        // A method chosen while busy is ignored but still counted as handled.
        if (!busy_) set_imethod(ui::SyntheticItem(c) - 1, true);
        return true;
    }
    if (ui::IsSyntheticCommand(c) && ui::SyntheticMenu(c) == menu_id::Scripts) {
        run_script(ui::SyntheticItem(c));
        return true;
    }
    return ui::Commander::ObeyCommand(c, param);
}

}  // namespace tolvane
