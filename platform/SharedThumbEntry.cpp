#include "platform/SharedThumbEntry.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

int64_t SharedEntryByteBound(int side)
{
    const int64_t s = std::max(1, side);
    return s * (1 + s * 8) * 5 / 4 + (int64_t(256) << 10);
}

EntryRead ReadEntryFile(int dirFd, const char* name, int64_t bound, QByteArray* bytes)
{
    bytes->clear();
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer; O_NOFOLLOW: a link is
    // not an entry. Whatever opened is looked at through the descriptor itself.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? EntryRead::Missing : errno == ELOOP ? EntryRead::NotRegular : EntryRead::Failed;
    struct stat st { };
    EntryRead verdict = EntryRead::Ok;
    if (::fstat(fd, &st) != 0) verdict = EntryRead::Failed;
    else if (!S_ISREG(st.st_mode)) verdict = EntryRead::NotRegular;
    else if (st.st_size > bound) verdict = EntryRead::TooLarge;
    if (verdict == EntryRead::Ok) {
        // The file may grow while it is read: never more than the bound, plus one byte to see it.
        bytes->resize(qsizetype(st.st_size) + 1);
        qsizetype have = 0;
        for (;;) {
            if (have == bytes->size()) {
                if (have > bound) {
                    verdict = EntryRead::TooLarge;
                    break;
                }
                bytes->resize(qsizetype(std::min<int64_t>(bound + 1, int64_t(have) * 2 + 4096)));
            }
            const ssize_t n = ::read(fd, bytes->data() + have, size_t(bytes->size() - have));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                verdict = EntryRead::Failed;
                break;
            }
            if (n == 0) break;
            have += n;
        }
        if (have > bound) verdict = EntryRead::TooLarge;
        bytes->resize(verdict == EntryRead::Ok ? have : 0);
    }
    ::close(fd);
    return verdict;
}

QByteArray SharedEntry::Key(const char* name) const
{
    const auto it = keys.find(QByteArray(name));
    return it == keys.end() ? QByteArray() : it->second;
}

namespace {

struct Source {
    const QByteArray* png;
    qsizetype at = 0;
};

// libpng reports through these instead of standard error; an error ends the decode.
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Quiet(png_structp, png_const_charp) { }

void ReadBytes(png_structp png, png_bytep out, size_t n)
{
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (n > size_t(s->png->size() - s->at)) png_error(png, "short");
    std::memcpy(out, s->png->constData() + s->at, n);
    s->at += qsizetype(n);
}

void TakeText(png_structp png, png_infop info, std::map<QByteArray, QByteArray>& keys)
{
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        const size_t length =
            text[i].compression == PNG_ITXT_COMPRESSION_NONE || text[i].compression == PNG_ITXT_COMPRESSION_zTXt
            ? text[i].itxt_length
            : text[i].text_length;
        keys[QByteArray(text[i].key)] = QByteArray(text[i].text ? text[i].text : "", qsizetype(length));
    }
}

// The decode proper; its locals are plain so that the long jump out of libpng leaves no
// destructor unrun (the image and the row table live in the caller).
bool Decode(png_structp png, png_infop info, Source* source, int maxSide, const QByteArray& uri, SharedEntry* out,
            std::vector<png_bytep>* rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, ReadBytes);
#ifdef QM_FUZZING_NO_CHECKSUMS
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    png_set_user_limits(png, png_uint_32(maxSide), png_uint_32(maxSide));
    // Text chunks are what an entry carries besides its pixels: a few, each small.
    png_set_chunk_cache_max(png, 64);
    png_set_chunk_malloc_max(png, png_alloc_size_t(SharedEntryByteBound(maxSide)));
    png_read_info(png, info);
    TakeText(png, info, out->keys);
    if (!uri.isEmpty()) {
        const auto it = out->keys.find(QByteArrayLiteral("Thumb::URI"));
        if (it != out->keys.end() && it->second != uri) return false;
    }
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (w < 1 || h < 1 || w > png_uint_32(maxSide) || h > png_uint_32(maxSide)) return false;
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);   // ARGB32 is B, G, R, A in memory on this little-endian machine
    if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) return false;
    out->image = QImage(int(w), int(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out->image.isNull()) return false;
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = out->image.scanLine(int(y));
    png_read_image(png, rows->data());
    png_read_end(png, info);
    TakeText(png, info, out->keys);
    return true;
}

// Whether every chunk's stated length fits in the bytes there are. libpng allocates what a
// chunk after the pixels claims before it reads it: a 2 GB length in a 3 kB entry would be a
// 2 GB allocation.
bool ChunksFit(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype at = 8; at < n;) {
        if (n - at < 12) return false;
        const uint64_t length =
            (uint64_t(p[at]) << 24) | (uint64_t(p[at + 1]) << 16) | (uint64_t(p[at + 2]) << 8) | p[at + 3];
        if (length > uint64_t(n - at - 12)) return false;
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) return true;
        at += qsizetype(length) + 12;
    }
    return false;   // no IEND
}

}   // namespace

bool DecodeSharedEntry(const QByteArray& bytes, int maxSide, const QByteArray& uri, SharedEntry* out)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the row layout below is ARGB32's on little-endian");
    *out = SharedEntry();
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0) return false;
    if (!ChunksFit(bytes)) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Source source{&bytes};
    std::vector<png_bytep> rows;
    const bool ok = Decode(png, info, &source, maxSide, uri, out, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) *out = SharedEntry();
    return ok;
}

}   // namespace qm
