// Starting, watching and ending an outside program. A program is started from a word list (never
// through a shell), with standard input from /dev/null, its output shared with ours, no other
// descriptor of ours, default signal handling, and a process group of its own so that ending it
// also ends what it started. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::launch {

class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits a command line into words as a shell splits plain words, expanding nothing: blanks and
// tabs separate words; inside single quotes every character stands for itself; inside double
// quotes a backslash keeps a following " or \ and stands for itself otherwise; outside quotes a
// backslash keeps the next character. Throws LaunchError for an unfinished quote or escape.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The file a program name stands for: a name with a slash as it stands (when it is an executable
// file), otherwise the first executable regular file of that name in the folders of `searchPath`
// (the PATH variable's value when null; an empty entry is the current folder). Empty when none.
std::filesystem::path FindOnPath(const std::string& name, const char* searchPath = nullptr);

// How a program ended.
struct ExitStatus {
    bool signalled = false;  // ended by a signal rather than by exiting
    int code = 0;            // the exit code, or the signal number
    bool success() const { return !signalled && code == 0; }
    std::string describe() const;  // "exit status 3", "signal 9"
};

class Process {
public:
    Process() = default;  // nothing running
    ~Process();           // ends the program when it still runs (End with the default waits)
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (found with FindOnPath) with the rest as its arguments. Throws LaunchError with
    // the reason ("program “x” not found", the system's error).
    static Process Start(const std::vector<std::string>& argv);

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether it still runs; notices (and collects) its end without waiting.
    bool running();
    // Set once the end has been noticed.
    const std::optional<ExitStatus>& exitStatus() const { return status_; }
    // Waits until it has ended or the timeout has passed; true when it has ended.
    bool WaitForExit(std::chrono::milliseconds timeout);
    // Ends it: a termination request to its process group, up to `polite` for it to end, then a kill
    // and up to `forced` more. True when its end was collected.
    bool End(std::chrono::milliseconds polite = std::chrono::milliseconds(2000),
             std::chrono::milliseconds forced = std::chrono::milliseconds(2000));

private:
    bool reap(bool wait);
    void signal_group(int sig);
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

}  // namespace tolvane::launch
