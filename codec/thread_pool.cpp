// TThreadPool: a queue of tasks served by std::thread workers and the caller.
#include "thread_pool.h"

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
    if (FRunning == 0 && FQueue.empty())
        FDone.notify_all();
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
