#include "platform/PictureFormats.h"
// SCAFFOLD: replaced by the real registry.
namespace qm {
static QList<PictureFormat> g_formats;
void RegisterPictureFormats() {}
void UnregisterPictureFormats() { g_formats.clear(); }
const QList<PictureFormat>& RegisteredPictureFormats() { return g_formats; }
QString PictureFormatsFilter() { return QString(); }
bool IsRegisteredExtension(const QString&) { return false; }
bool IsPictureFile(const QString&) { return false; }
bool PdfLoaderAvailable() { return false; }
}
