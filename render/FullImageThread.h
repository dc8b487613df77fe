#pragma once
// The vertical grid: every picture at the viewer's size, one below the other.
#include "render/WorkerThread.h"

namespace qm {

class TFullImageThread : public TWorkerThread {
    Q_OBJECT
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;
};

} // namespace qm
