#pragma once
// Where a fuzz target writes each input that a reader must take from a file: in memory where the
// system has a tmpfs (on a disk the truncation and writing were a fifth of a small input's time).
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

inline QTemporaryDir& FuzzScratchFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir dir((QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) +
                             QStringLiteral("/qm-fuzz-XXXXXX"));
    return dir;
}
