#pragma once
// Helpers for driving the real workers in a window on generated pictures.
#include "render/FlashThread.h"
#include "render/TileThread.h"
#include "render/WorkerThread.h"
#include "tests/support/PictureFolder.h"
#include "tests/support/WindowFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace qmtest {

// Workers delete themselves through deleteLater; flush those so the registry tells the truth.
inline bool NoWorkersAlive()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return qm::TWorkerThread::Alive().empty();
}

// Fills the strip and waits for its AllDisplayed (which enables the commands), so that it
// does not arrive in the middle of a run.
inline bool FillAndSettle(TForm1& form, const QString& folder)
{
    bool displayed = false;
    QMetaObject::Connection c =
        QObject::connect(form.ImageEnMView1, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    form.ImageEnMView1->FillFromDirectory(folder);
    const bool ok = form.ImageEnMView1->ImageCount() == 0 || WaitUntil([&] { return displayed; });
    QObject::disconnect(c);
    return ok;
}

inline QString Caption(TForm1& f) { return f.LabelThread1->text(); }

inline QColor WindowColour(QWidget* w) { return w->palette().color(QPalette::Window); }

}   // namespace qmtest
