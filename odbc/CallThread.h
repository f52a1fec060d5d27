#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A thread of its own for the blocking calls of one database connection, so that whoever makes
// them waits for each at most a bound: a driver may wait for ever on a server that stopped
// answering. A call that has not returned by its bound is left to the thread, which finishes it,
// then releases what it was handed (the connection's handles, which the call may still be using),
// and ends. The caller goes on at once; its next call starts a thread of its own.
//
// One caller at a time: the calls of one connection are never made from two threads at once.
class CallThread
{
public:
    CallThread();
    // Ends an idle thread; one left with an abandoned call ends by itself.
    ~CallThread();
    CallThread(const CallThread &) = delete;
    CallThread &operator=(const CallThread &) = delete;

    // Runs call on the thread and waits for it at most bound; meanwhile whileWaiting, when given,
    // runs on the caller's thread about every 50 ms. True when the call returned in time. The call
    // must hold everything it uses (by value or shared): after its bound it may outlive the caller.
    // Throws std::logic_error when called while an earlier call still runs.
    bool run(std::function<void()> call, std::chrono::milliseconds bound,
             const std::function<void()> &whileWaiting = {});

    // run() in two halves, for a call the caller overlaps with work of its own: start() hands the
    // call to the thread and returns at once (throws as run() does, and std::system_error when no
    // thread can be started); wait() waits for it until deadline, as run() does.
    void start(std::function<void()> call);
    bool wait(std::chrono::steady_clock::time_point deadline, const std::function<void()> &whileWaiting = {});

    // After run() gave up on a call: the thread finishes it, then runs release, then ends (also
    // when the call has returned in the meantime: release never runs on the caller's thread).
    void abandon(std::function<void()> release);

    // Calls given up on that have not returned yet, in the whole process.
    static int abandonedCalls();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
