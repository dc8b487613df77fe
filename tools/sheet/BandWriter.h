#pragma once
// A page encoded on a thread of its own while it is still being drawn: the renderer says how
// many rows from the top are final, the encoder takes them as they come, and the file is
// complete a band's encoding after the last cell.
#include "platform/Bitmap.h"
#include "tools/sheet/BandEncoder.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace qm::sheet {

// The streaming format for an output, by its extension (PNG and JPEG stream; others do not).
std::optional<BandFormat> BandFormatFor(const QString& path);

class BandWriter {
public:
    // `page` is read, never written, and must stay as it is above the final rows until Finish.
    // `sink`, when given, takes the file's bytes as they are made, on the encoder's thread.
    using Sink = std::function<void(const QByteArray& bytes)>;
    BandWriter(BandFormat format, const Bitmap& page, const QByteArray& xmp = {}, Sink sink = {});
    ~BandWriter();
    BandWriter(const BandWriter&) = delete;
    BandWriter& operator=(const BandWriter&) = delete;

    // Rows [0, rows) of the page will not change any more (a smaller number than before is
    // ignored).
    void RowsFinal(int rows);
    // Every row is final: waits for the encoder and returns the file (with a sink: what the
    // sink did not take, nothing); throws qm::Error with the encoder's reason when it failed.
    QByteArray Finish();

private:
    void Loop();
    void Drain();   // the bytes made so far to the sink

    const Bitmap& page_;
    BandEncoder encoder_;
    const Sink sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int final_ = 0;
    bool stopping_ = false;
    bool encodedHere_ = false;   // no encoder thread: Finish encoded the page itself
    std::exception_ptr error_;
    std::thread thread_;
};

}   // namespace qm::sheet
