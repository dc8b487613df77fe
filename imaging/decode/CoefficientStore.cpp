#include "imaging/decode/CoefficientStore.h"

#include "imaging/decode/ScanNeeds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

namespace {

// libjpeg-turbo's window for a progressive file's arrays: block smoothing looks two iMCU rows
// up and down.
constexpr int64_t kProgressiveWindow = 5;

int64_t RoundUp(int64_t n, int64_t step) { return (n + step - 1) / step * step; }

// Bit k: coefficient k (in the block's layout) is nonzero.
inline uint64_t NonzeroMask(const JCOEF* block)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * q + 8));
        const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        zeros |= uint64_t(unsigned(_mm_movemask_epi8(eq))) << (16 * q);
    }
    return ~zeros;
#else
    uint64_t mask = 0;
    for (int k = 0; k < DCTSIZE2; ++k)
        if (block[k] != 0) mask |= uint64_t(1) << k;
    return mask;
#endif
}

// 1 where `mask` has a bit, 0 elsewhere: the whole block.
inline void OnesWhere(uint64_t mask, JCOEF* block)
{
#if defined(__SSE2__)
    const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128i one = _mm_set1_epi16(1);
    for (int q = 0; q < 8; ++q) {
        const __m128i byte = _mm_set1_epi16(short(mask >> (8 * q) & 0xFF));
        const __m128i set = _mm_cmpeq_epi16(_mm_and_si128(byte, bits), bits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * q), _mm_and_si128(set, one));
    }
#else
    for (int k = 0; k < DCTSIZE2; ++k) block[k] = JCOEF(mask >> k & 1);
#endif
}

// Per block: the mask, then the kept values in the layout's order.
inline size_t PackedBound(JDIMENSION blocksPerRow, uint64_t kept)
{
    return size_t(blocksPerRow) * (sizeof(uint64_t) + sizeof(JCOEF) * size_t(__builtin_popcountll(kept)));
}

[[noreturn]] void Fail(j_common_ptr cinfo, int code)
{
    cinfo->err->msg_code = code;
    (*cinfo->err->error_exit)(cinfo);
    std::abort();   // error_exit does not come back
}

}   // namespace

CoefficientStore::~CoefficientStore()
{
    for (int a = 0; a < requested_; ++a) {
        Blocks& b = arrays_[a];
        if (b.packed)
            for (JDIMENSION r = 0; r < b.rows; ++r) std::free(b.packed[r].data);
        std::free(b.packed);
        std::free(b.dc);
        std::free(b.slotDcOnly);
        std::free(b.unpacked);
        std::free(b.slotRow);
        std::free(b.slotWritten);
        std::free(b.pointers);
    }
    std::free(scratch_);
}

int64_t CoefficientStore::Prepare(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.num_components < 1 || cinfo.num_components > kMaxArrays) return 0;
    components_ = cinfo.num_components;
    int64_t bound = 0;
    size_t scratch = 0;
    for (int c = 0; c < components_; ++c) {
        const jpeg_component_info& p = cinfo.comp_info[c];
#if JPEG_LIB_VERSION >= 70
        const int scaled = std::max(p.DCT_h_scaled_size, p.DCT_v_scaled_size);
#else
        const int scaled = p.DCT_scaled_size;
#endif
        // The DC is kept apart, one value a block (see Blocks::dc).
        kept_[c] = InNaturalOrder(CoefficientsRead(scaled)) & ~uint64_t(1);
        const int64_t h = std::max(1, p.h_samp_factor), v = std::max(1, p.v_samp_factor);
        const int64_t perRow = RoundUp(p.width_in_blocks, h), rows = RoundUp(p.height_in_blocks, v);
        expectedPerRow_[c] = JDIMENSION(perRow);
        expectedRows_[c] = JDIMENSION(rows);
        const int64_t window = std::min(rows, v * (cinfo.progressive_mode ? kProgressiveWindow : 1));
        const size_t packedRow = PackedBound(JDIMENSION(perRow), kept_[c]);
        scratch = std::max(scratch, packedRow);
        bound += rows * int64_t(packedRow + sizeof(Row) + size_t(perRow) * sizeof(JCOEF)) +
            window * (perRow * int64_t(sizeof(JBLOCK)) + int64_t(sizeof(int64_t) + 2 + sizeof(JBLOCKROW)));
    }
    return bound + int64_t(scratch);
}

void CoefficientStore::Install(jpeg_decompress_struct& cinfo, int64_t limitBytes)
{
    limit_ = limitBytes;
    cinfo.client_data = this;
    cinfo.mem->request_virt_barray = Request;
    cinfo.mem->access_virt_barray = Access;
}

bool CoefficientStore::Charge(int64_t bytes)
{
    if (bytes_ + bytes > limit_) return false;
    bytes_ += bytes;
    highWater_ = std::max(highWater_, bytes_);
    return true;
}

void* CoefficientStore::Take(j_common_ptr cinfo, size_t bytes)
{
    if (!Charge(int64_t(bytes))) Fail(cinfo, JERR_OUT_OF_MEMORY);
    void* p = std::calloc(1, std::max<size_t>(1, bytes));
    if (!p) Fail(cinfo, JERR_OUT_OF_MEMORY);
    return p;
}

jvirt_barray_ptr CoefficientStore::Request(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                           JDIMENSION window)
{
    // Rows never written read as zeros whether libjpeg asks for that or not: a progressive
    // file's arrays are asked pre-zeroed, and reading a row before writing it is no error here.
    CoefficientStore& store = *static_cast<CoefficientStore*>(cinfo->client_data);
    const int index = store.requested_;
    // One array a component, in component order, each as large as its component: anything
    // else is not the decode the store was prepared for.
    if (index >= store.components_ || blocksPerRow != store.expectedPerRow_[index] ||
        rows != store.expectedRows_[index] || rows < 1 || blocksPerRow < 1 || window < 1)
        Fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    window = std::min(window, rows);
    store.requested_ = index + 1;
    Blocks& b = store.arrays_[index];
    b.store = &store;
    b.kept = store.kept_[index];
    b.blocksPerRow = blocksPerRow;
    b.rows = rows;
    b.window = window;
    b.packed = static_cast<Row*>(store.Take(cinfo, sizeof(Row) * rows));
    b.dc = static_cast<JCOEF*>(store.Take(cinfo, sizeof(JCOEF) * size_t(rows) * blocksPerRow));
    b.unpacked = static_cast<JBLOCK*>(store.Take(cinfo, sizeof(JBLOCK) * size_t(window) * blocksPerRow));
    b.slotRow = static_cast<int64_t*>(store.Take(cinfo, sizeof(int64_t) * window));
    for (JDIMENSION s = 0; s < window; ++s) b.slotRow[s] = -1;
    b.slotWritten = static_cast<uint8_t*>(store.Take(cinfo, window));
    b.slotDcOnly = static_cast<uint8_t*>(store.Take(cinfo, window));
    b.pointers = static_cast<JBLOCKROW*>(store.Take(cinfo, sizeof(JBLOCKROW) * window));
    const size_t scratch = PackedBound(blocksPerRow, b.kept);
    if (scratch > store.scratchSize_) {
        std::free(store.scratch_);
        store.scratch_ = nullptr;
        store.bytes_ -= int64_t(store.scratchSize_);
        store.scratchSize_ = 0;
        store.scratch_ = static_cast<uint8_t*>(store.Take(cinfo, scratch));
        store.scratchSize_ = scratch;
    }
    return reinterpret_cast<jvirt_barray_ptr>(&b);
}

JBLOCKARRAY CoefficientStore::Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first, JDIMENSION count,
                                     boolean writable)
{
    Blocks& b = *reinterpret_cast<Blocks*>(array);
    if (count < 1 || count > b.window || first > b.rows || count > b.rows - first) Fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    // libjpeg-turbo's block smoothing reads a row past the ones it asks for on its second
    // iMCU row (libjpeg's own arrays, whole in memory, answer it): a read shows as many rows
    // from `first` on as the window holds.
    const JDIMENSION shown = writable ? count : std::min(b.window, b.rows - first);
    // A scan of the DC alone (its first pass or a refinement) reads and writes nothing else:
    // its rows are unpacked as their DC only.
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const bool dcOnly = writable && d->Ss == 0 && d->Se == 0;
    // libjpeg writes its rows in order, each once a scan: the rows written before this access
    // are packed now, while they are still in the cache (they stay unpacked in their slots).
    if (writable)
        for (JDIMENSION slot = 0; slot < b.window; ++slot)
            if (b.slotWritten[slot] &&
                (b.slotRow[slot] < int64_t(first) || b.slotRow[slot] >= int64_t(first) + count)) {
                b.store->Pack(cinfo, b, slot);
                b.slotWritten[slot] = 0;
            }
    // Slot row % window: any `window` rows in a row take distinct slots, and a row still in
    // the window from the last access stays unpacked.
    for (JDIMENSION k = 0; k < shown; ++k) {
        const JDIMENSION row = first + k, slot = row % b.window;
        if (b.slotRow[slot] != int64_t(row) || (b.slotDcOnly[slot] && !dcOnly)) {
            if (b.slotRow[slot] >= 0 && b.slotWritten[slot]) b.store->Pack(cinfo, b, slot);
            b.store->Unpack(b, slot, row, dcOnly);
            b.slotRow[slot] = row;
            b.slotWritten[slot] = 0;
            b.slotDcOnly[slot] = dcOnly;
        }
        if (writable) b.slotWritten[slot] = 1;
        b.pointers[k] = b.unpacked + size_t(slot) * b.blocksPerRow;
    }
    return b.pointers;
}

void CoefficientStore::Pack(j_common_ptr cinfo, Blocks& b, JDIMENSION slot)
{
    const JBLOCK* blocks = b.unpacked + size_t(slot) * b.blocksPerRow;
    JCOEF* dc = b.dc + size_t(b.slotRow[slot]) * b.blocksPerRow;
    for (JDIMENSION n = 0; n < b.blocksPerRow; ++n) dc[n] = blocks[n][0];
    if (b.slotDcOnly[slot]) return;
    uint8_t* out = scratch_;
    for (JDIMENSION n = 0; n < b.blocksPerRow; ++n) {
        const JCOEF* block = blocks[n];
        const uint64_t nonzero = NonzeroMask(block);
        std::memcpy(out, &nonzero, sizeof nonzero);
        out += sizeof nonzero;
        for (uint64_t k = nonzero & b.kept; k; k &= k - 1) {
            std::memcpy(out, block + __builtin_ctzll(k), sizeof(JCOEF));
            out += sizeof(JCOEF);
        }
    }
    Row& row = b.packed[b.slotRow[slot]];
    const size_t size = size_t(out - scratch_);
    // Coefficients only ever become nonzero, so a row grows scan by scan: it is held at its size.
    if (size > row.capacity) {
        if (!Charge(int64_t(size) - int64_t(row.capacity))) Fail(cinfo, JERR_OUT_OF_MEMORY);
        void* grown = std::realloc(row.data, size);
        if (!grown) {
            bytes_ -= int64_t(size) - int64_t(row.capacity);
            Fail(cinfo, JERR_OUT_OF_MEMORY);
        }
        row.data = static_cast<uint8_t*>(grown);
        row.capacity = uint32_t(size);
    }
    std::memcpy(row.data, scratch_, size);
    row.size = uint32_t(size);
}

void CoefficientStore::Unpack(const Blocks& b, JDIMENSION slot, JDIMENSION rowIndex, bool dcOnly) const
{
    JBLOCK* blocks = b.unpacked + size_t(slot) * b.blocksPerRow;
    const JCOEF* dc = b.dc + size_t(rowIndex) * b.blocksPerRow;
    const Row& row = b.packed[rowIndex];
    if (dcOnly) {
        for (JDIMENSION n = 0; n < b.blocksPerRow; ++n) blocks[n][0] = dc[n];
        return;
    }
    if (row.size == 0) {
        std::memset(blocks, 0, sizeof(JBLOCK) * b.blocksPerRow);
    } else {
        const uint8_t* in = row.data;
        for (JDIMENSION n = 0; n < b.blocksPerRow; ++n) {
            JCOEF* block = blocks[n];
            uint64_t nonzero;
            std::memcpy(&nonzero, in, sizeof nonzero);
            in += sizeof nonzero;
            OnesWhere(nonzero, block);
            for (uint64_t k = nonzero & b.kept; k; k &= k - 1) {
                std::memcpy(block + __builtin_ctzll(k), in, sizeof(JCOEF));
                in += sizeof(JCOEF);
            }
        }
    }
    for (JDIMENSION n = 0; n < b.blocksPerRow; ++n) blocks[n][0] = dc[n];
}

}   // namespace qm
