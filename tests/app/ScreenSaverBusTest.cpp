// Flashing in full screen against a fake org.freedesktop.ScreenSaver on a private session bus
// (the screensaver_bus test): Inhibit when it starts, UnInhibit with the granted cookie when
// flashing stops or pauses, full screen is left, or the window closes.
#include "app/ScreenSaverInhibit.h"
#include "tests/app/PictureWindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QToolButton>

using namespace qmtest;

namespace {

// The desktop's side: grants cookies and records what it was asked.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Call {
        QString method;
        uint cookie = 0;   // granted (Inhibit) or given back (UnInhibit)
        QString application, reason;
    };
    std::vector<Call> calls;
    uint nextCookie = 4242;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls.push_back({QStringLiteral("Inhibit"), nextCookie, application, reason});
        return nextCookie++;
    }
    void UnInhibit(uint cookie) { calls.push_back({QStringLiteral("UnInhibit"), cookie, {}, {}}); }
};

struct BusWindow : PictureWindow {
    FakeScreenSaver fake;
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
    BusWindow()
    {
        EXPECT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake,
                                           QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        form->show();
        EXPECT_TRUE(WaitUntil([this] { return form->Flash1->isEnabled(); }));
        select(0);
    }
    ~BusWindow() { QDBusConnection::disconnectFromBus(QStringLiteral("fake")); }
    // Waits for the next call and returns it (an empty one when none came).
    FakeScreenSaver::Call next()
    {
        const size_t seen = taken_;
        if (!WaitUntil([&] { return fake.calls.size() > seen; }, 5000)) return {};
        return fake.calls[taken_++];
    }
    // Nothing more was asked within a while.
    bool quiet()
    {
        QTest::qWait(300);
        return fake.calls.size() == taken_;
    }
    void fullScreen() { form->FullScreen1Click(); }
    void flash() { form->Flash1->click(); }

private:
    size_t taken_ = 0;
};

}   // namespace

TEST(ScreenSaverBus, FlashingInFullScreenInhibitsUntilItStopsLeavesOrCloses)
{
    if (qEnvironmentVariableIsEmpty("QM_TEST_SESSION_BUS")) GTEST_SKIP() << "needs the private bus of screensaver_bus";
    BusWindow w;
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    // Flashing alone, or full screen alone, lets the screen blank as usual.
    w.flash();
    EXPECT_TRUE(w.quiet());
    w.flash();
    w.fullScreen();
    EXPECT_TRUE(w.quiet());

    // Each way out gives back the cookie the desktop granted for that inhibition.
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool flashingAfter;
    };
    const Case cases[] = {
        {"Flash off", [&] { w.flash(); }, false},
        {"paused in the viewer", [&] { QTest::keyClick(w.form->ImageEnView1, Qt::Key_Space); }, true},
        {"full screen left", [&] { w.fullScreen(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!w.form->isFullScreen()) w.fullScreen();
        if (!w.form->Flash1->isChecked()) w.flash();
        if (!w.form->ARestartThread) QTest::keyClick(w.form->ImageEnView1, Qt::Key_Space);   // goes on again
        const FakeScreenSaver::Call inhibit = w.next();
        ASSERT_EQ(inhibit.method, QStringLiteral("Inhibit"));
        EXPECT_EQ(inhibit.application, QStringLiteral("Quiltmere"));
        EXPECT_FALSE(inhibit.reason.isEmpty());
        EXPECT_TRUE(w.quiet()) << "one inhibition, not one a picture or a second";
        EXPECT_EQ(w.form->ScreenSaver->Cookie(), inhibit.cookie);
        c.leave();
        const FakeScreenSaver::Call release = w.next();
        EXPECT_EQ(release.method, QStringLiteral("UnInhibit"));
        EXPECT_EQ(release.cookie, inhibit.cookie);
        EXPECT_EQ(w.form->Flash1->isChecked(), c.flashingAfter);
        EXPECT_EQ(w.form->ScreenSaver->Cookie(), 0u);
    }

    // Closing the window while it flashes in full screen.
    w.fullScreen();
    if (!w.form->ARestartThread) QTest::keyClick(w.form->ImageEnView1, Qt::Key_Space);
    const FakeScreenSaver::Call inhibit = w.next();
    ASSERT_EQ(inhibit.method, QStringLiteral("Inhibit"));
    w.form->Exit2Click();
    // Given back by the close itself: the program's event loop ends right after it.
    EXPECT_FALSE(w.form->ScreenSaver->Wanted());
    const FakeScreenSaver::Call release = w.next();
    EXPECT_EQ(release.method, QStringLiteral("UnInhibit"));
    EXPECT_EQ(release.cookie, inhibit.cookie);
    w.destroy();
    EXPECT_TRUE(w.quiet());
}

#include "ScreenSaverBusTest.moc"
