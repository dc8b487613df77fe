#pragma once
// JPEG fixtures written with libjpeg: the colour spaces, samplings, scan scripts, restart
// intervals and markers that QImage's writer does not offer.
#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <initializer_list>
#include <jpeglib.h>
#include <vector>

namespace qmtest {

struct JpegOptions {
    enum class Space { Rgb, Grey, Cmyk, Ycck } space = Space::Rgb;
    int hSample = 2, vSample = 2;   // of the first component (the others 1 x 1)
    bool progressive = false;
    std::vector<jpeg_scan_info> scans;   // a scan script of its own (progressive)
    int restartRows = 0;                 // restart markers every this many MCU rows
    bool adobe = true;                   // CMYK: the Adobe marker (readers then take the ink inverted)
    QByteArray iccProfile;               // embedded as APP2 markers
    int quality = 92;
};

// One scan of a script: its components, its band Ss..Se and its successive approximation.
inline jpeg_scan_info ScanOf(std::initializer_list<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info s{};
    s.comps_in_scan = int(components.size());
    int k = 0;
    for (int c : components) s.component_index[k++] = c;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    return s;
}

// CMYK pixels are made from the image's RGB as plain complements (c = 255 - r, m = 255 - g,
// y = 255 - b, k = 0), stored inverted when the Adobe marker is written.
inline QByteArray WriteJpeg(const QImage& source, const JpegOptions& o)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    const bool cmyk = o.space == JpegOptions::Space::Cmyk || o.space == JpegOptions::Space::Ycck;
    c.input_components = o.space == JpegOptions::Space::Grey ? 1 : cmyk ? 4 : 3;
    c.in_color_space = o.space == JpegOptions::Space::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    if (o.space == JpegOptions::Space::Ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    if (cmyk) c.write_Adobe_marker = o.adobe ? TRUE : FALSE;
    jpeg_set_quality(&c, o.quality, TRUE);
    c.comp_info[0].h_samp_factor = o.hSample;
    c.comp_info[0].v_samp_factor = o.vSample;
    if (o.progressive) jpeg_simple_progression(&c);
    if (!o.scans.empty()) {
        c.scan_info = o.scans.data();
        c.num_scans = int(o.scans.size());
    }
    c.restart_in_rows = o.restartRows;
    jpeg_start_compress(&c, TRUE);
    if (!o.iccProfile.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(o.iccProfile.constData()),
                               unsigned(o.iccProfile.size()));
    std::vector<unsigned char> row(size_t(image.width()) * 4);
    while (c.next_scanline < c.image_height) {
        const uchar* src = image.constScanLine(int(c.next_scanline));
        if (o.space == JpegOptions::Space::Grey) {
            for (int x = 0; x < image.width(); ++x)
                row[size_t(x)] = uchar(qGray(src[3 * x], src[3 * x + 1], src[3 * x + 2]));
        } else if (cmyk) {
            for (int x = 0; x < image.width(); ++x)
                for (int k = 0; k < 4; ++k) {
                    const int ink = k < 3 ? 255 - src[3 * x + k] : 0;
                    row[size_t(4 * x + k)] = uchar(o.adobe ? 255 - ink : ink);
                }
        } else {
            std::copy(src, src + 3 * image.width(), row.begin());
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// libjpeg reading `jpeg` in memory: its header read, set to decode at num / denom.
struct JpegReader {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    JpegReader(const QByteArray& jpeg, unsigned num = 1, unsigned denom = 1)
    {
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.scale_num = num;
        d.scale_denom = denom;
    }
    ~JpegReader() { jpeg_destroy_decompress(&d); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

}   // namespace qmtest
