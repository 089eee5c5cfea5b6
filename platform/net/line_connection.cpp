/*
 * Runs one loopback stream on its own reader thread: run connects when needed, read_lines splits
 * what arrives into the inbox, and close_stream says farewell and releases the stream. The
 * caller's thread sends and requests stops. stop_, state_ and end_ are atomics shared by both
 * threads. mutex_ with changed_ publishes state changes to waiters, and sendMutex_ keeps the
 * descriptor from being closed or replaced while a send or the farewell writes to it.
 */
#include "platform/net/line_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/net/line_splitter.h"

namespace tolvane::net {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr auto kFarewellTimeout = std::chrono::milliseconds(1000);

template <class F>
std::thread start_reader(F&& f) {
    try {
        return std::thread(std::forward<F>(f));
    } catch (const std::system_error& e) {
        throw ThreadStartError(e.what());
    }
}
}  // namespace

LineConnection::LineConnection(UniqueFd stream, LineInbox& inbox, ConnectionOptions options)
    : inbox_(inbox), options_(std::move(options)), fd_(std::move(stream)) {
    // Set before the thread starts, so run skips connect and reads at once; the port constructor
    // leaves Connecting.
    state_ = State::Open;
    reader_ = start_reader([this] { run(0, {}); });
}

LineConnection::LineConnection(uint16_t port, std::chrono::milliseconds connectTimeout,
                               LineInbox& inbox, ConnectionOptions options)
    : inbox_(inbox), options_(std::move(options)) {
    reader_ = start_reader([this, port, connectTimeout] { run(port, connectTimeout); });
}

LineConnection::~LineConnection() { Close(); }

std::string LineConnection::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void LineConnection::set_state(State s) {
    {
        std::lock_guard lock(mutex_);
        state_ = s;
    }
    changed_.notify_all();
}

bool LineConnection::WaitWhileConnecting(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // state_ is read under mutex_, which set_state and connect also hold when they change it, so a
    // change cannot slip between the check and the sleep.
    changed_.wait_until(lock, deadline, [&] { return state_.load() != State::Connecting; });
    return state_.load() == State::Open;
}

bool LineConnection::WaitForEnd(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return state_.load() == State::Ended; });
}

void LineConnection::run(uint16_t port, std::chrono::milliseconds connectTimeout) {
    try {
        // After a failed connect, a stop request is reported as Stopped rather than ConnectFailed.
        if (state_.load() == State::Connecting && !connect(port, connectTimeout)) {
            if (end_.load() == End::None) end_ = stop_.load() ? End::Stopped : End::ConnectFailed;
        } else {
            read_lines();
        }
    } catch (const std::exception&) {
        // Out of memory while holding lines: the stream cannot go on, but the thread ends in order.
        End expected = End::None;
        // The compare-exchange keeps a reason set earlier, such as a failed send.
        end_.compare_exchange_strong(expected, End::PeerLost);
    }
    {
        // The stream is finished: closed now, so that one the peer released does not stay half open
        // (CLOSE-WAIT) until the connection object goes. Sends find no stream from here on.
        std::lock_guard lock(sendMutex_);
        // Under sendMutex_, so a Send holding it finishes first, and a later one finds fd_ empty
        // instead of a closed or reused number.
        fd_.reset();
    }
    set_state(State::Ended);
    if (options_.onEnd) options_.onEnd();
    // Notify comes last, so a main thread woken in WaitUntil or TakeFirst already sees Ended.
    inbox_.Notify();
}

bool LineConnection::connect(uint16_t port, std::chrono::milliseconds connectTimeout) {
    // One deadline covers every attempt. Example: 120 ms with retryEvery 50, if attempts take no
    // time, tries at 0, 50 and 100, then 100 + 50 >= 120 ends with "nothing listens".
    const auto deadline = Clock::now() + connectTimeout;
    for (;;) {
        UniqueFd s;
        int err = 0;
        switch (ConnectLoopback(port, deadline, &wake_, s, err)) {
        case ConnectResult::Connected: {
            // Both locks are held because Send reads fd_ under sendMutex_ and waiters watch state_
            // under mutex_; changed_ is notified after both are released.
            std::scoped_lock lock(sendMutex_, mutex_);
            fd_ = std::move(s);
            state_ = State::Open;
        }
            changed_.notify_all();
            return true;
        case ConnectResult::Refused: break;
        case ConnectResult::TimedOut: {
            std::lock_guard lock(mutex_);
            failure_ = "no answer on port " + std::to_string(port);
        }
            return false;
        case ConnectResult::Cancelled: return false;
        case ConnectResult::Failed: {
            std::lock_guard lock(mutex_);
            failure_ = std::string("connect: ") + std::strerror(err);
        }
            return false;
        }
        // Refused: nobody listens yet. Pause (woken early by a stop request) and try again.
        if (Clock::now() + options_.retryEvery >= deadline) {
            std::lock_guard lock(mutex_);
            failure_ = "nothing listens on port " + std::to_string(port);
            return false;
        }
        pollfd p{wake_.fd(), POLLIN, 0};
        // A readable wake descriptor means a stop was requested: give up without a failure text.
        if (::poll(&p, 1, static_cast<int>(options_.retryEvery.count())) > 0) return false;
    }
}

void LineConnection::read_lines() {
    LineSplitter splitter;
    std::string chunk(kReadChunk, '\0');
    bool peerReleased = false;
    const int fd = fd_.get();  // fixed until this thread itself closes it at its end
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            end_ = End::PeerLost;
            break;
        }
        // The wake is checked before data, so a stop wins over pending input. The signal is never
        // cleared here, so once set, each later poll returns at once.
        if (p[1].revents != 0 || stop_.load()) {
            if (end_.load() == End::None) end_ = End::Stopped;
            break;
        }
        const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (got > 0) {
            bool delivered = true;
            splitter.Feed(
                std::string_view(chunk.data(), static_cast<std::size_t>(got)),
                [&](std::string&& line) {
                    // After one Push fails, the remaining lines of this chunk are dropped instead
                    // of waiting again.
                    if (delivered)
                        delivered = inbox_.Push(
                            InboxItem{InboxItem::Kind::Line, options_.source, std::move(line)},
                            stop_);
                });
            if (!delivered) {  // stopped while the inbox was full
                if (end_.load() == End::None) end_ = End::Stopped;
                break;
            }
            continue;
        }
        if (got == 0) {
            // The peer released the stream in order; a last line without its line feed is dropped.
            peerReleased = true;
            end_ = End::PeerReleased;
            break;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        end_ = End::PeerLost;
        break;
    }
    close_stream(peerReleased);
}

// The closing half of the reader: the farewell when this side ends a working stream, then the
// orderly release and a bounded wait for the peer's, so that the peer reads everything sent.
void LineConnection::close_stream(bool peerReleased) {
    const End why = end_.load();
    // There is nothing to release after the peer's release or a broken stream. SendFailed still
    // releases and lingers but sends no farewell after the cut line.
    if (peerReleased || why == End::PeerLost) return;
    std::lock_guard lock(sendMutex_);
    const int fd = fd_.get();
    if (why == End::Stopped && !options_.farewell.empty())
        SendAll(fd, options_.farewell, Clock::now() + kFarewellTimeout);
    ::shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + options_.linger;
    char sink[4096];
    for (;;) {
        // Rounded up, so 0.3 ms left polls for 1 ms instead of stopping early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got == 0) break;
        // Incoming data is discarded; only the peer's release or a hard error ends the wait before
        // the deadline.
        if (got < 0 && errno != EINTR && errno != EAGAIN) break;
    }
}

SendResult LineConnection::Send(std::string_view bytes, std::chrono::milliseconds timeout) {
    // The unlocked check is a quick refusal. It is repeated under sendMutex_ because the reader
    // may have stopped or closed fd_ in between.
    if (!sendable()) return SendResult::Failed;
    SendResult r;
    {
        std::lock_guard lock(sendMutex_);
        if (!sendable() || !fd_) return SendResult::Failed;
        r = SendAll(fd_.get(), bytes, Clock::now() + timeout);
    }
    if (r != SendResult::Sent) {
        End expected = End::None;
        // The reason is kept only if none was set, and the stop wakes the reader so that it ends
        // the stream.
        end_.compare_exchange_strong(expected, End::SendFailed);
        RequestStop();
    }
    return r;
}

void LineConnection::RequestStop() {
    // stop_ is stored before the signal, so a reader woken by it also sees the flag.
    stop_ = true;
    wake_.Signal();
}

void LineConnection::Close() {
    RequestStop();
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(sendMutex_);
    fd_.reset();
}

}  // namespace tolvane::net
