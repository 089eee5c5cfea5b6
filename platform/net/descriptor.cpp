/*
 * Owns file descriptors and builds a wakeup signal on an eventfd. Signal adds to its counter,
 * which makes it readable; WaitFor polls for that; Clear reads the counter, which resets it.
 * Because the eventfd is non-blocking, Clear on a counter that is already zero returns at once.
 */
#include "platform/net/descriptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/net/socket.h"

namespace tolvane::net {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw NetError("eventfd", errno);
}

void Wakeup::Signal() {
    const uint64_t one = 1;
    // The counter cannot overflow in practice; EAGAIN would mean it is already signalled.
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

bool Wakeup::WaitFor(int milliseconds) const {
    pollfd p{fd_.get(), POLLIN, 0};
    for (;;) {
        // Following poll, a negative timeout waits without limit; after an interruption the wait
        // starts again with the full timeout.
        const int n = ::poll(&p, 1, milliseconds);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

void Wakeup::Clear() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd_.get(), &value, sizeof value);
}

}  // namespace tolvane::net
