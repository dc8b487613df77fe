#pragma once
// Keeps the screen from blanking through the desktop's inhibit interface
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus). Without a session bus or
// the service, nothing happens and nothing is reported: the screen may then blank as usual.
#include <QObject>
#include <QString>

class ScreenSaverInhibit : public QObject {
public:
    explicit ScreenSaverInhibit(QObject* parent = nullptr) : QObject(parent) { }
    ~ScreenSaverInhibit() override;
    // Asks for (on) or gives back (off) the inhibition; repeated calls with the same value
    // do nothing. The calls do not wait for the desktop's answer.
    void Set(bool on);
    // Whether the inhibition is asked for now.
    bool Wanted() const { return wanted_; }
    // The desktop's cookie for the inhibition it granted, 0 while none is held.
    uint Cookie() const { return cookie_; }

private:
    void Release(uint cookie);
    bool wanted_ = false;
    uint cookie_ = 0;
};
