// Loopback TCP sockets: a listener bound to 127.0.0.1 only, connecting to a loopback port, and
// sending with a bounded wait. Every descriptor is close-on-exec and non-blocking; sends never
// raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/net/descriptor.h"
#include "platform/net/inbox.h"

namespace tolvane::net {

// A failed socket call: the call's name and the system's error text.
class NetError : public std::runtime_error {
public:
    NetError(const std::string& call, int err);
    int error() const { return err_; }

private:
    int err_;
};

// A listening socket on 127.0.0.1. Port 0 takes any free port.
class LoopbackListener {
public:
    // Binds (with address reuse, so a restart finds the port free) and listens with the given
    // queue length. Throws NetError.
    LoopbackListener(uint16_t port, int backlog);

    uint16_t port() const { return port_; }
    int fd() const { return fd_.get(); }

    enum class Event : uint8_t { Connection, Woken, Both };
    // Waits, without a time limit, until a connection is waiting or the wake-up is signalled.
    // Throws NetError when the wait itself fails.
    Event Wait(const Wakeup& wake) const;
    // Takes one waiting connection; an empty descriptor when none is waiting. Throws NetError for
    // failures other than "none waiting" and connections that went away before being taken.
    UniqueFd Accept();

private:
    UniqueFd fd_;
    uint16_t port_ = 0;
};

enum class ConnectResult : uint8_t {
    Connected,
    Refused,    // nobody listens (yet)
    TimedOut,   // the deadline passed
    Cancelled,  // the wake-up was signalled
    Failed,     // another failure (error() of the attempt)
};

// One attempt to connect to 127.0.0.1:port, waiting until the deadline or the wake-up. On
// Connected, `out` holds the stream; `err` receives the system error of a failure.
ConnectResult ConnectLoopback(uint16_t port, Clock::time_point deadline, const Wakeup* cancel,
                              UniqueFd& out, int& err);

enum class SendResult : uint8_t { Sent, TimedOut, Failed };

// Writes all bytes, waiting for room until the deadline. A peer that closed gives Failed (never
// SIGPIPE). After TimedOut or Failed an unknown part of the bytes may have been written.
SendResult SendAll(int fd, std::string_view bytes, Clock::time_point deadline);

// Makes the next close reset the connection instead of closing it in order (a refusal).
void SetAbortiveClose(int fd);

// A loopback port for another program to listen on: nothing uses it at the moment of asking (it
// is bound and released at once). It lies outside the range from which the system hands out ports
// to sockets bound to port 0 and to outgoing connections, so that no such socket can take it before
// the other program listens; when that range leaves no room, any free port. Throws NetError.
uint16_t PickFreeLoopbackPort();

// The local and remote address of a connected or bound socket, as "a.b.c.d:port".
std::string LocalAddress(int fd);
std::string PeerAddress(int fd);

}  // namespace tolvane::net
