#include "tools/sheet/BandWriter.h"

#include "platform/Error.h"
#include "platform/Threads.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace qm::sheet {

namespace {

// Rows handed to the encoder at a time: large enough for the deflater, small enough that the
// last band is encoded soon after it is final.
constexpr int kBandRows = 64;

}   // namespace

std::optional<BandFormat> BandFormatFor(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png")) return BandFormat::Png;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return BandFormat::Jpeg;
    return std::nullopt;
}

BandWriter::BandWriter(BandFormat format, const Bitmap& page, const QByteArray& xmp, Sink sink)
    : page_(page), encoder_(format, page.Width(), page.Height(), xmp), sink_(std::move(sink))
{
    // Without a thread to be had, Finish encodes the whole page on the caller's thread.
    (void)TryStartThread(
        thread_, [this] { Loop(); }, "qm-bands");
}

BandWriter::~BandWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BandWriter::RowsFinal(int rows)
{
    {
        std::lock_guard lock(mutex_);
        rows = std::clamp(rows, 0, page_.Height());
        if (rows <= final_) return;
        final_ = rows;
    }
    changed_.notify_all();
}

QByteArray BandWriter::Finish()
{
    RowsFinal(page_.Height());
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    else if (!std::exchange(encodedHere_, true)) Loop();   // no encoder thread: all rows now, once
    if (error_) std::rethrow_exception(error_);
    if (!sink_) return encoder_.Finish();
    Drain();
    sink_(encoder_.Finish());
    return {};
}

void BandWriter::Drain()
{
    if (!sink_) return;
    const QByteArray made = encoder_.TakeOutput();
    if (!made.isEmpty()) sink_(made);
}

void BandWriter::Loop()
{
    for (int done = 0;;) {
        int upTo = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return final_ > done || stopping_; });
            if (final_ <= done) return;   // stopping, everything final taken
            upTo = final_;
        }
        try {
            while (done < upTo) {
                const int count = std::min(kBandRows, upTo - done);
                encoder_.AddRows(page_.ScanLine(done), size_t(page_.RowStride()), count);
                done += count;
            }
            Drain();
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            return;
        }
    }
}

}   // namespace qm::sheet
