// A small pool of worker threads: tasks in a queue, a wait that helps.
//
//   TThreadPool pool(4);            // 4 threads in all, the caller included
//   pool.Submit([&] { ... });
//   pool.Wait();                    // runs queued tasks too, rethrows
//   pool.RunGroup(8, [&](std::size_t i) { ... });   // from any task too

//
// A pool of 1 thread has no workers: Wait runs every task on the caller, in
// the order submitted. A task that throws does not stop the others; Wait
// rethrows the exception of the task submitted first among those that threw,
// so the failure reported never depends on the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TThreadPool {
public:
    // threads <= 0: all cores.
    explicit TThreadPool(int threads);
    ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    int Threads() const { return static_cast<int>(FWorkers.size()) + 1; }

    void Submit(std::function<void()> task);
    // Runs tasks until every submitted task has finished; rethrows.
    void Wait();
    // Runs fn(0) .. fn(count - 1) on the pool and returns when all are done;
    // may be called from inside a task. The caller runs pieces of this group
    // only (never other queued tasks), helpers at the front of the queue
    // take the others. Rethrows the exception of the lowest index that threw.
    void RunGroup(std::size_t count, const std::function<void(std::size_t)>& fn);

    // The number of threads options ask for: 0 or less means all cores.
    static int ThreadsFor(int requested);
    // Drops the queued tasks and waits for the running ones, forgetting
    // their failures: what a pool kept for later work needs after a caller
    // gave up on its tasks.
    void Discard();

private:
    struct TTask {
        std::uint64_t Order;
        std::function<void()> Run;
    };
    void WorkerLoop();
    void RunTask(TTask& task);

    std::vector<std::thread> FWorkers;
    std::mutex FMutex;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<TTask> FQueue;
    std::size_t FRunning = 0;
    std::uint64_t FSubmitted = 0;
    bool FStop = false;
    std::exception_ptr FError;
    std::uint64_t FErrorOrder = 0;
};

// The pool for one piece of work: the program's pool of that many threads,
// built on first use and kept for the life of the program, or a pool of its
// own while another piece of work holds that one (a background try beside
// the viewer's decoding, say).
class TPoolLease {
public:
    explicit TPoolLease(int threads);
    ~TPoolLease();
    TPoolLease(const TPoolLease&) = delete;
    TPoolLease& operator=(const TPoolLease&) = delete;
    TThreadPool& operator*() const { return *FPool; }

private:
    std::unique_lock<std::mutex> FHeld;
    std::unique_ptr<TThreadPool> FOwn;
    TThreadPool* FPool = nullptr;
};

// A long run is shared out among the threads of a pool in this many pieces:
// enough for the cores, few enough that each piece stays long.
constexpr std::size_t PoolPieces = 16;

// Calls range(from, to) on the pool for the PoolPieces pieces that cut
// [0, total) evenly (piece i from total * i / PoolPieces).
template <class Range>
void InPieces(TThreadPool& pool, std::int64_t total, Range range)
{
    constexpr std::int64_t pieces = static_cast<std::int64_t>(PoolPieces);
    pool.RunGroup(PoolPieces, [&](std::size_t i) {
        const std::int64_t k = static_cast<std::int64_t>(i);
        range(total * k / pieces, total * (k + 1) / pieces);
    });
}
