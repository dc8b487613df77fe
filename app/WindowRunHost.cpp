/*
 * Carries a run's calls over to the form: settings are read from its controls at the moment of the
 * call, and pictures, progress and status text go to its viewer, strip and panels. Two calls leave
 * state for a later one: Files stores the count that CellDrawn reports progress against, and
 * ScreenCellDrawn leaves a cell that the next CanvasChanged uses up.
 */
#include "app/WindowRunHost.h"

#include "app/Form1.h"
#include "platform/Paths.h"
#include "render/FlashThread.h"

#include <QCheckBox>
#include <QLineEdit>

WindowRunHost::WindowRunHost(TForm1& form) : qm::RunHost(&form), form_(form) { }

bool WindowRunHost::Closing() const { return form_.Closing(); }

QStringList WindowRunHost::Files() const
{
    QStringList files;
    const int count = form_.ImageEnMView1->ImageCount();
    for (int k = 0; k < count; ++k) files.append(form_.ImageEnMView1->ImageFileName(k));
    // Still 0 until Files has run, so a run has to gather its files before it reports a cell.
    fileCount_ = count;
    return files;
}

qm::SheetSettings WindowRunHost::ReadSheetSettings() const
{
    qm::SheetSettings s;
    // The second argument stands in for text that is not a number; no range is checked here.
    s.columns = qm::StrToIntDef(form_.Columns1->text(), 1);
    s.width = qm::StrToIntDef(form_.Width1->text(), 320);
    s.height = qm::StrToIntDef(form_.Height1->text(), 240);
    s.padding = qm::StrToIntDef(form_.Padding1->text(), 6);
    return s;
}

QSize WindowRunHost::ViewerExtent() const
{
    return QSize(form_.ImageEnView1->ExtentX(), form_.ImageEnView1->ExtentY());
}

QSize WindowRunHost::ViewerClientSize() const
{
    return QSize(form_.ImageEnView1->ClientWidth(), form_.ImageEnView1->ClientHeight());
}

qm::Bitmap& WindowRunHost::Canvas() { return form_.ImageEnView1->IEBitmap(); }

void WindowRunHost::CanvasChanged(const QRect& area)
{
    if (!screenCell_) {
        form_.ImageEnView1->UpdateArea(area);
        return;
    }
    const QImage part = screenCell_->View();
    // Cleared so that the cell serves one update only; a later area without a cell of its own
    // takes the plain path above.
    screenCell_ = nullptr;
    form_.ImageEnView1->UpdateArea(area, &part);
}

void WindowRunHost::ClearViewer() { form_.ImageEnView1->Clear(); }

qreal WindowRunHost::ScreenRatio() const { return form_.ImageEnView1->DevicePixelRatio(); }

void WindowRunHost::InstallScreenCanvas(QImage canvas) { form_.ImageEnView1->SetScreenPicture(std::move(canvas)); }

// Only the address is kept, so the cell must stay alive and in place until the next CanvasChanged
// has read it.
void WindowRunHost::ScreenCellDrawn(const qm::Bitmap& cell) { screenCell_ = &cell; }

void WindowRunHost::CellDrawn(int32_t index, const qm::RunStatus& status)
{
    form_.SetStatusText(TForm1::FolderPanel, status.folder);
    form_.SetStatusText(TForm1::CountPanel, status.processing);
    form_.SetStatusText(TForm1::CurrentPanel, status.fileName);
    form_.SetStatusText(TForm1::WidthPanel, status.width);
    form_.SetStatusText(TForm1::HeightPanel, status.height);
    form_.SetStatusText(TForm1::MemoryPanel, status.memory);
    form_.ShowRunProgress(index, fileCount_);
    if (form_.OnCellDrawn) form_.OnCellDrawn(index);
}

void WindowRunHost::BeginCellBatch() { form_.ImageEnView1->HoldRefresh(); }

void WindowRunHost::EndCellBatch() { form_.ImageEnView1->ReleaseRefresh(); }

int WindowRunHost::BeginFlashing()
{
    form_.AFlashing = true;
    return form_.AFlashLastImage;
}

qm::FlashSettings WindowRunHost::ReadFlashSettings() const
{
    qm::FlashSettings s;
    s.delayMs = qm::FlashDelay(form_.Delay1->text());
    s.setThumbnailIndex = form_.SetThumbnailIndex1->isChecked();
    s.looping = form_.Loop1->isChecked();
    return s;
}

void WindowRunHost::ShowFlashPicture(qm::Bitmap picture, int index, bool selectInList, const qm::RunStatus& status)
{
    // Set before the picture changes, so a repaint from here on leaves out the paused prompt,
    // which is drawn only while AFlashing is false.
    form_.AFlashing = true;
    // Taken over, not copied: a view-sized picture's copy was a few milliseconds of each step.
    form_.ImageEnView1->IEBitmap() = std::move(picture);
    form_.ImageEnView1->Update();
    // BeginFlashing returns this index to the next flash run.
    form_.AFlashLastImage = index;
    if (selectInList) form_.ImageEnMView1->SetSelectedImage(index);
    form_.SetStatusText(TForm1::FolderPanel, status.folder);
    form_.SetStatusText(TForm1::CountPanel, status.processing);
    form_.SetStatusText(TForm1::CurrentPanel, status.fileName);
    if (form_.OnFlashShown) form_.OnFlashShown(index);
}
