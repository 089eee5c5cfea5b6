/*
 * Loopback TCP over POSIX sockets: a listener polled together with a Wakeup descriptor and then
 * drained with Accept, a non-blocking connect finished by poll and SO_ERROR, and a send loop that
 * polls for room. Every timed poll takes its timeout from remaining_ms, so deadlines are absolute
 * time points that stay fixed across retries. Failures either throw NetError carrying errno or
 * come back as result enums, with ConnectLoopback also passing out the error number.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace tolvane::net {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Milliseconds left until the deadline, for poll: 0 when it has passed, at most a day.
int remaining_ms(Clock::time_point deadline) {
    // Rounding up keeps a deadline 0.4 ms away at 1 ms rather than 0, so poll does not report a
    // timeout early; the cap of one day keeps the value inside int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 86'400'000 ? 86'400'000 : static_cast<int>(left);
}

std::string address_text(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

NetError::NetError(const std::string& call, int err)
    : std::runtime_error(call + ": " + std::strerror(err)), err_(err) {}

LoopbackListener::LoopbackListener(uint16_t port, int backlog) {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_) throw NetError("socket", errno);
    const int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = loopback(port);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw NetError("bind to 127.0.0.1:" + std::to_string(port), errno);
    // A backlog below 1 becomes 1.
    if (::listen(fd_.get(), backlog < 1 ? 1 : backlog) != 0) throw NetError("listen", errno);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system chose the port, so the bound address is read back to learn it.
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        throw NetError("getsockname", errno);
    port_ = ntohs(bound.sin_port);
}

LoopbackListener::Event LoopbackListener::Wait(const Wakeup& wake) const {
    for (;;) {
        // Rebuilt on every pass because poll writes revents into the array.
        pollfd p[2] = {{fd_.get(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw NetError("poll", errno);
        }
        // Any revents, error or hang-up included, counts as ready; the caller finds out what
        // happened when it accepts or reads.
        const bool connection = p[0].revents != 0;
        const bool woken = p[1].revents != 0;
        if (connection && woken) return Event::Both;
        if (woken) return Event::Woken;
        if (connection) return Event::Connection;
    }
}

UniqueFd LoopbackListener::Accept() {
    for (;;) {
        // The accepted socket gets the same close-on-exec and non-blocking flags as the listener.
        UniqueFd s(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (s) return s;
        switch (errno) {
        case EINTR: continue;
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
        // No connection waiting, or one that was reset before it was taken: an empty descriptor
        // rather than an exception.
        case ECONNABORTED: return UniqueFd();
        default: throw NetError("accept", errno);
        }
    }
}

ConnectResult ConnectLoopback(uint16_t port, Clock::time_point deadline, const Wakeup* cancel,
                              UniqueFd& out, int& err) {
    // Cleared so every result other than Failed leaves err at 0.
    err = 0;
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) {
        err = errno;
        return ConnectResult::Failed;
    }
    const sockaddr_in a = loopback(port);
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (errno == ECONNREFUSED) return ConnectResult::Refused;
        // An interrupted connect goes on in the background, so it is waited for just like one in
        // progress.
        if (errno != EINPROGRESS && errno != EINTR) {
            err = errno;
            return ConnectResult::Failed;
        }
        for (;;) {
            // Without a wake-up the second entry has fd -1, which poll skips.
            pollfd p[2] = {{s.get(), POLLOUT, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
            const int n = ::poll(p, 2, remaining_ms(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                return ConnectResult::Failed;
            }
            // Checked before the timeout and the socket's readiness, so a wake-up signalled while
            // the connection completes gives Cancelled.
            if (p[1].revents != 0) return ConnectResult::Cancelled;
            if (n == 0) return ConnectResult::TimedOut;
            break;
        }
        // A writable socket only means the attempt ended; SO_ERROR tells whether it connected or
        // why it failed.
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr == ECONNREFUSED) return ConnectResult::Refused;
        if (soerr != 0) {
            err = soerr;
            return ConnectResult::Failed;
        }
    }
    const int on = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // out is written only on success.
    out = std::move(s);
    return ConnectResult::Connected;
}

SendResult SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; MSG_DONTWAIT
        // keeps the send from blocking even on a blocking descriptor.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ms = remaining_ms(deadline);
            // A passed deadline stops before poll is called with a zero wait.
            if (ms == 0) return SendResult::TimedOut;
            const int r = ::poll(&p, 1, ms);
            if (r < 0 && errno != EINTR) return SendResult::Failed;
            if (r == 0) return SendResult::TimedOut;
            // Error or hang-up flags end with Failed instead of another send attempt; an
            // interrupted poll falls through to continue and retries the send.
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return SendResult::Failed;
            continue;
        }
        // Also reached when send returns 0.
        return SendResult::Failed;
    }
    return SendResult::Sent;
}

void SetAbortiveClose(int fd) {
    // Lingering on with a zero timeout is what makes close send a reset.
    const linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

uint16_t PickFreeLoopbackPort() {
    // The system's range of ports for port 0 and outgoing connections; the ports above 1023 outside
    // it are the candidates.
    unsigned low = 32768, high = 60999;
    // Without the file the defaults stand.
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> low >> high;
    // Example with 32768 to 60999: below is 31744 ports (1024 to 32767), above is 4536 (61000 to
    // 65535). Allowing low up to 65536 and high down to low - 1 lets either side of the range be
    // empty.
    low = std::clamp(low, 1024u, 65536u);
    high = std::clamp(high, low - 1, 65535u);
    const unsigned below = low - 1024, above = 65535 - high;
    // With fewer than 1024 candidates outside the system range, the system picks from inside it.
    if (below + above >= 1024) {
        std::random_device seed;
        std::minstd_rand pick(seed());
        for (int tries = 0; tries < 64; ++tries) {
            const unsigned i = std::uniform_int_distribution<unsigned>(0, below + above - 1)(pick);
            // Indices below `below` map upwards from 1024, the rest from high + 1; with the
            // example range, index 31744 gives 61000.
            const auto port = static_cast<uint16_t>(i < below ? 1024 + i : high + 1 + (i - below));
            UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (!s) throw NetError("socket", errno);
            const sockaddr_in a = loopback(port);
            // A successful bind shows the port free; s closes on return and releases it.
            if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return port;
        }
    }
    return LoopbackListener(0, 1).port();
}

std::string LocalAddress(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // An empty string when the descriptor has no address.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    return address_text(a);
}

std::string PeerAddress(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    return address_text(a);
}

}  // namespace tolvane::net
