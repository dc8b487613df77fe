/*
 * Turns a wanted or not wanted flag into Inhibit and UnInhibit messages on the session bus. Set
 * records the wish at once, while the cookie arrives later in the watcher's lambda, which checks
 * the wish again and either stores the cookie or passes it to Release.
 */
#include "app/ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage Call(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kService, method); }

}   // namespace

ScreenSaverInhibit::~ScreenSaverInhibit() { Set(false); }

void ScreenSaverInhibit::Set(bool on)
{
    if (on == wanted_) return;
    wanted_ = on;
    if (!on) {
        Release(cookie_);
        cookie_ = 0;
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage message = Call(QStringLiteral("Inhibit"));
    message << QStringLiteral("Quiltmere") << QStringLiteral("Flashing pictures in full screen");
    // The watcher is a child of this object, so a reply that comes after destruction never reaches
    // the lambda.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) return;   // no such service: the screen blanks as it would
        // Given back in the meantime, or asked twice: only one cookie is kept.
        if (!wanted_ || cookie_ != 0) Release(reply.value());
        else cookie_ = reply.value();
    });
}

void ScreenSaverInhibit::Release(uint cookie)
{
    // Set(false) before the reply has arrived ends here; the reply handler then gives the cookie
    // back.
    if (cookie == 0) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage message = Call(QStringLiteral("UnInhibit"));
    message << cookie;
    bus.call(message, QDBus::NoBlock);
}
