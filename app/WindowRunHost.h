#pragma once
// The window as the runs see it: the strip's files, the layout and flash controls, the viewer's
// picture and the status panels. Owned by the window and destroyed with it.
#include "render/RunHost.h"

class TForm1;

class WindowRunHost : public qm::RunHost {
    Q_OBJECT
public:
    explicit WindowRunHost(TForm1& form);

    bool Closing() const override;
    QStringList Files() const override;
    qm::SheetSettings ReadSheetSettings() const override;
    QSize ViewerExtent() const override;
    QSize ViewerClientSize() const override;
    qm::Bitmap& Canvas() override;
    void CanvasChanged(const QRect& area) override;
    void ClearViewer() override;
    qreal ScreenRatio() const override;
    void InstallScreenCanvas(QImage canvas) override;
    void ScreenCellDrawn(const qm::Bitmap& cell) override;
    void CellDrawn(int32_t index, const qm::RunStatus& status) override;
    void BeginCellBatch() override;
    void EndCellBatch() override;
    int BeginFlashing() override;
    qm::FlashSettings ReadFlashSettings() const override;
    void ShowFlashPicture(qm::Bitmap picture, int index, bool selectInList, const qm::RunStatus& status) override;

private:
    TForm1& form_;
    mutable int32_t fileCount_ = 0;            // of the latest run's gather step: the progress bar's whole
    const qm::Bitmap* screenCell_ = nullptr;   // ScreenCellDrawn's, for the CanvasChanged after it
};
