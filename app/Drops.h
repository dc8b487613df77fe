#pragma once
// What a drop on the window stands for: one local folder is chosen as with Folder, one local
// picture file (by the strip's rules: a picture type by extension or content, never avi) is
// opened as with Open; anything else (several items, remote URLs, text, other files) is refused.
#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace qm {

enum class DropKind { Refused, Folder, Picture };
struct DropChoice {
    DropKind kind = DropKind::Refused;
    QString path;   // native, absolute
};

DropChoice ClassifyDrop(const QList<QUrl>& urls);
DropChoice ClassifyDrop(const QMimeData* data);

}   // namespace qm
