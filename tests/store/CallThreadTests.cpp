#include "CallThread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(CallThread, callThatReturnsInTimeIsWaitedForWhileTheCallerWaitsOnItsOwnThread)
{
    CallThread calls;
    std::thread::id ranOn;
    std::thread::id waitedOn;
    int waits = 0;
    EXPECT_TRUE(calls.run(
        [&] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(200ms);
        },
        5s,
        [&] {
            waitedOn = std::this_thread::get_id();
            ++waits;
        }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(waitedOn, std::this_thread::get_id());
    EXPECT_GE(waits, 2);
    // The same thread serves the next call.
    std::thread::id next;
    EXPECT_TRUE(calls.run([&] { next = std::this_thread::get_id(); }, 5s));
    EXPECT_EQ(next, ranOn);
}

// A call that outlives its bound is left to its thread, which releases what it was handed once
// the call returns; the caller's next call runs at once on a thread of its own.
TEST(CallThread, callPastItsBoundIsLeftToItsThreadWhichReleasesAfterIt)
{
    CallThread calls;
    std::promise<void> unblock;
    std::shared_future<void> unblocked = unblock.get_future().share();
    auto released = std::make_shared<std::promise<void>>();
    std::future<void> releasedDone = released->get_future();
    auto callEnded = std::make_shared<std::atomic<bool>>(false);

    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(calls.run(
        [unblocked, callEnded] {
            unblocked.wait();
            *callEnded = true;
        },
        300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
    calls.abandon([released, callEnded] {
        EXPECT_TRUE(*callEnded) << "released before the call returned";
        released->set_value();
    });
    EXPECT_EQ(CallThread::abandonedCalls(), 1);

    bool ran = false;
    EXPECT_TRUE(calls.run([&] { ran = true; }, 5s));
    EXPECT_TRUE(ran);

    EXPECT_EQ(releasedDone.wait_for(200ms), std::future_status::timeout);
    unblock.set_value();
    EXPECT_EQ(releasedDone.wait_for(5s), std::future_status::ready);
    for (int i = 0; i < 100 && CallThread::abandonedCalls() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(CallThread::abandonedCalls(), 0);
}

// The call returned after its bound but before it was given up: what it was handed is still
// released on its thread, never on the caller's, which may not wait for the server.
TEST(CallThread, callThatReturnedJustAfterItsBoundIsReleasedOnItsThread)
{
    CallThread calls;
    std::promise<void> unblock;
    std::shared_future<void> unblocked = unblock.get_future().share();
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> callEnded = ended->get_future();
    EXPECT_FALSE(calls.run(
        [unblocked, ended] {
            unblocked.wait();
            ended->set_value();
        },
        100ms));
    unblock.set_value();
    ASSERT_EQ(callEnded.wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(50ms);

    auto releasedOn = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> released = releasedOn->get_future();
    calls.abandon([releasedOn] { releasedOn->set_value(std::this_thread::get_id()); });
    ASSERT_EQ(released.wait_for(5s), std::future_status::ready);
    EXPECT_NE(released.get(), std::this_thread::get_id());
    for (int i = 0; i < 100 && CallThread::abandonedCalls() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(CallThread::abandonedCalls(), 0);
}

} // namespace
