// The application's one link to the outside flowchart editor. It starts the editor, listens for
// the editor's connection and connects to the editor's own server (both on the loopback host
// only), formats every command the application sends, passes model data through numbered files in
// a private folder, and on shutdown tells the editor to quit, ends it if it does not, joins every
// thread and removes the files it made.
//
// Threads: the reader threads only read; complete lines wait in the link's inbox until the main
// thread drains it (ProcessIncoming, from an idle task) and dispatches them one at a time. A line
// that answers a request the main thread is waiting for (the greeting, the version replies, model
// data) is taken out of turn by that bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "flowchart_link/client_connection.h"
#include "flowchart_link/commands.h"
#include "flowchart_link/dispatcher.h"
#include "flowchart_link/link_host.h"
#include "flowchart_link/tcp_server.h"
#include "flowchart_link/temp_files.h"
#include "platform/launch/process.h"
#include "platform/net/inbox.h"

namespace tolvane::Java {

using flowchart::FlowchartPrefs;
using flowchart::LinkHost;
using std::chrono::milliseconds;

struct LinkConfig {
    std::filesystem::path editorJar;   // the editor ("vt.jar" in the program's shared folder)
    std::filesystem::path tempFolder;  // the private folder of the numbered data files
    uint16_t serverPort = 59109;       // where the editor connects to us; 0: any free port
    uint16_t editorPort = 59108;       // where the editor listens; 0: a free port chosen at launch
    bool launchEditor = true;          // false: use an editor that runs already
    // The whole command in place of java and the jar (normally EditorCommandOverride()).
    std::optional<std::string> commandOverride;
    milliseconds editorStartTimeout{12000};  // from the launch until our connection is made
    milliseconds greetingTimeout{2000};      // then for the editor's greeting
    milliseconds replyTimeout{1000};         // for a version reply
    milliseconds modelDataTimeout{2000};     // for the editor's model data
    milliseconds quitTimeout{3000};          // for the editor to quit when told to
    milliseconds endTimeout{1000};           // for each of the polite and the forced end
    milliseconds sendTimeout{2000};          // for one command to be taken by the editor
};

// Messages shown to the user (Mac Roman); each is followed by " (" + the reason + ")", except
// those ending in " = ", which the reason follows directly.
namespace message {
inline constexpr const char* kServerFailed = "CSimpleTCPServer error";
inline constexpr const char* kLaunchFailed = "OpenWithLaunchServices threw!";
inline constexpr const char* kClientSessionFailed = "CClientConnection error";
inline constexpr const char* kClientThreadFailed = "mTCPClientThread->Resume FAILED";
inline constexpr const char* kClientFailed = "OpenClientSocket threw!";
inline constexpr const char* kSetUpFailed =
    "Failed to properly create Java::Tolvane object; exception = ";
inline constexpr const char* kModelDataFailed = "getModelData failure, exception = ";
inline constexpr const char* kModelDataNotWritten =
    "Can't give the model data to the flowchart editor";
inline constexpr const char* kDataFolderRefused =
    "Can't give the flowchart editor the folder of its data files";
inline constexpr const char* kIconFolderRefused =
    "Can't give the flowchart editor the folder of its icons";
inline constexpr const char* kScriptsMissing = "Script interface not implemented";
inline constexpr const char* kNotConnected = "not connected";
}  // namespace message

class Tolvane : private flowchart::LinkSide {
public:
    // Opens the private folder of the data files (throws flowchart::TempFolderError). Nothing is
    // started before InitializeConnections.
    Tolvane(LinkConfig config, LinkHost& host);
    ~Tolvane() override;  // Shutdown
    Tolvane(const Tolvane&) = delete;
    Tolvane& operator=(const Tolvane&) = delete;

    // Set-up, once per link object (the application replaces a link that did not connect): listen,
    // start the editor, connect to it, and wait (bounded) for its greeting. Each failure is reported
    // with its message and the reason; afterwards the link is connected exactly when the connection
    // to the editor is made.
    void InitializeConnections();
    // The two halves of the set-up. Each reports its own failure and answers whether it worked.
    bool OpenServerSocket();
    bool OpenClientSocket();

    // True while the link can be used: it was made (or the editor greeted) and its session with the
    // editor is still open. A session that the editor has closed, or that a send could not complete
    // in time has ended, takes the link down for good, even while the editor's process goes on.
    bool connected() const { return connected_ && client_ && client_->IsConnected(); }

    // Commands that need the link (they send nothing while it is not connected).
    // n, or -1 when not connected or the command could not be sent (the link is down then).
    int createNewDocument(int n, const std::string& title);
    void setDocumentTitle(int n, const std::string& title);
    void show(int n);
    void closeDocument(int n);
    void checkEquations(int n);
    // Asks for document n's model data; WaitForModelData then waits (bounded) for the editor to say
    // the file is written, and getModelData reads it. A wait that fails ends early when the editor
    // has gone (EditorGone tells it from a reply that did not come in time).
    void requestModelData(int n);
    bool WaitForModelData();
    // True once the editor cannot answer: the link is down, or the editor started here has ended.
    bool EditorGone();
    // A path too long for its command is reported and not sent.
    void setIconDirectoryPath(const std::string& editorPath);
    void setTempFilePath(const std::string& editorPath);
    void hideServer();
    void quitServer();
    // The versions: asked for (and waited for, bounded) while unknown; "not connected" when the
    // link is down. They are the text after the reply's word, line feed included.
    std::string getVersion();
    std::string getJavaVersion();

    // Commands that go out whenever the connection object exists, connected or not.
    // Writes file n, then tells the editor. A write failure, or a path too long for the command, is
    // reported and nothing is sent; the answer is false then, and when there is no connection object
    // (nothing is written).
    bool setModelData(int n, const std::string& text);
    void selectIcon(int n, int offset, bool toFront);
    void openIcon(int n, int offset);
    void copyPrefs(const FlowchartPrefs& prefs);

    // Reads and removes file n written by the editor. On failure shows the message with the reason
    // and answers nothing (a save must then be abandoned, never made with empty equations).
    std::optional<std::string> getModelData(int n);
    void runScript(int n, const std::string& script);

    // The private folder in the editor's path form (for setTempFilePath).
    std::string TempFilePath() const { return flowchart::EditorPath(temp_.path()); }
    const flowchart::TempFolder& tempFolder() const { return temp_; }

    // Main thread, from an idle task: dispatches the waiting lines in order, one at a time, until a
    // line must wait for a held document, the inbox is empty or the time slice is used. Does nothing
    // when called from inside a dispatched action or a bounded wait. Also notices the editor's end
    // (collecting its process) and the end of its session.
    void ProcessIncoming();
    // One line as the reader of the link's own connection delivers it.
    void HandleMessageFromVTolvane(std::string_view line);
    // Reader threads put lines here; SetWaker on it lets the application wake its event loop.
    net::LineInbox& inbox() { return inbox_; }

    // Tells the editor to quit, waits for it (bounded) and ends it if needed, stops every connection
    // and thread, and removes the data files the link made. Safe to call more than once.
    void Shutdown();

    bool awaitingModelData() const { return awaitingModelData_; }
    const std::string& editorVersion() const { return editorVersion_; }
    const std::string& javaVersion() const { return javaVersion_; }
    uint16_t serverPort() const { return server_ ? server_->port() : 0; }
    uint16_t editorPort() const { return editorPort_; }
    const flowchart::CSimpleTCPServer* server() const { return server_.get(); }
    const flowchart::CClientConnection* client() const { return client_.get(); }
    launch::Process& editorProcess() { return editor_; }
    const flowchart::Dispatcher& dispatcher() const { return dispatcher_; }

private:
    // LinkSide: what incoming lines change on the link.
    void ModelDataWritten() override { awaitingModelData_ = false; }
    void EditorShutDown() override;
    void EditorGreeted(const std::string& version) override;
    void JavaVersionReceived(const std::string& version) override { javaVersion_ = version; }

    bool launch_editor();
    void send(const std::string& bytes);      // when connected
    void send_any(const std::string& bytes);  // whenever the connection object exists
    // Sends the command that tells the editor a folder, when connected; a path the command cannot
    // hold is reported with the refused message instead.
    void send_path(std::string (*command)(std::string_view), const std::string& editorPath,
                   const char* refused);
    // Waits in short slices until done() holds, the timeout passes or gone() holds, dispatching the
    // editor's replies as they come and keeping the host's windows painted. Answers done().
    bool wait_for(const std::function<bool()>& done, milliseconds timeout,
                  const std::function<bool()>& gone);
    void report(const std::string& text, const std::string& reason);
    void notice_editor_end();

    LinkConfig config_;
    LinkHost& host_;
    flowchart::TempFolder temp_;
    net::LineInbox inbox_;
    flowchart::Dispatcher dispatcher_;
    std::unique_ptr<flowchart::CSimpleTCPServer> server_;
    std::unique_ptr<flowchart::CClientConnection> client_;
    launch::Process editor_;
    uint16_t editorPort_ = 0;
    bool connected_ = false;
    bool awaitingModelData_ = false;
    std::string editorVersion_;
    std::string javaVersion_;
    int draining_ = 0;  // inside ProcessIncoming (a dispatched action may come back here)
    int waiting_ = 0;   // inside bounded waits
    bool shutDown_ = false;
};

}  // namespace tolvane::Java
