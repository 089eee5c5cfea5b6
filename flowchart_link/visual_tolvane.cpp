#include "flowchart_link/visual_tolvane.h"

#include <exception>

#include "flowchart_link/editor_command.h"
#include "platform/net/socket.h"

namespace tolvane::Java {

namespace out = flowchart::outgoing;
using net::Clock;

namespace {

// Sources stamped on incoming lines: the client connection, then the server's responders.
constexpr uint32_t kClientSource = 1;
constexpr uint32_t kFirstResponderSource = 100;
// The server takes one editor connection at a time.
constexpr uint16_t kMaxEditorConnections = 1;
// A bounded wait looks at the inbox, then lets the host paint, this often.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// ProcessIncoming hands the main thread back after this long, leaving the rest for the next call.
constexpr auto kDrainSlice = std::chrono::milliseconds(50);

// Counts a scope in for as long as it lasts, however it ends.
class ScopeCount {
public:
    explicit ScopeCount(int& counter) : counter_(counter) { ++counter_; }
    ~ScopeCount() { --counter_; }
    ScopeCount(const ScopeCount&) = delete;
    ScopeCount& operator=(const ScopeCount&) = delete;

private:
    int& counter_;
};

}  // namespace

Tolvane::Tolvane(LinkConfig config, LinkHost& host)
    : config_(std::move(config)),
      host_(host),
      temp_(config_.tempFolder),
      dispatcher_(host, *this) {}

Tolvane::~Tolvane() { Shutdown(); }

void Tolvane::report(const std::string& text, const std::string& reason) {
    host_.ReportError(reason.empty() ? text : text + " (" + reason + ")");
}

// --- set-up ---

void Tolvane::InitializeConnections() {
    host_.ShowWaitDialog();
    try {
        const bool listening = OpenServerSocket();
        if (listening && (!config_.launchEditor || launch_editor())) OpenClientSocket();
        connected_ = client_ && client_->IsConnected();
        if (connected_) {
            wait_for([&] { return !editorVersion_.empty(); }, config_.greetingTimeout,
                     [&] { return EditorGone(); });
            // Every failure of the set-up is reported, this late one too.
            if (!connected())
                report(message::kClientFailed, "the flowchart editor closed the connection");
        }
    } catch (const std::exception& e) {
        host_.ReportError(std::string(message::kSetUpFailed) + e.what());
        connected_ = false;
    }
    host_.CloseWaitDialog();
}

bool Tolvane::OpenServerSocket() {
    if (server_ && server_->listening()) return true;
    try {
        if (!server_)
            server_ = std::make_unique<flowchart::CSimpleTCPServer>(inbox_, kFirstResponderSource);
        server_->WaitForConnections(kMaxEditorConnections, config_.serverPort);
        return true;
    } catch (const std::exception& e) {
        report(message::kServerFailed, e.what());
        return false;
    }
}

bool Tolvane::launch_editor() {
    try {
        editorPort_ = config_.editorPort != 0 ? config_.editorPort : net::PickFreeLoopbackPort();
        const std::vector<std::string> argv = flowchart::EditorCommand(
            config_.editorJar, server_->port(), editorPort_, config_.commandOverride);
        editor_ = launch::Process::Start(argv);
        return true;
    } catch (const std::exception& e) {
        report(message::kLaunchFailed, e.what());
        return false;
    }
}

bool Tolvane::OpenClientSocket() {
    if (client_) return client_->IsConnected();
    if (editorPort_ == 0) editorPort_ = config_.editorPort;
    client_ =
        std::make_unique<flowchart::CClientConnection>(inbox_, kClientSource, config_.sendTimeout);
    try {
        client_->StartSession(editorPort_, config_.editorStartTimeout);
    } catch (const net::ThreadStartError& e) {
        report(message::kClientThreadFailed, e.what());
        return false;
    } catch (const std::exception& e) {
        report(message::kClientSessionFailed, e.what());
        return false;
    }
    // The reader connects; meanwhile the wait dialog stays painted, and an editor that ends before
    // it listens ends the wait.
    const bool made = wait_for(
        [&] { return client_->IsConnected(); }, config_.editorStartTimeout + kWaitSlice * 5,
        [&] { return client_->IsIdle() || (editor_.started() && !editor_.running()); });
    if (made) return true;
    std::string why = client_->failure();
    if (editor_.started() && !editor_.running())
        why = "the flowchart editor ended with " + editor_.exitStatus()->describe();
    else if (why.empty())
        why = "no connection within " + std::to_string(config_.editorStartTimeout.count() / 1000) +
              " seconds";
    report(message::kClientFailed, why);
    client_->EndSession();
    return false;
}

// --- outgoing ---

void Tolvane::send(const std::string& bytes) {
    if (connected()) client_->Send(bytes);
}

void Tolvane::send_any(const std::string& bytes) {
    if (client_) client_->Send(bytes);
}

int Tolvane::createNewDocument(int n, const std::string& title) {
    if (!connected()) return -1;
    send(out::CreateFlowchart(n, title));
    // A send that could not complete has ended the session: the editor may not have the flowchart.
    return connected() ? n : -1;
}

void Tolvane::setDocumentTitle(int n, const std::string& title) {
    send(out::SetFlowchartTitle(n, title));
}
void Tolvane::show(int n) { send(out::ShowFlowchart(n)); }
void Tolvane::closeDocument(int n) { send(out::CloseFlowchart(n)); }
void Tolvane::checkEquations(int n) { send(out::CheckEquations(n)); }

void Tolvane::requestModelData(int n) {
    if (!connected()) return;
    temp_.Remember(n);
    send(out::GetModelData(n));
    awaitingModelData_ = true;
}

bool Tolvane::WaitForModelData() {
    if (!awaitingModelData_) return true;
    return wait_for([&] { return !awaitingModelData_; }, config_.modelDataTimeout,
                    [&] { return EditorGone(); });
}

void Tolvane::send_path(std::string (*command)(std::string_view), const std::string& editorPath,
                        const char* refused) {
    if (!connected()) return;
    try {
        send(command(editorPath));
    } catch (const flowchart::PathTooLong& e) {
        report(refused, e.what());
    }
}

void Tolvane::setIconDirectoryPath(const std::string& editorPath) {
    send_path(out::SetIconDirectory, editorPath, message::kIconFolderRefused);
}

void Tolvane::setTempFilePath(const std::string& editorPath) {
    send_path(out::SetTmpFilePath, editorPath, message::kDataFolderRefused);
}
void Tolvane::hideServer() { send(out::HideVtServer()); }
void Tolvane::quitServer() { send(out::ShutdownVisualTolvane()); }

std::string Tolvane::getVersion() {
    if (!connected()) return message::kNotConnected;
    if (editorVersion_.empty()) {
        send(out::GetVtVersion());
        wait_for([&] { return !editorVersion_.empty(); }, config_.replyTimeout,
                 [&] { return EditorGone(); });
    }
    return editorVersion_;
}

std::string Tolvane::getJavaVersion() {
    if (!connected()) return message::kNotConnected;
    if (javaVersion_.empty()) {
        send(out::GetJavaVersion());
        wait_for([&] { return !javaVersion_.empty(); }, config_.replyTimeout,
                 [&] { return EditorGone(); });
    }
    return javaVersion_;
}

bool Tolvane::setModelData(int n, const std::string& text) {
    if (!client_) return false;
    // The editor would read a stale or missing file: it is not told about one that was not written,
    // nor given a path that its command cannot hold.
    std::string command, why;
    try {
        command = out::SetModelData(n, flowchart::EditorPath(temp_.PathOf(n)));
    } catch (const flowchart::PathTooLong& e) {
        why = e.what();
    }
    if (command.empty() || !temp_.Write(n, text, &why)) {
        report(message::kModelDataNotWritten, why);
        return false;
    }
    send_any(command);
    return true;
}

void Tolvane::selectIcon(int n, int offset, bool toFront) {
    send_any(out::SelectIcon(n, offset));
    if (client_ && toFront) host_.BringEditorToFront();
}

void Tolvane::openIcon(int n, int offset) {
    send_any(out::OpenIcon(n, offset));
    if (client_) host_.BringEditorToFront();
}

void Tolvane::copyPrefs(const FlowchartPrefs& prefs) { send_any(out::SetPreferences(prefs)); }

std::optional<std::string> Tolvane::getModelData(int n) {
    std::string why;
    std::optional<std::string> data = temp_.Take(n, &why);
    if (!data) host_.ReportError(message::kModelDataFailed + why);
    return data;
}

void Tolvane::runScript(int, const std::string&) { host_.ReportError(message::kScriptsMissing); }

// --- incoming ---

void Tolvane::EditorShutDown() {
    if (client_ && !client_->EndSession()) host_.Beep();
    connected_ = false;
}

void Tolvane::EditorGreeted(const std::string& version) {
    // The version always counts: the set-up waits for it, and the editor may greet before our
    // connection to it is made. The greeting connects the link only while that connection is up, so
    // a greeting on the listening port cannot make a link whose commands go nowhere.
    editorVersion_ = version;
    if (client_ && client_->IsConnected()) connected_ = true;
}

void Tolvane::HandleMessageFromVTolvane(std::string_view line) {
    dispatcher_.HandleLine(line, kClientSource);
}

bool Tolvane::EditorGone() { return !connected() || (editor_.started() && !editor_.running()); }

void Tolvane::notice_editor_end() {
    // Asking collects an editor that has ended (connected or not), so it does not stay a zombie. An
    // editor that has ended cannot take commands: the link is down until it is started again. A
    // session that ended while the editor goes on running needs nothing here: connected() follows
    // the connection, which never opens again.
    const bool ended = editor_.started() && !editor_.running();
    if (ended) connected_ = false;
}

bool Tolvane::wait_for(const std::function<bool()>& done, milliseconds timeout,
                       const std::function<bool()>& gone) {
    ScopeCount inWait(waiting_);
    const auto deadline = Clock::now() + timeout;
    flowchart::Dispatcher::PushState push;
    auto pick = [&](const net::InboxItem& item, std::size_t index) {
        if (index == 0) push = dispatcher_.push();
        return item.kind == net::InboxItem::Kind::Line &&
               flowchart::Dispatcher::IsReplyOutOfTurn(item.text, item.source, push);
    };
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline || gone()) break;
        const auto slice = std::min(deadline, now + kWaitSlice);
        if (std::optional<net::InboxItem> reply = inbox_.TakeFirst(pick, slice)) {
            // Replies only change the link's own state.
            dispatcher_.HandleLine(reply->text, reply->source);
            continue;
        }
        host_.KeepResponsive();
    }
    return done();
}

void Tolvane::ProcessIncoming() {
    notice_editor_end();
    if (draining_ > 0 || waiting_ > 0) return;
    ScopeCount inDrain(draining_);
    const auto end = Clock::now() + kDrainSlice;
    while (std::optional<net::InboxItem> item = inbox_.Front()) {
        if (item->kind == net::InboxItem::Kind::Failure) {
            // A report is a modal message: like a line for the application, it waits while a modal
            // dialog (another report, say) holds the application, rather than stand over it.
            if (host_.IsApplicationHeld()) break;
            inbox_.Pop();
            host_.ReportError(item->text);
            continue;
        }
        if (dispatcher_.MustWait(item->text, item->source)) break;
        inbox_.Pop();
        try {
            dispatcher_.HandleLine(item->text, item->source);
        } catch (const std::exception& e) {
            host_.ReportError(e.what());
        }
        if (Clock::now() >= end) break;
    }
}

// --- shutdown ---

void Tolvane::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    const bool told = connected();
    quitServer();
    if (editor_.started()) {
        // An editor that was told waits its turn to quit; one that was not is ended at once.
        if (!(told && editor_.WaitForExit(config_.quitTimeout)))
            editor_.End(config_.endTimeout, config_.endTimeout);
    }
    connected_ = false;
    if (client_) client_->Close();
    if (server_) server_->Stop();
    inbox_.Clear();
    temp_.RemoveMade();
}

}  // namespace tolvane::Java
