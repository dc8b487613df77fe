#include "platform/DecodeBudget.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr int64_t kMB = int64_t(1) << 20;
// Far beyond any budget, yet summing a few of them cannot overflow.
constexpr int64_t kSaturated = std::numeric_limits<int64_t>::max() / 8;

// Rows a pipeline keeps in flight: the reader's strip, the colour conversion and the
// resampler's window of source rows.
constexpr int64_t kRowsInFlight = 256;
// Decodes at least this large hand their freed heap back to the system when they end.
constexpr int64_t kTrimAfterBytes = 256 * kMB;
// Fixed costs of one decode (reader state, tables, libvips' pipeline objects).
constexpr int64_t kFixedBytes = 8 * kMB;

int64_t Saturate(double bytes)
{
    if (!(bytes >= 0)) return 0;
    if (bytes >= double(kSaturated)) return kSaturated;
    return int64_t(std::ceil(bytes));
}

// Bytes the reader itself holds for the whole picture, whatever it hands on.
double ReaderBytes(const DecodeFacts& f, double storedW, double storedH)
{
    const double pixels = double(f.width) * double(f.height);
    const double samples = double(std::max(1, f.bands)) * std::max(1, f.bytesPerSample);
    switch (f.kind) {
    case PictureKind::Jpeg: {
        if (!f.progressive) return 0;
        // Every coefficient of every scan is kept until the last one: 64 of 2 bytes a block,
        // components padded to whole 16-pixel MCUs. The shrink does not help.
        const double area = f.planeArea > 0 ? f.planeArea : double(std::max(1, f.bands));
        return 2.0 * area * (double(f.width) + 15) * (double(f.height) + 15);
    }
    case PictureKind::Png:
        // Adam7 needs the whole picture before the first full row exists.
        return f.progressive ? pixels * samples : 0;
    case PictureKind::Gif:
        // RGBA canvases over the frame extents (not the header's screen size): the reader's,
        // the one kept for a frame's disposal, libvips' copy it serves rows from; measured
        // at 8.7 bytes a pixel.
        return 9.0 * pixels;
    case PictureKind::Tiff:
        // A strip or tile at a time, but one strip may be the whole picture.
        return storedW * storedH * samples;
    case PictureKind::WebP:
        // Decoded whole, at the scale asked for, as RGBA.
        return storedW * storedH * 4.0;
    case PictureKind::Heif:
        // Whole: the codec's planes and the interleaved picture.
        return pixels * (samples + 1.5 * std::max(1, f.bytesPerSample));
    case PictureKind::Ppm:
        return 0;
    case PictureKind::Jxl:
        // Decoded whole before the first row is served.
        return pixels * samples;
    case PictureKind::Raw:
        // The reader states its own buffers (sensor data, developed image) in extraBytes.
        return 0;
    case PictureKind::Jp2:
        // The codec keeps 32-bit integers per sample for the whole picture.
        return pixels * double(std::max(1, f.bands)) * 4.0;
    case PictureKind::Bmp:
    case PictureKind::Pcx:
    case PictureKind::Tga:
    case PictureKind::Psd:
        // ImageMagick's 16-bit RGBA pixel cache, and libvips' copy of it.
        return pixels * (8.0 + 4.0);
    case PictureKind::Unknown:
        break;
    }
    return pixels * 8.0;
}

}   // namespace

int64_t EstimateDecodeBytes(const DecodeFacts& f)
{
    if (f.width <= 0 || f.height <= 0) return kFixedBytes + std::max<int64_t>(0, f.extraBytes);
    const int shrink = std::max(1, f.shrink);
    const double storedW = std::ceil(double(f.width) / shrink), storedH = std::ceil(double(f.height) / shrink);
    const double outW = f.outWidth > 0 ? double(f.outWidth) : storedW;
    const double outH = f.outHeight > 0 ? double(f.outHeight) : storedH;
    // Rows with alpha are resampled premultiplied, as four floats a pixel.
    const bool alpha = f.bands == 2 || f.bands >= 4;
    const double rowBytes = storedW * (alpha ? 16.0 : 4.0 * std::max(1, f.bytesPerSample));
    const double rows = std::min(storedH, double(kRowsInFlight)) * rowBytes;
    // The bitmap handed back (the rows are pulled into it a strip at a time).
    const double out = outW * outH * (f.outAlpha ? 4.0 : 3.0);
    return Saturate(double(kFixedBytes) + ReaderBytes(f, storedW, storedH) + rows + out +
                    double(std::max<int64_t>(0, f.extraBytes)));
}

// ---------------------------------------------------------------------------------------

namespace {
// Admissions this thread holds (a decode nested in another must not wait for itself).
thread_local int t_held = 0;
}   // namespace

DecodeAdmission::DecodeAdmission(DecodeAdmission&& o) noexcept
    : budget_(o.budget_), bytes_(o.bytes_), admitted_(o.admitted_), hold_(o.hold_)
{
    o.budget_ = nullptr;
    o.bytes_ = 0;
    o.admitted_ = false;
}

DecodeAdmission& DecodeAdmission::operator=(DecodeAdmission&& o) noexcept
{
    if (this != &o) {
        Release();
        budget_ = o.budget_;
        bytes_ = o.bytes_;
        admitted_ = o.admitted_;
        hold_ = o.hold_;
        o.budget_ = nullptr;
        o.bytes_ = 0;
        o.admitted_ = false;
    }
    return *this;
}

void DecodeAdmission::Release()
{
    if (budget_ && hold_) {
        budget_->Give(bytes_, true);
    } else if (budget_) {
        // Freed strips and buffers below malloc's mapping threshold stay in the arena of the
        // thread that decoded, where the next decode (on another thread) cannot reuse them:
        // after a large decode, give them back before the room is.
        if (bytes_ >= kTrimAfterBytes) malloc_trim(0);
        budget_->Give(bytes_, false);
        --t_held;
    }
    budget_ = nullptr;
    bytes_ = 0;
    admitted_ = false;
    hold_ = false;
}

DecodeBudget::DecodeBudget(int64_t capacityBytes) : capacity_(std::max<int64_t>(0, capacityBytes)) { }

namespace {
std::atomic<DecodeBudget*> g_override{nullptr};
}   // namespace

DecodeBudget& DecodeBudget::Process()
{
    if (DecodeBudget* other = g_override.load(std::memory_order_acquire)) return *other;
    static DecodeBudget budget(DefaultCapacity());
    return budget;
}

ScopedProcessBudget::ScopedProcessBudget(DecodeBudget& budget) : previous_(g_override.exchange(&budget)) { }

ScopedProcessBudget::~ScopedProcessBudget() { g_override.store(previous_); }

int64_t DecodeBudget::CapacityFor(int64_t physicalBytes, int64_t addressSpaceLimit, int64_t groupLimit)
{
    // A quarter: the program is one of several on the desktop, and what it holds outside
    // decodes (the viewer's picture, a sheet's canvas, Qt's caches) comes on top.
    int64_t capacity = std::max<int64_t>(256 * kMB, std::max<int64_t>(0, physicalBytes) / 4);
    // Mapped address space runs ahead of resident memory (thread stacks, allocator arenas).
    if (addressSpaceLimit > 0) capacity = std::min(capacity, addressSpaceLimit / 4);
    if (groupLimit > 0) capacity = std::min(capacity, groupLimit / 4);
    return capacity;
}

namespace {

int64_t GroupMemoryLimit()
{
    // cgroup v2: the process's group, as /proc/self/cgroup names it.
    std::ifstream self("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    if (group.empty()) return 0;
    std::ifstream max("/sys/fs/cgroup" + group + "/memory.max");
    std::string value;
    if (!(max >> value) || value == "max") return 0;
    try {
        return std::stoll(value);
    } catch (...) {
        return 0;
    }
}

}   // namespace

int64_t DecodeBudget::DefaultCapacity()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const int64_t physical = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
    int64_t as = 0;
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) as = int64_t(limit.rlim_cur);
    return CapacityFor(physical, as, GroupMemoryLimit());
}

int64_t DecodeBudget::InUse() const
{
    std::lock_guard lock(mutex_);
    return inUse_ + held_;
}

int64_t DecodeBudget::Held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

bool DecodeBudget::Fits(int64_t bytes) const
{
    // Held pictures cannot be given back on request: beside them a decode still runs alone.
    return inUse_ + held_ + bytes <= capacity_ || (decodes_ == 0 && bytes <= capacity_);
}

int DecodeBudget::Waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

DecodeAdmission DecodeBudget::Grant(int64_t bytes)
{
    inUse_ += bytes;
    ++decodes_;
    ++t_held;
    DecodeAdmission a;
    a.budget_ = this;
    a.bytes_ = bytes;
    a.admitted_ = true;
    return a;
}

DecodeAdmission DecodeBudget::Admit(int64_t bytes)
{
    bytes = std::max<int64_t>(0, bytes);
    if (bytes > capacity_) return {};
    std::unique_lock lock(mutex_);
    if (t_held > 0 || (waiting_ == 0 && Fits(bytes))) return Grant(bytes);
    const uint64_t ticket = nextTicket_++;
    ++waiting_;
    changed_.wait(lock, [&] { return serving_ == ticket && Fits(bytes); });
    ++serving_;
    --waiting_;
    DecodeAdmission a = Grant(bytes);
    changed_.notify_all();   // the next in line may fit as well
    return a;
}

DecodeAdmission DecodeBudget::TryAdmit(int64_t bytes)
{
    bytes = std::max<int64_t>(0, bytes);
    std::lock_guard lock(mutex_);
    if (bytes > capacity_ || waiting_ > 0 || !Fits(bytes)) return {};
    return Grant(bytes);
}

DecodeAdmission DecodeBudget::Hold(int64_t bytes)
{
    std::lock_guard lock(mutex_);
    DecodeAdmission a;
    a.budget_ = this;
    a.bytes_ = std::max<int64_t>(0, bytes);
    a.admitted_ = true;
    a.hold_ = true;
    held_ += a.bytes_;
    return a;
}

void DecodeBudget::Give(int64_t bytes, bool hold)
{
    {
        std::lock_guard lock(mutex_);
        if (hold) {
            held_ -= bytes;
        } else {
            inUse_ -= bytes;
            --decodes_;
        }
    }
    changed_.notify_all();
}

QString TooLargeForMemoryText(int64_t width, int64_t height, int64_t bytes, int64_t capacity)
{
    return QStringLiteral("The picture is too large (%1 x %2): decoding it takes %3 MB, more than the %4 MB "
                          "the program may use for decoding")
        .arg(width)
        .arg(height)
        .arg((bytes + kMB - 1) / kMB)
        .arg(capacity / kMB);
}

}   // namespace qm
