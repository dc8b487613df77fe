/*
 * Builds an EXIF block in memory from plain field values, so a test can state what a camera wrote,
 * down to fields that are absent or hold senseless numbers. MakeExif turns each member given in
 * ExifFields into one libexif entry, serialises them and returns the bytes, while members left at
 * their defaults add no entry. Byte order is little-endian throughout: the data object and the
 * hand-packed numbers must agree, or a reader would see swapped values.
 */
#pragma once
// EXIF blocks as cameras write them, made with libexif: only the fields a test gives.
#include <libexif/exif-data.h>

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace qmtest {

struct ExifFields {
    const char* make = nullptr;
    const char* model = nullptr;
    const char* lens = nullptr;
    std::optional<std::pair<unsigned, unsigned>> exposure, fNumber, focal;
    std::optional<unsigned short> iso;
};

inline QByteArray MakeExif(const ExifFields& f)
{
    ExifData* d = exif_data_new();
    exif_data_set_byte_order(d, EXIF_BYTE_ORDER_INTEL);
    exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    const auto add = [&](ExifIfd ifd, int tag, ExifFormat format, unsigned components, const void* bytes,
                         unsigned size) {
        ExifEntry* e = exif_entry_new();
        e->tag = ExifTag(tag);
        e->format = format;
        e->components = components;
        e->size = size;
        e->data = static_cast<unsigned char*>(std::malloc(size));
        std::memcpy(e->data, bytes, size);
        exif_content_add_entry(d->ifd[ifd], e);
        // The content holds its own reference after the add, so dropping this one leaves the entry
        // owned by `d`.
        exif_entry_unref(e);
    };
    const auto text = [&](ExifIfd ifd, int tag, const char* s) {
        // An ASCII field counts its closing NUL, so "Canon" is stored as 6 components of one byte
        // each.
        if (s) add(ifd, tag, EXIF_FORMAT_ASCII, unsigned(std::strlen(s) + 1), s, unsigned(std::strlen(s) + 1));
    };
    const auto rational = [&](int tag, const std::optional<std::pair<unsigned, unsigned>>& v) {
        if (!v) return;
        unsigned char b[8];
        // A zero denominator is written as given, which lets a test store 1/0.
        exif_set_rational(b, EXIF_BYTE_ORDER_INTEL, ExifRational{v->first, v->second});
        add(EXIF_IFD_EXIF, tag, EXIF_FORMAT_RATIONAL, 1, b, 8);
    };
    text(EXIF_IFD_0, EXIF_TAG_MAKE, f.make);
    text(EXIF_IFD_0, EXIF_TAG_MODEL, f.model);
    text(EXIF_IFD_EXIF, 0xa434, f.lens);
    rational(EXIF_TAG_EXPOSURE_TIME, f.exposure);
    rational(EXIF_TAG_FNUMBER, f.fNumber);
    rational(EXIF_TAG_FOCAL_LENGTH, f.focal);
    if (f.iso) {
        unsigned char b[2];
        exif_set_short(b, EXIF_BYTE_ORDER_INTEL, *f.iso);
        add(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, EXIF_FORMAT_SHORT, 1, b, 2);
    }
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    exif_data_save_data(d, &buf, &len);
    // QByteArray copies the bytes, so the buffer libexif allocated can be freed straight after.
    QByteArray out(reinterpret_cast<const char*>(buf), int(len));
    std::free(buf);
    exif_data_unref(d);
    return out;
}

}   // namespace qmtest
