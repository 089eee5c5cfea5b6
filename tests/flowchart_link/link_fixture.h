// A link wired to a recording host and an in-process fake editor on ephemeral loopback ports, with
// short timeouts, and the helpers its tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "flowchart_link/visual_tolvane.h"
#include "platform/net/socket.h"
#include "tests/flowchart_link/fake_peer/fake_editor.h"
#include "tests/flowchart_link/recording_host.h"
#include "tests/support/temp_folder.h"

namespace tolvane::testing {

using namespace std::chrono_literals;

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempDir = TempFolder;

// Link settings for tests: any free ports, timeouts short enough that a failing wait is quick.
inline Java::LinkConfig TestConfig(const std::filesystem::path& temp) {
    Java::LinkConfig c;
    c.tempFolder = temp;
    c.serverPort = 0;
    c.editorPort = 0;
    c.editorStartTimeout = 3000ms;
    c.greetingTimeout = 2000ms;
    c.replyTimeout = 2000ms;
    c.modelDataTimeout = 2000ms;
    c.quitTimeout = 2000ms;
    c.endTimeout = 1000ms;
    c.sendTimeout = 1000ms;
    return c;
}

// Polls `done` up to the timeout, running `step` between looks (the main thread's idle work).
inline bool Eventually(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms,
    const std::function<void()>& step = [] {}) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// A link connected to an in-process fake editor, without launching anything: the link listens,
// the fake connects to it and listens for the link's own connection.
struct LinkWithFake {
    TempDir dir;
    RecordingHost host;
    std::unique_ptr<FakeEditor> fake;
    std::unique_ptr<Java::Tolvane> link;

    explicit LinkWithFake(FakeEditorScript script = {},
                          const std::function<void(Java::LinkConfig&)>& adjust = nullptr) {
        const bool connectToLink = script.connect && script.appPort == 0;
        fake = std::make_unique<FakeEditor>(script);
        fake->Start();
        Java::LinkConfig config = TestConfig(dir.path / "flowchart");
        config.launchEditor = false;
        config.editorPort =
            fake->editorPort() != 0 ? fake->editorPort() : net::PickFreeLoopbackPort();
        if (adjust) adjust(config);
        link = std::make_unique<Java::Tolvane>(config, host);
        EXPECT_TRUE(link->OpenServerSocket());
        if (connectToLink) fake->ConnectTo(link->serverPort());
        link->InitializeConnections();
    }
    ~LinkWithFake() {
        link.reset();
        fake.reset();
    }

    // Runs the main thread's idle work until `done` holds (bounded).
    bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
        return Eventually(done, timeout, [&] { link->ProcessIncoming(); });
    }
    bool HostCalled(const std::string& call) const {
        for (const std::string& c : host.calls)
            if (c == call) return true;
        return false;
    }
};

}  // namespace tolvane::testing
