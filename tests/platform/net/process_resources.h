// What a process holds that a clean shutdown must give back: open descriptors and threads, counted
// from /proc/self. Threads can take a moment to leave the task list after they are joined, so
// tests compare with WaitForCounts. And a process that has run out of descriptors.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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

// Waits as WaitForCounts does for the number of open descriptors alone (another thread of the
// process may hold one for a moment); answers the last number seen.
inline int WaitForDescriptors(int expected,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int now = ProcessResources::Now().descriptors;
    while (now != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ProcessResources::Now().descriptors;
    }
    return now;
}

// While it lives, the process can open no further descriptor (the limit is the lowest free one);
// in_force() tells that it was set so.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0) return;
        ::close(lowestFree);
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        const int more = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        inForce_ = more < 0 && errno == EMFILE;
        if (more >= 0) ::close(more);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
    bool in_force() const { return inForce_; }

private:
    rlimit saved_{};
    bool inForce_ = false;
};

}  // namespace tolvane::testing
