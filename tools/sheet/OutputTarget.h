#pragma once
// Where the sheet may be written, decided before any picture is decoded, and how its bytes
// reach the target. Files are told apart by device and inode, never by the spelling of their
// paths: a photo is not written over, whatever path names it, and an existing FIFO or device
// is written into, never replaced by a regular file.
#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <utility>

namespace qm::sheet {

// Whether `file`, found in an input folder, is an earlier sheet of `output` that this tool
// made: `output` itself or a page of its series (OUT-001.png ...) in the output's folder.
// Such a file is no cell of the new sheet, and may be replaced by it.
bool IsEarlierSheet(const QString& file, const QString& output);

// The same test, set up once for the files of many folder listings.
class EarlierSheets {
public:
    explicit EarlierSheets(const QString& output);
    bool Is(const QString& file) const;

private:
    QDir folder_;
    QRegularExpression page_;
    bool hasOutput_ = false;
    std::pair<dev_t, ino_t> output_{};
};

// Empty when every one of `outputs` may be written; else why not, for a refusal before any
// work. Refused: an output that is one of `cells` (the named files and the pictures taken from
// the input folders), and an existing target that is a folder, a block device or a socket.
// `named`: the inputs named on the command line, for the wording.
QString CheckOutputTargets(const QStringList& outputs, const QStringList& cells, const QStringList& named);

// Whether `path` names an existing FIFO or character device (links followed): a stream that
// takes the bytes as they come (a terminal, /dev/null, standard output, a pipe).
bool IsStreamTarget(const QString& path);

// The name whose extension picks the encoder: `output` itself, or "sheet.png" for a stream
// named without a picture's extension (/dev/stdout, a FIFO): a PNG, as for standard output.
QString EncoderName(const QString& output);

// Opens an existing stream target for writing, never creating, truncating or replacing
// anything; raises qm::Error when `path` is no stream or cannot be opened.
int OpenStreamTarget(const QString& path);

// Writes all of `bytes` through `fd` (an opened stream target, standard output); raises
// qm::Error naming `name` with the reason (a full device: "no space left on the device").
void WriteThroughDescriptor(int fd, const QByteArray& bytes, const QString& name);

// Writes `bytes` as the output `path`: into it directly when it is a stream target, else as a
// new file renamed over the old one once complete. Raises qm::Error on failure.
void WriteOutput(const QString& path, const QByteArray& bytes);

}   // namespace qm::sheet
