/*
 * These tests check loopback line connections end to end over real sockets. StreamPair joins a
 * blocking raw peer to a descriptor accepted from a LoopbackListener, and a LineConnection built
 * on that descriptor, or on a port it connects to, splits what arrives into lines and pushes them
 * into a LineInbox. The tests follow each way a connection can end: the peer's release, a reset, a
 * send that can't finish, a failed connect, or a stop requested here. They check what reaches the
 * peer, the End reason, and that descriptors and threads are given back. ProcessResources counts
 * descriptors and threads before and after.
 */
#include "platform/net/line_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <fstream>

#include "platform/net/line_splitter.h"
#include "platform/net/socket.h"
#include "tests/platform/net/process_resources.h"

namespace tolvane::net {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResources;
using testing::WaitForCounts;
using testing::WaitForDescriptors;

// Clears O_NONBLOCK so that the raw peer's send and recv block like a plain client's.
void MakeBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// A stream between a raw peer (blocking) and a descriptor accepted from a loopback listener.
struct StreamPair {
    UniqueFd peer;
    UniqueFd ours;
    StreamPair() {
        // Port 0 lets the system choose a free port.
        LoopbackListener listener(0, 4);
        int err = 0;
        EXPECT_EQ(ConnectLoopback(listener.port(), Clock::now() + 2s, nullptr, peer, err),
                  ConnectResult::Connected);
        pollfd p{listener.fd(), POLLIN, 0};
        // Waits until the connection is queued, so that Accept has something to return.
        EXPECT_EQ(::poll(&p, 1, 2000), 1);
        ours = listener.Accept();
        MakeBlocking(peer.get());
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // What the peer reads until the stream closes (bounded by a receive time-out).
    std::string ReadToEnd() {
        // A 3-second receive time-out, so that ReadToEnd returns even if the stream is never
        // closed.
        timeval tv{3, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string got;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(peer.get(), buf, sizeof buf, 0);
            // The loop stops on end of stream, on an error, or when the time-out expires.
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// Builds connection options. The defaults are source 0, no farewell, a 500 ms linger and a retry
// every 50 ms while connecting.
ConnectionOptions Options(uint32_t source = 0, std::string farewell = "",
                          std::chrono::milliseconds linger = 500ms,
                          std::chrono::milliseconds retryEvery = 50ms) {
    ConnectionOptions o;
    o.source = source;
    o.farewell = std::move(farewell);
    o.linger = linger;
    o.retryEvery = retryEvery;
    return o;
}

// Pops up to n lines within 5 seconds. If fewer arrive, it returns those, so the comparison shows
// what did come.
std::vector<std::string> TakeLines(LineInbox& inbox, std::size_t n) {
    std::vector<std::string> lines;
    const auto end = Clock::now() + 5s;
    while (lines.size() < n && Clock::now() < end) {
        if (auto item = inbox.Pop())
            lines.push_back(item->text);
        else
            inbox.WaitUntil(Clock::now() + 10ms);
    }
    return lines;
}

TEST(LoopbackListener, BindsTheLoopbackAddressOnly) {
    LoopbackListener l(0, 1);
    EXPECT_GT(l.port(), 0);
    EXPECT_EQ(LocalAddress(l.fd()), "127.0.0.1:" + std::to_string(l.port()));
    // Binding a second listener to the same port throws.
    EXPECT_THROW(LoopbackListener(l.port(), 1), NetError);
    // With no connection queued, Accept returns an empty descriptor.
    EXPECT_FALSE(l.Accept());  // nobody waiting
}

TEST(LineConnection, LinesUpToTheLongestArriveWhole) {
    StreamPair s;
    LineInbox inbox;
    LineConnection c(std::move(s.ours), inbox, Options(7));
    // kMaxLineBytes - 1 characters plus the line feed make exactly the longest line.
    const std::string longest = std::string(kMaxLineBytes - 1, 'a') + "\n";
    // A full-length run with no line feed is delivered as a line of its own, and "tail\n" then
    // begins the next.
    const std::string unended(kMaxLineBytes, 'b');
    s.Send(longest + "x\n" + unended + "tail\n" + "\n");
    const auto lines = TakeLines(inbox, 5);
    EXPECT_EQ(lines, (std::vector<std::string>{longest, "x\n", unended, "tail\n", "\n"}));
    EXPECT_EQ(c.source(), 7u);
    s.peer.reset();
}

TEST(LineConnection, FarewellOnlyWhenThisSideEndsFirst) {
    {
        StreamPair s;
        LineInbox inbox;
        LineConnection c(std::move(s.ours), inbox, Options(0, "Goodbye"));
        s.Send("last\n");
        ASSERT_EQ(TakeLines(inbox, 1).size(), 1u);
        // Stopping first from this side sends the farewell, then ends the stream.
        c.RequestStop();
        EXPECT_EQ(s.ReadToEnd(), "Goodbye");  // then the orderly release
        s.peer.reset();
        const auto start = Clock::now();
        c.Close();
        // The linger is 500 ms, so finishing under 400 ms shows that the wait ended on the peer's
        // release.
        EXPECT_LT(Clock::now() - start, 400ms);  // the peer's release ended the wait for it
        EXPECT_EQ(c.end(), LineConnection::End::Stopped);
    }
    {
        StreamPair s;
        LineInbox inbox;
        LineConnection c(std::move(s.ours), inbox, Options(0, "Goodbye"));
        // The trailing text has no line feed, and the peer then releases its writing side.
        s.Send("last\nunended");
        ::shutdown(s.peer.get(), SHUT_WR);
        ASSERT_TRUE(c.WaitForEnd(Clock::now() + 2s));
        EXPECT_EQ(c.end(), LineConnection::End::PeerReleased);
        EXPECT_EQ(TakeLines(inbox, 1), std::vector<std::string>{"last\n"});
        EXPECT_TRUE(inbox.empty());  // the unended line is dropped
        c.Close();
        // The peer ended first, so no farewell is sent.
        EXPECT_EQ(s.ReadToEnd(), "");
    }
}

// A stream the peer released is closed on our side as soon as the reader sees the end, not when
// the connection object goes (it would stay half-open, in CLOSE-WAIT, until then).
TEST(LineConnection, ThePeersReleaseClosesOurEndAtOnce) {
    {
        StreamPair s;  // an accepted stream
        LineInbox inbox;
        LineConnection c(std::move(s.ours), inbox, Options());
        // Counted while both ends are open, so the count should drop by exactly two.
        const int held = ProcessResources::Now().descriptors;
        s.peer.reset();
        ASSERT_TRUE(c.WaitForEnd(Clock::now() + 2s));
        EXPECT_EQ(WaitForDescriptors(held - 2), held - 2);  // the peer's end and ours
    }
    {
        LoopbackListener listener(0, 1);  // a stream we connect
        LineInbox inbox;
        // This constructor connects to the port itself and allows 2 seconds for it.
        LineConnection c(listener.port(), 2s, inbox, Options());
        ASSERT_TRUE(c.WaitWhileConnecting(Clock::now() + 2s));
        pollfd p{listener.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        UniqueFd peer = listener.Accept();
        const int held = ProcessResources::Now().descriptors;
        peer.reset();
        ASSERT_TRUE(c.WaitForEnd(Clock::now() + 2s));
        EXPECT_EQ(WaitForDescriptors(held - 2), held - 2);
        // Once the stream has ended, a send fails at once.
        EXPECT_EQ(c.Send("x\n", 100ms), SendResult::Failed);
    }
}

TEST(LineConnection, ResetByThePeerEndsTheReader) {
    StreamPair s;
    LineInbox inbox;
    LineConnection c(std::move(s.ours), inbox, Options());
    // An abortive close makes the peer's close send a reset instead of an orderly release, and
    // this ends as PeerLost rather than PeerReleased.
    SetAbortiveClose(s.peer.get());
    s.peer.reset();
    ASSERT_TRUE(c.WaitForEnd(Clock::now() + 2s));
    EXPECT_EQ(c.end(), LineConnection::End::PeerLost);
    EXPECT_EQ(c.Send("x\n", 100ms), SendResult::Failed);
}

TEST(LineConnection, WritingToAClosedPeerNeverRaisesSigpipe) {
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &old);  // the default would end the test program
    StreamPair s;
    const int fd = s.ours.get();
    s.peer.reset();
    const std::string block(65536, 'z');
    SendResult r = SendResult::Sent;
    // The first sends can succeed while the kernel still takes the bytes, so the test keeps
    // sending, up to 100 blocks, until one fails.
    for (int i = 0; i < 100 && r == SendResult::Sent; ++i)
        r = SendAll(fd, block, Clock::now() + 1s);
    EXPECT_EQ(r, SendResult::Failed);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(LineConnection, SendThatCannotFinishEndsTheConnection) {
    StreamPair s;  // the peer never reads
    LineInbox inbox;
    // A 50 ms linger keeps the end of the connection short.
    LineConnection c(std::move(s.ours), inbox, Options(0, "", 50ms));
    // The peer never reads, so 1 MiB blocks soon fill both socket buffers.
    const std::string block(1 << 20, 'q');
    SendResult r = SendResult::Sent;
    const auto start = Clock::now();
    for (int i = 0; i < 64 && r == SendResult::Sent; ++i) r = c.Send(block, 100ms);
    EXPECT_EQ(r, SendResult::TimedOut);
    EXPECT_LT(Clock::now() - start, 10s);
    ASSERT_TRUE(c.WaitForEnd(Clock::now() + 3s));
    // A send that timed out ends the connection as SendFailed, and later sends fail.
    EXPECT_EQ(c.end(), LineConnection::End::SendFailed);
    EXPECT_EQ(c.Send("more\n", 100ms), SendResult::Failed);
}

// A port picked for another program lies where no socket bound to port 0 and no outgoing
// connection can take it before that program listens, and that program can listen on it.
TEST(LoopbackPort, APickedPortIsFreeAndOutsideTheRangeTheSystemHandsOut) {
    unsigned low = 0, high = 0;
    // Reads the range of ports the system hands out for port 0 and outgoing connections.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    ASSERT_GT(high, low);
    // There must be at least 1024 ports between 1024 and low, or above high. For a range of 32768
    // to 60999 that is 31744 + 4536.
    ASSERT_GE(low - 1024 + (65535 - high), 1024u) << "no room outside the system's range here";
    for (int i = 0; i < 20; ++i) {
        const uint16_t port = PickFreeLoopbackPort();
        SCOPED_TRACE(port);
        EXPECT_GE(port, 1024);
        EXPECT_TRUE(port < low || port > high);
        LoopbackListener l(port, 1);
        EXPECT_EQ(l.port(), port);
    }
}

TEST(LineConnection, ConnectsOnceTheListenerAppears) {
    const uint16_t port = PickFreeLoopbackPort();
    LineInbox inbox;
    // 3 seconds to connect, retrying every 10 ms while nothing listens.
    LineConnection c(port, 3s, inbox, Options(0, "", 500ms, 10ms));
    std::this_thread::sleep_for(100ms);
    // With no listener yet, the connection is still retrying.
    EXPECT_EQ(c.state(), LineConnection::State::Connecting);
    LoopbackListener l(port, 1);
    ASSERT_TRUE(c.WaitWhileConnecting(Clock::now() + 3s));
    pollfd p{l.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    UniqueFd peer = l.Accept();
    ASSERT_EQ(::send(peer.get(), "hi\n", 3, MSG_NOSIGNAL), 3);
    EXPECT_EQ(TakeLines(inbox, 1), std::vector<std::string>{"hi\n"});
    EXPECT_EQ(c.Send("back\n", 1s), SendResult::Sent);
}

TEST(LineConnection, ConnectingGivesUpInBoundedTime) {
    const uint16_t port = PickFreeLoopbackPort();
    LineInbox inbox;
    const auto start = Clock::now();
    // Only 200 ms to connect, retrying every 20 ms, so the attempt fails quickly with
    // ConnectFailed.
    LineConnection c(port, 200ms, inbox, Options(0, "", 500ms, 20ms));
    EXPECT_FALSE(c.WaitWhileConnecting(Clock::now() + 3s));
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(c.end(), LineConnection::End::ConnectFailed);
    EXPECT_EQ(c.failure(), "nothing listens on port " + std::to_string(port));

    // A 30-second connect budget, yet Close ends it within a second, as Stopped.
    LineConnection stopped(port, 30s, inbox, Options());
    const auto closing = Clock::now();
    stopped.Close();
    EXPECT_LT(Clock::now() - closing, 1s);
    EXPECT_EQ(stopped.end(), LineConnection::End::Stopped);
}

TEST(LineConnection, CloseIsBoundedWhileTheInboxIsFull) {
    StreamPair s;
    // A 4096 limit, so the flood fills the inbox and the reader blocks in Push. Close must still
    // return promptly.
    LineInbox inbox(4096);
    LineConnection c(std::move(s.ours), inbox, Options(0, "", 50ms));
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += "line " + std::to_string(i) + "\n";
    s.Send(flood);
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    c.Close();
    EXPECT_LT(Clock::now() - start, 2s);
    // Some of the 2000 lines never got in before the close.
    EXPECT_LT(inbox.size(), 2000u);
}

TEST(LineConnectionStress, TenThousandLinesInOrder) {
    StreamPair s;
    LineInbox inbox;
    LineConnection c(std::move(s.ours), inbox, Options());
    constexpr int kLines = 10000;
    std::thread writer([&] {
        std::string batch;
        for (int i = 0; i < kLines; ++i) {
            batch += "line " + std::to_string(i) + "\n";
            // Batches of just over 3000 bytes cut lines across many sends.
            if (batch.size() > 3000) {  // many segment boundaries, lines cut across them
                s.Send(batch);
                batch.clear();
            }
        }
        s.Send(batch);
    });
    const auto lines = TakeLines(inbox, kLines);
    writer.join();
    s.peer.reset();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    // Every line arrives, in order, and whole.
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i) + "\n");
}

TEST(LineConnectionStress, HundredConnectionsLeaveNothingBehind) {
    LineInbox inbox;
    const ProcessResources before = ProcessResources::Now();
    for (int i = 0; i < 100; ++i) {
        StreamPair s;
        // Each connection has its own source number and the farewell "bye".
        LineConnection c(std::move(s.ours), inbox, Options(static_cast<uint32_t>(i), "bye"));
        const std::string line = std::to_string(i) + "\n";
        s.Send(line);
        ASSERT_EQ(TakeLines(inbox, 1), std::vector<std::string>{line}) << i;
        // Every third connection is ended by the peer, and the rest by this side.
        if (i % 3 == 0) {  // the peer leaves first
            s.peer.reset();
            ASSERT_TRUE(c.WaitForEnd(Clock::now() + 2s));
        } else {  // this side ends it, and the peer answers the release
            c.RequestStop();
            ASSERT_EQ(s.ReadToEnd(), "bye") << i;
            s.peer.reset();
        }
        c.Close();
    }
    // After 100 connections, the counts of descriptors and threads match those from before.
    EXPECT_EQ(WaitForCounts(before), before);
}

}  // namespace
}  // namespace tolvane::net
