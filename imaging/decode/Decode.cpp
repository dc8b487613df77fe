/*
 * Turns a request into one result by trying narrow readers before the general one. A request's
 * bytes, when not empty, win over its path; otherwise the file is first checked to exist and be
 * regular, so a missing file or a folder reaches no reader. Upright cells then go to the
 * plain-file readers, boxed viewer and print requests to the bounded one, and whatever these turn
 * down, with all saves and in-memory pictures, to the general reader. The viewer's whole-file load
 * runs through the same path and copies the outcome into its own parameters.
 */
#include "imaging/decode/Decode.h"

#include "imaging/decode/CellDecode.h"
#include "imaging/decode/GeneralReader.h"
#include "imaging/decode/GifCell.h"
#include "imaging/decode/HeifCell.h"
#include "imaging/decode/PngCell.h"
#include "imaging/decode/RawCell.h"
#include "imaging/decode/TiffCell.h"
#include "imaging/decode/WebpCell.h"
#include "platform/LibraryMessages.h"

#include <QStringList>

namespace qm {

namespace {

constexpr int64_t kMB = 1024 * 1024;

// A cell's plain-file readers, cheapest first; each says no to what it does not take plainly.
bool PlainCell(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    return DecodeRawPreviewForCell(path, boxWidth, boxHeight, out) || DecodePlainJpeg(path, boxWidth, boxHeight, out) ||
        DecodePlainPng(path, boxWidth, boxHeight, out) || DecodePlainTiff(path, boxWidth, boxHeight, out) ||
        DecodePlainGif(path, boxWidth, boxHeight, out) || DecodePlainWebp(path, boxWidth, boxHeight, out) ||
        DecodePlainHeic(path, boxWidth, boxHeight, out);
}

// The readers that keep a picture shown fitted (the viewer, the strip, a page) to what the box
// shows where the general reader would make a canvas far larger than the file (a GIF's frame far
// out on its screen). None of them turns by an orientation. False: the general reader decides.
bool BoundedForBox(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    return DecodePlainGif(path, boxWidth, boxHeight, out);
}

void General(const DecodeRequest& request, DecodeResult& result)
{
    LoadRequest load;
    // A box set on a Save is not passed on. The general reader records an origin only for a
    // picture it did not scale down, so a box here could cost the save both pixels and origin.
    if (request.purpose != DecodePurpose::Save) {
        load.boxWidth = request.box.width();
        load.boxHeight = request.box.height();
    }
    load.adjustOrientation = request.upright;
    load.checkUnknown = request.checkUnknown;
    IOParams params;
    const bool ok = request.bytes.isEmpty()
        ? DecodeGeneral(request.path, result.picture, load, &params)
        : DecodeGeneralBytes(request.bytes, request.extension, result.picture, load, &params);
    if (ok) {
        result.status = DecodeStatus::Ok;
        // With upright asked, the sides are already swapped for a quarter turn: a 4000 x 3000 file
        // with orientation 6 gives 3000 x 4000.
        result.fullSize = QSize(params.OriginalWidth, params.OriginalHeight);
        result.fileType = params.FileType;
        return;
    }
    // Keeps the picture empty unless Ok, even if the reader failed after filling it.
    result.picture = Bitmap();
    // The pixel limit leaves both byte counts at 0; only a budget refusal sets them, and
    // RefusalText tells the two apart by that.
    result.status = params.TooLarge ? DecodeStatus::TooLarge : DecodeStatus::Unreadable;
    result.reason = params.Error;
    result.neededBytes = params.NeededBytes;
    result.allowedBytes = params.AllowedBytes;
}

// A plain reader's answer as the result.
void Took(CellPicture& read, DecodeResult& result)
{
    result.status = DecodeStatus::Ok;
    result.picture = std::move(read.picture);
    result.fullSize = QSize(read.originalWidth, read.originalHeight);
}

// Starts from a fresh result, so the status is the default Unreadable and anything half filled
// before the exception is dropped; only the facts carry over.
DecodeResult Failed(const FileFacts& facts, const QString& reason)
{
    DecodeResult failed;
    failed.facts = facts;
    failed.reason = reason;
    return failed;
}

}   // namespace

DecodeRequest DecodeRequest::File(const QString& path, DecodePurpose purpose, QSize box)
{
    DecodeRequest r;
    r.path = path;
    r.purpose = purpose;
    r.box = box;
    return r;
}

DecodeRequest DecodeRequest::Bytes(const QByteArray& bytes, const QString& extension, DecodePurpose purpose, QSize box)
{
    DecodeRequest r;
    r.bytes = bytes;
    r.extension = extension;
    r.purpose = purpose;
    r.box = box;
    return r;
}

DecodeResult Decode(const DecodeRequest& request)
{
    // What the readers' libraries say about the file comes out as one line naming it.
    LibraryMessageScope messages(request.path.isEmpty() ? QStringLiteral("(picture in memory)") : request.path);
    // Declared outside the try so that the handlers can still pass on the facts gathered before a
    // throw.
    DecodeResult result;
    try {
        if (request.bytes.isEmpty()) {
            result.facts = FileFactsOf(request.path);
            if (!result.facts.exists) {
                result.reason = QStringLiteral("Cannot open %1").arg(request.path);
                return result;
            }
            if (!result.facts.regular) {
                result.status = DecodeStatus::Refused;
                result.reason = QStringLiteral("Not a picture file: %1").arg(request.path);
                return result;
            }
        }
        // The plain readers take only a path and are not told about orientation, so bytes in
        // memory and requests for the stored orientation must skip them.
        if (request.purpose == DecodePurpose::Cell && request.bytes.isEmpty() && request.upright) {
            CellPicture cell;
            if (PlainCell(request.path, request.box.width(), request.box.height(), cell)) {
                Took(cell, result);
                return result;
            }
        }
        // A default QSize is -1 x -1, so a request without a box goes on to the general reader at
        // full size.
        const bool boxed = request.box.width() >= 1 && request.box.height() >= 1;
        if ((request.purpose == DecodePurpose::Viewer || request.purpose == DecodePurpose::Print) && boxed &&
            request.bytes.isEmpty()) {
            CellPicture bounded;
            if (BoundedForBox(request.path, request.box.width(), request.box.height(), bounded)) {
                Took(bounded, result);
                return result;
            }
        }
        General(request, result);
    } catch (const std::exception& e) {
        return Failed(result.facts, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Failed(result.facts, QStringLiteral("The picture could not be read"));
    }
    return result;
}

bool LoadFromFile(ImageIO& io, const QString& path)
{
    bool ok = false;
    if (Bitmap* target = io.AttachedBitmap()) {
        DecodeResult decoded = Decode(DecodeRequest::File(path, DecodePurpose::Viewer));
        // These four are written on success too, which clears an earlier failure; name, format and
        // size change only with the bitmap.
        IOParams& p = io.Params;
        p.TooLarge = decoded.status == DecodeStatus::TooLarge;
        p.Error = decoded.reason;
        p.NeededBytes = decoded.neededBytes;
        p.AllowedBytes = decoded.allowedBytes;
        ok = decoded.Ok();
        if (ok) {
            *target = std::move(decoded.picture);
            p.Filename = path;
            p.FileType = decoded.fileType;
            p.OriginalWidth = decoded.fullSize.width();
            p.OriginalHeight = decoded.fullSize.height();
        }
    }
    // Both callbacks run on failure and with no bitmap attached, so a waiting caller is always
    // released.
    if (io.OnProgress) io.OnProgress(100);
    if (io.OnFinishWork) io.OnFinishWork();
    return ok;
}

QString RefusalText(const DecodeResult& result)
{
    if (result.Ok()) return QString();
    // Needed rounds up and allowed down, so the two never print as equal: 1048577 bytes against
    // 1048576 reads as 2 MB needed, 1 MB allowed.
    if (result.status == DecodeStatus::TooLarge && result.neededBytes > result.allowedBytes)
        return QStringLiteral("too large to decode (%1 MB needed, %2 MB allowed)")
            .arg((result.neededBytes + kMB - 1) / kMB)
            .arg(result.allowedBytes / kMB);
    // A reader may say it in several lines (libvips stacks its loaders' messages).
    QStringList lines;
    // Blank and repeated lines are dropped: "bad header", an empty line, "bad header" and "no
    // data" become "bad header; no data".
    for (const QString& line : result.reason.split(QLatin1Char('\n'))) {
        const QString trimmed = line.simplified();
        if (!trimmed.isEmpty() && !lines.contains(trimmed)) lines << trimmed;
    }
    return lines.isEmpty() ? QStringLiteral("cannot be read") : lines.join(QStringLiteral("; "));
}

}   // namespace qm
