#pragma once
// One entry file of the desktop's shared thumbnail cache, read as what it is: input from other
// programs. It is opened without following a link and without blocking, taken only when it is a
// regular file no larger than its size class can be, read whole with that bound and decoded
// from memory by libpng, whose complaints stay here (a bad entry is only a missed entry).
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <map>

namespace qm {

// The largest entry file a size folder of `side` pixels may hold. The largest honest entry
// is a side x side RGBA PNG of 16-bit samples stored without compression: side rows of a
// filter byte and 8 bytes a pixel. A quarter more covers deflate's stored blocks and IDAT
// chunking, and 256 kB the text keys (a URI of a long escaped path) and a colour profile.
// For the large folder (256) that is about 900 kB; real entries are a tenth of that.
int64_t SharedEntryByteBound(int side);

enum class EntryRead {
    Ok,
    Missing,      // no such file
    NotRegular,   // a link, a FIFO, a device, a folder: never opened for reading
    TooLarge,     // larger than the bound (before or while reading)
    Failed,       // any other error
};
// Reads the file `name` inside the folder open as `dirFd` into `bytes`, at most `bound` bytes.
EntryRead ReadEntryFile(int dirFd, const char* name, int64_t bound, QByteArray* bytes);

struct SharedEntry {
    QImage image;                             // ARGB32 with alpha in the file, else RGB32
    std::map<QByteArray, QByteArray> keys;    // the text chunks (tEXt, zTXt, iTXt), Latin-1/UTF-8 as stored
    QByteArray Key(const char* name) const;   // empty when absent
};
// Decodes an entry's PNG bytes. False for anything but a PNG of at most maxSide x maxSide
// pixels; false too when `uri` is given and the entry's Thumb::URI, read before the pixels,
// names another file (a stale entry costs no decoding).
bool DecodeSharedEntry(const QByteArray& png, int maxSide, const QByteArray& uri, SharedEntry* out);

}   // namespace qm
