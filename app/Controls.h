#pragma once
// Enabling the controls of a command: a menu item, a button, a pop-up item are separate
// objects whose states differ on purpose, so each is named; this only spares the repetition.
#include "render/ContrastText.h"

#include <QAction>
#include <QLabel>
#include <QPalette>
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

// A background colour of our own comes with a text colour of our own, black or white, whichever
// reads on it, for the texts drawn straight on it (its labels): the desktop's palette (a dark
// one, say) would otherwise give light text on it. The controls on it keep the palette's text
// colours, which go with their faces: taken from the panel, black made the arrows of the split
// buttons vanish on a dark face.
inline void SetFixedBackground(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    const QColor text = QColor::fromRgb(qm::ContrastTextColor(colour.rgb()));
    for (QLabel* label : widget->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        QPalette own = label->palette();
        own.setColor(QPalette::WindowText, text);
        label->setPalette(own);
    }
}
