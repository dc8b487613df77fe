#pragma once
// Where a picture in memory came from: the file it is the whole picture of. A picture knows
// this only while it is that file's picture at full size; anything that makes a new picture
// (a rendering, a canvas, a smaller decode) has no origin. Saving uses it to tell whether
// writing over a file would lose what the file holds.
#include <QString>
#include <memory>

namespace qm {

class Bitmap;
class PictureMetadata;   // the source file's metadata, as the writer carries it over

struct PictureOrigin {
    QString path;    // the file, as it was named when read
    int width = 0;   // the picture's full size as decoded (upright when turned)
    int height = 0;
    // The decode holds everything the file holds: one page or frame, 8 bits a sample, and
    // colours that came through unchanged. When false, writing over the file loses part of it.
    bool complete = false;
    std::shared_ptr<const PictureMetadata> metadata;
    // For a JPEG file: the quality its tables were made at (1-100; 0 for other files) and
    // whether its colour was sampled more coarsely than its brightness.
    int jpegQuality = 0;
    bool jpegSubsampled = false;
};

// Whether `picture` holds all that the file at `path` holds: it is that file's own picture
// at full size, decoded completely (links and different spellings of one file count as the
// same file). Pixel changes in place (an enhancement) keep this; a rendering does not.
bool HoldsAllOf(const Bitmap& picture, const QString& path);

// Whether two paths name one existing file (links followed).
bool SameFile(const QString& a, const QString& b);

}   // namespace qm
