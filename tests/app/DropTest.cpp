// Drops on the window: a folder fills as Folder does, a picture opens as Open does, anything
// else is refused; only as a copy, and only while the command's button is enabled.
#include "app/Drops.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

struct DropFixture : FormFixture {
    QString folder;
    DropFixture()
    {
        folder = home.makeFolder(QStringLiteral("Dropped"));
        for (const char* n : {"b.jpg", "a.jpg", "c.png"}) WriteJpeg(folder + "/" + n, 120, 90);
        WriteTextFile(folder + "/notes.txt", "just words");
        QFile::copy(folder + "/a.jpg", folder + "/photo.dat");   // a JPEG known by its content
        QFile::copy(folder + "/a.jpg", folder + "/clip.avi");    // picture content, never taken
        create();
    }
    static std::unique_ptr<QMimeData> Urls(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : paths) urls << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
        data->setUrls(urls);
        return data;
    }
    // Whether the window takes the drag as it enters, and then the drop; the action it chose.
    bool Drop(const QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
              Qt::DropAction* chosen = nullptr)
    {
        const QPoint at(300, 200);
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
        if (chosen) *chosen = drop.dropAction();
        return drop.isAccepted();
    }
};

}   // namespace

TEST(Drops, WhatADropStandsFor)
{
    DropFixture f;
    const QString d = f.folder;
    const struct {
        QStringList paths;
        qm::DropKind kind;
    } cases[] = {
        {{d}, qm::DropKind::Folder},
        {{d + "/"}, qm::DropKind::Folder},
        {{d + "/a.jpg"}, qm::DropKind::Picture},
        {{d + "/c.png"}, qm::DropKind::Picture},   // a JPEG under a png name: the viewer sniffs it
        {{d + "/photo.dat"}, qm::DropKind::Picture},
        {{d + "/notes.txt"}, qm::DropKind::Refused},
        {{d + "/clip.avi"}, qm::DropKind::Refused},
        {{d + "/missing.jpg"}, qm::DropKind::Refused},
        {{d + "/a.jpg", d + "/b.jpg"}, qm::DropKind::Refused},   // several: which one?
        {{"https://example.org/a.jpg"}, qm::DropKind::Refused},
        {{}, qm::DropKind::Refused},
    };
    for (const auto& c : cases) {
        const auto data = DropFixture::Urls(c.paths);
        EXPECT_EQ(qm::ClassifyDrop(data.get()).kind, c.kind) << qPrintable(c.paths.join(' '));
    }
    QMimeData text;
    text.setText(d);   // a path as text is no file
    EXPECT_EQ(qm::ClassifyDrop(&text).kind, qm::DropKind::Refused);
}

TEST(Drops, AFolderDroppedFillsAsIfChosenWithFolder)
{
    DropFixture f;
    const auto data = DropFixture::Urls({f.folder});
    Qt::DropAction action = Qt::IgnoreAction;
    ASSERT_TRUE(f.Drop(data.get(), Qt::CopyAction | Qt::MoveAction, &action));
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_EQ(f.form->AFolder, f.folder + QDir::separator());
    EXPECT_EQ(f.form->windowTitle(), "Quiltmere - " + f.folder + QDir::separator());
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 4);   // a.jpg, b.jpg, c.png, photo.dat
    EXPECT_EQ(f.form->AFilename, f.form->ImageEnMView1->ImageFileName(0));
    EXPECT_TRUE(f.form->AMostRecentFolders.contains(f.folder + QDir::separator()));
    EXPECT_TRUE(f.dialogs.folderRequests.empty());   // no dialog shown
    EXPECT_TRUE(f.dialogs.messages.empty());
}

TEST(Drops, APictureDroppedOpensAsOpenDoes)
{
    DropFixture f;
    const auto folderData = DropFixture::Urls({f.folder});
    ASSERT_TRUE(f.Drop(folderData.get()));
    ASSERT_GT(f.form->ImageEnMView1->ImageCount(), 0);
    const auto data = DropFixture::Urls({f.folder + "/b.jpg"});
    ASSERT_TRUE(f.Drop(data.get(), Qt::LinkAction | Qt::MoveAction));
    EXPECT_EQ(f.form->AFilename, f.folder + "/b.jpg");
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 0);   // Open empties the strip
    EXPECT_EQ(f.form->windowTitle(), "Quiltmere - " + f.folder + "/b.jpg");
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 120);
    EXPECT_TRUE(f.dialogs.openFilters.empty());
    EXPECT_TRUE(QFile::exists(f.folder + "/b.jpg"));
}

TEST(Drops, OtherDropsAreRefusedAndChangeNothing)
{
    DropFixture f;
    const QString before = f.form->windowTitle();
    const QString d = f.folder;
    const QStringList refused[] = {{d + "/notes.txt"},
                                   {d + "/clip.avi"},
                                   {d + "/a.jpg", d + "/b.jpg"},
                                   {"https://example.org/a.jpg"},
                                   {d + "/missing"}};
    for (const QStringList& paths : refused) {
        const auto data = DropFixture::Urls(paths);
        EXPECT_FALSE(f.Drop(data.get())) << qPrintable(paths.join(' '));
    }
    // A move only: taking it would let the source delete the file.
    const auto moveOnly = DropFixture::Urls({d + "/a.jpg"});
    EXPECT_FALSE(f.Drop(moveOnly.get(), Qt::MoveAction));
    EXPECT_EQ(f.form->windowTitle(), before);
    EXPECT_TRUE(f.form->AFilename.isEmpty());
    EXPECT_TRUE(f.dialogs.messages.empty());
}

TEST(Drops, WhileTheCommandIsDisabledItsDropIsRefused)
{
    DropFixture f;
    // As a grid or tile run leaves them while it runs.
    f.form->Folder2->setEnabled(false);
    f.form->Open2->setEnabled(false);
    const auto folderData = DropFixture::Urls({f.folder});
    const auto pictureData = DropFixture::Urls({f.folder + "/a.jpg"});
    EXPECT_FALSE(f.Drop(folderData.get()));
    EXPECT_FALSE(f.Drop(pictureData.get()));
    EXPECT_NE(f.form->AFolder, f.folder + QDir::separator());
    f.form->Folder2->setEnabled(true);
    EXPECT_TRUE(f.Drop(folderData.get()));
    EXPECT_FALSE(f.Drop(pictureData.get()));
}

TEST(Drops, TheLayoutEditsLeaveDropsToTheWindow)
{
    DropFixture f;
    // A file dropped on Columns would otherwise become its text and start a tile run.
    for (QLineEdit* edit : f.form->findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->acceptDrops()) << qPrintable(edit->objectName());
    EXPECT_TRUE(f.form->acceptDrops());
}
