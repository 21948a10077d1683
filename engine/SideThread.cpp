/*
 * Hands jobs to a worker through job_ and busy_, both guarded by mutex_: Run sets them, Loop takes
 * the job and clears busy_ when it ends. One condition variable serves both directions, so each
 * wait tests its own predicate. What a job on the worker throws travels back in failure_ to the
 * next Run, Wait or WaitFor.
 */
#include "SideThread.h"

#include <system_error>
#include <utility>

SideThread::SideThread() {
    try {
        // thread_ is the last member, so the mutex and flags that Loop uses are already built.
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // No thread: Run does the work itself.
    }
}

SideThread::~SideThread() {
    if (!thread_.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SideThread::Run(std::function<void()> job) {
    if (!thread_.joinable()) {
        job();
        return;
    }
    Wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
}

void SideThread::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    // Emptied as it is thrown, so one failure is reported once.
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool SideThread::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !busy_; }))
        return false;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return true;
}

void SideThread::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || ending_; });
        if (!busy_)
            return;
        std::function<void()> job = std::move(job_);
        // Unlocked while the job runs, or WaitFor would block on the mutex past its limit.
        lock.unlock();
        try {
            job();
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            busy_ = false;
            changed_.notify_all();
            continue;
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}
