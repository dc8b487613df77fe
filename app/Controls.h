#pragma once
// Enabling the controls of a command: a menu item, a button, a pop-up item are separate
// objects whose states differ on purpose, so each is named; this only spares the repetition.
#include <QAction>
#include <QWidget>
#include <initializer_list>

// A control that can be enabled: a menu item (QAction) or a widget.
class EnabledControl {
public:
    EnabledControl(QAction* action) : action_(action) { }
    EnabledControl(QWidget* widget) : widget_(widget) { }
    void SetEnabled(bool enabled) const
    {
        if (action_) action_->setEnabled(enabled);
        if (widget_) widget_->setEnabled(enabled);
    }

private:
    QAction* action_ = nullptr;
    QWidget* widget_ = nullptr;
};

// Enables or disables each of `controls`, in the order given.
inline void SetEnabled(std::initializer_list<EnabledControl> controls, bool enabled)
{
    for (const EnabledControl& c : controls) c.SetEnabled(enabled);
}
