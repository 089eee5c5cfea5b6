/*
 * Hands lines from reader threads to the main thread under one mutex that guards the deque, its
 * byte total and a notice counter. arrived_ wakes the main side on pushes and notices, and room_
 * wakes blocked readers after Pop, TakeFirst or Clear. Each item is charged its text length plus
 * 64, and every push or notice ends by calling the waker outside the lock.
 */
#include "platform/net/inbox.h"

namespace tolvane::net {

namespace {
// How long a full inbox's reader sleeps before it looks at its stop flag again.
constexpr auto kRoomSlice = std::chrono::milliseconds(50);
}  // namespace

LineInbox::LineInbox(std::size_t capacityBytes) : capacity_(capacityBytes) {}

bool LineInbox::Push(InboxItem item, const std::atomic<bool>& stop) {
    {
        std::unique_lock lock(mutex_);
        // An item larger than the whole capacity still goes in once the inbox is empty.
        while (!items_.empty() && bytes_ + cost(item) > capacity_) {
            if (stop.load()) return false;
            room_.wait_for(lock, kRoomSlice);
        }
        // Checked again after the loop, so a stop set just as room appeared, or while the inbox
        // was empty, still drops the line.
        if (stop.load()) return false;
        bytes_ += cost(item);
        items_.push_back(std::move(item));
    }
    arrived_.notify_all();
    wake();
    return true;
}

void LineInbox::PushFailure(uint32_t source, std::string text) {
    {
        std::lock_guard lock(mutex_);
        InboxItem item{InboxItem::Kind::Failure, source, std::move(text)};
        // Failures are charged but not limited, so bytes_ can exceed capacity_; later Pushes then
        // wait until enough has been taken out.
        bytes_ += cost(item);
        items_.push_back(std::move(item));
    }
    arrived_.notify_all();
    wake();
}

void LineInbox::Notify() {
    {
        std::lock_guard lock(mutex_);
        ++notices_;
    }
    arrived_.notify_all();
    wake();
}

void LineInbox::SetWaker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
}

void LineInbox::wake() {
    // The waker is copied under the lock and called outside it, so it may call back into the inbox
    // without deadlock, and a SetWaker meanwhile cannot destroy the function while it runs.
    std::shared_ptr<const std::function<void()>> w;
    {
        std::lock_guard lock(mutex_);
        w = waker_;
    }
    if (w) (*w)();
}

std::size_t LineInbox::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<InboxItem> LineInbox::Front() const {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return items_.front();
}

std::optional<InboxItem> LineInbox::Pop() {
    std::optional<InboxItem> out;
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        bytes_ -= cost(items_.front());
        out = std::move(items_.front());
        items_.pop_front();
    }
    room_.notify_all();
    return out;
}

bool LineInbox::WaitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Only Notify calls made after entry end the wait.
    const uint64_t seen = notices_;
    arrived_.wait_until(lock, deadline, [&] { return !items_.empty() || notices_ != seen; });
    return !items_.empty();
}

std::optional<InboxItem> LineInbox::TakeFirst(
    const std::function<bool(const InboxItem&, std::size_t)>& pick, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const uint64_t seen = notices_;
    std::size_t scanned = 0;  // items seen by the last pass; readers only append
    for (;;) {
        // Every pass starts from the oldest item so that `pick` can rebuild its state.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (pick(items_[i], i)) {
                InboxItem out = std::move(items_[i]);
                bytes_ -= cost(out);
                items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
                lock.unlock();
                room_.notify_all();
                return out;
            }
        }
        scanned = items_.size();
        // A Notify since entry ends the call only after a full pass has found nothing to pick.
        if (notices_ != seen) return std::nullopt;
        if (!arrived_.wait_until(lock, deadline,
                                 [&] { return items_.size() != scanned || notices_ != seen; }))
            return std::nullopt;
    }
}

void LineInbox::Clear() {
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        bytes_ = 0;
    }
    room_.notify_all();
}

}  // namespace tolvane::net
