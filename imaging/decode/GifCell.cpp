#include <vips/vips.h>   // glib before Qt (glib names struct members "signals")

#include "imaging/decode/GifCell.h"

#include "imaging/RowFit.h"
#include "imaging/decode/PlainFile.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageIO.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include <gif_lib.h>

namespace qm {

namespace {

// giflib's state, its LZW tables and the taps.
constexpr int64_t kFixedBytes = 1 << 20;

// giflib reads a byte or a block at a time: the file comes in pieces of this size.
struct Input {
    int fd = -1;
    size_t pos = 0, end = 0;
    uint8_t buffer[64 * 1024];
};

int Read(GifFileType* gif, GifByteType* to, int wanted)
{
    Input& in = *static_cast<Input*>(gif->UserData);
    int given = 0;
    while (given < wanted) {
        if (in.pos == in.end) {
            ssize_t n = 0;
            do n = ::read(in.fd, in.buffer, sizeof in.buffer);
            while (n < 0 && errno == EINTR);
            if (n <= 0) break;
            in.pos = 0;
            in.end = size_t(n);
        }
        const size_t n = std::min(in.end - in.pos, size_t(wanted - given));
        std::memcpy(to + given, in.buffer + in.pos, n);
        in.pos += n;
        given += int(n);
    }
    return given;
}

struct Closer {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The canvas and whether it is transparent as the general decoder sees them, from its header
// alone (it scans the frames without decoding them): which screens it believes, how far a
// frame grows the canvas and which frames' transparency counts are its own rules.
struct Canvas {
    int64_t width = 0, height = 0;
    bool alpha = false;
};

bool GeneralCanvas(int fd, Canvas* canvas)
{
    if (!InitImaging()) return false;
    VipsSource* source = vips_source_new_from_descriptor(fd);
    if (!source) {
        vips_error_clear();
        return false;
    }
    VipsImage* header = nullptr;
    const bool ok = vips_gifload_source(source, &header, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                        VIPS_FAIL_ON_TRUNCATED, nullptr) == 0;
    if (ok) {
        canvas->width = vips_image_get_width(header);
        canvas->height = vips_image_get_height(header);
        canvas->alpha = vips_image_get_bands(header) == 4;
        g_object_unref(header);
    } else {
        vips_error_clear();
    }
    g_object_unref(source);
    return ok && ::lseek(fd, 0, SEEK_SET) == 0;
}

int FitSide(int64_t side, double scale) { return std::max(1, int(std::ceil(double(side) * scale - 1e-6))); }

// The records before the first frame: its graphic control block, when there is one, says
// which colour is transparent. False on an error or when no frame comes.
bool ReachFirstFrame(GifFileType* gif, int* transparent)
{
    *transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return true;
        if (type != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) return false;
            *transparent = control.TransparentColor;
        }
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
}

// The fitted RGBA picture laid on black, its alpha plane dropped.
void OverBlack(Bitmap& picture)
{
    for (int y = 0; y < picture.Height(); ++y) {
        uint8_t* p = picture.ScanLine(y);
        const uint8_t* a = picture.AlphaLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            for (int c = 0; c < 3; ++c) p[3 * x + c] = uint8_t((p[3 * x + c] * a[x] + 127) / 255);
    }
    picture.RemoveAlpha();
}

bool Decode(int fd, int boxW, int boxH, CellPicture& out)
{
    if (boxW < 1 || boxH < 1) return false;
    Canvas canvas;
    if (!GeneralCanvas(fd, &canvas)) return false;
    const int64_t width = canvas.width, height = canvas.height;
    if (width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels)
        return false;
    auto input = std::make_unique<Input>();
    input->fd = fd;
    int error = 0;
    std::unique_ptr<GifFileType, Closer> file(DGifOpen(input.get(), Read, &error));
    if (!file) return false;
    GifFileType* gif = file.get();
    int transparent = NO_TRANSPARENT_COLOR;
    if (!ReachFirstFrame(gif, &transparent) || DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
        int64_t(frame.Left) + frame.Width > width || int64_t(frame.Top) + frame.Height > height || !map ||
        !map->Colors || map->ColorCount <= 0)
        return false;

    const double scale = std::min({1.0, double(boxW) / double(width), double(boxH) / double(height)});
    const int fitW = FitSide(width, scale), fitH = FitSide(height, scale);
    if (fitW == width && fitH == height) return false;   // its own size: cheap anyway

    const bool alpha = canvas.alpha;
    // One opaque frame over the whole canvas comes in rows; anything else pixel by pixel,
    // the canvas it leaves uncovered adding nothing.
    const bool rows = !alpha && transparent == NO_TRANSPARENT_COLOR && !frame.Interlace && frame.Left == 0 &&
        frame.Top == 0 && frame.Width == width && frame.Height == height;
    DecodeAdmission admission =
        DecodeBudget::Process().Admit(kFixedBytes + RowFit::SumBytes(fitW, fitH, rows) + int64_t(fitW) * fitH * 4 +
                                      int64_t(frame.Width) * 5 + (width + height) * 32);
    if (!admission.Admitted()) return false;

    RowFit fit(int(width), int(height), fitW, fitH, !rows, !rows);
    if (rows != fit.TakesRows()) return false;
    std::vector<GifPixelType> line(size_t(frame.Width));
    std::vector<uint8_t> pixels(size_t(frame.Width) * (rows ? 3 : 4));
    const GifColorType* colours = map->Colors;
    const int count = map->ColorCount;
    // An interlaced frame's rows come in four passes.
    static constexpr int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    bool ended = false;
    for (int pass = 0; pass < passes && !ended; ++pass) {
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        for (int y = frame.Interlace ? kPassStart[pass] : 0; y < frame.Height; y += step) {
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                // Codes that end before the frame's last pixel leave the rest of it undrawn, as
                // the general decoder draws such a frame; the line they end in is left out.
                // Data that ends before its blocks do is broken: the general decoder decides.
                if (gif->Error != D_GIF_ERR_EOF_TOO_SOON) return false;
                ended = true;
                break;
            }
            const uint32_t row = uint32_t(frame.Top + y);
            if (rows) {
                uint8_t* p = pixels.data();
                for (const GifPixelType index : line) {
                    if (index >= count) return false;
                    *p++ = colours[index].Red;
                    *p++ = colours[index].Green;
                    *p++ = colours[index].Blue;
                }
                fit.AddRow(pixels.data(), int(row), RowFit::Layout::Rgb8);
                continue;
            }
            // Runs of shown pixels; a transparent one adds nothing.
            for (int x = 0; x < frame.Width;) {
                if (line[size_t(x)] == transparent) {
                    ++x;
                    continue;
                }
                const int start = x;
                uint8_t* p = pixels.data();
                for (; x < frame.Width && line[size_t(x)] != transparent; ++x) {
                    const GifPixelType index = line[size_t(x)];
                    if (index >= count) return false;
                    *p++ = colours[index].Red;
                    *p++ = colours[index].Green;
                    *p++ = colours[index].Blue;
                    *p++ = 255;
                }
                fit.AddPixels(pixels.data(), row, uint32_t(frame.Left + start), 1, uint32_t(x - start));
            }
        }
    }
    out.picture = fit.Finish();
    // No transparent colour: what the frame leaves uncovered is black.
    if (!rows && !alpha) OverBlack(out.picture);
    out.originalWidth = int(width);
    out.originalHeight = int(height);
    return true;
}

}   // namespace

bool DecodePlainGif(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    const auto gif = [](const uint8_t* head) {
        return std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0;
    };
    return DecodeRegularFile(
        path, 6, gif, [&](int fd, CellPicture& decoded) { return Decode(fd, boxWidth, boxHeight, decoded); }, out);
}

}   // namespace qm
