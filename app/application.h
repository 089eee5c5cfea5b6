// The application object: it builds the menus that every document window carries, loads the
// preferences, fills the integration-method and model-folder menus, creates and opens documents,
// keeps the Window menu, shows the About box and turns every exception that escapes an event into
// an "Internal error" message.
//
// Linux has no menu bar of the whole program: each document window shows the shared menus, and
// while no document window is open a small program window holds them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/window.h"
#include "app/prefs/icon_folders.h"
#include "platform/ui/application.h"

namespace tolvane {

namespace net {
class CopyFolder;
}
struct DocumentHosts;
class GraphHost;
class TolvaneDoc;
class EquationHelp;
class FlowchartLink;

class TolvaneApp : public ui::Application, public IconFolders {
public:
    TolvaneApp(int& argc, char** argv);
    ~TolvaneApp() override;

    // The application on a commander's chain; std::runtime_error "GetApp: TolvaneApp not found".
    static TolvaneApp& GetApp(ui::Commander* c);

    // The graph windows of the documents made from now on (the graphs library stands above the
    // application, which makes documents without graph windows until it is given them).
    void set_graph_host(GraphHost* graphs) { graphs_ = graphs; }

    // Start-up: the menus, the preferences, plug-ins, the method and model-folder menus, then the
    // files given (or an untitled document when none is given and the preferences ask for one).
    void Initialize(const std::vector<std::filesystem::path>& files);

    // Opens a model file, or brings forward the document that has it; a failure is shown as
    // "Can't open “name”" with the reason. Returns the document, or null.
    TolvaneDoc* open_doc(const std::filesystem::path& file);
    TolvaneDoc* MakeNewDocument();
    // The Open dialog.
    void ChooseDocument();
    void ShowAboutBox();
    // The preferences dialog.
    void DoPreferences();
    // The page setup dialog on the print session's page format.
    void SetupPage();

    // This running copy's own private folder of the flowchart link's data files, in "TempFiles" of
    // the working folder, made at start-up (which removes the folders of copies that no longer run)
    // and removed when the program ends. Throws net::ExchangeFolderError with the reason when it
    // cannot be made.
    const std::filesystem::path& get_temp();
    // The flowchart editor's icons (IconFolders).
    const std::filesystem::path& get_icondir() const override { return icondir_; }
    const std::filesystem::path& get_usericondir() const override { return usericondir_; }
    void set_usericondir(const std::string& name) override;

    // Brings the Equation Help window forward, making it when it is not open.
    EquationHelp* ShowEquationHelp();
    EquationHelp* help_window() const;
    // Asks every document to close (with their prompts); quits when all have.
    void AttemptQuit();
    // A request from outside to end the program (a termination signal): the clean-up of quitting
    // without any question, from whatever the program is doing. The flowchart editor is told to
    // quit and ended, the link's data files are removed and the preferences saved; the documents'
    // changes are not saved. Failures go to the standard error. The caller then ends the process.
    void Terminate() noexcept;

    // The model files of a model-folder menu, in item order.
    const std::vector<std::filesystem::path>& folder_files(int16_t menuID) const;

    void ProcessNextEvent() override;
    void ReportException(const std::exception& e) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;

    // The link to the flowchart editor (its link object is made when first needed).
    FlowchartLink& flowchart() const { return *flowchart_; }

    // The version shown in the About box.
    static const char* Version();

private:
    // What every document the application makes is given: the makers of its windows and its graph
    // windows.
    DocumentHosts document_hosts();
    void MakeMenuBar();
    void build_method_menu();
    void build_dynamic_menu(const std::string& folder, int16_t menuID);
    void update_program_window();

    std::unique_ptr<WindowMenu> windowMenu_;
    std::vector<std::filesystem::path> examples_, howdoi_, library_;
    ui::WindowPane* programWindow_ = nullptr;
    std::filesystem::path icondir_, usericondir_;
    GraphHost* graphs_ = nullptr;
    bool initialized_ = false;
    std::unique_ptr<net::CopyFolder> temp_;
    std::unique_ptr<FlowchartLink> flowchart_;  // after temp_: its link goes before the folder
};

}  // namespace tolvane
