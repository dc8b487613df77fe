// The Folder button's drop-down of recent folders.
#include "app/Form1.h"

#include "app/Controls.h"
#include "app/HourGlass.h"
#include "imaging/TextHelpers.h"
#include "platform/Paths.h"
#include "platform/SameFolder.h"

#include <QAction>
#include <QMenu>

namespace {

// The recent list becomes a menu each time the drop-down opens, and every folder item carries its
// full path under this property key. A click reads the path back from the item, then either loads
// the folder into the strip and viewer or offers to drop it from the list. Writer and reader must
// use the same key, or the click would see an empty path.
const char* const kFolderProperty = "folder";

// Qt reads "&" in a caption as a mnemonic; doubled, the path is shown exactly as stored.
QString MenuCaption(const QString& path)
{
    // A folder named "R&D" becomes "R&&D" here and is drawn as "R&D"; undoubled, the "&" would
    // vanish and underline the D.
    QString caption = path;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

}   // namespace

void TForm1::PopupMenuMRF1Popup()
{
    PopupMenuMRF1->clear();   // destroys the items the menu owns
    // With no folders the menu stays empty, without even the separator and Clear Recent.
    if (AMostRecentFolders.isEmpty()) return;
    for (int i = 0; i < AMostRecentFolders.size(); ++i) {
        QAction* item = PopupMenuMRF1->addAction(MenuCaption(AMostRecentFolders[i]));
        item->setData(i);   // the item's tag: its list index
        // The click goes by this path and not by the caption, whose ampersands are doubled.
        item->setProperty(kFolderProperty, AMostRecentFolders[i]);
        connect(item, &QAction::triggered, this, [this, item] { Guarded([this, item] { RecentFolderClick(item); }); });
    }
    // A separator with a text is drawn with it by some styles: a stray "-" beside the line.
    PopupMenuMRF1->addSeparator();
    QAction* clear = PopupMenuMRF1->addAction(QStringLiteral("Clear Recent"));
    connect(clear, &QAction::triggered, this, [this] { Guarded([this] { ClearRecentClick(); }); });
}

// Only the list needs clearing, since the menu is rebuilt from it at the next popup.
void TForm1::ClearRecentClick() { AMostRecentFolders.clear(); }

void TForm1::RecentFolderClick(QAction* sender)
{
    // A null sender gives an empty path.
    const QString folder = sender ? sender->property(kFolderProperty).toString() : QString();
    if (qm::DirectoryExists(folder)) {
        HourGlass hourglass;
        AFolder = folder;
        ShowTitle(QStringLiteral("Developed by Kestrelby- ") + AFolder);
        SetEnabled({VerticalGrid1, Tile1}, false);
        ImageEnMView1->Clear();
        ImageEnView1->Clear();
        SetStatusText(FolderPanel, qm::ShortenPathToWidth(qm::ExtractFileDir(AFilename), font(), 325));
        for (int panel : {WidthPanel, HeightPanel, MemoryPanel}) SetStatusText(panel, QString());
        FillStrip(AFolder);
        // The selection is set before ShowSelectedImage, and the file name read below comes from
        // that same selection.
        ImageEnMView1->SetSelectedImage(0);
        ShowSelectedImage();
        ImageEnView1->Fit(true);
        const QString selected = ImageEnMView1->ImageFileName(ImageEnMView1->SelectedImage());
        ImageEnView1->IO().Params.Filename = selected;
        SetStatusText(FolderPanel, selected);
        // Comes last, so a folder whose loading throws is not recorded again.
        AddRecentFolder(AFolder);
        return;
    }
    const QString text =
        QStringLiteral("The file ") + folder + QStringLiteral(" does not exist.  Remove the folder from the list?");
    if (dialogs_.MessageBox(text, QStringLiteral("Folder Does Not Exist"), qm::MsgIcon::Question,
                            qm::MsgButtons::YesNo) != qm::MsgResult::Yes)
        return;
    for (int i = 0; i < AMostRecentFolders.size(); ++i) {
        // The entry is looked up again by folder, not by the index stored in the item, and the
        // loop stops at the first match.
        if (qm::SameFolder(AMostRecentFolders[i], folder)) {
            AMostRecentFolders.removeAt(i);
            if (sender) {
                PopupMenuMRF1->removeAction(sender);
                // This runs inside the item's own triggered signal, so deletion waits for the
                // event loop; removeAction only takes the item off the menu.
                sender->deleteLater();
            }
            break;
        }
    }
}
