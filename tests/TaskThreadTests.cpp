/*
 * Checks that tasks given to a TaskThread run one after another on a thread other than the
 * caller's, that run waits for its task while post hands back a future, that a task's exception
 * reaches whoever waits for it without stopping the thread, and that ending the thread still runs
 * what is queued.
 */
#include "TaskThread.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(TaskThread, runsTasksInTheOrderGivenOnAThreadOfItsOwn)
{
    std::vector<int> order;
    std::thread::id ranOn;
    {
        TaskThread thread;
        for (int i = 0; i < 5; ++i)
            thread.post([&order, i] { order.push_back(i); });
        thread.run([&] { ranOn = std::this_thread::get_id(); });
        // Run waits for its own task, which is queued after the five posted ones, so all five have
        // run in order by now.
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(TaskThread, runFromOneOfItsTasksRunsAtOnce)
{
    TaskThread thread;
    bool inner = false;
    // Waiting for the queue from inside a task would wait for itself.
    thread.run([&] { thread.run([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(TaskThread, aTasksFailureReachesTheOneWhoWaitsAndTheThreadGoesOn)
{
    TaskThread thread;
    EXPECT_THROW(thread.run([] { throw std::runtime_error("refused"); }), std::runtime_error);
    std::future<void> posted = thread.post([] { throw std::runtime_error("refused too"); });
    EXPECT_THROW(posted.get(), std::runtime_error);
    bool ran = false;
    thread.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(TaskThread, endingRunsWhatIsStillQueued)
{
    int ran = 0;
    {
        TaskThread thread;
        // The sleep keeps the three counting tasks queued while the thread is being ended, so a
        // count of 3 shows that they still ran.
        thread.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        for (int i = 0; i < 3; ++i)
            thread.post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran, 3);
}

} // namespace
