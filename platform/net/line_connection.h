// One TCP stream on the loopback host with its reader thread. The reader only reads: it cuts what
// arrives into lines (LineSplitter) and appends each complete line to an inbox, which the main
// thread drains. Sends run on the caller's thread. Closing is bounded: the reader is woken, says
// its farewell when this side ends the conversation, releases the stream in order, waits a short
// while for the peer's release, closes the descriptor and ends; Close joins it. A reader that sees
// the stream end by itself closes the descriptor at once too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net/descriptor.h"
#include "platform/net/inbox.h"
#include "platform/net/socket.h"

namespace tolvane::net {

// The reader thread could not be started; what() is the system's reason.
class ThreadStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ConnectionOptions {
    uint32_t source = 0;   // stamped on every line this connection delivers
    std::string farewell;  // sent before the orderly release when this side closes first
    std::chrono::milliseconds linger{500};     // how long the closing waits for the peer's release
    std::chrono::milliseconds retryEvery{50};  // pause between refused connection attempts
    // Called on the reader thread when it has delivered its last line, before it returns.
    std::function<void()> onEnd;
};

class LineConnection {
public:
    enum class State : uint8_t { Connecting, Open, Ended };
    enum class End : uint8_t {
        None,           // still running
        PeerReleased,   // the peer closed the stream in order (it sent everything it meant to)
        PeerLost,       // the stream failed or was reset
        Stopped,        // this side asked the reader to end
        ConnectFailed,  // never connected (see failure())
        SendFailed,  // a send did not complete, so the stream was ended (the peer would see a cut line)
    };

    // Reads from a stream that is already connected (an accepted connection). Both constructors
    // throw ThreadStartError when the reader cannot be started.
    LineConnection(UniqueFd stream, LineInbox& inbox, ConnectionOptions options);
    // Connects to 127.0.0.1:port on the reader thread, trying again while the port refuses until
    // `connectTimeout` has passed, then reads.
    LineConnection(uint16_t port, std::chrono::milliseconds connectTimeout, LineInbox& inbox,
                   ConnectionOptions options);
    ~LineConnection();
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    State state() const { return state_.load(); }
    End end() const { return end_.load(); }
    // True while the stream is open and nothing has asked it to end (a stop request, a send that
    // failed): what Send needs to write.
    bool sendable() const { return state_.load() == State::Open && !stop_.load(); }
    // Why the connection could not be made ("" otherwise).
    std::string failure() const;
    // Waits until the connection is no longer connecting or the deadline has passed; true when it
    // is open.
    bool WaitWhileConnecting(Clock::time_point deadline);
    // Waits until the reader has ended or the deadline has passed; true when it has ended.
    bool WaitForEnd(Clock::time_point deadline);

    // Writes the bytes, waiting for room until the timeout. Not open: Failed, nothing written. A
    // send that times out or fails part-way ends the connection.
    SendResult Send(std::string_view bytes, std::chrono::milliseconds timeout);

    // Asks the reader to end; returns at once.
    void RequestStop();
    // Asks the reader to end, joins it and closes the stream. Safe to call more than once.
    void Close();

    uint32_t source() const { return options_.source; }

private:
    void run(uint16_t port, std::chrono::milliseconds connectTimeout);
    bool connect(uint16_t port, std::chrono::milliseconds connectTimeout);
    void read_lines();
    void close_stream(bool peerReleased);
    void set_state(State s);

    LineInbox& inbox_;
    ConnectionOptions options_;
    Wakeup wake_;
    std::atomic<bool> stop_{false};
    std::atomic<State> state_{State::Connecting};
    std::atomic<End> end_{End::None};
    mutable std::mutex mutex_;  // guards the state changes that waiters watch, and failure_
    std::mutex sendMutex_;      // one writer at a time: the caller's sends or the reader's farewell
    std::condition_variable changed_;
    UniqueFd fd_;
    std::string failure_;
    std::thread reader_;
};

}  // namespace tolvane::net
