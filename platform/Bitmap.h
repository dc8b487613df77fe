#pragma once
// A picture in memory: 24-bit RGB rows (4-byte aligned) and an optional 8-bit alpha plane.
// A plain value type: copies are deep, so a worker's bitmap never shares pixels with the UI.
#include <QImage>
#include <QRgb>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm {

struct PictureOrigin;

// Leaves new elements uninitialised: pixel storage is always filled right after it is made,
// and zeroing a canvas of a hundred megabytes first would double the cost of making it.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept { }
    template <typename U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

enum class PixelFormat { ie24RGB };

enum class HAnchor { iehLeft, iehCenter, iehRight };
enum class VAnchor { ievTop, ievCenter, ievBottom };

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, QRgb fill = qRgb(255, 255, 255));

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    PixelFormat Format() const { return PixelFormat::ie24RGB; }
    bool HasAlpha() const { return !alpha_.empty(); }
    int RowStride() const { return stride_; }
    size_t ByteSize() const { return pixels_.size() + alpha_.size(); }

    // Makes a new picture of w x h filled with `fill`; alpha 255 keeps it opaque (no plane),
    // other values create an alpha plane. Negative sizes raise qm::Error.
    void Allocate(int w, int h, PixelFormat format = PixelFormat::ie24RGB, QRgb fill = qRgb(255, 255, 255),
                  int alpha = 255);
    // Allocate, reusing this bitmap's storage when it holds enough bytes (it keeps them all):
    // a large picture made again and again costs a fill, not fresh pages each time. New
    // storage gets room for `reserveBytes` (room never written costs no memory), so that a
    // slightly larger picture next time still fits.
    void Reallocate(int w, int h, QRgb fill = qRgb(255, 255, 255), size_t reserveBytes = 0);
    // Bytes of pixel storage held, used or not.
    size_t Capacity() const { return pixels_.capacity(); }
    // Changes the size keeping the content at the anchored corner; new area gets `fill`.
    void Resize(int w, int h, QRgb fill, int alpha, HAnchor ha = HAnchor::iehLeft, VAnchor va = VAnchor::ievTop);
    void Assign(const Bitmap& other) { *this = other; }
    void Clear() { *this = Bitmap(); }
    void Fill(QRgb colour);
    // Drops the alpha plane: the picture becomes plain 24-bit RGB (and no longer all of a file).
    void ConvertTo24Bit()
    {
        if (!alpha_.empty()) origin_.reset();
        alpha_.clear();
        alpha_.shrink_to_fit();
    }
    void RemoveAlpha() { ConvertTo24Bit(); }
    void AllocateAlpha(uint8_t value);

    // One-to-one opaque copy of a source rectangle of this bitmap into `dest`, clipped to
    // both bitmaps: nothing is read or written outside either. Sizes that differ copy the
    // smaller extent; no scaling happens.
    void RenderToTIEBitmapEx(Bitmap& dest, int destX, int destY, int destW, int destH, int srcX, int srcY, int srcW,
                             int srcH) const;

    uint8_t* ScanLine(int y) { return pixels_.data() + size_t(y) * size_t(stride_); }
    const uint8_t* ScanLine(int y) const { return pixels_.data() + size_t(y) * size_t(stride_); }
    uint8_t* AlphaLine(int y) { return alpha_.data() + size_t(y) * size_t(width_); }
    const uint8_t* AlphaLine(int y) const { return alpha_.data() + size_t(y) * size_t(width_); }

    // Pixel colour, or 0xFFFFFFFF (no valid colour) outside the picture.
    QRgb Pixel(int x, int y) const;
    void SetPixel(int x, int y, QRgb colour);

    // A QImage over the pixels without copying; valid until this bitmap changes.
    QImage View() const;
    // Deep conversions.
    static Bitmap FromImage(const QImage& image);
    // A copy of the picture as it shows: where it has alpha, merged onto white. Every image
    // that leaves this layer for the screen or paper is made so (a transparent area holds
    // whatever colour the decoder left there, often black).
    QImage ToImage() const;
    // The same onto `background`; without alpha a View() of the pixels, with no copy.
    QImage OnBackground(QRgb background) const;

    // Compares pixels only, not origins.
    bool operator==(const Bitmap& o) const;

    // The file this is the whole picture of (see PictureOrigin), or null. Copies carry it;
    // Allocate, Resize, Fill, Clear and dropping the alpha plane forget it, since they make a
    // new picture. Changing pixels in place keeps it.
    const std::shared_ptr<const PictureOrigin>& Origin() const { return origin_; }
    void SetOrigin(std::shared_ptr<const PictureOrigin> origin) { origin_ = std::move(origin); }

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> pixels_;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> alpha_;
    std::shared_ptr<const PictureOrigin> origin_;
};

// Largest picture any part of the program will hold, in pixels (checked in 64-bit before
// anything is allocated or decoded).
constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

}   // namespace qm
