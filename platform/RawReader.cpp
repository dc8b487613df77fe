#include "platform/RawReader.h"

#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

// LibRaw is built with OpenMP; its runtime comes in through LibRaw's link flags.
extern "C" void omp_set_num_threads(int);

namespace qm {

namespace {

// LibRaw reports damaged data and failed allocations on stderr by default; a decode says
// why it failed through its own result instead.
void QuietData(void*, const char*, const int) { }
void QuietMemory(void*, const char*, const char*) { }

struct RawFree {
    void operator()(LibRaw* raw) const { delete raw; }
};
using RawHandle = std::unique_ptr<LibRaw, RawFree>;

// A LibRaw instance on the file behind `fd`, identified (headers read, no pixels). LibRaw
// opens the file again by its /proc name, so the caller's descriptor keeps its offset.
RawHandle OpenRaw(int fd, QString* error, bool* tooLarge)
{
    if (tooLarge) *tooLarge = false;
    RawHandle raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
    if (!raw) {
        *error = QStringLiteral("Out of memory");
        return nullptr;
    }
    raw->set_dataerror_handler(QuietData, nullptr);
    raw->set_memerror_handler(QuietMemory, nullptr);
    raw->imgdata.params.max_raw_memory_mb = unsigned(kMaxRawDevelopBytes >> 20);
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(fd);
    const int rc = raw->open_file(name.constData());
    if (rc != LIBRAW_SUCCESS) {
        *error = QStringLiteral("Not a camera raw file LibRaw reads (%1)").arg(QString::fromUtf8(libraw_strerror(rc)));
        return nullptr;
    }
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    auto tooMany = [](int64_t w, int64_t h) { return w > kMaxPixels || h > kMaxPixels || w * h > kMaxPixels; };
    if (s.width == 0 || s.height == 0) {
        *error = QStringLiteral("The raw file has no picture");
        return nullptr;
    }
    if (tooMany(s.raw_width, s.raw_height) || tooMany(s.width, s.height)) {
        *error = QStringLiteral("The picture is too large (%1 x %2)").arg(s.raw_width).arg(s.raw_height);
        if (tooLarge) *tooLarge = true;
        return nullptr;
    }
    return raw;
}

}   // namespace

int64_t RawDevelopBytes(const RawPreview& r, bool half)
{
    // The sensor data (16 bits a sample), the four-channel 16-bit image made of it, and the
    // 8-bit RGB result, all alive at once.
    const int64_t sensor = int64_t(r.sensorWidth) * r.sensorHeight * 2;
    const int64_t area = int64_t(r.pictureWidth) * r.pictureHeight / (half ? 4 : 1);
    return sensor + area * 8 + area * 3;
}

int OrientationFromRawFlip(int flip)
{
    // LibRaw's flip: bit 0 mirrors left-right, bit 1 top-bottom, bit 2 swaps the axes first.
    switch (flip) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 3:
        return 3;
    case 2:
        return 4;
    case 4:
        return 5;
    case 6:
        return 6;
    case 7:
        return 7;
    case 5:
        return 8;
    default:
        return 1;
    }
}

bool ReadRawPreview(int fd, RawPreview& out, QString* error, bool* tooLarge, bool wantPreview)
{
    out = RawPreview();
    RawHandle raw = OpenRaw(fd, error, tooLarge);
    if (!raw) return false;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    out.orientation = OrientationFromRawFlip(s.flip);
    out.pictureWidth = s.width;
    out.pictureHeight = s.height;
    out.sensorWidth = s.raw_width;
    out.sensorHeight = s.raw_height;
    const libraw_thumbnail_t& t = raw->imgdata.thumbnail;
    out.width = t.twidth;
    out.height = t.theight;
    struct stat st { };
    const qint64 fileSize = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    // The preview's place and length come from the file: believe them only within the file.
    if (t.tlength == 0 || qint64(t.tlength) > fileSize || qint64(t.tlength) > kMaxRawPreviewBytes) return true;
    if (int64_t(t.twidth) * t.theight > kMaxPixels) return true;
    const qint64 at = raw->get_internal_data_pointer()->internal_data.toffset;
    unsigned char head[3] = {0, 0, 0};
    if (at > 0 && at <= fileSize - qint64(t.tlength) && ::pread(fd, head, 3, at) == 3 && head[0] == 0xFF &&
        head[1] == 0xD8 && head[2] == 0xFF) {
        out.jpegOffset = at;
        out.jpegLength = t.tlength;
    }
    if (!wantPreview) return true;
    if (out.jpegOffset >= 0) {
        // Straight from the file: one read, no copy of LibRaw's own.
        QByteArray bytes(qsizetype(out.jpegLength), Qt::Uninitialized);
        qint64 done = 0;
        while (done < out.jpegLength) {
            const ssize_t n = ::pread(fd, bytes.data() + done, size_t(out.jpegLength - done), out.jpegOffset + done);
            if (n <= 0) return true;   // shorter than it said: no preview
            done += n;
        }
        out.format = RawPreview::Format::Jpeg;
        out.data = std::move(bytes);
        return true;
    }
    if (raw->unpack_thumb() != LIBRAW_SUCCESS) return true;   // a broken preview: none
    const libraw_thumbnail_t& u = raw->imgdata.thumbnail;
    if (!u.thumb || u.tlength == 0) return true;
    if (u.tformat == LIBRAW_THUMBNAIL_JPEG) {
        // The JPEG's own header gives its size; LibRaw's may be missing for some makers.
        if (u.tlength < 4 || uint8_t(u.thumb[0]) != 0xFF || uint8_t(u.thumb[1]) != 0xD8) return true;
        out.format = RawPreview::Format::Jpeg;
        out.data = QByteArray(u.thumb, qsizetype(u.tlength));
        return true;
    }
    if (u.tformat == LIBRAW_THUMBNAIL_BITMAP && u.tcolors == 3 && u.twidth > 0 && u.theight > 0 &&
        qint64(u.tlength) >= qint64(u.twidth) * u.theight * 3) {
        out.format = RawPreview::Format::Rgb;
        out.data = QByteArray(u.thumb, qsizetype(u.twidth) * u.theight * 3);
        out.width = u.twidth;
        out.height = u.theight;
    }
    return true;
}

bool DevelopRaw(int fd, bool half, RawPreview& out, QString* error, bool* tooLarge)
{
    out = RawPreview();
    RawHandle raw = OpenRaw(fd, error, tooLarge);
    if (!raw) return false;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    RawPreview sizes;
    sizes.pictureWidth = s.width;
    sizes.pictureHeight = s.height;
    sizes.sensorWidth = s.raw_width;
    sizes.sensorHeight = s.raw_height;
    if (RawDevelopBytes(sizes, half) > kMaxRawDevelopBytes) {
        *error = QStringLiteral("The raw file needs too much memory to develop");
        if (tooLarge) *tooLarge = true;
        return false;
    }
    out.orientation = OrientationFromRawFlip(s.flip);
    out.pictureWidth = s.width;
    out.pictureHeight = s.height;
    libraw_output_params_t& p = raw->imgdata.params;
    p.use_camera_wb = 1;
    p.output_bps = 8;
    p.output_color = 1;   // sRGB
    p.half_size = half ? 1 : 0;
    p.user_flip = 0;   // stored orientation; the caller turns it like every other picture
    // One thread per development, as libvips works each picture on one: the parallelism is
    // across pictures (a sheet's pool would otherwise start a team of threads per cell).
    omp_set_num_threads(1);
    int rc = raw->unpack();
    if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
    if (rc != LIBRAW_SUCCESS) {
        *error = QStringLiteral("The raw data cannot be developed (%1)").arg(QString::fromUtf8(libraw_strerror(rc)));
        return false;
    }
    int w = 0, h = 0, colors = 0, bps = 0;
    raw->get_mem_image_format(&w, &h, &colors, &bps);
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels || bps != 8 || (colors != 3 && colors != 1)) {
        *error = QStringLiteral("The raw data developed to an unexpected layout");
        return false;
    }
    try {
        QByteArray pixels(qsizetype(w) * h * colors, Qt::Uninitialized);
        if (raw->copy_mem_image(pixels.data(), w * colors, 0) != LIBRAW_SUCCESS) {
            *error = QStringLiteral("The raw data cannot be developed");
            return false;
        }
        if (colors == 1) {
            QByteArray rgb(qsizetype(w) * h * 3, Qt::Uninitialized);
            for (qsizetype i = 0; i < qsizetype(w) * h; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = pixels[i];
            pixels = std::move(rgb);
        }
        out.data = std::move(pixels);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("Out of memory");
        return false;
    }
    out.format = RawPreview::Format::Rgb;
    out.width = w;
    out.height = h;
    return true;
}

}   // namespace qm
