// What a process holds that a clean shutdown must give back: open descriptors and threads, counted
// from /proc/self. Threads can take a moment to leave the task list after they are joined, so
// tests compare with WaitForCounts.
#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

namespace tolvane::testing {

inline int CountEntries(const char* dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

struct ProcessResources {
    int descriptors = 0;
    int threads = 0;
    static ProcessResources Now() {
        return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};
    }
    bool operator==(const ProcessResources& o) const {
        return descriptors == o.descriptors && threads == o.threads;
    }
};

// How a test failure shows the counts.
inline void PrintTo(const ProcessResources& r, std::ostream* os) {
    *os << r.descriptors << " descriptors, " << r.threads << " threads";
}

// Waits up to the timeout for the counts to equal `expected`; answers the last counts seen. The
// limit is generous: on a loaded machine a joined thread can take seconds to leave the task list.
inline ProcessResources WaitForCounts(
    const ProcessResources& expected,
    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    ProcessResources now = ProcessResources::Now();
    while (!(now == expected) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ProcessResources::Now();
    }
    return now;
}

}  // namespace tolvane::testing
