// Broadcasters send numbered messages to the listeners that registered with them. Either side may
// die first: each unlinks itself from the other.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane::ui {

using MessageT = int32_t;

// Messages the layer and the dialogs share.
namespace msg {
constexpr MessageT Nothing = 0;
constexpr MessageT OK = 900;
constexpr MessageT Cancel = 901;
// Scroll bars: a thumb move (parameter: the bar) and an arrow or page action (parameter: a
// ScrollAction).
constexpr MessageT ThumbDragged = 203;
constexpr MessageT ScrollAction = 205;
}  // namespace msg

class Listener;

class Broadcaster {
public:
    Broadcaster() = default;
    virtual ~Broadcaster();
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    void AddListener(Listener* l);
    void RemoveListener(Listener* l);
    bool HasListener(const Listener* l) const;
    // Sends the message to every listener that is listening, in the order they were added. A
    // listener added or removed meanwhile takes effect at once.
    void BroadcastMessage(MessageT message, void* param = nullptr);
    void StartBroadcasting() { broadcasting_ = true; }
    void StopBroadcasting() { broadcasting_ = false; }
    bool IsBroadcasting() const { return broadcasting_; }

private:
    friend class Listener;
    std::vector<Listener*> listeners_;
    bool broadcasting_ = true;
};

class Listener {
public:
    Listener() = default;
    virtual ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    virtual void ListenToMessage(MessageT message, void* param) = 0;
    void StartListening() { listening_ = true; }
    void StopListening() { listening_ = false; }
    bool IsListening() const { return listening_; }
    // True while `b` exists and this listener is registered with it.
    bool IsListeningTo(const Broadcaster* b) const;

private:
    friend class Broadcaster;
    std::vector<Broadcaster*> broadcasters_;
    bool listening_ = true;
};

// Pauses a listener for a scope (a window updating its own controls).
class ListeningPaused {
public:
    explicit ListeningPaused(Listener& l) : l_(l), was_(l.IsListening()) { l_.StopListening(); }
    ~ListeningPaused() {
        if (was_) l_.StartListening();
    }

private:
    Listener& l_;
    bool was_;
};

}  // namespace tolvane::ui
