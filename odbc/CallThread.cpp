#include "CallThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<int> AbandonedCalls{0};

} // namespace

struct CallThread::State
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::function<void()> job;
    bool running = false; // a job is on the thread
    bool stop = false;
    bool abandoned = false;
    std::function<void()> release;
    std::thread thread;

    // The thread's loop: each job in turn, until told to stop or left with an abandoned job.
    static void serve(const std::shared_ptr<State> &state)
    {
        // Named, so that a debugger, top or a test tells the database calls' thread from the others.
        pthread_setname_np(pthread_self(), "odbc-calls");
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->job || state->stop; });
            if (!state->job)
                return;
            std::function<void()> job = std::move(state->job);
            state->job = nullptr;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            state->running = false;
            state->done.notify_all();
            if (state->abandoned) {
                std::function<void()> release = std::move(state->release);
                lock.unlock();
                if (release)
                    release();
                --AbandonedCalls;
                return;
            }
        }
    }
};

CallThread::CallThread() = default;

CallThread::~CallThread()
{
    if (!m_state)
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool CallThread::run(std::function<void()> call, std::chrono::milliseconds bound,
                     const std::function<void()> &whileWaiting)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    start(std::move(call));
    return wait(deadline, whileWaiting);
}

void CallThread::start(std::function<void()> call)
{
    if (!m_state) {
        auto state = std::make_shared<State>();
        // The thread shares the state: an abandoned call may outlive this object.
        state->thread = std::thread(&State::serve, state);
        m_state = std::move(state);
    }
    State &state = *m_state;
    const std::lock_guard lock(state.mutex);
    // A second call while one runs (from code run by whileWaiting) would take the first one's
    // place: the calls of one connection never overlap.
    if (state.running)
        throw std::logic_error("a database call was made while another was still running");
    state.job = std::move(call);
    state.running = true;
    state.wake.notify_all();
}

bool CallThread::wait(std::chrono::steady_clock::time_point deadline,
                      const std::function<void()> &whileWaiting)
{
    if (!m_state)
        return true;
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    const auto ended = [&] { return !state.running; };
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ended();
        if (!whileWaiting) {
            if (state.done.wait_until(lock, deadline, ended))
                return true;
            continue;
        }
        if (state.done.wait_for(
                lock,
                std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)),
                ended))
            return true;
        lock.unlock();
        whileWaiting();
        lock.lock();
    }
}

void CallThread::abandon(std::function<void()> release)
{
    if (!m_state)
        return;
    std::shared_ptr<State> state = std::move(m_state);
    {
        const std::lock_guard lock(state->mutex);
        ++AbandonedCalls;
        state->abandoned = true;
        if (state->running) {
            state->release = std::move(release);
        } else {
            // It returned after all, just now: the release may wait for the server too, so it
            // runs on the thread as well, as its last job.
            state->job = release ? std::move(release) : [] {};
            state->running = true;
        }
    }
    state->wake.notify_all();
    state->thread.detach();
}

int CallThread::abandonedCalls()
{
    return AbandonedCalls;
}
