/*
 * Compares the paths as text first, and asks the file system only about pairs that differ in
 * nothing but case.
 */
#include "platform/SameFolder.h"

#include "platform/FileNames.h"

#include <sys/stat.h>

namespace qm {

namespace {

bool Identity(const QString& path, struct stat* st)
{
    return ::stat(EncodeFileName(path).constData(), st) == 0 && S_ISDIR(st->st_mode);
}

}   // namespace

bool SameFolder(const QString& a, const QString& b)
{
    if (a == b) return true;
    if (a.compare(b, Qt::CaseInsensitive) != 0) return false;
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one device, so both must match.
    return Identity(a, &sa) && Identity(b, &sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}   // namespace qm
