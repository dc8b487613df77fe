#pragma once
// Writing picture files through libvips, and the loading and saving parameters of a picture
// (reading is imaging/decode/).
#include "platform/Bitmap.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace qm {

// Loading and saving parameters of one picture, as the viewer keeps them.
struct IOParams {
    QString Filename;   // the recorded file name: set by loads, saves and by callers
    QString FileType;   // libvips saver suffix of the format last read or written ("" = none)
    int OriginalWidth = 0;
    int OriginalHeight = 0;
    bool TooLarge = false;   // the last load was refused: the header claims too many pixels
    QString Error;           // why the last load failed, empty after success
    // A load refused by the decode budget: what it would take and what decoding may use.
    int64_t NeededBytes = 0;
    int64_t AllowedBytes = 0;
    // Quality of JPEG saves, 1-100; 0 chooses: a file's own picture at the quality its JPEG
    // was written at (estimated from its tables), anything else at kDefaultJpegQuality.
    int JpegQuality = 0;
    // An XMP packet written with the picture in the formats that hold one, in place of the
    // file's own (the sheet tool marks its sheets with it).
    QByteArray Xmp;
};

// The JPEG quality for pictures that did not come from a JPEG of their own.
constexpr int kDefaultJpegQuality = 90;

// Formats for SaveToFile's ImageFormat argument; below 1 means: by the file's extension.
enum ImageFileFormat : int { ioByExtension = 0, ioJPEG = 1, ioPNG, ioTIFF, ioGIF, ioBMP, ioWebP };

// Initialises libvips once for the process (safe to call from any thread, many times); false
// when it could not be started.
bool InitImaging();

class ImageIO {
public:
    explicit ImageIO(Bitmap* target = nullptr) : bitmap_(target) { }
    void AttachBitmap(Bitmap* target) { bitmap_ = target; }
    Bitmap* AttachedBitmap() const { return bitmap_; }

    IOParams Params;
    std::function<void(int percent)> OnProgress;
    std::function<void()> OnFinishWork;

    // Writes the attached bitmap; the format comes from the extension when ImageFormat < 1.
    // The file is replaced only once the new one is complete. Raises qm::Error on failure.
    void SaveToFile(const QString& path, int ImageFormat = 0);
    // The bytes SaveToFile would write, for a caller that writes them itself (into a stream).
    QByteArray EncodeFor(const QString& path, int ImageFormat = 0);

private:
    Bitmap* bitmap_ = nullptr;
};

}   // namespace qm
