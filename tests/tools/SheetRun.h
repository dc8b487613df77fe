#pragma once
// Runs quiltmere-sheet in this process, as a script would: arguments, standard input, and what
// it wrote to standard output and standard error.
#include "platform/Bitmap.h"
#include "tests/support/FrontDoor.h"
#include "tools/sheet/SheetTool.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace qmtest {

struct SheetRun {
    int code = -1;
    QByteArray out;
    QString err;
};

inline QByteArray ReadAllOf(std::FILE* f)
{
    std::rewind(f);
    QByteArray bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, qsizetype(n));
    return bytes;
}

inline SheetRun RunSheet(const QStringList& args, const QByteArray& input = {})
{
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fwrite(input.constData(), 1, size_t(input.size()), in);
    std::rewind(in);
    SheetRun r;
    r.code = qm::sheet::RunSheetTool(args, out, err, in);
    r.out = ReadAllOf(out);
    r.err = QString::fromLocal8Bit(ReadAllOf(err));
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return r;
}

// The pixels of a sheet written to standard output (PNG). Sheets are compared by their pixels:
// a PNG encoded in bands as the cells come may split its compressed stream differently from
// one run to the next.
inline qm::Bitmap SheetPixels(const QByteArray& png)
{
    return qmtest::ReadPictureBytes(png, QStringLiteral("png")).picture;
}

}   // namespace qmtest
