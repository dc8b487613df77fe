// Drops on the window: a folder fills the strip as Folder does, a picture is opened as Open
// does, each only while its command's button is enabled (not during a grid or tile run).
#include "app/Drops.h"

#include "app/Form1.h"
#include "platform/PictureFormats.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

namespace qm {

DropChoice ClassifyDrop(const QList<QUrl>& urls)
{
    DropChoice choice;
    if (urls.size() != 1 || !urls.front().isLocalFile()) return choice;
    const QFileInfo info(urls.front().toLocalFile());
    if (!info.isAbsolute() || !info.exists()) return choice;
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
    if (info.isDir()) {
        choice.kind = DropKind::Folder;
    } else if (info.isFile()) {
        const QString suffix = info.suffix();
        if (suffix.compare(QLatin1String("avi"), Qt::CaseInsensitive) == 0) return choice;
        if (!IsRegisteredExtension(suffix) && !IsPictureFile(path)) return choice;
        choice.kind = DropKind::Picture;
    }
    if (choice.kind != DropKind::Refused) choice.path = path;
    return choice;
}

DropChoice ClassifyDrop(const QMimeData* data)
{
    if (!data || !data->hasUrls()) return DropChoice();
    return ClassifyDrop(data->urls());
}

}   // namespace qm

namespace {

// The drop is taken only as a copy (or a link): a move would let the file manager delete the
// user's file once we said yes.
bool TakeAsCopy(QDropEvent* event)
{
    for (Qt::DropAction a : {Qt::CopyAction, Qt::LinkAction})
        if (event->possibleActions() & a) {
            event->setDropAction(a);
            return true;
        }
    return false;
}

}   // namespace

static bool Welcome(TForm1& form, QDropEvent* event, qm::DropChoice* out)
{
    const qm::DropChoice choice = qm::ClassifyDrop(event->mimeData());
    const bool open = (choice.kind == qm::DropKind::Folder && form.Folder2->isEnabled()) ||
        (choice.kind == qm::DropKind::Picture && form.Open2->isEnabled());
    if (!open || !TakeAsCopy(event)) return false;
    if (out) *out = choice;
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (Welcome(*this, event, nullptr)) event->accept();
    else event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (Welcome(*this, event, nullptr)) event->accept();
    else event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    qm::DropChoice choice;
    if (!Welcome(*this, event, &choice)) {
        event->ignore();
        return;
    }
    event->accept();
    if (choice.kind == qm::DropKind::Folder) Guarded([this, &choice] { FolderChosen(choice.path); });
    else Guarded([this, &choice] { OpenChosen(choice.path); });
}

void TForm1::KeepDropsForTheWindow()
{
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);
}
