// TThreadPool: a queue of tasks served by std::thread workers and the caller.
#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <map>

int TThreadPool::ThreadsFor(int requested)
{
    if (requested > 0)
        return requested;
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

TThreadPool::TThreadPool(int threads)
{
    int total = ThreadsFor(threads);
    for (int i = 1; i < total; ++i)
        FWorkers.emplace_back([this] { WorkerLoop(); });
}

TThreadPool::~TThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
        FQueue.clear();
    }
    FWork.notify_all();
    for (std::thread& worker : FWorkers)
        worker.join();
}

void TThreadPool::Submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FQueue.push_back({FSubmitted++, std::move(task)});
    }
    FWork.notify_one();
}

// Called with FMutex held; returns with it held.
void TThreadPool::RunTask(TTask& task)
{
    ++FRunning;
    FMutex.unlock();
    std::exception_ptr error;
    try {
        task.Run();
    } catch (...) {
        error = std::current_exception();  // kept for Wait, which rethrows it
    }
    FMutex.lock();
    if (error && (!FError || task.Order < FErrorOrder)) {
        FError = error;
        FErrorOrder = task.Order;
    }
    --FRunning;
    FDone.notify_all();   // Wait and every RunGroup recheck what they wait for
}

void TThreadPool::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        FWork.wait(lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop)
            return;
        TTask task = std::move(FQueue.front());
        FQueue.pop_front();
        RunTask(task);
    }
}

void TThreadPool::Wait()
{
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FQueue.empty()) {
        TTask task = std::move(FQueue.front());
        FQueue.pop_front();
        RunTask(task);
    }
    FDone.wait(lock, [this] { return FRunning == 0 && FQueue.empty(); });
    std::exception_ptr error = FError;
    FError = nullptr;
    if (error)
        std::rethrow_exception(error);
}

void TThreadPool::RunGroup(std::size_t count, const std::function<void(std::size_t)>& fn)
{
    if (count == 0)
        return;
    // The pieces are claimed by index, by the caller and by helper tasks at
    // the front of the queue. The caller runs only pieces of its own group,
    // so no unrelated long task delays it, and once every piece is claimed
    // it withdraws the helpers that have not started.
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                fn(i);
            } catch (...) {
                errors[i] = std::current_exception();  // rethrown below
            }
        }
    };
    const std::size_t helpers = std::min(count - 1, FWorkers.size());
    std::size_t pending = helpers;   // helpers not finished nor withdrawn; guarded by FMutex
    std::uint64_t firstOrder = 0;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        firstOrder = FSubmitted;
        for (std::size_t h = 0; h < helpers; ++h)
            FQueue.push_front({FSubmitted++, [&] {
                                   work();
                                   // RunTask holds no lock while a task runs.
                                   std::lock_guard<std::mutex> done(FMutex);
                                   --pending;
                               }});
    }
    if (helpers > 0)
        FWork.notify_all();
    work();
    std::unique_lock<std::mutex> lock(FMutex);
    for (auto it = FQueue.begin(); it != FQueue.end();) {
        if (it->Order >= firstOrder && it->Order < firstOrder + helpers) {
            it = FQueue.erase(it);
            --pending;
        } else {
            ++it;
        }
    }
    FDone.wait(lock, [&] { return pending == 0; });
    lock.unlock();
    for (std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

void TThreadPool::Discard()
{
    std::unique_lock<std::mutex> lock(FMutex);
    FQueue.clear();
    FDone.wait(lock, [this] { return FRunning == 0; });
    FError = nullptr;
}

namespace {

struct TKeptPool {
    explicit TKeptPool(int threads) : Pool(threads) {}
    std::mutex Busy;
    TThreadPool Pool;
};

} // namespace

TPoolLease::TPoolLease(int threads)
{
    static std::mutex registry;
    static std::map<int, std::unique_ptr<TKeptPool>> kept;
    const int total = TThreadPool::ThreadsFor(threads);
    TKeptPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry);
        std::unique_ptr<TKeptPool>& slot = kept[total];
        if (!slot)
            slot = std::make_unique<TKeptPool>(total);
        pool = slot.get();
    }
    FHeld = std::unique_lock<std::mutex>(pool->Busy, std::try_to_lock);
    if (FHeld.owns_lock()) {
        FPool = &pool->Pool;
    } else {
        FOwn = std::make_unique<TThreadPool>(total);
        FPool = FOwn.get();
    }
}

TPoolLease::~TPoolLease()
{
    if (FHeld.owns_lock())
        FPool->Discard();   // normally idle; after a failure, tasks no one waits for
}
