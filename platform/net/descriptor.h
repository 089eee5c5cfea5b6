// Owned file descriptors and the wake-up signal that lets one thread interrupt another's poll.
#pragma once

#include <utility>

namespace tolvane::net {

// Owns one descriptor and closes it when it goes; -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (close errors are of no use here and are ignored).
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A level-triggered signal on an eventfd: Signal from any thread makes the descriptor readable
// until Clear. Threads that wait in poll add fd() to their set.
class Wakeup {
public:
    Wakeup();  // throws NetError when no eventfd can be made
    void Signal();
    void Clear();
    // Waits up to the timeout for a signal; true when signalled (the signal stays set).
    bool WaitFor(int milliseconds) const;
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

}  // namespace tolvane::net
