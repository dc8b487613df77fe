#include "app/ThumbnailViewMaker.h"

#include "app/ThumbnailView.h"
#include "platform/Threads.h"

#include <QMetaObject>

ThumbnailViewMaker::~ThumbnailViewMaker()
{
    OnMade = nullptr;
    if (thread_.joinable()) thread_.join();
}

void ThumbnailViewMaker::Make(Request request)
{
    if (busy_) {
        waiting_ = std::move(request);
        return;
    }
    Start(std::move(request));
}

void ThumbnailViewMaker::Start(Request request)
{
    if (thread_.joinable()) thread_.join();   // ended: its result is on its way or handled
    busy_ = true;
    const bool started = qm::TryStartThread(
        thread_,
        [this, request] {
            QImage rendering;
            try {
                rendering = ThumbnailViewForScreen(request.file, request.client, request.padding, request.ratio);
            } catch (...) {
                rendering = QImage();   // the screen shows the canvas itself
            }
            {
                std::lock_guard lock(doneMutex_);
                done_.emplace(request, std::move(rendering));
            }
            QMetaObject::invokeMethod(this, &ThumbnailViewMaker::Finished, Qt::QueuedConnection);
        },
        "qm-view-screen");
    if (started) return;
    // No thread to be had: made here, as it was before there was one.
    QImage rendering;
    try {
        rendering = ThumbnailViewForScreen(request.file, request.client, request.padding, request.ratio);
    } catch (...) { }
    Deliver(request, std::move(rendering));
}

void ThumbnailViewMaker::Finished()
{
    std::optional<std::pair<Request, QImage>> done;
    {
        std::lock_guard lock(doneMutex_);
        done.swap(done_);
    }
    if (done) Deliver(done->first, std::move(done->second));
}

void ThumbnailViewMaker::Deliver(const Request& request, QImage rendering)
{
    busy_ = false;
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        Start(std::move(next));   // the older rendering is of no use any more
        return;
    }
    if (OnMade) OnMade(request, std::move(rendering));
}
