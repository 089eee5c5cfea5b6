/*
 * Starts outside programs with posix_spawn and tracks each one through a Process that holds its
 * pid and, once it has been noticed, its exit status. Start finds the file, prepares the child's
 * signals, process group and descriptors, and returns a Process owning the pid. reap is the only
 * place where waitpid is called and the status recorded; running, WaitForExit and End all rely on
 * it, and once a status is set, reap returns true without calling waitpid again. End sends SIGTERM
 * and then SIGKILL to the group; the destructor and move assignment call End for a program that
 * still runs.
 */
#include "platform/launch/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace tolvane::launch {

namespace fs = std::filesystem;

namespace {

// Requires a regular file, so a directory with execute permission is not taken as a program.
bool executable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Frees the spawn attributes and file actions however the start ends.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    enum class Quote { None, Single, Double };
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    Quote q = Quote::None;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A small state machine over the quote mode. Example: a "b c" 'd' gives a, b c and d, and
        // "" gives one empty word, because opening a quote marks a word as started.
        switch (q) {
        case Quote::Single:
            if (c == '\'')
                q = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == '"') {
                q = Quote::None;
            } else if (c == '\\' && i + 1 < text.size() &&
                       (text[i + 1] == '"' || text[i + 1] == '\\')) {
                word += text[++i];
            } else {
                word += c;
            }
            break;
        case Quote::None:
            if (c == ' ' || c == '\t' || c == '\n') {
                if (inWord) words.push_back(std::move(word));
                word.clear();
                inWord = false;
            } else if (c == '\'') {
                q = Quote::Single;
                inWord = true;
            } else if (c == '"') {
                q = Quote::Double;
                inWord = true;
            } else if (c == '\\') {
                // A trailing backslash would have nothing to keep, so it is an error rather than
                // being dropped.
                if (i + 1 >= text.size()) throw LaunchError("command line ends in a backslash");
                word += text[++i];
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
            break;
        }
    }
    if (q != Quote::None) throw LaunchError("command line has an unfinished quotation");
    if (inWord) words.push_back(std::move(word));
    return words;
}

fs::path FindOnPath(const std::string& name, const char* searchPath) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos)
        return executable_file(name) ? fs::path(name) : fs::path();
    const char* env = searchPath ? searchPath : std::getenv("PATH");
    // When PATH is unset, a fixed default list of folders is searched.
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        const std::string dir =
            path.substr(start, colon == std::string::npos ? colon : colon - start);
        const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
        if (executable_file(candidate)) return candidate;
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

std::string ExitStatus::describe() const {
    return (signalled ? "signal " : "exit status ") + std::to_string(code);
}

Process::~Process() {
    if (started() && !status_) End();
}

Process::Process(Process&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), status_(std::exchange(o.status_, std::nullopt)) {}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // The program this object held is ended before another one is taken over, so it is not
        // left running.
        if (started() && !status_) End();
        pid_ = std::exchange(o.pid_, -1);
        status_ = std::exchange(o.status_, std::nullopt);
    }
    return *this;
}

Process Process::Start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) throw LaunchError("no program to start");
    const fs::path program = FindOnPath(argv[0]);
    if (program.empty()) throw LaunchError("program \xD2" + argv[0] + "\xD3 not found");

    std::vector<char*> args;
    // The pointers point into argv's strings, which outlive the posix_spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup s;
    // Its own process group, default handling of the signals we may ignore or block, nothing blocked.
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setflags(&s.attr, flags);
    // Process group 0 gives the child a group whose id is its own pid, which signal_group relies
    // on.
    posix_spawnattr_setpgroup(&s.attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.attr, &none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Our sockets and files are close-on-exec already; this also closes what libraries left open.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);

    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, args.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (err != 0) throw LaunchError(program.string() + ": " + std::strerror(err));
    Process p;
    p.pid_ = pid;
    return p;
}

bool Process::reap(bool wait) {
    if (!started()) return true;
    if (status_) return true;
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, wait ? 0 : WNOHANG);
        if (r == pid_) {
            ExitStatus e;
            e.signalled = WIFSIGNALED(st);
            // The code is the signal number when a signal ended the program, and the exit code
            // otherwise.
            e.code = e.signalled ? WTERMSIG(st) : WEXITSTATUS(st);
            status_ = e;
            return true;
        }
        // An interrupted wait is retried, so a signal does not count as "still running".
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {  // not our child any more (collected elsewhere): count it as gone
            status_ = ExitStatus{true, 0};
            return true;
        }
        // With WNOHANG, waitpid returns 0 while the child still runs.
        return false;
    }
}

void Process::signal_group(int sig) {
    // A program that made a group of its own is still reached by its pid.
    if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
}

bool Process::running() { return started() && !reap(false); }

bool Process::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        // The pause doubles from 1 ms while it is under 20 ms (1, 2, 4, 8, 16, 32), then stays at
        // 32 ms, so the deadline can be passed by up to one pause. With a zero timeout, the status
        // is checked exactly once.
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    return true;
}

bool Process::End(std::chrono::milliseconds polite, std::chrono::milliseconds forced) {
    // Ends at once when nothing was started or the end has already been collected.
    if (!started() || reap(false)) return true;
    // The group exists while its leader is not collected, so the signal cannot reach a stranger.
    signal_group(SIGTERM);
    if (WaitForExit(polite)) return true;
    signal_group(SIGKILL);
    return WaitForExit(forced);
}

}  // namespace tolvane::launch
