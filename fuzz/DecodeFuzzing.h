#pragma once
// What the decode fuzz targets share: ASan's options, the decode budget they run under, and the
// file an input is written to when a reader takes it from a path. Include it in one source file
// of a target (it defines __asan_default_options).
#include "platform/DecodeBudget.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

// ASan holds freed memory back (256 MB by default) to catch late uses; a decode's buffers are
// used within the input, so 64 MB still catches those and halves a worker's resident memory.
// ASAN_OPTIONS given at the start override it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

// The replay runs under -rss_limit_mb=2048 (and the sanitizers' own memory): whatever the budget
// admits must fit that, and what it refuses (the GIF bomb's canvas) takes the too-large path
// instead of the fuzzer's out-of-memory stop.
inline void UseFuzzDecodeBudget()
{
    static qm::DecodeBudget budget(int64_t(512) << 20);
    static qm::ScopedProcessBudget scope(budget);
}

// In memory where the system has a tmpfs (on a disk the truncation and writing were a fifth of a
// small input's time).
inline QTemporaryDir& FuzzScratchFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir dir((QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) +
                             QStringLiteral("/qm-fuzz-XXXXXX"));
    return dir;
}

// The input as the file NAME in the scratch folder; an empty path when it cannot be written.
inline QString WriteFuzzInput(const QString& name, const QByteArray& bytes)
{
    const QString path = FuzzScratchFolder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return QString();
    return path;
}
