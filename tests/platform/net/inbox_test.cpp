/*
 * These tests check LineInbox, the queue that connections feed lines into. Push adds an item and
 * blocks while the size limit is reached, until room is freed or the stop flag is set. Pop and
 * Front read in arrival order. TakeFirst removes the first item that a predicate accepts, and
 * waits for new arrivals up to a deadline. Notify wakes waiters, and a waker set with SetWaker is
 * called on each Push, PushFailure and Notify.
 */
#include "platform/net/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolvane::net {
namespace {

using namespace std::chrono_literals;

// Builds a Line item from source 1 unless another source is given.
InboxItem Line(std::string text, uint32_t source = 1) {
    return InboxItem{InboxItem::Kind::Line, source, std::move(text)};
}

TEST(LineInbox, KeepsArrivalOrderAndTakesOneLineOutOfTurn) {
    LineInbox inbox;
    std::atomic<bool> stop{false};
    for (const char* t : {"a", "b", "reply", "c"}) inbox.Push(Line(t), stop);
    int passes = 0;
    // The predicate gets each item with its index, so counting the calls at index 0 counts the
    // passes over the queue.
    auto got = inbox.TakeFirst(
        [&](const InboxItem& item, std::size_t index) {
            if (index == 0) ++passes;
            return item.text == "reply";
        },
        Clock::now() + 1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "reply");
    // "reply" was already queued, so one pass found it without waiting.
    EXPECT_EQ(passes, 1);
    std::string rest;
    while (auto item = inbox.Pop()) rest += item->text;
    // The items left keep their arrival order around the one that was taken.
    EXPECT_EQ(rest, "abc");
}

TEST(LineInbox, TakeFirstWaitsForALaterLineOrItsDeadline) {
    LineInbox inbox;
    std::atomic<bool> stop{false};
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        inbox.Push(Line("other"), stop);
        // Lines arriving after TakeFirst starts to wait are scanned as they come, and "other" is
        // passed over.
        inbox.Push(Line("wanted"), stop);
    });
    auto got = inbox.TakeFirst([](const InboxItem& i, std::size_t) { return i.text == "wanted"; },
                               Clock::now() + 5s);
    later.join();
    ASSERT_TRUE(got);
    // "other" is still queued, because only the matching line was removed.
    EXPECT_EQ(inbox.size(), 1u);

    const auto start = Clock::now();
    EXPECT_FALSE(
        inbox.TakeFirst([](const InboxItem&, std::size_t) { return false; }, start + 100ms));
    // A predicate that never matches keeps TakeFirst waiting for the whole deadline.
    EXPECT_GE(Clock::now() - start, 100ms);
}

TEST(LineInbox, NotifyEndsAWait) {
    LineInbox inbox;
    std::thread notifier([&] {
        std::this_thread::sleep_for(50ms);
        inbox.Notify();
    });
    const auto start = Clock::now();
    // Notify ends the wait long before its 5-second deadline, and since nothing was pushed the
    // answer is false.
    EXPECT_FALSE(inbox.WaitUntil(start + 5s));
    EXPECT_LT(Clock::now() - start, 4s);
    notifier.join();
}

TEST(LineInbox, FullInboxHoldsTheReaderBackUntilRoomOrStop) {
    // The inbox is made with a limit of 1000, and one 900-character line leaves too little room
    // for a second.
    LineInbox inbox(1000);
    std::atomic<bool> stop{false};
    ASSERT_TRUE(inbox.Push(Line(std::string(900, 'a')), stop));
    std::atomic<bool> pushed{false};
    std::thread reader([&] { pushed = inbox.Push(Line(std::string(900, 'b')), stop); });
    std::this_thread::sleep_for(100ms);
    // The second Push is still blocked, so only the first line is queued.
    EXPECT_EQ(inbox.size(), 1u);  // still waiting for room
    // Popping frees room, which lets the blocked Push finish.
    inbox.Pop();
    reader.join();
    EXPECT_TRUE(pushed);
    EXPECT_EQ(inbox.Front()->text[0], 'b');

    // With the 'b' line still queued, this Push waits. Setting stop makes it give up and return
    // false without adding anything.
    std::thread stopped([&] { pushed = inbox.Push(Line("c"), stop); });
    std::this_thread::sleep_for(60ms);
    stop = true;
    stopped.join();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(inbox.size(), 1u);
}

TEST(LineInbox, WakerRunsForEveryArrival) {
    LineInbox inbox;
    std::atomic<int> wakes{0};
    inbox.SetWaker([&] { ++wakes; });
    std::atomic<bool> stop{false};
    inbox.Push(Line("a"), stop);
    inbox.PushFailure(0, "failed");
    inbox.Notify();
    // One call each for the Push, the PushFailure and the Notify.
    EXPECT_EQ(wakes.load(), 3);
    inbox.SetWaker(nullptr);
    inbox.Push(Line("b"), stop);
    EXPECT_EQ(wakes.load(), 3);
    // Notify adds no item: the queue holds a, the failure and b.
    EXPECT_EQ(inbox.size(), 3u);
    inbox.Pop();
    // The failure item keeps its place after "a".
    EXPECT_EQ(inbox.Pop()->kind, InboxItem::Kind::Failure);
}

}  // namespace
}  // namespace tolvane::net
