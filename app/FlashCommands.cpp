// Flashing: the Flash button, Loop, starting a flash run and the viewer's pause/resume toggle.
#include "app/Controls.h"
#include "app/Form1.h"
#include "render/FlashThread.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

void TForm1::StartFlashThread()
{
    SetRunIndicator(true);
    // Only one flash run shows images: a run still going (a tile worker's end restarts
    // flashing beside it) is asked to stop and its end is then ignored.
    if (auto* previous = qobject_cast<qm::TWorkerThread*>(ACurrentFlashRun.data())) previous->Terminate();
    AFlashThread = new qm::TFlashThread(RunHost());
    ACurrentFlashRun = AFlashThread;
    StartWorker(AFlashThread);
}

void TForm1::Flash1Click()
{
    if (Flash1->isChecked()) {
        AFlashLastImage = 0;
        ImageEnView1->IEBitmap().Allocate(ImageEnView1->ExtentX(), ImageEnView1->ExtentY(), qm::PixelFormat::ie24RGB,
                                          qRgb(255, 255, 255), 255);
        ImageEnView1->SetAutoShrink(true);
        ImageEnView1->Fit(true);
        Fit1->setChecked(true);
        SetEnabled({VerticalGrid1, VerticalGrid2, VerticalGrid3, Tile1, Tile2, Tile3}, false);
        Cancel1->setEnabled(true);
        ImageEnView1->Clear();
        StartFlashThread();
    } else {
        if (AFlashThread) {
            AFlashThread->Terminate();
            LabelThread1->setText(QStringLiteral("Thread is Not Running..."));
        }
        // Another worker's end may have cleared the reference while a run still shows
        // images: switching Flash off stops that run too.
        if (auto* current = qobject_cast<qm::TWorkerThread*>(ACurrentFlashRun.data())) current->Terminate();
        Cancel1->setEnabled(false);
        ARestartThread = false;
    }
}

void TForm1::Loop1Click()
{
    if (Loop1->isChecked()) AFlashLastImage = 0;
}

void TForm1::ViewerToggle()
{
    ARestartThread = !ARestartThread;
    if (AFlashThread) {
        AFlashThread->Terminate();
        LabelThread1->setText(QStringLiteral("Thread is Not Running..."));
        Cancel1->setEnabled(false);
        AFlashing = false;
    }
    if (Flash1->isChecked() && ARestartThread) {
        if (ImageEnMView1->ImageCount() - 1 == AFlashLastImage) AFlashLastImage = 0;
        AFlashThread = nullptr;
        Cancel1->setEnabled(true);
        ImageEnView1->Clear();
        SetRunIndicator(true);
        AFlashing = true;
        StartFlashThread();
    }
}
