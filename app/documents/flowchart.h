// The application's side of the link to the outside flowchart editor: the one link object, made
// when first needed and replaced while it is not connected; the host through which the editor's
// lines reach documents and the application; the idle task that dispatches those lines on the main
// thread, one at a time; the wait dialog shown while the editor starts; and the preferences hook.
//
// The application owns one FlowchartLink for its whole run (tests make their own with a test
// configuration). Documents and windows reach the link object through vt(), which is null until
// the link is first needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "flowchart_link/visual_tolvane.h"
#include "platform/ui/application.h"

namespace tolvane {

class TolvaneDoc;
class DialogBox;
class IconFolders;

// Texts of the link (Mac Roman).
namespace flowchart_text {
inline const std::string cant_create = "Can\xD5t create flowchart";
inline const std::string starting = "Starting the flowchart editor\xC9";
inline const std::string title_suffix = " - Flowchart";
inline const std::string discard_question = "Are you sure you want to discard the flowchart?";
inline const std::string not_running = "the flowchart editor is not running";
inline const std::string starting_already = "the flowchart editor is still starting";
inline const std::string no_model_data = "the flowchart editor did not send the model data in time";
inline const std::string ended_before_data =
    "the flowchart editor ended before it sent the model data";
inline const std::string script_failed = "Error running script";
}  // namespace flowchart_text

// Dialog layouts of the link.
namespace flowchart_layout {
constexpr int16_t wait = 1128;    // the wait dialog: a message, no buttons
constexpr int16_t discard = 152;  // OK (900), Cancel (901)
}  // namespace flowchart_layout

class FlowchartLink : public flowchart::LinkHost, private ui::IdleTask {
public:
    using ConfigMaker = std::function<Java::LinkConfig()>;

    // The program's settings: the editor's jar "vt.jar" in the shared folder run with the `java`
    // found on the PATH, unless TOLVANE_FLOWCHART_EDITOR gives the whole command; the data files in
    // `tempFolder` (this running copy's own). The fixed ports, except that a command naming
    // {app_port} or {editor_port} gets a free port for it.
    static Java::LinkConfig DefaultConfig(const std::filesystem::path& tempFolder);

    // Installs itself as the application's link (Get) and as the preferences' flowchart hook.
    // `makeConfig` gives the settings of each new link object; it may throw, as load_vt does. A new
    // editor is told the user icon folder of `icons` (none without).
    explicit FlowchartLink(ConfigMaker makeConfig, const IconFolders* icons = nullptr);
    ~FlowchartLink() override;  // Shutdown
    FlowchartLink(const FlowchartLink&) = delete;
    FlowchartLink& operator=(const FlowchartLink&) = delete;

    // The application's link, null when there is none.
    static FlowchartLink* Get();

    // The link object; null until first made.
    Java::Tolvane* vt() const { return vt_.get(); }
    bool connected() const { return vt_ && vt_->connected(); }
    // Counts the link objects made: an editor started by a later one does not know the flowcharts
    // of documents linked before.
    int generation() const { return generation_; }

    // Makes sure the link object exists: a connected one is kept; one that is not connected is
    // replaced by a new one, which starts the editor, is told the data folder and the icon folder,
    // and brings the application forward. A failure to make the object (its data folder) throws,
    // and so does a call made while the editor is starting or while one of its lines is being
    // carried out (the link object is in use then). The editor's own failures are reported
    // by the link; connected() tells whether it worked.
    Java::Tolvane& load_vt();

    // Tells the editor to quit, stops every connection and thread, removes the data files and
    // deletes the link object. Bounded; safe to call more than once.
    void Shutdown();

    // The preferences' commit: the icon folder (when there is one) and the editor's options.
    void SendPreferences(const std::filesystem::path& userIconFolder);

    // LinkHost. Documents are named by their flowchart numbers (above 0).
    int FindDocumentFromResponseString(std::string_view line) override;
    bool HasDocument(int number) override;
    bool IsHeld(int number) override;
    bool IsApplicationHeld() override;
    void SetEquations(int number, const std::string& text) override;
    void SetEquationStatus(int number, int status) override;
    void RunModelOnce(int number) override;
    void MakeCurrent(int number) override;
    void SaveDocument(int number) override;
    void ConfirmClose(int number) override;
    void SelectEquations(int number, int start, int length) override;
    void ObeyDocumentCommand(int number, flowchart::HostCommand command) override;
    void ObeyApplicationCommand(flowchart::HostCommand command) override;
    void BringApplicationToFront() override;
    void BringEditorToFront() override;
    void Beep() override;
    void ReportError(const std::string& text) override;
    void KeepResponsive() override;
    void ShowWaitDialog() override;
    void CloseWaitDialog() override;

private:
    // Dispatches the editor's waiting lines (main thread, at idle time).
    void SpendTime() override;
    TolvaneDoc* document(int number) const;

    ConfigMaker makeConfig_;
    const IconFolders* icons_;
    std::unique_ptr<Java::Tolvane> vt_;
    DialogBox* wait_ = nullptr;
    bool loading_ = false;
    int dispatching_ = 0;
    int generation_ = 0;
};

// The application's link object, null while there is none (or no application link).
Java::Tolvane* vt();

// The Scripts menu: one item per visible file of the folder (the program's "Scripts" folder), in
// name order, each named as the file; documents hand the chosen item's text to the editor. No
// menu while the folder is missing or holds no file.
void install_scripts_menu(const std::filesystem::path& folder);

}  // namespace tolvane
