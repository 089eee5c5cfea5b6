#include "flowchart_link/tcp_server.h"

#include <exception>
#include <limits>

namespace tolvane::flowchart {

namespace {
// The pause after a failed accept (out of descriptors, say), so that the failure cannot spin.
constexpr int kAcceptRetryMs = 100;
// The report of a failure to wait for, take or refuse a connection; the reason follows.
constexpr const char* kListenFailed = "CTCPServerThread->mEndpoint->Listen";

std::string listen_failure(const std::exception& e) {
    return std::string(kListenFailed) + " (" + e.what() + ")";
}
}  // namespace

CSimpleTCPServer::CSimpleTCPServer(net::LineInbox& inbox, uint32_t firstSource)
    : inbox_(inbox), nextSource_(firstSource) {}

CSimpleTCPServer::~CSimpleTCPServer() { Stop(); }

void CSimpleTCPServer::WaitForConnections(uint16_t maximum, uint16_t port) {
    Stop();
    {
        std::lock_guard lock(mutex_);
        connections_ = 0;
        rejections_ = 0;
    }
    acceptFailing_ = false;
    failedAccepts_ = 0;
    maximum_ = maximum;
    listener_ = std::make_unique<net::LoopbackListener>(port, maximum);
    stop_ = false;
    wake_.Clear();
    thread_ = std::thread([this] { listen_loop(); });
}

int CSimpleTCPServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int CSimpleTCPServer::rejectionCount() const {
    std::lock_guard lock(mutex_);
    return rejections_;
}

bool CSimpleTCPServer::IsIdle() const { return !thread_.joinable() && connectionCount() == 0; }

void CSimpleTCPServer::listen_loop() {
    using Event = net::LoopbackListener::Event;
    for (;;) {
        Event e;
        try {
            e = listener_->Wait(wake_);
        } catch (const net::NetError& err) {
            inbox_.PushFailure(0, listen_failure(err));  // the wait itself failed: stop listening
            return;
        }
        if (e != Event::Connection) {
            wake_.Clear();
            reap_ended(false);
        }
        if (stop_.load()) return;
        if (e != Event::Woken) accept_waiting();
    }
}

// Takes every waiting connection: a responder for each while there is room, a refusal otherwise.
void CSimpleTCPServer::accept_waiting() {
    for (;;) {
        net::UniqueFd s;
        try {
            s = listener_->Accept();
        } catch (const net::NetError& e) {
            // A failure that lasts (out of descriptors) recurs on every retry: it is reported once,
            // until an accept works again.
            if (!acceptFailing_) inbox_.PushFailure(0, listen_failure(e));
            acceptFailing_ = true;
            ++failedAccepts_;
            wake_.WaitFor(kAcceptRetryMs);
            return;
        }
        if (!s) return;
        acceptFailing_ = false;
        std::lock_guard lock(mutex_);
        if (connections_ >= maximum_) {
            if (rejections_ < std::numeric_limits<int>::max())
                ++rejections_;  // a flood saturates it
            net::SetAbortiveClose(s.get());
            continue;  // s closes here, resetting the connection
        }
        ++connections_;
        try {
            // Room first: once the reader runs nothing may throw here, since its end takes the lock.
            responders_.reserve(responders_.size() + 1);
            auto r = std::make_shared<Responder>();
            Responder* raw = r.get();
            net::ConnectionOptions options;
            options.source = nextSource_++;
            options.farewell = std::string(kGoodbyeText);
            options.onEnd = [this, raw] {
                {
                    std::lock_guard endLock(mutex_);
                    raw->ended = true;
                    --connections_;
                }
                wake_.Signal();
            };
            r->connection =
                std::make_unique<net::LineConnection>(std::move(s), inbox_, std::move(options));
            responders_.push_back(std::move(r));
        } catch (const std::exception& e) {  // no thread or no memory for the responder
            --connections_;
            inbox_.PushFailure(0, listen_failure(e));
        }
    }
}

// Joins the responders whose readers have ended (all of them, asking them to end first, with
// `all`). Never holds the lock while joining, since an ending reader takes it.
void CSimpleTCPServer::reap_ended(bool all) {
    std::vector<std::shared_ptr<Responder>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = responders_.begin(); it != responders_.end();) {
            if (all || (*it)->ended) {
                done.push_back(std::move(*it));
                it = responders_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& r : done) r->connection->RequestStop();
    for (auto& r : done) r->connection->Close();
}

void CSimpleTCPServer::Stop() {
    stop_ = true;
    wake_.Signal();
    if (thread_.joinable()) thread_.join();
    reap_ended(true);
    listener_.reset();
}

}  // namespace tolvane::flowchart
