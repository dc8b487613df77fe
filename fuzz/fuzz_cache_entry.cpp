// Feeds arbitrary bytes to the shared thumbnail cache as another program's entry for a photo:
// the bounded read from the folder, libpng decoding from memory, the keys checked against the
// photo. The first byte picks the size folder and whether the entry carries the photo's keys
// in front (so that mutations reach the pixels of an entry that would be taken).
#include "platform/SharedThumbEntry.h"
#include "platform/SharedThumbnails.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Scratch {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/qm-fuzz-cache-XXXXXX")};
    QString photo;
    qm::SharedSource source;
    Scratch()
    {
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        QFile f(photo);
        f.open(QIODevice::WriteOnly);
        f.write("not decoded: the entry stands for it");
        f.close();
        const QString root = dir.filePath(QStringLiteral("thumbnails"));
        for (const qm::SharedThumbFolder& folder : qm::kSharedThumbFolders)
            QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(folder.name));
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qm::SetSharedThumbnailRootOverride(root);
        source = qm::SharedSourceOf(photo);
    }
    QString Entry(int folder) const
    {
        return qm::SharedThumbnailRoot() + QLatin1Char('/') +
            QString::fromLatin1(qm::kSharedThumbFolders[folder].name) + QLatin1Char('/') +
            QString::fromLatin1(qm::SharedThumbnailHash(source.uri)) + QStringLiteral(".png");
    }
};

Scratch& TheScratch()
{
    static Scratch s;
    return s;
}

// A tEXt chunk (its CRC is not checked in this build).
QByteArray Text(const QByteArray& key, const QByteArray& value)
{
    QByteArray body = "tEXt" + key + '\0' + value;
    QByteArray chunk;
    const uint32_t n = uint32_t(body.size() - 4);
    chunk.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return chunk + body + QByteArray(4, '\0');
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Scratch& s = TheScratch();
    const int folder = data[0] & 3;
    const int side = qm::kSharedThumbFolders[folder].side;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if ((data[0] & 4) && bytes.size() >= 33) {
        // The photo's keys after the header chunk, as a real entry of it has them.
        bytes.insert(33,
                     Text("Thumb::URI", s.source.uri) +
                         Text("Thumb::MTime", QByteArray::number(qlonglong(qm::WholeSeconds(s.source.file.mtimeNs)))));
    }

    // The decoder alone: what it accepts fits the folder.
    qm::SharedEntry entry;
    if (qm::DecodeSharedEntry(bytes, side, {}, &entry)) {
        if (entry.image.isNull() || entry.image.width() > side || entry.image.height() > side) __builtin_trap();
    } else if (!entry.image.isNull()) {
        __builtin_trap();
    }

    // Through the cache as the strip looks it up.
    QFile f(s.Entry(folder));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    f.close();
    const qm::SharedThumbnail hit = qm::LookupSharedThumbnail(s.source, QSize(side, side));
    if (!hit.image.isNull() && (hit.image.width() > 1024 || hit.image.height() > 1024)) __builtin_trap();
    QFile::remove(s.Entry(folder));
    return 0;
}
