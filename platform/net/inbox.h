// The inbox through which reader threads hand complete lines to the main thread. Readers only
// append; the main thread drains it in arrival order, or takes out the one line that a bounded wait
// is looking for. The inbox holds a bounded amount of text: a reader that finds it full waits for
// room, so a flood from a peer slows the peer down instead of using up memory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane::net {

using Clock = std::chrono::steady_clock;

struct InboxItem {
    enum class Kind : uint8_t {
        Line,     // a complete line as received, line feed included when it had one
        Failure,  // a reader's or listener's failure to be reported on the main thread (text)
    };
    Kind kind = Kind::Line;
    uint32_t source = 0;  // the connection that received it, as its owner numbered it
    std::string text;
};

class LineInbox {
public:
    // The default holds 16 MiB of lines.
    explicit LineInbox(std::size_t capacityBytes = std::size_t{16} << 20);

    // Reader side. Appends a line; while the inbox is full, waits for room in short slices and gives
    // up (dropping the line, returning false) once `stop` is set.
    bool Push(InboxItem item, const std::atomic<bool>& stop);
    // Appends a failure notice; never waits.
    void PushFailure(uint32_t source, std::string text);
    // Wakes waiting threads without adding anything (a connection ended).
    void Notify();
    // A function called on the pushing thread after every push and notice, outside the inbox's lock,
    // so that the main thread can be woken (for instance by posting an event). Null removes it.
    void SetWaker(std::function<void()> waker);

    // Main side.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // A copy of the oldest item.
    std::optional<InboxItem> Front() const;
    std::optional<InboxItem> Pop();
    // Waits until the inbox holds an item, something called Notify, or the deadline has passed.
    // True when it holds an item.
    bool WaitUntil(Clock::time_point deadline);
    // Removes and returns the first item, in arrival order, that `pick` chooses. On every pass `pick`
    // sees the items from the oldest on with their index, so it may keep state that it resets at
    // index 0. Waits for new items (or a Notify, which ends the wait) until the deadline.
    std::optional<InboxItem> TakeFirst(
        const std::function<bool(const InboxItem&, std::size_t)>& pick, Clock::time_point deadline);
    // Discards everything.
    void Clear();

private:
    static std::size_t cost(const InboxItem& item) { return item.text.size() + 64; }
    void wake();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;  // items or notices for the main thread
    std::condition_variable room_;     // room for the readers
    std::deque<InboxItem> items_;
    std::size_t bytes_ = 0;
    uint64_t notices_ = 0;
    std::shared_ptr<const std::function<void()>> waker_;
};

}  // namespace tolvane::net
