// Save writes over a file only with that file's own whole picture; anything holding less
// goes through Save As, and the file stays byte for byte.
#include "platform/Paths.h"
#include "platform/PictureOrigin.h"
#include "tests/app/PictureWindow.h"
#include "tests/app/RunSupport.h"
#include "tests/support/DngWriter.h"
#include "tests/support/FrontDoor.h"

#include <cstring>

using namespace qmtest;

namespace {

qm::Bitmap Decoded(const QString& path) { return ReadPicture(path).picture; }

// A 16-bit PNG: the viewer holds it at 8 bits, so writing it back would lose depth.
void WriteDeepPng(const QString& path, int width, int height)
{
    QImage deep(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 997), quint16(y * 1231), quint16(40000), 65535));
    WriteImage(path, deep, "PNG");
}

}   // namespace

// Each way of putting something other than the file's whole picture into the viewer, with
// AFilename still naming the file: Save must not touch the file.
TEST(SaveOver, APictureHoldingLessThanTheFileGoesThroughSaveAs)
{
    struct Case {
        const char* name;
        std::function<void(PictureWindow&)> show;   // leaves AFilename = files[0] (or the deep file)
        const char* word = "copy";                  // in the proposed name, and what the title says
    };
    const Case cases[] = {
        {"the thumbnail rendering",
         [](PictureWindow& w) {
             w.form->Thumbnail1->setChecked(true);
             w.select(0);
         },
         "thumbnail"},
        {"the thumbnail rendering, enhanced",
         [](PictureWindow& w) {
             w.form->Thumbnail1->setChecked(true);
             w.select(0);
             w.form->AutoEnhance2Click();
         },
         "thumbnail"},
        {"a decode smaller than the file",
         [](PictureWindow& w) {
             w.select(0);
             qm::Bitmap small = ReadPicture(w.files[0], QSize(20, 20)).picture;
             ASSERT_FALSE(small.IsEmpty());
             ASSERT_LT(small.Width(), 64);
             w.picture().Assign(small);
         }},
        {"a tile sheet",
         [](PictureWindow& w) {
             w.select(0);
             w.form->Tile2Click();
             ASSERT_TRUE(WaitUntil([] { return NoWorkersAlive(); }, 30000));
             w.form->AFilename = w.files[0];
         }},
        {"another file's picture",
         [](PictureWindow& w) {
             w.select(1);
             w.form->AFilename = w.files[0];
         }},
        {"a 16-bit picture cut to 8 bits",
         [](PictureWindow& w) {
             WriteDeepPng(w.files[0], 40, 30);
             w.dialogs.openAnswers.push_back(w.files[0]);
             w.form->Open1Click();
             ASSERT_EQ(w.picture().Width(), 40);
         }},
        {"a camera raw file's preview",
         [](PictureWindow& w) {
             DngLayout layout;
             layout.previewJpeg = EncodeJpeg(TwoColourPicture(64, 48));
             layout.previewWidth = 64;
             layout.previewHeight = 48;
             w.files[0] = QFileInfo(w.files[0]).absolutePath() + QStringLiteral("/shot.dng");
             WriteTextFile(w.files[0], MakeDng(layout));
             w.dialogs.openAnswers.push_back(w.files[0]);
             w.form->Open1Click();
             ASSERT_EQ(w.picture().Width(), 64);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWindow w;
        c.show(w);
        ASSERT_EQ(w.form->AFilename, w.files[0]);
        const QByteArray original = FileBytes(w.files[0]);
        const QString elsewhere = w.home.makeFolder(QStringLiteral("out")) + QStringLiteral("/copy.png");
        w.dialogs.saveAnswers.push_back(elsewhere);
        const QString recorded = qm::ExtractFileName(w.form->ImageEnView1->IO().Params.Filename);
        w.run(&TForm1::Save2Click);
        ASSERT_TRUE(w.dialogs.errors.empty()) << w.dialogs.errors[0].toStdString();
        ASSERT_EQ(w.dialogs.saveRequests.size(), 1u) << "Save asks for a name instead";
        // Enter in the dialog must not write over the photo or any other file of its folder.
        const qm::SaveDialogOptions& asked = w.dialogs.saveRequests[0];
        const QFileInfo file(w.files[0]);
        EXPECT_EQ(asked.proposedName, file.completeBaseName() + "-" + c.word + "." + file.suffix());
        EXPECT_FALSE(QFileInfo::exists(file.dir().filePath(asked.proposedName)));
        EXPECT_NE(asked.proposedName, recorded);
        EXPECT_TRUE(asked.title.contains(QString::fromLatin1(std::strcmp(c.word, "thumbnail") == 0
                                                                 ? "the thumbnail rendering, not the whole photo"
                                                                 : "not the whole of ")))
            << asked.title.toStdString();
        EXPECT_EQ(FileBytes(w.files[0]), original);
        EXPECT_EQ(Decoded(elsewhere), w.picture());
        EXPECT_EQ(w.form->AFilename, elsewhere);

        // What was saved is now that file's picture: Save writes over it without asking.
        w.picture().SetPixel(0, 0, qRgb(9, 8, 7));
        w.run(&TForm1::Save2Click);
        EXPECT_EQ(w.dialogs.saveRequests.size(), 1u);
        EXPECT_EQ(Decoded(elsewhere), w.picture());
        EXPECT_EQ(FileBytes(w.files[0]), original);
    }
}

TEST(SaveOver, TheProposedNameForTheRenderingIsNoFileOfTheFolder)
{
    PictureWindow w;
    const QString folder = QFileInfo(w.files[0]).path();
    // Taken already: a picture, another file, and a link that leads nowhere.
    WriteTextFile(folder + "/a-thumbnail.png", "a picture of that name");
    WriteTextFile(folder + "/a-thumbnail-2.png", "notes");
    QFile::link(folder + "/gone.png", folder + "/a-thumbnail-3.png");
    w.form->Thumbnail1->setChecked(true);
    w.select(0);
    const std::map<QString, QByteArray> before = Snapshot(folder);
    // Enter, as the dialog proposes.
    w.dialogs.saveAnswers.push_back(std::nullopt);
    w.run(&TForm1::Save2Click);
    ASSERT_EQ(w.dialogs.saveRequests.size(), 1u);
    const QString proposed = w.dialogs.saveRequests[0].proposedName;
    EXPECT_EQ(proposed, QStringLiteral("a-thumbnail-4.png"));
    w.dialogs.saveAnswers.push_back(folder + "/" + proposed);
    w.run(&TForm1::Save2Click);
    ASSERT_TRUE(w.dialogs.errors.empty()) << w.dialogs.errors[0].toStdString();
    std::map<QString, QByteArray> after = Snapshot(folder);
    ASSERT_EQ(after.erase(proposed), 1u) << "the rendering went to the proposed name";
    EXPECT_EQ(after, before) << "nothing else was written";

    // Save As itself still proposes the recorded name, as it always did.
    w.select(1);
    w.run(&TForm1::SaveAs2Click);
    EXPECT_EQ(w.dialogs.saveRequests.back().proposedName, QStringLiteral("b.png"));
    EXPECT_TRUE(w.dialogs.saveRequests.back().title.isEmpty());
}

TEST(SaveOver, CancellingTheDialogWritesNothing)
{
    PictureWindow w;
    w.form->Thumbnail1->setChecked(true);
    w.select(2);
    const std::map<QString, QByteArray> before = Snapshot(w.home.path());
    w.run(&TForm1::Save2Click);   // no answer scripted: cancelled
    EXPECT_EQ(w.dialogs.saveRequests.size(), 1u);
    EXPECT_TRUE(w.dialogs.errors.empty());
    EXPECT_EQ(Snapshot(w.home.path()), before);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The file's own picture, as it is or changed in place, is written over the file as before.
TEST(SaveOver, TheFilesOwnPictureIsWrittenOverIt)
{
    struct Case {
        const char* name;
        std::function<void(PictureWindow&)> change;
    };
    const Case cases[] = {
        {"as selected", [](PictureWindow& w) { w.picture().SetPixel(1, 1, qRgb(0, 0, 0)); }},
        {"enhanced", [](PictureWindow& w) { w.form->AutoEnhance2Click(); }},
        {"enhanced twice and undone once",
         [](PictureWindow& w) {
             w.form->AutoEnhance2Click();
             w.form->AutoEnhance2Click();
             w.form->Undo2Click();
         }},
        {"opened",
         [](PictureWindow& w) {
             w.dialogs.openAnswers.push_back(w.files[0]);
             w.form->Open1Click();
             w.form->AutoEnhance2Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWindow w;
        w.select(0);
        c.change(w);
        const QByteArray original = FileBytes(w.files[0]);
        w.run(&TForm1::Save2Click);
        ASSERT_TRUE(w.dialogs.errors.empty()) << w.dialogs.errors[0].toStdString();
        EXPECT_TRUE(w.dialogs.saveRequests.empty());
        EXPECT_NE(FileBytes(w.files[0]), original);
        EXPECT_EQ(Decoded(w.files[0]), w.picture());
    }
}

// The button, the File menu and the strip's pop-up all run the one guarded Save.
TEST(SaveOver, EveryControlOfSaveKeepsTheFile)
{
    for (const char* name : {"Save1", "Save2", "Save3"}) {
        SCOPED_TRACE(name);
        PictureWindow w;
        w.form->Thumbnail1->setChecked(true);
        w.select(0);
        const QByteArray original = FileBytes(w.files[0]);
        QObject* control = Control(w.form.get(), QString::fromLatin1(name));
        ASSERT_NE(control, nullptr);
        if (auto* action = qobject_cast<QAction*>(control)) {
            action->setEnabled(true);   // the button and the pop-up item wait for other rules
            action->trigger();
        } else {
            auto* button = qobject_cast<QPushButton*>(control);
            ASSERT_NE(button, nullptr);
            button->setEnabled(true);
            button->click();
        }
        EXPECT_EQ(w.dialogs.saveRequests.size(), 1u);
        EXPECT_EQ(FileBytes(w.files[0]), original);
    }
}

TEST(SaveOver, WhatAPictureHoldsFollowsItsOrigin)
{
    TempHome home;
    const QString folder = home.makeFolder(QStringLiteral("p"));
    const QString a = folder + QStringLiteral("/a.png"), b = folder + QStringLiteral("/b.png");
    WriteImage(a, DullPhoto(30, 20, 1), "PNG");
    WriteImage(b, DullPhoto(30, 20, 2), "PNG");
    const QString link = folder + QStringLiteral("/link.png");
    ASSERT_TRUE(QFile::link(a, link));
    const QString deep = folder + QStringLiteral("/deep.png");
    WriteDeepPng(deep, 30, 20);

    qm::Bitmap picture = Decoded(a);
    EXPECT_TRUE(qm::HoldsAllOf(picture, a));
    EXPECT_TRUE(qm::HoldsAllOf(picture, link)) << "a link names the same file";
    EXPECT_TRUE(qm::HoldsAllOf(picture, folder + QStringLiteral("/./a.png")));
    EXPECT_FALSE(qm::HoldsAllOf(picture, b));
    EXPECT_FALSE(qm::HoldsAllOf(picture, folder + QStringLiteral("/gone.png")));
    EXPECT_FALSE(qm::HoldsAllOf(Decoded(deep), deep));

    qm::Bitmap copy = picture;   // copies and in-place changes keep the origin
    copy.SetPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_TRUE(qm::HoldsAllOf(copy, a));

    struct Change {
        const char* name;
        std::function<void(qm::Bitmap&)> apply;
    };
    const Change changes[] = {
        {"Allocate", [](qm::Bitmap& p) { p.Allocate(30, 20); }},
        {"Resize", [](qm::Bitmap& p) { p.Resize(30, 20, qRgb(255, 255, 255), 255); }},
        {"Fill", [](qm::Bitmap& p) { p.Fill(qRgb(255, 255, 255)); }},
        {"Clear", [](qm::Bitmap& p) { p.Clear(); }},
        {"FromImage", [](qm::Bitmap& p) { p = qm::Bitmap::FromImage(p.ToImage()); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        qm::Bitmap changed = picture;
        c.apply(changed);
        EXPECT_FALSE(qm::HoldsAllOf(changed, a));
    }

    // Dropping the alpha plane of a transparent picture loses what the file holds.
    const QString clear = folder + QStringLiteral("/clear.png");
    QImage alpha(10, 10, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 20, 30, 100));
    WriteImage(clear, alpha, "PNG");
    qm::Bitmap withAlpha = Decoded(clear);
    ASSERT_TRUE(withAlpha.HasAlpha());
    EXPECT_TRUE(qm::HoldsAllOf(withAlpha, clear));
    withAlpha.ConvertTo24Bit();
    EXPECT_FALSE(qm::HoldsAllOf(withAlpha, clear));
}
