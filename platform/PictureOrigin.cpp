/*
 * Decides whether a picture in memory still stands for everything in a given file, checking its
 * recorded origin and size first and comparing device and inode numbers last.
 */
#include "platform/PictureOrigin.h"

#include "platform/Bitmap.h"
#include "platform/FileNames.h"

#include <sys/stat.h>

namespace qm {

bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa {
    }, sb{};
    // A path that cannot be stat'ed matches nothing, not even itself.
    if (::stat(EncodeFileName(a).constData(), &sa) != 0) return false;
    if (::stat(EncodeFileName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool HoldsAllOf(const Bitmap& picture, const QString& path)
{
    const PictureOrigin* origin = picture.Origin().get();
    if (!origin || !origin->complete) return false;
    if (picture.Width() != origin->width || picture.Height() != origin->height) return false;
    return SameFile(origin->path, path);
}

}   // namespace qm
