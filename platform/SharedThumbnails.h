#pragma once
// The desktop's shared thumbnail cache (freedesktop Thumbnail Managing Standard): PNG files
// named by the MD5 of the picture's file URI under $XDG_CACHE_HOME/thumbnails/<size>/, valid
// while their Thumb::URI and Thumb::MTime (and Thumb::Size when given) match the file. The file
// manager and other viewers read and write the same entries, so a folder browsed anywhere on
// the desktop shows its thumbnails without decoding a photo. Every function is safe on any
// thread; failures to read or write the cache are silent (it is only a cache).
#include "platform/FileFacts.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

namespace qm {

// The size folders and the largest side of their thumbnails, smallest first.
struct SharedThumbFolder {
    const char* name;
    int side;
};
inline constexpr SharedThumbFolder kSharedThumbFolders[] = {
    {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

// $XDG_CACHE_HOME/thumbnails when that is an absolute path, else ~/.cache/thumbnails; an
// override set for tests and benchmarks wins. No trailing separator.
QString SharedThumbnailRoot();
void SetSharedThumbnailRootOverride(const QString& root);   // empty: back to the environment
// Whether the strip and the sheets use the cache at all (on by default).
void SetSharedThumbnailsEnabled(bool on);
bool SharedThumbnailsEnabled();

// file:// URI of an absolute path, escaped as GLib escapes it (the file manager's names must
// hash to the same entry): bytes outside A-Z a-z 0-9 and ! $ & ' ( ) * + , - . / : = @ _ ~ become
// %XX in upper-case hex.
QByteArray FileUri(const QString& absolutePath);
// Lower-case hex MD5 of the URI: the entry's file name without ".png".
QByteArray SharedThumbnailHash(const QByteArray& uri);

// What an entry is checked against: the file's URI and its facts, links followed. The entry
// keeps the modification time in whole seconds (Thumb::MTime) and the size in bytes.
struct SharedSource {
    QByteArray uri;   // empty: the file gets no entry (not a regular file, or inside the cache)
    FileFacts file;
    bool Valid() const { return !uri.isEmpty(); }
};
SharedSource SharedSourceOf(const QString& path);
// The same when the caller has stat'ed the file already.
SharedSource SharedSourceFrom(const QString& path, const FileFacts& file);

// The smallest size folder whose side covers the box (its larger side), or -1 past xx-large.
int SharedFolderFor(QSize box);

// Whether an entry with a thumbnail of `thumb` pixels, from the folder of side `side`, holds at
// least the resolution a fit of the original picture into `box` needs. `original` is the size
// the entry records (Thumb::Image::Width/Height), or empty when it records none.
bool SharedEntryServes(QSize thumb, QSize original, int side, QSize box);

struct SharedThumbnail {
    QImage image;         // null when no valid entry serves
    QSize original;       // recorded by the entry, or what the thumbnail itself shows when whole
    bool whole = false;   // the thumbnail is the picture at its own size
};
// The valid entry, from the smallest size folder that serves `box` upward.
SharedThumbnail LookupSharedThumbnail(const SharedSource& source, QSize box);
// Whether our own fail folder holds a valid entry: the file could not be read when it was
// last tried, and has not changed since.
bool HasSharedFailure(const SharedSource& source);

// Writes `thumb` (at most the folder's side each way) into the size folder with index
// `folder`: folders 0700, the file 0600, under a temporary name renamed into place. False
// when nothing was written.
bool WriteSharedThumbnail(const SharedSource& source, const QImage& thumb, int folder, QSize original);
// Records that the file could not be read, under fail/quiltmere-<version>/.
bool WriteSharedFailure(const SharedSource& source);

// The PNG bytes of an entry: `thumb` with the standard's keys as tEXt chunks after the header.
QByteArray EncodeSharedThumbnail(const QImage& thumb, const SharedSource& source, QSize original);

// Scales a picture to the entry size of a folder side: fitted into side x side, never enlarged.
QImage ScaleForSharedFolder(const QImage& picture, int side);

}   // namespace qm
