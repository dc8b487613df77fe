#pragma once
// The runs' host for the benchmarks: a strip and a viewer side by side, the window's default
// tile layout, and starting a run as the window's commands do (the viewer prepared and
// cleared, then the worker). It knows when a run's completion came, and what a run failed
// with.
#include "render/FlashThread.h"
#include "render/FullImageThread.h"
#include "render/RunHost.h"
#include "render/RunServices.h"
#include "render/TileThread.h"
#include "widgets/ImageView.h"
#include "widgets/ThumbStrip.h"

#include <QHBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace benchkit {

class BenchHost : public qm::RunHost {
public:
    QWidget window;
    qm::ThumbStrip* strip = nullptr;
    qm::ImageView* view = nullptr;
    qm::SheetSettings settings{6, 240, 190, 2};   // the window's layout controls at start-up
    qm::FlashSettings flash;                      // no delay, no looping
    std::shared_ptr<qm::RunServices> services = std::make_shared<qm::RunServices>();
    std::function<void(int index)> onCellDrawn;
    QStringList errors;

    BenchHost()
    {
        auto* row = new QHBoxLayout(&window);
        strip = new qm::ThumbStrip(&window);
        strip->setFixedWidth(175);
        view = new qm::ImageView(&window);
        row->addWidget(strip);
        row->addWidget(view, 1);
        window.resize(1141, 702);
    }
    ~BenchHost() override { closing_ = true; }

    // The Tile command, and a re-layout as a spinner's click makes it.
    void StartTile()
    {
        PrepareViewer();
        Start(new qm::TTileThread(*this, services));
    }
    // The vertical grid command.
    void StartGrid()
    {
        PrepareViewer();
        Start(new qm::TFullImageThread(*this, services));
    }
    // Flash pressed: from the second picture on, as the window's Flash button starts it.
    void StartFlash()
    {
        flashLast_ = 0;
        view->SetAutoShrink(true);
        view->Fit(true);
        view->Clear();
        Start(new qm::TFlashThread(*this));
    }
    // No run started here is still going (its completion ran).
    bool Idle() const { return running_ == 0; }

    bool Closing() const override { return closing_; }
    QStringList Files() const override
    {
        QStringList files;
        for (int k = 0; k < strip->ImageCount(); ++k) files << strip->ImageFileName(k);
        return files;
    }
    qm::SheetSettings ReadSheetSettings() const override { return settings; }
    QSize ViewerExtent() const override { return QSize(view->ExtentX(), view->ExtentY()); }
    QSize ViewerClientSize() const override { return QSize(view->ClientWidth(), view->ClientHeight()); }
    qm::Bitmap& Canvas() override { return view->IEBitmap(); }
    void CanvasChanged(const QRect& area) override { view->UpdateArea(area); }
    void BeginCellBatch() override { view->HoldRefresh(); }
    void EndCellBatch() override { view->ReleaseRefresh(); }
    void ClearViewer() override { view->Clear(); }
    void CellDrawn(int32_t index, const qm::RunStatus&) override
    {
        if (onCellDrawn) onCellDrawn(index);
    }
    int BeginFlashing() override { return flashLast_; }
    qm::FlashSettings ReadFlashSettings() const override { return flash; }
    void ShowFlashPicture(qm::Bitmap picture, int index, bool, const qm::RunStatus&) override
    {
        view->IEBitmap() = std::move(picture);
        view->Update();
        flashLast_ = index;
    }

private:
    void PrepareViewer()
    {
        view->SetAutoShrink(false);
        view->SetZoom(100);
        view->Clear();
    }
    void Start(qm::TWorkerThread* worker)
    {
        ++running_;
        worker->OnTerminate = [this](qm::TWorkerThread* sender) {
            if (sender->HasFatalException()) errors << sender->FatalException();
            view->Update();
            --running_;
        };
        worker->Start();
    }

    bool closing_ = false;
    int running_ = 0;
    int flashLast_ = -1;
};

}   // namespace benchkit
