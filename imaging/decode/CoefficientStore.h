#pragma once
// Where a multi-scan JPEG's coefficients live while libjpeg reads its scans. libjpeg keeps
// every block's 64 coefficients (128 bytes) for the whole picture until its output pass,
// whatever the scale; a scaled inverse DCT reads only some of them (ScanNeeds.h). Installed in
// a decompressor's memory manager, the store keeps each row of blocks packed: a block is a
// mask of its nonzero coefficients and the values of the kept ones (the DC, held apart, and
// those the inverse DCT at its scale reads). A window of rows is unpacked for libjpeg as it asks for
// them, and packed again when a written row leaves it. A nonzero coefficient that is not
// kept comes back as 1: the progressive decoder asks only whether a coefficient is already
// nonzero (a refinement adds to it, and it stays nonzero), block smoothing reads the DC of
// the blocks around and asks only whether the lowest AC are still zero, and the inverse DCT
// never reads it, so the pixels are libjpeg's own.
//
// libjpeg may jump out of any call (its errors longjmp): the store owns everything it
// allocates, plain memory freed by its destructor, which runs after jpeg_destroy_decompress.
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>

namespace qm {

class CoefficientStore {
public:
    CoefficientStore() = default;
    ~CoefficientStore();
    CoefficientStore(const CoefficientStore&) = delete;
    CoefficientStore& operator=(const CoefficientStore&) = delete;

    // After jpeg_calc_output_dimensions: what each component keeps at the scale chosen, and
    // the most the store can take for it however a file fills its blocks (every kept
    // coefficient nonzero), windows included. 0 when the file has more components than a
    // JPEG may.
    int64_t Prepare(const jpeg_decompress_struct& cinfo);
    // Before jpeg_start_decompress: the decompressor's block arrays are made here. Growing
    // past `limitBytes` is the decompressor's out-of-memory error (its error manager decides).
    // Takes the decompressor's client_data.
    void Install(jpeg_decompress_struct& cinfo, int64_t limitBytes);

    int64_t Bytes() const { return bytes_; }
    int64_t HighWater() const { return highWater_; }

    // Packed row storage (plain memory, see above); public for the callbacks only.
    struct Row {
        uint8_t* data;
        uint32_t size;
        uint32_t capacity;
    };
    struct Blocks {
        CoefficientStore* store;
        uint64_t kept;   // bit r * 8 + c: the AC of row r, column c is kept by value
        JDIMENSION blocksPerRow, rows, window;
        Row* packed;            // `rows` rows: each block's mask and kept AC
        JCOEF* dc;              // each block's DC, apart: a scan of the DC alone touches nothing else
        JBLOCK* unpacked;       // `window` rows of `blocksPerRow` blocks
        int64_t* slotRow;       // the row each window slot holds, -1 for none
        uint8_t* slotWritten;   // written since it was unpacked
        uint8_t* slotDcOnly;    // unpacked for a scan of the DC alone: only the DC is right
        JBLOCKROW* pointers;    // what an access hands back
    };

    static jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                    JDIMENSION rows, JDIMENSION window);
    static JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first, JDIMENSION count,
                              boolean writable);

private:
    static constexpr int kMaxArrays = MAX_COMPONENTS;

    bool Charge(int64_t bytes);
    void* Take(j_common_ptr cinfo, size_t bytes);
    void Pack(j_common_ptr cinfo, Blocks& blocks, JDIMENSION slot);
    void Unpack(const Blocks& blocks, JDIMENSION slot, JDIMENSION row, bool dcOnly) const;

    uint64_t kept_[kMaxArrays] = {};
    JDIMENSION expectedPerRow_[kMaxArrays] = {};
    JDIMENSION expectedRows_[kMaxArrays] = {};
    int components_ = 0;
    Blocks arrays_[kMaxArrays] = {};
    int requested_ = 0;
    uint8_t* scratch_ = nullptr;   // one row packed, before it is copied to its place
    size_t scratchSize_ = 0;
    int64_t limit_ = 0;
    int64_t bytes_ = 0;
    int64_t highWater_ = 0;
};

}   // namespace qm
