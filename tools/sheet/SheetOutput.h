#pragma once
// What the output's name asks for: the format by extension, the sides each format can hold,
// and the names of a page series.
#include <QString>
#include <QStringList>
#include <optional>

namespace qm::sheet {

enum class OutputKind { Png, Jpeg, Tiff, WebP, Pdf };

struct OutputFormat {
    OutputKind kind;
    QString name;   // "JPEG"
    int maxSide;    // the largest width or height the format (or its writer) holds
};

// By the extension, any case; nullopt for one we do not write.
std::optional<OutputFormat> OutputFormatFor(const QString& path);

// Empty when a width x height sheet fits the format; else a message naming the limit and the
// formats that can hold the sheet.
QString CheckSheetFits(const OutputFormat& format, long long width, long long height);

// Page `page` (0-based) of a raster series: "OUT.png" -> "OUT-001.png" (wider numbers past 999).
QString SeriesName(const QString& output, int page, int pageCount);

// Whether every output exists as a regular file newer than each of `inputFiles`, their folders
// and `alsoWatched` (input folders, file lists): a sheet --skip-existing leaves alone.
bool OutputsUpToDate(const QStringList& outputs, const QStringList& inputFiles, const QStringList& alsoWatched);

}   // namespace qm::sheet
