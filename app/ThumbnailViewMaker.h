#pragma once
// Makes the thumbnail view for a scaled screen (ThumbnailViewForScreen) off the UI thread: a
// selection shows at once from the canvas, and its finer rendering follows. Only the latest
// request counts; one made while another renders waits for it and replaces any waiting one.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class ThumbnailViewMaker : public QObject {
public:
    struct Request {
        QString file;
        QSize client;
        int padding = 0;
        qreal ratio = 1.0;
        quint64 key = 0;   // the caller's, handed back with the rendering
    };
    explicit ThumbnailViewMaker(QObject* parent = nullptr) : QObject(parent) { }
    // Waits for a rendering under way (a decode); its result is dropped.
    ~ThumbnailViewMaker() override;

    // Called on this object's thread with each finished rendering.
    std::function<void(const Request& request, QImage rendering)> OnMade;

    void Make(Request request);

private:
    void Start(Request request);
    // On this object's thread, once the rendering is in `done_`.
    void Finished();
    void Deliver(const Request& request, QImage rendering);

    std::thread thread_;
    // The thread's result, handed over under the lock (the queued call carries none of it:
    // ThreadSanitizer cannot see the order Qt's event queue makes).
    std::mutex doneMutex_;
    std::optional<std::pair<Request, QImage>> done_;
    bool busy_ = false;
    std::optional<Request> waiting_;
};
