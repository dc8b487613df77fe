/*
 * Stacks two arrow buttons into a spinner that drives an optional line edit. Arrow clicks and the
 * Up and Down keys caught by the event filter all end in Step, which reads the edit, moves the
 * position, writes it back and emits Click. SetPosition writes the edit without the signal.
 */
#include "widgets/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qm {

UpDown::UpDown(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // Clicking an arrow leaves the keyboard focus where it was, so typing in the edit can go
        // on.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    up_->setAccessibleName(QStringLiteral("Up"));
    down_->setAccessibleName(QStringLiteral("Down"));
    connect(up_, &QToolButton::clicked, this, &UpDown::StepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::StepDown);
}

void UpDown::SetAssociate(QLineEdit* edit)
{
    if (edit_) edit_->removeEventFilter(this);
    edit_ = edit;
    if (edit_) edit_->installEventFilter(this);
    // Binding replaces whatever the new edit held with the current position.
    SetPosition(position_);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys in the bound edit step the spinner, as its arrows do.
    if (watched == edit_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Returning true consumes the key, so the edit itself does not see it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::SetPosition(int position)
{
    // std::clamp needs Min <= Max, so set the limits in that order before any call that gets here.
    position_ = std::clamp(position, Min, Max);
    if (edit_) edit_->setText(QString::number(position_));
}

void UpDown::StepUp() { Step(+1); }
void UpDown::StepDown() { Step(-1); }

void UpDown::Step(int direction)
{
    // Like the native control with an integer buddy: take the edit's value first when it
    // holds one, so a typed number is stepped from, not overwritten.
    if (edit_) {
        bool ok = false;
        const int typed = edit_->text().trimmed().toInt(&ok);
        // Text that is empty, not a number or too big for int leaves the last position as the
        // starting point.
        if (ok) position_ = std::clamp(typed, Min, Max);
    }
    // Widened so that a step near the int limits cannot overflow before the clamp. With Max 100
    // and Increment 30, a typed 250 becomes 100, and a step down gives 70.
    const long long next = (long long)position_ + (long long)direction * Increment;
    position_ = int(std::clamp<long long>(next, Min, Max));
    if (edit_) {
        const QString text = QString::number(position_);
        // setText moves the cursor and clears the undo history, so it is skipped when the text
        // already matches.
        if (edit_->text() != text) edit_->setText(text);
    }
    emit Click();
}

}   // namespace qm
