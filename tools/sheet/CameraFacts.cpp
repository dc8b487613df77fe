/*
 * Pulls a handful of tags out of an EXIF block with libexif and turns them into short caption
 * lines. Small readers check each entry's format and size before decoding it, and give an empty
 * string or 0 for what is absent or malformed. Those values go into a plain struct, and the line
 * builders work from the struct alone, so 0 and empty mean "unknown" from the reader to the
 * caption.
 */
#include "tools/sheet/CameraFacts.h"

#include <libexif/exif-data.h>

#include <QStringList>
#include <cmath>
#include <memory>

namespace qm::sheet {

namespace {

constexpr auto kLensModel = ExifTag(0xa434);   // not named by every libexif
constexpr int kMaxText = 120;                  // a caption line, not a field's whole bytes

// The entry stays owned by `data`, so it must not be used after the block is released. Null when
// the directory or the tag is absent.
ExifEntry* Entry(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    return data->ifd[ifd] ? exif_content_get_entry(data->ifd[ifd], tag) : nullptr;
}

QString Text(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry* e = Entry(data, ifd, tag);
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data) return {};
    // An ASCII field need not end in a NUL, so the length stops at the first NUL or at the entry's
    // size, whichever comes first.
    const QByteArray raw(reinterpret_cast<const char*>(e->data),
                         qsizetype(qstrnlen(reinterpret_cast<const char*>(e->data), e->size)));
    QString text = QString::fromUtf8(raw.left(kMaxText));
    // Cameras pad with spaces; a broken block may carry control bytes.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return text.simplified();
}

// The size is tested before decoding because a rational takes 8 bytes, two 32-bit numbers in the
// block's own byte order. A zero denominator gives 0, as a missing tag does: 28/10 reads as 2.8,
// 28/0 as 0.
double Rational(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry* e = Entry(data, ifd, tag);
    if (!e || !e->data || e->components < 1) return 0;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (e->format == EXIF_FORMAT_RATIONAL && e->size >= 8) {
        const ExifRational r = exif_get_rational(e->data, order);
        return r.denominator ? double(r.numerator) / r.denominator : 0;
    }
    if (e->format == EXIF_FORMAT_SRATIONAL && e->size >= 8) {
        const ExifSRational r = exif_get_srational(e->data, order);
        return r.denominator && r.numerator > 0 ? double(r.numerator) / r.denominator : 0;
    }
    return 0;
}

int Whole(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry* e = Entry(data, ifd, tag);
    if (!e || !e->data || e->components < 1) return 0;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) return exif_get_short(e->data, order);
    // Capped while still unsigned, so the conversion cannot turn negative: 4294967295 becomes
    // 16777216.
    if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
        return int(std::min<ExifLong>(exif_get_long(e->data, order), 1 << 24));
    return 0;
}

// One decimal at most, none when it is 0: 2.8, 8, 4.3.
QString Short(double v)
{
    const double r = std::round(v * 10) / 10;
    return r == std::floor(r) ? QString::number(qint64(r)) : QString::number(r, 'f', 1);
}

// False for NaN, infinities, negatives and the 0 that stands for a missing value; both bounds are
// exclusive.
bool Sane(double v, double max) { return std::isfinite(v) && v > 0 && v < max; }

}   // namespace

CameraFacts ReadCameraFacts(const QByteArray& exif)
{
    CameraFacts f;
    if (exif.isEmpty()) return f;
    ExifData* raw = exif_data_new();
    if (!raw) return f;
    const std::unique_ptr<ExifData, void (*)(ExifData*)> data(raw, exif_data_unref);
    // Read what is there: no tags made up to follow the standard.
    exif_data_unset_option(raw, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Reports no failure itself: after a block it cannot parse, the lookups below find no entries
    // and the fields keep their empty values.
    exif_data_load_data(raw, reinterpret_cast<const unsigned char*>(exif.constData()), unsigned(exif.size()));
    f.make = Text(raw, EXIF_IFD_0, EXIF_TAG_MAKE);
    f.model = Text(raw, EXIF_IFD_0, EXIF_TAG_MODEL);
    f.lens = Text(raw, EXIF_IFD_EXIF, kLensModel);
    f.exposureSeconds = Rational(raw, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME);
    f.fNumber = Rational(raw, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER);
    f.iso = Whole(raw, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS);
    f.focalMm = Rational(raw, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH);
    return f;
}

QString CameraLine(const CameraFacts& f)
{
    if (f.model.isEmpty()) return f.make;
    if (f.make.isEmpty()) return f.model;
    // "NIKON CORPORATION" with "NIKON D750", "Canon" with "Canon EOS 5D".
    const QString brand = f.make.section(QLatin1Char(' '), 0, 0);
    if (f.model.startsWith(brand, Qt::CaseInsensitive)) return f.model;
    return f.make + QLatin1Char(' ') + f.model;
}

QString LensLine(const CameraFacts& f) { return f.lens; }

QString ExposureLine(const CameraFacts& f)
{
    QStringList parts;
    if (Sane(f.exposureSeconds, 100000)) {
        const double t = f.exposureSeconds;
        // Shutter speeds are fractions of a second: 1/250 s, 1/3 s; longer or odd ones decimal.
        const double n = std::round(1 / t);
        // The fraction is used when 1/t lies within 5% of a whole number. 0.004 s gives n = 250
        // and "1/250 s"; 0.3 s gives 3.33 against 3, off by more than 0.15, so "0.3 s". From n =
        // 10 up, rounding is never off by more than the tolerance.
        parts << (t < 1 && std::abs(1 / t - n) <= 0.05 * n ? QStringLiteral("1/%1 s").arg(qint64(n))
                                                           : Short(t) + QStringLiteral(" s"));
    }
    if (Sane(f.fNumber, 1000)) parts << QStringLiteral("f/") + Short(f.fNumber);
    if (f.iso > 0) parts << QStringLiteral("ISO %1").arg(f.iso);
    if (Sane(f.focalMm, 100000)) parts << Short(f.focalMm) + QStringLiteral(" mm");
    return parts.join(QStringLiteral(", "));
}

}   // namespace qm::sheet
