#pragma once
// The tile sheet: shadowed thumbnails in rows of the chosen columns, on a white canvas.
#include "render/SheetThread.h"

namespace qm {

class TTileThread : public TSheetThread {
    Q_OBJECT
public:
    using TSheetThread::TSheetThread;

protected:
    void Execute() override;
};

}   // namespace qm
