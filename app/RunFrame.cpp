// The frame around every run: the run indicator, the start protocol's common steps, the
// completion handler, Cancel, and stopping the workers when the window closes.
#include "app/Controls.h"
#include "app/Form1.h"
#include "app/WindowRunHost.h"
#include "platform/Error.h"
#include "render/FlashThread.h"
#include "render/FullImageThread.h"
#include "render/SheetThread.h"
#include "render/TileThread.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

const QColor kGold(255, 215, 0);
const QColor kMoneyGreen(192, 220, 192);
constexpr int kShutDownWaitMs = 2000;

void SetWindowColour(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

}   // namespace

void TForm1::SetRunIndicator(bool running)
{
    SetFixedBackground(ProcessingPanel1, running ? kGold : kMoneyGreen);
    // The label's own colour is kept but not painted: its text is the panel's.
    SetWindowColour(LabelThread1, running ? QColor(Qt::white) : QColor(Qt::black));
    LabelThread1->setText(running ? QStringLiteral("Thread Is Running...")
                                  : QStringLiteral("Thread Is Not Running..."));
}

void TForm1::StartWorker(qm::TWorkerThread* worker)
{
    // The window may be gone by the time a worker ends; then its end touches nothing.
    worker->OnTerminate = [form = QPointer<TForm1>(this)](qm::TWorkerThread* sender) {
        if (form && !form->Closing()) form->Guarded([&] { form->ThreadTerminate(sender); });
    };
    worker->Start();
}

void TForm1::ThreadTerminate(qm::TWorkerThread* sender)
{
    if (!sender) throw qm::Error(QStringLiteral("Assertion failure (Unit1)"));
    if (sender->HasFatalException()) {
        if (sender->FatalIsForeign())
            Dialogs().MessageBox(sender->FatalException(), QStringLiteral("Quiltmere"), qm::MsgIcon::None,
                                 qm::MsgButtons::Ok);
        else Dialogs().ShowError(sender->FatalException());
    }
    // A flash worker replaced by a newer run: the newer run owns the window's flash state, and
    // its own end decides about the next run.
    const bool supersededFlash =
        qobject_cast<qm::TFlashThread*>(sender) && sender != ACurrentFlashRun.data() && sender != AFlashThread;
    if (supersededFlash) return;

    AFullImageThread = nullptr;
    ATileThread = nullptr;
    AFlashThread = nullptr;
    AFlashing = false;
    ImageEnView1->Repaint();
    SetRunIndicator(false);
    SetStatusText(CountPanel, QString());
    SetStatusText(CurrentPanel, QString());
    if (dynamic_cast<qm::TSheetThread*>(sender)) ProgressBar1->setValue(0);   // it followed the cells
    SetEnabled(
        {Folder1,          Folder2,         Fill1,         Fill2,   Fill3,   Tile1,  Tile2,  Tile3,  Flash1,
         VerticalGrid1,    VerticalGrid2,   VerticalGrid3, SaveAs1, SaveAs2, Print1, Print2, Print3, PrintThumbnails1,
         PrintThumbnails2, PrintThumbnails3},
        true);
    // The flash restart. With an empty strip a looping run would end at once and be restarted
    // at once, round and round: flashing then waits for pictures instead.
    if (ARestartThread && Loop1->isChecked() && ImageEnMView1->ImageCount() > 0) {
        ImageEnView1->Clear();
        StartFlashThread();
    }
}

void TForm1::Cancel1Click()
{
    const std::initializer_list<qm::TWorkerThread*> held{AFlashThread, AFullImageThread, ATileThread};
    for (qm::TWorkerThread* worker : held) {
        if (!worker) continue;
        worker->Terminate();
        LabelThread1->setText(QStringLiteral("Thread is Not Running..."));
    }
    ARestartThread = !ARestartThread;
}

void TForm1::ShutDownWorkers()
{
    // closing_ is already set: pending steps are dropped and every completion skips the window.
    auto ours = [this] {
        std::vector<qm::TWorkerThread*> out;
        for (qm::TWorkerThread* w : qm::TWorkerThread::Alive())
            if (w->Owner() == runHost_ && !w->isFinished()) out.push_back(w);
        return out;
    };
    for (qm::TWorkerThread* w : ours()) w->Terminate();
    // Keep the event loop turning so that a worker blocked on a step gets its answer; a worker
    // in the middle of one decode may finish it. Past the deadline the window goes anyway: the
    // workers no longer reach it.
    QDeadlineTimer deadline(kShutDownWaitMs);
    while (!ours().empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    AFullImageThread = nullptr;
    ATileThread = nullptr;
    AFlashThread = nullptr;
}
