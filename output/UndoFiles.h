#pragma once
// On-disk copies of pictures for the undo history: a folder per process and a raw file per
// copy, so a long history costs disk space rather than memory.
#include "platform/Bitmap.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace qm {

// A folder of this process's undo files under `base`, marked by a lock file that the kernel
// releases when the process ends however it ends. Creating one first sweeps the folders of
// processes that are gone (a crashed run leaves its copies behind); destroying it removes
// the folder with everything in it, and `base` too when no other process uses it.
class UndoFolder {
public:
    explicit UndoFolder(const QString& base);
    ~UndoFolder();
    UndoFolder(const UndoFolder&) = delete;
    UndoFolder& operator=(const UndoFolder&) = delete;

    QString Path() const { return path_; }
    // A fresh file name inside the folder (the file is not created). A folder deleted under
    // the program (a cleaner of the temporary folder) is made again first.
    QString NewFileName();

    // <system temporary location>/quiltmere-undo-<user id>
    static QString DefaultBase();
    // The folder shared by every history of this process under DefaultBase(); it lives until
    // the program ends.
    static std::shared_ptr<UndoFolder> ForProcess();
    // Removes the folders under `base` whose owner process has ended; returns how many.
    static int SweepStale(const QString& base);

private:
    void MakeFolder();
    QString base_;
    QString path_;
    int lockFd_ = -1;
    uint64_t next_ = 0;
};

// Bytes an undo file of `picture` takes on disk.
uint64_t UndoFileSize(const Bitmap& picture);
// Writes the picture's rows as they are. Refuses with qm::Error, leaving no file behind, when
// the folder lacks the free space or the write fails.
void WriteUndoFile(const QString& path, const Bitmap& picture);
// Reads a file written by WriteUndoFile; qm::Error when it is missing or damaged.
Bitmap ReadUndoFile(const QString& path);
// Whether the file is there with the size it was written with (a cheap look, no read).
bool UndoCopyLooksWhole(const QString& path, uint64_t size);

}   // namespace qm
