#pragma once
// The tile sheet: shadowed thumbnails in rows of the chosen columns, on a white canvas.
#include "render/PreparedCanvas.h"
#include "render/WorkerThread.h"

namespace qm {

class TTileThread : public TWorkerThread {
    Q_OBJECT
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;

private:
    CanvasTurn turn_;
};

} // namespace qm
