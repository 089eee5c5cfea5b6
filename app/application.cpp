/*
 * Runs the program's application object. The constructor sets up a flowchart link whose
 * configuration is only fetched when needed. Initialize builds the menus, loads the preferences
 * and plug-ins, fills the method and model-folder menus and opens the start-up files. Each
 * ProcessNextEvent then flushes closed documents and decides whether the small program window
 * should be shown. ObeyCommand and FindCommandStatus handle the program's own commands, mapping
 * synthetic items of the model-folder menus onto the path lists that build_dynamic_menu fills. The
 * destructor and Terminate both stop the flowchart link and save the preferences only once
 * Initialize has loaded them.
 */
#include "app/application.h"

#include <algorithm>
#include <cstdio>

#include "app/about_box.h"
#include "app/dialogs/commands.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/documents/flowchart.h"
#include "app/dialogs/folders.h"
#include "app/printing/margins.h"
#include "app/prefs/prefs.h"
#include "app/prefs/prefs_dialog.h"
#include "app/printing/printout.h"
#include "app/prefs/share.h"
#include "app/text/text_windows.h"
#include "app/windows/model_windows.h"
#include "results/report.h"
#include "engine/plugins/plugins.h"
#include "platform/net/exchange_folder.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"

#ifndef TOLVANE_VERSION
// Without a build definition, Version and the About box report "0".
#define TOLVANE_VERSION "0"
#endif

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// lquote and rquote wrap the file name in the "Can't open" message of open_doc.
constexpr const char* lquote = "\xD2";
constexpr const char* rquote = "\xD3";
constexpr const char* dots = "\xC9";  // the ellipsis

// The template of a new model.
const char* const new_model_text =
    "{ A new model: write its equations here }\r"
    "METHOD RK4\r"
    "STARTTIME = 0\r"
    "STOPTIME = 10\r"
    "DT = 0.02\r";

// Appends the dots string when asked: item("Print", true) is "Print" followed by it, and
// item("Print") is "Print" alone.
std::string item(const char* text, bool ellipsis = false) {
    return ellipsis ? std::string(text) + dots : text;
}

}  // namespace

// The link is given a function rather than a configuration, so get_temp runs, and the temp folder
// is made, only when the link asks for its configuration.
TolvaneApp::TolvaneApp(int& argc, char** argv)
    : ui::Application(argc, argv),
      flowchart_(std::make_unique<FlowchartLink>(
          [this] { return FlowchartLink::DefaultConfig(get_temp()); }, this)) {}

TolvaneApp::~TolvaneApp() {
    // The help window's place is kept in the preferences.
    if (EquationHelp* h = help_window()) h->AttemptClose();
    // Iterates a copy of the document list, so the loop does not depend on how deleting a document
    // changes the original list.
    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents())) delete d;
    TolvaneDoc::FlushClosed();
    // The documents have told the editor that their flowcharts closed; now it is told to quit.
    flowchart_->Shutdown();
    FlushDeletions();
    if (programWindow_ != nullptr) delete programWindow_;
    // The preferences are written only once Initialize has loaded them.
    if (initialized_) save_prefs(prefs_folder());
}

const char* TolvaneApp::Version() { return TOLVANE_VERSION; }

TolvaneApp& TolvaneApp::GetApp(ui::Commander* c) {
    // Walks up the super-commander chain from c. A null c, or a chain with no TolvaneApp on it,
    // ends in the throw.
    for (; c != nullptr; c = c->GetSuperCommander())
        if (auto* a = dynamic_cast<TolvaneApp*>(c)) return *a;
    throw std::runtime_error("GetApp: TolvaneApp not found");
}

void TolvaneApp::MakeMenuBar() {
    ui::MenuBar& bar = ui::MenuBar::Get();
    bar.Clear();
    for (const MenuSpec& spec : menus) {
        // A menu spec without a title is installed with an empty title, and true is passed as the
        // last argument of InstallMenu.
        const char* title = spec.title != nullptr ? spec.title : "";
        auto m = std::make_unique<ui::Menu>(spec.id, title, spec.mnemonic);
        for (const MenuEntry& e : spec.items) {
            ui::MenuItem it;
            it.text = e.text;
            it.command = e.command;
            it.keyEquivalent = e.key;
            it.shift = e.shift;
            it.mnemonic = e.mnemonic;
            it.submenu = e.submenu;
            m->AppendItem(std::move(it));
        }
        bar.InstallMenu(std::move(m), 0, spec.title == nullptr);
    }
    // The Window menu object is made anew each time the menu bar is rebuilt.
    windowMenu_ = std::make_unique<WindowMenu>(menu_id::Window);
}

void TolvaneApp::build_method_menu() {
    ui::Menu* m = ui::MenuBar::Get().FetchMenu(menu_id::Methods);
    m->RemoveAllItems();
    // Item i + 1 stands for method i. A method whose description is null or empty is listed by its
    // name.
    for (int i = 0; i < model::iml.size(); ++i) {
        const PLUGIN_IMETH* r = model::imeth_get(i);
        const char* text =
            r->description != nullptr && r->description[0] != 0 ? r->description : r->name;
        m->AppendItem(text);
    }
}

void TolvaneApp::build_dynamic_menu(const std::string& folder, int16_t menuID) {
    ui::Menu* m = ui::MenuBar::Get().FetchMenu(menuID);
    m->RemoveAllItems();
    // Any id other than Examples and HowDoI selects the user library's list.
    std::vector<fs::path>& files = menuID == menu_id::Examples ? examples_
                                   : menuID == menu_id::HowDoI ? howdoi_
                                                               : library_;
    // The list is cleared before the folder check, so a missing folder leaves both the menu and
    // the list empty, and item numbers never point past the list.
    files.clear();
    const fs::path dir = share_subfolder(folder);
    if (dir.empty()) return;
    std::vector<std::string> names;
    find_files(dir, FourCC("TLVN"), FourCC("TVMD"), names, &files);
    // Item k of the menu stands for files[k - 1], which ObeyCommand and FindCommandStatus rely on.
    for (const fs::path& p : files) m->AppendItem(display_name(p));
}

const std::vector<fs::path>& TolvaneApp::folder_files(int16_t menuID) const {
    return menuID == menu_id::Examples ? examples_ : menuID == menu_id::HowDoI ? howdoi_ : library_;
}

void TolvaneApp::Initialize(const std::vector<fs::path>& files) {
    // Messages and waits of the results code go to the error dialog and the watch cursor.
    set_error_reporter([](const std::string& text) { error_msg(text); });
    set_busy_indicator([](bool busy) {
        // The watch cursor lives in this static while busy is reported and is destroyed when busy
        // ends.
        static std::unique_ptr<ui::BusyCursor> watch;
        if (busy)
            watch = std::make_unique<ui::BusyCursor>();
        else
            watch.reset();
    });
    MakeMenuBar();
    load_prefs(prefs_folder());
    // Set right after the preferences load, so a later failure during start-up still lets the
    // destructor and Terminate save them.
    initialized_ = true;
    try {
        // Tries to make the temp folder now; a failure is ignored at this point.
        get_temp();
    } catch (const std::exception&) {
        // Reported when the flowchart link needs the folder.
    }
    icondir_ = share_subfolder("Custom Icons");
    set_usericondir(Prefs.icon_folder);
    if (const fs::path plugins = share_subfolder("Plug-ins"); !plugins.empty())
        for (const std::string& message : plugins::load_plugins(plugins)) error_msg(message);
    build_method_menu();
    build_dynamic_menu("Examples", menu_id::Examples);
    build_dynamic_menu("How Do I", menu_id::HowDoI);
    build_dynamic_menu("User Library", menu_id::UserLibrary);
    install_scripts_menu(share_subfolder("Scripts"));
    TolvaneDoc::set_template(new_model_text);
    // An untitled document is made only when no file was given and the gen_new_document bit of the
    // general preferences is set.
    if (files.empty() && (Prefs.general & PREFS::gen_new_document) != 0) MakeNewDocument();
    for (const fs::path& f : files) open_doc(f);
    // Runs after all start-up files were tried, so the program window appears only if none of them
    // opened a document window.
    update_program_window();
}

TolvaneDoc* TolvaneApp::open_doc(const fs::path& file) {
    // A file that is already open is brought forward instead of being opened twice.
    if (TolvaneDoc* d = TolvaneDoc::FindDocumentFor(file)) {
        d->MakeCurrent();
        return d;
    }
    try {
        return new TolvaneDoc(this, document_hosts(), file);
    } catch (const std::exception& e) {
        error_msg(std::string("Can't open ") + lquote + display_name(file) + rquote, e);
        return nullptr;
    }
}

TolvaneDoc* TolvaneApp::MakeNewDocument() { return new TolvaneDoc(this, document_hosts()); }

DocumentHosts TolvaneApp::document_hosts() { return {text_windows(), model_windows(), graphs_}; }

void TolvaneApp::ChooseDocument() {
    if (std::optional<std::string> f = ui::FileDialogs::Get().AskOpen("Open")) open_doc(*f);
}

void TolvaneApp::ShowAboutBox() { AboutDialog::Show(this); }

void TolvaneApp::DoPreferences() { PrefsDialog::Run(this); }

void TolvaneApp::SetupPage() {
    PrinterContext context;
    ui::PrintService::Get().PageSetup(context.getPageFormat());
}

const fs::path& TolvaneApp::get_temp() {
    // The folder is made on the first call and kept. Every later call returns the same path until
    // temp_ is reset.
    if (!temp_) temp_ = std::make_unique<net::CopyFolder>(work_folder() / "TempFiles");
    return temp_->path();
}

void TolvaneApp::set_usericondir(const std::string& name) {
    usericondir_ = user_icon_folder(icondir_, name);
}

EquationHelp* TolvaneApp::help_window() const {
    for (ui::WindowPane* w : ui::WindowPane::AllWindows())
        if (auto* h = dynamic_cast<EquationHelp*>(w); h != nullptr && !h->IsClosing()) return h;
    return nullptr;
}

EquationHelp* TolvaneApp::ShowEquationHelp() {
    EquationHelp* h = help_window();
    if (h == nullptr) {
        h = new EquationHelp(this);
        h->FinishCreate();
        const Rect& b = Prefs.help_bounds;
        // The saved bounds are used only when they have positive width and height; otherwise the
        // window keeps the placement it was made with.
        if (b.right > b.left && b.bottom > b.top)
            h->SetBounds(ui::Rect{b.top, b.left, b.bottom, b.right});
    }
    h->Select();
    return h;
}

void TolvaneApp::AttemptQuit() {
    if (TolvaneDoc::AttemptCloseAll()) Quit();
}

void TolvaneApp::Terminate() noexcept {
    // Nothing here may wait for the user: failures go to the standard error.
    try {
        if (EquationHelp* h = help_window()) h->AttemptClose();  // its place is kept
        // The link is shut down before temp_ is reset, so the folder goes away only after the link
        // is stopped.
        flowchart_->Shutdown();
        temp_.reset();
        if (initialized_) Prefs.save(prefs_folder());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error while ending (%s)\n", e.what());
    }
}

void TolvaneApp::update_program_window() {
    // While a message is answered (a file that failed to open at start-up, say) the program window
    // waits: shown and selected now, it would take the keys from the message.
    if (IsQuitting() || ui::ModalDepth() > 0) return;
    bool docWindow = false;
    // Any regular window other than the program window that is not closing counts as a document
    // window. Finding one hides the program window.
    for (ui::WindowPane* w : ui::WindowPane::GetWindowList())
        if (w != programWindow_ && w->HasAttribute(ui::wattr::Regular) && !w->IsClosing())
            docWindow = true;
    if (docWindow) {
        if (programWindow_ != nullptr && programWindow_->IsWindowVisible())
            programWindow_->HideWindow();
        return;
    }
    // The program window is built once. After that it is only hidden and selected again.
    if (programWindow_ == nullptr) {
        const ui::Rect d = ui::DesktopBounds();
        programWindow_ =
            new ui::WindowPane(this, ui::Rect::FromSize(d.left + 40, d.top + 40, 440, 90),
                               ui::wattr::Regular | ui::wattr::CloseBox);
        programWindow_->SetDescriptor("Tolvane");
        new ui::StaticText(programWindow_, 1, ui::Rect::FromSize(16, 16, 408, 58),
                           "No model is open. Choose New or Open\xC9 from the File menu, or an "
                           "example from the Help menu.");
        programWindow_->FinishCreate();
    }
    // Only a hidden program window is selected, so it is not pulled forward again on every event.
    if (!programWindow_->IsWindowVisible()) programWindow_->Select();
}

void TolvaneApp::ProcessNextEvent() {
    ui::Application::ProcessNextEvent();
    Guard([&] {
        // After each event, documents closed during it are flushed before the windows are checked
        // again.
        TolvaneDoc::FlushClosed();
        update_program_window();
    });
}

void TolvaneApp::ReportException(const std::exception& e) { error_msg("Internal error", e); }

bool TolvaneApp::ObeyCommand(ui::CommandT c, void* param) {
    switch (c) {
    case cmd::New: MakeNewDocument(); return true;
    // A failure to make a flowchart document is reported, and the command still counts as handled.
    case cmd::NewFlowchart: try { new TolvaneDoc(this, document_hosts(), true);
        } catch (const std::exception& e) {
            error_msg(flowchart_text::cant_create, e);
        }
        return true;
    case cmd::Open: ChooseDocument(); return true;
    case cmd::About: ShowAboutBox(); return true;
    case cmd::Preferences: DoPreferences(); return true;
    case cmd::PageSetup: SetupPage(); return true;
    case cmd::Margins: Margins::Run(this); return true;
    case cmd::EquationHelp: ShowEquationHelp(); return true;
    case cmd::Quit: AttemptQuit(); return true;
    case cmd::Close:
        // The program window: closing it ends the program.
        if (programWindow_ != nullptr && ui::WindowPane::GetFrontWindow() == programWindow_)
            AttemptQuit();
        return true;
    default: break;
    }
    if (ui::IsSyntheticCommand(c)) {
        // A synthetic command carries a menu id and a 1-based item: item 3 of Examples opens
        // examples_[2]. An item outside the list is consumed without opening anything.
        const int16_t m = ui::SyntheticMenu(c), i = ui::SyntheticItem(c);
        if (m == menu_id::Examples || m == menu_id::HowDoI || m == menu_id::UserLibrary) {
            const auto& files = folder_files(m);
            if (i >= 1 && i <= static_cast<int>(files.size()))
                open_doc(files[static_cast<std::size_t>(i - 1)]);
            return true;
        }
        // Commands from the Window menu go to WindowMenu before falling back to the base class.
        if (windowMenu_ && windowMenu_->Choose(c)) return true;
    }
    return ui::Application::ObeyCommand(c, param);
}

void TolvaneApp::FindCommandStatus(ui::CommandT c, ui::CommandStatus& status) {
    // The item text a window changes for what it prints, when no window that prints is in front.
    if (c == cmd::Print) status.name = item("Print", true);
    if (const CommandInfo* info = find_command(application_commands, c)) {
        // Every entry in application_commands has the rule always, so each of them is enabled
        // here.
        status.enabled = info->rule == CommandRule::always;
        return;
    }
    if (c == cmd::Close) {
        status.enabled =
            programWindow_ != nullptr && ui::WindowPane::GetFrontWindow() == programWindow_;
        return;
    }
    // A linked document handles these when it is the target.
    if (c == cmd::ShowFlowchart || c == cmd::DiscardFlowchart) {
        // Enabled only while the link has a vt object.
        status.enabled = flowchart_->vt() != nullptr;
        return;
    }
    if (ui::IsSyntheticCommand(c)) {
        const int16_t m = ui::SyntheticMenu(c), i = ui::SyntheticItem(c);
        if (m == menu_id::Examples || m == menu_id::HowDoI || m == menu_id::UserLibrary) {
            // The same 1-based range test that ObeyCommand uses before opening a file.
            status.enabled = i >= 1 && i <= static_cast<int>(folder_files(m).size());
            return;
        }
        if (windowMenu_ && windowMenu_->FindStatus(c, status)) return;
    }
    // A menu's title is enabled when any of its items is (the menu asks its items itself).
    status.enabled = false;
}

}  // namespace tolvane
