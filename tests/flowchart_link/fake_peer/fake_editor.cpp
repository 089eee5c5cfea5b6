/*
 * Plays the outside editor's side over loopback TCP for tests. Start may listen on a port, where
 * accept_loop hands each of the application's connections to a serve thread. That thread cuts the
 * stream into commands and acts on them. Start may also run server_loop, which connects out to the
 * application's server, greets it, sends scripted lines and records what comes back. Commands, raw
 * bytes, model data and the temp path are kept under mutex_, and changed_ is notified after each
 * change so the Wait methods can block with a timeout. quit and Stop shut every open socket down
 * to end the blocking recv calls; Stop then joins the threads and closes the descriptors.
 */
#include "tests/flowchart_link/fake_peer/fake_editor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The requests the application sends without a line end.
const char* const kBareWords[] = {"ShutdownVisualTolvane", "GetVtVersion", "GetJavaVersion"};

// Replaces every "{n}" with n. The search resumes just past the inserted digits, so "f{n}{n}" with
// 12 gives "f1212".
std::string with_number(std::string text, int n) {
    const std::string num = std::to_string(n);
    for (std::size_t at = text.find("{n}"); at != std::string::npos;
         at = text.find("{n}", at + num.size()))
        text.replace(at, 3, num);
    return text;
}

// A prefix longer than s compares unequal, so it gives false rather than reading past the end.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Backslashes are doubled along with escaping CR and LF, so each command stays on one log line and
// reads back unambiguously.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Port 0 lets bind pick any free port.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

FakeEditor::FakeEditor(FakeEditorScript script) : script_(std::move(script)) {}

FakeEditor::~FakeEditor() { Stop(); }

void FakeEditor::Start() {
    if (script_.listen) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = loopback(script_.editorPort);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listenFd_, 4) != 0) {
            std::perror("fake editor: listen");
            std::abort();
        }
        // Reads back the port actually bound, which matters when the script asked for port 0.
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        editorPort_ = ntohs(a.sin_port);
        acceptThread_ = std::thread([this] { accept_loop(); });
    }
    // Without a known port, the test must call ConnectTo later.
    if (script_.connect && script_.appPort != 0) ConnectTo(script_.appPort);
}

void FakeEditor::ConnectTo(uint16_t appPort) {
    // A server thread whose connection has not been reported closed makes this a no-op. Once it
    // has closed, the thread is joined and the state reset for a fresh connection.
    if (serverThread_.joinable()) {
        if (!serverClosed_.load()) return;
        serverThread_.join();
        serverFd_ = -1;
        serverClosed_ = false;
    }
    script_.appPort = appPort;
    serverThread_ = std::thread([this] { server_loop(); });
}

void FakeEditor::Stop() {
    // stop_ is set first so every polling loop sees it. Shutting the sockets down wakes threads
    // blocked in recv, so the joins below can finish. Descriptors are closed only after the joins,
    // so no thread can use a closed or reused descriptor.
    stop_ = true;
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    for (std::thread& t : serveThreads_) t.join();
    serveThreads_.clear();
    if (serverThread_.joinable()) serverThread_.join();
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) ::close(fd);
    openFds_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void FakeEditor::accept_loop() {
    while (!stop_.load() && !quit_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 20 ms poll bounds how long the loop takes to notice stop_ or quit_.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard lock(mutex_);
            openFds_.push_back(fd);
            // The newest accepted connection becomes the one command_fd returns.
            commandFd_ = fd;
        }
        changed_.notify_all();
        // Only this thread adds to serveThreads_, and Stop joins this thread before walking the
        // vector.
        serveThreads_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeEditor::serve(int fd) {
    // Without reading, this polls every 20 ms for the peer's close or stop_.
    if (!script_.readCommands) {
        // Commands pile up unread until the fake stops or the application closes.
        for (;;) {
            pollfd p{fd, POLLRDHUP, 0};
            if (stop_.load() || (::poll(&p, 1, 20) > 0 && p.revents != 0)) break;
        }
        return;
    }
    std::string buf;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the peer closed, and a negative value other than EINTR is an error; both end
        // the connection.
        if (got <= 0) break;
        {
            std::lock_guard lock(mutex_);
            // Raw bytes are recorded before cutting, so tests can check exact framing.
            commandBytes_.append(chunk, static_cast<std::size_t>(got));
        }
        buf.append(chunk, static_cast<std::size_t>(got));
        for (;;) {
            std::string command;
            // Bare words are cut by prefix with no line end. If the buffer is only the start of a
            // bare word, it waits for more bytes; otherwise it cuts at the first line feed. For
            // example, "GetJava" waits, and "GetJavaVersionShowModel 3\n" yields "GetJavaVersion"
            // then "ShowModel 3\n".
            for (const char* w : kBareWords)
                if (starts_with(buf, w)) command = w;
            if (command.empty()) {
                bool partialWord = false;
                for (const char* w : kBareWords)
                    if (buf.size() < std::string(w).size() && starts_with(w, buf))
                        partialWord = true;
                const std::size_t lf = buf.find('\n');
                if (partialWord || lf == std::string::npos) break;
                command = buf.substr(0, lf + 1);
            }
            buf.erase(0, command.size());
            handle(command, fd);
        }
    }
    ::shutdown(fd, SHUT_WR);  // the application closed: so does the editor
}

void FakeEditor::server_loop() {
    // Retries every 20 ms for up to 10 s, since the application's server may not be listening yet.
    // If it never connects, serverFd_ stays -1 and nothing is sent.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int fd = -1;
    while (!stop_.load() && Clock::now() < deadline) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(script_.appPort);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    {
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
    }
    // The descriptor is registered in openFds_ before it is published, so quit and Stop can always
    // shut it down.
    serverFd_ = fd;
    changed_.notify_all();
    // The version is appended as is, so the script's text carries its own leading space.
    if (script_.greet) send_to(fd, "HelloFromVisualTolvane -1" + script_.version + "\n");
    for (const std::string& line : script_.onConnect) send_to(fd, line + "\n");
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::lock_guard lock(mutex_);
        serverBytes_.append(chunk, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    ::shutdown(fd, SHUT_WR);
    // Set after the shutdown, so a reconnect through ConnectTo finds this side finished.
    serverClosed_ = true;
    changed_.notify_all();
}

void FakeEditor::handle(const std::string& command, int fd) {
    act(command, fd);
    // Recorded once acted on, so that a test that saw the command also sees its effects.
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        if (!script_.logPath.empty()) {
            // Opened per command in append mode, so the file is complete after every command.
            std::ofstream log(script_.logPath, std::ios::app);
            log << escaped(command) << '\n';
        }
    }
    changed_.notify_all();
}

void FakeEditor::act(const std::string& command, int fd) {
    // With repliesToServer set and no server connection yet, replyFd is -1 and send_to drops the
    // reply.
    const int replyFd = script_.repliesToServer ? serverFd_.load() : fd;
    std::string rest = command;
    // Bare words are compared against the whole command, which has no line feed. The other
    // commands are matched on rest, with one line feed removed.
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    auto argument = [&](const std::string& word) { return rest.substr(word.size()); };

    if (command == "ShutdownVisualTolvane") {
        if (script_.quitOnShutdown) quit();
    } else if (command == "GetVtVersion") {
        if (script_.answerVersions)
            send_to(replyFd, "HelloFromVisualTolvane -1" + script_.version + "\n");
    } else if (command == "GetJavaVersion") {
        if (script_.answerVersions)
            send_to(replyFd, "GetJavaVersion -1 " + script_.javaVersion + "\n");
    } else if (starts_with(rest, "SetTmpFilePath ")) {
        std::string path = argument("SetTmpFilePath ");
        // Drops a trailing slash so the path plus "/" plus n has no doubled separator.
        if (!path.empty() && path.back() == '/') path.pop_back();
        std::lock_guard lock(mutex_);
        tempPath_ = path;
    } else if (starts_with(rest, "GetModelData ")) {
        // atoi gives 0 when no number follows.
        const int n = std::atoi(argument("GetModelData ").c_str());
        if (script_.endOnModelData) {
            quit();
        } else if (script_.answerModelData) {
            // The data file is written before the reply is sent, so the file exists by the time
            // the application sees the reply.
            std::ofstream(tempPath() + "/" + std::to_string(n), std::ios::binary)
                << with_number(script_.modelData, n);
            send_to(replyFd, "GetModelData " + std::to_string(n) + "\n");
        }
    } else if (starts_with(rest, "SetModelData ")) {
        std::istringstream in(argument("SetModelData "));
        int n = 0;
        std::string path;
        in >> n;
        // The path is the rest of the line after the number and any blanks, spaces included.
        std::getline(in >> std::ws, path);
        if (!path.empty() && path.back() == '/') path.pop_back();
        std::ifstream file(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::lock_guard lock(mutex_);
        // A later SetModelData for the same number replaces the earlier data.
        models_[n] = data;
    } else if (starts_with(rest, "CheckEquations ")) {
        // The fake's flowcharts have no invalid icons.
        const int n = std::atoi(argument("CheckEquations ").c_str());
        if (script_.answerCheckEquations)
            send_to(replyFd, "InvalidIcon " + std::to_string(n) + " null\n");
    } else if (starts_with(rest, "CreateFlowchart ")) {
        const int n = std::atoi(argument("CreateFlowchart ").c_str());
        // Created-flowchart lines always go to the server connection, whatever repliesToServer
        // says.
        for (const std::string& line : script_.onCreate)
            send_to(serverFd_.load(), with_number(line, n) + "\n");
    }
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer give an error instead of a signal,
// and sendMutex_ keeps messages from different threads from interleaving. Gives false on fd -1 or
// any failure.
bool FakeEditor::send_to(int fd, const std::string& bytes) {
    if (fd < 0) return false;
    std::lock_guard lock(sendMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void FakeEditor::quit() {
    // accept_loop exits on quit_. The shutdowns end every recv, so each connection's thread winds
    // down.
    quit_ = true;
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
}

std::vector<std::string> FakeEditor::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::string FakeEditor::CommandBytes() const {
    std::lock_guard lock(mutex_);
    return commandBytes_;
}

std::string FakeEditor::ServerBytes() const {
    std::lock_guard lock(mutex_);
    return serverBytes_;
}

// Rescans from index `from` on each notification, matching word anywhere in a command. Gives false
// at timeout.
bool FakeEditor::WaitForCommand(const std::string& word, std::chrono::milliseconds timeout,
                                std::size_t from) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < commands_.size(); ++i)
            if (commands_[i].find(word) != std::string::npos) return true;
        return false;
    });
}

bool FakeEditor::WaitForServerBytes(const std::string& bytes, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return serverBytes_.find(bytes) != std::string::npos; });
}

bool FakeEditor::WaitForServerClose(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return serverClosed_.load(); });
}

bool FakeEditor::WaitForQuit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return quit_.load(); });
}

std::string FakeEditor::ModelData(int n) const {
    std::lock_guard lock(mutex_);
    auto it = models_.find(n);
    // Gives an empty string for a number that never arrived.
    return it == models_.end() ? "" : it->second;
}

std::string FakeEditor::tempPath() const {
    std::lock_guard lock(mutex_);
    return tempPath_;
}

bool FakeEditor::SendToServer(const std::string& bytes) { return send_to(serverFd_.load(), bytes); }

// The application's connection is accepted by the fake's own thread, which may not have come to it
// yet: waits for it (bounded) first.
int FakeEditor::command_fd() {
    std::unique_lock lock(mutex_);
    // Waits up to 5 s, and gives -1 if no connection was accepted by then.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return commandFd_.load() >= 0; });
    return commandFd_.load();
}

bool FakeEditor::SendOnCommandConnection(const std::string& bytes) {
    return send_to(command_fd(), bytes);
}

void FakeEditor::CloseServerConnection() {
    const int fd = serverFd_.load();
    // Shutting only the write side lets server_loop keep recording until the application closes
    // its end.
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void FakeEditor::CloseCommandConnection() {
    const int fd = command_fd();
    // The descriptor stays in openFds_ until Stop closes it. accept_loop keeps taking new
    // connections.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace tolvane::testing
