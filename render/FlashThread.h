#pragma once
// Flashing: the strip's pictures one after another in the viewer, each for the delay.
#include "render/WorkerThread.h"

#include <QString>

namespace qm {

// The delay of the Delay1 text in milliseconds: 0 when it is not a whole number, and kept
// within the spinner's 0 to 5000 so that no typed value becomes an endless or negative sleep.
int FlashDelay(const QString& text);

class TFlashThread : public TWorkerThread {
    Q_OBJECT
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;
};

}   // namespace qm
