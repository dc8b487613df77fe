// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips.h>

#include "tools/sheet/PictureFacts.h"

#include "imaging/TextHelpers.h"
#include "platform/FileNames.h"
#include "platform/ImageIO.h"
#include "platform/LibraryMessages.h"
#include "tools/sheet/SheetOptions.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace qm::sheet {

namespace {

// Asks for the field's type first, because a plain get on a missing field would leave a message in
// libvips's error buffer. A field that is present but holds no string fails in the get, so that
// message is cleared. The text belongs to the image; fromUtf8 copies it, so the result outlives
// the unref.
QString HeaderString(VipsImage* image, const char* field)
{
    if (vips_image_get_typeof(image, field) == 0) return {};
    const char* value = nullptr;
    if (vips_image_get_string(image, field, &value) != 0 || !value) {
        vips_error_clear();
        return {};
    }
    return QString::fromUtf8(value);
}

}   // namespace

QDateTime ParseExifDateTime(const QString& text)
{
    // The date itself takes 19 characters, so whatever follows is cut off before the exact parse.
    const QString head = text.trimmed().left(19);
    QDateTime dt = QDateTime::fromString(head, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    // An unset "0000:00:00 00:00:00" has no such month and is invalid already; the year check
    // turns away implausibly early dates that do parse.
    if (!dt.isValid() || dt.date().year() < 1800) return {};
    return dt;
}

QDateTime ModifiedTime(const PictureFacts& facts)
{
    if (!facts.file.exists) return {};
    return QDateTime::fromSecsSinceEpoch(WholeSeconds(facts.file.mtimeNs));
}

// Date counts as a header field although the file's time can stand in for it, since the EXIF date
// is preferred.
bool NeedsHeader(const std::vector<Caption>& captions)
{
    return std::any_of(captions.begin(), captions.end(),
                       [](Caption c) { return c != Caption::Name && c != Caption::Size; });
}

PictureFacts ReadPictureFacts(const QString& path, bool wantHeader)
{
    LibraryMessageScope messages(path);
    PictureFacts f;
    // Set before anything that can fail, so a file libvips cannot open still has its file facts.
    f.file = FileFactsOf(path);
    if (!wantHeader) return f;
    InitImaging();
    // A lazy open reads the header only; the pixels are never asked for.
    VipsImage* image =
        vips_image_new_from_file(EncodeFileName(path).constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!image) {
        vips_error_clear();
        return f;
    }
    // Stays 1, upright, when the field is missing or cannot be read.
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0)
        vips_error_clear();
    const int w = vips_image_get_width(image), h = vips_image_get_height(image);
    // Orientations 5 to 8 turn the picture by a quarter, so the sides swap: 6000 x 4000 with
    // orientation 6 becomes 4000 x 6000.
    f.size = orientation >= 5 && orientation <= 8 ? QSize(h, w) : QSize(w, h);
    // Nearest to the moment of exposure first; a field that is missing or does not parse gives way
    // to the next.
    for (const char* field : {"exif-ifd2-DateTimeOriginal", "exif-ifd2-DateTimeDigitized", "exif-ifd0-DateTime"}) {
        f.taken = ParseExifDateTime(HeaderString(image, field));
        if (f.taken.isValid()) break;
    }
    if (vips_image_get_typeof(image, VIPS_META_EXIF_NAME)) {
        const void* data = nullptr;
        size_t size = 0;
        // The blob belongs to the image, so it is copied into a QByteArray before the unref below.
        if (vips_image_get_blob(image, VIPS_META_EXIF_NAME, &data, &size) == 0 && data)
            f.camera = ReadCameraFacts(QByteArray(static_cast<const char*>(data), qsizetype(size)));
        else vips_error_clear();
    }
    g_object_unref(image);
    return f;
}

std::vector<QString> CaptionLines(const std::vector<Caption>& captions, const QString& path, const PictureFacts& facts)
{
    std::vector<QString> lines;
    const QLocale locale;
    for (Caption c : captions) {
        QString line;
        switch (c) {
        case Caption::Name:
            line = QFileInfo(path).fileName();
            break;
        case Caption::Size:
            line = FormatByteSize(uint32_t(std::min<int64_t>(facts.file.size, UINT32_MAX)));
            break;
        case Caption::Dimensions:
            if (!facts.size.isEmpty())
                line = QStringLiteral("%1 \u00d7 %2")
                           .arg(FormatThousands(facts.size.width()), FormatThousands(facts.size.height()));
            break;
        case Caption::Date: {
            // With neither time known the line stays empty and is dropped below.
            const QDateTime when = facts.taken.isValid() ? facts.taken : ModifiedTime(facts);
            if (when.isValid()) line = locale.toString(when, QLocale::ShortFormat);
            break;
        }
        case Caption::Camera:
            line = CameraLine(facts.camera);
            break;
        case Caption::Lens:
            line = LensLine(facts.camera);
            break;
        case Caption::Exposure:
            line = ExposureLine(facts.camera);
            break;
        }
        if (!line.isEmpty()) lines.push_back(line);
    }
    return lines;
}

}   // namespace qm::sheet
