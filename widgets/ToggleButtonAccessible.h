#pragma once
// What assistive tools see of a toggle button: a check box whose actions click it. Qt's own interface toggles the checked state without a click, so the
// button's click handler never ran when a screen reader used it.
#include <QAccessibleWidget>
#include <QToolButton>

namespace qm {

// A checkable tool button (a speed button that stays down) with the interface below.
class ToggleButton : public QToolButton {
    Q_OBJECT
public:
    explicit ToggleButton(QWidget* parent = nullptr);
};

class ToggleButtonAccessible : public QAccessibleWidget {
public:
    explicit ToggleButtonAccessible(ToggleButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    ToggleButton* Button() const;
};

}   // namespace qm
