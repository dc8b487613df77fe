#pragma once
// A window on a folder of small, dull PNG photos (lossless, so saved and restored pixels can
// be compared exactly, and flat enough that every enhancement changes them).
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <gtest/gtest.h>

namespace qmtest {

inline QImage DullPhoto(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int base = 90 + 70 * (x + y) / (width + height) + ((x * 31 + y * 17 + seed * 7) % 9);
            row[3 * x] = uchar(base + 12 * ((seed + y / 8) % 3));
            row[3 * x + 1] = uchar(base);
            row[3 * x + 2] = uchar(base - 10 * (seed % 2));
        }
    }
    return image;
}

struct PictureWindow : FormFixture {
    QString folder;
    QStringList files;   // sorted: a.png, b.png, c.png

    explicit PictureWindow(int width = 64, int height = 48)
    {
        folder = home.makeFolder(QStringLiteral("Photos"));
        for (int i = 0; i < 3; ++i) {
            files << folder + QStringLiteral("/%1.png").arg(QChar(u'a' + i));
            WriteImage(files.back(), DullPhoto(width, height, i + 1), "PNG");
        }
        create();
        form->ImageEnView1->setFixedSize(819, 495);
        form->Thumbnail1->setChecked(false);   // the viewer shows the picture itself
        dialogs.folderAnswers.push_back(folder);
        form->Folder2Click();
    }
    // A user's click on a thumbnail.
    void select(int index)
    {
        form->ImageEnMView1->SetSelectedImage(index);
        form->ImageEnMView1ImageSelect(index);
    }
    qm::Bitmap& picture() { return form->ImageEnView1->IEBitmap(); }
    qm::ImageProc& proc() { return form->Proc(); }
    // Runs a handler as a control does: a failure goes to the error box.
    void run(void (TForm1::*handler)())
    {
        form->Guarded([this, handler] { (form.get()->*handler)(); });
    }
};

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void ExpectUndoControls(TForm1* form, bool enabled)
{
    for (const char* name : {"Undo1", "Undo2", "Undo3", "Undo4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IsEnabled(form, QString::fromLatin1(name)), enabled);
    }
}

}   // namespace qmtest
