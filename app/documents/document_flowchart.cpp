// A model document's side of the flowchart link: linked documents made and opened, the equations
// the editor pushes, the model data a save asks the editor for, Show and Discard Flowchart.
#include "app/dialogs/commands.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/documents/flowchart.h"
#include "platform/ui/menu.h"

namespace tolvane {

bool TolvaneDoc::is_linked() const { return link_number_ > 0 && vt() != nullptr; }

bool TolvaneDoc::editor_has_flowchart() const {
    return is_linked() && vt()->connected() &&
           link_generation_ == FlowchartLink::Get()->generation();
}

void TolvaneDoc::link_new() {
    FlowchartLink* link = FlowchartLink::Get();
    if (link == nullptr) throw std::runtime_error(flowchart_text::not_running);
    Java::Tolvane& editor = link->load_vt();
    if (!editor.connected()) throw std::runtime_error(flowchart_text::not_running);
    // The untitled number is taken once the editor shows the flowchart: a New that fails uses none.
    const std::string name = untitled_name(untitledCount + 1);
    const int n = editor.createNewDocument(docCount++, name + flowchart_text::title_suffix);
    if (n >= 0) editor.show(n);
    // A command that could not be sent has taken the link down: the document would have no window
    // and a flowchart that the editor does not show.
    if (n < 0 || !editor.connected()) throw std::runtime_error(flowchart_text::not_running);
    take_untitled_number();
    link_number_ = n;
    link_generation_ = link->generation();
}

void TolvaneDoc::link_opened(const std::string& data) {
    FlowchartLink* link = FlowchartLink::Get();
    Java::Tolvane& editor = link->load_vt();
    link_number_ = docCount++;
    link_generation_ = link->generation();
    link_data_ = data;
    equations_.clear();
    first_push_is_file_ = true;
    // Data that could not be written (reported) is not shown in the editor: the document counts as
    // one the editor does not have (link generations start at 1), so its equations window stands
    // in and Show Flowchart gives the data again.
    if (!editor.setModelData(link_number_, data)) {
        link_generation_ = 0;
        return;
    }
    editor.show(link_number_);
    editor.setDocumentTitle(link_number_, descriptor_);
}

void TolvaneDoc::unlink() {
    if (link_number_ <= 0) return;
    if (editor_has_flowchart()) {
        try {
            vt()->closeDocument(link_number_);
        } catch (const std::exception&) {
            // The editor may have gone; the document closes all the same.
        }
    }
    link_number_ = -1;
}

void TolvaneDoc::flowchart_gone() {
    if (closing_ || busy_ || !is_linked() || editor_has_flowchart() || !Windows().empty()) return;
    // Never saved, never given model data, never sent equations: nothing of it lives but the
    // flowchart, which went with the editor.
    if (!HasFile() && !link_data_ && !IsModified()) {
        confirm_close(SaveOption::no);
        return;
    }
    ViewEquations();
}

void TolvaneDoc::set_equations(const std::string& text) {
    const bool changed = current_equations().getText() != text;
    equations_.setText(text);
    if (eqw_ == nullptr) {
        ViewEquations();
    } else {
        eqw_->LoadStorage(equations_);
        eqw_->SetLinked(is_linked());
        eqw_->SetChanged(false);
        eqw_->Select();
    }
    // The window holds an unlinked document's equations.
    if (!is_linked()) equations_.clear();
    if (changed) {
        link_changed_ = true;
        if (!first_push_is_file_) modified_ = true;
    }
    first_push_is_file_ = false;
}

std::optional<std::string> TolvaneDoc::flowchart_data(const std::string& name) {
    Java::Tolvane* editor = vt();
    if (editor_has_flowchart()) {
        editor->requestModelData(link_number_);
        if (!editor->WaitForModelData()) {
            const std::string& why = editor->EditorGone() ? flowchart_text::ended_before_data
                                                          : flowchart_text::no_model_data;
            error_msg(doc_text::cant_save(name), std::runtime_error(why));
            return std::nullopt;
        }
        std::optional<std::string> data = editor->getModelData(link_number_);  // shows its failure
        if (data) link_data_ = data;
        return data;
    }
    // The editor has gone (or is a new one without the flowchart): what the document last had
    // keeps the file's flowchart as it was. A flowchart never saved went with that editor.
    if (link_data_) return link_data_;
    error_msg(doc_text::flowchart_lost(name));
    return std::nullopt;
}

void TolvaneDoc::toggle_flowchart() {
    FlowchartLink* link = FlowchartLink::Get();
    if (link == nullptr || !is_linked()) return;
    Java::Tolvane* started = nullptr;
    try {
        started = &link->load_vt();
    } catch (const std::exception& e) {
        error_msg(e.what());
        return;
    }
    Java::Tolvane& editor = *started;
    if (!editor.connected()) return;  // the link has said why
    // An editor started anew does not know the document yet: it gets the last model data first. A
    // flowchart that was never saved went with the editor that had it: the new editor makes one
    // anew under the document's number, so that a save asks it for this document's flowchart and
    // for no other. Until the editor sends its equations the window keeps the last ones.
    if (link_generation_ != link->generation()) {
        if (link_data_) {
            if (!editor.setModelData(link_number_, *link_data_)) return;  // reported
            editor.setDocumentTitle(link_number_, descriptor_);
        } else if (editor.createNewDocument(link_number_,
                                            descriptor_ + flowchart_text::title_suffix) < 0) {
            return;  // the link went down meanwhile: the document stays one the editor lacks
        }
        link_generation_ = link->generation();
    }
    editor.show(link_number_);
    link->BringEditorToFront();
}

void TolvaneDoc::run_script(int item) {
    const ui::Menu* scripts = ui::MenuBar::Get().FetchMenu(menu_id::Scripts);
    if (scripts == nullptr || item < 1 || item > scripts->CountItems()) return;
    try {
        FlowchartLink* link = FlowchartLink::Get();
        if (link == nullptr) throw std::runtime_error(flowchart_text::not_running);
        Java::Tolvane& editor = link->load_vt();
        if (!editor.connected()) throw std::runtime_error(flowchart_text::not_running);
        editor.runScript(link_number_, scripts->Item(static_cast<int16_t>(item)).text);
    } catch (const std::exception& e) {
        error_msg(flowchart_text::script_failed, e);
    }
}

void TolvaneDoc::discard_flowchart() {
    if (!is_linked()) return;
    if (DialogBox::DoModal(flowchart_layout::discard, flowchart_text::discard_question) != msg::OK)
        return;
    ViewEquations();
    unlink();
    link_data_.reset();
    linked_in_file_ = false;
    link_changed_ = false;
    if (eqw_ != nullptr) {
        eqw_->SetLinked(false);
        equations_.clear();
    }
    modified_ = true;
}

void TolvaneDoc::do_save() {
    if (!HasFile()) {
        AskSaveAs();
        return;
    }
    try {
        save(std::nullopt);
    } catch (const std::exception&) {
        // shown by save
    }
}

}  // namespace tolvane
