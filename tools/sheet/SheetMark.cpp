/*
 * Makes the XMP packet that marks a sheet and finds that mark again in a file. SheetXmp embeds the
 * same constant that IsOwnSheet searches for, so writer and reader agree byte for byte. IsOwnSheet
 * searches raw bytes at both ends of most files, but walks the chunks of a PNG through PngMarked,
 * because the text there may be compressed and has to go through Inflated first. A file that
 * cannot be opened or read counts as unmarked.
 */
#include "tools/sheet/SheetMark.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::sheet {

namespace {

// Changing this text makes sheets written with the old text unrecognisable.
constexpr char kCreator[] = "<xmp:CreatorTool>quiltmere-sheet</xmp:CreatorTool>";
constexpr off_t kWindow = 256 * 1024;

// pread may return less than asked, hence the loop. The result is shorter than `size` at the end
// of the file or after an error, so callers must check its length.
QByteArray ReadAt(int fd, off_t at, off_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), at + got);
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// At most this much of a compressed XMP packet is inflated; the mark is near its start.
constexpr int kMaxXmp = 1 << 20;

QByteArray Inflated(const QByteArray& zlib)
{
    auto z = std::make_unique<inflate_state>();   // about 80 kB: not on the stack
    isal_inflate_init(z.get());
    z->crc_flag = ISAL_ZLIB;
    QByteArray out(kMaxXmp, Qt::Uninitialized);
    z->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(zlib.constData()));
    z->avail_in = uint32_t(zlib.size());
    z->next_out = reinterpret_cast<uint8_t*>(out.data());
    z->avail_out = uint32_t(out.size());
    // A full output buffer is no error: the part inflated so far is kept and searched. Only a
    // negative result, for damaged data, gives an empty array.
    if (isal_inflate(z.get()) < 0) return {};
    out.truncate(out.size() - qsizetype(z->avail_out));
    return out;
}

// The bytes are read as unsigned, since a plain char above 0x7F could turn negative and spoil the
// higher bits. 00 00 01 02 gives 258.
uint32_t BigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

// A PNG keeps its XMP in a text chunk before the image data, compressed as libvips writes it.
bool PngMarked(int fd, off_t size)
{
    // The chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data
    // and 4 of checksum, so 12 is the smallest chunk; the count limits the work on a file of many
    // tiny chunks.
    off_t at = 8;
    for (int chunk = 0; chunk < 1000 && at + 12 <= size; ++chunk) {
        const QByteArray head = ReadAt(fd, at, 8);
        if (head.size() < 8) return false;
        const uint32_t length = BigEndian32(head.constData());
        const QByteArray type = head.mid(4);
        if (type == "IDAT" || type == "IEND") return false;
        // A text chunk above 4 MiB is stepped over without being read into memory.
        if (length <= uint32_t(4 * kMaxXmp) && (type == "tEXt" || type == "zTXt" || type == "iTXt")) {
            const QByteArray data = ReadAt(fd, at + 8, off_t(length));
            const qsizetype key = data.indexOf('\0');
            if (key > 0 && data.left(key) == "XML:com.adobe.xmp") {
                QByteArray text;
                // The text follows the keyword's NUL directly in tEXt; in zTXt one byte for the
                // compression method comes between, hence the 2.
                if (type == "tEXt") text = data.mid(key + 1);
                else if (type == "zTXt") text = Inflated(data.mid(key + 2));
                else {
                    // keyword, compressed, method, language, translated keyword, text
                    const bool compressed = data.size() > key + 1 && data[key + 1] != 0;
                    // The 3 skips the NUL, the compression flag and the method. With the
                    // 17-character keyword the NUL is at 17 and the language starts at 20. A
                    // missing terminator gives -1 and leaves `text` empty.
                    const qsizetype lang = data.indexOf('\0', key + 3);
                    const qsizetype translated = lang < 0 ? -1 : data.indexOf('\0', lang + 1);
                    if (translated > 0) {
                        text = data.mid(translated + 1);
                        if (compressed) text = Inflated(text);
                    }
                }
                if (text.contains(kCreator)) return true;
            }
        }
        // Widened before adding, so a large length cannot wrap round. A 13-byte chunk at 8 leads
        // to the next at 33.
        at += 12 + off_t(length);
    }
    return false;
}

}   // namespace

QByteArray SheetXmp()
{
    return QByteArrayLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">") +
        kCreator + QByteArrayLiteral("</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"r\"?>");
}

bool IsOwnSheet(const QString& path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then checked on the open descriptor,
    // so it belongs to the very file that is read.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st { };
    bool own = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t head = std::min<off_t>(st.st_size, kWindow);
        const QByteArray start = ReadAt(fd, 0, head);
        own = start.startsWith("\x89PNG\r\n\x1a\n") ? PngMarked(fd, st.st_size) : start.contains(kCreator);
        // The windows overlap by the mark's length, so a mark across their border is found.
        if (!own && st.st_size > head && !start.startsWith("\x89PNG")) {
            // For a file of 300000 bytes the tail starts at 262144 - 51 = 262093, so only the
            // unread rest and the overlap are read; for 1000000 bytes it starts at 737856.
            const off_t tail = std::max<off_t>(head - off_t(sizeof kCreator), st.st_size - kWindow);
            own = ReadAt(fd, tail, st.st_size - tail).contains(kCreator);
        }
    }
    ::close(fd);
    return own;
}

}   // namespace qm::sheet
