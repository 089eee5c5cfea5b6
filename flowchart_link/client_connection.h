// The application's connection to the flowchart editor's own server. Every command goes out
// through it; the lines the editor sends back on it are read by its reader thread into the link's
// inbox.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/inbox.h"
#include "platform/net/line_connection.h"

namespace tolvane::flowchart {

class CClientConnection {
public:
    CClientConnection(net::LineInbox& inbox, uint32_t source,
                      std::chrono::milliseconds sendTimeout = std::chrono::milliseconds(2000));
    ~CClientConnection();  // Close
    CClientConnection(const CClientConnection&) = delete;
    CClientConnection& operator=(const CClientConnection&) = delete;

    // Starts the reader thread, which connects to 127.0.0.1:port (trying again while the port
    // refuses, for up to `connectTimeout`) and then reads. Once per connection object.
    void StartSession(uint16_t port, std::chrono::milliseconds connectTimeout);
    // True while the session is open and commands can go out: false from the moment it is asked to
    // end or a send fails, and once the editor has closed it.
    bool IsConnected() const;
    // Why the connection could not be made ("" when it was).
    std::string failure() const;

    // Ends a running session (the reader releases the stream and ends). False, doing nothing, when
    // the session is idle already: the caller beeps.
    bool EndSession();
    // True when no session was started or its reader has ended.
    bool IsIdle() const;
    // Writes the bytes. Failures are swallowed; a send that cannot complete within the send timeout
    // ends the session (the editor would otherwise read a cut line).
    void Send(std::string_view line);
    // Ends the session and joins its reader.
    void Close();

private:
    net::LineInbox& inbox_;
    uint32_t source_;
    std::chrono::milliseconds sendTimeout_;
    std::unique_ptr<net::LineConnection> session_;
};

}  // namespace tolvane::flowchart
