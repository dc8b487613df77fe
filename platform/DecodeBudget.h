#pragma once
// One byte budget for every decode in the process: the strip's loaders, the sheets' decode
// pool, the viewer, flashing and printing all decode at once, and the pixel limit alone lets
// a few hostile files (a 54-byte GIF whose frame sits at 19795 x 10922) take gigabytes each.
// A decode states what it will cost from the header (EstimateDecodeBytes) and holds a
// DecodeAdmission while its pixels are made; one that does not fit waits until the ones
// before it are done, and one larger than the whole budget is refused before any pixel is
// read.
#include "platform/PictureSniff.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qm {

// What a header tells about a decode, enough to know its peak memory.
struct DecodeFacts {
    PictureKind kind = PictureKind::Unknown;
    int64_t width = 0;   // as stored; a GIF: the canvas its frames span
    int64_t height = 0;
    int bands = 3;              // as stored (alpha included)
    int bytesPerSample = 1;     // 2 for 16-bit pictures
    bool progressive = false;   // a multi-scan JPEG, an Adam7-interlaced PNG
    // A JPEG's components, as the sum of their sampled areas over the picture's (4:2:0 YCbCr:
    // 1.5, 4:4:4: 3, grey: 1); 0: one plane per band.
    double planeArea = 0;
    int shrink = 1;         // the factor the reader shrinks by while it reads (JPEG 2/4/8)
    int64_t outWidth = 0;   // the bitmap handed back; 0: the stored size over `shrink`
    int64_t outHeight = 0;
    bool outAlpha = false;   // the bitmap keeps an alpha plane
    // Whole-picture buffers of a reader the table does not know (added as they are).
    int64_t extraBytes = 0;
};

// Peak bytes the decode takes beyond the program's base: the reader's own buffers (a GIF's
// canvas, a progressive JPEG's coefficients, a full-size decode of the formats that cannot
// stream), the rows in flight, and the bitmap handed back.
// Pure; saturates instead of overflowing.
int64_t EstimateDecodeBytes(const DecodeFacts& facts);

class DecodeBudget;

// The right to run one decode; gives its bytes back when destroyed. Move-only.
class DecodeAdmission {
public:
    DecodeAdmission() = default;
    ~DecodeAdmission() { Release(); }
    DecodeAdmission(DecodeAdmission&& o) noexcept;
    DecodeAdmission& operator=(DecodeAdmission&& o) noexcept;
    DecodeAdmission(const DecodeAdmission&) = delete;
    DecodeAdmission& operator=(const DecodeAdmission&) = delete;

    // False when the decode was refused: it would not fit even alone.
    bool Admitted() const { return admitted_; }
    explicit operator bool() const { return admitted_; }
    int64_t Bytes() const { return bytes_; }
    void Release();

private:
    friend class DecodeBudget;
    DecodeBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
    bool admitted_ = false;
    bool hold_ = false;
};

class DecodeBudget {
public:
    explicit DecodeBudget(int64_t capacityBytes);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The process's budget, sized by DefaultCapacity() on first use.
    static DecodeBudget& Process();
    // A quarter of physical memory, at least 256 MB, and no more than a quarter of what the
    // process may map (RLIMIT_AS) or its control group may use.
    static int64_t DefaultCapacity();
    // Capacity from those figures (0 = no such limit); pure, for tests.
    static int64_t CapacityFor(int64_t physicalBytes, int64_t addressSpaceLimit, int64_t groupLimit);

    int64_t Capacity() const { return capacity_; }
    // Bytes of the decodes admitted and of the pictures held.
    int64_t InUse() const;
    int64_t Held() const;
    int Waiting() const;

    // Blocks until `bytes` fit beside the decodes admitted before and the pictures held, in
    // the order asked (a large decode is not starved by small ones behind it); one that does
    // not fit beside the held pictures runs once no other decode does. More than Capacity()
    // is refused at once. A thread that already holds an admission is not made to wait (it
    // would wait for itself).
    DecodeAdmission Admit(int64_t bytes);
    // Without waiting: refused unless `bytes` fit now and nobody waits.
    DecodeAdmission TryAdmit(int64_t bytes);
    // Memory a part of the program keeps after its decode (the viewer's picture, a sheet's
    // canvas): never waits, never refused; the decodes after it get that much less room.
    DecodeAdmission Hold(int64_t bytes);

private:
    friend class DecodeAdmission;
    void Give(int64_t bytes, bool hold);
    DecodeAdmission Grant(int64_t bytes);
    bool Fits(int64_t bytes) const;   // under the lock

    const int64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int64_t inUse_ = 0;   // by decodes
    int decodes_ = 0;
    int64_t held_ = 0;
    uint64_t nextTicket_ = 0;   // handed to each waiting decode
    uint64_t serving_ = 0;      // the ticket whose turn it is
    int waiting_ = 0;
};

// Makes DecodeBudget::Process() answer with `budget` while it lives (tests, one at a time).
class ScopedProcessBudget {
public:
    explicit ScopedProcessBudget(DecodeBudget& budget);
    ~ScopedProcessBudget();
    ScopedProcessBudget(const ScopedProcessBudget&) = delete;
    ScopedProcessBudget& operator=(const ScopedProcessBudget&) = delete;

private:
    DecodeBudget* previous_;
};

// The refusal text of a decode that cannot fit, in the pixel limit's words.
QString TooLargeForMemoryText(int64_t width, int64_t height, int64_t bytes, int64_t capacity);

}   // namespace qm
