#pragma once
// The vertical grid: every picture at the viewer's size, one below the other.
#include "render/PreparedCanvas.h"
#include "render/WorkerThread.h"

namespace qm {

class TFullImageThread : public TWorkerThread {
    Q_OBJECT
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;

private:
    CanvasTurn turn_;
};

} // namespace qm
