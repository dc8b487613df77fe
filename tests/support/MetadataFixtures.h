#pragma once
// Picture files that carry metadata as cameras and editors write it, made with libvips.
#include <vips/vips8>

#include "platform/ImageIO.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace qmtest {

using vips::VImage;

inline const char kXmp[] = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                           "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Harbour at dawn</dc:title>"
                           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// An IPTC record (keyword "boats") in the Photoshop resource block JPEG files carry.
inline QByteArray IptcBlock()
{
    const QByteArray record = QByteArray("\x1c\x02\x19\x00\x05", 5) + "boats";
    QByteArray block = QByteArray("Photoshop 3.0\0", 14) + "8BIM" + QByteArray("\x04\x04\x00\x00", 4);
    const int n = int(record.size());
    block += char(n >> 24);
    block += char(n >> 16);
    block += char(n >> 8);
    block += char(n);
    block += record;
    if (n % 2) block += '\0';
    return block;
}

inline QByteArray Blob(const VImage& image, const char* name)
{
    if (image.get_typeof(name) == 0) return QByteArray();
    const void* data = nullptr;
    size_t size = 0;
    if (vips_image_get_blob(image.get_image(), name, &data, &size) != 0) return QByteArray();
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

inline QString Field(const VImage& image, const char* name)
{
    if (image.get_typeof(name) == 0) return QString();
    const char* value = nullptr;
    if (vips_image_get_string(image.get_image(), name, &value) != 0) return QString();
    return QString::fromUtf8(value);
}

// A camera-like JPEG, 60 x 40 as stored and turned a quarter by its EXIF orientation 6,
// with a thumbnail in its EXIF, XMP, IPTC and a Display P3 profile.
struct CameraJpeg {
    QString path;
    QByteArray icc;
    explicit CameraJpeg(const QString& p) : path(p)
    {
        qm::InitImaging();
        VImage ramp = VImage::xyz(60, 40);
        VImage rgb = VImage::bandjoin({ramp[0] * 4, ramp[1] * 6, ramp[0] + ramp[1]}).cast(VIPS_FORMAT_UCHAR);
        rgb = rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        VImage p3 = rgb.icc_transform("p3", VImage::option()->set("input_profile", "srgb"));
        p3 = p3.copy();
        icc = Blob(p3, VIPS_META_ICC_NAME);
        p3.set("exif-ifd0-Model", "TestCam");
        p3.set("exif-ifd2-DateTimeOriginal", "2021:05:06 07:08:09");
        p3.set("exif-ifd3-GPSLatitudeRef", "N");
        p3.set("exif-ifd3-GPSLatitude", "51/1 30/1 0/1");
        p3.set(VIPS_META_ORIENTATION, 6);
        vips_image_set_blob_copy(p3.get_image(), VIPS_META_XMP_NAME, kXmp, sizeof kXmp - 1);
        const QByteArray iptc = IptcBlock();
        vips_image_set_blob_copy(p3.get_image(), VIPS_META_IPTC_NAME, iptc.constData(), size_t(iptc.size()));
        void* thumb = nullptr;
        size_t thumbSize = 0;
        VImage::black(8, 8).write_to_buffer(".jpg", &thumb, &thumbSize);
        vips_image_set_blob_copy(p3.get_image(), "jpeg-thumbnail-data", thumb, thumbSize);
        g_free(thumb);
        p3.jpegsave(path.toUtf8().constData(), VImage::option()->set("Q", 95));
    }
};

inline VImage Header(const QString& path) { return VImage::new_from_file(path.toUtf8().constData()); }

// A minimal grey ICC profile (white point and one gamma curve): gamma 1 makes grey 128 a
// much lighter sRGB grey, so a profile left behind shows.
inline QByteArray LinearGreyProfile()
{
    QByteArray p(192, '\0');
    auto put32 = [&p](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) p[at + i] = char(v >> (24 - 8 * i));
    };
    auto tag = [&p](int at, const char* sig) { p.replace(at, 4, sig, 4); };
    put32(0, 192);
    put32(8, 0x02100000);
    tag(12, "mntr");
    tag(16, "GRAY");
    tag(20, "XYZ ");
    tag(36, "acsp");
    put32(68, 0x0000F6D6);   // D50
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 2);
    tag(132, "wtpt");
    put32(136, 156);
    put32(140, 20);
    tag(144, "kTRC");
    put32(148, 176);
    put32(152, 14);
    tag(156, "XYZ ");
    put32(164, 0x0000F6D6);
    put32(168, 0x00010000);
    put32(172, 0x0000D32D);
    tag(176, "curv");
    put32(184, 1);
    p[188] = 1;   // gamma 1.0 as u8Fixed8
    return p;
}

}   // namespace qmtest
