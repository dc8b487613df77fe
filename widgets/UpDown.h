#pragma once
// A spinner bound to an edit: the edit takes any text; the spinner reads it, steps,
// clamps to its range, writes plain digits back and raises Click. The arrow keys in the edit
// step it too.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qm {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    int Min = 0;
    int Max = 100;
    int Increment = 1;
    bool Thousands = false;

    int Position() const { return position_; }
    void SetPosition(int position);   // clamps, writes the edit, no Click
    void SetAssociate(QLineEdit* edit);
    QLineEdit* Associate() const { return edit_; }

    void StepUp();     // as a click on the upper arrow
    void StepDown();   // as a click on the lower arrow

signals:
    void Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(int direction);
    int position_ = 0;
    QLineEdit* edit_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

}   // namespace qm
