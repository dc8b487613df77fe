// Long grid and tile runs: the progress bar follows their cells, and Escape stops them as
// closing the window does (the stop request; what was drawn stays and the run ends through
// ThreadTerminate). Flashing, Cancel and the run indicator are left as they are.
#include "app/Form1.h"
#include "app/WindowRunHost.h"
#include "render/SheetThread.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>

namespace {

// Sees Escape before the focused control does, so that a viewer key press does not also
// toggle flashing; every other key, and Escape with no grid or tile run, goes on as before.
class RunStopKey : public QObject {
public:
    explicit RunStopKey(TForm1& form) : QObject(&form), form_(form) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only in the window itself: a message box or dialog keeps its own Escape.
        if (!widget || widget->window() != &form_) return false;
        return form_.StopSheetRuns();
    }

private:
    TForm1& form_;
};

}   // namespace

int RunProgressPercent(int32_t index, int32_t fileCount)
{
    if (fileCount <= 0 || index < 0) return 0;
    return int(std::min<int64_t>(100, (int64_t(index) + 1) * 100 / fileCount));
}

void TForm1::InstallRunStopKey() { qApp->installEventFilter(new RunStopKey(*this)); }

std::vector<qm::TWorkerThread*> TForm1::SheetRuns() const
{
    std::vector<qm::TWorkerThread*> out;
    for (qm::TWorkerThread* w : qm::TWorkerThread::Alive())
        if (w->Owner() == runHost_ && !w->isFinished() && dynamic_cast<qm::TSheetThread*>(w)) out.push_back(w);
    return out;
}

bool TForm1::StopSheetRuns()
{
    const std::vector<qm::TWorkerThread*> runs = SheetRuns();
    for (qm::TWorkerThread* w : runs) w->Terminate();
    return !runs.empty();
}

void TForm1::ShowRunProgress(int32_t index, int32_t fileCount)
{
    // QProgressBar repaints at once whenever its shown percentage changes, and a repaint paints
    // every pending region of the window, the viewer's too: in the middle of a draw step, for
    // every cell. With updates held off the bar is painted with the rest, after the step.
    ProgressBar1->setUpdatesEnabled(false);
    ProgressBar1->setValue(RunProgressPercent(index, fileCount));
    ProgressBar1->setUpdatesEnabled(true);
}
