#pragma once
// Encoding a sheet as its rows come, so that its file is done shortly after its last cell
// rather than a whole encoding later: PNG rows deflated by ISA-L into one zlib stream, JPEG
// scanlines through libjpeg-turbo. Rows are 24-bit RGB, top to bottom. The file comes back in
// pieces as it is made, or whole at the end, for the caller to write where it belongs.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm::sheet {

enum class BandFormat { Png, Jpeg };

class BandEncoder {
public:
    // `xmp`, when given, is written near the start of the file (an iTXt chunk, an APP1
    // segment). Throws qm::Error for sides the format cannot hold.
    BandEncoder(BandFormat format, int width, int height, const QByteArray& xmp = {}, int jpegQuality = 90);
    ~BandEncoder();
    BandEncoder(const BandEncoder&) = delete;
    BandEncoder& operator=(const BandEncoder&) = delete;

    // Appends `count` rows: `rows` is the first, the next `stride` bytes further. Throws
    // qm::Error past the picture's height or when the encoder fails.
    void AddRows(const uint8_t* rows, size_t stride, int count);
    int RowsDone() const { return rows_; }
    // The bytes of the file made since the last call (the first: from its start), so that the
    // file can be written while it is made.
    QByteArray TakeOutput();
    // After the last row: the rest of the file, all of it when TakeOutput was never called.
    // Throws qm::Error when rows are missing.
    QByteArray Finish();

    struct Codec;

private:
    const int width_, height_;
    int rows_ = 0;
    std::unique_ptr<Codec> codec_;
};

}   // namespace qm::sheet
