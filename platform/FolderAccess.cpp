/*
 * Tests a folder by opening it for listing and closing it again; a failed open yields errno's
 * text.
 */
#include "platform/FolderAccess.h"

#include "platform/FileNames.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace qm {

QString FolderReadError(const QString& folder)
{
    DIR* dir = ::opendir(EncodeFileName(folder).constData());
    if (!dir) return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return QString();
}

}   // namespace qm
