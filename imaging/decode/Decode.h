#pragma once
// The one way in for reading a picture. A request names a file (or holds its bytes), the box the
// picture must cover, whether it is turned upright, and what it is for; the result holds the
// picture, the file's full upright size, its facts and one status. Never throws.
#include "platform/Bitmap.h"
#include "platform/FileFacts.h"
#include "platform/ImageIO.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>

namespace qm {

enum class DecodePurpose {
    Cell,     // a sheet or grid cell: the plain-file readers first, fitted from rows as they come
    Viewer,   // the viewer, the strip, flashing: for the box (bounded readers, then the general one)
    Save,     // the file's own picture at full size, to be saved over it (keeps its origin)
    Print,    // a page's picture for its box
};

enum class DecodeStatus {
    Ok,
    Unreadable,   // not a picture, or a broken one: `reason` has the reader's words
    TooLarge,     // past the pixel limit, or the decode budget (`neededBytes` > `allowedBytes`)
    Refused,      // not a regular file: never opened
};

struct DecodeRequest {
    QString path;               // the file; or, when `bytes` is not empty, only its name
    QByteArray bytes;           // a picture in memory, read as a file with `extension` would be
    QString extension;          // for `bytes`; without a dot
    QSize box;                  // the picture is decoded to cover it; a side below 1: full size
    bool upright = true;        // turned by the file's orientation tag
    bool checkUnknown = true;   // when the extension's reader fails, sniff the content
    DecodePurpose purpose = DecodePurpose::Viewer;

    static DecodeRequest File(const QString& path, DecodePurpose purpose, QSize box = {});
    static DecodeRequest Bytes(const QByteArray& bytes, const QString& extension, DecodePurpose purpose,
                               QSize box = {});
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Unreadable;
    QString reason;             // empty when Ok
    int64_t neededBytes = 0;    // TooLarge by the budget: what the decode would take
    int64_t allowedBytes = 0;   // and what the program may use for decoding
    Bitmap picture;             // empty unless Ok
    QSize fullSize;             // the file's picture at its own size, upright when asked
    QString fileType;           // the format the general reader read ("" from a plain-file reader)
    FileFacts facts;            // of `path` (empty for bytes)
    bool Ok() const { return status == DecodeStatus::Ok; }
};

DecodeResult Decode(const DecodeRequest& request);

// One line saying why a picture was not read: "too large to decode (N MB needed, M MB allowed)"
// for the budget, the reader's own words otherwise.
QString RefusalText(const DecodeResult& result);

// The viewer's read of a whole file into the bitmap `io` is attached to, upright: the result is
// recorded in its parameters (name, format, size, or why not). False when the file could not be
// read, the bitmap then as it was.
bool LoadFromFile(ImageIO& io, const QString& path);

}   // namespace qm
