/*
 * Connects the application to a separate flowchart editor program. FlowchartLink owns the single
 * Java::Tolvane connection, starts it on demand in load_vt, counts each start in generation_, and
 * routes the editor's requests to documents by their link numbers. The link most recently
 * constructed is stored in g_link, which Get and vt() read. Incoming messages are handled in
 * SpendTime, which afterwards lets each document react to a flowchart that has gone. IsHeld
 * reports a document as held while it runs, while any document runs, or while a modal dialog is
 * open.
 */
#include "app/documents/flowchart.h"

#include "app/dialogs/alerts.h"
#include "app/dialogs/commands.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/folders.h"
#include "app/prefs/icon_folders.h"
#include "app/prefs/prefs.h"
#include "app/prefs/prefs_dialog.h"
#include "app/prefs/share.h"
#include "flowchart_link/editor_command.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Set by the constructor and cleared by the destructor of the same link; null while no link
// exists.
FlowchartLink* g_link = nullptr;

void register_layouts() {
    // Registration happens once: a later link finds the wait layout already present and skips both
    // registrations.
    if (ui::HasWindowLayout(flowchart_layout::wait)) return;
    ui::RegisterWindowLayout(flowchart_layout::wait, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t kW = 340, kH = 70;
        // The wait box is centred horizontally and placed a quarter of the way down the desktop.
        // On a 1920x1080 desktop at the origin, it sits at x 790, y 270.
        const ui::Rect d = ui::DesktopBounds();
        auto* w = new DialogBox(
            super,
            ui::Rect::FromSize(d.left + (d.width() - kW) / 2, d.top + d.height() / 4, kW, kH),
            ui::wattr::Modal);
        w->SetDescriptor("Tolvane");
        new ui::StaticText(w, 1, ui::Rect::FromSize(20, 24, kW - 40, 22), flowchart_text::starting);
        return w;
    });
    register_alert_layout(flowchart_layout::discard,
                          {{"OK", msg::OK}, {"Cancel", msg::Cancel, true}});
}

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// A run on the stack of any document holds every document: a run started from a line would run
// inside the other run's progress loop and hold it up until it ended.
bool any_busy() {
    for (TolvaneDoc* d : TolvaneDoc::Documents())
        if (d->is_busy()) return true;
    return false;
}

flowchart::FlowchartPrefs flowchart_prefs() {
    flowchart::FlowchartPrefs p;
    p.option = Prefs.fc_option;
    p.gridSize = Prefs.fc_grid;
    p.distance = Prefs.fc_distance;
    p.flags = {Prefs.fc_19, Prefs.fc_20, Prefs.fc_21, Prefs.fc_22, Prefs.fc_25};
    return p;
}

}  // namespace

// Rebuilds the Scripts menu on every call. The old menu is removed first, and when the folder has
// no visible files no menu is installed. The item texts are what run_script later sends to the
// editor.
void install_scripts_menu(const fs::path& folder) {
    ui::MenuBar& bar = ui::MenuBar::Get();
    bar.RemoveMenu(menu_id::Scripts);
    const std::vector<fs::path> scripts = find_visible_files(folder);  // none for an empty path
    if (scripts.empty()) return;
    auto menu = std::make_unique<ui::Menu>(menu_id::Scripts, "Scripts", 's');
    for (const fs::path& p : scripts) menu->AppendItem(display_name(p));
    bar.InstallMenu(std::move(menu), bar.FetchMenu(menu_id::Help) != nullptr ? menu_id::Help : 0);
}

Java::LinkConfig FlowchartLink::DefaultConfig(const fs::path& tempFolder) {
    Java::LinkConfig c;
    // Never a jar from the current folder: without a shared folder there is no editor.
    if (const fs::path share = share_folder(); !share.empty()) c.editorJar = share / "vt.jar";
    c.tempFolder = tempFolder;
    c.commandOverride = flowchart::EditorCommandOverride();
    // Each port is set to 0 only when the override command names that port's placeholder;
    // otherwise the config keeps its own port.
    if (c.commandOverride) {
        if (contains(*c.commandOverride, "{app_port}")) c.serverPort = 0;
        if (contains(*c.commandOverride, "{editor_port}")) c.editorPort = 0;
    }
    return c;
}

// Registers the layouts, becomes the link that Get returns, and takes the preferences hook so that
// changed preferences reach a running editor.
FlowchartLink::FlowchartLink(ConfigMaker makeConfig, const IconFolders* icons)
    : makeConfig_(std::move(makeConfig)), icons_(icons) {
    register_layouts();
    g_link = this;
    set_flowchart_prefs_hook([this](const fs::path& folder) { SendPreferences(folder); });
}

FlowchartLink::~FlowchartLink() {
    Shutdown();
    set_flowchart_prefs_hook(nullptr);
    // Cleared only while this link is still the registered one, so destroying an older link leaves
    // a newer one in place.
    if (g_link == this) g_link = nullptr;
}

FlowchartLink* FlowchartLink::Get() { return g_link; }

Java::Tolvane* vt() { return g_link != nullptr ? g_link->vt() : nullptr; }

// Returns the connected editor, or starts a new one. It throws if a start is already under way, or
// if called while SpendTime is handling messages. A stale connection is unhooked and dropped
// before the new one is made.
Java::Tolvane& FlowchartLink::load_vt() {
    if (vt_ && vt_->connected()) return *vt_;
    if (loading_) throw std::runtime_error(flowchart_text::starting_already);
    if (dispatching_ > 0) throw std::runtime_error(flowchart_text::not_running);
    loading_ = true;
    // Clears loading_ on every exit, including a throw from any step of the start below.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{loading_};
    if (vt_) {
        StopIdling();
        vt_->inbox().SetWaker(nullptr);
        vt_.reset();
    }
    vt_ = std::make_unique<Java::Tolvane>(makeConfig_(), *this);
    // generation_ is raised before the connections are made, so even a start that fails counts as
    // a new editor. Documents tied to the old generation then no longer match.
    ++generation_;
    vt_->inbox().SetWaker(ui::MainThreadWaker());
    StartIdling();
    vt_->InitializeConnections();
    vt_->hideServer();
    vt_->setTempFilePath(vt_->TempFilePath());
    if (icons_ != nullptr && !icons_->get_usericondir().empty())
        vt_->setIconDirectoryPath(flowchart::EditorPath(icons_->get_usericondir()));
    MakeActiveProcess();
    return *vt_;
}

// The wait box closes and idle work stops even when no editor is running.
void FlowchartLink::Shutdown() {
    CloseWaitDialog();
    StopIdling();
    if (!vt_) return;
    vt_->Shutdown();
    vt_->inbox().SetWaker(nullptr);
    vt_.reset();
}

void FlowchartLink::SendPreferences(const fs::path& userIconFolder) {
    if (!vt_) return;
    if (!userIconFolder.empty()) vt_->setIconDirectoryPath(flowchart::EditorPath(userIconFolder));
    vt_->copyPrefs(flowchart_prefs());
}

void FlowchartLink::SpendTime() {
    if (!vt_) return;
    // dispatching_ stays raised for the whole call, so load_vt refuses to start an editor from
    // inside a message.
    ++dispatching_;
    struct Done {
        int& depth;
        ~Done() { --depth; }
    } done{dispatching_};
    vt_->ProcessIncoming();
    if (IsApplicationHeld()) return;
    // The list changes as documents close.
    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents())) d->flowchart_gone();
}

// Link numbers start at 1: 0 and negative numbers match no document.
TolvaneDoc* FlowchartLink::document(int number) const {
    return number > 0 ? TolvaneDoc::FindNumberedDocument(number) : nullptr;
}

// --- the documents

int FlowchartLink::FindDocumentFromResponseString(std::string_view line) {
    const TolvaneDoc* d = TolvaneDoc::FindDocumentFromResponseString(line);
    return d != nullptr ? d->link_number() : -1;
}

bool FlowchartLink::HasDocument(int number) { return document(number) != nullptr; }

// A document is held while it runs; every document is held while any document runs or a modal
// dialog is open.
bool FlowchartLink::IsHeld(int number) {
    const TolvaneDoc* d = document(number);
    return (d != nullptr && d->is_busy()) || IsApplicationHeld();
}

bool FlowchartLink::IsApplicationHeld() { return ui::ModalDepth() > 0 || any_busy(); }

void FlowchartLink::SetEquations(int number, const std::string& text) {
    if (TolvaneDoc* d = document(number)) d->set_equations(text);
}

void FlowchartLink::SetEquationStatus(int number, int status) {
    if (TolvaneDoc* d = document(number)) d->set_equation_status(status);
}

void FlowchartLink::RunModelOnce(int number) {
    if (TolvaneDoc* d = document(number)) d->ObeyCommand(cmd::Run, nullptr);
}

void FlowchartLink::MakeCurrent(int number) {
    if (TolvaneDoc* d = document(number)) d->MakeCurrent();
}

void FlowchartLink::SaveDocument(int number) {
    if (TolvaneDoc* d = document(number)) d->do_save();
}

void FlowchartLink::ConfirmClose(int number) {
    if (TolvaneDoc* d = document(number)) d->confirm_close(SaveOption::ask);
}

void FlowchartLink::SelectEquations(int number, int start, int length) {
    if (TolvaneDoc* d = document(number)) d->select_equations(start, length);
}

// The editor's command value is used unchanged as the application's command number.
void FlowchartLink::ObeyDocumentCommand(int number, flowchart::HostCommand command) {
    if (TolvaneDoc* d = document(number))
        d->ObeyCommand(static_cast<ui::CommandT>(command), nullptr);
}

void FlowchartLink::ObeyApplicationCommand(flowchart::HostCommand command) {
    if (ui::Commander* app = ui::Commander::GetTopCommander())
        app->ObeyCommand(static_cast<ui::CommandT>(command), nullptr);
}

// --- the desktop

void FlowchartLink::BringApplicationToFront() { MakeActiveProcess(); }

// The editor is another program: its windows come forward when it raises them itself.
void FlowchartLink::BringEditorToFront() {}

void FlowchartLink::Beep() { ui::Beep(); }

void FlowchartLink::ReportError(const std::string& text) {
    // A failure ends the editor's start: its wait box goes first, so that the message belongs to the
    // window the command came from, stands in front of it and takes the keyboard.
    CloseWaitDialog();
    error_msg(text);
}

void FlowchartLink::KeepResponsive() { ui::ProcessEventsWithoutInput(); }

// Only one wait box is shown at a time. Pending events are processed without input, so the box is
// drawn straight away.
void FlowchartLink::ShowWaitDialog() {
    if (wait_ != nullptr) return;
    wait_ = DialogBox::Create(flowchart_layout::wait, ui::Commander::GetTopCommander());
    if (wait_ == nullptr) return;
    wait_->Select();
    ui::ProcessEventsWithoutInput();
}

// wait_ is cleared before DoClose, so a second call made during the close does nothing.
void FlowchartLink::CloseWaitDialog() {
    if (wait_ == nullptr) return;
    DialogBox* w = wait_;
    wait_ = nullptr;
    w->DoClose();
}

}  // namespace tolvane
