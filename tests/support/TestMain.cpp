// Test entry: a QApplication on the offscreen platform, libvips initialised once.
#include "platform/ImageIO.h"
#include "platform/SharedThumbnails.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The offscreen platform with a desktop-sized screen (ctest sets the same).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QM_TEST_SCREEN);
    // Without a runtime folder Qt makes "runtime-<user>" in the temporary folder and leaves it
    // there: give it one of ours that goes when the tests end.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    QApplication app(argc, argv);
    qm::InitImaging();
    // The strip writes the desktop's shared thumbnails: never into the real user's cache,
    // whatever HOME a test sets.
    QTemporaryDir thumbnails;
    qm::SetSharedThumbnailRootOverride(thumbnails.path() + QStringLiteral("/thumbnails"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
