#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// A thread of its own that runs the tasks given to it one at a time, in order.
class TaskThread
{
public:
    // Throws std::system_error when no thread can be started.
    TaskThread();
    // Runs the tasks still queued, then ends the thread. Not to be reached from a task: the
    // thread cannot wait for itself.
    ~TaskThread();
    TaskThread(const TaskThread &) = delete;
    TaskThread &operator=(const TaskThread &) = delete;

    // Queues task; the future tells when it ended and hands on its exception.
    std::future<void> post(std::function<void()> task);
    // Runs task on the thread and waits for it, its exception thrown here; on the thread itself
    // it runs at once.
    void run(const std::function<void()> &task);
    // Whether the caller runs on this thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::packaged_task<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};
