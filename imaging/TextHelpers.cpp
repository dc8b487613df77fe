#include "imaging/TextHelpers.h"
// SCAFFOLD: replaced by the real helpers.
namespace qm {
QString FormatThousands(int32_t v) { return QString::number(v); }
QString FormatThousands(int32_t v, QChar) { return QString::number(v); }
QString FormatByteSize(uint32_t b) { return QString::number(b); }
QString FitTextToWidth(bool, const QString& t, const QFont&, int) { return t; }
QString ShortenPathToWidth(const QString& p, const QFont&, int) { return p; }
QString ShortenPathToWidth(const QString& p, int, const std::function<int(const QString&)>&, QChar) { return p; }
}
