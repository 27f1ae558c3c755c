// TThreadPool: a queue of tasks served by std::thread workers and the caller.
#include "thread_pool.h"

// Runs queued tasks on worker threads and on any thread that calls Wait or RunGroup, which take
// tasks themselves instead of only blocking. One mutex guards the queue, the running count and the
// kept error, and RunTask releases it just while a task runs. Submitted tasks report their failure
// through Wait, while RunGroup collects the failures of its own calls and rethrows them itself.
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
    // Counts from 1 because the calling thread is one of the total: 4 gives three workers, 1 gives
    // none and leaves the tasks to Wait and RunGroup.
    for (int i = 1; i < total; ++i)
        FWorkers.emplace_back([this] { WorkerLoop(); });
}

TThreadPool::~TThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
        // Tasks not yet started are dropped; those already running are finished before join
        // returns.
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
    // Raised before the mutex is released, or Wait could see an empty queue and nothing running
    // while this task is under way.
    ++FRunning;
    FMutex.unlock();
    std::exception_ptr error;
    try {
        task.Run();
    } catch (...) {
        error = std::current_exception();  // kept for Wait, which rethrows it
    }
    FMutex.lock();
    // Keeps the failure submitted first, whichever finishes first: if task 5 fails and then task
    // 2, the error of task 2 replaces it.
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
    // The last tasks may still run on other threads and may submit more, so both conditions are
    // needed.
    FDone.wait(lock, [this] { return FRunning == 0 && FQueue.empty(); });
    std::exception_ptr error = FError;
    // Cleared before the rethrow, so that the next Wait does not report the same failure again.
    FError = nullptr;
    if (error)
        std::rethrow_exception(error);
}

void TThreadPool::RunGroup(std::size_t count, const std::function<void(std::size_t)>& fn)
{
    std::size_t left = count;   // guarded by FMutex
    std::vector<std::exception_ptr> errors(count);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Pushing to the front from the last index down leaves index 0 first, so the group runs in
        // order and ahead of tasks already queued.
        for (std::size_t i = count; i-- > 0;) {
            FQueue.push_front({FSubmitted++, [&, i] {
                                   try {
                                       fn(i);
                                   } catch (...) {
                                       errors[i] = std::current_exception();  // rethrown below
                                   }
                                   // RunTask holds no lock while a task runs.
                                   std::lock_guard<std::mutex> done(FMutex);
                                   // The task refers to left and errors on RunGroup's stack, so
                                   // RunGroup must not return before this count reaches 0.
                                   --left;
                               }});
        }
    }
    FWork.notify_all();
    std::unique_lock<std::mutex> lock(FMutex);
    while (left != 0) {
        if (!FQueue.empty()) {
            // This may be a task from outside the group; running it keeps a RunGroup called inside
            // a task from blocking a thread that the queue needs.
            TTask task = std::move(FQueue.front());
            FQueue.pop_front();
            RunTask(task);
        } else {
            FDone.wait(lock, [&] { return left == 0 || !FQueue.empty(); });
        }
    }
    lock.unlock();
    for (std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}
