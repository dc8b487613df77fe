/*
 * Presents a checkable tool button to assistive technology as a check box. Constructing a button
 * makes sure a factory is registered with Qt, which then asks that factory, by class name, for an
 * interface. Caption and state are read from the live button on each request, and the toggle and
 * press actions both go back through its click().
 */
#include "widgets/ToggleButtonAccessible.h"

namespace qm {

namespace {

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    // Asked with the most derived class first, so this comes before Qt's own tool button.
    if (className != QLatin1String("qm::ToggleButton")) return nullptr;
    auto* button = qobject_cast<ToggleButton*>(object);
    return button ? new ToggleButtonAccessible(button) : nullptr;
}

}   // namespace

ToggleButton::ToggleButton(QWidget* parent) : QToolButton(parent)
{
    // A function-local static is initialised once, so later buttons do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
    setCheckable(true);
}

ToggleButtonAccessible::ToggleButtonAccessible(ToggleButton* button) : QAccessibleWidget(button, QAccessible::CheckBox)
{ }

ToggleButton* ToggleButtonAccessible::Button() const { return static_cast<ToggleButton*>(widget()); }

QString ToggleButtonAccessible::text(QAccessible::Text t) const
{
    // An explicit accessible name wins; otherwise the caption is used without its mnemonic marker,
    // so "&Grid" is read as "Grid".
    if (t == QAccessible::Name && Button()->accessibleName().isEmpty()) {
        QString caption = Button()->text();
        caption.remove(QLatin1Char('&'));
        return caption;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State ToggleButtonAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Button()->isChecked();
    s.pressed = Button()->isDown();
    return s;
}

QStringList ToggleButtonAccessible::actionNames() const
{
    QStringList names;
    // A disabled button offers neither action, in step with doAction, which ignores requests while
    // it is disabled.
    if (Button()->isEnabled()) names << toggleAction() << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void ToggleButtonAccessible::doAction(const QString& actionName)
{
    if (!Button()->isEnabled()) return;
    // A click toggles the state and runs what the button is for, as a pointer click does.
    if (actionName == toggleAction() || actionName == pressAction()) Button()->click();
    else QAccessibleWidget::doAction(actionName);
}

QStringList ToggleButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    if (actionName == toggleAction() || actionName == pressAction()) return {};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

}   // namespace qm
