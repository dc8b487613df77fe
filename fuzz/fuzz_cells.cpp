// Feeds arbitrary bytes to the cells' own readers alone (JPEG from a file and from memory, PNG,
// TIFF, GIF, WebP, HEIC, a raw file's preview), without the general reader behind them: their
// parsers are ours, and libvips' per-input set-up, which is most of fuzz_decode's time, is left
// out. Every reader sees every input (each checks the first bytes itself); the first byte picks
// the name's extension (raw names for the preview reader) and the orientation, the second the
// box.
#include "fuzz/DecodeFuzzing.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/GifCell.h"
#include "imaging/decode/HeifCell.h"
#include "imaging/decode/PngCell.h"
#include "imaging/decode/RawCell.h"
#include "imaging/decode/TiffCell.h"
#include "imaging/decode/WebpCell.h"
#include "platform/ImageIO.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

const char* const kExtensions[] = {"jpg", "png", "tif", "gif", "webp", "heic", "dng", "nef"};

using Reader = bool (*)(const QString&, int, int, qm::CellPicture&);

// A reader that takes a file gives a picture, never larger than the file says it is.
void Check(Reader read, const QString& path, int box)
{
    qm::CellPicture cell;
    if (!read(path, box, box, cell)) return;
    if (cell.picture.IsEmpty() || cell.originalWidth < 1 || cell.originalHeight < 1) __builtin_trap();
    if (cell.picture.Width() > cell.originalWidth || cell.picture.Height() > cell.originalHeight) __builtin_trap();
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The CMYK fallback profile is read through libvips.
    qm::InitImaging();
    UseFuzzDecodeBudget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t select = data[0];
    const int box = 1 + data[1] / 2;   // 1 .. 128: a cell is small, so the readers shrink
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QString path = WriteFuzzInput(QStringLiteral("input.") + QLatin1String(kExtensions[select & 7]), bytes);
    if (path.isEmpty()) return 0;
    for (Reader read : {&qm::DecodeRawPreviewForCell, &qm::DecodePlainJpeg, &qm::DecodePlainPng, &qm::DecodePlainTiff,
                        &qm::DecodePlainGif, &qm::DecodePlainWebp, &qm::DecodePlainHeic})
        Check(read, path, box);
    qm::CellPicture cell;
    if (qm::DecodeJpegBytes(bytes, box, box, (select >> 3) % 9, cell) && cell.picture.IsEmpty()) __builtin_trap();
    return 0;
}
