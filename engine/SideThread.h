#pragma once
// One job at a time on a second thread, so that a slow step (a hash) runs beside the reading
// that feeds it. The thread lives as long as this does: starting one per job costs more than
// a small job. Where no thread can be had, each job runs on the caller's thread instead.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class SideThread {
  public:
    SideThread();
    // Waits for the job in hand; what it threw is dropped.
    ~SideThread();
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Waits for the previous job, then hands this one over. Throws what the previous one threw.
    void Run(std::function<void()> job);
    // Waits for the job in hand. Throws what it threw.
    void Wait();
    // Waits at most `limit` for the job in hand: true once it is done (throwing what it threw),
    // false while it still runs.
    bool WaitFor(std::chrono::milliseconds limit);
    // False where no thread could be had: Run then does each job before it returns.
    bool Threaded() const { return thread_.joinable(); }

  private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    std::exception_ptr failure_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};
