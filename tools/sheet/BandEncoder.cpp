#include "tools/sheet/BandEncoder.h"

#include "platform/Error.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <jpeglib.h>
#include <utility>
#include <vector>

namespace qm::sheet {

struct BandEncoder::Codec {
    virtual ~Codec() = default;
    virtual void Rows(const uint8_t* rows, size_t stride, int count) = 0;
    virtual QByteArray Take() = 0;   // the bytes made since the last Take
    virtual QByteArray End() = 0;    // the rest of the file
};

namespace {

// PNG: signature, IHDR, the XMP as an uncompressed iTXt, IDAT chunks of a single zlib stream,
// IEND. Each row goes out with filter 0: for sheets (large flat areas around photos) the
// deflater finds as much as a filter would give it, and it stays the fastest to write.
class PngCodec final : public BandEncoder::Codec {
public:
    PngCodec(int width, int height, const QByteArray& xmp) : width_(width)
    {
        static const char signature[] = "\x89PNG\r\n\x1a\n";
        file_.append(signature, 8);
        uint8_t ihdr[13];
        Put32(ihdr, uint32_t(width));
        Put32(ihdr + 4, uint32_t(height));
        ihdr[8] = 8;    // bits per sample
        ihdr[9] = 2;    // RGB
        ihdr[10] = 0;   // deflate
        ihdr[11] = 0;   // adaptive filtering (each row names its filter)
        ihdr[12] = 0;   // no interlace
        Chunk("IHDR", ihdr, sizeof ihdr);
        if (!xmp.isEmpty()) {
            // Keyword, NUL, not compressed, method 0, no language, no translated keyword.
            QByteArray itxt("XML:com.adobe.xmp");
            itxt.append('\0').append('\0').append('\0').append('\0').append('\0');
            itxt.append(xmp);
            Chunk("iTXt", reinterpret_cast<const uint8_t*>(itxt.constData()), size_t(itxt.size()));
        }
        isal_deflate_init(&stream_);
        levelBuf_.resize(ISAL_DEF_LVL1_DEFAULT);
        stream_.level = 1;
        stream_.level_buf = levelBuf_.data();
        stream_.level_buf_size = uint32_t(levelBuf_.size());
        stream_.gzip_flag = IGZIP_ZLIB;
        stream_.flush = NO_FLUSH;
        out_.resize(size_t(1) << 18);
        row_.resize(1 + size_t(width) * 3);
        block_.resize(kBlockBytes);
    }

    void Rows(const uint8_t* rows, size_t stride, int count) override
    {
        // The deflater's output depends on where its input is cut, and bands come as cells
        // finish: rows are gathered into blocks of a fixed size, so the file is the same
        // however they came. Large blocks also let the deflater find more.
        for (int r = 0; r < count; ++r) {
            row_[0] = 0;
            std::memcpy(row_.data() + 1, rows + stride * size_t(r), size_t(width_) * 3);
            for (size_t done = 0; done < row_.size();) {
                const size_t take = std::min(row_.size() - done, block_.size() - filled_);
                std::memcpy(block_.data() + filled_, row_.data() + done, take);
                filled_ += take, done += take;
                if (filled_ == block_.size()) {
                    Deflate(block_.data(), filled_, false);
                    filled_ = 0;
                }
            }
        }
    }

    QByteArray Take() override { return std::exchange(file_, QByteArray()); }

    QByteArray End() override
    {
        Deflate(block_.data(), filled_, true);
        Chunk("IEND", nullptr, 0);
        return std::move(file_);
    }

private:
    static void Put32(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    }

    void Chunk(const char type[4], const uint8_t* data, size_t size)
    {
        uint8_t head[8];
        Put32(head, uint32_t(size));
        std::memcpy(head + 4, type, 4);
        file_.append(reinterpret_cast<const char*>(head), 8);
        if (size) file_.append(reinterpret_cast<const char*>(data), qsizetype(size));
        uint32_t crc = crc32_gzip_refl(0, head + 4, 4);
        if (size) crc = crc32_gzip_refl(crc, data, size);
        uint8_t tail[4];
        Put32(tail, crc);
        file_.append(reinterpret_cast<const char*>(tail), 4);
    }

    void Deflate(uint8_t* in, size_t size, bool last)
    {
        stream_.next_in = in;
        stream_.avail_in = uint32_t(size);
        stream_.end_of_stream = last ? 1 : 0;
        for (;;) {
            stream_.next_out = out_.data() + used_;
            stream_.avail_out = uint32_t(out_.size() - used_);
            if (isal_deflate(&stream_) != COMP_OK) throw Error(QStringLiteral("the PNG deflater failed"));
            used_ = out_.size() - stream_.avail_out;
            const bool ended = stream_.internal_state.state == ZSTATE_END;
            if (used_ == out_.size() || (ended && used_ > 0)) {
                Chunk("IDAT", out_.data(), used_);
                used_ = 0;
            }
            if (last ? ended : stream_.avail_in == 0) return;
        }
    }

    const int width_;
    QByteArray file_;
    isal_zstream stream_{};
    static constexpr size_t kBlockBytes = size_t(1) << 20;
    std::vector<uint8_t> levelBuf_, out_, row_, block_;
    size_t used_ = 0, filled_ = 0;
};

// libjpeg-turbo reports errors by calling error_exit, which must not return: it jumps back to
// the call that asked for the work, which then throws (no C++ exception crosses the library).
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegJump(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// The picture writer's quality (90 unless asked) and colour at full resolution, but with the
// standard Huffman tables: optimised ones are only known once every row is in, and libjpeg then
// codes the whole sheet in jpeg_finish_compress, after the last cell (tens of milliseconds for
// 200 photos, a file about 4 % smaller). With the standard tables the scanlines go out as they
// come, and the file is done a band after the last cell.
class JpegCodec final : public BandEncoder::Codec {
public:
    JpegCodec(int width, int height, const QByteArray& xmp, int quality)
    {
        QByteArray app1;
        if (!xmp.isEmpty() && xmp.size() <= 65000) app1 = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' + xmp;
        cinfo_.err = jpeg_std_error(&error_.manager);
        error_.manager.error_exit = JpegJump;
        error_.message[0] = 0;
        if (setjmp(error_.jump)) Fail();
        jpeg_create_compress(&cinfo_);
        created_ = true;
        // The encoded bytes are gathered here as libjpeg makes them, for Take.
        buffer_.resize(size_t(1) << 16);
        destination_.init_destination = [](j_compress_ptr c) { Of(c)->Restart(); };
        destination_.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            Of(c)->Keep(Of(c)->buffer_.size());
            return TRUE;
        };
        destination_.term_destination = [](j_compress_ptr c) {
            Of(c)->Keep(Of(c)->buffer_.size() - c->dest->free_in_buffer);
        };
        cinfo_.client_data = this;
        cinfo_.dest = &destination_;
        cinfo_.image_width = JDIMENSION(width);
        cinfo_.image_height = JDIMENSION(height);
        cinfo_.input_components = 3;
        cinfo_.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, std::clamp(quality, 1, 100), TRUE);
        for (int c = 0; c < cinfo_.num_components; ++c)
            cinfo_.comp_info[c].h_samp_factor = cinfo_.comp_info[c].v_samp_factor = 1;
        cinfo_.optimize_coding = FALSE;
        jpeg_start_compress(&cinfo_, TRUE);
        if (!app1.isEmpty())
            jpeg_write_marker(&cinfo_, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                              unsigned(app1.size()));
    }

    ~JpegCodec() override { Release(); }

    void Rows(const uint8_t* rows, size_t stride, int count) override
    {
        pointers_.resize(size_t(count));
        for (int r = 0; r < count; ++r) pointers_[size_t(r)] = const_cast<JSAMPROW>(rows + stride * size_t(r));
        if (setjmp(error_.jump)) Fail();
        for (int done = 0; done < count;)
            done += int(jpeg_write_scanlines(&cinfo_, pointers_.data() + done, JDIMENSION(count - done)));
    }

    QByteArray Take() override { return std::exchange(out_, QByteArray()); }

    QByteArray End() override
    {
        if (setjmp(error_.jump)) Fail();
        jpeg_finish_compress(&cinfo_);
        return std::move(out_);
    }

private:
    static JpegCodec* Of(j_compress_ptr c) { return static_cast<JpegCodec*>(c->client_data); }
    void Restart()
    {
        destination_.next_output_byte = buffer_.data();
        destination_.free_in_buffer = buffer_.size();
    }
    void Keep(size_t bytes)
    {
        out_.append(reinterpret_cast<const char*>(buffer_.data()), qsizetype(bytes));
        Restart();
    }
    void Release()
    {
        if (created_) jpeg_destroy_compress(&cinfo_);
        created_ = false;
    }
    // Also from the constructor, whose object then never gets a destructor.
    [[noreturn]] void Fail()
    {
        Release();
        throw Error(QStringLiteral("the JPEG encoder failed: %1").arg(QString::fromLatin1(error_.message)));
    }

    jpeg_compress_struct cinfo_{};
    JpegError error_{};
    bool created_ = false;
    jpeg_destination_mgr destination_{};
    std::vector<JOCTET> buffer_;
    QByteArray out_;
    std::vector<JSAMPROW> pointers_;
};

}   // namespace

BandEncoder::BandEncoder(BandFormat format, int width, int height, const QByteArray& xmp, int jpegQuality)
    : width_(width), height_(height)
{
    const int maxSide = format == BandFormat::Jpeg ? 65500 : 0x7fffffff;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        throw Error(QStringLiteral("cannot encode a %1 x %2 picture").arg(width).arg(height));
    if (format == BandFormat::Png) codec_ = std::make_unique<PngCodec>(width, height, xmp);
    else codec_ = std::make_unique<JpegCodec>(width, height, xmp, jpegQuality);
}

BandEncoder::~BandEncoder() = default;

void BandEncoder::AddRows(const uint8_t* rows, size_t stride, int count)
{
    if (count <= 0) return;
    if (!codec_) throw Error(QStringLiteral("the encoder failed before"));
    if (count > height_ - rows_) throw Error(QStringLiteral("more rows than the picture has"));
    try {
        codec_->Rows(rows, stride, count);
    } catch (...) {
        codec_.reset();   // a codec that failed takes nothing more
        throw;
    }
    rows_ += count;
}

QByteArray BandEncoder::TakeOutput() { return codec_ ? codec_->Take() : QByteArray(); }

QByteArray BandEncoder::Finish()
{
    if (!codec_) throw Error(QStringLiteral("the encoder failed before"));
    if (rows_ != height_)
        throw Error(QStringLiteral("the picture ended after %1 of its %2 rows").arg(rows_).arg(height_));
    const std::unique_ptr<Codec> codec = std::move(codec_);
    return codec->End();
}

}   // namespace qm::sheet
