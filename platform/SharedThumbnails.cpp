#include "platform/SharedThumbnails.h"

#include "platform/FileNames.h"
#include "platform/SharedThumbEntry.h"
#include "platform/StripLayout.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace qm {

namespace {

std::mutex& RootMutex()
{
    static std::mutex m;
    return m;
}
QString& RootOverride()
{
    static QString root;
    return root;
}
std::atomic<bool>& Enabled()
{
    static std::atomic<bool> on{true};
    return on;
}

QString FailFolderName() { return QStringLiteral("fail/quiltmere-" QM_VERSION); }

bool ParseInt(const QByteArray& text, int64_t& out)
{
    if (text.isEmpty()) return false;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (ok) {
        out = v;
        return true;
    }
    // Some writers store fractional seconds; the whole seconds are what stat's mtime says.
    const double d = text.toDouble(&ok);
    if (!ok || !(d > -9e18 && d < 9e18)) return false;
    out = int64_t(d);
    return true;
}

// The entry's keys say it is a thumbnail of this version of this file.
bool KeysMatch(const QByteArray& uri, const QByteArray& mtime, const QByteArray& size, const SharedSource& source)
{
    if (uri != source.uri) return false;
    int64_t m = 0;
    if (!ParseInt(mtime, m) || m != WholeSeconds(source.file.mtimeNs)) return false;
    if (!size.isEmpty()) {
        int64_t s = 0;
        if (!ParseInt(size, s) || s != source.file.size) return false;
    }
    return true;
}

// Folders of the cache already reported as not private (one line each per process).
std::mutex& ReportMutex()
{
    static std::mutex m;
    return m;
}

void ReportNotPrivate(const QString& folder)
{
    static std::set<QString> reported;
    std::lock_guard lock(ReportMutex());
    if (!reported.insert(folder).second) return;
    const QString program = QCoreApplication::applicationName();
    std::fprintf(
        stderr, "%s: not using the thumbnail folder %s: it is not private (another user's, or writable by others)\n",
        program.isEmpty() ? "quiltmere" : program.toLocal8Bit().constData(), EncodeFileName(folder).constData());
}

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) { }
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) { }
    Fd& operator=(Fd&& o) noexcept
    {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the cache root, then each folder of `relative` below it, as folders (links followed:
// a link to the user's own private folder is fine) that are the user's own and writable by
// nobody else, checked on what was opened. Invalid when one is missing or not private; the
// latter is said once on standard error.
Fd OpenPrivateFolder(const QString& relative)
{
    QString path = SharedThumbnailRoot();
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Fd folder(::open(EncodeFileName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0;; ++i) {
        if (folder.fd < 0) return Fd();
        struct stat st { };
        if (::fstat(folder.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return Fd();
        if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
            ReportNotPrivate(path);
            return Fd();
        }
        if (i == parts.size()) return folder;
        path += QLatin1Char('/') + parts[i];
        folder = Fd(::openat(folder.fd, EncodeFileName(parts[i]).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
}

// Reads the entry for `source` in `folder` (relative to the root), at most `side` pixels a side,
// and checks its keys; a null image when it is missing, unreadable, too large or stale.
QImage ReadEntry(const QString& folder, int side, const SharedSource& source, QSize* original)
{
    const Fd dir = OpenPrivateFolder(folder);
    if (dir.fd < 0) return QImage();
    const QByteArray name = SharedThumbnailHash(source.uri) + ".png";
    QByteArray bytes;
    if (ReadEntryFile(dir.fd, name.constData(), SharedEntryByteBound(side), &bytes) != EntryRead::Ok) return QImage();
    SharedEntry entry;
    if (!DecodeSharedEntry(bytes, side, source.uri, &entry)) return QImage();
    if (!KeysMatch(entry.Key("Thumb::URI"), entry.Key("Thumb::MTime"), entry.Key("Thumb::Size"), source))
        return QImage();
    if (original) {
        int64_t w = 0, h = 0;
        if (ParseInt(entry.Key("Thumb::Image::Width"), w) && ParseInt(entry.Key("Thumb::Image::Height"), h) && w > 0 &&
            h > 0 && w < (1 << 30) && h < (1 << 30))
            *original = QSize(int(w), int(h));
        else *original = QSize();
    }
    return std::move(entry.image);
}

// Creates the folders below the cache home that are missing, each 0700.
bool MakePrivateFolders(const QString& folder)
{
    const QByteArray path = EncodeFileName(folder);
    struct stat st { };
    if (::stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode);
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !MakePrivateFolders(folder.left(slash))) return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

uint32_t Crc32(const char* data, size_t n, uint32_t crc = 0)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ uint8_t(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void AppendBigEndian(QByteArray& out, uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

QByteArray TextChunk(const QByteArray& key, const QByteArray& value)
{
    QByteArray body = "tEXt" + key;
    body.append('\0');
    body.append(value);
    QByteArray chunk;
    AppendBigEndian(chunk, uint32_t(body.size() - 4));
    chunk.append(body);
    AppendBigEndian(chunk, Crc32(body.constData(), size_t(body.size())));
    return chunk;
}

// Writes `bytes` to `file` through a 0600 temporary beside it, renamed into place when whole.
bool WriteAtomically(const QString& file, const QByteArray& bytes)
{
    QByteArray temp = EncodeFileName(file) + ".quiltmere-XXXXXX";
    const int fd = ::mkstemp(temp.data());   // mode 0600
    if (fd < 0) return false;
    const char* p = bytes.constData();
    size_t left = size_t(bytes.size());
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    ok = ::fchmod(fd, 0600) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.constData(), EncodeFileName(file).constData()) == 0;
    if (!ok) ::unlink(temp.constData());
    return ok;
}

QString EntryFile(const QString& folder, const SharedSource& source)
{
    return SharedThumbnailRoot() + QLatin1Char('/') + folder + QLatin1Char('/') +
        QString::fromLatin1(SharedThumbnailHash(source.uri)) + QStringLiteral(".png");
}

}   // namespace

QString SharedThumbnailRoot()
{
    {
        std::lock_guard lock(RootMutex());
        if (!RootOverride().isEmpty()) return RootOverride();
    }
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/thumbnails");
}

void SetSharedThumbnailRootOverride(const QString& root)
{
    std::lock_guard lock(RootMutex());
    RootOverride() = root;
}

void SetSharedThumbnailsEnabled(bool on) { Enabled() = on; }
bool SharedThumbnailsEnabled() { return Enabled(); }

QByteArray FileUri(const QString& absolutePath)
{
    static const char* const kHex = "0123456789ABCDEF";
    auto plain = [](unsigned char c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
        switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '=':
        case '@':
        case '_':
        case '~':
            return true;
        default:
            return false;
        }
    };
    const QByteArray bytes = EncodeFileName(absolutePath);
    QByteArray uri = "file://";
    uri.reserve(uri.size() + bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (plain(c)) {
            uri.append(char(c));
        } else {
            uri.append('%').append(kHex[c >> 4]).append(kHex[c & 15]);
        }
    }
    return uri;
}

QByteArray SharedThumbnailHash(const QByteArray& uri)
{
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
}

SharedSource SharedSourceFrom(const QString& path, const FileFacts& file)
{
    SharedSource f;
    if (!file.regular || path.isEmpty() || !QDir::isAbsolutePath(path)) return f;
    const QString clean = QDir::cleanPath(path);
    // Thumbnails of thumbnails help nobody and would grow the cache from itself; the cache
    // reached through a link (or a link into it) is the cache all the same.
    const auto inside = [](const QString& p, const QString& folder) {
        return p == folder || p.startsWith(folder + QLatin1Char('/'));
    };
    const QString root = QDir::cleanPath(SharedThumbnailRoot());
    if (inside(clean, root)) return f;
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString realPath = QFileInfo(clean).canonicalFilePath();
    if (!realRoot.isEmpty() && !realPath.isEmpty() && inside(realPath, realRoot)) return f;
    f.uri = FileUri(clean);
    f.file = file;
    return f;
}

SharedSource SharedSourceOf(const QString& path) { return SharedSourceFrom(path, FileFactsOf(path)); }

int SharedFolderFor(QSize box)
{
    const int side = std::max(box.width(), box.height());
    if (side < 1) return -1;
    for (int i = 0; i < int(std::size(kSharedThumbFolders)); ++i)
        if (kSharedThumbFolders[i].side >= side) return i;
    return -1;
}

bool SharedEntryServes(QSize thumb, QSize original, int side, QSize box)
{
    if (thumb.isEmpty() || box.isEmpty()) return false;
    const bool whole = original.isValid() && !original.isEmpty()
        ? thumb.width() >= original.width() && thumb.height() >= original.height()
        : std::max(thumb.width(), thumb.height()) < side;
    if (whole) return true;
    if (original.isValid() && !original.isEmpty()) {
        const QSize need = FitIntoBox(original.width(), original.height(), box.width(), box.height());
        return need.width() <= thumb.width() && need.height() <= thumb.height();
    }
    // A thumbnail of a larger picture holds what a fit needs when it reaches the box on a side.
    return thumb.width() >= box.width() || thumb.height() >= box.height();
}

SharedThumbnail LookupSharedThumbnail(const SharedSource& source, QSize box)
{
    SharedThumbnail out;
    if (!source.Valid() || !SharedThumbnailsEnabled() || box.isEmpty()) return out;
    const int n = int(std::size(kSharedThumbFolders));
    const int first = SharedFolderFor(box);
    // The folder that covers the box, then the larger ones; the smaller ones serve only with
    // a picture smaller than themselves.
    std::array<int, std::size(kSharedThumbFolders)> order{};
    int k = 0;
    for (int i = first < 0 ? n - 1 : first; i < n; ++i) order[size_t(k++)] = i;
    for (int i = (first < 0 ? n - 1 : first) - 1; i >= 0; --i) order[size_t(k++)] = i;
    for (int j = 0; j < k; ++j) {
        const SharedThumbFolder& folder = kSharedThumbFolders[order[size_t(j)]];
        QSize original;
        QImage image = ReadEntry(QString::fromLatin1(folder.name), folder.side, source, &original);
        if (image.isNull()) continue;   // also one larger than its folder: not by the standard
        if (!SharedEntryServes(image.size(), original, folder.side, box)) continue;
        out.whole = original.isEmpty() ? std::max(image.width(), image.height()) < folder.side
                                       : image.width() >= original.width() && image.height() >= original.height();
        out.original = original.isEmpty() && out.whole ? image.size() : original;
        out.image = std::move(image);
        return out;
    }
    return out;
}

bool HasSharedFailure(const SharedSource& source)
{
    if (!source.Valid() || !SharedThumbnailsEnabled()) return false;
    // Our fail entries are 1 x 1; a normal folder's bound is more than generous.
    return !ReadEntry(FailFolderName(), kSharedThumbFolders[0].side, source, nullptr).isNull();
}

QByteArray EncodeSharedThumbnail(const QImage& thumb, const SharedSource& source, QSize original)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(80);   // light compression: the entry is written while the strip loads
        QImage plain = thumb.hasAlphaChannel() ? thumb.convertToFormat(QImage::Format_ARGB32)
                                               : thumb.convertToFormat(QImage::Format_RGB32);
        if (!writer.write(plain)) return QByteArray();
    }
    // Signature (8 bytes), then the IHDR chunk (length, type, 13 bytes, CRC): the keys go right
    // after it, as tEXt chunks, so that readers see them before the pixels.
    constexpr int kAfterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") return QByteArray();
    QByteArray keys;
    keys += TextChunk("Thumb::URI", source.uri);
    keys += TextChunk("Thumb::MTime", QByteArray::number(qlonglong(WholeSeconds(source.file.mtimeNs))));
    keys += TextChunk("Thumb::Size", QByteArray::number(qlonglong(source.file.size)));
    if (!original.isEmpty()) {
        keys += TextChunk("Thumb::Image::Width", QByteArray::number(original.width()));
        keys += TextChunk("Thumb::Image::Height", QByteArray::number(original.height()));
    }
    keys += TextChunk("Software", "Quiltmere " QM_VERSION);
    png.insert(kAfterHeader, keys);
    return png;
}

QImage ScaleForSharedFolder(const QImage& picture, int side)
{
    if (picture.isNull() || side < 1) return QImage();
    const QSize target = FitIntoBox(picture.width(), picture.height(), side, side);
    if (target.isEmpty()) return QImage();
    if (target == picture.size()) return picture;
    return picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool WriteSharedThumbnail(const SharedSource& source, const QImage& thumb, int folder, QSize original)
{
    if (!source.Valid() || !SharedThumbnailsEnabled() || thumb.isNull()) return false;
    if (folder < 0 || folder >= int(std::size(kSharedThumbFolders))) return false;
    const SharedThumbFolder& f = kSharedThumbFolders[folder];
    if (thumb.width() > f.side || thumb.height() > f.side) return false;
    const QString name = QString::fromLatin1(f.name);
    if (!MakePrivateFolders(SharedThumbnailRoot() + QLatin1Char('/') + name) || OpenPrivateFolder(name).fd < 0)
        return false;
    const QByteArray bytes = EncodeSharedThumbnail(thumb, source, original);
    return !bytes.isEmpty() && WriteAtomically(EntryFile(name, source), bytes);
}

bool WriteSharedFailure(const SharedSource& source)
{
    if (!source.Valid() || !SharedThumbnailsEnabled()) return false;
    if (!MakePrivateFolders(SharedThumbnailRoot() + QLatin1Char('/') + FailFolderName()) ||
        OpenPrivateFolder(FailFolderName()).fd < 0)
        return false;
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::transparent);
    const QByteArray bytes = EncodeSharedThumbnail(dot, source, QSize());
    return !bytes.isEmpty() && WriteAtomically(EntryFile(FailFolderName(), source), bytes);
}

}   // namespace qm
