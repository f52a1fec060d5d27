/*
 * Runs queued tasks one at a time on a single worker thread started in the constructor. post and
 * loop share the deque under m_mutex, and m_ready wakes the loop. The destructor sets m_stopping
 * and then joins.
 */
#include "TaskThread.h"

TaskThread::TaskThread() : m_thread([this] { loop(); }) {}

TaskThread::~TaskThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_one();
    m_thread.join();
}

std::future<void> TaskThread::post(std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(packaged));
    }
    m_ready.notify_one();
    return done;
}

void TaskThread::run(const std::function<void()> &task)
{
    // On the worker itself, waiting on the future would block the only thread that could finish
    // it.
    if (isCurrent()) {
        task();
        return;
    }
    post(task).get();
}

void TaskThread::loop()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // The loop returns only when stopping with an empty queue, so tasks queued before
            // destruction still run.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
