// The application's server for the flowchart editor: a listener on 127.0.0.1 with its listening
// thread, and a responder (a reader thread) for each accepted connection, which reads the editor's
// lines into the link's inbox. Beyond the maximum number of connections a connection is refused
// (reset at once) and counted. A responder whose side ends first sends the goodbye text and
// releases the stream in order; one whose peer released first just closes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/descriptor.h"
#include "platform/net/inbox.h"
#include "platform/net/line_connection.h"
#include "platform/net/socket.h"

namespace tolvane::flowchart {

// Sent by a responder that ends a working connection: 30 bytes, no line end.
constexpr std::string_view kGoodbyeText = "Server closing down... Goodbye";

class CSimpleTCPServer {
public:
    // Responders number their lines from `firstSource` on.
    CSimpleTCPServer(net::LineInbox& inbox, uint32_t firstSource);
    ~CSimpleTCPServer();  // Stop
    CSimpleTCPServer(const CSimpleTCPServer&) = delete;
    CSimpleTCPServer& operator=(const CSimpleTCPServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port) with a queue as long as `maximum`, and starts the
    // listening thread. Both counts start at 0. Throws net::NetError when the port cannot be bound.
    void WaitForConnections(uint16_t maximum, uint16_t port);
    uint16_t port() const { return listener_ ? listener_->port() : 0; }
    bool listening() const { return thread_.joinable() && !stop_.load(); }

    // Open connections, and connections refused because the maximum was reached.
    int connectionCount() const;
    int rejectionCount() const;
    // Attempts to take a waiting connection that failed (each is retried after a pause; a run of
    // failures is reported once).
    int failedAcceptCount() const { return failedAccepts_.load(); }
    // True when nothing listens and no connection is open.
    bool IsIdle() const;

    // Stops listening, ends every responder (goodbye text where the editor is still there) and
    // joins every thread. Bounded; safe to call more than once.
    void Stop();

private:
    void listen_loop();
    void accept_waiting();
    void reap_ended(bool all);

    net::LineInbox& inbox_;
    uint32_t nextSource_;
    uint16_t maximum_ = 1;
    std::unique_ptr<net::LoopbackListener> listener_;
    net::Wakeup wake_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool acceptFailing_ = false;  // the last accept failed (the listening thread's own)
    std::atomic<int> failedAccepts_{0};

    struct Responder {
        std::unique_ptr<net::LineConnection> connection;
        bool ended = false;  // its reader has ended and lowered the count
    };
    mutable std::mutex mutex_;  // guards the responders and the counts
    std::vector<std::shared_ptr<Responder>> responders_;
    int connections_ = 0;
    int rejections_ = 0;
};

}  // namespace tolvane::flowchart
