// The fake flowchart editor as a program the link can launch in the real editor's place:
//
//   fake_editor --app-port N --editor-port N [options]
//
// It listens on the editor port, connects to the application's port, greets, answers the commands
// it gets and quits on ShutdownVisualTolvane. Options script it:
//   --version TEXT       greeting text after "HelloFromVisualTolvane -1" (default " 2.0")
//   --java-version TEXT  the Java version reply (default 1.4.2)
//   --no-greeting        connect but say nothing
//   --no-replies         never answer the version requests
//   --no-model-data      never answer GetModelData
//   --no-check           never answer CheckEquations (by default: "InvalidIcon n null")
//   --model-data TEXT    what GetModelData n writes ("{n}" becomes n; \r and \n are understood)
//   --on-connect LINE    a line sent after the greeting (repeatable; \r and \n are understood)
//   --on-create LINE     a line sent after each CreateFlowchart n ("{n}" becomes n; repeatable)
//   --garbage N          N bytes of noise (zero bytes and line feeds among them) after connecting
//   --huge-line N        one line of N bytes after connecting
//   --close-first        close the connection to the application after sending
//   --silent             neither listen nor connect
//   --ignore-shutdown    stay on when told to quit
//   --ignore-term        ignore the polite termination signal
//   --exit N             exit at once with status N
//   --start-delay MS     wait MS milliseconds before listening and connecting (a slow start)
//   --log FILE           append every command received, one a line (escaped)
//   --pid-file FILE      write the program's process id there at start
//   --max-seconds N      end after N seconds whatever happens (default 60), saying so on stderr
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/flowchart_link/fake_peer/fake_editor.h"

namespace {

std::string unescape(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (s[0] == '\\' && s[1] == 'n') {
            out += '\n';
            ++s;
        } else if (s[0] == '\\' && s[1] == 'r') {
            out += '\r';
            ++s;
        } else {
            out += *s;
        }
    }
    return out;
}

[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "fake_editor: %s\n", what);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    tolvane::testing::FakeEditorScript script;
    std::size_t garbage = 0, huge = 0;
    bool closeFirst = false, silent = false;
    int maxSeconds = 60;
    int startDelay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        if (a == "--app-port")
            script.appPort = static_cast<uint16_t>(std::atoi(value()));
        else if (a == "--editor-port")
            script.editorPort = static_cast<uint16_t>(std::atoi(value()));
        else if (a == "--version")
            script.version = unescape(value());
        else if (a == "--java-version")
            script.javaVersion = unescape(value());
        else if (a == "--no-greeting")
            script.greet = false;
        else if (a == "--no-replies")
            script.answerVersions = false;
        else if (a == "--no-model-data")
            script.answerModelData = false;
        else if (a == "--no-check")
            script.answerCheckEquations = false;
        else if (a == "--model-data")
            script.modelData = unescape(value());
        else if (a == "--on-connect")
            script.onConnect.push_back(unescape(value()));
        else if (a == "--on-create")
            script.onCreate.push_back(unescape(value()));
        else if (a == "--garbage")
            garbage = std::strtoul(value(), nullptr, 10);
        else if (a == "--huge-line")
            huge = std::strtoul(value(), nullptr, 10);
        else if (a == "--close-first")
            closeFirst = true;
        else if (a == "--silent")
            silent = true;
        else if (a == "--ignore-shutdown")
            script.quitOnShutdown = false;
        else if (a == "--ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        else if (a == "--start-delay")
            startDelay = std::atoi(value());
        else if (a == "--exit")
            return std::atoi(value());
        else if (a == "--log")
            script.logPath = value();
        else if (a == "--pid-file")
            std::ofstream(value()) << ::getpid() << "\n";
        else if (a == "--max-seconds")
            maxSeconds = std::atoi(value());
        else
            usage(("unknown option " + a).c_str());
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    // A person trying the program with this editor learns why it has gone.
    auto timeUp = [maxSeconds] {
        std::fprintf(stderr, "fake_editor: ending after %d seconds (--max-seconds)\n", maxSeconds);
    };
    if (silent) {
        while (std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        timeUp();
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(startDelay));
    tolvane::testing::FakeEditor editor(script);
    editor.Start();
    if (garbage > 0 || huge > 0 || closeFirst) {
        while (!editor.connectedToServer() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::mt19937 noise(27);
        std::string bytes(garbage, '\0');
        for (char& c : bytes) c = static_cast<char>(noise());
        if (garbage > 0) editor.SendToServer(bytes);
        if (huge > 0) editor.SendToServer(std::string(huge, 'x') + "\n");
        if (closeFirst) editor.CloseServerConnection();
    }
    while (!editor.quitRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!editor.quitRequested()) timeUp();
    editor.Stop();
    return 0;
}
