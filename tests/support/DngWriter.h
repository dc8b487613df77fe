#pragma once
// Small DNG files written byte by byte: a little-endian TIFF whose first directory holds a
// 12-bit RGGB sensor image with the DNG tags, and a sub-directory with an embedded JPEG
// preview. Used by the tests and by the raw benchmark corpus.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace qmtest {

struct DngLayout {
    int sensorWidth = 96;
    int sensorHeight = 72;
    // Sensor values of the red, green and blue sites (0..4095).
    uint16_t red = 3000, green = 800, blue = 400;
    int orientation = 1;      // TIFF orientation tag of the first directory (1-8)
    QByteArray previewJpeg;   // empty: no preview directory
    int previewWidth = 0;     // as the preview's directory states it
    int previewHeight = 0;
};

// The JPEG bytes of a picture, as a camera would embed them.
inline QByteArray EncodeJpeg(const QImage& image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

namespace dngdetail {

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    QByteArray data;       // the values, little-endian
    int offsetOf = -1;     // >= 0: the value is the file offset of blob k (filled in at layout)
    bool subIfd = false;   // the value is the offset of the sub-directory
};

inline void Put16(QByteArray& b, uint32_t v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
inline void Put32(QByteArray& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Set32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline Entry Short(uint16_t tag, std::vector<uint32_t> values)
{
    Entry e{tag, kShort, uint32_t(values.size()), {}};
    for (uint32_t v : values) Put16(e.data, v);
    return e;
}
inline Entry Long(uint16_t tag, uint32_t value)
{
    Entry e{tag, kLong, 1, {}};
    Put32(e.data, value);
    return e;
}
inline Entry Bytes(uint16_t tag, std::vector<uint8_t> values)
{
    Entry e{tag, kByte, uint32_t(values.size()), {}};
    for (uint8_t v : values) e.data.append(char(v));
    return e;
}
inline Entry Ascii(uint16_t tag, const char* text)
{
    Entry e{tag, kAscii, 0, QByteArray(text)};
    e.data.append('\0');
    e.count = uint32_t(e.data.size());
    return e;
}
inline Entry Rationals(uint16_t tag, uint16_t type, std::vector<std::pair<int32_t, int32_t>> values)
{
    Entry e{tag, type, uint32_t(values.size()), {}};
    for (auto [n, d] : values) {
        Put32(e.data, uint32_t(n));
        Put32(e.data, uint32_t(d));
    }
    return e;
}

}   // namespace dngdetail

inline QByteArray MakeDng(const DngLayout& layout)
{
    using namespace dngdetail;
    // Blob 0: the sensor image, 16 bits a sample, RGGB.
    QByteArray sensor;
    sensor.reserve(layout.sensorWidth * layout.sensorHeight * 2);
    for (int y = 0; y < layout.sensorHeight; ++y)
        for (int x = 0; x < layout.sensorWidth; ++x) {
            const bool evenRow = y % 2 == 0, evenCol = x % 2 == 0;
            Put16(sensor, evenRow && evenCol ? layout.red : (!evenRow && !evenCol ? layout.blue : layout.green));
        }
    const std::vector<QByteArray> blobs{sensor, layout.previewJpeg};
    const bool preview = !layout.previewJpeg.isEmpty();

    std::vector<Entry> main{
        Long(254, 0),
        Long(256, uint32_t(layout.sensorWidth)),
        Long(257, uint32_t(layout.sensorHeight)),
        Short(258, {16}),
        Short(259, {1}),
        Short(262, {32803}),
        Ascii(271, "Quiltmere"),
        Ascii(272, "Test Camera"),
        Long(273, 0),
        Short(274, {uint32_t(layout.orientation)}),
        Short(277, {1}),
        Long(278, uint32_t(layout.sensorHeight)),
        Long(279, uint32_t(sensor.size())),
        Short(284, {1}),
    };
    main[8].offsetOf = 0;
    if (preview) {
        main.push_back(Long(330, 0));
        main.back().subIfd = true;
    }
    for (Entry e :
         {Short(33421, {2, 2}), Bytes(33422, {0, 1, 1, 2}), Bytes(50706, {1, 4, 0, 0}), Bytes(50707, {1, 1, 0, 0}),
          Ascii(50708, "Quiltmere Test Camera"), Long(50717, 4095),
          Rationals(50721, kSRational, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}),
          Rationals(50728, kRational, {{1, 1}, {1, 1}, {1, 1}}), Short(50778, {21})})
        main.push_back(e);

    std::vector<Entry> sub;
    if (preview) {
        sub = {Long(254, 1),
               Long(256, uint32_t(layout.previewWidth)),
               Long(257, uint32_t(layout.previewHeight)),
               Short(258, {8, 8, 8}),
               Short(259, {7}),
               Short(262, {6}),
               Long(273, 0),
               Short(277, {3}),
               Long(278, uint32_t(layout.previewHeight)),
               Long(279, uint32_t(layout.previewJpeg.size())),
               Short(284, {1})};
        sub[6].offsetOf = 1;
    }

    // Layout: header, the main directory, the sub-directory, values too long for an entry,
    // then the blobs.
    auto dirSize = [](const std::vector<Entry>& d) { return d.empty() ? 0u : uint32_t(2 + 12 * d.size() + 4); };
    const uint32_t mainAt = 8, subAt = mainAt + dirSize(main);
    uint32_t extraAt = subAt + dirSize(sub);
    QByteArray extra;
    auto placeExtras = [&](std::vector<Entry>& d, std::vector<uint32_t>& at) {
        for (Entry& e : d) {
            if (e.data.size() <= 4) {
                at.push_back(0);
                continue;
            }
            if (extra.size() % 2) extra.append('\0');
            at.push_back(extraAt + uint32_t(extra.size()));
            extra.append(e.data);
        }
    };
    std::vector<uint32_t> mainExtra, subExtra;
    placeExtras(main, mainExtra);
    placeExtras(sub, subExtra);
    if (extra.size() % 2) extra.append('\0');
    std::vector<uint32_t> blobAt;
    uint32_t next = extraAt + uint32_t(extra.size());
    for (const QByteArray& b : blobs) {
        blobAt.push_back(next);
        next += uint32_t(b.size() + (b.size() % 2));
    }

    QByteArray file("II*\0", 4);
    Put32(file, mainAt);
    auto writeDir = [&](std::vector<Entry>& d, const std::vector<uint32_t>& at) {
        Put16(file, uint32_t(d.size()));
        for (size_t i = 0; i < d.size(); ++i) {
            Entry& e = d[i];
            if (e.offsetOf >= 0) e.data.clear(), Put32(e.data, blobAt[size_t(e.offsetOf)]);
            if (e.subIfd) e.data.clear(), Put32(e.data, subAt);
            Put16(file, e.tag);
            Put16(file, e.type);
            Put32(file, e.count);
            if (e.data.size() <= 4) {
                QByteArray v = e.data;
                v.resize(4, '\0');
                file.append(v);
            } else {
                Put32(file, at[i]);
            }
        }
        Put32(file, 0);   // no next directory
    };
    writeDir(main, mainExtra);
    if (!sub.empty()) writeDir(sub, subExtra);
    file.append(extra);
    for (const QByteArray& b : blobs) {
        file.append(b);
        if (b.size() % 2) file.append('\0');
    }
    return file;
}

// A preview picture whose left half is red and right half blue: which side ends up on top
// tells the turn.
inline QImage TwoColourPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(220, 30, 30) : qRgb(30, 30, 220));
    return image;
}

}   // namespace qmtest
