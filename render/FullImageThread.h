#pragma once
// The vertical grid: every picture at the viewer's size, one below the other.
#include "render/SheetThread.h"

namespace qm {

class TFullImageThread : public TSheetThread {
    Q_OBJECT
public:
    using TSheetThread::TSheetThread;

protected:
    void Execute() override;
};

}   // namespace qm
