#pragma once
// The registry of picture file types the program offers in its dialogs and fills the
// strip with: extension (lower case, no dot) and description, in registration order.
#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

struct PictureFormat {
    QString extension;
    QString description;
};

// Registers the program's picture types (once; later calls change nothing).
void RegisterPictureFormats();
// Removes them again; the registry is then empty.
void UnregisterPictureFormats();
const QList<PictureFormat>& RegisteredPictureFormats();
// Qt dialog filter: "All (*.tif *.tiff ...)" then one entry per extension, the most
// recently registered first, "description (*.ext)", separated by ";;".
QString PictureFormatsFilter();
// Whether the extension (any case, with or without the dot) is registered.
bool IsRegisteredExtension(const QString& extension);
// Whether the strip takes this file: a known extension, or otherwise a signature that one of
// our readers recognises (one bounded read of the first bytes, no reader started). Folders
// and unreadable paths are not taken.
bool IsPictureFile(const QString& path);
// Whether the extension (any case, no dot) is one of the program's picture types, whether or
// not they are registered at the moment.
bool IsKnownPictureExtension(const QString& extension);
// Whether a PDF loader is available (and allowed) on this machine.
bool PdfLoaderAvailable();

}   // namespace qm
