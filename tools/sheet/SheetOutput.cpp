/*
 * Works out from an output path which format to write, whether a laid-out sheet fits it, and what
 * the pages of a series are called. The extension picks an entry of one constant table, and that
 * entry's side limit is then held against the sheet's size; a refusal comes back as text to show,
 * while an empty string means the sheet fits. The finished list of output names can then be
 * compared with the inputs by modification time, to tell whether the sheet needs making at all.
 * Only that comparison looks at the disk.
 */
#include "tools/sheet/SheetOutput.h"

#include "platform/FileNames.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace qm::sheet {

namespace {

// libvips refuses images past ten million pixels a side.
constexpr int kVipsMaxSide = 10000000;

// OutputFormatFor picks these entries by index, so a change of order here must be made there too.
const OutputFormat kFormats[] = {
    {OutputKind::Png, QStringLiteral("PNG"), kVipsMaxSide},   {OutputKind::Jpeg, QStringLiteral("JPEG"), 65535},
    {OutputKind::Tiff, QStringLiteral("TIFF"), kVipsMaxSide}, {OutputKind::WebP, QStringLiteral("WebP"), 16383},
    {OutputKind::Pdf, QStringLiteral("PDF"), kVipsMaxSide},
};

}   // namespace

std::optional<OutputFormat> OutputFormatFor(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png")) return kFormats[0];
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return kFormats[1];
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return kFormats[2];
    if (ext == QLatin1String("webp")) return kFormats[3];
    if (ext == QLatin1String("pdf")) return kFormats[4];
    return std::nullopt;
}

QString CheckSheetFits(const OutputFormat& format, long long width, long long height)
{
    if (width <= format.maxSide && height <= format.maxSide) return {};
    QStringList holders;
    // PDF is not offered by name, as both endings of the message point to --page. A 20000 x 9000
    // sheet refused by WebP is offered PNG, JPEG or TIFF.
    for (const OutputFormat& f : kFormats)
        if (f.kind != OutputKind::Pdf && width <= f.maxSide && height <= f.maxSide) holders << f.name;
    QString msg = QStringLiteral("the sheet would be %1 x %2 pixels; %3 holds at most %4 pixels a side")
                      .arg(width)
                      .arg(height)
                      .arg(format.name)
                      .arg(format.maxSide);
    if (!holders.isEmpty())
        msg += QStringLiteral(": write %1, or flow the sheet over pages with --page")
                   .arg(holders.join(QStringLiteral(" or ")));
    else msg += QStringLiteral(": flow the sheet over pages with --page");
    return msg;
}

QString SeriesName(const QString& output, int page, int pageCount)
{
    const QFileInfo info(output);
    const QString suffix = info.suffix();
    QString stem = output;
    if (!suffix.isEmpty()) stem.chop(suffix.size() + 1);
    // All names of a series get the same number of digits, so they sort in page order: of 1200
    // pages the first is OUT-0001.png.
    const int digits = std::max(3, int(QString::number(pageCount).size()));
    QString name = stem + QLatin1Char('-') + QStringLiteral("%1").arg(page + 1, digits, 10, QLatin1Char('0'));
    if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    return name;
}

bool OutputsUpToDate(const QStringList& outputs, const QStringList& inputFiles, const QStringList& alsoWatched)
{
    if (outputs.isEmpty()) return false;
    const auto mtime = [](const QString& path, bool mustBeFile) -> std::optional<struct timespec>
    {
        struct stat st { };
        if (::stat(EncodeFileName(path).constData(), &st) != 0) return std::nullopt;
        if (mustBeFile && !S_ISREG(st.st_mode)) return std::nullopt;
        return st.st_mtim;
    };
    const auto before = [](const timespec& a, const timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    };
    // The oldest output stands for all of them, and an input with exactly its time already counts
    // as newer.
    std::optional<timespec> oldest;
    for (const QString& out : outputs) {
        const auto t = mtime(out, true);
        if (!t) return false;
        if (!oldest || before(*t, *oldest)) oldest = t;
    }
    // A set, so that a folder shared by many pictures is looked at once.
    std::set<QString> watched(alsoWatched.begin(), alsoWatched.end());
    for (const QString& in : inputFiles) {
        watched.insert(in);
        watched.insert(QFileInfo(in).path());
    }
    for (const QString& w : watched) {
        const auto t = mtime(w, false);
        // Something that is gone or as new as the sheet may have changed after it was made.
        if (t && !before(*t, *oldest)) return false;
    }
    return true;
}

}   // namespace qm::sheet
