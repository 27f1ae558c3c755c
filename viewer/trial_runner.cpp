// The worker thread behind the control window's try button.
#include "trial_runner.h"

#include "application.h"
#include "picture_view.h"

#include <QMetaObject>

// Runs trial encodings on one thread and hands their outcome back through the event loop. Start
// fills the single waiting slot and wakes Work, which moves the request out, encodes it, posts a
// result or failure and then clears FWorking. FMutex guards the slot and both flags.
TTrialRunner::TTrialRunner(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<TTrialResult>("TTrialResult");
    FThread = std::thread([this] { Work(); });
}

// The flag is set under the mutex; otherwise Work could test its condition, miss the wake-up and
// sleep on, and join would not return.
TTrialRunner::~TTrialRunner()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
        FWaiting.reset();
    }
    FWake.notify_all();
    FThread.join();
}

void TTrialRunner::Start(TTrialRequest request)
{
    {
        std::lock_guard lock(FMutex);
        FWaiting = std::move(request);
    }
    FWake.notify_all();
}

void TTrialRunner::WaitUntilIdle()
{
    std::unique_lock lock(FMutex);
    FIdle.wait(lock, [this] { return !FWorking && !FWaiting.has_value(); });
}

bool TTrialRunner::Busy() const
{
    std::lock_guard lock(FMutex);
    return FWorking || FWaiting.has_value();
}

void TTrialRunner::Work()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || FWaiting.has_value(); });
        if (FStopping)
            return;
        TTrialRequest request = std::move(*FWaiting);
        FWaiting.reset();
        FWorking = true;
        // Encoding runs unlocked, so Start and Busy need not wait for it.
        lock.unlock();

        TTrialResult result;
        result.Ticket = request.Ticket;
        result.Codec = request.Codec;
        QString failure;
        try {
            TTrial trial = TryChoice(*request.Codec, *request.Picture, request.Choice, request.DecimalSeparator);
            result.Picture = ToQImage(trial.Picture);
            result.Statistics = std::move(trial.Statistics);
            result.FileBytes = trial.FileBytes;
            result.Psnr = trial.Psnr;
            result.Quality = trial.Quality;
        } catch (const std::exception& error) {
            failure = FailureMessage(error);
        }
        // Queued to the runner's thread; dropped there if the runner is gone.
        if (failure.isEmpty())
            QMetaObject::invokeMethod(this, [this, result] { emit Finished(result); }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(
                this, [this, ticket = request.Ticket, failure] { emit Failed(ticket, failure); },
                Qt::QueuedConnection);
        // Drops the worker's own references to codec and pictures before it reports itself idle.
        request = TTrialRequest();
        result = TTrialResult();

        lock.lock();
        FWorking = false;
        FIdle.notify_all();
    }
}
