// A stand-in for the outside flowchart editor, speaking its side of the line protocol over plain
// POSIX sockets (independent of the link's own transport). It listens for the application's
// connection, on which it takes commands and answers them, and connects to the application's
// server, on which it greets and sends what it is told to. Tests script it through FakeEditorScript
// and drive it directly; fake_editor_main.cpp wraps it as a program the link can launch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::testing {

struct FakeEditorScript {
    uint16_t appPort = 0;          // the application's server, which the fake connects to (0: none)
    uint16_t editorPort = 0;       // the port the fake listens on (0: any free port)
    bool listen = true;            // take the application's connection
    bool connect = true;           // connect to the application's server
    bool greet = true;             // send the greeting once connected to the application
    std::string version = " 2.0";  // the greeting's text after "HelloFromVisualTolvane -1"
    std::string javaVersion = "1.4.2";
    bool answerVersions = true;   // answer GetVtVersion and GetJavaVersion
    bool answerModelData = true;  // write the data file and answer GetModelData
    bool endOnModelData = false;  // end (close every connection) when asked for model data
    std::string modelData = "a = 1\rb = 2\r";  // what GetModelData n writes ("{n}" becomes n)
    bool answerCheckEquations = true;          // answer CheckEquations n: "InvalidIcon n null"
    bool quitOnShutdown = true;                // close everything on ShutdownVisualTolvane
    bool readCommands = true;  // false: take the application's connection but never read from it
    // Lines (each sent with a line feed) sent to the application's server after the greeting, and
    // after each CreateFlowchart n ("{n}" becomes n).
    std::vector<std::string> onConnect;
    std::vector<std::string> onCreate;
    // Replies go back on the connection the command came in on; with this set they go to the
    // application's server instead.
    bool repliesToServer = false;
    std::string
        logPath;  // when set, each command is appended there as it arrives (escaped, one a line)
};

class FakeEditor {
public:
    explicit FakeEditor(FakeEditorScript script);
    ~FakeEditor();  // Stop
    FakeEditor(const FakeEditor&) = delete;
    FakeEditor& operator=(const FakeEditor&) = delete;

    // Binds the editor port (when listening) and starts the threads; connects to the application's
    // server when the script names its port.
    void Start();
    // Connects to the application's server now (when the script did not name its port), or again to
    // a new one once the server has closed the connection before.
    void ConnectTo(uint16_t appPort);
    // Closes every connection and joins every thread.
    void Stop();
    uint16_t editorPort() const { return editorPort_; }

    // What arrived: the commands as cut by the fake (each with its line feed when it had one), and
    // the exact bytes of each stream.
    std::vector<std::string> Commands() const;
    std::string CommandBytes() const;  // everything received on the application's connection(s)
    std::string ServerBytes() const;   // everything received from the application's server
    // Waits (bounded) until a command containing `word` has arrived, at or after the command numbered
    // `from` (counting every command received so far from 0); true when it has.
    bool WaitForCommand(const std::string& word, std::chrono::milliseconds timeout,
                        std::size_t from = 0);
    // Waits (bounded) until `bytes` has arrived from the application's server.
    bool WaitForServerBytes(const std::string& bytes, std::chrono::milliseconds timeout);
    // Waits (bounded) until the application's server has closed the fake's connection.
    bool WaitForServerClose(std::chrono::milliseconds timeout);
    bool WaitForQuit(std::chrono::milliseconds timeout);
    bool connectedToServer() const { return serverFd_.load() >= 0; }
    bool quitRequested() const { return quit_.load(); }
    std::string ModelData(int n) const;  // what SetModelData n delivered
    std::string tempPath() const;

    // Sends raw bytes to the application's server, or back on the command connection.
    bool SendToServer(const std::string& bytes);
    bool SendOnCommandConnection(const std::string& bytes);
    // Closes the connection to the application's server in order (the fake closes first).
    void CloseServerConnection();
    // Closes the application's connection to the fake (it goes on running and listening).
    void CloseCommandConnection();

private:
    void accept_loop();
    void serve(int fd);
    void server_loop();
    void handle(const std::string& command, int fd);
    void act(const std::string& command, int fd);
    bool send_to(int fd, const std::string& bytes);
    int command_fd();  // the application's connection, once accepted (-1 when none comes)
    void quit();

    FakeEditorScript script_;
    uint16_t editorPort_ = 0;
    int listenFd_ = -1;
    std::atomic<int> serverFd_{-1};
    std::atomic<int> commandFd_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> quit_{false};
    std::atomic<bool> serverClosed_{false};
    std::thread acceptThread_;
    std::thread serverThread_;
    std::vector<std::thread> serveThreads_;
    mutable std::mutex mutex_;
    std::mutex sendMutex_;
    std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::string commandBytes_;
    std::string serverBytes_;
    std::map<int, std::string> models_;
    std::string tempPath_;
    std::vector<int> openFds_;
};

}  // namespace tolvane::testing
