#include "imaging/decode/TiffCell.h"

#include "imaging/RowFit.h"
#include "imaging/decode/PlainFile.h"
#include "platform/DecodeBudget.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

namespace qm {

namespace {

// libtiff's state, its codec's and the taps.
constexpr int64_t kFixedBytes = 1 << 20;
// No single buffer of libtiff's beyond this (a strip claimed to be huge): such files are the
// general decoder's, which admits what they need in the budget.
constexpr tmsize_t kMaxAllocation = tmsize_t(64) << 20;

// An error ends the plain path (the general decoder decides what the file is); warnings
// (unknown tags and the like) change nothing. Neither reaches libtiff's global handlers, which
// libvips owns.
int OnError(TIFF*, void* failed, const char*, const char*, va_list)
{
    *static_cast<bool*>(failed) = true;
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

template <typename T> T Field(TIFF* tif, ttag_t tag, T fallback)
{
    T value = fallback;
    if (TIFFGetFieldDefaulted(tif, tag, &value) != 1) return fallback;
    return value;
}

int FitSide(uint32_t side, double scale) { return std::max(1, int(std::ceil(double(side) * scale - 1e-6))); }

bool Decode(int fd, int boxW, int boxH, CellPicture& out)
{
    bool failed = false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &failed);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAllocation);
    // "m": read, not mapped; libtiff closes its own duplicate of the descriptor.
    const int own = ::dup(fd);
    std::unique_ptr<TIFF, Closer> tif(own >= 0 ? TIFFFdOpenExt(own, "cell", "rm", options) : nullptr);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        if (own >= 0) ::close(own);
        return false;
    }
    TIFF* t = tif.get();
    uint32_t width = 0, height = 0;
    if (failed || TIFFIsTiled(t) || TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0 ||
        int64_t(width) * height > kMaxPixels)
        return false;
    const uint16_t bits = Field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 0);
    const uint16_t samples = Field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 0);
    const uint16_t planar = Field<uint16_t>(t, TIFFTAG_PLANARCONFIG, 0);
    const uint16_t format = Field<uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const uint16_t orientation = Field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const uint16_t compression = Field<uint16_t>(t, TIFFTAG_COMPRESSION, 0);
    uint16_t photometric = 0;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return false;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples == 3;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && samples == 1;
    if ((bits != 8 && bits != 16) || !(rgb || grey) || extraCount != 0 || planar != PLANARCONFIG_CONTIG ||
        format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT || !TIFFIsCODECConfigured(compression))
        return false;
    // One page: a pyramid or a multi-page file is the general decoder's to choose from.
    if (!TIFFLastDirectory(t)) return false;

    double scale = 1.0;
    if (boxW >= 1 && boxH >= 1) scale = std::min({1.0, double(boxW) / width, double(boxH) / height});
    const int fitW = FitSide(width, scale), fitH = FitSide(height, scale);
    if (uint32_t(fitW) == width && uint32_t(fitH) == height) return false;   // its own size: cheap anyway

    const uint32_t rowsPerStrip = std::min(height, Field<uint32_t>(t, TIFFTAG_ROWSPERSTRIP, height));
    const tmsize_t scanline = TIFFScanlineSize(t);
    const tmsize_t stripBytes = TIFFStripSize(t);
    const int bytesPerSample = bits / 8;
    if (rowsPerStrip == 0 || scanline < tmsize_t(width) * samples * bytesPerSample ||
        stripBytes < scanline * tmsize_t(rowsPerStrip) || stripBytes > kMaxAllocation)
        return false;
    const uint32_t strips = TIFFNumberOfStrips(t);
    if (uint64_t(strips) * rowsPerStrip < height) return false;
    DecodeAdmission admission =
        DecodeBudget::Process().Admit(kFixedBytes + int64_t(stripBytes) + RowFit::SumBytes(fitW, fitH, true) +
                                      int64_t(fitW) * fitH * 3 + int64_t(width + height) * 32);
    if (!admission.Admitted()) return false;

    RowFit fit(int(width), int(height), fitW, fitH, false, false);
    if (!fit.TakesRows()) return false;
    std::vector<uint8_t> strip(static_cast<size_t>(stripBytes));
    const bool sixteen = bits == 16;
    const RowFit::Layout layout = rgb ? (sixteen ? RowFit::Layout::Rgb16 : RowFit::Layout::Rgb8)
                                      : (sixteen ? RowFit::Layout::Grey16 : RowFit::Layout::Grey8);
    // libtiff hands 16-bit samples over in the machine's order; the fit reads a sample's high
    // byte, which on a little-endian machine is its second.
    const size_t high = sixteen && std::endian::native == std::endian::little ? 1 : 0;
    for (uint32_t s = 0, y = 0; y < height; ++s) {
        const uint32_t rows = std::min(rowsPerStrip, height - y);
        const tmsize_t want = scanline * tmsize_t(rows);
        if (TIFFReadEncodedStrip(t, s, strip.data(), want) != want || failed) return false;
        for (uint32_t r = 0; r < rows; ++r, ++y)
            fit.AddRow(strip.data() + size_t(r) * size_t(scanline) + high, int(y), layout);
    }
    if (failed) return false;
    out.picture = fit.Finish();
    out.originalWidth = int(width);
    out.originalHeight = int(height);
    admission.Release();
    return true;
}

}   // namespace

bool DecodePlainTiff(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    // Classic TIFF either way round (BigTIFF and the rest go to the general decoder).
    const auto classic = [](const uint8_t* head) {
        return std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0;
    };
    return DecodeRegularFile(
        path, 4, classic, [&](int fd, CellPicture& decoded) { return Decode(fd, boxWidth, boxHeight, decoded); }, out);
}

}   // namespace qm
