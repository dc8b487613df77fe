#pragma once
// Texts for the status bar.
#include <QChar>
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>

namespace qm {

// Decimal with the locale's group separator ("12,000").
QString FormatThousands(int32_t value);
QString FormatThousands(int32_t value, QChar separator);
// The short byte-size text of a desktop shell ("532 bytes", "1.17 KB", "24.3 MB").
QString FormatByteSize(uint32_t bytes);
QString FormatByteSize(uint32_t bytes, QChar decimalPoint);
// Text shortened with "..." at its end (or in its middle for a path) to fit maxWidth.
QString FitTextToWidth(bool pathEllipsis, const QString& text, const QFont& font, int maxWidth);
// A path shortened folder by folder ("C:\...\Pictures\Trips") to fit maxWidth.
QString ShortenPathToWidth(const QString& path, const QFont& font, int maxWidth);
// The same with a width measure of the caller's (for tests and other separators).
QString ShortenPathToWidth(const QString& path, int maxWidth, const std::function<int(const QString&)>& width,
                           QChar separator);

}   // namespace qm
