/*
 * Checks a bounded channel that hands each sent string to all current subscribers. A receiver
 * keeps its own reading position and gets a message, or is told that nothing is there, that it
 * lagged or that the channel is closed. Reading is tried in three ways: polling, blocking with a
 * time limit, and a one-time wake-up callback. Most tests stay on one thread so that each result
 * is fixed; threads appear where waiting or concurrent sending is the point.
 */
#include "core/broadcast_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace qivo {
namespace {

using Channel = BroadcastChannel<std::string>;

// The placeholder avoids dereferencing an absent message, so an unexpected result shows up as a
// plain text mismatch.
std::string text_of(const Channel::Received& r) { return r.is_message() ? *r.message : "<not a message>"; }

TEST(BroadcastChannel, SubscriberSeesOnlyWhatWasSentAfterItSubscribedInOrder) {
    Channel ch(256);
    auto early = ch.subscribe();
    ASSERT_TRUE(ch.send(std::string("before")));
    auto late = ch.subscribe();
    ASSERT_TRUE(ch.send(std::string("a")));
    ASSERT_TRUE(ch.send(std::string("b")));

    // The reads are interleaved on purpose: `late` reading up to the end must not move `early`,
    // which still has "b" to fetch.
    EXPECT_EQ(text_of(early.try_receive()), "before");
    EXPECT_EQ(text_of(early.try_receive()), "a");
    EXPECT_EQ(text_of(late.try_receive()), "a");
    EXPECT_EQ(text_of(late.try_receive()), "b");
    EXPECT_TRUE(late.try_receive().is_empty());
    EXPECT_EQ(text_of(early.try_receive()), "b");
}

TEST(BroadcastChannel, EverySubscriberSharesTheOneMessage) {
    Channel ch(4);
    auto a = ch.subscribe();
    auto b = ch.subscribe();
    auto msg = std::make_shared<const std::string>("x");
    ASSERT_TRUE(ch.send(msg));
    // Comparing addresses rather than text proves that the string was not copied per subscriber.
    EXPECT_EQ(a.try_receive().message.get(), msg.get());
    EXPECT_EQ(b.try_receive().message.get(), msg.get());
}

TEST(BroadcastChannel, ReaderThatFallsBehindLearnsByHowManyThenGetsTheOldestKept) {
    Channel ch(256);
    auto r = ch.subscribe();
    // One more than the capacity: 257 sends into 256 places push out "1" and keep "2" to "257".
    for (int i = 1; i <= 257; ++i) ASSERT_TRUE(ch.send(std::to_string(i)));
    auto first = r.try_receive();
    // The lag report takes up one receive of its own and moves the reader to the oldest kept
    // message, so "2" comes from the next call.
    ASSERT_TRUE(first.is_lagged());
    EXPECT_EQ(first.missed, 1u);
    EXPECT_EQ(text_of(r.try_receive()), "2");
    for (int i = 3; i <= 257; ++i) ASSERT_EQ(text_of(r.try_receive()), std::to_string(i));
    EXPECT_TRUE(r.try_receive().is_empty());
}

TEST(BroadcastChannel, SendFailsWithoutSubscriberAndTheCountFollowsReceivers) {
    Channel ch(8);
    EXPECT_EQ(ch.subscriber_count(), 0u);
    EXPECT_FALSE(ch.send(std::string("dropped")));
    {
        auto r = ch.subscribe();
        // A move hands the subscription over: the count must stay 1, neither 2 for two objects nor
        // 0.
        auto moved = std::move(r);
        EXPECT_EQ(ch.subscriber_count(), 1u);
        EXPECT_TRUE(ch.send(std::string("kept")));
        // A message sent with nobody listening is never kept for later.
        EXPECT_EQ(text_of(moved.try_receive()), "kept");
    }
    // Both the moved-from and the moved-to receiver are destroyed by now, and the subscription may
    // be given back only once.
    EXPECT_EQ(ch.subscriber_count(), 0u);
    EXPECT_FALSE(ch.send(std::string("dropped again")));
    auto late = ch.subscribe();
    EXPECT_TRUE(late.try_receive().is_empty());
}

TEST(BroadcastChannel, CloseWakesEveryWaiterBlockingAndAsynchronous) {
    Channel ch(8);
    auto blocking1 = ch.subscribe();
    auto blocking2 = ch.subscribe();
    auto async = ch.subscribe();
    std::promise<void> woken;
    // A promise can be set only once, so a second run of this callback would throw.
    async.on_ready([&] { woken.set_value(); });

    auto wait = [](Channel::Receiver& r) {
        // With an hour's limit only the close can end the wait in time. The async policy forces a
        // real thread; a deferred call would not start until `get()`.
        return std::async(std::launch::async, [&r] { return r.receive(std::chrono::hours(1)); });
    };
    auto f1 = wait(blocking1);
    auto f2 = wait(blocking2);
    // The threads may not have reached their wait yet. Closing before or after that point has to
    // give the same result.
    ch.close();
    EXPECT_TRUE(f1.get().is_closed());
    EXPECT_TRUE(f2.get().is_closed());
    EXPECT_EQ(woken.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(async.try_receive().is_closed());
    EXPECT_FALSE(ch.send(std::string("after close")));
}

TEST(BroadcastChannel, MessagesSentBeforeCloseAreStillRead) {
    Channel ch(8);
    auto r = ch.subscribe();
    ch.send(std::string("last"));
    ch.close();
    EXPECT_EQ(text_of(r.try_receive()), "last");
    EXPECT_TRUE(r.try_receive().is_closed());
}

TEST(BroadcastChannel, AsynchronousWaitRunsOncePerRegistrationAndAtOnceWhenReady) {
    Channel ch(8);
    auto r = ch.subscribe();
    std::atomic<int> wakes{0};
    r.on_ready([&] { ++wakes; });
    EXPECT_EQ(wakes.load(), 0);
    ch.send(std::string("1"));
    ch.send(std::string("2"));
    // The first send uses up the registration, so the second finds nothing to wake.
    EXPECT_EQ(wakes.load(), 1);
    // Something is already there: the wake-up runs on the spot.
    r.on_ready([&] { ++wakes; });
    EXPECT_EQ(wakes.load(), 2);
    // Both unread messages must be drained first, or the next registration would run at once
    // instead of waiting to be cancelled.
    r.try_receive();
    r.try_receive();
    r.on_ready([&] { ++wakes; });
    r.cancel_wait();
    ch.send(std::string("3"));
    EXPECT_EQ(wakes.load(), 2);
}

TEST(BroadcastChannel, TimedReceiveGivesEmptyOnTimeOutAndOnStop) {
    Channel ch(8);
    auto r = ch.subscribe();
    // The channel is still open, so running out of time reads as empty and not as closed.
    EXPECT_TRUE(r.receive(std::chrono::milliseconds(1)).is_empty());
    std::stop_source stop;
    auto f = std::async(std::launch::async, [&] { return r.receive(std::chrono::hours(1), stop.get_token()); });
    stop.request_stop();
    EXPECT_TRUE(f.get().is_empty());
}

TEST(BroadcastChannel, ConcurrentSendersAreSerialisedAndNothingIsLostWithinCapacity) {
    // Room for all 4 x 1000 messages, so a reader that starts only after the senders have finished
    // cannot lag.
    Channel ch(4000);
    auto r = ch.subscribe();
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&ch, t] {
            for (int i = 0; i < 1000; ++i) ch.send(std::to_string(t));
        });
    for (auto& t : senders) t.join();
    int counts[4] = {};
    for (int i = 0; i < 4000; ++i) {
        auto got = r.try_receive();
        ASSERT_TRUE(got.is_message());
        // The text is the sender's number: "3" adds to `counts[3]`. Order between senders is not
        // fixed, so only the totals are compared.
        ++counts[std::stoi(*got.message)];
    }
    for (int c : counts) EXPECT_EQ(c, 1000);
}

}  // namespace
}  // namespace qivo
