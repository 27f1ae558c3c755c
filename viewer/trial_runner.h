// Trial encodings on a worker thread, one at a time.
//
// Start hands a request to the worker. While one is being encoded a newer
// request waits in its place (replacing any older waiting one); the codec
// cannot stop half-way, so the one in work runs to its end and its result
// still arrives, with its own ticket, for the caller to drop. Results and
// failures arrive on the thread that owns the runner, through its event
// loop. The runner holds the codec object for as long as it encodes it, so
// the document may be replaced meanwhile; destroying the runner waits for
// the encoding in work and drops the waiting one.
#pragma once

#include "document.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct TTrialRequest {
    std::shared_ptr<TZOV> Codec;
    std::shared_ptr<const TBitmap> Picture;  // the document's picture
    TRateChoice Choice;
    char DecimalSeparator = ',';
    std::uint64_t Ticket = 0;
};

// What a finished trial gives: the reconstruction ready to show and the
// statistics' texts.
struct TTrialResult {
    std::uint64_t Ticket = 0;
    std::shared_ptr<TZOV> Codec;  // the object the trial encoded
    QImage Picture;
    TStatisticsText Statistics;
    std::uint64_t FileBytes = 0;
    double Psnr = 0;
    double Quality = -1;
};

class TTrialRunner : public QObject {
    Q_OBJECT
public:
    explicit TTrialRunner(QObject* parent = nullptr);
    ~TTrialRunner() override;

    void Start(TTrialRequest request);
    // Waits until the worker has encoded the waiting request too. Their
    // results still arrive afterwards, through the event loop.
    void WaitUntilIdle();
    // A request waiting or in work.
    bool Busy() const;

signals:
    void Finished(const TTrialResult& result);
    void Failed(std::uint64_t ticket, const QString& message);

private:
    void Work();

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::optional<TTrialRequest> FWaiting;
    bool FWorking = false;
    bool FStopping = false;
    std::thread FThread;
};
