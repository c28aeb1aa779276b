#include "platform/AbandonableCall.h"
#include "platform/Socket.h"

#include <QElapsedTimer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A call that waits until the test lets it go, then brings `value`.
struct HeldCall {
    std::promise<void> letGo;
    std::shared_future<void> released = letGo.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<int> discarded{0};
    std::promise<std::thread::id> discardedOn;

    std::function<int()> call(int value, bool throws = false) {
        return [this, value, throws] {
            started = true;
            released.wait();
            if (throws)
                throw std::runtime_error("the call failed");
            return value;
        };
    }
    std::function<void(int&)> discard() {
        return [this](int& late) {
            discarded = late;
            discardedOn.set_value(std::this_thread::get_id());
        };
    }
};

} // namespace

// The caller gets what the call brings or throws; a stop walks away from a call that does not
// end, at once, and what that call brings later is let go on its own thread, not the caller's.
TEST(AbandonableCall, WaitsForTheCallOrWalksAwayOnAStop) {
    {
        SCOPED_TRACE("the call ends first");
        HeldCall held;
        held.letGo.set_value();
        const std::optional<int> got =
            CallAbandonably<int>(held.call(7), held.discard(), [] { return false; });
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, 7);
        EXPECT_EQ(held.discarded.load(), 0);
    }
    {
        SCOPED_TRACE("the call throws");
        HeldCall held;
        held.letGo.set_value();
        EXPECT_THROW(CallAbandonably<int>(held.call(7, true), held.discard(), [] { return false; }),
                     std::runtime_error);
    }
    {
        SCOPED_TRACE("stopped before it starts");
        HeldCall held;
        held.letGo.set_value();
        EXPECT_FALSE(CallAbandonably<int>(held.call(7), held.discard(), [] { return true; }));
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(held.started.load());
    }
    {
        SCOPED_TRACE("stopped while the call waits");
        HeldCall held;
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            while (!held.started)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(100ms);
            stop = true;
        });
        QElapsedTimer clock;
        clock.start();
        const std::optional<int> got =
            CallAbandonably<int>(held.call(9), held.discard(), [&] { return stop.load(); });
        const qint64 waited = clock.elapsed();
        stopper.join();
        EXPECT_FALSE(got.has_value());
        EXPECT_LT(waited, 2000);
        EXPECT_EQ(held.discarded.load(), 0) << "let go before the call ended";
        std::future<std::thread::id> discardedOn = held.discardedOn.get_future();
        held.letGo.set_value();
        ASSERT_EQ(discardedOn.wait_for(5s), std::future_status::ready);
        EXPECT_NE(discardedOn.get(), std::this_thread::get_id());
        EXPECT_EQ(held.discarded.load(), 9);
    }
}

// The resolver behind a connection takes the stop as the connect does: a stop already set
// gives up at once, and without one the loopback name resolves as before.
TEST(AbandonableCall, TheResolverTakesTheConnectionsStop) {
    std::vector<std::string> addresses;
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(SocketResolve("localhost", "4445", addresses, &stopped), WsaError::Interrupted);
    EXPECT_TRUE(addresses.empty());
    const std::atomic<bool> running{false};
    ASSERT_EQ(SocketResolve("127.0.0.1", "4445", addresses, &running), 0);
    EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1:4445"});
}
