#include "platform/PictureFormats.h"

#include "platform/FileNames.h"
#include "platform/ImageIO.h"
#include "platform/PictureSniff.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace qm {

namespace {

struct Group {
    const char* extensions;
    const char* description;
};

// The program's picture types in the order they are registered.
const Group kGroups[] = {
    {"tif tiff fax g3n g3f", "TIFF Image"},
    {"gif", "GIF Image"},
    {"jpg jpeg jpe", "JPEG Image"},
    {"pcx", "PaintBrush"},
    {"dib rle", "Windows Bitmap"},
    {"png", "Portable Network Graphics"},
    {"tga targa vda icb vst pix", "Targa Image"},
    {"pxm ppm pgm pbm", "Portable Pixmap, Greymap, Bitmap"},
    {"jp2", "JPEG2000"},
    {"j2k jpc j2c", "JPEG2000 Code Stream"},
    {"psd", "Adobe PSD"},
    {"ien", "ImageEn Image"},
    // Further types our readers handle; phones and cameras write them.
    {"bmp", "Windows Bitmap"},
    {"webp", "WebP Image"},
    {"heic heif", "HEIF Image"},
    {"avif", "AVIF Image"},
    {"jxl", "JPEG XL Image"},
    {"cr2 cr3", "Canon Raw Image"},
    {"nef", "Nikon Raw Image"},
    {"arw", "Sony Raw Image"},
    {"dng", "Digital Negative"},
    {"orf", "Olympus Raw Image"},
    {"rw2", "Panasonic Raw Image"},
    {"raf", "Fujifilm Raw Image"},
    {"pef", "Pentax Raw Image"},
};

QList<PictureFormat> AllFormats()
{
    QList<PictureFormat> list;
    for (const Group& g : kGroups)
        for (const QString& ext : QString::fromLatin1(g.extensions).split(QLatin1Char(' ')))
            list.append({ext, QString::fromLatin1(g.description)});
    if (PdfLoaderAvailable()) list.append({QStringLiteral("pdf"), QStringLiteral("PDF Document")});
    return list;
}

// The program's own types, fixed for the process: the strip's test needs no registration.
const QList<PictureFormat>& KnownFormats()
{
    static const QList<PictureFormat> formats = AllFormats();
    return formats;
}

QString Normalised(const QString& extension)
{
    QString e = extension.trimmed().toLower();
    if (e.startsWith(QLatin1Char('.'))) e.remove(0, 1);
    return e;
}

bool Contains(const QList<PictureFormat>& list, const QString& extension)
{
    const QString e = Normalised(extension);
    if (e.isEmpty()) return false;
    for (const PictureFormat& f : list)
        if (f.extension == e) return true;
    return false;
}

QMutex g_mutex;
QList<PictureFormat> g_registered;

}   // namespace

void RegisterPictureFormats()
{
    QMutexLocker lock(&g_mutex);
    if (!g_registered.isEmpty()) return;
    g_registered = KnownFormats();
}

void UnregisterPictureFormats()
{
    QMutexLocker lock(&g_mutex);
    g_registered.clear();
}

const QList<PictureFormat>& RegisteredPictureFormats()
{
    // Changed only at start and end of the window, on the UI thread.
    return g_registered;
}

QString PictureFormatsFilter()
{
    QMutexLocker lock(&g_mutex);
    QStringList all;
    for (const PictureFormat& f : g_registered) all << QStringLiteral("*.") + f.extension;
    QStringList entries;
    entries << QStringLiteral("All (%1)").arg(all.join(QLatin1Char(' ')));
    for (auto it = g_registered.crbegin(); it != g_registered.crend(); ++it)
        entries << QStringLiteral("%1 (*.%2)").arg(it->description, it->extension);
    return entries.join(QStringLiteral(";;"));
}

bool IsRegisteredExtension(const QString& extension)
{
    QMutexLocker lock(&g_mutex);
    return Contains(g_registered, extension);
}

bool IsPictureFile(const QString& path)
{
    if (!IsRegularFile(path)) return false;   // folders, dangling links; by the name's bytes
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("avi")) return false;
    if (Contains(KnownFormats(), ext)) return true;   // judged by the extension alone
    // The rest by its signature: one bounded read, no reader started.
    return SniffFileKind(path) != PictureKind::Unknown;
}

bool IsKnownPictureExtension(const QString& extension)
{
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const PictureFormat& f : KnownFormats()) set.insert(f.extension);
        return set;
    }();
    return known.contains(extension.toLower());
}

bool PdfLoaderAvailable()
{
    // PDF stays off: libvips renders a page at whatever size the file claims and poppler
    // reads fonts and other files; the program registers PDF only when this is true.
    return false;
}

}   // namespace qm
