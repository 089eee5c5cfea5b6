/*
 * Wraps one net::LineConnection session that carries the application's commands to the editor and
 * feeds the editor's replies into the shared inbox, tagged with this object's source number.
 * StartSession builds the session at most once, and every later query or action checks session_
 * first, so no session means idle, not connected, an empty failure text and sends that do nothing.
 */
#include "flowchart_link/client_connection.h"

namespace tolvane::flowchart {

CClientConnection::CClientConnection(net::LineInbox& inbox, uint32_t source,
                                     std::chrono::milliseconds sendTimeout)
    : inbox_(inbox), source_(source), sendTimeout_(sendTimeout) {}

CClientConnection::~CClientConnection() { Close(); }

void CClientConnection::StartSession(uint16_t port, std::chrono::milliseconds connectTimeout) {
    if (session_) return;
    net::ConnectionOptions options;
    options.source = source_;
    session_ = std::make_unique<net::LineConnection>(port, connectTimeout, inbox_, options);
}

bool CClientConnection::IsConnected() const { return session_ && session_->sendable(); }

std::string CClientConnection::failure() const { return session_ ? session_->failure() : ""; }

bool CClientConnection::EndSession() {
    // An absent or already ended session is refused rather than asked to stop again, so the caller
    // can signal it.
    if (IsIdle()) return false;
    session_->RequestStop();
    return true;
}

bool CClientConnection::IsIdle() const {
    return !session_ || session_->state() == net::LineConnection::State::Ended;
}

void CClientConnection::Send(std::string_view line) {
    if (session_) session_->Send(line, sendTimeout_);
}

void CClientConnection::Close() {
    if (session_) session_->Close();
}

}  // namespace tolvane::flowchart
