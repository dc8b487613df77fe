#pragma once
// Flashing: the strip's pictures one after another in the viewer, each for the delay.
#include "render/WorkerThread.h"

namespace qm {

class TFlashThread : public TWorkerThread {
    Q_OBJECT
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;
};

} // namespace qm
