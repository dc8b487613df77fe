#include "platform/ExifThumbnail.h"

#include <libexif/exif-data.h>

#include <cstdlib>
#include <memory>

namespace qm {

QByteArray ExifWithoutThumbnail(const QByteArray& exif)
{
    ExifData* raw = exif_data_new();
    if (!raw) return exif;
    const std::unique_ptr<ExifData, void (*)(ExifData*)> data(raw, exif_data_unref);
    // Load the tags as they are: no "fixing" (adding or dropping tags), unknown ones kept.
    exif_data_unset_option(raw, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(raw, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(raw, reinterpret_cast<const unsigned char*>(exif.constData()), unsigned(exif.size()));
    ExifContent* ifd1 = raw->ifd[EXIF_IFD_1];
    if (!raw->data && (!ifd1 || ifd1->count == 0)) return exif;

    // The block was read with libexif's default allocator, which is malloc's.
    std::free(raw->data);
    raw->data = nullptr;
    raw->size = 0;
    while (ifd1 && ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[ifd1->count - 1]);

    unsigned char* out = nullptr;
    unsigned int size = 0;
    exif_data_save_data(raw, &out, &size);
    if (!out || size == 0) {
        std::free(out);
        return exif;
    }
    QByteArray result(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return result;
}

}   // namespace qm
